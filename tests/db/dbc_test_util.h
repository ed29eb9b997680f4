// Loading DBC texts written by a test, and reading the log lines the load wrote.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/stream.h"
#include "db/db.h"
#include "db/dbc_load.h"
#include "support/common/captured_stderr.h"
#include "support/common/temp_folder.h"

namespace dbctest {

struct DbDeleter {
    void operator()(cDb_t* db) const { dbFree(db); }
};
using DbPtr = std::unique_ptr<cDb_t, DbDeleter>;

// "E Failed to load signal X": the level letter and the message of each log line, context dropped.
inline std::vector<std::string> logMessages(const std::string& text) {
    std::vector<std::string> messages;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Date and time take 19 characters; then process id and thread id, each padded with blanks.
        size_t pos = 19;
        for (int field = 0; field < 2; ++field) {
            while (pos < line.size() && line[pos] == ' ') {
                ++pos;
            }
            while (pos < line.size() && line[pos] != ' ') {
                ++pos;
            }
            ++pos;
        }
        if (pos < line.size()) {
            messages.push_back(line.substr(pos));
        }
    }
    return messages;
}

// "Selector{[1,1]:A,B;[2,2]:C},Speed": the signal tree of a message in placement order.
inline std::string render(const std::vector<cDbSignal_t>& signals) {
    std::string text;
    for (const cDbSignal_t& signal : signals) {
        if (!text.empty()) {
            text += ",";
        }
        text += signal.name;
        if (!signal.groups.empty()) {
            text += "{";
            for (size_t i = 0; i < signal.groups.size(); ++i) {
                const cDbMuxGroup_t& group = signal.groups[i];
                text += (i ? ";[" : "[") + std::to_string(group.from) + "," + std::to_string(group.to) + "]:" +
                        render(group.signals);
            }
            text += "}";
        }
    }
    return text;
}

// Loads text from a file in a temporary folder at the most verbose level and keeps the log lines.
struct Loaded {
    DbPtr db;
    std::vector<std::string> log;
    cDbcLoadReport_t report;
};

inline Loaded loadText(const std::string& text) {
    TempFolder folder;
    folder.writeFile("test.dbc", text);
    cStream_t* stream = streamFileOpen(folder.file("test.dbc").c_str(), FILE_STREAM_READ);
    Loaded loaded;
    const int32_t savedLevel = logOutputLevel;
    {
        CapturedStderr captured;
        logSetOutputLevel(LOG_LEVEL_INFO);
        loaded.db.reset(dbcLoad(stream, &loaded.report));
        logSetOutputLevel(savedLevel);
        loaded.log = logMessages(captured.text());
    }
    streamClose(stream);
    return loaded;
}

}  // namespace dbctest
