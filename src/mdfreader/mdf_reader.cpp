#include "mdfreader/mdf_reader.h"

#include <new>
#include <stdexcept>

#include "core/out_of_memory.h"
#include "mdf/mdfreader.h"
#include "mdfreader/io_wrapper.h"

namespace {

// The logger writes its name as the file's program id and as its history entry's tool id.
constexpr const char* kLoggerName = "ZQ";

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
    if (file->ProgramId() != kLoggerName || file->MainVersion() != 4 ||
        (file->MinorVersion() != 11 && file->MinorVersion() != 20)) {
        throw std::runtime_error("Unsupported file");
    }
    // The layer keeps its file object only with a header that it could read.
    const std::vector<mdf::IFileHistory*> histories = reader->GetHeader()->FileHistories();
    if (histories.size() != 1 || getToolId(histories[0]) != kLoggerName || !getToolVendor(histories[0]).empty()) {
        throw std::runtime_error("Unsupported file");
    }
}

cMdfReader_t::~cMdfReader_t() = default;

cMdfReader_t* mdfReaderCreate(cStream_t* stream) {
    try {
        std::shared_ptr<std::streambuf> buffer = std::make_shared<cIO_wrapper>(stream);
        return new cMdfReader_t(std::move(buffer));
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return nullptr;
    } catch (...) {
        // Any failure (refused file, no memory, a foreign exception) is a null reader.
        return nullptr;
    }
}

void mdfReaderFree(cMdfReader_t* reader) { delete reader; }
