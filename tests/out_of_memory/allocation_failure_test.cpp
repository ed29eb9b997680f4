// Runs a small conversion (with -d) once for every allocation it makes, with that one allocation
// failing: a run either writes exactly the rows of the run without failure and ends with exit code
// 0, or ends with another code and one log line that says memory ran out, writes no row the sound
// run does not, and keeps its input unless it wrote all of its rows.
// Each run is a child process, so that a failure in set-up that ends the process, or leaves
// something behind, touches no other run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "out_of_memory/failing_allocator.h"
#include "support/common/temp_folder.h"
#include "support/container/container_builder.h"
#include "support/common/text_search.h"
#include "support/mdf/mdf_writer.h"

namespace {

using CsvTree = std::map<std::string, std::string>;

struct Conversion {
    int exitCode = -1;
    uint64_t allocations = 0;
    std::string log;
    CsvTree rows;
    bool inputKept = false;
};

// Four CAN FD frames of message 256 whose payloads live on the heap; Sig is byte 10 of each.
std::string canFdLog() {
    mdfw::MdfWriter writer;
    mdfw::GroupSpec spec = mdfw::busGroup(mdfw::BusKind::CanDataFrame);
    spec.dataBytes = mdfw::DataBytesStorage::SdBlock;
    auto& can = writer.addDataGroup().addGroup(spec);
    for (uint8_t i = 0; i < 4; ++i) {
        std::vector<uint8_t> payload(16, i);
        payload[10] = static_cast<uint8_t>(165 + i);
        can.addFrame(mdfw::canDataFrame(0.25 * i, 1, 0x100, false, payload));
    }
    return writer.build();
}

const char* const kCanFdDbc =
    "VERSION \"\"\nBU_: ECU\nBO_ 256 Fd: 16 ECU\n"
    " SG_ Sig : 80|8@1+ (1,0) [0|255] \"\" ECU\n"
    " SG_ First : 0|8@1+ (1,0) [0|255] \"\" ECU\n"
    "BA_DEF_  \"BusType\" STRING ;\nBA_ \"BusType\" \"CAN FD\";\n";

// Two ISO-TP messages of 20 bytes on 0x7E8, three frames each; Last is their last byte.
std::string isoTpLog() {
    mdfw::MdfWriter writer;
    auto& can = writer.addDataGroup().addGroup(mdfw::BusKind::CanDataFrame);
    for (uint8_t m = 0; m < 2; ++m) {
        std::vector<uint8_t> message(20);
        for (uint8_t i = 0; i < 20; ++i) {
            message[i] = static_cast<uint8_t>(16 * m + i + 1);
        }
        const double at = 0.5 * m;
        std::vector<uint8_t> first = {0x10, 20};
        first.insert(first.end(), message.begin(), message.begin() + 6);
        std::vector<uint8_t> second = {0x21};
        second.insert(second.end(), message.begin() + 6, message.begin() + 13);
        std::vector<uint8_t> third = {0x22};
        third.insert(third.end(), message.begin() + 13, message.end());
        third.push_back(0x55);
        can.addFrame(mdfw::canDataFrame(at, 1, 0x7E8, false, first));
        can.addFrame(mdfw::canDataFrame(at + 0.01, 1, 0x7E8, false, second));
        can.addFrame(mdfw::canDataFrame(at + 0.02, 1, 0x7E8, false, third));
    }
    return writer.build();
}

const char* const kIsoTpDbc =
    "VERSION \"\"\nBU_: ECU Tester\nBO_ 2024 DiagResponse: 20 ECU\n"
    " SG_ Service : 0|8@1+ (1,0) [0|0] \"\" Tester\n"
    " SG_ Odometer : 16|32@1+ (0.1,0) [0|0] \"km\" Tester\n"
    " SG_ Last : 152|8@1+ (1,0) [0|0] \"\" Tester\n"
    "BA_DEF_  \"BusType\" STRING ;\nBA_DEF_ BO_  \"TransportProtocolType\" STRING ;\n"
    "BA_ \"BusType\" \"CAN\";\nBA_ \"TransportProtocolType\" BO_ 2024 \"ISOTP\";\n";

// The CAN FD log compressed, then encrypted with the default password.
std::string layeredCanFdLog() {
    ctrw::EncryptedOptions encryption;
    encryption.password = "secret";
    return ctrw::buildEncrypted(ctrw::buildCompressed(canFdLog(), {}), encryption);
}

struct LogCase {
    const char* name;
    const char* dbc;
    std::string (*log)();
    const char* input;  // under in/
};

const LogCase kCases[] = {
    {"CAN FD payloads", kCanFdDbc, canFdLog, "log.mf4"},
    {"ISO-TP reassembly", kIsoTpDbc, isoTpLog, "log.mf4"},
    {"CAN FD payloads inside both container layers", kCanFdDbc, layeredCanFdLog, "log.mfe"},
};

class AllocationFailure : public ::testing::Test {
protected:
    void writeInputs(const LogCase& c) {
        folder.writeFile("can1.dbc", c.dbc);
        folder.writeFile("passwords.json", "{\"default\": \"secret\"}");
        log = c.log();
        input = std::string("in/") + c.input;
    }

    // One conversion in a child process, failing allocation failAt (0: none).
    Conversion convert(uint64_t failAt) {
        std::vector<std::string> arguments = {"pellomar", "--dbc-can1=" + folder.file("can1.dbc"), "-d", "-O",
                                              folder.file("out"), folder.file("in")};
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::filesystem::remove_all(folder.file("out"));
        std::filesystem::create_directories(folder.file("out"));
        std::filesystem::remove_all(folder.file("in"));  // an input an earlier run kept would be converted too
        folder.writeFile(input, log);
        const std::string logPath = folder.file("log.txt");
        int counts[2];
        if (pipe(counts) != 0) {
            ADD_FAILURE() << "no pipe";
            return {};
        }
        const pid_t child = fork();
        if (child == 0) {
            close(counts[0]);
            const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = open("/dev/null", O_WRONLY);
            dup2(log, 2);
            dup2(null, 1);
            if (chdir(folder.path().c_str()) != 0) {
                _exit(255);
            }
            failing_allocator::arm(failAt);
            const int code = programMain(static_cast<int>(arguments.size()), argv.data());
            const uint64_t allocations = failing_allocator::counted();
            failing_allocator::disarm();
            std::fflush(stdout);
            if (write(counts[1], &allocations, sizeof(allocations)) != sizeof(allocations)) {
                _exit(254);
            }
            _exit(code);
        }
        close(counts[1]);
        Conversion run;
        if (read(counts[0], &run.allocations, sizeof(run.allocations)) != sizeof(run.allocations)) {
            run.allocations = 0;
        }
        close(counts[0]);
        int status = 0;
        waitpid(child, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.log = folder.readFile("log.txt");
        run.rows = folder.files("out/");
        run.inputKept = std::filesystem::exists(folder.file(input));
        return run;
    }

    TempFolder folder;
    std::string log;
    std::string input;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

size_t linesNamingMemory(const std::string& log) {
    size_t count = 0;
    for (const std::string& line : linesOf(log)) {
        count += contains(line, "memory") || contains(line, "allocate") ? 1 : 0;
    }
    return count;
}

// Every CSV file of run is one of sound's, and its lines are lines of that file in the same order.
std::string rowsNotInSoundRun(const CsvTree& sound, const CsvTree& run) {
    for (const auto& [path, text] : run) {
        const auto soundFile = sound.find(path);
        if (soundFile == sound.end()) {
            return "a file the sound run does not write: " + path;
        }
        const std::vector<std::string> soundLines = linesOf(soundFile->second);
        size_t next = 0;
        for (const std::string& line : linesOf(text)) {
            while (next < soundLines.size() && soundLines[next] != line) {
                ++next;
            }
            if (next == soundLines.size()) {
                return "a row the sound run does not write in " + path + ": " + line;
            }
            ++next;
        }
    }
    return "";
}

TEST_F(AllocationFailure, EveryFailedAllocationFailsTheRunOrChangesNothing) {
    for (const LogCase& c : kCases) {
        SCOPED_TRACE(c.name);
        writeInputs(c);
        const Conversion sound = convert(0);
        ASSERT_EQ(sound.exitCode, 0) << sound.log;
        ASSERT_FALSE(sound.inputKept);
        ASSERT_FALSE(sound.rows.empty());
        ASSERT_GT(sound.allocations, 0u);
        for (uint64_t k = 1; k <= sound.allocations; ++k) {
            const Conversion run = convert(k);
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(sound.allocations));
            if (run.exitCode == 0) {
                EXPECT_EQ(run.rows, sound.rows) << run.log;
                continue;
            }
            // The input fails (8) with its own line (the read-ahead block of an input has one of its
            // own), or the run does, with a line of the step that ran out: the command line's own
            // allocator ends the process with 1, a path it could not store is a command-line error.
            const bool saysMemoryRanOut =
                run.exitCode == 8 ? contains(run.log, " E Out of memory while converting " + input + "\n") ||
                                        contains(run.log, " E Could not allocate buffer of size ")
                                  : contains(run.log, "memory");
            EXPECT_TRUE(saysMemoryRanOut) << "exit " << run.exitCode << "\n" << run.log;
            EXPECT_EQ(linesNamingMemory(run.log), 1u) << run.log;
            // A step that failed for want of memory gives no system reason: none was set.
            EXPECT_FALSE(contains(run.log, ": Success\n")) << run.log;
            // Only an input whose rows were all written may be gone (the run can fail after it).
            if (!run.inputKept) {
                EXPECT_EQ(run.rows, sound.rows) << run.log;
            }
            EXPECT_EQ(rowsNotInSoundRun(sound.rows, run.rows), "") << run.log;
        }
    }
}

}  // namespace
