// The Z80 instruction exercisers on the real core through the CP/M harness. Each group of
// instructions is run over many operand and flag combinations and its CRC compared with one
// taken from a real Z80. They run billions of instructions: an optimised build only.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "machine/cpm_harness.h"
#include "support/test_data.h"

namespace {

struct ExerciserResult {
    bool finished;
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
    result.finished = cpm_run(collect, &result.output, 0).finished;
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

TEST(Exerciser, DocumentedFlagsPassInEveryGroup) {
    REQUIRE_Z80_EXERCISERS();
    ExerciserResult result = run_exerciser("zexdoc.com");
    EXPECT_TRUE(result.finished);
    EXPECT_TRUE(result.complete) << result.output;
    EXPECT_FALSE(result.passed.empty());
    EXPECT_TRUE(result.failed.empty()) << result.output;
}

// With all eight flag bits checked, bits 5 and 3 included (BIT on a memory operand shows the
// chip's internal address latch there).
TEST(Exerciser, AllFlagsPassInEveryGroup) {
    REQUIRE_Z80_EXERCISERS();
    ExerciserResult result = run_exerciser("zexall.com");
    EXPECT_TRUE(result.finished);
    EXPECT_TRUE(result.complete) << result.output;
    EXPECT_FALSE(result.passed.empty());
    EXPECT_TRUE(result.failed.empty()) << result.output;
}

} // namespace
