// Writes the bundled example logs into the folder given as its argument: one logger session of two
// splits (the second LZSS-compressed), and a second session encrypted, with its passwords file.
// The logs are committed; this program only remakes them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/container/container_builder.h"
#include "support/mdf/mdf_writer.h"

namespace {

constexpr uint64_t kFirstStartNs = 1734602400000000000ull;  // 2024-12-19 10:00:00 UTC
constexpr uint32_t kDeviceId = 0x2F6913DB;
const char* kSerial = "2F6913DB";
const char* kExamplePassword = "example-password";  // the example files' own, written into their passwords.json

mdfw::BusFrame canFrame(double t, uint8_t channel, uint32_t id, bool extended, std::vector<uint8_t> data) {
    mdfw::BusFrame frame;
    frame.timestamp = t;
    frame.busChannel = channel;
    frame.id = id;
    frame.ide = extended ? 1 : 0;
    frame.dlc = data.size();
    frame.dataLength = data.size();
    frame.data = std::move(data);
    return frame;
}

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
        double x = phase + t;
        double rpm = 1500.0 + 700.0 * std::sin(x / 3.0);
        double rawRpm = rpm / 0.25;
        double oil = (250.0 + 50.0 * std::sin(x)) / 0.1;
        can.addFrame(canFrame(t, 1, 0x100, false,
                              {lowByte(rawRpm), highByte(rawRpm), lowByte(90 + 40 + 3 * std::sin(x / 7.0)),
                               lowByte(50 + 40 * std::sin(x / 2.0)), highByte(oil), lowByte(oil), 0, 0}));
        if (tick % 5 == 0) {
            double raw = rpm / 0.125;
            for (uint8_t source : {0x00, 0x17}) {
                can.addFrame(canFrame(t + 0.001 * (source + 1), 2, 0x0CF00400u | source, true,
                                      {0x03, lowByte(125 + 30), lowByte(125 + 20 + source), lowByte(raw),
                                       highByte(raw), 0xFF, 0xFF, 0xFF}));
            }
            double speed = (60.0 + 20.0 * std::sin(x / 5.0)) / 0.00390625;
            can.addFrame(canFrame(t + 0.004, 2, 0x18FEF100u, true,
                                  {0xFF, lowByte(speed), highByte(speed), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
        }
        if (tick % 10 == 0) {
            uint32_t odometer = static_cast<uint32_t>((12345.6 + x * 0.02) / 0.1);
            can.addFrame(canFrame(t + 0.005, 1, 0x200, false,
                                  {0x01, static_cast<uint8_t>(odometer), static_cast<uint8_t>(odometer >> 8),
                                   static_cast<uint8_t>(odometer >> 16), static_cast<uint8_t>(odometer >> 24), 0,
                                   0, 0}));
            can.addFrame(canFrame(t + 0.006, 1, 0x200, false,
                                  {0x02, lowByte(2 * (70 - x * 0.01)), static_cast<uint8_t>(static_cast<int8_t>(4)),
                                   0, 0, 0, 0, 0}));
            mdfw::BusFrame door;
            door.timestamp = t + 0.007;
            door.busChannel = 1;
            door.id = 17;
            door.dataLength = 2;
            door.receivedDataByteCount = 2;
            door.data = {lowByte(2 * (50 + 50 * std::sin(x / 4.0))), static_cast<uint8_t>(tick % 200 < 20 ? 1 : 0)};
            lin.addFrame(door);
        }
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
    for (const char* session : {"00000001", "00000002"}) {
        std::filesystem::create_directories(folder + "logs/" + kSerial + "/" + session);
    }
    mdfw::writeBytesToFile(folder + "logs/" + kSerial + "/00000001/00000001.MF4",
                           buildLog(kFirstStartNs, 1, 1, 0.0));

    ctrw::CompressedOptions compressed;
    compressed.deviceId = kDeviceId;
    mdfw::writeBytesToFile(folder + "logs/" + kSerial + "/00000001/00000002.MFC",
                           ctrw::buildCompressed(buildLog(kFirstStartNs + 10000000000ull, 1, 2, 10.0), compressed));

    ctrw::EncryptedOptions encrypted;
    encrypted.deviceId = kDeviceId;
    encrypted.password = kExamplePassword;
    encrypted.iterations = 10000;
    mdfw::writeBytesToFile(folder + "logs/" + kSerial + "/00000002/00000001.MFE",
                           ctrw::buildEncrypted(buildLog(kFirstStartNs + 3600000000000ull, 2, 1, 20.0), encrypted));

    char passwords[128];
    std::snprintf(passwords, sizeof(passwords), "{\n  \"%08X\": \"%s\"\n}\n", kDeviceId, kExamplePassword);
    mdfw::writeBytesToFile(folder + "passwords.json", passwords);
    return 0;
}
