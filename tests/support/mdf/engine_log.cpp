/*
 * Pairs a three-frame CAN log with the DBC text that decodes it; both must keep identifier 256
 * (0x100).
 */
#include "support/mdf/engine_log.h"

#include "support/mdf/mdf_writer.h"

namespace mdfw {

const char* const kEngineLogDbc =
    "VERSION \"\"\nBU_: ECU\nBO_ 256 Engine: 8 ECU\n"
    " SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" ECU\n"
    "BA_DEF_  \"BusType\" STRING ;\nBA_ \"BusType\" \"CAN\";\n";

std::string engineLog(const std::string& serial, uint32_t split) {
    MdfWriter writer;
    // With an empty serial no header comment is set and split goes unused.
    if (!serial.empty()) {
        writer.setHeaderComment(Comment::md(loggerHeaderCommentXml(serial, 1, split)));
    }
    auto& can = writer.addDataGroup().addGroup(BusKind::CanDataFrame);
    for (int i = 0; i < 3; ++i) {
        BusFrame frame;
        frame.timestamp = 0.5 * i;
        frame.busChannel = 1;
        frame.id = 0x100;
        frame.dlc = 8;
        frame.dataLength = 8;
        // Speed takes bytes 0 and 1, low byte first, times 0.1: i = 2 stores 20, hence 2.0 km/h.
        frame.data = {static_cast<uint8_t>(10 * i), 0, 0, 0, 0, 0, 0, 0};
        can.addFrame(frame);
    }
    return writer.build();
}

}  // namespace mdfw
