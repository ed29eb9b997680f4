// Reads bus logs written by an independent MDF writer and compares every record with its listing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/stream.h"
#include "mdfreader/mdf_reader.h"
#include "support/common/shared_inputs.h"

namespace {

// The numeric fields are plain unsigned because sscanf stores through %u and %X, which need
// exactly that type; narrower fields here would be overwritten past their end.
struct ListedRecord {
    double time = 0.0;
    std::string kind;
    unsigned channel = 0, id = 0, ide = 0, dlc = 0, dir = 0, edl = 0, brs = 0, esi = 0;
    std::string data;
};

struct Listing {
    std::string serial;
    uint32_t session = 0, split = 0;
    uint64_t startNs = 0;
    std::vector<ListedRecord> records;
};

// A header line may stand anywhere and fills the file fields; since it also starts with '#', it is
// then skipped like other comment lines. A file that cannot be opened gives an empty listing,
// which the caller turns into a failure.
Listing readListing(const std::string& path) {
    Listing listing;
    std::ifstream input(path);
    std::string line;
    while (std::getline(input, line)) {
        if (line.rfind("# serial=", 0) == 0) {
            char serial[64] = {};
            unsigned long long startNs = 0;
            // %63s leaves the last of the 64 bytes for the terminator. It stops at a blank, so a
            // serial with a space in it would end the match there and leave session, split and
            // start time at zero.
            std::sscanf(line.c_str(), "# serial=%63s session=%u split=%u start_ns=%llu", serial, &listing.session,
                        &listing.split, &startNs);
            listing.serial = serial;
            listing.startNs = startNs;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        ListedRecord r;
        char kind[64] = {}, data[300] = {};
        const int fields = std::sscanf(line.c_str(),
                                       "%lf %63s ch=%u id=0x%X ide=%u dlc=%u dir=%u edl=%u brs=%u esi=%u data=%299s",
                                       &r.time, kind, &r.channel, &r.id, &r.ide, &r.dlc, &r.dir, &r.edl, &r.brs, &r.esi,
                                       data);
        // The eleven conversions must all match. EXPECT lets the run go on, so a damaged line is
        // still stored with its remaining fields at zero and keeps later records at their index.
        EXPECT_EQ(fields, 11) << line;
        r.kind = kind;
        // %s cannot match an empty field, so the listing writes "-" for a record without data
        // bytes.
        r.data = std::string(data) == "-" ? "" : data;
        listing.records.push_back(r);
    }
    return listing;
}

// Gives two upper-case digits per byte without separators, {0x0A, 0xFF} becoming "0AFF". The
// result is compared as text, so case and padding must agree with the listing.
std::string hex(const cBusPayload_t& bytes) {
    std::string text;
    char digits[3];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof(digits), "%02X", byte);
        text += digits;
    }
    return text;
}

void compareWithListing(const std::string& name) {
    const Listing listing = readListing(sharedInputPath("mdf-samples/" + name + ".listing.txt"));
    ASSERT_FALSE(listing.records.empty());
    cStream_t* stream = streamFileOpen(sharedInputPath("mdf-samples/" + name + ".mf4").c_str(), FILE_STREAM_READ);
    ASSERT_NE(stream, nullptr);
    cMdfReader_t* reader = mdfReaderCreate(stream);
    ASSERT_NE(reader, nullptr) << name << " refused";

    cFileInfo_t info;
    mdfReaderGetFileInfo(reader, &info);
    EXPECT_EQ(info.serialNumber, listing.serial);
    EXPECT_EQ(info.session, listing.session);
    EXPECT_EQ(info.split, listing.split);
    // The integer division drops the nanoseconds before scaling, so 1500999 ns counts as 1500
    // microseconds. The comparison is exact, so the arithmetic has to give the very same double.
    EXPECT_EQ(info.startTime, static_cast<double>(listing.startNs / 1000) * 0.000001);

    cMdfReaderIterator_t* iterator = mdfReaderGetIterator(reader);
    ASSERT_NE(iterator, nullptr);
    size_t index = 0;
    size_t mismatches = 0;
    while (cBusMsgHelper_t* record = mdfReaderIteratorNext(iterator)) {
        // Surplus records are still counted, so the check after the loop shows how many the reader
        // really returned.
        if (index >= listing.records.size()) {
            ++index;
            continue;
        }
        const ListedRecord& want = listing.records[index];
        const bool same = std::fabs(record->timestamp - want.time) < 1e-6 && want.kind == "CAN_DataFrame" &&
                          record->frameType == BUS_FRAME_CAN_DATA_FRAME && record->busChannel == want.channel &&
                          record->id == want.id && record->can.ide == want.ide && record->can.dlc == want.dlc &&
                          record->can.dir == want.dir && record->can.edl == want.edl &&
                          record->can.brs == want.brs && record->can.esi == want.esi && record->can.rtr == 0 &&
                          hex(record->data) == want.data;
        // The counter moves on each mismatch, but just the first five are printed, which keeps a
        // wholly wrong file from flooding the output.
        if (!same && ++mismatches <= 5) {
            // std::hex stays in force on a stream until std::dec resets it, hence the pairs around
            // the ids.
            ADD_FAILURE() << name << " record " << index << ": got t=" << record->timestamp << " ch="
                          << int(record->busChannel) << " id=" << std::hex << record->id << std::dec
                          << " dlc=" << int(record->can.dlc) << " data=" << hex(record->data) << "; want t=" << want.time
                          << " id=" << std::hex << want.id << std::dec << " data=" << want.data;
        }
        ++index;
    }
    EXPECT_EQ(index, listing.records.size());
    EXPECT_EQ(mismatches, 0u);
    // Released in reverse order of creation: the iterator came from the reader, and the reader
    // from the stream.
    mdfReaderIteratorFree(iterator);
    mdfReaderFree(reader);
    EXPECT_EQ(streamClose(stream), 0);
}

TEST(SharedSamples, ClassicCanWithDataBytesInSdBlockMatchesListing) {
    SKIP_WITHOUT_SHARED_INPUT("mdf-samples/can_fixed_v411.mf4");
    compareWithListing("can_fixed_v411");
}

TEST(SharedSamples, CanFdWithVlsdDataBytesMatchesListing) {
    SKIP_WITHOUT_SHARED_INPUT("mdf-samples/canfd_vlsd_v411.mf4");
    compareWithListing("canfd_vlsd_v411");
}

}  // namespace
