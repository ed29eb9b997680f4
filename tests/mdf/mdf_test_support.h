// Helpers for the MDF layer's tests: a reader over bytes in memory and a capture of its log messages.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mdf/mdfreader.h"

namespace mdftest {

// Opens an MDF image held in a string and collects its samples for the tests. bufferOver wraps the
// bytes, openTree reads the block tree from them, and readAll then creates the observers and fills
// them group by group; valueOf, bytesOf and hexOf turn single samples into values to compare. A
// LogCapture must exist before the reader to record its messages.
struct LoggedMessage {
    mdf::MdfLogSeverity severity;
    std::string text;
};

// Installs a log callback that records every message; restores an empty slot when destroyed.
class LogCapture {
public:
    LogCapture() {
        // The callback keeps the address of this object, which is why copying is disabled.
        mdf::MdfLogStream::SetLogFunction1(
            [this](const mdf::MdfLocation&, mdf::MdfLogSeverity severity, const std::string& text) {
                messages.push_back({severity, text});
            });
    }
    // Empties the slot instead of putting an earlier callback back, so captures must not be
    // nested.
    ~LogCapture() { mdf::MdfLogStream::SetLogFunction1({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool HasError() const {
        for (const auto& message : messages) {
            if (message.severity >= mdf::MdfLogSeverity::kError) {
                return true;
            }
        }
        return false;
    }
    std::string All() const {
        std::string text;
        for (const auto& message : messages) {
            text += std::to_string(static_cast<int>(message.severity)) + ": " + message.text + "\n";
        }
        return text;
    }

    std::vector<LoggedMessage> messages;
};

// The stringbuf holds its own copy, so bytes may be a temporary.
inline std::shared_ptr<std::streambuf> bufferOver(const std::string& bytes) {
    return std::make_shared<std::stringbuf>(bytes, std::ios_base::in);
}

// A reader that has read the block tree of bytes.
inline std::unique_ptr<mdf::MdfReader> openTree(const std::string& bytes) {
    auto reader = std::make_unique<mdf::MdfReader>(bufferOver(bytes));
    reader->ReadEverythingButData();
    return reader;
}

// All observers of all data groups, each data group read once.
struct ReadResult {
    mdf::ChannelObserverList observers;
    bool allRead = true;

    // occurrence counts down on name matches only: 0 gives the first observer of that name, 1 the
    // second, and null means there are too few.
    const mdf::IChannelObserver* Find(const std::string& name, size_t occurrence = 0) const {
        for (const auto& observer : observers) {
            if (observer->Channel().Name() == name && occurrence-- == 0) {
                return observer.get();
            }
        }
        return nullptr;
    }
};

inline ReadResult readAll(mdf::MdfReader& reader) {
    ReadResult result;
    mdf::IHeader* header = reader.GetHeader();
    if (header == nullptr) {
        result.allRead = false;
        return result;
    }
    for (mdf::IDataGroup* dataGroup : header->DataGroups()) {
        mdf::CreateChannelObserverForDataGroup(*dataGroup, result.observers);
        // ReadData stands before the && so that later groups are still read after one has failed.
        result.allRead = reader.ReadData(*dataGroup) && result.allRead;
    }
    return result;
}

// A null observer gives a zero value, and so may a sample that could not be read, as the result of
// GetEngValue is not passed on.
template <typename V>
V valueOf(const mdf::IChannelObserver* observer, uint64_t sample) {
    V value{};
    if (observer != nullptr) {
        observer->GetEngValue(sample, value);
    }
    return value;
}

inline std::vector<uint8_t> bytesOf(const mdf::IChannelObserver* observer, uint64_t sample) {
    std::vector<uint8_t> value;
    if (observer != nullptr) {
        observer->GetEngValue(sample, value);
    }
    return value;
}

inline std::string hexOf(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace mdftest
