#include "db/dbc_parser.h"

#include "core/ascii.h"
#include "core/log.h"
#include "core/out_of_memory.h"
#include "db/dbc_strings.h"

#include <cstdint>
#include <new>

namespace {

// The keyword and then a blank or a tab.
bool hasKeyword(std::string_view line, std::string_view keyword) {
    return line.size() > keyword.size() && line.compare(0, keyword.size(), keyword) == 0 &&
           (line[keyword.size()] == ' ' || line[keyword.size()] == '\t');
}

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Takes over record and appends it to list; logs and releases it when the list cannot grow.
template <typename Record>
bool append(std::vector<std::unique_ptr<Record>>* list, Record* record) {
    std::unique_ptr<Record> owned(record);
    try {
        list->push_back(std::move(owned));
        return true;
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        return false;
    }
}

// A message or signal line that yields nothing would take its signals with it without a word.
void reportLeftOut(cDbcParser_t* parser, std::string_view line) {
    constexpr size_t shownBytes = 80;
    dbcCountLeftOut(parser);
    LOG_ERROR("DBC line %llu not understood, left out: %.*s", static_cast<unsigned long long>(parser->lineNumber),
              static_cast<int>(line.size() < shownBytes ? line.size() : shownBytes), line.data());
}

// A line that trimming left with a carriage return in front of its keyword fits no keyword either.
bool beginsWithAfterBlanks(std::string_view line, std::string_view keyword) {
    const size_t start = line.find_first_not_of(" \t\r");
    return start != std::string_view::npos && hasKeyword(line.substr(start), keyword);
}

void addBa(cDbcParser_t* parser, cDbcBaRecord_t* record) {
    if (!dbcBaAdmitted(record)) {
        dbcBaRecordDrop(record);
        delete record;
        return;
    }
    if (!append(&parser->baRecords, record)) {
        return;
    }
    try {
        // The first value in file order counts; emplace keeps an existing entry.
        parser->baIndex.emplace(
            dbcBaIndexKey(record->name, record->objectType, record->objectId, record->objectName), record);
    } catch (const std::bad_alloc&) {
        outOfMemoryNote();
        parser->baRecords.pop_back();
    }
}

}  // namespace

void dbcCountLeftOut(cDbcParser_t* parser) {
    if (parser->linesLeftOut < UINT32_MAX) {
        ++parser->linesLeftOut;
    }
}

std::string dbcBaIndexKey(std::string_view name, uint32_t objectType, uint32_t objectId,
                          std::string_view objectName) {
    std::string key;
    key.reserve(name.size() + objectName.size() + 24);
    for (char c : name) {
        key.push_back(asciiLower(c));
    }
    key.push_back('\n');  // no name holds a line feed
    key.append(std::to_string(objectType));
    key.push_back('\n');
    key.append(std::to_string(objectId));
    key.push_back('\n');
    key.append(objectName);
    return key;
}

void dbcSplitLines(cDbcParser_t* parser, std::string_view text) {
    size_t start = 0;
    parser->lineNumber = 0;
    while (true) {
        ++parser->lineNumber;
        const size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Carriage returns first, then blanks and tabs in any order: they indent and pad lines.
        line = dbcTrimByte(line, '\r');
        while (!line.empty() && isBlankOrTab(line.front())) {
            line.remove_prefix(1);
        }
        while (!line.empty() && isBlankOrTab(line.back())) {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            dbcParseLine(parser, line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
}

void dbcParseLine(cDbcParser_t* parser, std::string_view line) {
    if (hasKeyword(line, "BA_DEF_")) {
        cDbcBaDefRecord_t* record = dbcParseBaDef(parser, line);
        if (record == nullptr) {
            return;
        }
        if (!dbcBaDefAdmitted(record)) {
            delete record;
            return;
        }
        append(&parser->baDefRecords, record);
    } else if (hasKeyword(line, "BA_DEF_DEF_")) {
        cDbcBaDefDefRecord_t* record = dbcParseBaDefDef(parser, line);
        if (record != nullptr) {
            append(&parser->baDefDefRecords, record);
        }
    } else if (hasKeyword(line, "BA_")) {
        cDbcBaRecord_t* record = dbcParseBa(parser, line);
        if (record != nullptr) {
            addBa(parser, record);
        }
    } else if (hasKeyword(line, "BO_")) {
        cDbcBoRecord_t* record = dbcParseBo(parser, line);
        // A BO_ line without a record ends the current message: the SG_ lines below it must not
        // join the message before it and be decoded from that message's bytes.
        parser->curMsgDropped = 1;
        if (record == nullptr) {
            reportLeftOut(parser, line);
            return;
        }
        parser->curMsgId = record->id;
        record->ignored = 0;
        if (append(&parser->boRecords, record)) {
            parser->curMsgDropped = 0;
        }
    } else if (hasKeyword(line, "SG_")) {
        cDbcSgRecord_t* record = dbcParseSg(parser, line);
        if (record == nullptr) {
            reportLeftOut(parser, line);
            return;
        }
        if (parser->curMsgDropped) {
            delete record;
            return;
        }
        record->msgId = parser->curMsgId;
        record->ignored = 0;
        append(&parser->sgRecords, record);
    } else if (hasKeyword(line, "SG_MUL_VAL_")) {
        cDbcSgMulValRecord_t* record = dbcParseSgMulVal(parser, line);
        if (record != nullptr) {
            append(&parser->sgMulValRecords, record);
        }
    } else if (hasKeyword(line, "SIG_VALTYPE_")) {
        cDbcSigValtypeRecord_t* record = dbcParseSigValtype(parser, line);
        if (record != nullptr) {
            append(&parser->sigValtypeRecords, record);
        }
    } else if (beginsWithAfterBlanks(line, "BO_") || beginsWithAfterBlanks(line, "SG_")) {
        reportLeftOut(parser, line);
    }
}
