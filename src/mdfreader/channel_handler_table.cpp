// The table from full channel name to the handler that copies the channel's values into the records.
#include "mdfreader/channel_handlers.h"

namespace {

// The part of a name before the dot has to match a prefix in frameTypePrefixes, from which
// getFrameType derives the frame type, so a new kind of frame needs entries in both places.
cChannelHandlerTable_t makeChannelHandlerTable() {
    // Frame kinds share a handler where the value goes to the same record field; direction does
    // not, so CAN uses setCanDir and LIN setLinDir. ID and IDE may be handled in either order
    // because both OR into the record's id, which must therefore start at zero: ID 0x123 with IDE
    // 1 gives 0x80000123. DataLength is ignored, as setDataBytes takes the length from the bytes
    // themselves.
    return cChannelHandlerTable_t{
        {"Timestamp", setTimestamp},

        {"CAN_DataFrame", ignoreChannel},
        {"CAN_DataFrame.BusChannel", setBusChannel},
        {"CAN_DataFrame.ID", setId},
        {"CAN_DataFrame.IDE", setIde},
        {"CAN_DataFrame.DLC", setDlc},
        {"CAN_DataFrame.DataLength", ignoreChannel},
        {"CAN_DataFrame.Dir", setCanDir},
        {"CAN_DataFrame.DataBytes", setDataBytes},
        {"CAN_DataFrame.EDL", setEdl},
        {"CAN_DataFrame.BRS", setBrs},
        {"CAN_DataFrame.ESI", setEsi},

        {"CAN_ErrorFrame", ignoreChannel},
        {"CAN_ErrorFrame.BusChannel", setBusChannel},
        {"CAN_ErrorFrame.ErrorType", setErrorType},

        {"CAN_RemoteFrame", ignoreChannel},
        {"CAN_RemoteFrame.BusChannel", setBusChannel},
        {"CAN_RemoteFrame.ID", setId},
        {"CAN_RemoteFrame.IDE", setIde},
        {"CAN_RemoteFrame.DLC", setDlc},
        {"CAN_RemoteFrame.DataLength", ignoreChannel},
        {"CAN_RemoteFrame.Dir", setCanDir},

        {"LIN_ChecksumError", ignoreChannel},
        {"LIN_ChecksumError.BusChannel", setBusChannel},
        {"LIN_ChecksumError.ID", setId},
        {"LIN_ChecksumError.Dir", setLinDir},
        {"LIN_ChecksumError.ReceivedDataByteCount", setReceivedDataByteCount},
        {"LIN_ChecksumError.DataLength", ignoreChannel},
        {"LIN_ChecksumError.DataBytes", setDataBytes},
        {"LIN_ChecksumError.Checksum", setChecksum},
        {"LIN_ChecksumError.ChecksumModel", setChecksumModel},

        {"LIN_Frame", ignoreChannel},
        {"LIN_Frame.BusChannel", setBusChannel},
        {"LIN_Frame.ID", setId},
        {"LIN_Frame.Dir", setLinDir},
        {"LIN_Frame.ReceivedDataByteCount", setReceivedDataByteCount},
        {"LIN_Frame.DataLength", ignoreChannel},
        {"LIN_Frame.DataBytes", setDataBytes},

        {"LIN_ReceiveError", ignoreChannel},
        {"LIN_ReceiveError.BusChannel", setBusChannel},
        {"LIN_ReceiveError.ID", setId},

        {"LIN_SyncError", ignoreChannel},
        {"LIN_SyncError.BusChannel", setBusChannel},

        {"LIN_TransmissionError", ignoreChannel},
        {"LIN_TransmissionError.BusChannel", setBusChannel},
        {"LIN_TransmissionError.ID", setId},
    };
}

}  // namespace

// Built once: the names are the same for every file.
const cChannelHandlerTable_t& channelHandlerTable() {
    // Initialised on the first call; C++ makes concurrent first callers wait until the table is
    // complete.
    static const cChannelHandlerTable_t table = makeChannelHandlerTable();
    // The reference is to the one shared table, so callers can keep it without copying until
    // static objects are destroyed at exit.
    return table;
}
