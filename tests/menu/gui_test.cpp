// Menu drawing on the back buffer: glyph cells, wrapping, backgrounds, header line, splash.
#include <gtest/gtest.h>

#include <algorithm>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "session/controls.h"
#include "session/session.h"
#include "host/display.h"
#include "app/frame_loop.h"
#include "host/png_image.h"
#include "session/save_slots.h"
#include "menu/font.h"
#include "menu/gui.h"
#include "support/png_fixture.h"
#include "menu/virtual_keyboard.h"

using namespace png_fixture;

namespace {

// Differs from every colour the tests print with and from black, so a pixel that still holds it
// counts as not drawn on.
constexpr uint16_t SENTINEL = 0x5A5A;
constexpr uint16_t INK = 0xFFE0;     // yellow
constexpr uint16_t PAPER = 0x0010;   // dark blue

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        display.splash_wait_ms = 0;
        ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
        fill_display(SENTINEL);
        gui_set_background(nullptr);
    }
    void TearDown() override {
        std::snprintf(session.game_name, GAME_NAME_MAX, "default");
        gui_forget_pictures();
        virtual_keyboard_free();
        display_close();
    }
};

// True when the cell at (x, y) shows `code` in `ink`, its clear bits as `paper(px, py)`.
template <typename Paper>
::testing::AssertionResult cell_shows(int x, int y, uint8_t code, uint16_t ink, Paper paper) {
    for (int row = 0; row < FONT_HEIGHT; ++row) {
        for (int col = 0; col < FONT_WIDTH; ++col) {
            bool set = menu_font[code][row] & (FONT_LEFT_BIT >> col);
            uint16_t want = set ? ink : paper(x + col, y + row);
            uint16_t got = pixel(display.back_buffer, x + col, y + row);
            if (got != want)
                return ::testing::AssertionFailure() << "glyph " << int(code) << " at " << x << ","
                                                     << y << ": pixel " << col << "," << row
                                                     << " is " << got << ", not " << want;
        }
    }
    return ::testing::AssertionSuccess();
}

auto solid(uint16_t colour) {
    // The colour is captured by value because the lambda is used after this function has returned.
    return [colour](int, int) { return colour; };
}

// Pixels outside the given rectangles still hold the sentinel.
int touched_outside(int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = 0; y < DISPLAY_HEIGHT; ++y)
        for (int x = 0; x < DISPLAY_WIDTH; ++x)
            if ((x < x0 || x > x1 || y < y0 || y > y1) && pixel(display.back_buffer, x, y) != SENTINEL) ++count;
    return count;
}

TEST_F(GuiTest, OpaqueTextFillsWholeCellsAndNothingElse) {
    gui_print_opaque(10, 20, "Ag", INK, PAPER);
    EXPECT_TRUE(cell_shows(10, 20, 'A', INK, solid(PAPER)));
    EXPECT_TRUE(cell_shows(16, 20, 'g', INK, solid(PAPER)));
    EXPECT_EQ(touched_outside(10, 20, 21, 29), 0);
    // The known glyph, pixel by pixel: the apex of A is column 2 of row 1.
    EXPECT_EQ(pixel(display.back_buffer, 12, 21), INK);
    EXPECT_EQ(pixel(display.back_buffer, 11, 21), PAPER);
    EXPECT_EQ(pixel(display.back_buffer, 10, 26), INK);
}

TEST_F(GuiTest, TextWithoutBackgroundPictureHasBlackBehindIt) {
    gui_print(0, 0, "Hi", INK);
    EXPECT_TRUE(cell_shows(0, 0, 'H', INK, solid(0)));
    EXPECT_TRUE(cell_shows(6, 0, 'i', INK, solid(0)));
}

struct WrapCase {
    const char* name;
    int x, y;
    int length;
    int last_x, last_y;  // where the last glyph lands; last_y < 0: it is not drawn
};

TEST_F(GuiTest, TextContinuesBelowAtTheStartingColumnAndStopsNearTheBottom) {
    const WrapCase cases[] = {
        {"66 cells fit from column 0", 0, 0, 66, 390, 0},
        {"the 67th goes below", 0, 0, 67, 0, 10},
        {"49 cells fit from column 100", 100, 50, 49, 388, 50},
        {"the 50th goes below at column 100", 100, 50, 50, 100, 60},
        {"a last line at 230 is drawn", 0, 220, 67, 0, 230},
        {"no line starts at 234 or below", 0, 225, 67, 0, -1},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        fill_display(SENTINEL);
        std::string text(c.length - 1, '-');
        text += 'W';
        gui_print_opaque(c.x, c.y, text.c_str(), INK, PAPER);
        if (c.last_y >= 0) {
            EXPECT_TRUE(cell_shows(c.last_x, c.last_y, 'W', INK, solid(PAPER)));
        } else {
            for (int y = 235; y < DISPLAY_HEIGHT; ++y)
                for (int x = 0; x < DISPLAY_WIDTH; ++x)
                    ASSERT_EQ(pixel(display.back_buffer, x, y), SENTINEL) << x << "," << y;
        }
    }
}

// The part of a glyph cell at (x, y) that lies on the screen shows `code` in `ink` on `paper`.
::testing::AssertionResult visible_cell_shows(int x, int y, uint8_t code, uint16_t ink, uint16_t paper) {
    for (int row = 0; row < FONT_HEIGHT; ++row) {
        for (int col = 0; col < FONT_WIDTH; ++col) {
            int px = x + col, py = y + row;
            if (px < 0 || px >= DISPLAY_WIDTH || py < 0 || py >= DISPLAY_HEIGHT) continue;
            uint16_t want = menu_font[code][row] & (FONT_LEFT_BIT >> col) ? ink : paper;
            if (pixel(display.back_buffer, px, py) != want)
                return ::testing::AssertionFailure() << "glyph " << int(code) << " at " << x << "," << y
                                                     << ": pixel " << px << "," << py;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(GuiTest, TextAtTheEdgesStaysOnTheScreen) {
    // Callers keep text inside, but a stray position must not write outside the display. The
    // screen is drawn into the middle of a larger buffer holding the sentinel, so a pixel written
    // past an edge shows in the margin in every build, not only under the address sanitizer.
    constexpr int MARGIN = 16;
    constexpr int WIDE = DISPLAY_WIDTH + 2 * MARGIN;
    constexpr int TALL = DISPLAY_HEIGHT + 2 * MARGIN;
    std::vector<uint16_t> guarded(size_t(WIDE) * TALL, SENTINEL);
    const SDL_PixelFormat* format = display.back_buffer->format;
    SDL_Surface* inside = SDL_CreateRGBSurfaceFrom(guarded.data() + MARGIN * WIDE + MARGIN, DISPLAY_WIDTH,
                                                   DISPLAY_HEIGHT, 16, WIDE * 2, format->Rmask, format->Gmask,
                                                   format->Bmask, 0);
    ASSERT_NE(inside, nullptr);
    SDL_Surface* screen = display.back_buffer;
    display.back_buffer = inside;
    gui_print_opaque(397, 235, "XYZ", INK, PAPER);
    gui_print_opaque(-3, -4, "XYZ", INK, PAPER);
    gui_print(398, 239, "\xC3\xA9\xC3", INK);
    gui_draw_glyph(397, 235, 'W', INK, PAPER);
    gui_draw_glyph(-4, 236, 'M', INK, PAPER);
    gui_draw_glyph(395, -7, 'H', INK, PAPER);

    // What lies on the screen is drawn, clipped at the edges.
    EXPECT_TRUE(visible_cell_shows(-3, -4, 'X', INK, PAPER));
    EXPECT_TRUE(visible_cell_shows(3, -4, 'Y', INK, PAPER));
    EXPECT_TRUE(visible_cell_shows(9, -4, 'Z', INK, PAPER));
    EXPECT_TRUE(visible_cell_shows(397, 235, 'W', INK, PAPER));
    EXPECT_TRUE(visible_cell_shows(-4, 236, 'M', INK, PAPER));
    EXPECT_TRUE(visible_cell_shows(395, -7, 'H', INK, PAPER));
    display.back_buffer = screen;
    SDL_FreeSurface(inside);

    int outside = 0;
    for (int y = 0; y < TALL; ++y)
        for (int x = 0; x < WIDE; ++x) {
            bool on_screen = x >= MARGIN && x < MARGIN + DISPLAY_WIDTH && y >= MARGIN && y < MARGIN + DISPLAY_HEIGHT;
            if (!on_screen && guarded[size_t(y) * WIDE + x] != SENTINEL) ++outside;
        }
    EXPECT_EQ(outside, 0) << "pixels written outside the screen";
}

TEST_F(GuiTest, Utf8AndLatin1BytesDrawTheSameGlyph) {
    gui_print_opaque(0, 0, "\xC3\xA9", INK, PAPER);
    gui_print_opaque(0, 20, "\xE9", INK, PAPER);
    gui_print_opaque(0, 40, "\xC3", INK, PAPER);
    EXPECT_TRUE(cell_shows(0, 0, 233, INK, solid(PAPER)));
    EXPECT_TRUE(cell_shows(0, 20, 233, INK, solid(PAPER)));
    EXPECT_TRUE(cell_shows(0, 40, 0xC3, INK, solid(PAPER)));
    EXPECT_EQ(pixel(display.back_buffer, 6, 0), SENTINEL) << "two bytes, one cell";
}

// A background picture with a different colour at every pixel.
SDL_Surface* patterned_picture(int w, int h) {
    // Neighbouring pixels differ by 37 across and 1009 down before the cut to 16 bits, so a
    // picture copied one pixel off is noticed. The caller owns the surface and frees it.
    SDL_Surface* p = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xF800, 0x07E0, 0x001F, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixel(p, x, y) = static_cast<uint16_t>(x * 37 + y * 1009 + 3);
    return p;
}

TEST_F(GuiTest, TextOverThePictureShowsThePictureThroughAndReplacesEarlierText) {
    SDL_Surface* picture = patterned_picture(400, 240);
    gui_set_background(picture);
    auto behind = [picture](int x, int y) { return pixel(picture, x, y); };
    gui_print(30, 40, "ABCDE", INK);
    gui_print(30, 40, "xy", INK);
    EXPECT_TRUE(cell_shows(30, 40, 'x', INK, behind));
    EXPECT_TRUE(cell_shows(36, 40, 'y', INK, behind));
    // The longer text's remaining cells stay until the background is restored.
    EXPECT_TRUE(cell_shows(42, 40, 'C', INK, behind));
    EXPECT_TRUE(cell_shows(54, 40, 'E', INK, behind));
    gui_restore_background(42, 40, 17, 9);
    for (int y = 40; y <= 49; ++y)
        for (int x = 42; x <= 59; ++x) ASSERT_EQ(pixel(display.back_buffer, x, y), behind(x, y));
    EXPECT_TRUE(cell_shows(36, 40, 'y', INK, behind)) << "left of the rectangle untouched";
    gui_set_background(nullptr);
    SDL_FreeSurface(picture);
}

TEST_F(GuiTest, BackgroundSmallerThanTheScreenGivesBlackBeyondIt) {
    SDL_Surface* picture = patterned_picture(100, 50);
    gui_set_background(picture);
    gui_print(96, 45, "M", INK);
    gui_restore_background(90, 0, 20, 60);
    EXPECT_EQ(pixel(display.back_buffer, 99, 49), pixel(picture, 99, 49));
    EXPECT_EQ(pixel(display.back_buffer, 100, 10), 0);
    EXPECT_EQ(pixel(display.back_buffer, 95, 50), 0);
    gui_set_background(nullptr);
    SDL_FreeSurface(picture);
}

TEST_F(GuiTest, RestoreWithoutBackgroundPaintsBlackBothBoundsIncluded) {
    gui_restore_background(10, 10, 4, 2);
    int black = 0;
    for (int y = 0; y < DISPLAY_HEIGHT; ++y)
        for (int x = 0; x < DISPLAY_WIDTH; ++x) black += pixel(display.back_buffer, x, y) == 0;
    EXPECT_EQ(black, 15);
    EXPECT_EQ(touched_outside(10, 10, 14, 12), 0);
}

TEST_F(GuiTest, MenuBackgroundIsThePictureOrBlack) {
    TempDir dir;
    {
        WorkingDir in(dir.path());
        gui_draw_menu_background();
        EXPECT_EQ(gui_background(), nullptr);
        for (int y = 0; y < DISPLAY_HEIGHT; ++y)
            for (int x = 0; x < DISPLAY_WIDTH; ++x) ASSERT_EQ(pixel(display.back_buffer, x, y), 0);
    }
    // Pictures are looked for once per run: a fresh display finds the file written meanwhile.
    gui_forget_pictures();
    virtual_keyboard_free();
    display_close();
    PngLayout red{400, 240, PNG_COLOR_TYPE_RGB, 8, false, std::vector<uint8_t>(400 * 240 * 3, 0), {}, {}};
    for (size_t i = 0; i < red.rows.size(); i += 3) red.rows[i] = 255;
    ASSERT_TRUE(write_png(dir.file("background.png"), red));
    WorkingDir in(dir.path());
    ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
    gui_draw_menu_background();
    ASSERT_NE(gui_background(), nullptr);
    EXPECT_EQ(pixel(display.back_buffer, 0, 0), 0xF800);
    EXPECT_EQ(pixel(display.back_buffer, 399, 239), 0xF800);
    gui_print(0, 100, " ", INK);
    EXPECT_EQ(pixel(display.back_buffer, 3, 105), 0xF800) << "blank cell shows the picture";
}

struct TitleCase {
    const char* name;
    std::string game;
    int left_x;  // where the menu's own texts of the first line end
    std::string shown;
};

// A name too long for the header keeps its start and its end (the part that tells "Side A" from
// "Side B"), and the header never reaches left of where the menu's first line has its texts.
TEST_F(GuiTest, HeaderLineEndsAtColumn360AndIsCutInTheMiddleToItsRoom) {
    const TitleCase cases[] = {
        {"short name", "default", GUI_TITLE_LEFT, "Game: default"},
        {"name of 23 fits exactly", std::string(23, 'x'), GUI_TITLE_LEFT, "Game: " + std::string(23, 'x')},
        {"name of 30 is cut in the middle", std::string(29, 'y') + "Z", GUI_TITLE_LEFT,
         "Game: " + std::string(7, 'y') + "..." + std::string(12, 'y') + "Z"},
        {"room from x = 220: 23 characters", "Castle Dungeons (1987) Side B", 220, "Game: Cast...87) Side B"},
        {"room further left than 29 characters gives 29", std::string(40, 'w'), 0,
         "Game: " + std::string(7, 'w') + "..." + std::string(13, 'w')},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.name);
        fill_display(SENTINEL);
        std::snprintf(session.game_name, GAME_NAME_MAX, "%s", c.game.c_str());
        gui_draw_game_title(c.left_x);
        int x = 360 - 6 * static_cast<int>(c.shown.size());
        ASSERT_GE(x, std::max(c.left_x, GUI_TITLE_LEFT)) << c.shown;
        for (size_t i = 0; i < c.shown.size(); ++i)
            EXPECT_TRUE(cell_shows(x + 6 * static_cast<int>(i), 5, c.shown[i], 0xFFFF, solid(0)));
        EXPECT_EQ(touched_outside(x, 5, 359, 14), 0);
    }
}

TEST(GuiText, FitInMiddleKeepsTheStartAndTheEnd) {
    struct Case {
        const char* text;
        int width;
        const char* fitted;
    };
    const Case cases[] = {
        {"short.dsk", 28, "short.dsk"},
        {"exactly ten", 11, "exactly ten"},
        {"The Very Long Adventure (1987)(Publisher) Side B.dsk", 28, "The Very Lon...r) Side B.dsk"},
        {"abcdefghij", 9, "abc...hij"},
        {"abcdefghij", 8, "ab...hij"},
        {"abcdefghij", 4, "abcd"},  // too narrow for the mark
        {"abcdefghij", 0, ""},
        // A UTF-8 pair of the font is one glyph and is never split.
        {"\xC3\xA9t\xC3\xA9 \xC3\xA0 la plage.dsk", 9, "\xC3\xA9t\xC3\xA9...dsk"},
    };
    for (const Case& c : cases) {
        char out[128];
        fit_in_middle(out, sizeof out, c.text, c.width);
        EXPECT_STREQ(out, c.fitted) << c.text << " in " << c.width;
        EXPECT_LE(glyph_count(out), c.width);
    }
    char small[6];
    fit_in_middle(small, sizeof small, "abcdefghijkl", 10);
    EXPECT_LT(std::strlen(small), sizeof small) << "never beyond the buffer";
}

TEST(GuiText, PadWithSpacesFillsOrCutsToTheWidth) {
    struct Case {
        const char* text;
        int n;
        const char* result;
    };
    const Case cases[] = {
        {"abc", 6, "abc   "}, {"abcdef", 3, "abc"}, {"", 2, "  "}, {"same", 4, "same"}, {"x", 0, ""},
    };
    for (const Case& c : cases) {
        // The text is changed in place, so the buffer must have room for n characters and the
        // terminating zero, however short the text is.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%s", c.text);
        pad_with_spaces(buffer, c.n);
        EXPECT_STREQ(buffer, c.result) << '"' << c.text << "\" to " << c.n;
    }
}

TEST_F(GuiTest, ClearScreenBlacksTheDisplay) {
    gui_clear_screen();
    for (int y = 0; y < DISPLAY_HEIGHT; ++y)
        for (int x = 0; x < DISPLAY_WIDTH; ++x) ASSERT_EQ(pixel(display.back_buffer, x, y), 0);
}

TEST_F(GuiTest, BlitPlacesAWholePictureAtItsCorner) {
    SDL_Surface* thumb = patterned_picture(106, 80);
    gui_blit_at(260, 135, thumb);
    EXPECT_EQ(pixel(display.back_buffer, 260, 135), pixel(thumb, 0, 0));
    EXPECT_EQ(pixel(display.back_buffer, 365, 214), pixel(thumb, 105, 79));
    EXPECT_EQ(touched_outside(260, 135, 365, 214), 0);
    gui_blit_at(0, 0, nullptr);  // an absent picture draws nothing
    EXPECT_EQ(touched_outside(260, 135, 365, 214), 0);
    SDL_FreeSurface(thumb);
}

TEST_F(GuiTest, SplashShowsThePictureWithTheVersionInGrey) {
    const uint16_t grey = rgb565(160, 160, 160);
    TempDir dir;
    PngLayout blue{400, 240, PNG_COLOR_TYPE_RGB, 8, false, std::vector<uint8_t>(400 * 240 * 3, 0), {}, {}};
    for (size_t i = 2; i < blue.rows.size(); i += 3) blue.rows[i] = 255;
    ASSERT_TRUE(write_png(dir.file("splash.png"), blue));
    const char* version = "1.1.2";
    {
        // The splash picture is looked for once, when the display opens.
        gui_forget_pictures();
        virtual_keyboard_free();
        display_close();
        WorkingDir in(dir.path());
        ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
        fill_display(SENTINEL);
        gui_show_splash();
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(cell_shows(180 + 6 * i, 224, version[i], grey, solid(0x001F)));
        EXPECT_EQ(pixel(display.back_buffer, 0, 0), 0x001F);
    }
    // Without the picture only the version text is drawn, over what the screen holds.
    gui_forget_pictures();
    virtual_keyboard_free();
    display_close();
    TempDir empty;
    WorkingDir in(empty.path());
    ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
    fill_display(SENTINEL);
    gui_show_splash();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(cell_shows(180 + 6 * i, 224, version[i], grey, solid(SENTINEL)));
    EXPECT_EQ(touched_outside(180, 224, 209, 233), 0);
}

}  // namespace

namespace {

// Held in a global because the two functions below are installed as plain function pointers and
// cannot carry state.
uint32_t failure_clock_ms = 0;
uint32_t failure_tick() { return failure_clock_ms; }
// Sleeping is what moves the clock, so a wait of 30 s passes without real time. Code that read the
// clock in a loop without sleeping would never see it advance.
void failure_sleep(uint32_t ms) { failure_clock_ms += ms; }

// The text of line `y` from x = 12 on, read back with the font in `ink`.
std::string failure_line(int y, uint16_t ink, int length) {
    std::string read;
    for (int i = 0; i < length; ++i) {
        // '?' also stands for a cell that matches no glyph, so a wrong colour or background shows
        // up in the string. Trying codes in order is unambiguous, because the printing glyphs all
        // differ and the space is blank.
        char found = '?';
        for (int code = 32; code < 127 && found == '?'; ++code)
            if (cell_shows(12 + 6 * i, y, uint8_t(code), ink, solid(0))) found = char(code);
        read += found;
    }
    return read;
}

}  // namespace

TEST_F(GuiTest, AStartUpFailureNamesTheFileAndItsFolderAndWaitsAtMost30s) {
    // The picture a player sees: what failed, the file, and where it belongs.
    gui_show_failure("A ROM file is missing, unreadable or short.", "./rom/cpc6128.rom", false);
    EXPECT_EQ(failure_line(60, gui_rgb(255, 0, 0), 20), "handcpc cannot start");
    EXPECT_EQ(failure_line(100, gui_rgb(128, 128, 255), 19), "File:   cpc6128.rom");
    EXPECT_EQ(failure_line(120, gui_rgb(128, 128, 255), 13), "Folder: ./rom");

    // Waiting: a button ends it at once; without one it ends after 30 s (on a fake clock that only
    // the sleeps between readings move).
    pacer.tick_source = failure_tick;
    TickSource real_tick = SDL_GetTicks;
    WaitSleep real_sleep = buttons.wait_sleep;
    buttons.wait_sleep = failure_sleep;
    failure_clock_ms = 1000;
    gui_show_failure("There is no keyboard skin.", "./graphics/", true);
    EXPECT_GE(failure_clock_ms - 1000, GUI_FAILURE_WAIT_MS);
    EXPECT_LE(failure_clock_ms - 1000, GUI_FAILURE_WAIT_MS + 100);
    EXPECT_EQ(failure_line(100, gui_rgb(128, 128, 255), 18), "Folder: ./graphics") << "no file line for a folder";

    failure_clock_ms = 1000;
    ASSERT_TRUE(push_button_event(BUTTON_B, true));
    ASSERT_TRUE(push_button_event(BUTTON_B, false));
    ASSERT_TRUE(push_button_event(BUTTON_A, true));
    gui_show_failure("There is no keyboard skin.", "./graphics/", true);
    EXPECT_LT(failure_clock_ms - 1000, 100u) << "a held button is let go, the next press ends the wait";
    pacer.tick_source = real_tick;
    buttons.wait_sleep = real_sleep;
}
