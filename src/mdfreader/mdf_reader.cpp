#include "mdfreader/mdf_reader.h"

#include <new>
#include <stdexcept>

#include "mdf/mdfreader.h"
#include "mdfreader/io_wrapper.h"

namespace {

std::string commentElement(const mdf::IFileHistory* history, const char* tag) {
    if (history == nullptr) {
        return {};
    }
    const mdf::IMetaData* comment = history->MetaData();
    return comment == nullptr ? std::string() : comment->StringProperty(tag);
}

}  // namespace

std::string getToolId(const mdf::IFileHistory* history) { return commentElement(history, "tool_id"); }

std::string getToolVendor(const mdf::IFileHistory* history) { return commentElement(history, "tool_vendor"); }

cMdfReader_t::cMdfReader_t(std::shared_ptr<std::streambuf> buffer)
    : reader(std::make_unique<mdf::MdfReader>(std::move(buffer))) {
    if (reader->GetFile() == nullptr) {
        throw std::runtime_error("Unable to read file");
    }
    reader->ReadEverythingButData();
    const mdf::MdfFile* file = reader->GetFile();
    if (file == nullptr) {
        throw std::runtime_error("Unable to read file");
    }
    if (file->ProgramId() != "ZQ" || file->MainVersion() != 4 ||
        (file->MinorVersion() != 11 && file->MinorVersion() != 20)) {
        throw std::runtime_error("Unsupported file");
    }
    const mdf::IHeader* header = reader->GetHeader();
    if (header == nullptr) {
        // The layer keeps a file object without header only when the header block was unreadable.
        throw std::runtime_error("Unable to read file");
    }
    const std::vector<mdf::IFileHistory*> histories = header->FileHistories();
    if (histories.size() != 1 || getToolId(histories[0]) != "ZQ" || !getToolVendor(histories[0]).empty()) {
        throw std::runtime_error("Unsupported file");
    }
}

cMdfReader_t::~cMdfReader_t() = default;

cMdfReader_t* mdfReaderCreate(cStream_t* stream) {
    try {
        std::shared_ptr<std::streambuf> buffer = std::make_shared<cIO_wrapper>(stream);
        return new cMdfReader_t(std::move(buffer));
    } catch (...) {
        // Any failure (refused file, no memory, a foreign exception) is a null reader.
        return nullptr;
    }
}

void mdfReaderFree(cMdfReader_t* reader) { delete reader; }
