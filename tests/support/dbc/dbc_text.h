// Builds the text of a DBC file line by line, in the layout DBC editors write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dbcfixture {

// One SG_ line; numbers are texts so that a test can write them in any form ("1E+002", "+127").
struct Signal {
    std::string name{};
    std::string indicator{};  // "", "M", "m3", "m3M", ...
    uint32_t startBit = 0;
    uint32_t bitLength = 8;
    bool bigEndian = false;
    bool isSigned = false;
    std::string factor = "1";
    std::string offset = "0";
    std::string min = "0";
    std::string max = "0";
    std::string unit{};
    std::string receiver = "Vector__XXX";
};

class DbcText {
public:
    // VERSION, NS_ block, BS_ and the node list, as an editor starts every file.
    DbcText& header(const std::string& nodes = "Gateway");
    DbcText& line(const std::string& text);

    DbcText& message(uint32_t id, const std::string& name, uint32_t length,
                     const std::string& transmitter = "Gateway");
    DbcText& signal(const Signal& signal);
    DbcText& mulVal(uint32_t msgId, const std::string& signal, const std::string& multiplexor, uint32_t from,
                    uint32_t to);
    DbcText& sigValtype(uint32_t msgId, const std::string& signal, uint32_t type);

    // A STRING network attribute with its definition; an empty value writes the definition only.
    DbcText& networkString(const std::string& name, const std::string& value);
    // Definition of a message or signal attribute ("BO_" or "SG_") with type and values text.
    DbcText& definition(const std::string& objectWord, const std::string& name, const std::string& typeAndValues);
    DbcText& defaultValue(const std::string& name, const std::string& value);
    DbcText& messageValue(const std::string& name, uint32_t msgId, const std::string& value);
    DbcText& signalValue(const std::string& name, uint32_t msgId, const std::string& signal, const std::string& value);

    // The lines joined, each followed by lineEnd.
    std::string text(const std::string& lineEnd = "\n") const;

private:
    std::vector<std::string> lines_;
};

}  // namespace dbcfixture
