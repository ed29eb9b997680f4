// Opens an input as an MDF file and reads all of its data through observers, as the bus-log reader does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mdf/mdfreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initializer runs once per process, on the first input, so the empty log function is
    // set a single time however many inputs follow.
    static const bool silenced = [] {
        mdf::MdfLogStream::SetLogFunction1({});
        return true;
    }();
    (void)silenced;
    // The string copies the bytes by length, so zero bytes inside the input are kept.
    auto buffer = std::make_shared<std::stringbuf>(std::string(reinterpret_cast<const char*>(data), size),
                                                   std::ios_base::in);
    mdf::MdfReader reader(buffer);
    if (reader.GetFile() == nullptr) {
        return 0;
    }
    // The groups walked below come from this step; their samples are read later, group by group,
    // by ReadData.
    reader.ReadEverythingButData();
    mdf::IHeader* header = reader.GetHeader();
    if (header == nullptr) {
        return 0;
    }
    if (const mdf::IMetaData* comment = header->MetaData()) {
        for (const mdf::ETag& entry : comment->CommonProperties()) {
            for (const mdf::ETag& child : entry.TreeList()) {
                (void)child.Value<uint32_t>();
            }
        }
    }
    for (mdf::IFileHistory* history : header->FileHistories()) {
        if (history->MetaData() != nullptr) {
            (void)history->MetaData()->StringProperty("tool_id");
        }
    }
    mdf::ChannelObserverList observers;
    // Observers have to be attached before ReadData, because they collect samples while the data
    // is being read. The list lives outside the loop so that the values of every group can still
    // be read afterwards.
    for (mdf::IDataGroup* dataGroup : header->DataGroups()) {
        mdf::CreateChannelObserverForDataGroup(*dataGroup, observers);
        reader.ReadData(*dataGroup);
    }
    for (const auto& observer : observers) {
        (void)observer->Channel().ChannelGroup();
        // Bounds the work per observer: with 10000 samples, only indices 0 to 4095 are read.
        const uint64_t samples = observer->NofSamples() < 4096 ? observer->NofSamples() : 4096;
        for (uint64_t i = 0; i < samples; ++i) {
            // Each sample is fetched into four target types, so that the conversions run whatever
            // type the channel has.
            uint8_t small = 0;
            uint32_t word = 0;
            double number = 0;
            std::vector<uint8_t> bytes;
            observer->GetEngValue(i, small);
            observer->GetEngValue(i, word);
            observer->GetEngValue(i, number);
            observer->GetEngValue(i, bytes);
        }
    }
    return 0;
}
