#include "core/out_of_memory.h"
#include "mdf/mdfreader.h"
#include "mdfreader/mdf_reader.h"

void cMdfReader_t::getFileInfo(cFileInfo_t* info) {
    if (info == nullptr) {
        return;
    }
    const mdf::IHeader* header = reader->GetHeader();
    if (header == nullptr) {
        return;
    }
    // Whole microseconds only, scaled by a multiplication: the nanoseconds below one never count.
    info->startTime = static_cast<double>(header->StartTime() / 1000u) * 0.000001;
    const mdf::IMetaData* comment = header->MetaData();
    if (comment == nullptr) {
        return;
    }
    // The properties are looked for one level down only: inside the trees of common_properties.
    const std::vector<mdf::ETag> properties = comment->CommonProperties();
    for (const mdf::ETag& entry : properties) {
        for (const mdf::ETag& child : entry.TreeList()) {
            const std::string& name = child.Name();
            if (name == "serial number") {
                info->serialNumber = child.Value<std::string>();
            } else if (name == "session") {
                info->session = child.Value<uint32_t>();
            } else if (name == "split") {
                info->split = child.Value<uint32_t>();
            }
        }
    }
}

void mdfReaderGetFileInfo(cMdfReader_t* reader, cFileInfo_t* info) {
    if (reader == nullptr) {
        return;
    }
    try {
        reader->getFileInfo(info);
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
    } catch (...) {
        // Fields set before the failure keep their values; the caller checks what it needs.
    }
}
