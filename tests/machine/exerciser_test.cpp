// The Z80 instruction exercisers on the real core through the CP/M harness. Each group of
// instructions is run over many operand and flag combinations and its CRC compared with one
// taken from a real Z80; the whole run's instruction count and duration in T-states are checked
// too, so that an instruction taking the wrong time fails as loudly as a wrong flag. They run
// billions of instructions: an optimised build only.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>

#include "machine/cpm_harness.h"
#include "support/test_data.h"

namespace {

struct ExerciserResult {
    bool finished;
    uint64_t instructions, t_states;
    bool complete; // "Tests complete" printed
    std::set<std::string> passed, failed;
    std::string output;
};

void collect(char c, void* context) {
    static_cast<std::string*>(context)->push_back(c);
}

// A group's line: its name padded with dots, then "OK" or "ERROR **** crc expected:... found:...".
ExerciserResult run_exerciser(const std::string& name) {
    ExerciserResult result{};
    std::string error;
    if (!cpm_load_file((test_z80_dir() + "/" + name).c_str(), error)) {
        ADD_FAILURE() << error;
        return result;
    }
    CpmRun run = cpm_run(collect, &result.output, 0);
    result.finished = run.finished;
    result.instructions = run.instructions;
    result.t_states = run.t_states;
    cpm_close();
    // The exercisers end their lines with LF CR.
    std::string text;
    for (char c : result.output)
        if (c != '\r') text.push_back(c);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "Tests complete") result.complete = true;
        size_t dots = line.find("..");
        if (dots == std::string::npos) continue;
        std::string group = line.substr(0, dots);
        if (line.find("OK", dots) != std::string::npos) result.passed.insert(group);
        if (line.find("ERROR", dots) != std::string::npos) result.failed.insert(group);
    }
    return result;
}

// Each exerciser with what it must print and how long it must take. The CRCs each group expects
// are inside the exerciser and were taken from a real Z80; the instruction count and the total
// were taken from this core once it passed every group, with every instruction stretched onto
// whole microseconds as on the CPC (z80_timing_test.cpp pins each opcode's time on its own). Both
// exercisers run the same instructions and differ only in the flag bits their CRCs cover.
struct Exerciser {
    const char* file;
    uint64_t instructions;
    uint64_t t_states;
};
constexpr Exerciser DOCUMENTED_FLAGS = {"zexdoc.com", 5'764'169'746, 56'465'450'688};
// With all eight flag bits checked, bits 5 and 3 included (BIT on a memory operand shows the
// chip's internal address latch there).
constexpr Exerciser ALL_FLAGS = {"zexall.com", 5'764'169'746, 56'465'450'688};

void expect_every_group_passes_in_its_time(const Exerciser& exerciser) {
    ExerciserResult result = run_exerciser(exerciser.file);
    EXPECT_TRUE(result.finished);
    EXPECT_TRUE(result.complete) << result.output;
    EXPECT_FALSE(result.passed.empty());
    EXPECT_TRUE(result.failed.empty()) << result.output;
    EXPECT_EQ(result.instructions, exerciser.instructions);
    EXPECT_EQ(result.t_states, exerciser.t_states);
}

TEST(Exerciser, DocumentedFlagsPassInEveryGroupInTheirTime) {
    REQUIRE_Z80_EXERCISERS();
    expect_every_group_passes_in_its_time(DOCUMENTED_FLAGS);
}

TEST(Exerciser, AllFlagsPassInEveryGroupInTheirTime) {
    REQUIRE_Z80_EXERCISERS();
    expect_every_group_passes_in_its_time(ALL_FLAGS);
}

} // namespace
