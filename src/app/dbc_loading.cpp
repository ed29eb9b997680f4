// Start-up work of the converter: find, load and optionally dump the DBC databases per bus channel.
#include <new>
#include <string_view>

#include "app/dbc_loading.h"
#include "app/passwords.h"
#include "core/ascii.h"
#include "core/fs.h"
#include "core/log.h"
#include "core/out_of_memory.h"
#include "core/path.h"
#include "core/stream.h"
#include "db/db_json.h"
#include "db/pcre_pattern.h"
#include "db/dbc_load.h"

namespace {

constexpr const char* kDbcArgPattern = R"re(^dbc-(can|lin)(\d+)=(.+\.dbc)$)re";

struct cDbcArg_t {
    bool lin = false;
    uint8_t channel = 0;
    std::string path;
};

// 1..255; leading zeros are allowed, any value above 255 on the way is refused.
bool parseChannel(std::string_view digits, uint8_t* channel) {
    uint32_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 255) {
            return false;
        }
    }
    if (value == 0) {
        return false;
    }
    *channel = static_cast<uint8_t>(value);
    return true;
}

// "$" must not accept a final line feed before the end: the whole argument is the path.
bool splitDbcArg(const std::string& arg, cDbcArg_t* out) {
    cPcrePattern_t pattern;
    if (!pattern.compile(kDbcArgPattern, PCRE2_DOLLAR_ENDONLY)) {
        return false;
    }
    const int rc = pattern.match(arg);
    if (rc < 4) {
        return false;
    }
    out->lin = pattern.group(arg, rc, 1) == "lin";
    if (!parseChannel(pattern.group(arg, rc, 2), &out->channel)) {
        return false;
    }
    out->path.assign(pattern.group(arg, rc, 3));
    return true;
}

bool endsWithDbcAnyCase(const std::string& name) {
    if (name.size() < 4) {
        return false;
    }
    static constexpr char kSuffix[] = ".dbc";
    for (size_t i = 0; i < 4; ++i) {
        if (asciiLower(name[name.size() - 4 + i]) != kSuffix[i]) {
            return false;
        }
    }
    return true;
}

// The map takes the database; false (database not taken) when memory runs out.
bool storeDb(cDbChannelMap_t* map, uint8_t channel, cDb_t* db) {
    std::vector<cDb_t*>* slot = nullptr;
    try {
        slot = &(*map)[channel];
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return false;
    }
    try {
        slot->push_back(db);
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        if (slot->empty()) {
            map->erase(channel);  // an empty channel must not count as a loaded database
        }
        return false;
    }
    return true;
}

// Whether the open stream holds exactly the bytes of the file at path; the stream is left at its start.
bool sameBytes(cStream_t* stream, const std::string& path) {
    cStream_t* other = fsLocalOpenRegularFile(path);
    std::string mine;
    std::string theirs;
    const bool same = other != nullptr && streamReadWhole(stream, streamSize(stream), &mine) &&
                      streamReadWhole(other, streamSize(other), &theirs) && mine == theirs;
    streamClose(other);
    return streamSeek(stream, 0, STREAM_SEEK_SET) == 0 && same;
}

// The file already loaded into this channel with the same bytes as the open stream, or null.
const cDbcLoadedFile_t* loadedTwin(const cOptions_t* options, const cDbcArg_t& arg, cStream_t* stream) {
    const int64_t size = streamSize(stream);
    for (const cDbcLoadedFile_t& loaded : options->dbcFiles) {
        if (loaded.lin == (arg.lin ? 1 : 0) && loaded.channel == arg.channel && loaded.size == size &&
            sameBytes(stream, loaded.path)) {
            return &loaded;
        }
    }
    return nullptr;
}

void freeDbMap(cDbChannelMap_t* map) {
    for (auto& [channel, dbs] : *map) {
        for (auto it = dbs.rbegin(); it != dbs.rend(); ++it) {
            dbFree(*it);
        }
    }
    cDbChannelMap_t().swap(*map);
}

}  // namespace

void optionsDiscoverDbcFiles(std::vector<std::string>* dbcArgs) {
    std::string folder;
    if (!pathCurrentDir(&folder)) {
        return;
    }
    cFileSystem_t* fs = fsLocalCreate(folder);
    if (fs == nullptr) {
        return;
    }
    try {
        cFsListing_t listing;
        fsList(fs, "", &listing);
        for (const auto& [name, status] : listing) {
            size_t dash = name.find('-');
            if (status.type != FS_ENTRY_FILE || !endsWithDbcAnyCase(name) || dash == std::string::npos) {
                continue;
            }
            std::string arg = "dbc-";
            arg.append(name, 0, dash);
            arg += '=';
            fsJoin(fs, name, &arg);
            dbcArgs->push_back(std::move(arg));
        }
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
    }
    fsFree(fs);
}

namespace {

// The dump's file (a name in the working folder) is the password file: by name, or the same file.
bool isPasswordFile(const std::string& fileName, const std::string& passwordPath) {
    std::string folder;
    if (pathCurrentDir(&folder) && folder + fileName == passwordPath) {
        return true;
    }
    cFsStat_t dump{};
    cFsStat_t passwords{};
    return fsLocalStat(nullptr, fileName, &dump) && fsLocalStat(nullptr, passwordPath, &passwords) &&
           dump.type == FS_ENTRY_FILE && passwords.type == FS_ENTRY_FILE && (dump.device != 0 || dump.node != 0) &&
           dump.device == passwords.device && dump.node == passwords.node;
}

}  // namespace

void optionsDumpDb(const cDb_t* db, const std::string& dbcPath, const std::string& passwordPath) {
    size_t slash = dbcPath.rfind('/');
    std::string base = slash == std::string::npos ? dbcPath : dbcPath.substr(slash + 1);
    if (base.size() < 5 || base.compare(base.size() - 4, 4, ".dbc") != 0) {
        LOG_ERROR("Could not dump %s", dbcPath.c_str());
        return;
    }
    std::string fileName = base.substr(0, base.size() - 3) + "json";
    // A DBC file named passwords.dbc would overwrite the keys of every later run.
    if (isPasswordFile(fileName, passwordPath)) {
        LOG_ERROR("Could not dump %s onto the password file %s", dbcPath.c_str(), fileName.c_str());
        return;
    }
    LOG_INFO("Dumping DB %s to %s", dbcPath.c_str(), fileName.c_str());
    std::string text = dbToJson(db);
    cStream_t* out = streamFileOpen(fileName.c_str(), FILE_STREAM_WRITE);
    if (out == nullptr) {
        LOG_ERROR("Could not open %s for output of DBC dump", fileName.c_str());
        return;
    }
    // A short write or a failed flush on close loses the end of the text just as an error does.
    int64_t written = streamWrite(out, text.data(), text.size());
    bool closed = streamClose(out) == 0;
    if (written < 0 || static_cast<uint64_t>(written) != text.size() || !closed) {
        LOG_ERROR("Could not write DBC dump to %s", fileName.c_str());
    }
}

bool optionsLoadDbcArg(cOptions_t* options, const std::string& arg) {
    cDbcArg_t parsed;
    if (!splitDbcArg(arg, &parsed)) {
        LOG_ERROR("Invalid argument: %s", arg.c_str());
        return false;
    }
    cStream_t* stream = fsLocalOpenRegularFile(parsed.path);
    if (stream == nullptr) {
        LOG_ERROR("Failed to open DBC file: %s", parsed.path.c_str());
        return false;
    }
    // A copy beside the original (found by discovery, or named twice) would double every row.
    if (const cDbcLoadedFile_t* twin = loadedTwin(options, parsed, stream)) {
        LOG_WARN("DBC file %s holds the same bytes as %s, loaded once for this channel", parsed.path.c_str(),
                 twin->path.c_str());
        streamClose(stream);
        return true;
    }
    cDbcLoadReport_t report;
    cDb_t* db = dbcLoad(stream, &report);
    if (db == nullptr) {
        LOG_ERROR("Failed to load DBC file: %s", parsed.path.c_str());
        streamClose(stream);
        return false;
    }
    if (report.linesLeftOut == 0) {
        LOG_INFO("Successfully loaded DBC file: %s", parsed.path.c_str());
    } else {
        // The lines' own errors do not name the file; with several databases this one does.
        LOG_ERROR("DBC file %s not used whole, lines left out: %u", parsed.path.c_str(), report.linesLeftOut);
    }
    // A database that lost lines, or never had a message, decodes less than the file was meant to:
    // it is kept for the frames it does know, but the file counts as not used whole.
    bool whole = report.linesLeftOut == 0;
    if (db->messages.empty()) {
        LOG_ERROR("DBC file %s holds no messages", parsed.path.c_str());
        whole = false;
    }
    // The bus word alone picks the map, whatever bus the file declares.
    cDbChannelMap_t* map = parsed.lin ? &options->linDbs : &options->canDbs;
    if (!storeDb(map, parsed.channel, db)) {
        dbFree(db);
        streamClose(stream);
        return false;
    }
    try {
        options->dbcFiles.push_back(
            cDbcLoadedFile_t{static_cast<uint8_t>(parsed.lin ? 1 : 0), parsed.channel, streamSize(stream), parsed.path});
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
    }
    if (options->dbDump == 1) {
        optionsDumpDb(db, parsed.path, optionsPasswordFilePath(options));
    }
    streamClose(stream);
    return whole;
}

bool optionsToolPostParse(cOptions_t* options) {
    if (options->dbcArgs.empty()) {
        optionsDiscoverDbcFiles(&options->dbcArgs);
    }
    // Every argument is tried; only the count of loaded databases decides whether the run goes on.
    for (const std::string& arg : options->dbcArgs) {
        try {
            if (!optionsLoadDbcArg(options, arg)) {
                options->dbcUnusable = 1;
            }
        } catch (const std::bad_alloc&) {
            outOfMemoryNote();
            options->dbcUnusable = 1;
        }
    }
    if (options->canDbs.empty() && options->linDbs.empty()) {
        LOG_ERROR("No DBC files found");
        return false;
    }
    return true;
}

void optionsToolCleanup(cOptions_t* options) {
    std::vector<std::string>().swap(options->dbcArgs);
    std::vector<cDbcLoadedFile_t>().swap(options->dbcFiles);
    freeDbMap(&options->canDbs);
    freeDbMap(&options->linDbs);
}
