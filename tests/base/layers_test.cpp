// The layers point one way: a file includes headers of its own folder and of the folders below
// it, never of one above. base knows nothing of the CPC; machine is the CPC alone; media reads
// and writes file formats; host is the SDL leaves; session holds the emulator's state and
// policies; menu the screens; app the one loop on top.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

struct Layer {
    const char* folder;
    std::set<std::string> may_include;
};

const std::vector<Layer> LAYERS = {
    {"base", {"base"}},
    {"machine", {"base", "machine"}},
    {"media", {"base", "machine", "media"}},
    {"host", {"base", "machine", "host"}},
    {"session", {"base", "machine", "media", "host", "session"}},
    {"menu", {"base", "machine", "media", "host", "session", "menu"}},
    {"app", {"base", "machine", "media", "host", "session", "menu", "app"}},
};

// The folder of every project header a line includes ("machine/z80.h" -> "machine"); other
// includes (<SDL.h>, "support/...") are not the layers' business.
std::string included_layer(const std::string& line) {
    static const std::regex include(R"(^\s*#\s*include\s*"([a-z_]+)/)");
    std::smatch match;
    if (!std::regex_search(line, match, include)) return {};
    for (const Layer& layer : LAYERS)
        if (match[1] == layer.folder) return match[1];
    return {};
}

TEST(Layers, EveryIncludePointsToTheSameLayerOrOneBelow) {
    int files = 0;
    for (const Layer& layer : LAYERS) {
        const std::filesystem::path root = std::filesystem::path(HANDCPC_SOURCE_DIR) / layer.folder;
        ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::string target = included_layer(line);
                if (target.empty()) continue;
                EXPECT_TRUE(layer.may_include.count(target))
                    << entry.path().string() << ":" << number << ": " << layer.folder << " includes " << target
                    << ": " << line;
            }
        }
    }
    EXPECT_GT(files, 100) << "the source tree was not found at " << HANDCPC_SOURCE_DIR;
}

// The rule itself reads the include lines the way the compiler does.
TEST(Layers, TheIncludeReaderFindsTheFolderOfProjectHeadersOnly) {
    const std::map<std::string, std::string> cases = {
        {"#include \"machine/z80.h\"", "machine"},
        {"  #  include \"menu/gui.h\"  // drawing", "menu"},
        {"#include <SDL.h>", ""},
        {"#include \"support/temp_dir.h\"", ""},
        {"// #include \"app/frame_loop.h\" in a comment that starts the line", ""},
    };
    for (const auto& [line, layer] : cases) EXPECT_EQ(included_layer(line), layer) << line;
}

}  // namespace
