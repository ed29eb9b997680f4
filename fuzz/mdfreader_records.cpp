// Reads an input as a bus log through the plain entry points and checks what every record promises:
// a known frame kind, a payload no frame can exceed, and time order.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/log.h"
#include "core/stream.h"
#include "core/streams.h"
#include "mdf/mdflog.h"
#include "mdfreader/mdf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = [] {
        mdf::MdfLogStream::SetLogFunction1({});
        logSetOutputLevel(LOG_LEVEL_NONE);
        return true;
    }();
    (void)silenced;

    cStream_t* stream = streamMemoryCreate();
    if (stream == nullptr || streamWrite(stream, data, size) != static_cast<int64_t>(size) ||
        streamSeek(stream, 0, STREAM_SEEK_SET) != 0) {
        streamClose(stream);
        return 0;
    }
    if (cMdfReader_t* reader = mdfReaderCreate(stream)) {
        cFileInfo_t info;
        mdfReaderGetFileInfo(reader, &info);
        cMdfReaderIterator_t* records = mdfReaderGetIterator(reader);
        double previous = -INFINITY;
        while (cBusMsgHelper_t* record = mdfReaderIteratorNext(records)) {
            if (record->frameType == BUS_FRAME_NONE || record->frameType > BUS_FRAME_LIN_SYNC_ERROR ||
                record->data.size() > 255 || record->timestamp < previous) {
                __builtin_trap();
            }
            if (!std::isnan(record->timestamp)) {
                previous = record->timestamp;
            }
        }
        mdfReaderIteratorFree(records);
        mdfReaderFree(reader);
    }
    streamClose(stream);
    return 0;
}
