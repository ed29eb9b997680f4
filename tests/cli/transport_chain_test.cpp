// The built pellomar binary on a log whose messages reach the CSV files only through the whole handler
// chain: ISO-TP with a lost last frame and the tester's flow control, J1939 broadcast and RTS/CTS with a
// retransmission, NMEA 2000 fast packets, LIN reassembly from a LIN database named for CAN, and a MUX carrier
// whose records land on channels 10 and 12, one of them an ISO-TP frame reassembled after unpacking.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/common/byte_strings.h"
#include "support/common/run_program.h"
#include "support/common/temp_folder.h"
#include "support/mdf/mdf_writer.h"

namespace {

// Shared by the databases below that mark a message for transport reassembly. It holds definitions
// alone: each database adds its own BA_ values after it, so the bus type and the protocol of a
// message can differ per file.
const char* const kTpAttribute =
    "BA_DEF_  \"BusType\" STRING ;\n"
    "BA_DEF_ BO_  \"TransportProtocolType\" STRING ;\n";

// The ids are decimal: 256 is 0x100, 2016 is 0x7E0, 2024 is 0x7E8 and 768 is 0x300. Lengths and
// start bits count in the reassembled payload, not in one frame: Last at bit 152 is byte 19, the
// final byte of a 20-byte response. Carrier has no signals, so it gets no CSV file of its own; its
// content shows up under channels 10 and 12.
const std::string kCan1Dbc = std::string("VERSION \"\"\nBU_: ECU Tester\n") +
                             "BO_ 256 Engine: 2 ECU\n"
                             " SG_ Speed : 0|16@1+ (0.1,0) [0|0] \"km/h\" Tester\n"
                             "BO_ 2016 DiagRequest: 2 Tester\n"
                             " SG_ ReqService : 0|8@1+ (1,0) [0|0] \"\" ECU\n"
                             " SG_ ReqPid : 8|8@1+ (1,0) [0|0] \"\" ECU\n"
                             "BO_ 2024 DiagResponse: 20 ECU\n"
                             " SG_ Service : 0|8@1+ (1,0) [0|0] \"\" Tester\n"
                             " SG_ Pid : 8|8@1+ (1,0) [0|0] \"\" Tester\n"
                             " SG_ Odometer : 16|32@1+ (0.1,0) [0|0] \"km\" Tester\n"
                             " SG_ Last : 152|8@1+ (1,0) [0|0] \"\" Tester\n"
                             "BO_ 768 Carrier: 64 ECU\n" +
                             kTpAttribute +
                             "BA_ \"BusType\" \"CAN\";\n"
                             "BA_ \"TransportProtocolType\" BO_ 2016 \"ISOTP\";\n"
                             "BA_ \"TransportProtocolType\" BO_ 2024 \"ISOTP\";\n"
                             "BA_ \"TransportProtocolType\" BO_ 768 \"MUXTP#10:12:3:4\";\n";

// Bit 31 of an id marks it extended: 2566841088 is 0x98FEE300, thus id 0x18FEE300 with source
// address 0x00. The log's senders differ from the address written here for PropA (0x21) and Gnss
// (0x10), so their rows depend on matching by parameter group. LastByte, PropTail and Tail read
// the last payload byte, and PropMid (bit 80, byte 10) lies in the packet that is sent twice.
const std::string kCan2Dbc = std::string("VERSION \"\"\nBU_: ECU\n") +
                             "BO_ 2566841088 EC1: 20 ECU\n"
                             " SG_ SpeedAtIdle : 0|16@1+ (0.125,0) [0|0] \"rpm\" Vector__XXX\n"
                             " SG_ TorqueAtIdle : 16|8@1+ (1,-125) [-125|125] \"%\" Vector__XXX\n"
                             " SG_ LastByte : 152|8@1+ (1,0) [0|0] \"\" Vector__XXX\n"
                             "BO_ 2565799936 PropA: 17 ECU\n"
                             " SG_ PropCounter : 0|8@1+ (1,0) [0|0] \"\" Vector__XXX\n"
                             " SG_ PropValue : 8|32@1+ (0.001,0) [0|0] \"\" Vector__XXX\n"
                             " SG_ PropMid : 80|8@1+ (1,0) [0|0] \"\" Vector__XXX\n"
                             " SG_ PropTail : 128|8@1+ (1,0) [0|0] \"\" Vector__XXX\n"
                             "BO_ 2583168256 Gnss: 12 ECU\n"
                             " SG_ Sid : 0|8@1+ (1,0) [0|0] \"\" Vector__XXX\n"
                             " SG_ Days : 8|16@1+ (1,0) [0|0] \"d\" Vector__XXX\n"
                             " SG_ Seconds : 24|32@1+ (0.0001,0) [0|0] \"s\" Vector__XXX\n"
                             " SG_ Tail : 88|8@1+ (1,0) [0|0] \"\" Vector__XXX\n" +
                             kTpAttribute +
                             "BA_DEF_  \"ProtocolType\" STRING ;\n"
                             "BA_ \"BusType\" \"CAN\";\n"
                             "BA_ \"ProtocolType\" \"J1939\";\n"
                             "BA_ \"TransportProtocolType\" BO_ 2583168256 \"NMEATP\";\n";

// A J1939 database without transport-protocol messages still has its broadcasts reassembled.
const std::string kCan4Dbc = std::string("VERSION \"\"\nBU_: ECU\n") +
                             "BO_ 2566841088 EC1: 20 ECU\n"
                             " SG_ SpeedAtIdle : 0|16@1+ (0.125,0) [0|0] \"rpm\" Vector__XXX\n"
                             "BA_DEF_  \"BusType\" STRING ;\n"
                             "BA_DEF_  \"ProtocolType\" STRING ;\n"
                             "BA_ \"BusType\" \"CAN\";\n"
                             "BA_ \"ProtocolType\" \"J1939\";\n";

// Message 61 is LIN id 0x3D. LinTail at bit 72 is byte 9, the last of the ten, and comes from the
// second frame.
const std::string kLin3Dbc = std::string("VERSION \"\"\nBU_: Master Node\n") +
                             "BO_ 61 LinDiag: 10 Node\n"
                             " SG_ NodeState : 0|8@1+ (1,0) [0|0] \"\" Master\n"
                             " SG_ Voltage : 8|16@1+ (0.01,0) [0|0] \"V\" Master\n"
                             " SG_ LinTail : 72|8@1+ (1,0) [0|0] \"\" Master\n" +
                             kTpAttribute +
                             "BA_ \"BusType\" \"LIN\";\n"
                             "BA_ \"TransportProtocolType\" BO_ 61 \"ISOTP\";\n";

// The log has no frame recorded on channel 10, so these messages can get rows only from records
// unpacked from the carrier. Rpm is big-endian (@0) and starts at bit 23, the top bit of byte 2:
// bytes 1A F8 give 0x1AF8 = 6904, times 0.25 is 1726.
const std::string kCan10Dbc = std::string("VERSION \"\"\nBU_: ECU\n") +
                              "BO_ 291 Inner: 8 ECU\n"
                              " SG_ Counter : 0|8@1+ (1,0) [0|0] \"\" ECU\n"
                              " SG_ Level : 8|16@1+ (0.01,0) [0|0] \"\" ECU\n"
                              "BO_ 2026 ObdReply: 4 ECU\n"
                              " SG_ Mode : 0|8@1+ (1,0) [0|0] \"\" ECU\n"
                              " SG_ ObdPid : 8|8@1+ (1,0) [0|0] \"\" ECU\n"
                              " SG_ Rpm : 23|16@0+ (0.25,0) [0|0] \"rpm\" ECU\n" +
                              kTpAttribute +
                              "BA_ \"BusType\" \"CAN\";\n"
                              "BA_ \"TransportProtocolType\" BO_ 2026 \"ISOTP\";\n";

// 2566853172 is 0x98FF1234, extended id 0x18FF1234. Without a ProtocolType of J1939 the message
// keeps its plain name in the output path, CAN12_Ext, with no source address behind it.
const std::string kCan12Dbc = std::string("VERSION \"\"\nBU_: ECU\n") +
                              "BO_ 2566853172 Ext: 4 ECU\n"
                              " SG_ Pressure : 0|16@1+ (0.5,0) [0|0] \"kPa\" ECU\n"
                              " SG_ Flags : 16|8@1+ (1,0) [0|0] \"\" ECU\n"
                              "BA_DEF_  \"BusType\" STRING ;\n"
                              "BA_ \"BusType\" \"CAN\";\n";

// head, then first, first + 1, ... up to length bytes.
Bytes filled(const Bytes& head, size_t length, uint8_t first) {
    // The head must not be longer than length, since the unsigned subtraction would wrap to a huge
    // count. With a 6-byte head, length 20 and first 0x06, fourteen bytes 0x06 to 0x13 follow, so
    // each filler byte equals its own index and a misplaced slice is easy to spot.
    return join(head, counting(first, length - head.size()));
}

// Collects CAN and LIN frames in two channel groups of one data group. The calls below add frames
// in rising time order, which the class itself does not check.
class ChainLog {
public:
    ChainLog() : group_(writer_.addDataGroup()), can_(group_.addGroup(mdfw::BusKind::CanDataFrame)),
                 lin_(group_.addGroup(mdfw::BusKind::LinFrame)) {}

    void can(double t, uint8_t channel, uint32_t id, Bytes data) {
        // The extended flag follows from the id: 0x300 is written as standard, 0x1CECFF00 as
        // extended. An extended frame with an id of 0x7FF or less cannot be made through this
        // method.
        can_.addFrame(mdfw::canDataFrame(t, channel, id, id > 0x7FF, std::move(data)));
    }
    void lin(double t, uint8_t channel, uint32_t id, Bytes data) {
        lin_.addFrame(mdfw::linFrame(t, channel, id, std::move(data)));
    }
    // Zero bytes after the last block bring the file to the given size.
    std::string build(size_t size) {
        std::string bytes = writer_.build();
        // The larger of the two sizes is taken, so a log already longer than asked for is left
        // whole instead of being cut.
        bytes.resize(std::max(size, bytes.size()), '\0');
        return bytes;
    }

private:
    // Must stay the first member: members are initialised in declaration order, and the references
    // below are obtained from the writer, then from its data group.
    mdfw::MdfWriter writer_;
    mdfw::DataGroupWriter& group_;
    // Bound before the LIN group is added and used afterwards, so the writer has to keep its
    // groups at a fixed address.
    mdfw::ChannelGroupWriter& can_;
    mdfw::ChannelGroupWriter& lin_;
};

// 34 frames of the writer's default logger (1A2B3C4D, session 1, split 1, 2024-07-01 00:00:00 UTC); the file
// is 1,040,000 bytes: one MB, but no whole MiB.
std::string chainLog() {
    ChainLog log;
    log.can(0.01, 1, 0x100, {123, 0});

    // ISO-TP on CAN 1: the tester's request and flow control on 0x7E0, two responses on 0x7E8 of which the
    // first loses its last frame.
    log.can(0.05, 1, 0x7E0, padded({0x02, 0x22, 0x0D}, 0x55));
    // Differs from the next response in the low odometer byte: 0x0001E240 is 123456, or 12345.6
    // km, against 12345.7 km. A row with 12345.6 would mean that the incomplete response got
    // through.
    const Bytes lost = filled({0x62, 0x0D, 0x40, 0xE2, 0x01, 0x00}, 20, 0x06);
    // One byte short of the announced 20; the last one is added where the final frame is built.
    const Bytes response = filled({0x62, 0x0D, 0x41, 0xE2, 0x01, 0x00}, 19, 0x06);
    // 0x10 0x14 announces 20 bytes: 6 here, 7 in frame 0x21 and 7 in frame 0x22, which is never
    // sent.
    log.can(0.10, 1, 0x7E8, join({0x10, 0x14}, slice(lost, 0, 6)));
    // Flow control travels on the request's id, which the database also marks ISOTP. It must not
    // produce a row: DiagRequest is expected to have the one from 0.05 s.
    log.can(0.105, 1, 0x7E0, padded({0x30, 0x00, 0x00}, 0x55));
    log.can(0.11, 1, 0x7E8, join({0x21}, slice(lost, 6, 7)));
    // A new first frame while the earlier response is still open. The earlier one then counts as
    // failed, not as unfinished, and this one must start afresh.
    log.can(0.20, 1, 0x7E8, join({0x10, 0x14}, slice(response, 0, 6)));
    log.can(0.205, 1, 0x7E0, padded({0x30, 0x00, 0x00}, 0x55));
    log.can(0.21, 1, 0x7E8, join({0x21}, slice(response, 6, 7)));
    // Bytes 13 to 18, then 0x55 as real data in byte 19. It has the same value as the tester's
    // padding, so Last = 85 shows that the end is set by the announced length and not by trimming
    // filler.
    log.can(0.22, 1, 0x7E8, join(join({0x22}, slice(response, 13, 6)), {0x55}));

    // J1939 broadcast of PGN 0xFEE3 (20 bytes) from 0x00 on CAN 2.
    const Bytes ec1 = join(filled({0x00, 0x19, 0x91}, 19, 0x30), {0x77});
    // Announces 0x0014 = 20 bytes in 3 packets for group 0xFEE3, low bytes first. The destination
    // 0xFF in the id means everyone, so no receiver answers.
    log.can(0.30, 2, 0x1CECFF00, {0x20, 0x14, 0x00, 0x03, 0xFF, 0xE3, 0xFE, 0x00});
    log.can(0.31, 2, 0x1CEBFF00, join({1}, slice(ec1, 0, 7)));
    log.can(0.32, 2, 0x1CEBFF00, join({2}, slice(ec1, 7, 7)));
    // 20 - 14 leaves 6 bytes; 0xFF fills the eighth byte of the frame and must not reach the
    // message.
    log.can(0.33, 2, 0x1CEBFF00, padded(join({3}, slice(ec1, 14, 6)), 0xFF));

    // The same broadcast from 0x03 on CAN 4.
    log.can(0.34, 4, 0x1CECFF03, {0x20, 0x14, 0x00, 0x03, 0xFF, 0xE3, 0xFE, 0x00});
    // The sender 0x03 is not the 0x00 of the id in the database, so the row belongs in
    // CAN4_EC1_S03.
    log.can(0.35, 4, 0x1CEBFF03, join({1}, slice(ec1, 0, 7)));
    log.can(0.36, 4, 0x1CEBFF03, join({2}, slice(ec1, 7, 7)));
    log.can(0.37, 4, 0x1CEBFF03, padded(join({3}, slice(ec1, 14, 6)), 0xFF));

    // J1939 RTS/CTS of PGN 0xEF00 (17 bytes) from 0x21 to 0x2A; the receiver asks for packet 2 again.
    const Bytes propA = join(filled({0x05, 0x40, 0xE2, 0x01, 0x00}, 16, 0x40), {0x99});
    // Request to send from 0x21 to 0x2A: 17 bytes in 3 packets. The receiver's answers carry the
    // two addresses swapped, 0x18EC212A, and still belong to this session.
    log.can(0.40, 2, 0x18EC2A21, {0x10, 0x11, 0x00, 0x03, 0x03, 0x00, 0xEF, 0x00});
    log.can(0.41, 2, 0x18EC212A, {0x11, 0x03, 0x01, 0xFF, 0xFF, 0x00, 0xEF, 0x00});
    log.can(0.42, 2, 0x18EB2A21, join({1}, slice(propA, 0, 7)));
    // Filler in place of bytes 7 to 13. If it were kept, PropMid would read 0xEE = 238 instead of
    // 0x45 = 69.
    log.can(0.43, 2, 0x18EB2A21, join({2}, Bytes(7, 0xEE)));
    // Clears two packets starting at number 2, so the sender goes back one and packet 2 has to
    // overwrite what was stored.
    log.can(0.44, 2, 0x18EC212A, {0x11, 0x02, 0x02, 0xFF, 0xFF, 0x00, 0xEF, 0x00});
    log.can(0.45, 2, 0x18EB2A21, join({2}, slice(propA, 7, 7)));
    log.can(0.46, 2, 0x18EB2A21, padded(join({3}, slice(propA, 14, 3)), 0xFF));
    // The acknowledgement comes after the message is complete: the expected row has the time of
    // the last data packet, 0.46 s, not 0.47 s.
    log.can(0.47, 2, 0x18EC212A, {0x13, 0x11, 0x00, 0x03, 0xFF, 0x00, 0xEF, 0x00});

    // NMEA 2000 fast packet of PGN 0x1F805 (12 bytes) from 0x10.
    const Bytes gnss = {0x01, 0xC1, 0x4D, 0x00, 0xCC, 0xBF, 0x19, 0x00, 0x00, 0x00, 0x00, 0x42};
    // The low five bits of the first byte number the frame and the upper three tell one sequence
    // from another, so 0x40 and 0x41 are frames 0 and 1 of one packet. The length 0x0C stands in
    // frame 0 alone, leaving 6 data bytes there and up to 7 in the next.
    log.can(0.50, 2, 0x19F80510, join({0x40, 0x0C}, slice(gnss, 0, 6)));
    log.can(0.51, 2, 0x19F80510, padded(join({0x41}, slice(gnss, 6, 6)), 0xFF));

    // A MUX carrier on CAN 1 (31 bytes over ISO-TP): Inner 0x123 for channel 10, Ext 0x18FF1234 for
    // channel 12, and an ISO-TP single frame 0x7EA for channel 10.
    const Bytes carrier = {0x04, 0x01, 0x23, 0x07, 0x10, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x32, 0x18, 0xFF, 0x12, 0x34, 0x20, 0x03, 0x05, 0x00,
                           0x04, 0x07, 0xEA, 0x04, 0x41, 0x0C, 0x1A, 0xF8, 0xAA, 0xAA, 0xAA};
    // The payload is cut at bytes 6, 13, 20 and 27, while the records begin at 0, 11 and 20. The
    // first two therefore run across frame borders and can be unpacked only from the reassembled
    // carrier.
    log.can(0.60, 1, 0x300, join({0x10, 0x1F}, slice(carrier, 0, 6)));
    log.can(0.61, 1, 0x300, join({0x21}, slice(carrier, 6, 7)));
    log.can(0.62, 1, 0x300, join({0x22}, slice(carrier, 13, 7)));
    log.can(0.63, 1, 0x300, join({0x23}, slice(carrier, 20, 7)));
    // Completes the 31 bytes (6 + 7 + 7 + 7 + 4), so every unpacked record gets this frame's time,
    // 0.64 s. The 0xCC bytes pad the carrier; the 0xAA bytes before them belong to the inner
    // ISO-TP frame, whose own length of 4 excludes them.
    log.can(0.64, 1, 0x300, padded(join({0x24}, slice(carrier, 27, 4)), 0xCC));

    // ISO-TP on LIN 3 (10 bytes).
    const Bytes linDiag = {0x02, 0xE2, 0x04, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x33};
    // 0x0A announces 10 bytes, 6 here and 4 in the next frame. The length byte follows the same
    // layout as on CAN, with no node address in front.
    log.lin(0.70, 3, 0x3D, join({0x10, 0x0A}, slice(linDiag, 0, 6)));
    log.lin(0.71, 3, 0x3D, padded(join({0x21}, slice(linDiag, 6, 4)), 0xFF));
    return log.build(1040000);
}

TEST(TransportChain, ReassemblesUnpacksAndWritesEveryMessageOfTheLog) {
    TempFolder folder;
    folder.writeFile("work/can1.dbc", kCan1Dbc);
    folder.writeFile("work/can2.dbc", kCan2Dbc);
    folder.writeFile("work/can4.dbc", kCan4Dbc);
    folder.writeFile("work/lin3.dbc", kLin3Dbc);
    folder.writeFile("work/can10.dbc", kCan10Dbc);
    folder.writeFile("work/can12.dbc", kCan12Dbc);
    folder.writeFile("work/logs/log.mf4", chainLog());
    std::filesystem::create_directories(folder.file("work/out"));

    // lin3.dbc is also given for CAN 3, although its BusType is LIN and the log has no frame on
    // that channel. The run must accept this without a message and still use the file for LIN 3.
    const ProgramRun run = runProgram(PELLOMAR_BINARY,
                                      {"--dbc-can1=can1.dbc", "--dbc-can2=can2.dbc", "--dbc-can3=lin3.dbc",
                                       "--dbc-lin3=lin3.dbc", "--dbc-can4=can4.dbc", "--dbc-can10=can10.dbc", "--dbc-can12=can12.dbc",
                                       "-O", "out", "logs"},
                                      folder.file("work/"));
    // The response that lost its last frame is counted in the summary but neither fails the run
    // nor writes to standard error.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const std::string separator(79, '-');
    // The nine sessions are the request, the second response, two broadcasts, the RTS/CTS
    // transfer, the fast packet, the carrier, the inner ObdReply and the LIN message. Flow control
    // adds none. 1,040,000 bytes are less than one MiB (1,048,576), hence 0 MB.
    const std::string summaries = separator + "\nReader summary\n- Files: 1\n- Messages: 34\n- Size: 0 MB\n" +
                                  separator +
                                  "\nTransport protocol summary\n- Successful sessions: 9\n- Failed sessions: 1\n"
                                  "- Unfinished sessions: 0\n" +
                                  separator + "\nWriter summary\n- Files: 11\n- Messages: 11\n- Signals: 29\n" +
                                  separator + "\nExecution time: ";
    // The execution time differs from run to run, so the output is compared up to its label here,
    // and from the unit after the number below.
    EXPECT_EQ(run.out.substr(0, summaries.size()), summaries);
    // The search begins behind the summaries so that no earlier text can match. If the unit is
    // missing, substr throws on npos and the test fails that way.
    EXPECT_EQ(run.out.substr(run.out.find(" s\n", summaries.size())), " s\n" + separator + "\n");

    const std::string day = "/2024/07/01/00000001_00000001.csv";
    // Each row carries the time of the frame that completed its message, and the J1939 messages
    // carry the sender's address in hex in the folder name.
    const std::map<std::string, std::string> expected = {
        {"1A2B3C4D_out/CAN1_Engine" + day, "t,Speed\n1719835200.010000,12.300000\n"},
        {"1A2B3C4D_out/CAN1_DiagRequest" + day, "t,ReqService,ReqPid\n1719835200.050000,34.000000,13.000000\n"},
        {"1A2B3C4D_out/CAN1_DiagResponse" + day,
         "t,Service,Pid,Odometer,Last\n1719835200.220000,98.000000,13.000000,12345.700000,85.000000\n"},
        {"1A2B3C4D_out/CAN2_EC1_S00" + day,
         "t,SpeedAtIdle,TorqueAtIdle,LastByte\n1719835200.330000,800.000000,20.000000,119.000000\n"},
        {"1A2B3C4D_out/CAN2_PropA_S21" + day,
         "t,PropCounter,PropValue,PropMid,PropTail\n1719835200.460000,5.000000,123.456000,69.000000,153.000000\n"},
        {"1A2B3C4D_out/CAN2_Gnss_S10" + day,
         "t,Sid,Days,Seconds,Tail\n1719835200.510000,1.000000,19905.000000,43200.000000,66.000000\n"},
        {"1A2B3C4D_out/CAN4_EC1_S03" + day, "t,SpeedAtIdle\n1719835200.370000,800.000000\n"},
        {"1A2B3C4D_out/CAN10_Inner" + day, "t,Counter,Level\n1719835200.640000,7.000000,100.000000\n"},
        {"1A2B3C4D_out/CAN10_ObdReply" + day, "t,Mode,ObdPid,Rpm\n1719835200.640000,65.000000,12.000000,1726.000000\n"},
        {"1A2B3C4D_out/CAN12_Ext" + day, "t,Pressure,Flags\n1719835200.640000,400.000000,5.000000\n"},
        {"1A2B3C4D_out/LIN3_LinDiag" + day, "t,NodeState,Voltage,LinTail\n1719835200.710000,2.000000,12.500000,51.000000\n"},
    };
    // Compares the whole output tree, so an extra file, such as one for Carrier, fails the test
    // just as a missing one does.
    EXPECT_EQ(folder.files("work/out/"), expected);
}

}  // namespace
