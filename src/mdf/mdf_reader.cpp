// Identification of the input, and the reader's entry points.
#include <cctype>
#include <cstring>

#include "mdf/file_input.h"
#include "mdf/log_internal.h"
#include "mdf/mdfreader.h"
#include "mdf/observer_impl.h"
#include "mdf/tree.h"
#include "mdf/tree_reader.h"

namespace mdf {
namespace {

constexpr size_t kIdBlockSize = 64;

// A fixed-width text field: cut at its first zero byte, white space removed.
std::string fieldText(const uint8_t* field, size_t width) {
    size_t end = 0;
    while (end < width && field[end] != 0) {
        ++end;
    }
    size_t begin = 0;
    while (begin < end && std::isspace(field[begin])) {
        ++begin;
    }
    while (end > begin && std::isspace(field[end - 1])) {
        --end;
    }
    return std::string(reinterpret_cast<const char*>(field) + begin, end - begin);
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (text.size() < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Leading decimal digits of text as a number (0 when there are none).
int leadingNumber(const std::string& text) {
    int value = 0;
    for (char c : text) {
        // Breaks off once value exceeds 100000, before a further digit could overflow int: the
        // largest possible result is 100000 * 10 + 9 = 1000009.
        if (c < '0' || c > '9' || value > 100000) {
            break;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// Constructor and destructor are defined here because destroying unique_ptr<HeaderBlock> needs the
// complete type, which mdfreader.h only forward-declares.
MdfFile::MdfFile() = default;
MdfFile::~MdfFile() = default;

IHeader* MdfFile::Header() const { return header_.get(); }

// A failed check logs an error and returns with file_ still null, so callers test IsOk() or
// GetFile() after construction.
MdfReader::MdfReader(std::shared_ptr<std::streambuf> buffer)
    : input_(std::make_unique<FileInput>(std::move(buffer))) {
    if (!input_->Open()) {
        MDF_ERROR("This is not an MDF file: the input cannot be read or its size cannot be found");
        return;
    }
    uint8_t id[kIdBlockSize];
    if (input_->Size() < kIdBlockSize || !input_->Read(0, id, sizeof id)) {
        MDF_ERROR("This is not an MDF file: the input is shorter than an identification block");
        return;
    }
    const std::string fileId = fieldText(id, 8);
    const bool finished = startsWithNoCase(fileId, "MDF");
    if (!finished && !startsWithNoCase(fileId, "UnFinMF")) {
        MDF_ERROR("This is not an MDF file: it begins with \"" + fileId + "\"");
        return;
    }
    auto file = std::unique_ptr<MdfFile>(new MdfFile());
    file->version_ = fieldText(id + 8, 8);
    file->programId_ = fieldText(id + 16, 8);
    // For "4.11" the first character gives 4 and the text from the third on gives 11; the second
    // character is skipped, whatever it is. Text of one or two characters gives minor version 0.
    file->mainVersion_ = file->version_.empty() ? 0 : leadingNumber(file->version_.substr(0, 1));
    file->minorVersion_ = file->version_.size() > 2 ? leadingNumber(file->version_.substr(2)) : 0;
    file->finalized_ = finished;
    file->unfinalizedFlags_ = static_cast<uint16_t>(id[60] | (id[61] << 8));
    const unsigned versionNumber = static_cast<unsigned>(id[28] | (id[29] << 8));
    // A nonzero little-endian number at bytes 28 and 29 decides alone, so 411 passes and 330 is
    // refused whatever the text says. The text's first digit counts only when that number is 0.
    const bool mdf4 = versionNumber != 0 ? versionNumber >= 400 : file->mainVersion_ >= 4;
    if (!mdf4) {
        MDF_ERROR("MDF version " + file->version_ + " is not supported; only MDF 4 files can be read");
        return;
    }
    file_ = std::move(file);
}

MdfReader::~MdfReader() = default;

IHeader* MdfReader::GetHeader() const { return file_ ? file_->Header() : nullptr; }

bool MdfReader::ReadEverythingButData() {
    if (!file_) {
        MDF_ERROR("There is no MDF file to read");
        return false;
    }
    // A header read earlier is kept and reported as true without reading again, even when the
    // first call returned false because the tree was incomplete.
    if (file_->header_) {
        return true;
    }
    TreeOptions options;
    options.unfinalized = !file_->finalized_;
    options.unfinalizedFlags = file_->unfinalizedFlags_;
    bool complete = false;
    file_->header_ = readTree(*input_, options, complete);
    if (!file_->header_) {
        file_.reset();  // without a header nothing of the file can be used
        return false;
    }
    return complete;
}

bool MdfReader::ReadData(IDataGroup& dataGroup) {
    auto* impl = dynamic_cast<DataGroupImpl*>(&dataGroup);
    bool ours = false;
    if (file_ && file_->header_ && impl != nullptr) {
        // Only groups owned by this reader's header are accepted, matched by address, because
        // feedObservers takes the records from this reader's input_.
        for (const auto& own : file_->header_->dataGroups) {
            ours = ours || own.get() == impl;
        }
    }
    if (!ours) {
        MDF_ERROR("The data group does not belong to this reader");
        return false;
    }
    // With this flag set in an unfinalized file, the offsets in the records are not used:
    // observers fed from a VLSD group take the value at index n for sample n instead.
    const bool pairByOrder = !file_->finalized_ && (file_->unfinalizedFlags_ & kUnfinVlsdOffsets) != 0;
    return feedObservers(*input_, *impl, pairByOrder);
}

}  // namespace mdf
