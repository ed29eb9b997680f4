// The two bus logs of an independent writer, read through the layer and compared with their listings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "mdf_test_support.h"
#include "support/common/shared_inputs.h"

namespace {

using namespace mdftest;

// Checks recorded CAN logs frame by frame against text listings of their content. readListing
// parses a listing into a Listing, openTree and readAll read the matching MDF file, and the test
// compares first the header data and then each sample by its index. The frames must therefore
// stand in the same order in both files.
struct ListedFrame {
    double time = 0;
    unsigned channel = 0;
    uint32_t id = 0;
    unsigned ide = 0, dlc = 0, dir = 0, edl = 0, brs = 0, esi = 0;
    std::string data;
};

struct Listing {
    uint64_t startNs = 0;
    std::string serial;
    uint32_t session = 0;
    uint32_t split = 0;
    std::vector<ListedFrame> frames;
};

// A line starting with "# serial=" fills the header values, other lines with # and empty lines are
// skipped, and each remaining line becomes one frame. Fields that sscanf does not reach keep their
// zero defaults, so a damaged line shows up as a mismatch in the test and not as an error here.
Listing readListing(const std::string& path) {
    Listing listing;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# serial=", 0) == 0) {
            char serial[64] = {};
            unsigned long long start = 0;
            // The width 63 leaves room for the terminating zero in serial. The start time goes
            // through an unsigned long long because %llu needs exactly that type, which uint64_t
            // need not be.
            std::sscanf(line.c_str(), "# serial=%63s session=%u split=%u start_ns=%llu", serial, &listing.session,
                        &listing.split, &start);
            listing.serial = serial;
            listing.startNs = start;
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        ListedFrame frame;
        char kind[32] = {};
        char data[300] = {};
        std::sscanf(line.c_str(), "%lf %31s ch=%u id=0x%X ide=%u dlc=%u dir=%u edl=%u brs=%u esi=%u data=%299s",
                    &frame.time, kind, &frame.channel, &frame.id, &frame.ide, &frame.dlc, &frame.dir, &frame.edl,
                    &frame.brs, &frame.esi, data);
        // "-" stands for a frame without data, since %s cannot read an empty field; it becomes ""
        // to match what hexOf gives for no bytes.
        frame.data = std::string(data) == "-" ? "" : data;
        listing.frames.push_back(frame);
    }
    return listing;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Up to 8 the DLC is the byte count itself; above that CAN FD uses steps, so 9 means 12 bytes and
// 15 means 64. The mask keeps the index within the table.
size_t canFdLength(unsigned dlc) {
    static const size_t lengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    return lengths[dlc & 15];
}

class SharedSample : public testing::TestWithParam<const char*> {};

TEST_P(SharedSample, EveryFrameMatchesTheListing) {
    const std::string name = GetParam();
    SKIP_WITHOUT_SHARED_INPUT("mdf-samples/" + name + ".mf4");
    const Listing listing = readListing(sharedInputPath("mdf-samples/" + name + ".listing.txt"));
    ASSERT_FALSE(listing.frames.empty());

    LogCapture log;
    auto reader = openTree(fileBytes(sharedInputPath("mdf-samples/" + name + ".mf4")));
    ASSERT_NE(reader->GetFile(), nullptr) << log.All();
    EXPECT_EQ(reader->GetFile()->ProgramId(), "ZQ");
    EXPECT_EQ(reader->GetFile()->MainVersion(), 4);
    EXPECT_EQ(reader->GetFile()->MinorVersion(), 11);
    mdf::IHeader* header = reader->GetHeader();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->StartTime(), listing.startNs);
    ASSERT_EQ(header->FileHistories().size(), 1u);
    ASSERT_NE(header->FileHistories()[0]->MetaData(), nullptr);
    EXPECT_EQ(header->FileHistories()[0]->MetaData()->StringProperty("tool_id"), "ZQ");
    EXPECT_EQ(header->FileHistories()[0]->MetaData()->StringProperty("tool_vendor"), "");

    std::string serial;
    uint32_t session = 0, split = 0;
    ASSERT_NE(header->MetaData(), nullptr);
    // The entries are looked up by name in whichever tree holds them, so the tree names do not
    // matter. One that is missing leaves its default and fails the comparison below.
    for (const mdf::ETag& top : header->MetaData()->CommonProperties()) {
        for (const mdf::ETag& entry : top.TreeList()) {
            if (entry.Name() == "serial number") serial = entry.Value<std::string>();
            if (entry.Name() == "session") session = entry.Value<uint32_t>();
            if (entry.Name() == "split") split = entry.Value<uint32_t>();
        }
    }
    EXPECT_EQ(serial, listing.serial);
    EXPECT_EQ(session, listing.session);
    EXPECT_EQ(split, listing.split);

    ReadResult result = readAll(*reader);
    EXPECT_TRUE(result.allRead) << log.All();
    EXPECT_FALSE(log.HasError()) << log.All();
    const auto* time = result.Find("Timestamp");
    const auto* channel = result.Find("CAN_DataFrame.BusChannel");
    const auto* id = result.Find("CAN_DataFrame.ID");
    const auto* ide = result.Find("CAN_DataFrame.IDE");
    const auto* dlc = result.Find("CAN_DataFrame.DLC");
    const auto* dir = result.Find("CAN_DataFrame.Dir");
    const auto* edl = result.Find("CAN_DataFrame.EDL");
    const auto* brs = result.Find("CAN_DataFrame.BRS");
    const auto* esi = result.Find("CAN_DataFrame.ESI");
    const auto* data = result.Find("CAN_DataFrame.DataBytes");
    ASSERT_TRUE(time && channel && id && ide && dlc && dir && edl && brs && esi && data);
    ASSERT_EQ(id->NofSamples(), listing.frames.size());

    // Sample times count from the start of the measurement, while the listing has absolute
    // seconds. Near 1.7e9 seconds neighbouring doubles lie about 2.4e-7 apart, so the tolerance of
    // 1e-6 leaves room for rounding.
    const double start = static_cast<double>(listing.startNs) * 1e-9;
    for (size_t i = 0; i < listing.frames.size(); ++i) {
        const ListedFrame& want = listing.frames[i];
        SCOPED_TRACE(name + " frame " + std::to_string(i));
        EXPECT_NEAR(start + valueOf<double>(time, i), want.time, 1e-6);
        EXPECT_EQ(valueOf<uint8_t>(channel, i), want.channel);
        // The listing marks an extended identifier with bit 31, while the file keeps that flag in
        // the IDE channel. ID 0x123 with IDE set is thus compared as 0x80000123.
        const uint32_t extended = valueOf<uint8_t>(ide, i) != 0 ? 0x80000000u : 0u;
        EXPECT_EQ(valueOf<uint32_t>(id, i) | extended, want.id);
        EXPECT_EQ(valueOf<uint8_t>(ide, i), want.ide);
        EXPECT_EQ(valueOf<uint8_t>(dlc, i), want.dlc);
        EXPECT_EQ(valueOf<uint8_t>(dir, i), want.dir);
        EXPECT_EQ(valueOf<uint8_t>(edl, i), want.edl);
        EXPECT_EQ(valueOf<uint8_t>(brs, i), want.brs);
        EXPECT_EQ(valueOf<uint8_t>(esi, i), want.esi);
        std::vector<uint8_t> payload = bytesOf(data, i);
        // Brings the payload to the length its DLC stands for, cutting surplus bytes or adding
        // zeros. With DLC 9 the result has 12 bytes, or 24 hex digits, as the listing must have.
        payload.resize(canFdLength(want.dlc), 0);
        EXPECT_EQ(hexOf(payload), want.data);
    }
}

INSTANTIATE_TEST_SUITE_P(IndependentWriter, SharedSample, testing::Values("can_fixed_v411", "canfd_vlsd_v411"));

}  // namespace
