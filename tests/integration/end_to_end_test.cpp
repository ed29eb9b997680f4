// A bus log written by the MDF test writer, optionally wrapped in container layers, read by the bus-log
// reader and written by the CSV writer with databases loaded from DBC text: the whole path of a frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/fs.h"
#include "core/stream.h"
#include "db/dbc_load.h"
#include "mdfreader/mdf_reader.h"
#include "pipeline/csv_writer.h"
#include "support/common/temp_folder.h"
#include "support/container/container_builder.h"
#include "support/mdf/mdf_writer.h"

namespace {

// B is big-endian: start bit 15 is the top bit of byte 1, and its 16 bits run on through byte 2.
// The range [0|0] of A and B sets no limit, as the expected values 5 and 4660 show.
const char* kEngineDbc =
    "VERSION \"\"\n"
    "NS_ :\n"
    "BS_:\n"
    "BU_: ECU\n"
    "BO_ 256 Engine: 8 ECU\n"
    " SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" ECU\n"
    " SG_ Temp : 16|8@1- (1,-40) [-40|100] \"C\" ECU\n"
    "BO_ 512 Muxed: 8 ECU\n"
    " SG_ Mode M : 0|8@1+ (1,0) [0|255] \"\" ECU\n"
    " SG_ A m1 : 8|8@1+ (1,0) [0|0] \"\" ECU\n"
    " SG_ B m2 : 15|16@0+ (1,0) [0|0] \"\" ECU\n"
    "BA_DEF_  \"BusType\" STRING ;\n"
    "BA_ \"BusType\" \"CAN\";\n";

// The lines end in CRLF here, unlike the other two texts. The id 2364539904 is 0x8CF00400: the top
// bit marks an extended id, which leaves 0x0CF00400 with source address 0.
const char* kJ1939Dbc =
    "VERSION \"\"\r\n"
    "BU_: ECU\r\n"
    "BO_ 2364539904 EEC1: 8 ECU\r\n"
    " SG_ EngineSpeed : 24|16@1+ (0.125,0) [0|8031.875] \"rpm\" ECU\r\n"
    "BA_DEF_  \"BusType\" STRING ;\r\n"
    "BA_DEF_  \"ProtocolType\" STRING ;\r\n"
    "BA_ \"BusType\" \"CAN\";\r\n"
    "BA_ \"ProtocolType\" \"J1939\";\r\n";

const char* kLinDbc =
    "VERSION \"\"\n"
    "BU_: Master\n"
    "BO_ 16 LinStatus: 2 Master\n"
    " SG_ Level : 0|8@1+ (1,0) [0|0] \"\" Master\n"
    "BA_DEF_  \"BusType\" STRING ;\n"
    "BA_ \"BusType\" \"LIN\";\n";

// One unsorted data group: CAN data frames on channels 1 and 2, a remote frame and a LIN frame.
std::string buildBusLog() {
    // The frames are added in time order across the three groups, so their records are interleaved
    // and the reader has to tell them apart.
    mdfw::MdfWriter writer;
    auto& group = writer.addDataGroup();
    auto& can = group.addGroup(mdfw::BusKind::CanDataFrame);
    auto& remote = group.addGroup(mdfw::BusKind::CanRemoteFrame);
    auto& lin = group.addGroup(mdfw::BusKind::LinFrame);
    // Speed is 0x2710, 10000 times 0.1, so 1000. Temp is 0xEC, signed -20, and the offset makes it
    // -60, below the minimum of -40, so NaN is expected.
    can.addFrame(mdfw::canDataFrame(0.5, 1, 0x100, false, {0x10, 0x27, 0xEC, 0, 0, 0, 0, 0}));
    // Has the id of Engine but no data. It must leave no row, so the Engine file holds only the
    // frames at 0.5 and 1.5.
    remote.addFrame(mdfw::canDataFrame(0.6, 1, 0x100, false, {}));
    can.addFrame(mdfw::canDataFrame(0.7, 1, 0x200, false, {0x01, 0x05, 0, 0, 0, 0, 0, 0}));
    lin.addFrame(mdfw::linFrame(0.8, 1, 16, {0x2A, 0x00}));
    // Mode 2 selects B, whose bytes 0x12 and 0x34 give 0x1234, or 4660.
    can.addFrame(mdfw::canDataFrame(0.9, 1, 0x200, false, {0x02, 0x12, 0x34, 0, 0, 0, 0, 0}));
    // The source address is 0x17 where the database has 0, so the frame is found only by its
    // parameter group. Bytes 3 and 4 give 0x1F40, 8000 times 0.125, so 1000.
    can.addFrame(mdfw::canDataFrame(1.25, 2, 0x0CF00417, true, {0, 0, 0, 0x40, 0x1F, 0, 0, 0}));
    // A raw Temp of 0 gives exactly -40, which shows that the lower limit itself is still in
    // range.
    can.addFrame(mdfw::canDataFrame(1.5, 1, 0x100, false, {0x20, 0x4E, 0x00, 0, 0, 0, 0, 0}));
    return writer.build();
}

// The caller owns the database and frees it with dbFree. The stream is needed only during the
// load.
cDb_t* loadDbc(const TempFolder& folder, const std::string& name, const char* text) {
    folder.writeFile(name, text);
    cStream_t* stream = streamFileOpen(folder.file(name).c_str(), FILE_STREAM_READ);
    cDb_t* db = dbcLoad(stream);
    streamClose(stream);
    return db;
}

// Each message has its own file, a multiplexed one a file for each selector value seen, and the
// J1939 name carries the source address. Times are the start of the log, 1719835200, plus the time
// of the frame. The whole map is compared, so an extra file fails the test as a missing one does.
const std::map<std::string, std::string> kExpectedTree = {
    {"1A2B3C4D_out/CAN1_Engine/2024/07/01/00000001_00000001.csv",
     "t,Speed,Temp\n"
     "1719835200.500000,1000.000000,NaN\n"
     "1719835201.500000,2000.000000,-40.000000\n"},
    {"1A2B3C4D_out/CAN1_Muxed_Mode_M01/2024/07/01/00000001_00000001.csv",
     "t,Mode,A\n"
     "1719835200.700000,1.000000,5.000000\n"},
    {"1A2B3C4D_out/CAN1_Muxed_Mode_M02/2024/07/01/00000001_00000001.csv",
     "t,Mode,B\n"
     "1719835200.900000,2.000000,4660.000000\n"},
    {"1A2B3C4D_out/CAN2_EEC1_S17/2024/07/01/00000001_00000001.csv",
     "t,EngineSpeed\n"
     "1719835201.250000,1000.000000\n"},
    {"1A2B3C4D_out/LIN1_LinStatus/2024/07/01/00000001_00000001.csv",
     "t,Level\n"
     "1719835200.800000,42.000000\n"},
};

// Holds the databases and the output folder for both tests, which differ only in how the log
// reaches convert.
class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        canDbs[1] = {loadDbc(folder, "can1.dbc", kEngineDbc)};
        canDbs[2] = {loadDbc(folder, "can2.dbc", kJ1939Dbc)};
        linDbs[1] = {loadDbc(folder, "lin1.dbc", kLinDbc)};
        for (auto* map : {&canDbs, &linDbs}) {
            for (auto& [channel, dbs] : *map) {
                ASSERT_NE(dbs.front(), nullptr) << "database of channel " << int(channel);
            }
        }
        // Without this kind the frame from source 0x17 would not match. It comes from the
        // ProtocolType attribute, as BusType is plain CAN.
        ASSERT_EQ(canDbs[2].front()->busKind, BUS_KIND_CAN_PGN);
        ASSERT_EQ(linDbs[1].front()->busKind, BUS_KIND_LIN);
        std::filesystem::create_directories(folder.file("out"));
        output = fsLocalCreate(folder.file("out/"));
        ASSERT_NE(output, nullptr);
    }

    // The writer only borrows the databases and the file system, so they are freed here, after
    // convert has freed the writer.
    void TearDown() override {
        fsFree(output);
        for (auto* map : {&canDbs, &linDbs}) {
            for (auto& [channel, dbs] : *map) {
                for (cDb_t* db : dbs) {
                    dbFree(db);
                }
            }
        }
    }

    // Reads every record of the stream's MDF file into a fresh CSV writer; false when a step refuses.
    bool convert(cStream_t* stream) {
        cMdfReader_t* reader = mdfReaderCreate(stream);
        if (reader == nullptr) {
            return false;
        }
        cFileInfo_t info;
        mdfReaderGetFileInfo(reader, &info);
        cMdfReaderIterator_t* records = mdfReaderGetIterator(reader);
        cCsvWriter_t* writer = csvWriterCreate(output, &canDbs, &linDbs, 0, 1, 0, 0);
        // The checks run from left to right, so onNewFile is not called unless both the iterator
        // and the writer exist.
        bool ok = records != nullptr && writer != nullptr && csvWriterOps.onNewFile(writer, &info, 0);
        while (ok) {
            cBusMsgHelper_t* record = mdfReaderIteratorNext(records);
            // The end of the records leaves ok true, so onEndFile follows. A refused message makes
            // it false and skips that call.
            if (record == nullptr) {
                break;
            }
            ok = csvWriterOps.onMsg(writer, record);
        }
        ok = ok && csvWriterOps.onEndFile(writer, &info);
        // Freed in reverse order of creation, as the iterator was made from the reader. The stream
        // stays with the caller.
        csvWriterFree(writer);
        mdfReaderIteratorFree(records);
        mdfReaderFree(reader);
        return ok;
    }

    TempFolder folder;
    cDbChannelMap_t canDbs;
    cDbChannelMap_t linDbs;
    cFileSystem_t* output = nullptr;
};

TEST_F(EndToEndTest, PlainBusLogProducesTheExpectedCsvTree) {
    folder.writeFile("log.mf4", buildBusLog());
    cStream_t* stream = streamFileOpen(folder.file("log.mf4").c_str(), FILE_STREAM_READ);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(convert(stream));
    streamClose(stream);
    EXPECT_EQ(folder.files("out/"), kExpectedTree);
}

TEST_F(EndToEndTest, BusLogInsideEncryptedAndCompressedLayersGivesTheSameTree) {
    ctrw::EncryptedOptions encryption;
    encryption.password = "logger password";
    // Encryption is applied first, so the compressed layer is the outer one and has to be opened
    // first.
    std::string file = ctrw::buildCompressed(ctrw::buildEncrypted(buildBusLog(), encryption), {});
    cStream_t* outer = ctrw::memoryStreamOf(file);
    ASSERT_NE(outer, nullptr);

    std::vector<cStream_t*> layers = {outer};
    cContainerHeader_t header{};
    // Probes the innermost stream so far and refills header each time. The loop ends at the bus
    // log itself, which is no container.
    while (containerProbe(layers.back(), &header)) {
        cStream_t* inner = header.type == CONTAINER_TYPE_ENCRYPTED
                               ? containerOpenEncrypted(layers.back(), &header, encryption.password)
                               : containerOpenCompressed(layers.back(), &header);
        ASSERT_NE(inner, nullptr) << "layer " << layers.size();
        layers.push_back(inner);
    }
    // The outer stream, the decompressed one and the decrypted one.
    EXPECT_EQ(layers.size(), 3u);
    EXPECT_TRUE(convert(layers.back()));
    // Each inner stream was opened on the one before it, so the innermost is closed first.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        streamClose(*it);
    }
    EXPECT_EQ(folder.files("out/"), kExpectedTree);
}

}  // namespace
