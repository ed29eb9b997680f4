// Writes the bundled example logs into the folder given as its argument: one logger session of two
// splits (the second LZSS-compressed), a second session encrypted, with its passwords file, and a third
// session of messages that span several frames (ISO-TP, J1939 transport, NMEA 2000 fast packets, a MUX
// carrier). The logs are committed; this program only remakes them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/common/byte_strings.h"
#include "support/container/container_builder.h"
#include "support/mdf/mdf_writer.h"

namespace {

constexpr uint64_t kFirstStartNs = 1734602400000000000ull;  // 2024-12-19 10:00:00 UTC
// Must stay the number that kSerial spells in hexadecimal: the log folders use the text, while the
// containers and the key in passwords.json use this value.
constexpr uint32_t kDeviceId = 0x2F6913DB;
const char* kSerial = "2F6913DB";
const char* kExamplePassword = "example-password";  // the example files' own, written into their passwords.json

// The conversion drops the fraction and is defined for values from 0 up to the 32-bit limit, so
// callers add their offsets first. A raw value of 6000 is 0x1770: low byte 0x70, high byte 0x17.
uint8_t lowByte(double value) { return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFF); }
uint8_t highByte(double value) { return static_cast<uint8_t>((static_cast<uint32_t>(value) >> 8) & 0xFF); }

// Ten seconds of a small vehicle: engine frames at 100 Hz, J1939 at 20 Hz from two sources, a
// multiplexed gateway message and a LIN door node at 10 Hz.
std::string buildLog(uint64_t startNs, uint32_t session, uint32_t split, double phase) {
    mdfw::MdfWriter writer;
    writer.setStartTime(startNs);
    writer.setHeaderComment(mdfw::Comment::md(mdfw::loggerHeaderCommentXml(kSerial, session, split)));
    auto& group = writer.addDataGroup();
    auto& can = group.addGroup(mdfw::BusKind::CanDataFrame);
    auto& lin = group.addGroup(mdfw::BusKind::LinFrame);
    for (int tick = 0; tick < 1000; ++tick) {
        double t = tick * 0.01;
        // t is the time within this split, while phase places the split on the curves. Passing the
        // seconds already covered by earlier splits lets the signals run on without a jump.
        double x = phase + t;
        double rpm = 1500.0 + 700.0 * std::sin(x / 3.0);
        // Raw values are the physical value divided by the signal's step: 1500 rpm / 0.25 = 6000.
        // The range of 800 to 2200 rpm gives 3200 to 8800, which fits two bytes.
        double rawRpm = rpm / 0.25;
        double oil = (250.0 + 50.0 * std::sin(x)) / 0.1;
        // Engine speed goes low byte first and oil pressure high byte first, so this one message
        // exercises both byte orders. The third byte is stored 40 higher than the temperature, 90
        // becoming 130.
        can.addFrame(mdfw::canDataFrame(t, 1, 0x100, false,
                              {lowByte(rawRpm), highByte(rawRpm), lowByte(90 + 40 + 3 * std::sin(x / 7.0)),
                               lowByte(50 + 40 * std::sin(x / 2.0)), highByte(oil), lowByte(oil), 0, 0}));
        if (tick % 5 == 0) {
            // The same engine speed in the J1939 step of 0.125 rpm: 1500 rpm is 12000, or 0x2EE0.
            // Both sources send it, and they differ in the third byte, to which the source address
            // is added.
            double raw = rpm / 0.125;
            for (uint8_t source : {0x00, 0x17}) {
                can.addFrame(mdfw::canDataFrame(t + 0.001 * (source + 1), 2, 0x0CF00400u | source, true,
                                      {0x03, lowByte(125 + 30), lowByte(125 + 20 + source), lowByte(raw),
                                       highByte(raw), 0xFF, 0xFF, 0xFF}));
            }
            // The step is 1/256 km/h, so 60 km/h becomes 15360, or 0x3C00. Bytes of 0xFF mark
            // parameters that J1939 treats as not available.
            double speed = (60.0 + 20.0 * std::sin(x / 5.0)) / 0.00390625;
            can.addFrame(mdfw::canDataFrame(t + 0.004, 2, 0x18FEF100u, true,
                                  {0xFF, lowByte(speed), highByte(speed), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
        }
        if (tick % 10 == 0) {
            // Counted in steps of 0.1, so 12345.6 becomes about 123456, which needs more than two
            // bytes. It is spread over four, low byte first, behind the selector byte 0x01.
            uint32_t odometer = static_cast<uint32_t>((12345.6 + x * 0.02) / 0.1);
            can.addFrame(mdfw::canDataFrame(t + 0.005, 1, 0x200, false,
                                  {0x01, static_cast<uint8_t>(odometer), static_cast<uint8_t>(odometer >> 8),
                                   static_cast<uint8_t>(odometer >> 16), static_cast<uint8_t>(odometer >> 24), 0,
                                   0, 0}));
            // Same identifier as the frame before, but the first byte 0x02 selects another layout.
            // The temperature is in half degrees, so 70 is stored as 140; the next byte is a
            // signed value.
            can.addFrame(mdfw::canDataFrame(t + 0.006, 1, 0x200, false,
                                  {0x02, lowByte(2 * (70 - x * 0.01)), static_cast<uint8_t>(static_cast<int8_t>(4)),
                                   0, 0, 0, 0, 0}));
            // The second byte is a flag. LIN frames fall on every tenth tick, so tick % 200 < 20
            // holds for two frames in a row out of twenty: at 0.0 and 0.1 s, then at 2.0 and 2.1
            // s.
            lin.addFrame(mdfw::linFrame(t + 0.007, 1, 17,
                                        {lowByte(2 * (50 + 50 * std::sin(x / 4.0))),
                                         static_cast<uint8_t>(tick % 200 < 20 ? 1 : 0)}));
        }
    }
    return writer.build();
}

// Keeps the low size bytes and drops the rest: 5600 is 0x15E0 and gives E0 15 for size 2. size may
// be at most 8, since a shift by 64 bits or more is undefined.
Bytes littleEndian(uint64_t value, int size) {
    Bytes bytes;
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return bytes;
}

Bytes bigEndian(uint64_t value, int size) {
    Bytes bytes = littleEndian(value, size);
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// head is taken by value, so joining leaves the operands as they were and the result can be
// chained into longer messages.
Bytes operator+(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Frames of one log in the order of their timestamps, whatever order they were made in.
struct TimedFrames {
    std::vector<mdfw::BusFrame> frames;

    void add(double t, uint8_t channel, uint32_t id, Bytes data) {
        // The identifier length follows from the value: anything above 0x7FF is sent as a 29-bit
        // identifier. A 29-bit identifier with a smaller value cannot be expressed through add.
        frames.push_back(mdfw::canDataFrame(t, channel, id, id > 0x7FF, std::move(data)));
    }
    // ISO 15765-2: a single frame, or a first frame and consecutive frames, padded with 0xAA.
    void isoTp(double t, double step, uint8_t channel, uint32_t id, const Bytes& message) {
        // Seven bytes are the most that fit behind the length byte. The three-byte request becomes
        // 03 22 01 0A and four bytes of 0xAA.
        if (message.size() <= 7) {
            add(t, channel, id, padded(Bytes{static_cast<uint8_t>(message.size())} + message, 0xAA));
            return;
        }
        // The length has 12 bits, the upper four sharing a byte with the frame type, so a message
        // may have at most 4095 bytes. A 26-byte carrier starts with 10 1A.
        const Bytes length = {static_cast<uint8_t>(0x10 | message.size() >> 8), static_cast<uint8_t>(message.size())};
        add(t, channel, id, length + slice(message, 0, 6));
        uint8_t sequence = 1;
        // Numbering starts at 1 because the first frame counts as 0, and it wraps from 15 to 0.
        // Time moves on before each frame here, so the first consecutive frame comes one step
        // after the first frame.
        for (size_t at = 6; at < message.size(); at += 7, sequence = (sequence + 1) & 0x0F) {
            t += step;
            add(t, channel, id, padded(Bytes{static_cast<uint8_t>(0x20 | sequence)} + slice(message, at, 7), 0xAA));
        }
    }
    // SAE J1939-21 data transfer frames 1, 2, ... of a message, the last one filled with 0xFF.
    double j1939Data(double t, double step, uint8_t channel, uint32_t dataId, const Bytes& message) {
        uint8_t sequence = 1;
        // The first data frame is sent at t itself. The returned time lies one step after the last
        // frame, where the caller can place the acknowledgement. The one-byte sequence allows 255
        // packets, or 1785 bytes.
        for (size_t at = 0; at < message.size(); at += 7, ++sequence) {
            add(t, channel, dataId, padded(Bytes{sequence} + slice(message, at, 7), 0xFF));
            t += step;
        }
        return t;
    }
};

Bytes j1939Announcement(uint8_t control, const Bytes& message, uint8_t maxPackets, uint32_t pgn) {
    // Rounds up to whole packets of seven bytes: 20 bytes give 26 / 7 = 3, and 17 bytes give 23 /
    // 7 = 3. Together the fields fill exactly eight bytes, with the size and the PGN low byte
    // first.
    const auto packets = static_cast<uint8_t>((message.size() + 6) / 7);
    return Bytes{control} + littleEndian(message.size(), 2) + Bytes{packets, maxPackets} + littleEndian(pgn, 3);
}

// A MUX record of a 29-bit CAN frame of eight bytes for record index 0.
Bytes muxRecord(uint32_t id, const Bytes& data) {
    // Five header bytes and eight data bytes make 13, so data must have exactly eight. The
    // identifier goes high byte first, its top byte masked to the five bits that 29 leave there:
    // 0x0CF00433 becomes 0C F0 04 33.
    return Bytes{0x10 | 0x04, static_cast<uint8_t>((id >> 24) & 0x1F), static_cast<uint8_t>(id >> 16),
                 static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)} +
           data;
}

// Ten seconds of messages longer than a frame: once a second a tester on CAN 1 reads a data identifier
// over ISO-TP, the engine broadcasts its configuration (J1939 BAM) and sends a trip record to address
// 0x00 by RTS/CTS, and a GNSS receiver sends its position as an NMEA 2000 fast packet; ten times a second
// a gateway packs the frames of a second engine (source 0x33) into a MUX carrier on CAN 1.
std::string buildTransportLog(uint64_t startNs, uint32_t session, uint32_t split) {
    TimedFrames log;
    for (int second = 0; second < 10; ++second) {
        const double s = second;
        const Bytes request = {0x22, 0x01, 0x0A};
        log.isoTp(s + 0.010, 0.001, 1, 0x7E0, request);
        // The answer begins with 0x62, the request's 0x22 plus 0x40, and repeats the identifier
        // 0x010A. lround matters because steps such as 0.1 are inexact in binary and a plain cast
        // could come out one too low; 48210.5 / 0.1 must give 482105. In total 16 bytes.
        const Bytes response = Bytes{0x62, 0x01, 0x0A} +
                               bigEndian(static_cast<uint32_t>(std::lround((48210.5 + 0.02 * s) / 0.1)), 4) +
                               bigEndian(static_cast<uint32_t>(std::lround((1523.45 + s / 3600.0) / 0.05)), 4) +
                               bigEndian(static_cast<uint32_t>(std::lround((13.8 + 0.2 * std::sin(s)) / 0.001)), 2) +
                               Bytes{static_cast<uint8_t>(40 + 55 + second / 4), 0xFF, 0xFF};
        // Written frame by frame, not through isoTp, so that the tester's flow control can sit
        // between the first frame and the rest. The 16 bytes split as 6 + 7 + 3; a longer answer
        // would need further frames here.
        log.add(s + 0.012, 1, 0x7E8, Bytes{0x10, static_cast<uint8_t>(response.size())} + slice(response, 0, 6));
        log.add(s + 0.013, 1, 0x7E0, padded({0x30, 0x00, 0x00}, 0xAA));  // flow control: send everything
        log.add(s + 0.014, 1, 0x7E8, Bytes{0x21} + slice(response, 6, 7));
        log.add(s + 0.015, 1, 0x7E8, padded(Bytes{0x22} + slice(response, 13, 7), 0xAA));

        const Bytes configuration = littleEndian(std::lround(700 / 0.125), 2) + Bytes{125 + 10} +
                                    littleEndian(std::lround(2100 / 0.125), 2) + Bytes{125 + 100} +
                                    littleEndian(std::lround(2500 / 0.125), 2) + Bytes(10, 0xFF) +
                                    littleEndian(1850, 2);
        // A broadcast has no handshake, so the data frames are spaced by 50 ms instead: they
        // follow at 0.070, 0.120 and 0.170 s.
        log.add(s + 0.020, 2, 0x1CECFF00, j1939Announcement(0x20, configuration, 0xFF, 0xFEE3));
        log.j1939Data(s + 0.070, 0.050, 2, 0x1CEBFF00, configuration);

        // 17 bytes that begin with the second and end with the second XOR 0xA5, so second 3 ends
        // with 0xA6.
        const Bytes trip = Bytes{static_cast<uint8_t>(second)} +
                           littleEndian(std::lround((5120.5 + 0.03 * s) / 0.5), 4) +
                           littleEndian(std::lround((812.25 + 0.25 * s) / 0.125), 4) + Bytes(7, 0xFF) +
                           Bytes{static_cast<uint8_t>(0xA5 ^ second)};
        // Here sender 0x17 and receiver 0x00 take turns: the request to send, then the receiver's
        // clearance for three packets from number 1. The lowest two identifier bytes are
        // destination and source, so they swap for replies. All control frames repeat PGN 0xEF00.
        log.add(s + 0.300, 2, 0x18EC0017, j1939Announcement(0x10, trip, 0x03, 0xEF00));
        log.add(s + 0.302, 2, 0x18EC1700, {0x11, 0x03, 0x01, 0xFF, 0xFF, 0x00, 0xEF, 0x00});
        const double end = log.j1939Data(s + 0.304, 0.002, 2, 0x18EB0017, trip);
        // The acknowledgement comes at 0.304 + 3 * 0.002 = 0.310 s, after the last data frame. Its
        // packet count is the literal 3, which fits as long as trip has 15 to 21 bytes.
        log.add(end, 2, 0x18EC1700, Bytes{0x13} + littleEndian(trip.size(), 2) + Bytes{3, 0xFF, 0x00, 0xEF, 0x00});

        // The date and time agree with the start that main passes: 20076 days after 1970-01-01 is
        // 2024-12-19, and 43200 s is 12:00. Move that start and these must move too. The degrees
        // are scaled by 1e16, which still fits a signed 64-bit value at 180 degrees.
        const Bytes position = Bytes{static_cast<uint8_t>(second)} + littleEndian(20076, 2) +
                               littleEndian(std::llround((43200.0 + s) / 0.0001), 4) +
                               littleEndian(static_cast<uint64_t>(std::llround((48.1371 + 0.00001 * s) * 1e16)), 8) +
                               littleEndian(static_cast<uint64_t>(std::llround((11.5754 + 0.00002 * s) * 1e16)), 8) +
                               littleEndian(static_cast<uint64_t>(std::llround(519.5 * 1e6)), 8);
        // The top three bits number the message and the low five the frame within it. Second 3
        // gives 0x60 and frames 0x60 to 0x64; second 8 starts again at 0, which tells neighbouring
        // messages apart.
        const uint8_t sequence = static_cast<uint8_t>((second & 7) << 5);
        log.add(s + 0.500, 2, 0x19F80520,
                Bytes{sequence, static_cast<uint8_t>(position.size())} + slice(position, 0, 6));
        uint8_t frame = 1;
        // The first frame took 6 of the 31 bytes behind its length byte. The other 25 need four
        // frames, the last holding 4 bytes and three of filler.
        for (size_t at = 6; at < position.size(); at += 7, ++frame) {
            log.add(s + 0.500 + 0.002 * frame, 2, 0x19F80520,
                    padded(Bytes{static_cast<uint8_t>(sequence | frame)} + slice(position, at, 7), 0xFF));
        }
    }
    for (int tick = 0; tick < 100; ++tick) {
        const double t = tick * 0.1 + 0.050;
        const double rpm = 1200.0 + 300.0 * std::sin(t / 2.0);
        const double speed = (45.0 + 10.0 * std::sin(t / 4.0)) / 0.00390625;
        // Two records of 13 bytes travel as one 26-byte ISO-TP message, so a carrier takes four
        // frames: 6 + 7 + 7 + 6 bytes, 1 ms apart.
        const Bytes carrier =
            muxRecord(0x0CF00433, {0x03, lowByte(125 + 25), lowByte(125 + 18), lowByte(rpm / 0.125),
                                   highByte(rpm / 0.125), 0xFF, 0xFF, 0xFF}) +
            muxRecord(0x18FEF133, {0xFF, lowByte(speed), highByte(speed), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        log.isoTp(t, 0.001, 1, 0x7F0, carrier);
    }
    // The carriers were added after all ten seconds of the other messages, so without sorting the
    // one at 0.05 s would follow frames from 9.5 s. A stable sort keeps frames of equal time in
    // the order they were added, which transfers rely on.
    std::stable_sort(log.frames.begin(), log.frames.end(),
                     [](const mdfw::BusFrame& a, const mdfw::BusFrame& b) { return a.timestamp < b.timestamp; });

    mdfw::MdfWriter writer;
    writer.setStartTime(startNs);
    writer.setHeaderComment(mdfw::Comment::md(mdfw::loggerHeaderCommentXml(kSerial, session, split)));
    auto& can = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
    for (const mdfw::BusFrame& frame : log.frames) {
        can.addFrame(frame);
    }
    return writer.build();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_examples <folder>\n");
        return 2;
    }
    std::string folder = std::string(argv[1]) + "/";
    // Folders are named by session and files by split. All of them are made before the first file
    // is written.
    for (const char* session : {"00000001", "00000002", "00000003"}) {
        std::filesystem::create_directories(folder + "logs/" + kSerial + "/" + session);
    }
    mdfw::writeBytesToFile(folder + "logs/" + kSerial + "/00000001/00000001.MF4",
                           buildLog(kFirstStartNs, 1, 1, 0.0));

    ctrw::CompressedOptions compressed;
    compressed.deviceId = kDeviceId;
    // The second split starts 10^10 ns, or 10 s, after the first and gets phase 10.0 to match, so
    // the signals continue across the two files.
    mdfw::writeBytesToFile(folder + "logs/" + kSerial + "/00000001/00000002.MFC",
                           ctrw::buildCompressed(buildLog(kFirstStartNs + 10000000000ull, 1, 2, 10.0), compressed));

    ctrw::EncryptedOptions encrypted;
    encrypted.deviceId = kDeviceId;
    encrypted.password = kExamplePassword;
    encrypted.iterations = 10000;
    // One hour later and numbered as session 2, split 1. The phase of 20.0 gives it a stretch of
    // the curves that the first session does not cover.
    mdfw::writeBytesToFile(folder + "logs/" + kSerial + "/00000002/00000001.MFE",
                           ctrw::buildEncrypted(buildLog(kFirstStartNs + 3600000000000ull, 2, 1, 20.0), encrypted));

    mdfw::writeBytesToFile(folder + "logs/" + kSerial + "/00000003/00000001.MF4",
                           buildTransportLog(kFirstStartNs + 7200000000000ull, 3, 1));

    char passwords[128];
    // The device id is printed as eight uppercase hexadecimal digits, giving the key 2F6913DB. The
    // password goes in unescaped, so it must not contain a quote or a backslash, and the whole
    // text has to fit the 128-byte buffer or it is cut off.
    std::snprintf(passwords, sizeof(passwords), "{\n  \"%08X\": \"%s\"\n}\n", kDeviceId, kExamplePassword);
    mdfw::writeBytesToFile(folder + "passwords.json", passwords);
    return 0;
}
