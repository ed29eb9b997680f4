// Load time of a large generated DBC file and of a quarter of it: loading must grow linearly.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/stream.h"
#include "db/dbc_load.h"
#include "support/common/temp_folder.h"
#include "support/dbc/dbc_text.h"

namespace {

// Ten signals per message; every tenth message is multiplexed, every fiftieth with SG_MUL_VAL_
// ranges, and messages carry the attribute values and comments that editors write.
std::string generate(uint32_t messages) {
    // The attributes that receive values in tail are defined here, ahead of their use.
    dbcfixture::DbcText text;
    text.header("Gateway Body")
        .networkString("BusType", "CAN")
        .definition("BO_", "GenMsgCycleTime", "INT 0 65535")
        .definition("BO_", "TransportProtocolType", "STRING ")
        .definition("BO_", "MessageIgnore", "INT 0 1")
        .definition("SG_", "SignalIgnore", "INT 0 1")
        .definition("SG_", "GenSigStartValue", "INT 0 10000")
        .defaultValue("GenMsgCycleTime", "100")
        .defaultValue("MessageIgnore", "0")
        .defaultValue("SignalIgnore", "0");
    // Collects the comments, attribute values, value tables and multiplexing ranges. They name
    // messages and signals by id, and a DBC file lists them after the message sections, so tail is
    // appended once the messages are complete.
    std::string tail;
    for (uint32_t m = 0; m < messages; ++m) {
        // The first 2000 messages get standard ids, which fit in 11 bits. Later ones set bit 31,
        // the DBC mark for an extended id: m = 2000 becomes 0x801007D0. Ids stay unique either
        // way.
        const uint32_t id = (m < 2000) ? m : (0x80000000u | (0x100000u + m));
        const std::string name = "Message_" + std::to_string(m);
        text.message(id, name, 8);
        const bool multiplexed = m % 10 == 0;
        for (uint32_t s = 0; s < 10; ++s) {
            dbcfixture::Signal signal;
            signal.name = name + "_Signal_" + std::to_string(s);
            // Signals of 4 bits every 6 bits never overlap, and the last one covers bits 54 to 57,
            // inside the 8 bytes.
            signal.startBit = s * 6;
            signal.bitLength = 4;
            signal.factor = "0.25";
            signal.offset = "-40";
            signal.min = "-40";
            // Written with a plus sign and an exponent so that the load also parses this form of
            // number.
            signal.max = "+3.5e+01";
            signal.unit = "degC";
            if (multiplexed) {
                // Signal 0 is the multiplexor and the others cycle through three selector values:
                // signal 4 gets m1, signal 6 gets m0.
                signal.indicator = s == 0 ? "M" : "m" + std::to_string(s % 3);
            }
            text.signal(signal);
        }
        text.line("");
        tail += "CM_ BO_ " + std::to_string(id) + " \"Comment of " + name + "\";\n";
        tail += "BA_ \"GenMsgCycleTime\" BO_ " + std::to_string(id) + " 20;\n";
        tail += "BA_ \"GenSigStartValue\" SG_ " + std::to_string(id) + " " + name + "_Signal_1 7;\n";
        if (m % 7 == 0) {
            tail += "BA_ \"TransportProtocolType\" BO_ " + std::to_string(id) + " \"ISOTP\";\n";
        }
        if (m % 13 == 0) {
            tail += "BA_ \"SignalIgnore\" SG_ " + std::to_string(id) + " " + name + "_Signal_2 1;\n";
        }
        tail += "VAL_ " + std::to_string(id) + " " + name + "_Signal_3 0 \"Off\" 1 \"On\" ;\n";
        // A multiple of 50 is also a multiple of 10, so these messages are multiplexed and
        // Signal_0 really is a multiplexor. Signal s is given the range s to s + 2; neighbouring
        // ranges overlap, so value 5 selects signals 3, 4 and 5.
        if (m % 50 == 0) {
            for (uint32_t s = 1; s < 10; ++s) {
                tail += "SG_MUL_VAL_ " + std::to_string(id) + " " + name + "_Signal_" + std::to_string(s) + " " +
                        name + "_Signal_0 " + std::to_string(s) + "-" + std::to_string(s + 2) + ";\n";
            }
        }
    }
    return text.text() + tail;
}

// Messages whose multiplexors nest levels deep (the loader's limit is 256), written bottom-up: each
// pass of the build can place only the next level, so the passes are as many as the levels.
std::string generateNestedBottomUp(uint32_t messages, uint32_t levels) {
    dbcfixture::DbcText text;
    text.header().networkString("BusType", "CAN");
    for (uint32_t m = 1; m <= messages; ++m) {
        text.message(m, "Nested_" + std::to_string(m), 8);
        // Deepest level first, so that each signal appears before its parent; Level_0 follows
        // after the loop. levels must be at least 1, because levels - 1 is unsigned and would wrap
        // at 0. The mark m0M makes a signal both multiplexed and a multiplexor.
        for (uint32_t level = levels - 1; level > 0; --level) {
            text.signal({.name = "Level_" + std::to_string(level), .indicator = "m0M", .bitLength = 1});
        }
        text.signal({.name = "Level_0", .indicator = "M", .bitLength = 1});
        for (uint32_t level = 1; level < levels; ++level) {
            // With several multiplexors in one message, m0 alone does not tell which one selects
            // the signal. This names the parent, so Level_3 hangs under Level_2 for value 0.
            text.mulVal(m, "Level_" + std::to_string(level), "Level_" + std::to_string(level - 1), 0, 0);
        }
    }
    return text.text();
}

// Counts the multiplexor itself and then descends into its groups, so the recursion is as deep as
// the nesting. A signal present in several groups is counted once for each of them.
size_t countSignals(const std::vector<cDbSignal_t>& signals) {
    size_t count = 0;
    for (const cDbSignal_t& signal : signals) {
        ++count;
        for (const cDbMuxGroup_t& group : signal.groups) {
            count += countSignals(group.signals);
        }
    }
    return count;
}

struct Result {
    double milliseconds = 0.0;
    size_t messages = 0;
    size_t signals = 0;
    size_t bytes = 0;
};

// The file is written once but opened anew in each round, since a load consumes its stream.
// Opening and counting stay outside the clock, while reading and parsing fall inside it. The
// fastest round is kept, as disturbances from the rest of the system only add time.
Result timeLoad(const TempFolder& folder, const std::string& name, const std::string& text, int rounds) {
    folder.writeFile(name, text);
    Result result;
    result.bytes = text.size();
    for (int round = 0; round < rounds; ++round) {
        cStream_t* stream = streamFileOpen(folder.file(name).c_str(), FILE_STREAM_READ);
        const auto start = std::chrono::steady_clock::now();
        cDb_t* db = dbcLoad(stream);
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Closed before the result is checked, so a failed load releases the stream as well.
        streamClose(stream);
        if (db == nullptr) {
            std::fprintf(stderr, "loading %s failed\n", name.c_str());
            std::exit(1);
        }
        result.messages = db->messages.size();
        // Reset in each round because the loop below adds to it; otherwise three rounds would
        // report three times the signals.
        result.signals = 0;
        for (const auto& [key, msg] : db->messages) {
            result.signals += countSignals(msg.signals);
        }
        dbFree(db);
        // The first round must be taken unconditionally: milliseconds starts at 0, and no measured
        // time would be below that.
        if (round == 0 || elapsed < result.milliseconds) {
            result.milliseconds = elapsed;
        }
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    TempFolder folder;
    // 5000 against 20000 messages gives the factor of four behind the linear figure printed below.
    const Result quarter = timeLoad(folder, "quarter.dbc", generate(5000), rounds);
    const Result full = timeLoad(folder, "full.dbc", generate(20000), rounds);
    // The message count stays at 50 while the depth grows fourfold, from 64 to 256 levels. One
    // pass per level over four times the signals makes 4 * 4 = 16 times the work, which is the
    // quadratic figure printed below; a ratio near 4 would mean linear growth.
    const Result shallow = timeLoad(folder, "shallow.dbc", generateNestedBottomUp(50, 64), rounds);
    const Result deep = timeLoad(folder, "deep.dbc", generateNestedBottomUp(50, 256), rounds);
    std::printf("DBC load, best of %d\n", rounds);
    std::printf("  quarter: %5zu messages, %6zu signals, %5.1f MiB: %7.1f ms, %5.1f MiB/s\n", quarter.messages,
                quarter.signals, quarter.bytes / 1048576.0, quarter.milliseconds, quarter.bytes / 1048576.0 / (quarter.milliseconds / 1000));
    std::printf("  full:    %5zu messages, %6zu signals, %5.1f MiB: %7.1f ms, %5.1f MiB/s\n", full.messages,
                full.signals, full.bytes / 1048576.0, full.milliseconds, full.bytes / 1048576.0 / (full.milliseconds / 1000));
    std::printf("  full / quarter: %.2f (4.00 is linear)\n", full.milliseconds / quarter.milliseconds);
    std::printf("  50 messages nested bottom-up: %zu signals %.1f ms, %zu signals %.1f ms: %.2f (16.00 is quadratic)\n",
                shallow.signals, shallow.milliseconds, deep.signals, deep.milliseconds,
                deep.milliseconds / shallow.milliseconds);
    return 0;
}
