// The source tree keeps one convention for work still open: a comment "// TODO: " saying what is
// missing and why. No other marker (WIRING, FIXME, XXX, HACK, TODO without its colon) is used, so
// that one search finds everything left to do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

TEST(SourceTree, OpenWorkIsMarkedOnlyAsTodoWithAColon) {
    const std::regex other_marker(R"(\b(WIRING|FIXME|HACK)\b|\bXXX\b|\bTODO\b(?!: ))");
    int files = 0;
    for (const char* folder : {"base", "machine", "media", "host", "session", "menu", "app", "tools", "tests"}) {
        const std::filesystem::path root = std::filesystem::path(HANDCPC_SOURCE_DIR) / folder;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            if (entry.path().filename() == "source_tree_test.cpp") continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number)
                EXPECT_FALSE(std::regex_search(line, other_marker)) << entry.path().string() << ":" << number << ": " << line;
        }
    }
    EXPECT_GT(files, 50) << "the source tree was not found at " << HANDCPC_SOURCE_DIR;
}

}  // namespace
