// The help viewer: reading help.txt (also when it is huge or not text at all), scrolling by
// lines and pages, the screen lines, and the help text the program ships.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host/display.h"
#include "host/png_image.h"
#include "menu/help_viewer.h"
#include "support/png_fixture.h"
#include "menu/gui.h"
#include "menu/virtual_keyboard.h"

using namespace png_fixture;

namespace {

constexpr ButtonMask UP = button_bit(BUTTON_UP), DOWN = button_bit(BUTTON_DOWN);
constexpr ButtonMask LEFT = button_bit(BUTTON_LEFT), RIGHT = button_bit(BUTTON_RIGHT);

class HelpText : public ::testing::Test {
protected:
    // The text lives in the global help_text, so each test has to drop it or the next one would
    // start with its lines and scroll position.
    void TearDown() override { forget_help_text(); }

    void load(const std::string& content) {
        write_file(dir.file("help.txt"), std::vector<uint8_t>(content.begin(), content.end()));
        load_help_text(dir.file("help.txt").c_str());
    }
    static std::string numbered(int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\n";
        return text;
    }
    // Screen lines come padded with blanks. For a row of blanks alone find_last_not_of gives npos,
    // and npos + 1 wraps to 0, so the whole string is erased.
    static std::string trimmed(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }

    TempDir dir;
};

TEST_F(HelpText, ThirtyLinesScrollByPagesAndLines) {
    load(numbered(30));
    ASSERT_EQ(help_text.lines.size(), 30u);
    EXPECT_EQ(trimmed(help_screen_line(0)), "line 0");
    help_scroll(RIGHT);
    EXPECT_EQ(help_text.top, 24);
    EXPECT_EQ(trimmed(help_screen_line(0)), "line 24");
    EXPECT_EQ(trimmed(help_screen_line(5)), "line 29");
    EXPECT_EQ(help_screen_line(6), std::string(HELP_COLUMNS, ' '));
    help_scroll(RIGHT);
    EXPECT_EQ(help_text.top, 24) << "no page beyond the text";
    help_scroll(LEFT);
    EXPECT_EQ(help_text.top, 0);
    help_scroll(UP);
    EXPECT_EQ(help_text.top, 0);
    // Line steps go further than pages do: 40 steps stop at 30 - 1 = 29. From there a page back
    // gives 29 - 24 = 5, and the next one is held at 0.
    for (int i = 0; i < 40; ++i) help_scroll(DOWN);
    EXPECT_EQ(help_text.top, 29) << "the last line stays on the screen";
    help_scroll(LEFT);
    EXPECT_EQ(help_text.top, 5);
    help_scroll(LEFT);
    EXPECT_EQ(help_text.top, 0);
    EXPECT_FALSE(help_scroll(button_bit(BUTTON_A)));
    EXPECT_TRUE(help_scroll(button_bit(BUTTON_SELECT)));
}

// The message counts as loaded text of one line, so the lowest top is 1 - 1 = 0 and DOWN has
// nowhere to go.
TEST_F(HelpText, WithoutTheFileOneLineSaysSo) {
    load_help_text(dir.file("absent.txt").c_str());
    ASSERT_EQ(help_text.lines.size(), 1u);
    EXPECT_EQ(help_text.lines[0], "no help file found !");
    EXPECT_TRUE(help_text.loaded);
    help_scroll(DOWN);
    EXPECT_EQ(help_text.top, 0);
}

// Unlike a missing file, an empty one leaves `loaded` false. With no lines at all, a row still
// comes back as a full width of blanks.
TEST_F(HelpText, AnEmptyFileIsReadAgainNextTime) {
    load("");
    EXPECT_TRUE(help_text.lines.empty());
    EXPECT_FALSE(help_text.loaded);
    EXPECT_EQ(help_screen_line(0), std::string(HELP_COLUMNS, ' '));
}

TEST_F(HelpText, OutsizedOrBinaryFilesAreReadSafely) {
    // The expected values show the limits: 4096 lines are kept, and 511 bytes of a line, the rest
    // being dropped up to its newline. A lone CR or a NUL cuts the line there without starting a
    // new one, and a last line without a newline counts. The length 14 is given because a plain
    // literal would end at its NUL.
    struct Case {
        const char* what;
        std::string content;
        size_t lines;
        std::string first, second;
    } cases[] = {
        {"10,000 lines", numbered(10000), 4096, "line 0", "line 1"},
        {"a line of 100 KB", std::string(100000, 'x') + "\nnext\n", 2, std::string(511, 'x'), "next"},
        {"line ends of all kinds", "dos\r\nmac\rstill mac\nunix", 3, "dos", "mac"},
        {"NUL bytes", std::string("be\0fore\nafter\n", 14), 2, "be", "after"},
        {"not UTF-8", "\xC3\n\xFF\xFE\xC2", 2, "\xC3", "\xFF\xFE\xC2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.content);
        ASSERT_EQ(help_text.lines.size(), c.lines);
        EXPECT_EQ(help_text.lines[0], c.first);
        EXPECT_EQ(help_text.lines[1], c.second);
        // The results are not compared; the call has to cope with each text, such as a line that
        // ends in the middle of a UTF-8 character.
        for (int row = 0; row < HELP_ROWS; ++row) help_screen_line(row);
    }
}

TEST_F(HelpText, ScreenLinesCountCharactersNotBytes) {
    load("caf\xC3\xA9 " + std::string(60, 'y') + "\n");
    std::string shown = help_screen_line(0);
    EXPECT_EQ(shown.size(), size_t(HELP_COLUMNS) + 1) << "the two-byte e is one character";
    EXPECT_EQ(shown.substr(0, 6), "caf\xC3\xA9 ");
}

TEST(HelpFile, TheShippedHelpFitsTheScreenAndIsStaged) {
    std::ifstream file(std::string(HANDCPC_SOURCE_DIR) + "/assets/help.txt");
    ASSERT_TRUE(file.good());
    std::string line;
    int lines = 0;
    // The size counts bytes, so a line with multi-byte characters is held to a stricter limit than
    // the screen needs.
    while (std::getline(file, line)) {
        ++lines;
        EXPECT_LE(line.size(), size_t(HELP_COLUMNS)) << "line " << lines << ": " << line;
    }
    EXPECT_GT(lines, HELP_ROWS);
    EXPECT_LT(lines, HELP_MAX_LINES);
    EXPECT_TRUE(file_exists(std::string(HANDCPC_RUN_DIR) + "/help.txt"));
}

TEST(HelpFile, ThePageIsDrawnInCyanFromTheLeftMargin) {
    display.splash_wait_ms = 0;
    ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
    load_help_text((std::string(HANDCPC_SOURCE_DIR) + "/assets/help.txt").c_str());
    help_draw();
    // 'h' of "handcpc" in the first cell at (40, 0): its stem is lit in cyan.
    int cyan = 0;
    // Counts cyan pixels in a 6 x 10 area. A lower bound is checked instead of the exact glyph, so
    // small changes to the font do not break the test.
    for (int y = 0; y < 10; ++y)
        for (int x = 40; x < 46; ++x) cyan += pixel(display.back_buffer, x, y) == rgb565(0, 255, 255);
    EXPECT_GT(cyan, 4);
    forget_help_text();
    gui_forget_pictures();
    virtual_keyboard_free();
    display_close();
}

}  // namespace
