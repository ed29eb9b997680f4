// Where an output file lies: device folder, message folder with its multiplexor and address parts,
// then date, session and split.
#include <cstdio>

#include "pipeline/csv_writer.h"

namespace {

// Output longer than 63 characters is cut to fit the buffer, since snprintf returns the full
// length it wanted; a negative result appends nothing.
void appendFormatted(std::string* out, const char* format, auto... arguments) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, format, arguments...);
    if (length > 0) {
        out->append(text, static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1);
    }
}

}  // namespace

std::string csvWriterSanitizeName(std::string_view text) {
    std::string name;
    size_t position = 0;
    while (position < text.size()) {
        const auto first = static_cast<unsigned char>(text[position]);
        // The lead byte gives the length of a UTF-8 sequence, so a non-ASCII character is dropped
        // whole: "Öl_Temp 1" becomes "lTemp1".
        const size_t length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
        // A sequence cut off by the end of the text ends the scan; the characters gathered so far
        // are kept.
        if (position + length > text.size()) {
            break;
        }
        if ((first >= '0' && first <= '9') || (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) {
            name += static_cast<char>(first);
        }
        position += length;
    }
    return name;
}

std::string csvWriterDeviceName(std::string_view serialNumber) {
    std::string name = csvWriterSanitizeName(serialNumber);
    if (name.size() > 15) {
        name.resize(15);
    }
    return name;
}

std::string csvWriterBuildPath(const cCsvWriter_t* writer, const cCsvFileKey_t* key,
                               const cDbDecodeResult_t* result) {
    std::string path = writer->device.c_str();  // up to its first zero byte
    path += writer->rootSuffix;
    path += key->frameType == 1 ? "/CAN" : "/LIN";
    appendFormatted(&path, "%u", static_cast<unsigned>(key->channel));
    path += '_';
    path += csvWriterSanitizeName(result->msg->name);

    // Where a multiplexor's value lies in several groups, the folder names the first, and no multiplexor
    // nested in the others: their groups would read as lying below the first.
    for (const cDbDecodedGroup_t& decoded : result->groups) {
        if (decoded.namesPath == 0) {
            continue;
        }
        path += '_';
        path += csvWriterSanitizeName(decoded.multiplexor->name);
        appendFormatted(&path, "_M%02X", static_cast<unsigned>(decoded.group->from));
    }
    if (key->hasSource == 1 && writer->pgnSrcMerge == 0) {
        appendFormatted(&path, "_S%02X", static_cast<unsigned>(key->source));
    }
    if (key->hasDestination == 1 && writer->pgnDstMerge == 0) {
        appendFormatted(&path, "_D%02X", static_cast<unsigned>(key->destination));
    }
    appendFormatted(&path, "/%04i/%02i/%02i/%08u_%08u", static_cast<int>(writer->year), static_cast<int>(writer->month),
                    static_cast<int>(writer->day), static_cast<unsigned>(writer->session),
                    static_cast<unsigned>(writer->split));
    return path;
}
