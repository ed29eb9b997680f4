// Deleting converted inputs (-d): a group of inputs that may share CSV files at a time, at the end of the run.
#include <new>

#include "app/input_reader.h"
#include "app/options.h"
#include "core/log.h"
#include "core/out_of_memory.h"
#include "core/path.h"
#include "pipeline/csv_writer.h"

namespace {

size_t rootGroup(const cDeletionGroups_t& groups, size_t group) {
    while (groups.joinedTo[group] != group) {
        group = groups.joinedTo[group];
    }
    return group;
}

size_t sessionGroup(cDeletionGroups_t& groups, const cFileInfo_t& file) {
    auto [entry, added] =
        groups.ofSession.try_emplace({csvWriterDeviceName(file.serialNumber), file.session}, groups.joinedTo.size());
    if (added) {
        try {
            groups.joinedTo.push_back(entry->second);
            groups.kept.push_back(false);
        } catch (...) {
            groups.ofSession.erase(entry);
            throw;
        }
    }
    return rootGroup(groups, entry->second);
}

}  // namespace

size_t inputReaderDeletionGroup(cInputReader_t* reader, const cFileInfo_t& file, const cFileInfo_t* continues) {
    if (reader->options->deleteConverted != 1 || reader->deletion.keepAll) {
        return kNoDeletionGroup;
    }
    cDeletionGroups_t& groups = reader->deletion;
    try {
        const size_t group = sessionGroup(groups, file);
        if (continues == nullptr) {
            return group;
        }
        // A rollover continues the files named after the session before it.
        const size_t continued = sessionGroup(groups, *continues);
        if (continued != group) {
            groups.joinedTo[group] = continued;
            groups.kept[continued] = groups.kept[continued] || groups.kept[group];
        }
        return continued;
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        groups.keepAll = true;
        return kNoDeletionGroup;
    }
}

void inputReaderNoteInput(cInputReader_t* reader, size_t group, std::string_view inputPath, bool convertedWhole) {
    cDeletionGroups_t& groups = reader->deletion;
    if (group == kNoDeletionGroup || groups.keepAll) {
        return;
    }
    if (!convertedWhole) {
        groups.kept[rootGroup(groups, group)] = true;
        return;
    }
    try {
        groups.converted.emplace_back(group, std::string(inputPath));
    } catch (const std::bad_alloc&) {
        // An input that cannot be listed would stay while the rest of its group went.
        outOfMemoryNote();
        groups.keepAll = true;
    }
}

void inputReaderDeleteConverted(cInputReader_t* reader) {
    cDeletionGroups_t& groups = reader->deletion;
    if (!reader->stopped && !groups.keepAll) {
        for (const auto& [group, inputPath] : groups.converted) {
            const size_t root = rootGroup(groups, group);
            if (groups.kept[root]) {
                continue;
            }
            bool removed = false;
            try {
                removed = fsRemove(reader->root, inputPath);
            } catch (const std::bad_alloc&) {
                outOfMemoryNote();  // fails the run; what was not removed yet stays
                break;
            }
            // The rest of the group stays with this input, so that a rerun converts them together.
            if (!removed) {
                LOG_ERROR("Could not remove input file after conversion: %.*s", pathLength(inputPath),
                          inputPath.data());
                groups.kept[root] = true;
            }
        }
    }
    groups = cDeletionGroups_t{};
}
