// Channel layouts of the bus-event kinds, as bus loggers place their members in the record.
#include "support/mdf/mdf_writer.h"

#include <iterator>

namespace mdfw {

namespace {

// Describes where each bus-event kind keeps its members in a record, and builds group
// specifications from these tables. busGroup names the structure, picks the table for the kind and
// lets addMembers turn its rows into members, with or without the logger extras. The caller may
// adjust the resulting GroupSpec, for instance through findMember, before a group writer takes it.
// When frames are packed, fieldValue supplies the number for each member's field, so table rows
// and BusFrame are linked only through the Field value.
struct MemberLayout {
    const char* field;     // the part after the full stop
    Field value;
    // Counted from the start of the record, timestamp included.
    uint32_t byteOffset;
    // Counted from the least significant bit of the byte at byteOffset, since table members are
    // little-endian.
    uint8_t bitOffset;
    // 0 for DataBytes, whose width depends on how the bytes are stored; the ChannelGroupWriter
    // constructor fills it in.
    uint32_t bitCount;
    bool loggerExtra;      // written by loggers, not mapped by the bus-log reader
};

// Bytes 0..7 hold the "Timestamp" REAL; the members follow from byte 8.
constexpr MemberLayout kCanDataFrame[] = {
    {"BusChannel", Field::BusChannel, 8, 0, 8, false},
    {"ID", Field::Id, 9, 0, 29, false},
    {"IDE", Field::Ide, 12, 7, 1, false},
    {"DLC", Field::Dlc, 13, 0, 4, false},
    {"DataLength", Field::DataLength, 14, 0, 8, false},
    {"Dir", Field::Dir, 13, 4, 1, false},
    {"SRR", Field::Srr, 13, 5, 1, true},
    {"EDL", Field::Edl, 13, 6, 1, false},
    {"BRS", Field::Brs, 13, 7, 1, false},
    {"ESI", Field::Esi, 15, 0, 1, false},
    {"WakeUp", Field::WakeUp, 15, 1, 1, true},
    {"SingleWire", Field::SingleWire, 15, 2, 1, true},
    {"R0", Field::R0, 15, 3, 1, true},
    {"R1", Field::R1, 15, 4, 1, true},
    {"FrameDuration", Field::FrameDuration, 16, 0, 32, true},
    {"CRC", Field::Crc, 20, 0, 32, true},
    {"DataBytes", Field::DataBytes, 24, 0, 0, false},
};

// A remote frame has no EDL, BRS, ESI or DataBytes. WakeUp and SingleWire therefore sit in bits 6
// and 7 of byte 13, which EDL and BRS use in a data frame, and R0 and R1 move to the start of byte
// 15. As in the other CAN tables, ID fills bytes 9 to 11 and bits 0 to 4 of byte 12, which leaves
// bit 7 of that byte free for IDE.
constexpr MemberLayout kCanRemoteFrame[] = {
    {"BusChannel", Field::BusChannel, 8, 0, 8, false},
    {"ID", Field::Id, 9, 0, 29, false},
    {"IDE", Field::Ide, 12, 7, 1, false},
    {"DLC", Field::Dlc, 13, 0, 4, false},
    {"DataLength", Field::DataLength, 14, 0, 8, false},
    {"Dir", Field::Dir, 13, 4, 1, false},
    {"SRR", Field::Srr, 13, 5, 1, true},
    {"WakeUp", Field::WakeUp, 13, 6, 1, true},
    {"SingleWire", Field::SingleWire, 13, 7, 1, true},
    {"R0", Field::R0, 15, 0, 1, true},
    {"R1", Field::R1, 15, 1, 1, true},
    {"FrameDuration", Field::FrameDuration, 16, 0, 32, true},
    {"CRC", Field::Crc, 20, 0, 32, true},
};

// Only BusChannel and ErrorType remain when the extras are left out, so such a group has no
// DataBytes member at all. BitPosition takes bytes 20 and 21, which puts CRC at 22 and DataBytes
// at 26, two bytes later than in a data frame.
constexpr MemberLayout kCanErrorFrame[] = {
    {"BusChannel", Field::BusChannel, 8, 0, 8, false},
    {"ID", Field::Id, 9, 0, 29, true},
    {"IDE", Field::Ide, 12, 7, 1, true},
    {"DLC", Field::Dlc, 13, 0, 4, true},
    {"DataLength", Field::DataLength, 14, 0, 8, true},
    {"Dir", Field::Dir, 13, 4, 1, true},
    {"SRR", Field::Srr, 13, 5, 1, true},
    {"EDL", Field::Edl, 13, 6, 1, true},
    {"BRS", Field::Brs, 13, 7, 1, true},
    {"ESI", Field::Esi, 15, 0, 1, true},
    {"WakeUp", Field::WakeUp, 15, 1, 1, true},
    {"SingleWire", Field::SingleWire, 15, 2, 1, true},
    {"R0", Field::R0, 15, 3, 1, true},
    {"R1", Field::R1, 15, 4, 1, true},
    {"ErrorType", Field::ErrorType, 15, 5, 3, false},
    {"FrameDuration", Field::FrameDuration, 16, 0, 32, true},
    {"BitPosition", Field::BitPosition, 20, 0, 16, true},
    {"CRC", Field::Crc, 22, 0, 32, true},
    {"DataBytes", Field::DataBytes, 26, 0, 0, true},
};

// One layout for all LIN kinds; each kind takes the members it has.
constexpr MemberLayout kLinFrame[] = {
    {"BusChannel", Field::BusChannel, 8, 0, 8, false},
    {"ID", Field::Id, 9, 0, 6, false},
    {"Dir", Field::Dir, 10, 0, 1, false},
    {"ReceivedDataByteCount", Field::ReceivedDataByteCount, 11, 0, 4, false},
    {"SpecifiedDataByteCount", Field::SpecifiedDataByteCount, 11, 4, 4, true},
    {"DataLength", Field::DataLength, 12, 0, 8, false},
    {"Checksum", Field::Checksum, 13, 0, 8, true},
    {"ChecksumModel", Field::ChecksumModel, 14, 0, 2, true},
    {"SOF", Field::Sof, 16, 0, 64, true},
    {"Baudrate", Field::Baudrate, 24, 0, 32, true},
    {"ResponseBaudrate", Field::ResponseBaudrate, 28, 0, 32, true},
    {"BreakLength", Field::BreakLength, 32, 0, 32, true},
    {"BreakDelimiterLength", Field::BreakDelimiterLength, 36, 0, 32, true},
    {"DataBytes", Field::DataBytes, 40, 0, 0, false},
};

// Same positions as kLinFrame, but Checksum and ChecksumModel are not extras here, so they are
// present in every group of this kind.
constexpr MemberLayout kLinChecksumError[] = {
    {"BusChannel", Field::BusChannel, 8, 0, 8, false},
    {"ID", Field::Id, 9, 0, 6, false},
    {"Dir", Field::Dir, 10, 0, 1, false},
    {"ReceivedDataByteCount", Field::ReceivedDataByteCount, 11, 0, 4, false},
    {"SpecifiedDataByteCount", Field::SpecifiedDataByteCount, 11, 4, 4, true},
    {"DataLength", Field::DataLength, 12, 0, 8, false},
    {"Checksum", Field::Checksum, 13, 0, 8, false},
    {"ChecksumModel", Field::ChecksumModel, 14, 0, 2, false},
    {"SOF", Field::Sof, 16, 0, 64, true},
    {"Baudrate", Field::Baudrate, 24, 0, 32, true},
    {"ResponseBaudrate", Field::ResponseBaudrate, 28, 0, 32, true},
    {"BreakLength", Field::BreakLength, 32, 0, 32, true},
    {"BreakDelimiterLength", Field::BreakDelimiterLength, 36, 0, 32, true},
    {"DataBytes", Field::DataBytes, 40, 0, 0, false},
};

// Members keep their kLinFrame positions, and the places of the missing Dir, DataLength, Checksum
// and ChecksumModel stay as gaps. ReceivedDataByteCount counts as an extra here, unlike in
// kLinFrame, so BusChannel and ID are all that is left without extras.
constexpr MemberLayout kLinReceiveError[] = {
    {"BusChannel", Field::BusChannel, 8, 0, 8, false},
    {"ID", Field::Id, 9, 0, 6, false},
    {"ReceivedDataByteCount", Field::ReceivedDataByteCount, 11, 0, 4, true},
    {"SpecifiedDataByteCount", Field::SpecifiedDataByteCount, 11, 4, 4, true},
    {"SOF", Field::Sof, 16, 0, 64, true},
    {"Baudrate", Field::Baudrate, 24, 0, 32, true},
    {"ResponseBaudrate", Field::ResponseBaudrate, 28, 0, 32, true},
    {"BreakLength", Field::BreakLength, 32, 0, 32, true},
    {"BreakDelimiterLength", Field::BreakDelimiterLength, 36, 0, 32, true},
};

// Nothing was received, so ReceivedDataByteCount and ResponseBaudrate are absent too.
// SpecifiedDataByteCount still sits in the upper half of byte 11, and bytes 28 to 31 are a gap.
constexpr MemberLayout kLinTransmissionError[] = {
    {"BusChannel", Field::BusChannel, 8, 0, 8, false},
    {"ID", Field::Id, 9, 0, 6, false},
    {"SpecifiedDataByteCount", Field::SpecifiedDataByteCount, 11, 4, 4, true},
    {"SOF", Field::Sof, 16, 0, 64, true},
    {"Baudrate", Field::Baudrate, 24, 0, 32, true},
    {"BreakLength", Field::BreakLength, 32, 0, 32, true},
    {"BreakDelimiterLength", Field::BreakDelimiterLength, 36, 0, 32, true},
};

// There is no ID in this kind; without extras the group holds BusChannel alone.
constexpr MemberLayout kLinSyncError[] = {
    {"BusChannel", Field::BusChannel, 8, 0, 8, false},
    {"SOF", Field::Sof, 16, 0, 64, true},
    {"Baudrate", Field::Baudrate, 24, 0, 32, true},
    {"BreakLength", Field::BreakLength, 32, 0, 32, true},
    {"BreakDelimiterLength", Field::BreakDelimiterLength, 36, 0, 32, true},
};

// Taking the table by array reference lets N be deduced, so tables of different sizes need no
// separate count.
template <size_t N>
void addMembers(GroupSpec& spec, const MemberLayout (&layout)[N], bool withLoggerExtras) {
    for (const MemberLayout& entry : layout) {
        // Leaving out extras does not move the other members. A CAN data frame without them still
        // has DataBytes at byte 24, with bytes 16 to 23 unused.
        if (entry.loggerExtra && !withLoggerExtras) continue;
        Member member;
        // structureName must be set before this call, because it becomes the prefix of each name,
        // as in CAN_DataFrame.ID.
        member.name = spec.structureName + "." + entry.field;
        member.field = entry.value;
        member.byteOffset = entry.byteOffset;
        member.bitOffset = entry.bitOffset;
        member.bitCount = entry.bitCount;
        // The data type also decides the byte order used for packing, so changing a member to a
        // big-endian type later reverses its bytes in the record.
        member.dataType = entry.value == Field::DataBytes ? kByteArray : kUnsignedLe;
        spec.members.push_back(std::move(member));
    }
}

}  // namespace

// The result is both the structure name and the prefix of the member names, so a change here
// alters every name that findMember is asked for.
const char* busKindName(BusKind kind) {
    switch (kind) {
        case BusKind::CanDataFrame: return "CAN_DataFrame";
        case BusKind::CanRemoteFrame: return "CAN_RemoteFrame";
        case BusKind::CanErrorFrame: return "CAN_ErrorFrame";
        case BusKind::LinFrame: return "LIN_Frame";
        case BusKind::LinChecksumError: return "LIN_ChecksumError";
        case BusKind::LinReceiveError: return "LIN_ReceiveError";
        case BusKind::LinTransmissionError: return "LIN_TransmissionError";
        case BusKind::LinSyncError: return "LIN_SyncError";
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets
    // compilers warn when a new kind is not handled.
    return "";
}

// Sets the name, members and bus type; the master channel, data storage and other settings keep
// the defaults of GroupSpec.
GroupSpec busGroup(BusKind kind, bool withLoggerExtras) {
    GroupSpec spec;
    spec.structureName = busKindName(kind);
    switch (kind) {
        case BusKind::CanDataFrame: addMembers(spec, kCanDataFrame, withLoggerExtras); break;
        case BusKind::CanRemoteFrame: addMembers(spec, kCanRemoteFrame, withLoggerExtras); break;
        case BusKind::CanErrorFrame: addMembers(spec, kCanErrorFrame, withLoggerExtras); break;
        case BusKind::LinFrame: addMembers(spec, kLinFrame, withLoggerExtras); break;
        case BusKind::LinChecksumError: addMembers(spec, kLinChecksumError, withLoggerExtras); break;
        case BusKind::LinReceiveError: addMembers(spec, kLinReceiveError, withLoggerExtras); break;
        case BusKind::LinTransmissionError: addMembers(spec, kLinTransmissionError, withLoggerExtras); break;
        case BusKind::LinSyncError: addMembers(spec, kLinSyncError, withLoggerExtras); break;
    }
    const bool isCan = kind == BusKind::CanDataFrame || kind == BusKind::CanRemoteFrame ||
                       kind == BusKind::CanErrorFrame;
    // 2 is the MDF bus type for CAN and 3 the one for LIN. A new CAN kind has to join the test
    // above, or it is marked as LIN.
    spec.busType = isCan ? 2 : 3;
    return spec;
}

// Overload frames have no BusKind value, so this group is built apart from busGroup, with the same
// steps in the same order.
GroupSpec canOverloadFrameGroup() {
    // With no ID in the record, Dir follows the channel directly in byte 9.
    static constexpr MemberLayout kOverload[] = {
        {"BusChannel", Field::BusChannel, 8, 0, 8, false},
        {"Dir", Field::Dir, 9, 0, 1, false},
    };
    GroupSpec spec;
    spec.structureName = "CAN_OverloadFrame";
    addMembers(spec, kOverload, false);
    spec.busType = 2;
    return spec;
}

// Expects the full name with its structure prefix and returns the first match, or null if there is
// none. The pointer leads into spec itself, so changes through it take effect in the group only if
// made before spec is passed on.
Member* findMember(GroupSpec& spec, const std::string& name) {
    for (Member& member : spec.members) {
        if (member.name == name) return &member;
    }
    return nullptr;
}

// Returns the unscaled number without regard to the member's width; the packing code keeps just
// the low bitCount bits.
uint64_t fieldValue(const BusFrame& frame, Field field) {
    switch (field) {
        case Field::BusChannel: return frame.busChannel;
        case Field::Id: return frame.id;
        case Field::Ide: return frame.ide;
        case Field::Dlc: return frame.dlc;
        case Field::DataLength: return frame.dataLength;
        case Field::Dir: return frame.dir;
        case Field::Srr: return frame.srr;
        case Field::Edl: return frame.edl;
        case Field::Brs: return frame.brs;
        case Field::Esi: return frame.esi;
        case Field::WakeUp: return frame.wakeUp;
        case Field::SingleWire: return frame.singleWire;
        case Field::R0: return frame.r0;
        case Field::R1: return frame.r1;
        case Field::FrameDuration: return frame.frameDuration;
        case Field::Crc: return frame.crc;
        case Field::BitPosition: return frame.bitPosition;
        case Field::ErrorType: return frame.errorType;
        case Field::ReceivedDataByteCount: return frame.receivedDataByteCount;
        case Field::SpecifiedDataByteCount: return frame.specifiedDataByteCount;
        case Field::Checksum: return frame.checksum;
        case Field::ChecksumModel: return frame.checksumModel;
        case Field::Sof: return frame.sof;
        case Field::Baudrate: return frame.baudrate;
        case Field::ResponseBaudrate: return frame.responseBaudrate;
        case Field::BreakLength: return frame.breakLength;
        case Field::BreakDelimiterLength: return frame.breakDelimiterLength;
        // Neither has a single value here: addFrame stores the data bytes separately and reads
        // Extra from frame.extra by the member's index.
        case Field::DataBytes:
        case Field::Extra: return 0;
    }
    return 0;
}

}  // namespace mdfw
