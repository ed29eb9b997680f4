// The input walk: inputs in command-line order, folders depth first in byte-wise name order.
#include "app/input_reader.h"

#include <new>

#include "app/exit_codes.h"
#include "app/options.h"
#include "core/ascii.h"
#include "core/log.h"
#include "core/out_of_memory.h"
#include "core/path.h"
#include "mdfreader/mdf_reader.h"

namespace {

// A separator is added unless the parent is empty or already ends in one: "logs/" and "x.mf4" give
// logs/x.mf4, and an empty parent gives the bare name, still relative to the root.
std::string childPath(std::string_view parent, const std::string& name) {
    std::string child(parent);
    if (!child.empty() && child.back() != '/') {
        child.push_back('/');
    }
    child.append(name);
    return child;
}

// True the first time the walk meets this folder, by whatever path; a folder without identity is
// always entered.
bool enterFolderOnce(cInputReader_t* reader, const cFsStat_t& status) {
    if (status.device == 0 && status.node == 0) {
        return true;
    }
    // The pair is recorded before the folder is listed, so a link back to an enclosing folder is
    // refused while that folder is still being walked; otherwise the recursion would not end
    // there.
    return reader->walkedFolders.emplace(status.device, status.node).second;
}

int convertEntry(cInputReader_t* reader, std::string_view inputPath, bool named);

int convertFolder(cInputReader_t* reader, std::string_view inputPath) {
    cFsListing_t listing;
    // A folder that cannot be read is a failed input, never an empty one.
    if (!handleRoomOpen(&reader->handleRoom, [&] { return fsList(reader->root, inputPath, &listing); })) {
        LOG_ERROR("Could not list folder %.*s", pathLength(inputPath), inputPath.data());
        return EXITCODE_CONVERSION_FAILED;
    }
    int result = EXITCODE_OK;
    for (const auto& entry : listing) {
        result |= convertEntry(reader, childPath(inputPath, entry.first), false);
        if (reader->stopped) {
            break;
        }
    }
    return result;
}

int convertAcceptedFile(cInputReader_t* reader, std::string_view inputPath, int64_t size) {
    reader->files += 1;
    reader->bytes += size > 0 ? static_cast<uint64_t>(size) : 0;
    int result = inputReaderConvertFile(reader, inputPath);
    if (result != EXITCODE_OK) {
        LOG_ERROR("Error during conversion of %.*s", pathLength(inputPath), inputPath.data());
    }
    return result;
}

}  // namespace

cInputReader_t* inputReaderCreate(cFileSystem_t* root, cFileSystem_t* outputBase, uint8_t createDirs,
                                  cReaderOptions_t* options, cBusMsgHandler_t* firstHandler) {
    if (root == nullptr || outputBase == nullptr || options == nullptr || firstHandler == nullptr) {
        return nullptr;
    }
    auto* reader = new (std::nothrow) cInputReader_t{};
    if (reader == nullptr) {
        outOfMemoryNote();
        return nullptr;
    }
    reader->root = root;
    reader->outputBase = outputBase;
    reader->createDirs = createDirs;
    reader->options = options;
    reader->firstHandler = firstHandler;
    reader->current = nullptr;
    reader->stopped = false;
    mdfReaderInstallLogBridge();
    return reader;
}

void inputReaderFree(cInputReader_t* reader) { delete reader; }

bool inputReaderAcceptsFile(std::string_view path) {
    std::string_view extension = pathExtension(path);
    if (extension.size() != 3) {
        return false;
    }
    // Only ASCII letters lower-case to the letters of these extensions.
    char lowered[3] = {asciiLower(extension[0]), asciiLower(extension[1]), asciiLower(extension[2])};
    std::string_view text(lowered, 3);
    return text == "mf4" || text == "mfc" || text == "mfe" || text == "mfm";
}

int inputReaderRun(cInputReader_t* reader, const std::vector<std::string>& inputs) {
    if (reader == nullptr) {
        return EXITCODE_FAILURE;
    }
    reader->stopped = false;
    int result = EXITCODE_OK;
    for (const std::string& input : inputs) {
        result |= inputReaderConvertPath(reader, input);
        if (reader->stopped) {
            result = EXITCODE_FAILURE;
            break;
        }
    }
    inputReaderDeleteConverted(reader);
    return result;
}

namespace {

// One path of the walk; named: given on the command line, not found inside a folder.
int convertEntry(cInputReader_t* reader, std::string_view inputPath, bool named) {
    if (reader == nullptr) {
        return EXITCODE_FAILURE;
    }
    cFsStat_t status{};
    if (!fsStat(reader->root, inputPath, &status)) {
        LOG_FATAL("Error during stat of %.*s, exiting", pathLength(inputPath), inputPath.data());
        reader->stopped = true;
        return EXITCODE_FAILURE;
    }
    switch (status.type) {
    case FS_ENTRY_DIR:
        // A folder named twice, or a link back into the walk, would convert its files again.
        if (!enterFolderOnce(reader, status)) {
            LOG_WARN("Folder %.*s was walked before in this run, skipped", pathLength(inputPath), inputPath.data());
            return EXITCODE_OK;
        }
        return convertFolder(reader, inputPath);
    case FS_ENTRY_FILE:
        if (!inputReaderAcceptsFile(inputPath)) {
            // Folders hold other files too; a file named on its own was meant to be converted.
            if (!named) {
                return EXITCODE_OK;
            }
            LOG_ERROR("Input file %.*s is not a bus log (.mf4, .mfc, .mfe or .mfm), not converted",
                      pathLength(inputPath), inputPath.data());
            return EXITCODE_CONVERSION_FAILED;
        }
        return convertAcceptedFile(reader, inputPath, status.size);
    case FS_ENTRY_MISSING:
        LOG_ERROR("Could not find input file/folder %.*s", pathLength(inputPath), inputPath.data());
        return EXITCODE_INPUT_NOT_FOUND;
    default:
        LOG_ERROR("Input %.*s is neither a file nor a folder, not converted", pathLength(inputPath), inputPath.data());
        return EXITCODE_FAILURE;
    }
}

}  // namespace

int inputReaderConvertPath(cInputReader_t* reader, std::string_view inputPath) {
    return convertEntry(reader, inputPath, true);
}
