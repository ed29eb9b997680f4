// Opens fixture bytes through the whole reader: bytes -> file in a TempFolder -> file stream -> reader.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stream.h"
#include "mdfreader/mdf_reader.h"
#include "support/common/temp_folder.h"

class OpenedFixture {
public:
    explicit OpenedFixture(const std::string& bytes) {
        folder_.writeFile("fixture.mf4", bytes);
        stream_ = streamFileOpen(folder_.file("fixture.mf4").c_str(), FILE_STREAM_READ);
        if (stream_ != nullptr) {
            reader_ = mdfReaderCreate(stream_);
        }
    }
    ~OpenedFixture() {
        mdfReaderFree(reader_);
        streamClose(stream_);
    }
    OpenedFixture(const OpenedFixture&) = delete;
    OpenedFixture& operator=(const OpenedFixture&) = delete;

    cStream_t* stream() const { return stream_; }
    cMdfReader_t* reader() const { return reader_; }

private:
    TempFolder folder_;
    cStream_t* stream_ = nullptr;
    cMdfReader_t* reader_ = nullptr;
};

// Every record the iterator hands out, copied, and what the file lost.
struct ReadOutcome {
    std::vector<cBusMsgHelper_t> records;
    cMdfReaderLoss_t loss;
};

// Reads the whole file through the plain entry points; fails the test when the file is refused.
inline ReadOutcome readWithLoss(const std::string& bytes) {
    ReadOutcome outcome;
    OpenedFixture fixture(bytes);
    EXPECT_NE(fixture.reader(), nullptr) << "fixture refused";
    cMdfReaderIterator_t* iterator = mdfReaderGetIterator(fixture.reader());
    EXPECT_NE(iterator, nullptr) << "no iterator";
    while (cBusMsgHelper_t* record = mdfReaderIteratorNext(iterator)) {
        outcome.records.push_back(*record);
    }
    outcome.loss = mdfReaderIteratorGetLoss(iterator);
    mdfReaderIteratorFree(iterator);
    return outcome;
}

inline std::vector<cBusMsgHelper_t> readAllRecords(const std::string& bytes) { return readWithLoss(bytes).records; }
