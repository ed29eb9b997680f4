/*
 * Collects the lines of a DBC text in lines_ and joins them on request. Each adding method formats
 * its arguments, appends to lines_ and returns the same object, so calls can be chained. Lines
 * come out in call order, so a signal must directly follow its message, and texts are inserted
 * exactly as given.
 */
#include "support/dbc/dbc_text.h"

namespace dbcfixture {

DbcText& DbcText::header(const std::string& nodes) {
    lines_.push_back("VERSION \"\"");
    lines_.push_back("");
    lines_.push_back("NS_ :");
    lines_.push_back("\tNS_DESC_");
    lines_.push_back("\tCM_");
    lines_.push_back("\tBA_DEF_");
    lines_.push_back("\tBA_");
    lines_.push_back("\tVAL_");
    lines_.push_back("\tSIG_VALTYPE_");
    lines_.push_back("");
    lines_.push_back("BS_:");
    lines_.push_back("");
    lines_.push_back("BU_: " + nodes);
    lines_.push_back("");
    return *this;
}

DbcText& DbcText::line(const std::string& text) {
    lines_.push_back(text);
    return *this;
}

DbcText& DbcText::message(uint32_t id, const std::string& name, uint32_t length, const std::string& transmitter) {
    lines_.push_back("BO_ " + std::to_string(id) + " " + name + ": " + std::to_string(length) + " " + transmitter);
    return *this;
}

// A default signal named Speed gives SG_ Speed : 0|8@1+ (1,0) [0|0] "" Vector__XXX, with one
// leading space.
DbcText& DbcText::signal(const Signal& s) {
    std::string text = " SG_ " + s.name + " ";
    // The indicator brings its own trailing space, so a plain signal keeps a single space before
    // the colon.
    if (!s.indicator.empty()) {
        text += s.indicator + " ";
    }
    // After the @, 0 means big-endian and 1 little-endian; the sign that follows is - for signed
    // values.
    text += ": " + std::to_string(s.startBit) + "|" + std::to_string(s.bitLength) + "@" + (s.bigEndian ? "0" : "1") +
            (s.isSigned ? "-" : "+") + " (" + s.factor + "," + s.offset + ") [" + s.min + "|" + s.max + "] \"" +
            s.unit + "\" " + s.receiver;
    lines_.push_back(text);
    return *this;
}

// Writes one inclusive range; a single multiplexor value 3 is passed as from = to = 3 and becomes
// 3-3.
DbcText& DbcText::mulVal(uint32_t msgId, const std::string& signal, const std::string& multiplexor, uint32_t from,
                         uint32_t to) {
    lines_.push_back("SG_MUL_VAL_ " + std::to_string(msgId) + " " + signal + " " + multiplexor + " " +
                     std::to_string(from) + "-" + std::to_string(to) + ";");
    return *this;
}

DbcText& DbcText::sigValtype(uint32_t msgId, const std::string& signal, uint32_t type) {
    lines_.push_back("SIG_VALTYPE_ " + std::to_string(msgId) + " " + signal + " : " + std::to_string(type) + ";");
    return *this;
}

DbcText& DbcText::networkString(const std::string& name, const std::string& value) {
    lines_.push_back("BA_DEF_  \"" + name + "\" STRING ;");
    if (!value.empty()) {
        lines_.push_back("BA_ \"" + name + "\" \"" + value + "\";");
    }
    return *this;
}

DbcText& DbcText::definition(const std::string& objectWord, const std::string& name,
                             const std::string& typeAndValues) {
    // An empty objectWord yields two spaces before the quoted name, the same form networkString
    // writes; BO_ yields BA_DEF_ BO_ and then two spaces.
    lines_.push_back("BA_DEF_ " + objectWord + (objectWord.empty() ? " " : "  ") + "\"" + name + "\" " +
                     typeAndValues + ";");
    return *this;
}

// The value is not quoted here, so a string default must arrive with its own quotes. The same
// holds for messageValue and signalValue.
DbcText& DbcText::defaultValue(const std::string& name, const std::string& value) {
    lines_.push_back("BA_DEF_DEF_  \"" + name + "\" " + value + ";");
    return *this;
}

DbcText& DbcText::messageValue(const std::string& name, uint32_t msgId, const std::string& value) {
    lines_.push_back("BA_ \"" + name + "\" BO_ " + std::to_string(msgId) + " " + value + ";");
    return *this;
}

DbcText& DbcText::signalValue(const std::string& name, uint32_t msgId, const std::string& signal,
                              const std::string& value) {
    lines_.push_back("BA_ \"" + name + "\" SG_ " + std::to_string(msgId) + " " + signal + " " + value + ";");
    return *this;
}

// Leaves lines_ untouched, so one object can be rendered several times with different line ends.
std::string DbcText::text(const std::string& lineEnd) const {
    std::string result;
    for (const std::string& line : lines_) {
        result += line;
        result += lineEnd;
    }
    return result;
}

}  // namespace dbcfixture
