/*
 * Drives the CSV writer through its callbacks with hand-made bus frames and compares the resulting
 * folder tree, texts, counters and log lines. A test fills the channel maps with databases,
 * creates the writer, announces an input with newFile, sends frames and calls endFile, which
 * reports whether the rows reached their files. The writer decodes a frame with the databases of
 * its channel and picks a path from serial number, channel, message, multiplex groups, J1939
 * addresses, UTC date, session and split. Rows with other columns under the same path go to a
 * second file with the suffix "_2". Databases built inside a test are freed after the writer.
 */
#include "pipeline/csv_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/stream.h"
#include "db/dbc_load.h"
#include "db/db_keys.h"
#include "support/common/captured_stderr.h"
#include "support/common/temp_folder.h"
#include "support/common/text_search.h"
#include "support/frame/bus_records.h"

namespace {

// 2024-12-19 12:00:00 UTC
constexpr double kNoon = 1734609600.0;
// 2024-12-19 23:59:59 UTC
constexpr double kBeforeMidnight = 1734652799.0;

// Leaving min and max both at 0 means no range check: later tests expect 42 to be written for a
// signal declared this way. A raw value becomes raw * factor, so 200 with factor 0.5 gives 100.
cDbSignalParams_t littleEndian(uint16_t start, uint8_t length, double factor = 1, double min = 0, double max = 0) {
    cDbSignalParams_t params;
    params.byteOrder = BYTE_ORDER_LITTLE_ENDIAN;
    params.valueType = SIGNAL_TYPE_UNSIGNED;
    params.startIndex = start;
    params.bitLength = length;
    params.factor = factor;
    params.min = min;
    params.max = max;
    return params;
}

// An ASSERT needs a function returning void and leaves just this helper, not the calling test, so
// the test goes on after a failure here.
void addSignal(std::vector<cDbSignal_t>* signals, const char* name, cDbSignalParams_t params, uint8_t ignored = 0) {
    ASSERT_NE(dbSignalsAdd(signals, name, &params, ignored), nullptr) << name;
}

// Every frame of these tests names its time.
constexpr auto canFrame = busrec::canDataRecord;
constexpr auto linFrame = busrec::linRecord;

// The serial number becomes the device folder, and session and split become the file name: 5 and 2
// give 00000005_00000002.csv.
cFileInfo_t fileInfo(const std::string& serial, uint32_t session, uint32_t split) {
    cFileInfo_t info;
    info.serialNumber = serial;
    info.session = session;
    info.split = split;
    return info;
}

// Databases for the whole suite, built with the model's own functions.
struct Databases {
    cDb_t* can = nullptr;    // EngineData 0x100, Mux 0x200, Long 0x300 (10 signals), Ext 0x18FF0010 (extended)
    cDb_t* j1939 = nullptr;  // EEC1 PGN 0xF004 (PDU2), Request PGN 0xEA00 (PDU1)
    cDb_t* lin = nullptr;    // LinStatus 0x3D

    Databases() {
        can = dbCreate(BUS_KIND_CAN);
        cDbMsg_t* engine = dbAddMsg(can, "EngineData", dbCanMsgKey(0x100, 0), 8, TP_TYPE_NONE, "", 0);
        // Speed has a range of 0 to 250, so a raw value above 500 is out of range. Hidden is
        // marked as ignored and gets no column, and Gear has no range at all.
        addSignal(&engine->signals, "Speed", littleEndian(0, 16, 0.5, 0, 250));
        addSignal(&engine->signals, "Hidden", littleEndian(16, 8), 1);
        addSignal(&engine->signals, "Gear", littleEndian(24, 8));

        cDbMsg_t* mux = dbAddMsg(can, "Mux-Msg", dbCanMsgKey(0x200, 0), 8, TP_TYPE_NONE, "", 0);
        // Sixteen bits let Mode reach 300, which tests a group number of three hexadecimal digits.
        addSignal(&mux->signals, "Mode", littleEndian(0, 16));
        cDbSignal_t* mode = &mux->signals.back();
        // The first group gets its signal before the second is added: groups is a vector, and
        // growing it would leave low dangling. mode stays valid because mux->signals is not
        // extended any more.
        cDbMuxGroup_t* low = dbMuxGroupsAdd(&mode->groups, 3, 5);
        addSignal(&low->signals, "Low", littleEndian(16, 8));
        cDbMuxGroup_t* high = dbMuxGroupsAdd(&mode->groups, 300, 300);
        addSignal(&high->signals, "High", littleEndian(16, 16));

        // Ten signals are one more than the nine values that a row can take in a single format
        // call, so this message covers the per-value path of the row writer.
        cDbMsg_t* wide = dbAddMsg(can, "Long", dbCanMsgKey(0x300, 0), 10, TP_TYPE_NONE, "", 0);
        for (int i = 0; i < 10; ++i) {
            addSignal(&wide->signals, ("v" + std::to_string(i)).c_str(), littleEndian(i * 8, 8));
        }
        cDbMsg_t* ext = dbAddMsg(can, "Ext", dbCanMsgKey(0x18FF0010, 1), 1, TP_TYPE_NONE, "", 0);
        addSignal(&ext->signals, "X", littleEndian(0, 8));

        j1939 = dbCreate(BUS_KIND_CAN_PGN);
        // The PGN comes from the identifier without priority and source address. In 0x0CF00400 the
        // format byte 0xF0 marks a broadcast, so EEC1 has a source but no destination.
        cDbMsg_t* eec1 = dbAddMsg(j1939, "EEC1", dbPgnMsgKey(0x0CF00400, 1), 8, TP_TYPE_NONE, "", 0);
        addSignal(&eec1->signals, "Rpm", littleEndian(24, 16, 0.125));
        // Format byte 0xEA is below 0xF0, so the next byte of the identifier is a destination
        // address and not part of the PGN.
        cDbMsg_t* request = dbAddMsg(j1939, "Request", dbPgnMsgKey(0x18EA0000, 1), 3, TP_TYPE_NONE, "", 0);
        addSignal(&request->signals, "Pgn", littleEndian(0, 24));
        // An 11-bit identifier has no PGN, so even in a J1939 database this message is stored
        // under its plain CAN key.
        cDbMsg_t* std11 = dbAddMsg(j1939, "Plain", dbCanMsgKey(0x123, 0), 1, TP_TYPE_NONE, "", 0);
        addSignal(&std11->signals, "P", littleEndian(0, 8));

        lin = dbCreate(BUS_KIND_LIN);
        cDbMsg_t* status = dbAddMsg(lin, "LinStatus", dbLinMsgKey(0x3D), 2, TP_TYPE_NONE, "", 0);
        addSignal(&status->signals, "State", littleEndian(0, 8));
    }
    ~Databases() {
        dbFree(can);
        dbFree(j1939);
        dbFree(lin);
    }
};

class CsvWriterTest : public ::testing::Test {
protected:
    void SetUp() override { outputBase = fsLocalCreate(folder.path()); }
    // The writer goes before the file system it writes through. The databases are members, so they
    // are still alive at this point.
    void TearDown() override {
        csvWriterFree(writer);
        fsFree(outputBase);
    }

    // Frees an earlier writer first, so a test can call this repeatedly and starts with fresh
    // counters. The map addresses are handed over, and the tests fill the maps before they call.
    cCsvWriter_t* create(uint8_t noAppendRoot = 0, uint8_t concat = 1, uint8_t srcMerge = 0, uint8_t dstMerge = 0) {
        csvWriterFree(writer);
        writer = csvWriterCreate(outputBase, &canDbs, &linDbs, noAppendRoot, concat, srcMerge, dstMerge);
        return writer;
    }
    // Tests pass temporaries, so the info is copied into a member that lives until endFile hands
    // the same object back to the writer.
    bool newFile(const cFileInfo_t& info, uint8_t continued = 0) {
        current = info;
        return writer->ops->onNewFile(writer, &current, continued);
    }
    // Takes the frame by value, as the callback wants a modifiable one. The result is true for
    // frames that are skipped and even for rows whose file cannot be created; such losses show up
    // in endFile.
    bool send(cBusMsgHelper_t frame) { return writer->ops->onMsg(writer, &frame); }
    bool endFile() { return writer->ops->onEndFile(writer, &current); }
    // Frees the writer, which closes (and so flushes) every CSV file it holds open.
    void closeWriter() {
        csvWriterFree(writer);
        writer = nullptr;
    }

    // Every file under the output base by relative path, with its contents.
    std::map<std::string, std::string> tree() const { return folder.files(); }

    TempFolder folder;
    cFileSystem_t* outputBase = nullptr;
    Databases dbs;
    cDbChannelMap_t canDbs;
    cDbChannelMap_t linDbs;
    cCsvWriter_t* writer = nullptr;
    cFileInfo_t current;
};

// One input covers plain, multiplexed, extended, J1939 and LIN frames along with frames that must
// leave no trace. Comparing the whole tree also catches files and rows that should not exist.
TEST_F(CsvWriterTest, WritesTheExpectedTreeForCanJ1939MuxAndLinFrames) {
    canDbs[1] = {dbs.can};
    canDbs[2] = {dbs.j1939};
    linDbs[1] = {dbs.lin};
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(newFile(fileInfo("ABC-123 x", 5, 2)));

    EXPECT_TRUE(send(canFrame(1, 0x100, false, {200, 0, 9, 4, 0, 0, 0, 0}, kNoon + 0.25)));  // Speed 100, Gear 4
    // Raw 0x0FF0 is 4080 and gives 2040, above the limit of 250, so the cell reads NaN. The row is
    // still written because Gear is in range.
    EXPECT_TRUE(send(canFrame(1, 0x100, false, {0xF0, 0x0F, 0, 7, 0, 0, 0, 0}, kNoon + 1)));  // Speed out of range
    // The folder carries the lower bound of the matching group, not the value: Mode 4 lies in 3..5
    // and gives M03.
    EXPECT_TRUE(send(canFrame(1, 0x200, false, {4, 0, 0x11, 0, 0, 0, 0, 0}, kNoon + 2)));     // Mode 4: group 3..5
    // Bytes 0x2C, 0x01 are 0x012C = 300, and the group number is written in hexadecimal with at
    // least two digits, hence M12C. High is 0x1234 = 4660.
    EXPECT_TRUE(send(canFrame(1, 0x200, false, {0x2C, 1, 0x34, 0x12, 0, 0, 0, 0}, kNoon + 3)));  // Mode 300
    EXPECT_TRUE(send(canFrame(1, 0x200, false, {9, 0, 0, 0, 0, 0, 0, 0}, kNoon + 4)));        // Mode 9: no group
    EXPECT_TRUE(send(canFrame(1, 0x18FF0010, true, {42}, kNoon + 5)));
    EXPECT_TRUE(send(canFrame(1, 0x0F0, false, {1}, kNoon + 5)));  // unknown message
    EXPECT_TRUE(send(canFrame(3, 0x100, false, {1, 2, 3, 4}, kNoon + 5)));  // channel without databases

    // Raw 0x1F40 is 8000, times 0.125 gives 1000. The key was built with source address 0 and the
    // frame comes from 0x17, so the address plays no part in the match and appears in the folder
    // name as S17.
    EXPECT_TRUE(send(canFrame(2, 0x0CF00417, true, {0, 0, 0, 0x40, 0x1F, 0, 0, 0}, kNoon + 6)));  // Rpm 1000 from 0x17
    // The three bytes give 0x00FEEC = 65260. Both addresses go into the folder name, source first.
    EXPECT_TRUE(send(canFrame(2, 0x18EA2117, true, {0xEC, 0xFE, 0x00}, kNoon + 7)));  // Request 0x17 -> 0x21
    EXPECT_TRUE(send(canFrame(2, 0x123, false, {5}, kNoon + 8)));                     // 11-bit frame, no addresses

    // 0x7D is the identifier 0x3D with its parity bit 0x40 set, as sent on the bus. It must still
    // find LinStatus, so the parity bits cannot take part in the match.
    EXPECT_TRUE(send(linFrame(1, 0x7D, {3, 0}, kNoon + 9)));

    // The three frames that follow are accepted without giving a row. The remote frame has the
    // identifier of EngineData and enough bytes for Speed and Gear, so judging by the identifier
    // alone would add a row of zeros.
    cBusMsgHelper_t remote = canFrame(1, 0x100, false, {0, 0, 0, 0}, kNoon);
    remote.frameType = BUS_FRAME_CAN_REMOTE_FRAME;
    EXPECT_TRUE(send(remote));
    cBusMsgHelper_t error;
    error.frameType = BUS_FRAME_CAN_ERROR_FRAME;
    error.busChannel = 1;
    EXPECT_TRUE(send(error));
    cBusMsgHelper_t linError = linFrame(1, 0x7D, {3, 0}, kNoon);
    linError.frameType = BUS_FRAME_LIN_CHECKSUM_ERROR;
    EXPECT_TRUE(send(linError));
    EXPECT_TRUE(endFile());
    closeWriter();

    const std::string day = "/2024/12/19/00000005_00000002.csv";
    // Message names lose characters other than letters and digits, as the serial number does, so
    // "Mux-Msg" appears as MuxMsg.
    const std::map<std::string, std::string> expected = {
        {"ABC123x_out/CAN1_EngineData" + day,
         "t,Speed,Gear\n1734609600.250000,100.000000,4.000000\n1734609601.000000,NaN,7.000000\n"},
        {"ABC123x_out/CAN1_MuxMsg_Mode_M03" + day, "t,Mode,Low\n1734609602.000000,4.000000,17.000000\n"},
        {"ABC123x_out/CAN1_MuxMsg_Mode_M12C" + day, "t,Mode,High\n1734609603.000000,300.000000,4660.000000\n"},
        {"ABC123x_out/CAN1_MuxMsg" + day, "t,Mode\n1734609604.000000,9.000000\n"},
        {"ABC123x_out/CAN1_Ext" + day, "t,X\n1734609605.000000,42.000000\n"},
        {"ABC123x_out/CAN2_EEC1_S17" + day, "t,Rpm\n1734609606.000000,1000.000000\n"},
        {"ABC123x_out/CAN2_Request_S17_D21" + day, "t,Pgn\n1734609607.000000,65260.000000\n"},
        {"ABC123x_out/CAN2_Plain" + day, "t,P\n1734609608.000000,5.000000\n"},
        {"ABC123x_out/LIN1_LinStatus" + day, "t,State\n1734609609.000000,3.000000\n"},
    };
    EXPECT_EQ(tree(), expected);
}

TEST_F(CsvWriterTest, CountsFilesRowsAndValuesInRange) {
    canDbs[1] = {dbs.can};
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(newFile(fileInfo("S1", 1, 1)));
    // Four bytes are enough here: Gear ends at bit 31. Hidden is decoded into no column and is not
    // counted.
    send(canFrame(1, 0x100, false, {200, 0, 9, 4}, kNoon));        // 2 in range
    send(canFrame(1, 0x100, false, {0xF0, 0x0F, 0, 7}, kNoon));    // Gear only
    send(canFrame(1, 0x300, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, kNoon));  // 10 values
    // The header for v0 alone differs from the one with ten columns, which makes this the third
    // file after EngineData and Long.
    send(canFrame(1, 0x300, false, {1}, kNoon));                   // short payload: v0 alone, its own file
    EXPECT_TRUE(endFile());  // rows count once they reached their files
    const cCsvWriterSummary_t* summary = csvWriterSummary(writer);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->files, 3u);
    EXPECT_EQ(summary->written.rows, 4u);
    // A NaN cell does not count as a value, so the second frame adds one although its row has two
    // columns.
    EXPECT_EQ(summary->written.values, 2u + 1u + 10u + 1u);
    EXPECT_EQ(csvWriterSummary(nullptr), nullptr);
}

TEST_F(CsvWriterTest, WritesNoRowWhenEveryValueIsOutOfRange) {
    cDb_t* db = dbCreate(BUS_KIND_CAN);
    // The key is given as the bare number: for a standard CAN identifier it matches a frame with
    // the same identifier.
    cDbMsg_t* msg = dbAddMsg(db, "M", 0x10, 1, TP_TYPE_NONE, "", 0);
    addSignal(&msg->signals, "A", littleEndian(0, 8, 1, 0, 10));
    canDbs[1] = {db};
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(newFile(fileInfo("S1", 1, 1)));
    // The value 11 is above the maximum of 10 and is the row's sole value. Without a value in
    // range there is no row, and the file is not even created, so the tree stays empty.
    send(canFrame(1, 0x10, false, {11}, kNoon));
    EXPECT_TRUE(endFile());
    EXPECT_TRUE(tree().empty());
    EXPECT_EQ(csvWriterSummary(writer)->written.rows, 0u);
    EXPECT_EQ(csvWriterSummary(writer)->written.values, 0u);
    closeWriter();
    dbFree(db);
}

TEST_F(CsvWriterTest, KeepsOrMergesJ1939Addresses) {
    struct Case {
        uint8_t srcMerge, dstMerge;
        std::vector<std::string> folders;
    };
    // Folder names are listed in sorted order because tree() returns a map ordered by path.
    // Merging an address removes its part of the name: with the source merged, the two EEC1
    // senders share one folder.
    const Case cases[] = {
        {0, 0, {"CAN1_EEC1_S17", "CAN1_EEC1_S18", "CAN1_Request_S17_D21", "CAN1_Request_S17_D22"}},
        {1, 0, {"CAN1_EEC1", "CAN1_Request_D21", "CAN1_Request_D22"}},
        {0, 1, {"CAN1_EEC1_S17", "CAN1_EEC1_S18", "CAN1_Request_S17"}},
        {1, 1, {"CAN1_EEC1", "CAN1_Request"}},
    };
    canDbs[1] = {dbs.j1939};
    int run = 0;
    for (const Case& c : cases) {
        ASSERT_NE(create(0, 1, c.srcMerge, c.dstMerge), nullptr);
        // All cases write to the same output folder, so each gets its own serial number and looks
        // at the paths with that prefix alone.
        const std::string serial = "Run" + std::to_string(++run);
        ASSERT_TRUE(newFile(fileInfo(serial, 1, 1)));
        send(canFrame(1, 0x0CF00417, true, {0, 0, 0, 8, 0}, kNoon));
        // Priority 6 instead of 3 does not make another message; the different source 0x18 does
        // give another folder unless sources are merged.
        send(canFrame(1, 0x18F00418, true, {0, 0, 0, 8, 0}, kNoon));  // other priority, other source
        send(canFrame(1, 0x18EA2117, true, {1, 2, 3}, kNoon));
        send(canFrame(1, 0x18EA2217, true, {1, 2, 3}, kNoon));
        EXPECT_TRUE(endFile());

        std::vector<std::string> folders;
        std::map<std::string, int> rows;
        for (const auto& [path, text] : tree()) {
            if (path.rfind(serial + "_out/", 0) == 0) {
                // Skips the serial number and the five characters of "_out/", then takes the text
                // up to the next slash: "Run1_out/CAN1_EEC1/2024/..." gives "CAN1_EEC1".
                const std::string name = path.substr(serial.size() + 5, path.find('/', serial.size() + 5) - serial.size() - 5);
                folders.push_back(name);
                // One line feed belongs to the header, so the rest are rows.
                rows[name] = static_cast<int>(std::count(text.begin(), text.end(), '\n')) - 1;
            }
        }
        EXPECT_EQ(folders, c.folders) << "srcMerge " << int(c.srcMerge) << " dstMerge " << int(c.dstMerge);
        // Merging may change where rows go but must not lose or double one.
        int total = 0;
        for (const auto& [name, count] : rows) {
            total += count;
        }
        EXPECT_EQ(total, 4) << "every frame gives one row, srcMerge " << int(c.srcMerge);
    }
}

TEST_F(CsvWriterTest, NamesTheDeviceFolderAfterTheSanitisedSerialNumber) {
    struct Case {
        const char* serial;
        uint8_t noAppendRoot;
        const char* folder;
    };
    // Letters and digits are kept and the result is cut to 15 characters. A serial number with
    // none of them leaves an empty name, so the folder is just "_out". With noAppendRoot set, that
    // ending is left out.
    const Case cases[] = {
        {"ABC-123 x", 0, "ABC123x_out"},
        {"ABCDEFGHIJKLMNOPQRST", 0, "ABCDEFGHIJKLMNO_out"},
        {"-- .", 0, "_out"},
        {"ABC-123 x", 1, "ABC123x"},
        {"\xC3\xA4Z\xE2\x82\xAC" "9", 1, "Z9"},
    };
    canDbs[1] = {dbs.can};
    for (const Case& c : cases) {
        TempFolder out;
        cFileSystem_t* base = fsLocalCreate(out.path());
        cCsvWriter_t* w = csvWriterCreate(base, &canDbs, &linDbs, c.noAppendRoot, 1, 0, 0);
        cFileInfo_t info = fileInfo(c.serial, 1, 1);
        ASSERT_TRUE(w->ops->onNewFile(w, &info, 0));
        // The size is 15 for every serial number here, including the one that leaves nothing, so
        // it does not tell how long the name is.
        EXPECT_EQ(w->device.size(), 15u);
        cBusMsgHelper_t frame = canFrame(1, 0x18FF0010, true, {1}, kNoon);
        w->ops->onMsg(w, &frame);
        // Freeing the writer closes its files, so the path exists by the time it is checked, and
        // the base must not go before it.
        csvWriterFree(w);
        fsFree(base);
        EXPECT_TRUE(std::filesystem::exists(out.path() + c.folder + "/CAN1_Ext/2024/12/19/00000001_00000001.csv"))
            << "serial " << c.serial;
    }
}

// The folder names the group whose signals the row holds: the group is chosen from the multiplexor's
// physical value exactly as decoding chooses it, so 2.5 or 2^32 + 3 name no group.
TEST_F(CsvWriterTest, NamesTheMultiplexGroupThatDecodingSelected) {
    cDb_t* db = dbCreate(BUS_KIND_CAN);
    cDbMsg_t* half = dbAddMsg(db, "Half", 0x10, 2, TP_TYPE_NONE, "", 0);
    // With factor 0.5 the raw bytes 4 and 5 become 2 and 2.5. Comparing raw values, or rounding
    // 2.5 down, would choose a different result than the group [2, 2] for the first and none for
    // the second.
    addSignal(&half->signals, "Mode", littleEndian(0, 8, 0.5));
    addSignal(&dbMuxGroupsAdd(&half->signals.back().groups, 2, 2)->signals, "A", littleEndian(8, 8));
    cDbMsg_t* wide = dbAddMsg(db, "Wide", 0x11, 6, TP_TYPE_NONE, "", 0);
    // Forty bits allow a selector above 32 bits. Byte 4 set to 1 adds 2^32, so {3, 0, 0, 0, 1} is
    // 4294967299, and cutting it to 32 bits would wrongly hit group 3. B starts after it, at bit
    // 40.
    addSignal(&wide->signals, "Sel", littleEndian(0, 40));
    addSignal(&dbMuxGroupsAdd(&wide->signals.back().groups, 3, 3)->signals, "B", littleEndian(40, 8));
    canDbs[1] = {db};
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(newFile(fileInfo("X", 1, 1)));
    send(canFrame(1, 0x10, false, {4, 7}, kNoon));                 // Mode 2: group [2, 2]
    send(canFrame(1, 0x10, false, {5, 7}, kNoon + 1));             // Mode 2.5: no group
    send(canFrame(1, 0x11, false, {3, 0, 0, 0, 0, 9}, kNoon + 2));  // Sel 3: group [3, 3]
    send(canFrame(1, 0x11, false, {3, 0, 0, 0, 1, 9}, kNoon + 3));  // Sel 2^32 + 3: no group
    EXPECT_TRUE(endFile());
    closeWriter();
    dbFree(db);
    const std::string day = "/2024/12/19/00000001_00000001.csv";
    const std::map<std::string, std::string> expected = {
        {"X_out/CAN1_Half_Mode_M02" + day, "t,Mode,A\n1734609600.000000,2.000000,7.000000\n"},
        {"X_out/CAN1_Half" + day, "t,Mode\n1734609601.000000,2.500000\n"},
        {"X_out/CAN1_Wide_Sel_M03" + day, "t,Sel,B\n1734609602.000000,3.000000,9.000000\n"},
        {"X_out/CAN1_Wide" + day, "t,Sel\n1734609603.000000,4294967299.000000\n"},
    };
    EXPECT_EQ(tree(), expected);
}

// Short payloads that drop a group's signals, and an empty group, decode the same names under other groups:
// every row still lands in the file that names its own group.
TEST_F(CsvWriterTest, FilesEveryRowUnderTheGroupItsMultiplexorSelected) {
    cDb_t* db = dbCreate(BUS_KIND_CAN);
    cDbMsg_t* pid = dbAddMsg(db, "Pid", 0x7E8, 3, TP_TYPE_NONE, "", 0);
    addSignal(&pid->signals, "Mode", littleEndian(0, 8));
    // This reference points into the last element of pid->signals and must not be used once Tail
    // is added below, since that may move the elements.
    std::vector<cDbMuxGroup_t>& groups = pid->signals.back().groups;
    addSignal(&dbMuxGroupsAdd(&groups, 2, 2)->signals, "Speed", littleEndian(8, 16));
    addSignal(&dbMuxGroupsAdd(&groups, 3, 3)->signals, "Temp", littleEndian(8, 8));
    ASSERT_NE(dbMuxGroupsAdd(&groups, 9, 9), nullptr);  // no signals of its own
    // Tail belongs to no group and is decoded for any Mode, provided that the payload reaches byte
    // 2.
    addSignal(&pid->signals, "Tail", littleEndian(16, 8));
    cDbMsg_t* nested = dbAddMsg(db, "Nested", 0x7E9, 3, TP_TYPE_NONE, "", 0);
    addSignal(&nested->signals, "Outer", littleEndian(0, 8));
    cDbMuxGroup_t* outerGroup = dbMuxGroupsAdd(&nested->signals.back().groups, 1, 1);
    // Inner is both a signal of Outer's group and a multiplexor itself. Its groups are empty, so
    // the columns are the same for 4 and 5 and just the folder tells them apart.
    addSignal(&outerGroup->signals, "Inner", littleEndian(8, 8));
    ASSERT_NE(dbMuxGroupsAdd(&outerGroup->signals.back().groups, 4, 4), nullptr);
    ASSERT_NE(dbMuxGroupsAdd(&outerGroup->signals.back().groups, 5, 5), nullptr);
    canDbs[1] = {db};
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(newFile(fileInfo("X", 1, 1)));
    // One byte holds Mode alone, so the rows for 2, 3 and 9 all have the header "t,Mode". Choosing
    // the file by columns, or by the signals that were decoded, would mix them.
    send(canFrame(1, 0x7E8, false, {2}, kNoon));            // Mode 2, Speed and Tail cut off
    send(canFrame(1, 0x7E8, false, {3}, kNoon + 1));        // Mode 3, Temp and Tail cut off
    send(canFrame(1, 0x7E8, false, {9}, kNoon + 2));        // Mode 9, Tail cut off
    send(canFrame(1, 0x7E8, false, {2}, kNoon + 3));
    // The same group as the one-byte frame with Mode 9 but one more column, so this row opens the
    // "_2" file in the same folder.
    send(canFrame(1, 0x7E8, false, {9, 0, 1}, kNoon + 4));  // Mode 9 with Tail
    send(canFrame(1, 0x7E8, false, {7, 0, 2}, kNoon + 5));  // Mode 7: no group
    // Nested groups add one part per level, outer first: Outer_M01_Inner_M04.
    send(canFrame(1, 0x7E9, false, {1, 4, 0}, kNoon + 6));  // Outer 1, Inner 4
    send(canFrame(1, 0x7E9, false, {1, 5, 0}, kNoon + 7));  // Outer 1, Inner 5
    EXPECT_TRUE(endFile());
    closeWriter();
    dbFree(db);
    const std::string day = "/2024/12/19/00000001_00000001.csv";
    const std::map<std::string, std::string> expected = {
        {"X_out/CAN1_Pid_Mode_M02" + day, "t,Mode\n1734609600.000000,2.000000\n1734609603.000000,2.000000\n"},
        {"X_out/CAN1_Pid_Mode_M03" + day, "t,Mode\n1734609601.000000,3.000000\n"},
        {"X_out/CAN1_Pid_Mode_M09" + day, "t,Mode\n1734609602.000000,9.000000\n"},
        {"X_out/CAN1_Pid_Mode_M09/2024/12/19/00000001_00000001_2.csv",
         "t,Mode,Tail\n1734609604.000000,9.000000,1.000000\n"},
        {"X_out/CAN1_Pid" + day, "t,Mode,Tail\n1734609605.000000,7.000000,2.000000\n"},
        {"X_out/CAN1_Nested_Outer_M01_Inner_M04" + day, "t,Outer,Inner\n1734609606.000000,1.000000,4.000000\n"},
        {"X_out/CAN1_Nested_Outer_M01_Inner_M05" + day, "t,Outer,Inner\n1734609607.000000,1.000000,5.000000\n"},
    };
    EXPECT_EQ(tree(), expected);
}

// A signal of several SG_MUL_VAL_ ranges stands in one group per range, a nested multiplexor with its
// own groups in each: every row lands under the groups its values selected.
TEST_F(CsvWriterTest, FilesRowsOfSignalsWithSeveralRangesUnderTheGroupsTheirValuesSelected) {
    // Top selects Wide for 2 or 4 and Pager for 6 or 8 to 9. Pager is a multiplexor too and
    // selects Deep at 5, so Deep has to be reachable under both of Pager's ranges.
    folder.writeFile("paged.dbc",
                     "BO_ 16 Paged: 3 X\n"
                     " SG_ Top M : 0|8@1+ (1,0) [0|0] \"\" X\n"
                     " SG_ Wide m2 : 8|8@1+ (1,0) [0|0] \"\" X\n"
                     " SG_ Pager m6M : 8|8@1+ (1,0) [0|0] \"\" X\n"
                     " SG_ Deep m5 : 16|8@1+ (1,0) [0|0] \"\" X\n"
                     "SG_MUL_VAL_ 16 Wide Top 2-2, 4-4;\n"
                     "SG_MUL_VAL_ 16 Pager Top 6-6, 8-9;\n"
                     "SG_MUL_VAL_ 16 Deep Pager 5-5;\n");
    cStream_t* stream = streamFileOpen(folder.file("paged.dbc").c_str(), FILE_STREAM_READ);
    cDb_t* db = dbcLoad(stream);
    streamClose(stream);
    // The database text is removed after loading because tree() lists the whole folder and the
    // expected map names CSV files alone.
    std::filesystem::remove(folder.file("paged.dbc"));
    ASSERT_NE(db, nullptr);
    canDbs[1] = {db};
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(newFile(fileInfo("X", 1, 1)));
    // Top 9 falls in the range 8-9 and gives M08, Pager 5 gives M05, and Deep is read from the
    // third byte.
    send(canFrame(1, 0x10, false, {9, 5, 77}, kNoon));
    send(canFrame(1, 0x10, false, {6, 5, 78}, kNoon + 1));
    // Pager 4 selects nothing, so the name ends after Top_M08 and the row has no Deep column,
    // although the byte 79 is there.
    send(canFrame(1, 0x10, false, {8, 4, 79}, kNoon + 2));
    send(canFrame(1, 0x10, false, {4, 3, 0}, kNoon + 3));
    // Top 3 lies between the ranges 2-2 and 4-4 and must not be taken as part of one span, so the
    // row holds Top alone.
    send(canFrame(1, 0x10, false, {3, 3, 0}, kNoon + 4));
    EXPECT_TRUE(endFile());
    closeWriter();
    dbFree(db);
    const std::string day = "/2024/12/19/00000001_00000001.csv";
    const std::map<std::string, std::string> expected = {
        {"X_out/CAN1_Paged_Top_M08_Pager_M05" + day, "t,Top,Pager,Deep\n1734609600.000000,9.000000,5.000000,77.000000\n"},
        {"X_out/CAN1_Paged_Top_M06_Pager_M05" + day, "t,Top,Pager,Deep\n1734609601.000000,6.000000,5.000000,78.000000\n"},
        {"X_out/CAN1_Paged_Top_M08" + day, "t,Top,Pager\n1734609602.000000,8.000000,4.000000\n"},
        {"X_out/CAN1_Paged_Top_M04" + day, "t,Top,Wide\n1734609603.000000,4.000000,3.000000\n"},
        {"X_out/CAN1_Paged" + day, "t,Top\n1734609604.000000,3.000000\n"},
    };
    EXPECT_EQ(tree(), expected);
}

// Where ranges overlap, a row holds the signals of every group that holds the value, in group order, and its
// folder names the first of them; the same folder with other columns gets a file of its own. Many groups
// at once (Many) are more than the writer's row cache keeps: such rows still reach their files.
TEST_F(CsvWriterTest, FilesRowsOfOverlappingGroupsUnderTheFirstGroupTheyHold) {
    // Ovl and Swapped have the same signals and ranges in a different order, which shows that
    // "first" means order in the database and not the lowest bound. Shared has a signal with two
    // separate ranges, and the five ranges of Many all include the values 4 to 9.
    folder.writeFile("overlap.dbc",
                     "BO_ 16 Ovl: 3 X\n"
                     " SG_ Sel M : 0|8@1+ (1,0) [0|0] \"\" X\n"
                     " SG_ Wide m0 : 8|8@1+ (1,0) [0|0] \"\" X\n"
                     " SG_ Narrow m2 : 16|8@1+ (1,0) [0|0] \"\" X\n"
                     "BO_ 17 Swapped: 3 X\n"
                     " SG_ Sel M : 0|8@1+ (1,0) [0|0] \"\" X\n"
                     " SG_ Narrow m2 : 16|8@1+ (1,0) [0|0] \"\" X\n"
                     " SG_ Wide m0 : 8|8@1+ (1,0) [0|0] \"\" X\n"
                     "BO_ 18 Shared: 3 X\n"
                     " SG_ S0 M : 0|8@1+ (1,0) [0|0] \"\" X\n"
                     " SG_ S1 m1 : 8|8@1+ (1,0) [0|0] \"\" X\n"
                     " SG_ S2 m2 : 16|8@1+ (1,0) [0|0] \"\" X\n"
                     "SG_MUL_VAL_ 16 Wide Sel 0-3;\n"
                     "SG_MUL_VAL_ 16 Narrow Sel 2-2;\n"
                     "SG_MUL_VAL_ 17 Wide Sel 0-3;\n"
                     "SG_MUL_VAL_ 17 Narrow Sel 2-2;\n"
                     "BO_ 19 Many: 6 X\n"
                     " SG_ Sel M : 0|8@1+ (1,0) [0|0] \"\" X\n"
                     " SG_ A m0 : 8|8@1+ (1,0) [0|0] \"\" X\n"
                     " SG_ B m1 : 16|8@1+ (1,0) [0|0] \"\" X\n"
                     " SG_ C m2 : 24|8@1+ (1,0) [0|0] \"\" X\n"
                     " SG_ D m3 : 32|8@1+ (1,0) [0|0] \"\" X\n"
                     " SG_ E m4 : 40|8@1+ (1,0) [0|0] \"\" X\n"
                     "SG_MUL_VAL_ 18 S1 S0 1-1, 3-3;\n"
                     "SG_MUL_VAL_ 18 S2 S0 2-5;\n"
                     "SG_MUL_VAL_ 19 A Sel 0-9;\n"
                     "SG_MUL_VAL_ 19 B Sel 1-9;\n"
                     "SG_MUL_VAL_ 19 C Sel 2-9;\n"
                     "SG_MUL_VAL_ 19 D Sel 3-9;\n"
                     "SG_MUL_VAL_ 19 E Sel 4-9;\n");
    cStream_t* stream = streamFileOpen(folder.file("overlap.dbc").c_str(), FILE_STREAM_READ);
    cDb_t* db = dbcLoad(stream);
    streamClose(stream);
    std::filesystem::remove(folder.file("overlap.dbc"));
    ASSERT_NE(db, nullptr);
    canDbs[1] = {db};
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(newFile(fileInfo("X", 1, 1)));
    send(canFrame(1, 0x10, false, {0, 0xAA, 0xBB}, kNoon));
    // Sel 2 lies in 0-3 and in 2-2, so the row has Wide and Narrow. The folder is M00 as in the
    // row before, but the header is longer, hence the "_2" file; the next frame joins it there.
    send(canFrame(1, 0x10, false, {2, 0xAA, 0xBB}, kNoon + 1));
    send(canFrame(1, 0x10, false, {2, 0xAB, 0xBC}, kNoon + 2));
    send(canFrame(1, 0x10, false, {4, 0xAA, 0xBB}, kNoon + 3));
    // The same values as in Ovl, yet Narrow comes first here, so the folder is M02 and the columns
    // are swapped.
    send(canFrame(1, 0x11, false, {2, 0xAA, 0xBB}, kNoon + 4));
    send(canFrame(1, 0x11, false, {0, 0xAA, 0xBB}, kNoon + 5));
    // The value 3 is in S1's second range 3-3 and in S2's range 2-5. The name takes the bound of
    // the range that matched, M03, and not S1's first bound of 1.
    send(canFrame(1, 0x12, false, {3, 0x0A, 0x0B}, kNoon + 6));
    send(canFrame(1, 0x12, false, {2, 0x0A, 0x0B}, kNoon + 7));
    send(canFrame(1, 0x13, false, {4, 1, 2, 3, 4, 5}, kNoon + 8));
    // Sel 0 leaves A alone and so a different header between two rows with five groups. The frame
    // after it has to find its way back to the first file.
    send(canFrame(1, 0x13, false, {0, 1, 2, 3, 4, 5}, kNoon + 9));
    send(canFrame(1, 0x13, false, {5, 6, 7, 8, 9, 10}, kNoon + 10));
    EXPECT_TRUE(endFile());
    closeWriter();
    dbFree(db);
    const std::string day = "/2024/12/19/00000001_00000001";
    const std::map<std::string, std::string> expected = {
        {"X_out/CAN1_Ovl_Sel_M00" + day + ".csv", "t,Sel,Wide\n1734609600.000000,0.000000,170.000000\n"},
        {"X_out/CAN1_Ovl_Sel_M00" + day + "_2.csv",
         "t,Sel,Wide,Narrow\n1734609601.000000,2.000000,170.000000,187.000000\n"
         "1734609602.000000,2.000000,171.000000,188.000000\n"},
        {"X_out/CAN1_Ovl" + day + ".csv", "t,Sel\n1734609603.000000,4.000000\n"},
        {"X_out/CAN1_Swapped_Sel_M02" + day + ".csv",
         "t,Sel,Narrow,Wide\n1734609604.000000,2.000000,187.000000,170.000000\n"},
        {"X_out/CAN1_Swapped_Sel_M00" + day + ".csv", "t,Sel,Wide\n1734609605.000000,0.000000,170.000000\n"},
        {"X_out/CAN1_Shared_S0_M03" + day + ".csv", "t,S0,S1,S2\n1734609606.000000,3.000000,10.000000,11.000000\n"},
        {"X_out/CAN1_Shared_S0_M02" + day + ".csv", "t,S0,S2\n1734609607.000000,2.000000,11.000000\n"},
        {"X_out/CAN1_Many_Sel_M00" + day + ".csv",
         "t,Sel,A,B,C,D,E\n1734609608.000000,4.000000,1.000000,2.000000,3.000000,4.000000,5.000000\n"
         "1734609610.000000,5.000000,6.000000,7.000000,8.000000,9.000000,10.000000\n"},
        {"X_out/CAN1_Many_Sel_M00" + day + "_2.csv", "t,Sel,A\n1734609609.000000,0.000000,1.000000\n"},
    };
    EXPECT_EQ(tree(), expected);
}

TEST(CsvWriterSanitize, KeepsAsciiLettersAndDigitsOfUtf8Text) {
    struct Case {
        const char* text;
        const char* name;
    };
    // Literals are split after an escape, as in "\x9F" "e", because a hexadecimal escape takes all
    // hex digits that follow and would swallow the e. The underscore is dropped like other
    // punctuation.
    const Case cases[] = {
        {"ABC-123 x", "ABC123x"},
        {"Gr\xC3\xBC\xC3\x9F" "e_1", "Gre1"},     // two-byte sequences dropped whole
        {"\xE2\x82\xAC" "A\xF0\x9F\x98\x80" "B", "AB"},  // three and four bytes
        {"A\xE2\x82", "A"},                          // a sequence reaching past the end ends the walk
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(csvWriterSanitizeName(c.text), c.name) << "text " << c.text;
    }
}

TEST_F(CsvWriterTest, StartsNewFilesUnderTheNewDateAtMidnightUtc) {
    canDbs[1] = {dbs.can};
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(newFile(fileInfo("D", 7, 1)));
    send(canFrame(1, 0x18FF0010, true, {1}, kBeforeMidnight));
    // The fraction is cut and not rounded, so 23:59:59.999999 still belongs to the 19th; the next
    // frame is exactly at 00:00:00 and starts the 20th.
    send(canFrame(1, 0x18FF0010, true, {2}, kBeforeMidnight + 0.999999));
    send(canFrame(1, 0x18FF0010, true, {3}, kBeforeMidnight + 1));
    send(canFrame(1, 0x18FF0010, true, {4}, kBeforeMidnight - 5));  // back before midnight: appended, not emptied
    EXPECT_TRUE(endFile());
    closeWriter();
    const std::map<std::string, std::string> expected = {
        {"D_out/CAN1_Ext/2024/12/19/00000007_00000001.csv",
         "t,X\n1734652799.000000,1.000000\n1734652799.999999,2.000000\n1734652794.000000,4.000000\n"},
        {"D_out/CAN1_Ext/2024/12/20/00000007_00000001.csv", "t,X\n1734652800.000000,3.000000\n"},
    };
    EXPECT_EQ(tree(), expected);
}

// Whole seconds toward zero, then the proleptic UTC calendar; outside the years 1..9999 the date is clamped.
TEST_F(CsvWriterTest, DatesEveryTimestampInTheUtcCalendar) {
    struct Case {
        double time;
        const char* date;
    };
    // Cutting toward zero makes -0.5 second 0 and thus still 1970, while -1.5 becomes second -1,
    // the last one of 1969. NaN is treated as time 0, and values far out of range end at the first
    // or last allowed day.
    const Case cases[] = {
        {0.0, "1970/01/01"},
        {-0.5, "1970/01/01"},
        {-1.5, "1969/12/31"},
        {951782400.0, "2000/02/29"},
        {std::nan(""), "1970/01/01"},
        {1e300, "9999/12/31"},
        {-1e300, "0001/01/01"},
    };
    canDbs[1] = {dbs.can};
    ASSERT_NE(create(), nullptr);
    int session = 0;
    for (const Case& c : cases) {
        // Several cases share the date 1970/01/01. A new session number per case gives each its
        // own file name, so a file from an earlier case cannot make a later check pass.
        ASSERT_TRUE(newFile(fileInfo("Y", ++session, 1)));
        send(canFrame(1, 0x18FF0010, true, {1}, c.time));
        EXPECT_TRUE(endFile());
        char name[32];
        std::snprintf(name, sizeof name, "/%08d_00000001.csv", session);
        EXPECT_TRUE(std::filesystem::exists(folder.path() + "Y_out/CAN1_Ext/" + c.date + name))
            << "time " << c.time << " should give " << c.date;
    }
}

TEST_F(CsvWriterTest, ContinuedFilesConcatenateUnlessConcatenationIsOff) {
    canDbs[1] = {dbs.can};
    for (uint8_t concat : {1, 0}) {
        TempFolder out;
        // No writer uses the old base here: it is null in the first pass and closed at the end of
        // the pass before the second. The new base stays for TearDown to free.
        fsFree(outputBase);
        outputBase = fsLocalCreate(out.path());
        ASSERT_NE(create(0, concat), nullptr);
        ASSERT_TRUE(newFile(fileInfo("C", 3, 1)));
        send(canFrame(1, 0x18FF0010, true, {1}, kNoon));
        EXPECT_TRUE(endFile());
        // The input is announced as a continuation with split 2. With concatenation the row goes
        // on in the file named after split 1, without a second header; otherwise split 2 gets a
        // file and a header of its own.
        ASSERT_TRUE(newFile(fileInfo("C", 3, 2), 1));
        send(canFrame(1, 0x18FF0010, true, {2}, kNoon + 1));
        EXPECT_TRUE(endFile());
        closeWriter();

        const std::string folderPath = out.path() + "C_out/CAN1_Ext/2024/12/19/";
        if (concat == 1) {
            EXPECT_EQ(out.readFile("C_out/CAN1_Ext/2024/12/19/00000003_00000001.csv"),
                      "t,X\n1734609600.000000,1.000000\n1734609601.000000,2.000000\n");
            EXPECT_FALSE(std::filesystem::exists(folderPath + "00000003_00000002.csv"));
        } else {
            EXPECT_EQ(out.readFile("C_out/CAN1_Ext/2024/12/19/00000003_00000001.csv"), "t,X\n1734609600.000000,1.000000\n");
            EXPECT_EQ(out.readFile("C_out/CAN1_Ext/2024/12/19/00000003_00000002.csv"), "t,X\n1734609601.000000,2.000000\n");
        }
    }
}

TEST_F(CsvWriterTest, DecodesWithEveryDatabaseOfTheChannelInOrder) {
    // The same database twice: equal identities, two rows in one file, in database order.
    canDbs[1] = {dbs.can, dbs.can};
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(newFile(fileInfo("T", 1, 1)));
    send(canFrame(1, 0x18FF0010, true, {9}, kNoon));
    EXPECT_TRUE(endFile());
    EXPECT_EQ(folder.readFile("T_out/CAN1_Ext/2024/12/19/00000001_00000001.csv"),
              "t,X\n1734609600.000000,9.000000\n1734609600.000000,9.000000\n");
    EXPECT_EQ(csvWriterSummary(writer)->files, 1u);
}

// One message name under two keys in two databases: two identities, equal columns, one shared file.
TEST_F(CsvWriterTest, IdentitiesWithEqualColumnsShareTheirPath) {
    cDb_t* other = dbCreate(BUS_KIND_CAN);
    cDbMsg_t* ext = dbAddMsg(other, "Ext", dbCanMsgKey(0x18FF0011, 1), 1, TP_TYPE_NONE, "", 0);
    addSignal(&ext->signals, "X", littleEndian(0, 8));
    canDbs[1] = {dbs.can, other};
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(newFile(fileInfo("T", 1, 1)));
    // The frames alternate between the two identifiers, and the rows must come out in the order
    // sent. Two separate buffers or handles on the one path could reorder them or empty the file.
    send(canFrame(1, 0x18FF0010, true, {1}, kNoon));
    send(canFrame(1, 0x18FF0011, true, {2}, kNoon + 1));
    send(canFrame(1, 0x18FF0010, true, {3}, kNoon + 2));
    EXPECT_TRUE(endFile());
    closeWriter();
    dbFree(other);
    const std::map<std::string, std::string> expected = {
        {"T_out/CAN1_Ext/2024/12/19/00000001_00000001.csv",
         "t,X\n1734609600.000000,1.000000\n1734609601.000000,2.000000\n1734609602.000000,3.000000\n"},
    };
    EXPECT_EQ(tree(), expected);
}

// One key under two message names with the same signals: the message name tells the identities apart.
TEST_F(CsvWriterTest, OneKeyUnderTwoMessageNamesWritesTwoFiles) {
    cDb_t* first = dbCreate(BUS_KIND_CAN);
    cDb_t* second = dbCreate(BUS_KIND_CAN);
    for (cDb_t* db : {first, second}) {
        // Key and signals are equal in both databases, so the name is the sole difference between
        // the two messages.
        cDbMsg_t* msg = dbAddMsg(db, db == first ? "Alpha" : "Beta", 0x10, 2, TP_TYPE_NONE, "", 0);
        addSignal(&msg->signals, "A", littleEndian(0, 8));
        addSignal(&msg->signals, "B", littleEndian(8, 8));
    }
    canDbs[1] = {first, second};
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(newFile(fileInfo("N", 1, 1)));
    send(canFrame(1, 0x10, false, {1, 2}, kNoon));
    EXPECT_TRUE(endFile());
    EXPECT_EQ(csvWriterSummary(writer)->files, 2u);
    closeWriter();
    dbFree(first);
    dbFree(second);
    const std::string day = "/2024/12/19/00000001_00000001.csv";
    const std::map<std::string, std::string> expected = {
        {"N_out/CAN1_Alpha" + day, "t,A,B\n1734609600.000000,1.000000,2.000000\n"},
        {"N_out/CAN1_Beta" + day, "t,A,B\n1734609600.000000,1.000000,2.000000\n"},
    };
    EXPECT_EQ(tree(), expected);
}

// A short payload decodes fewer signals: other columns, so it gets a file of its own and the first keeps its rows.
TEST_F(CsvWriterTest, IdentitiesWithOtherColumnsGetTheirOwnFileAndEmptyNothing) {
    canDbs[1] = {dbs.can};
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(newFile(fileInfo("T", 1, 1)));
    send(canFrame(1, 0x100, false, {2, 0, 0, 1}, kNoon));
    // Gear lies in byte 3, which this payload does not have, so the column is missing instead of
    // being filled with NaN. That differs from a value out of range, which keeps its column.
    send(canFrame(1, 0x100, false, {4, 0}, kNoon + 1));  // Speed only
    send(canFrame(1, 0x100, false, {6, 0, 0, 3}, kNoon + 2));
    send(canFrame(1, 0x100, false, {8, 0}, kNoon + 3));
    EXPECT_TRUE(endFile());
    closeWriter();
    const std::map<std::string, std::string> expected = {
        {"T_out/CAN1_EngineData/2024/12/19/00000001_00000001.csv",
         "t,Speed,Gear\n1734609600.000000,1.000000,1.000000\n1734609602.000000,3.000000,3.000000\n"},
        {"T_out/CAN1_EngineData/2024/12/19/00000001_00000001_2.csv",
         "t,Speed\n1734609601.000000,2.000000\n1734609603.000000,4.000000\n"},
    };
    EXPECT_EQ(tree(), expected);
}

// Ignored signals keep their hashes in the identity, so two databases on one channel that differ only in
// SignalIgnore give one identity with two column sets, even with one column count: each header keeps its rows in
// a file of its own and its own entry among the open files.
TEST_F(CsvWriterTest, KeepsEachHeaderOfOneIdentityInItsOwnFile) {
    // In the second case both headers have one column, A or B, so comparing the number of columns
    // would put values of B under the heading A.
    const struct {
        const char* name;
        uint8_t ignoredA[2];  // per database
        uint8_t ignoredB[2];
        std::string first;  // the file of the first database
        std::string second;
    } cases[] = {
        {"other column count", {0, 0}, {0, 1},
         "t,A,B\n1734609600.000000,1.000000,2.000000\n1734609601.000000,3.000000,4.000000\n",
         "t,A\n1734609600.000000,1.000000\n1734609601.000000,3.000000\n"},
        {"same column count", {0, 1}, {1, 0}, "t,A\n1734609600.000000,1.000000\n1734609601.000000,3.000000\n",
         "t,B\n1734609600.000000,2.000000\n1734609601.000000,4.000000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This array hides the fixture's member of the same name for the rest of the loop body.
        cDb_t* dbs[2] = {dbCreate(BUS_KIND_CAN), dbCreate(BUS_KIND_CAN)};
        for (int i = 0; i < 2; ++i) {
            cDbMsg_t* msg = dbAddMsg(dbs[i], "M", 0x10, 2, TP_TYPE_NONE, "", 0);
            addSignal(&msg->signals, "A", littleEndian(0, 8), c.ignoredA[i]);
            addSignal(&msg->signals, "B", littleEndian(8, 8), c.ignoredB[i]);
        }
        canDbs[1] = {dbs[0], dbs[1]};
        ASSERT_NE(create(), nullptr);
        logSetOutputLevel(LOG_LEVEL_ERROR);
        // Error logging is on while stderr is captured, so the empty text expected below means
        // that having two headers for one identity is not treated as an error.
        CapturedStderr captured;
        ASSERT_TRUE(newFile(fileInfo("I", 1, 1)));
        // Each frame is decoded by both databases and gives one row in each of the two files.
        send(canFrame(1, 0x10, false, {1, 2}, kNoon));
        send(canFrame(1, 0x10, false, {3, 4}, kNoon + 1));
        EXPECT_EQ(writer->outputs->fileCount(), 2u);
        EXPECT_EQ(writer->summary.files, 2u);
        EXPECT_TRUE(endFile());
        logSetOutputLevel(LOG_LEVEL_NONE);
        EXPECT_EQ(captured.text(), "");
        closeWriter();
        dbFree(dbs[0]);
        dbFree(dbs[1]);
        const std::string day = "I_out/CAN1_M/2024/12/19/00000001_00000001";
        const std::map<std::string, std::string> expected = {{day + ".csv", c.first}, {day + "_2.csv", c.second}};
        EXPECT_EQ(tree(), expected);
        // Both cases write the same paths and compare the complete tree, so the output of one must
        // be gone before the next begins.
        std::filesystem::remove_all(folder.path() + "I_out");
    }
}

// Counts the entries of /proc/self/fd. The iterator holds a descriptor of its own while it reads,
// and that one is included, so the result is one above the number open afterwards.
int openDescriptorCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Restores the soft limit of open files at the end of scope.
class LoweredOpenFileLimit {
public:
    explicit LoweredOpenFileLimit(rlim_t limit) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        // Changes the soft limit alone. The hard limit stays as it was, so an ordinary process may
        // raise the soft limit again in the destructor.
        lowered.rlim_cur = limit;
        ok_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~LoweredOpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    // A constructor cannot use ASSERT, so the outcome is kept for the test to check.
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

TEST_F(CsvWriterTest, KeepsEveryRowWhenTheOpenFileLimitIsReached) {
    cDb_t* db = dbCreate(BUS_KIND_CAN);
    constexpr int kMessages = 60;
    for (int i = 0; i < kMessages; ++i) {
        cDbMsg_t* msg = dbAddMsg(db, "M" + std::to_string(i), static_cast<uint32_t>(i), 1, TP_TYPE_NONE, "", 0);
        addSignal(&msg->signals, "V", littleEndian(0, 8));
    }
    canDbs[1] = {db};
    ASSERT_NE(create(), nullptr);
    logSetOutputLevel(LOG_LEVEL_ERROR);
    CapturedStderr captured;
    {
        // The limit is counted after the capture of stderr has taken its descriptors. It leaves
        // room for about eight more files, far fewer than the 60 messages need at the same time.
        LoweredOpenFileLimit limit(static_cast<rlim_t>(openDescriptorCount() + 8));
        ASSERT_TRUE(limit.ok());
        ASSERT_TRUE(newFile(fileInfo("L", 1, 1)));
        // Three rounds return to each file after many others were opened. A file closed to make
        // room must be continued by appending, without a second header and without losing its
        // earlier rows.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < kMessages; ++i) {
                EXPECT_TRUE(send(canFrame(1, static_cast<uint32_t>(i), false, {static_cast<uint8_t>(round)}, kNoon + round)));
            }
        }
        EXPECT_TRUE(endFile());
        // Opening a file again does not count as another file.
        EXPECT_EQ(csvWriterSummary(writer)->files, static_cast<uint64_t>(kMessages));
        // Closed while the limit is still lowered, so the last rows also have to get out under it.
        closeWriter();
    }
    logSetOutputLevel(LOG_LEVEL_NONE);
    EXPECT_EQ(captured.text(), "");
    const auto files = tree();
    ASSERT_EQ(files.size(), static_cast<size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        const std::string path = "L_out/CAN1_M" + std::to_string(i) + "/2024/12/19/00000001_00000001.csv";
        ASSERT_EQ(files.count(path), 1u) << path;
        EXPECT_EQ(files.at(path), "t,V\n1734609600.000000,0.000000\n1734609601.000000,1.000000\n1734609602.000000,2.000000\n")
            << path;
    }
    dbFree(db);
}

TEST_F(CsvWriterTest, ReportsAFullDiskOncePerFileAndFailsTheInput) {
    canDbs[1] = {dbs.can};
    const std::string day = "F_out/CAN1_Ext/2024/12/19/";
    // The folder and the link are placed in advance at the path the writer is going to choose, so
    // its open succeeds and just the writing fails.
    std::filesystem::create_directories(folder.path() + day);
    ASSERT_EQ(symlink("/dev/full", (folder.path() + day + "00000001_00000001.csv").c_str()), 0);
    ASSERT_NE(create(), nullptr);
    logSetOutputLevel(LOG_LEVEL_ERROR);
    CapturedStderr captured;
    ASSERT_TRUE(newFile(fileInfo("F", 1, 1)));
    for (int i = 0; i < 3; ++i) {
        // The rows fit in the buffer, so sending succeeds and the refusal comes when endFile
        // writes them out.
        EXPECT_TRUE(send(canFrame(1, 0x18FF0010, true, {1}, kNoon + i)));
    }
    EXPECT_FALSE(endFile());
    // The continued input fails too, but the message for this path has already been logged and
    // must not come again.
    ASSERT_TRUE(newFile(fileInfo("F", 1, 2), 1));  // continued: the same full file
    EXPECT_TRUE(send(canFrame(1, 0x18FF0010, true, {1}, kNoon + 5)));
    EXPECT_FALSE(endFile());
    ASSERT_TRUE(newFile(fileInfo("F", 2, 1)));  // a new session writes to a sound file
    EXPECT_TRUE(send(canFrame(1, 0x18FF0010, true, {1}, kNoon + 6)));
    EXPECT_TRUE(endFile());
    logSetOutputLevel(LOG_LEVEL_NONE);
    // Only the row of the sound file reached a file; the refused blocks held the other four.
    EXPECT_EQ(csvWriterSummary(writer)->written.rows, 1u);
    EXPECT_EQ(csvWriterSummary(writer)->written.values, 1u);
    const std::string text = captured.text();
    const std::string message = "Could not write to output file " + folder.path() + day + "00000001_00000001.csv";
    EXPECT_NE(text.find(message), std::string::npos) << text;
    // The first and the last occurrence are at the same place, so the message stands in the log
    // once.
    EXPECT_EQ(text.find(message), text.rfind(message)) << "logged more than once:\n" << text;
}

TEST_F(CsvWriterTest, LogsAFileThatCannotBeCreatedOnceAndCountsOnlyRowsWritten) {
    canDbs[1] = {dbs.can};
    const std::string day = "B_out/CAN1_Ext/2024/12/19/";
    // A directory under the name of the file makes opening fail with EISDIR, which gives a known
    // error text without depending on permissions.
    for (const char* name : {"00000001_00000001.csv", "00000002_00000001.csv"}) {
        std::filesystem::create_directories(folder.path() + day + name);  // a folder where the file should be
    }
    ASSERT_NE(create(), nullptr);
    logSetOutputLevel(LOG_LEVEL_ERROR);
    CapturedStderr captured;
    for (uint32_t session : {1u, 2u}) {
        ASSERT_TRUE(newFile(fileInfo("B", session, 1)));
        for (int i = 0; i < 3; ++i) {
            // A row that finds no file does not stop the input; the failure is remembered and
            // makes endFile return false.
            EXPECT_TRUE(send(canFrame(1, 0x18FF0010, true, {1}, kNoon + i)));
        }
        EXPECT_FALSE(endFile()) << "session " << session;
    }
    // Each row tries again: once the way is free, the next row creates the file.
    std::filesystem::remove(folder.path() + day + "00000002_00000001.csv");
    // No newFile comes before this frame, so it still belongs to session 2. The three rows refused
    // earlier are gone: the file ends up with its header and this one row.
    EXPECT_TRUE(send(canFrame(1, 0x18FF0010, true, {2}, kNoon + 3)));
    EXPECT_TRUE(endFile());
    logSetOutputLevel(LOG_LEVEL_NONE);

    const std::string text = captured.text();
    for (const char* name : {"00000001_00000001.csv", "00000002_00000001.csv"}) {
        const std::string message =
            " E Could not create output writer " + folder.path() + day + name + ": " + std::strerror(EISDIR) + "\n";
        EXPECT_EQ(occurrences(text, message), 1u) << "once per output file:\n" << text;
    }
    // Counting the message without a path rules out lines about other files: one for each of the
    // two sessions, although six rows failed.
    EXPECT_EQ(occurrences(text, " E Could not create output writer "), 2u) << text;
    EXPECT_EQ(csvWriterSummary(writer)->files, 1u);
    EXPECT_EQ(csvWriterSummary(writer)->written.rows, 1u);
    EXPECT_EQ(csvWriterSummary(writer)->written.values, 1u);
    closeWriter();
    EXPECT_EQ(folder.readFile(day + "00000002_00000001.csv"), "t,X\n1734609603.000000,2.000000\n");
}

}  // namespace
