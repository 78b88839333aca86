// The CPC picture end to end: the real firmware boots in the headless program and the picture on
// the display is read back as text against the CPC font in the lower ROM, in every render mode,
// with and without border, in colour and green; and a program that changes an ink and the screen
// mode mid-frame shows the change from the line where it happens.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/display.h"
#include "app/headless.h"
#include "host/render_modes.h"
#include "session/settings.h"
#include "machine/gate_array.h"
#include "machine/memory.h"
#include "machine/renderer.h"
#include "machine/z80.h"
#include "support/headless_fixture.h"
#include "support/raster_program.h"
#include "support/test_data.h"

namespace {

constexpr int BOOT_FRAMES = 150;
constexpr int WINDOW_W = 320, WINDOW_H = 240;
constexpr int SCREEN_TOP = 20;  // window row of CPC line 0 (rows 1..19 are the top border)
constexpr int TEXT_COLUMNS = 40, TEXT_ROWS = 25;
constexpr uint32_t FONT_ADDRESS = 0x3800;  // the character set in the lower ROM

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
Rgb rgb_of(uint16_t p) { return {((p >> 11) & 0x1F) << 3, ((p >> 5) & 0x3F) << 2, (p & 0x1F) << 3}; }
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// The firmware's colours as the 16-bit display shows them: paper and border hardware colour 4
// (blue at half), pen 1 hardware colour 10 (bright yellow); on the green monitor their levels.
constexpr Rgb BLUE = {0, 0, 120}, YELLOW = {248, 252, 0}, RED = {248, 0, 0};
constexpr Rgb GREEN_PAPER = {0, 44, 0}, GREEN_PEN = {0, 228, 0};

// The CPC screen as shown: display columns 40..359 in every render mode.
struct Window {
    std::vector<uint16_t> pixels = std::vector<uint16_t>(WINDOW_W * WINDOW_H);
    uint16_t at(int x, int y) const { return pixels[y * WINDOW_W + x]; }
    bool operator==(const Window&) const = default;
};

Window grab_window(int render_mode) {
    Window window;
    (void)render_mode;
    const int left = DISPLAY_WINDOW_X;
    for (int y = 0; y < WINDOW_H; ++y) {
        auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(display.back_buffer->pixels) +
                                                      y * display.back_buffer->pitch);
        for (int x = 0; x < WINDOW_W; ++x) window.pixels[y * WINDOW_W + x] = row[left + x];
    }
    return window;
}

// The window's text: each 8 x 8 cell of the screen area against the 256 glyphs of the ROM font,
// ink where a pixel differs from the paper; an inverted glyph (the cursor) reads the same. A cell
// that matches nothing reads '?'; trailing blanks are cut.
std::vector<std::string> read_text(const Window& window, uint16_t paper) {
    std::vector<std::string> rows;
    for (int row = 0; row < TEXT_ROWS; ++row) {
        std::string text;
        for (int column = 0; column < TEXT_COLUMNS; ++column) {
            uint8_t cell[8];
            for (int y = 0; y < 8; ++y) {
                cell[y] = 0;
                for (int x = 0; x < 8; ++x)
                    if (window.at(column * 8 + x, SCREEN_TOP + row * 8 + y) != paper) cell[y] |= 0x80 >> x;
            }
            char found = '?';
            for (int glyph = 255; glyph >= 0; --glyph) {
                const uint8_t* bits = memory_blocks.system_rom + FONT_ADDRESS + glyph * 8;
                bool plain = true, inverted = true;
                for (int y = 0; y < 8; ++y) {
                    plain = plain && cell[y] == bits[y];
                    inverted = inverted && cell[y] == uint8_t(~bits[y]);
                }
                if (plain || inverted) found = char(glyph);
            }
            text += found;
        }
        rows.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    }
    return rows;
}

bool has_row(const std::vector<std::string>& rows, const std::string& line) {
    for (const std::string& row : rows)
        if (row == line) return true;
    return false;
}

std::string joined(const std::vector<std::string>& rows) {
    std::string out;
    for (const std::string& row : rows) out += "|" + row + "\n";
    return out;
}

class CpcPicture : public HeadlessRun {
protected:
    // Starts the program with `settings_text` as the global profile and runs `frames` frames.
    void boot(const std::string& settings_text, int frames = BOOT_FRAMES) {
        run_dir.write("set/default.set", settings_text);
        HeadlessOptions o = options();
        o.frames = frames;
        ASSERT_EQ(start(o), 0);
        headless_run_frames(frames);
    }
};

TEST_F(CpcPicture, FirmwareBootsToReadyInItsColours) {
    REQUIRE_CPC_ROMS();
    struct Case {
        const char* name;
        const char* settings;
        const char* banner;
        const char* basic;
        int ram_kb;
    } cases[] = {
        {"6128", "model=2\nram_size=128\n", " Amstrad 128K Microcomputer  (v3)", " BASIC 1.1", 128},
        {"6128, 64K asked", "model=2\nram_size=64\n", " Amstrad 128K Microcomputer  (v3)", " BASIC 1.1", 128},
        {"6128, 576K", "model=2\nram_size=576\n", " Amstrad 128K Microcomputer  (v3)", " BASIC 1.1", 576},
        {"664", "model=1\nram_size=64\n", " Amstrad 64K Microcomputer  (v2)", " BASIC 1.1", 64},
        {"464", "model=0\nram_size=64\n", " Amstrad 64K Microcomputer  (v1)", " BASIC 1.0", 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot(c.settings);
        EXPECT_EQ(settings.ram_size, c.ram_kb);
        EXPECT_EQ(gate_array.screen_mode, 1);

        Window window = grab_window(RENDER_FAST);
        uint16_t paper = window.at(0, SCREEN_TOP + 100);
        EXPECT_EQ(rgb_of(paper), BLUE) << "paper";
        EXPECT_EQ(rgb_of(window.at(0, 10)), BLUE) << "top border";
        EXPECT_EQ(rgb_of(window.at(319, 230)), BLUE) << "bottom border";

        std::vector<std::string> text = read_text(window, paper);
        EXPECT_TRUE(has_row(text, c.banner)) << joined(text);
        EXPECT_TRUE(has_row(text, c.basic)) << joined(text);
        EXPECT_TRUE(has_row(text, "Ready")) << joined(text);
        // The text is drawn in pen 1, bright yellow: the "R" of "Ready" has it.
        int ready = 0;
        while (ready < TEXT_ROWS && text[ready] != "Ready") ++ready;
        ASSERT_LT(ready, TEXT_ROWS);
        std::map<uint16_t, int> colours;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ++colours[window.at(x, SCREEN_TOP + ready * 8 + y)];
        ASSERT_EQ(colours.size(), 2u);
        for (auto [colour, count] : colours)
            if (colour != paper) {
                EXPECT_EQ(rgb_of(colour), YELLOW);
            }
        stop();
    }
}

TEST_F(CpcPicture, RenderModesBorderAndMonitorShowTheSameText) {
    REQUIRE_CPC_ROMS();
    boot("cpc_render_mode=1\n");
    Window fast = grab_window(RENDER_FAST);
    std::vector<std::string> text = read_text(fast, fast.at(0, SCREEN_TOP + 100));
    ASSERT_TRUE(has_row(text, "Ready")) << joined(text);
    stop();

    struct Case {
        const char* name;
        const char* settings;
        int render_mode;
        bool border;
        Rgb paper;
    } cases[] = {
        {"ultra (two half frames)", "cpc_render_mode=0\n", RENDER_ULTRA, true, BLUE},
        {"normal (frame surface copied)", "cpc_render_mode=2\n", RENDER_NORMAL, true, BLUE},
        {"no border", "cpc_render_mode=1\ncpc_display_border=0\n", RENDER_FAST, false, BLUE},
        {"green monitor", "cpc_render_mode=1\ncpc_green=1\n", RENDER_FAST, true, GREEN_PAPER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot(c.settings);
        Window window = grab_window(c.render_mode);
        uint16_t paper = window.at(0, SCREEN_TOP + 100);
        EXPECT_EQ(rgb_of(paper), c.paper);
        EXPECT_EQ(read_text(window, paper), text);
        if (c.paper == BLUE && c.border) {
            EXPECT_TRUE(window == fast) << "the same picture, pixel for pixel";
        }
        for (int y : {1, 19, 220, 239}) {
            Rgb border = rgb_of(window.at(160, y));
            if (c.border)
                EXPECT_EQ(border, c.paper) << "row " << y;
            else
                EXPECT_EQ(border, (Rgb{0, 0, 0})) << "row " << y << ": nothing drawn there";
        }
        if (c.paper == GREEN_PAPER) {
            std::map<uint16_t, int> colours;
            for (int y = SCREEN_TOP; y < SCREEN_TOP + 200; ++y)
                for (int x = 0; x < WINDOW_W; ++x) ++colours[window.at(x, y)];
            ASSERT_EQ(colours.size(), 2u);
            for (auto [colour, count] : colours)
                if (colour != paper) {
                    EXPECT_EQ(rgb_of(colour), GREEN_PEN);
                }
        }
        stop();
    }
}

// The pen of window pixel x on a CPC line drawn in `mode`, decoded from screen RAM on its own.
int pen_at(int mode, int line, int x) {
    uint32_t offset = uint32_t(line / 8) * 80 + uint32_t(x / 8) * 2;  // 8 pixels per 2 bytes
    uint32_t address = 0xC000 + ((line % 8) << 11) + (offset & 0x7FF);
    uint8_t byte = ram[address + (x % 8) / 4];
    int pixel = x % 4;  // within the byte, in host pixels
    auto bit = [byte](int n) { return (byte >> n) & 1; };
    if (mode == 1) return bit(7 - pixel) | bit(3 - pixel) << 1;
    // Mode 0: two CPC pixels per byte, each two host pixels wide.
    return pixel < 2 ? bit(7) | bit(3) << 1 | bit(5) << 2 | bit(1) << 3 : bit(6) | bit(2) << 1 | bit(4) << 2 | bit(0) << 3;
}

TEST_F(CpcPicture, InkAndModeChangedMidFrameShowFromTheirLine) {
    REQUIRE_CPC_ROMS();
    boot("cpc_render_mode=1\n");
    // At the frame end the processor stands between two instructions: jump into the program.
    std::copy(RASTER_PROGRAM, RASTER_PROGRAM + RASTER_PROGRAM_SIZE, ram + RASTER_PROGRAM_ADDRESS);
    z80.PC.w.w = RASTER_PROGRAM_ADDRESS;
    headless_run_frames(5);

    Window window = grab_window(RENDER_FAST);
    uint16_t blue = uint16_t(hardware_colours[4]), red = uint16_t(hardware_colours[12]);
    ASSERT_EQ(rgb_of(blue), BLUE);
    ASSERT_EQ(rgb_of(red), RED);

    // The first CPC line with red paper: every line above is blue, every line below red, and on
    // the line itself blue can only stand left of red (the beam passed the OUT there).
    int first_red = -1;
    for (int line = 0; line < 200 && first_red < 0; ++line)
        for (int x = 0; x < WINDOW_W; ++x)
            if (window.at(x, SCREEN_TOP + line) == red) first_red = line;
    ASSERT_GT(first_red, 50) << "the program waits about 100 lines into the screen";
    ASSERT_LT(first_red, 150);
    for (int line = 0; line < 200; ++line) {
        bool seen_red = false;
        for (int x = 0; x < WINDOW_W; ++x) {
            uint16_t p = window.at(x, SCREEN_TOP + line);
            if (line < first_red) {
                ASSERT_NE(p, red) << x << "," << line;
            } else if (line > first_red) {
                ASSERT_NE(p, blue) << x << "," << line;
            } else {
                seen_red = seen_red || p == red;
                if (seen_red) {
                    ASSERT_NE(p, blue) << "blue right of red at " << x;
                }
            }
        }
    }

    // Mode 1 above the change, mode 0 from the line after the next HSYNC end: each pixel's pen,
    // decoded from screen RAM here, has the colour of its ink.
    auto colour_of_pen = [&](int pen, bool after) {
        return pen == 0 ? (after ? red : blue) : uint16_t(gate_array.ink_colours[pen]);
    };
    for (int line = 0; line < 200; ++line) {
        if (line == first_red || line == first_red + 1) continue;  // the change and the mode's wait
        bool after = line > first_red;
        for (int x = 0; x < WINDOW_W; ++x) {
            int pen = pen_at(after ? 0 : 1, line, x);
            ASSERT_EQ(window.at(x, SCREEN_TOP + line), colour_of_pen(pen, after))
                << "pixel " << x << " of line " << line << " (mode " << (after ? 0 : 1) << ")";
        }
    }
}

}  // namespace
