// The display's surfaces, boxes, fills, copies between the display and the frame, pictures.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/render_modes.h"
#include "machine/renderer.h"
#include "support/png_fixture.h"

using namespace png_fixture;

namespace {

// Painted over a surface before an operation, so that a pixel still holding it counts as
// untouched. The colour a test draws must therefore differ from it: the box test's 0x0F0F does,
// and so does its XOR result, 0x5A5A ^ 0x0F0F = 0x5555.
constexpr uint16_t SENTINEL = 0x5A5A;

// Each test gets a freshly opened display. A failed ASSERT in SetUp skips the test body, though
// TearDown still runs.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        display.splash_wait_ms = 0;
        ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
    }
    void TearDown() override {
        // Some tests below switch the render mode, so it goes back to 1 here and no later test
        // inherits their choice.
        set_render_mode(1);
        display_close();
    }
};

// The ASSERT leaves only this helper, not the test that called it: a null surface is reported by
// name, is not dereferenced, and the caller goes on. A pitch of exactly w * 2 means rows without
// padding, which the tests that index pixels as y * 400 + x rely on. The masks are compared with
// the back buffer's, so that one must exist first.
void expect_display_format(SDL_Surface* s, int w, int h, const char* name) {
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->w, w) << name;
    EXPECT_EQ(s->h, h) << name;
    EXPECT_EQ(s->pitch, w * 2) << name;
    EXPECT_EQ(s->format->BitsPerPixel, 16) << name;
    EXPECT_EQ(s->format->Rmask, display.back_buffer->format->Rmask) << name;
    EXPECT_EQ(s->format->Gmask, display.back_buffer->format->Gmask) << name;
    EXPECT_EQ(s->format->Bmask, display.back_buffer->format->Bmask) << name;
    EXPECT_EQ(s->format->Amask, 0u) << name;
}

void expect_all_surfaces() {
    expect_display_format(display.back_buffer, 400, 240, "back buffer");
    expect_display_format(display.frame_surface, 384, 312, "frame surface");
    for (SDL_Surface* t : display.slot_thumbnails) expect_display_format(t, 106, 80, "slot thumbnail");
    expect_display_format(display.preview_thumbnail, 106, 80, "preview thumbnail");
}

TEST_F(DisplayTest, OpensEverySurfaceInTheDisplayFormatAndAgainAfterClosing) {
    expect_all_surfaces();
    // SDL_QUERY only asks for the cursor's state and does not change it.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    // Tests and the headless runner start the program more than once in one process.
    fill_display(0xFFFF);
    // Opened again without a close in between: the call must succeed and leave a complete set of
    // surfaces.
    ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
    expect_all_surfaces();
    display_close();
    // Closing must also clear the pointers, so that nothing goes on using a surface that is gone.
    EXPECT_EQ(display.back_buffer, nullptr);
    EXPECT_EQ(display.frame_surface, nullptr);
    ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
    expect_all_surfaces();
    // The thumbnails are distinct surfaces: one slot's picture never shows in another.
    for (int i = 0; i < SLOT_THUMBNAILS; ++i) {
        EXPECT_NE(display.slot_thumbnails[i], display.preview_thumbnail);
        // Starting j at i + 1 compares each pair of slots once and no slot with itself.
        for (int j = i + 1; j < SLOT_THUMBNAILS; ++j) EXPECT_NE(display.slot_thumbnails[i], display.slot_thumbnails[j]);
    }
}

struct ScreenCase {
    const char* name;
    int width, height, depth;
    int pitch;  // 0: SDL's own
    // True where the screen already has the console's shape, so the back buffer must be the screen
    // itself; false where a separate one is needed.
    bool direct;
};

TEST_F(DisplayTest, ScreensOfAnotherShapeGetAConsoleShapedBackBufferShownAtEachFlip) {
    const ScreenCase cases[] = {
        {"the console's own mode", 400, 240, 16, 0, true},
        {"a 32-bit desktop", 400, 240, 32, 0, false},
        {"a 24-bit desktop", 400, 240, 24, 0, false},
        {"a larger frame buffer", 640, 480, 16, 0, false},
        {"padded rows", 400, 240, 16, 1024, false},
    };
    // The surface the fixture opened is kept, since every case replaces it and it has to be
    // attached again afterwards.
    SDL_Surface* video = display.screen;
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> memory;
        SDL_Surface* screen;
        // The 16-bit screens use 5-6-5 masks; the 24-bit and 32-bit ones share the same 8-8-8
        // masks.
        Uint32 r = c.depth == 16 ? 0xF800 : 0xFF0000, g = c.depth == 16 ? 0x07E0 : 0xFF00,
               b = c.depth == 16 ? 0x001F : 0xFF;
        if (c.pitch) {
            // SDL does not copy or own memory passed to SDL_CreateRGBSurfaceFrom, so the vector
            // must outlive the surface. With a pitch of 1024, each row has 800 bytes of pixels and
            // 224 of padding.
            memory.assign(static_cast<size_t>(c.pitch) * c.height, 0);
            screen = SDL_CreateRGBSurfaceFrom(memory.data(), c.width, c.height, c.depth, c.pitch, r, g, b, 0);
        } else {
            screen = SDL_CreateRGBSurface(SDL_SWSURFACE, c.width, c.height, c.depth, r, g, b, 0);
        }
        ASSERT_NE(screen, nullptr);
        SDL_FillRect(screen, nullptr, 0);
        ASSERT_TRUE(display_attach_screen(screen));
        EXPECT_EQ(display.back_buffer == screen, c.direct);
        ASSERT_EQ(display.back_buffer->w, 400);
        ASSERT_EQ(display.back_buffer->h, 240);
        // 400 pixels of 2 bytes, also for the screen whose own pitch is 1024: drawing code can
        // count on packed rows whatever the screen looks like.
        ASSERT_EQ(display.back_buffer->pitch, 800);
        ASSERT_EQ(display.back_buffer->format->BitsPerPixel, 16);

        fill_display(display_map_rgb(255, 0, 0));
        pixel(display.back_buffer, 399, 239) = display_map_rgb(255, 255, 255);
        display_flip();
        // The picture is expected in the middle of the screen. For 640 x 480 that is (640 - 400) /
        // 2 = 120 and (480 - 240) / 2 = 120; the other cases give 0 and 0.
        int ox = (c.width - 400) / 2, oy = (c.height - 240) / 2;
        // Reads the screen's raw bytes by its own pitch and pixel size, so one check serves all
        // depths. Copying 2, 3 or 4 bytes into a zeroed 32-bit value puts them at its low end on a
        // little-endian machine.
        auto screen_rgb = [&](int x, int y) {
            const uint8_t* at = static_cast<const uint8_t*>(screen->pixels) + y * screen->pitch +
                                x * screen->format->BytesPerPixel;
            Uint32 value = 0;
            std::memcpy(&value, at, screen->format->BytesPerPixel);
            Uint8 cr, cg, cb;
            SDL_GetRGB(value, screen->format, &cr, &cg, &cb);
            return std::vector<int>{cr, cg, cb};
        };
        // Full red is 31 in five bits, which may expand to 248 (31 * 8) or to 255, and full green
        // is 63 in six bits, at least 252 (63 * 4). Lower bounds accept either way of expanding.
        EXPECT_GE(screen_rgb(ox, oy)[0], 248);
        EXPECT_EQ(screen_rgb(ox, oy)[1], 0);
        EXPECT_GE(screen_rgb(ox + 399, oy + 239)[1], 252);
        // Only the 640 x 480 case has a border. The column just left of the picture must still be
        // the black filled in before attaching.
        if (ox > 0) {
            EXPECT_EQ(screen_rgb(ox - 1, oy)[0], 0) << "outside the picture untouched";
        }

        // The fixture's screen goes back before the other is freed; in the direct case the back
        // buffer is that very surface and would be left dangling.
        ASSERT_TRUE(display_attach_screen(video));
        SDL_FreeSurface(screen);
    }
    EXPECT_EQ(display.back_buffer, video);
}

// The scale is the largest from 1 to 4 whose 400 x 240 multiple fits in both directions, an exact
// fit included: 1600 x 960 gives 4, while one pixel less either way gives 3. A desktop smaller
// than 400 x 240 still gets 1.
TEST(WindowScale, TheLargestOfferedIsTheLargestWindowThatFitsTheDesktop) {
    struct Case {
        int width, height;
        int largest;
    } cases[] = {
        {1280, 800, 3},  {1920, 1080, 4}, {1600, 960, 4}, {1599, 960, 3}, {1600, 959, 3},
        {800, 480, 2},   {1024, 768, 2},  {400, 240, 1},  {320, 200, 1},  {3840, 2160, 4},
        {0, 0, 4},  // not known: every scale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(largest_window_scale(c.width, c.height), c.largest);
    }
}

TEST_F(DisplayTest, ADesktopWindowShowsEveryPixelAsASharpSquare) {
    struct WindowCase {
        const char* name;
        int scale, depth;
    } cases[] = {{"twice, 16-bit", 2, 16}, {"three times, 32-bit", 3, 32}, {"four times, 16-bit", 4, 16}, {"once", 1, 16}};
    SDL_Surface* video = display.screen;
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Uint32 r = c.depth == 16 ? 0xF800 : 0xFF0000, g = c.depth == 16 ? 0x07E0 : 0xFF00,
               b = c.depth == 16 ? 0x001F : 0xFF;
        SDL_Surface* window = SDL_CreateRGBSurface(SDL_SWSURFACE, 400 * c.scale, 240 * c.scale, c.depth, r, g, b, 0);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(display_attach_screen(window, c.scale));
        // This holds for scale 1 too: with the scale passed explicitly, even a 400 x 240 window of
        // 16 bits gets a separate back buffer, whereas the same shape attached without a scale is
        // drawn into directly.
        EXPECT_NE(display.back_buffer, window) << "the program still draws 400 x 240";
        EXPECT_EQ(display_window_scale(), c.scale);
        fill_display(display_map_rgb(255, 0, 0));
        pixel(display.back_buffer, 399, 239) = display_map_rgb(255, 255, 255);
        pixel(display.back_buffer, 1, 0) = display_map_rgb(0, 0, 255);
        display_flip();
        // Packs a pixel into three bits, one per channel at full strength: 4 red, 2 green, 1 blue,
        // so 7 is white.
        auto rgb = [&](int x, int y) {
            Uint32 value = 0;
            std::memcpy(&value, static_cast<const uint8_t*>(window->pixels) + y * window->pitch + x * window->format->BytesPerPixel,
                        window->format->BytesPerPixel);
            Uint8 cr, cg, cb;
            SDL_GetRGB(value, window->format, &cr, &cg, &cb);
            return (cr >= 248 ? 4 : 0) | (cg >= 252 ? 2 : 0) | (cb >= 248 ? 1 : 0);
        };
        int s = c.scale;
        // Walks across each enlarged pixel. At scale 3 the red one is read at (0,2), (1,1) and
        // (2,0), the blue one at (3,0), (4,1) and (5,2), and the white one along the bottom row
        // from x = 1199 down to 1197.
        for (int k = 0; k < s; ++k) {
            EXPECT_EQ(rgb(k, s - 1 - k), 4) << "red";
            EXPECT_EQ(rgb(s + k, k), 1) << "the blue pixel's square";
            EXPECT_EQ(rgb(400 * s - 1 - k, 240 * s - 1), 7) << "white in the far corner";
        }
        // The first column after the blue square is red again, so the square is no wider than the
        // scale.
        EXPECT_EQ(rgb(2 * s, 0), 4);
        ASSERT_TRUE(display_attach_screen(video));
        SDL_FreeSurface(window);
    }
    EXPECT_EQ(display.back_buffer, video);
    EXPECT_EQ(display_window_scale(), 1);
}

TEST_F(DisplayTest, FillsCoverTheirWholeSurface) {
    fill_display(0x1234);
    fill_frame_surface(0x4321);
    // ASSERT rather than EXPECT, so a broken fill stops at its first wrong pixel instead of
    // reporting up to 96000 of them.
    for (int y = 0; y < DISPLAY_HEIGHT; ++y)
        for (int x = 0; x < DISPLAY_WIDTH; ++x) ASSERT_EQ(pixel(display.back_buffer, x, y), 0x1234);
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) ASSERT_EQ(pixel(display.frame_surface, x, y), 0x4321);
}

TEST_F(DisplayTest, MapsColoursIntoThe565Format) {
    EXPECT_EQ(display_map_rgb(255, 255, 255), 0xFFFF);
    EXPECT_EQ(display_map_rgb(255, 0, 0), 0xF800);
    EXPECT_EQ(display_map_rgb(0, 255, 0), 0x07E0);
    EXPECT_EQ(display_map_rgb(0, 0, 255), 0x001F);
    // A value that does not fit five or six bits exactly: both conversions must reduce it in the
    // same way.
    EXPECT_EQ(display_map_rgb(128, 128, 255), rgb565(128, 128, 255));
    uint8_t triples[32][3] = {};
    set_display_palette(triples);  // a 16-bit display has no palette: nothing changes
    EXPECT_EQ(display_map_rgb(255, 255, 255), 0xFFFF);
}

// ---- draw_box: both bounds included; XOR spares the corners. ----

struct BoxCase {
    const char* name;
    // w and h are the distance to the last column and row, not a count: w = 4, h = 2 covers 5 x 3
    // = 15 pixels, and 11 in XOR mode without the four corners. A box at x = 397 with w = 9 keeps
    // only columns 397 to 399.
    int x, y, w, h;
    bool xor_mode;
    int changed;  // pixels that differ from the sentinel afterwards
};

TEST_F(DisplayTest, DrawBoxPaintsBothBoundsAndXorSparesTheCorners) {
    const BoxCase cases[] = {
        {"filled 5 x 3", 10, 20, 4, 2, false, 15},
        {"xor 5 x 3 without corners", 10, 20, 4, 2, true, 11},
        {"single pixel", 0, 0, 0, 0, false, 1},
        {"xor single pixel is all corner", 0, 0, 0, 0, true, 0},
        {"xor one pixel wide: rows 1..h-1", 50, 50, 0, 3, true, 2},
        {"xor one row high: nothing but corners and the line", 50, 50, 3, 0, true, 2},
        {"negative width draws nothing", 10, 10, -1, 5, false, 0},
        {"negative height draws nothing", 10, 10, 5, -1, false, 0},
        {"cut at the right edge", 397, 0, 9, 0, false, 3},
        {"cut at the bottom edge", 0, 238, 0, 9, false, 2},
        {"cut at the top-left", -3, -3, 4, 4, false, 4},
        {"wholly outside", 500, 500, 4, 4, false, 0},
        {"whole screen", 0, 0, 399, 239, false, 400 * 240},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        fill_display(SENTINEL);
        draw_box(c.x, c.y, c.w, c.h, 0x0F0F, c.xor_mode);
        int changed = 0;
        for (int y = 0; y < DISPLAY_HEIGHT; ++y) {
            for (int x = 0; x < DISPLAY_WIDTH; ++x) {
                uint16_t p = pixel(display.back_buffer, x, y);
                if (p == SENTINEL) continue;
                ++changed;
                // Tested against the box as requested, before any cutting at the edges; the count
                // below then catches pixels that are missing.
                EXPECT_TRUE(x >= c.x && x <= c.x + c.w && y >= c.y && y <= c.y + c.h)
                    << "pixel outside the box at " << x << "," << y;
                EXPECT_EQ(p, c.xor_mode ? (SENTINEL ^ 0x0F0F) : 0x0F0F);
            }
        }
        EXPECT_EQ(changed, c.changed);
    }
}

TEST_F(DisplayTest, XorBoxTwiceRestoresThePicture) {
    // A pattern in which neighbouring pixels differ, so a pixel restored from the wrong place
    // would show.
    for (int y = 0; y < DISPLAY_HEIGHT; ++y)
        for (int x = 0; x < DISPLAY_WIDTH; ++x) pixel(display.back_buffer, x, y) = static_cast<uint16_t>(x * 3 + y * 1031);
    std::vector<uint16_t> before(static_cast<uint16_t*>(display.back_buffer->pixels),
                                 static_cast<uint16_t*>(display.back_buffer->pixels) + 400 * 240);
    draw_box(20, 30, 150, 9, 0xFFFF, true);
    // Without this check a draw_box that did nothing would pass the comparison at the end.
    EXPECT_NE(pixel(display.back_buffer, 21, 30), before[30 * 400 + 21]);
    EXPECT_EQ(pixel(display.back_buffer, 20, 30), before[30 * 400 + 20]) << "corner untouched";
    draw_box(20, 30, 150, 9, 0xFFFF, true);
    std::vector<uint16_t> after(static_cast<uint16_t*>(display.back_buffer->pixels),
                                static_cast<uint16_t*>(display.back_buffer->pixels) + 400 * 240);
    EXPECT_EQ(after, before);
}

// ---- Copies between the frame surface and the display. ----

uint16_t frame_value(int x, int y) { return static_cast<uint16_t>(0x8000 | ((y << 6) ^ x)); }
// Wraps at 16 bits, so values repeat only 65536 pixels apart; a copy shifted by a few columns or
// rows cannot match by accident.
uint16_t display_value(int x, int y) { return static_cast<uint16_t>((y * 400 + x) * 7 + 1); }

TEST_F(DisplayTest, FrameToDisplayCopiesRows0To239CentredOnTheDisplay) {
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) pixel(display.frame_surface, x, y) = frame_value(x, y);
    fill_display(SENTINEL);
    copy_frame_to_display();
    for (int y = 0; y < DISPLAY_HEIGHT; ++y) {
        for (int x = 0; x < DISPLAY_WIDTH; ++x) {
            // A 384-wide frame centred on 400 columns leaves 8 on each side, which must keep the
            // sentinel. Frame values have the top bit set and the sentinel does not, so the two
            // cannot be confused.
            const int from = x - DISPLAY_FRAME_X;
            uint16_t want = from >= 0 && from < FRAME_WIDTH ? frame_value(from, y) : SENTINEL;
            ASSERT_EQ(pixel(display.back_buffer, x, y), want) << x << "," << y;
        }
    }
}

TEST_F(DisplayTest, DisplayToFrameTakesTheCpcWindowInTheDirectRenderModes) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        set_render_mode(mode);
        for (int y = 0; y < DISPLAY_HEIGHT; ++y)
            for (int x = 0; x < DISPLAY_WIDTH; ++x) pixel(display.back_buffer, x, y) = display_value(x, y);
        // Filled after the display is drawn and before the copy, so the 72 frame rows from 240 to
        // 311 can be seen to stay as they were.
        fill_frame_surface(SENTINEL);
        copy_display_to_frame();
        for (int y = 0; y < FRAME_HEIGHT; ++y) {
            for (int x = 0; x < FRAME_WIDTH; ++x) {
                // Rows below the display keep what they held.
                bool copied = y < DISPLAY_HEIGHT;
                uint16_t want = copied ? display_value(x + DISPLAY_FRAME_X, y) : SENTINEL;
                ASSERT_EQ(pixel(display.frame_surface, x, y), want) << x << "," << y;
            }
        }
    }
}

TEST_F(DisplayTest, DisplayToFrameLeavesTheFrameAloneInNormalRenderMode) {
    // In mode 2 the copy must do nothing; the display is white, so any copied pixel would stand
    // out from the sentinel.
    set_render_mode(2);
    fill_display(0xFFFF);
    fill_frame_surface(SENTINEL);
    copy_display_to_frame();
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) ASSERT_EQ(pixel(display.frame_surface, x, y), SENTINEL);
}

// ---- Pictures: absent or broken files leave the picture absent. ----

TEST_F(DisplayTest, PicturesLoadInTheDisplayFormatOrStayAbsent) {
    TempDir dir;
    PngLayout paletted{3, 2, PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1, 2, 2, 1, 0},
                     {255, 0, 0, 0, 255, 0, 0, 0, 255}, {}};
    ASSERT_TRUE(write_png(dir.file("paletted.png"), paletted));
    PngLayout grey{2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {0, 255}, {}, {}};
    ASSERT_TRUE(write_png(dir.file("grey.png"), grey));
    PngLayout rgba{1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {0, 0, 255, 0}, {}, {}};
    ASSERT_TRUE(write_png(dir.file("clear.png"), rgba));
    ASSERT_TRUE(write_file(dir.file("broken.png"), {0x89, 'P', 'N', 'G', 1, 2, 3}));
    // A header claiming 100000 x 100000 pixels, refused before anything is allocated.
    std::vector<uint8_t> vast = read_file(dir.file("grey.png"));
    // In a PNG the width is at byte 16 and the height at byte 20, both big-endian; 0x000186A0 is
    // 100000.
    for (size_t at : {16u, 20u}) {
        vast[at] = 0x00; vast[at + 1] = 0x01; vast[at + 2] = 0x86; vast[at + 3] = 0xA0;
    }
    // The header's checksum covers its 4-byte type and 13 bytes of data, 17 from byte 12, and is
    // stored big-endian at byte 29. It is renewed so that the file is refused for its size and not
    // for a bad checksum.
    uLong crc = crc32(0, &vast[12], 17);
    for (int i = 0; i < 4; ++i) vast[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    ASSERT_TRUE(write_file(dir.file("vast.png"), vast));
    ASSERT_TRUE(write_file(dir.file("picture.bmp"), {'B', 'M', 0, 0, 0, 0}));
    // Rows wider than the media layer's 16-bit row length can describe.
    PngLayout wide{30000, 2, PNG_COLOR_TYPE_RGB, 8, false, std::vector<uint8_t>(30000 * 2 * 3, 7), {}, {}};
    // An RGB row here takes 30000 * 3 = 90000 bytes, more than the 65535 that 16 bits can hold.
    ASSERT_TRUE(write_png(dir.file("wide.png"), wide));

    struct Case {
        const char* file;
        std::vector<uint16_t> pixels;  // empty: the picture stays absent
    };
    const Case cases[] = {
        {"paletted.png", {0xF800, 0x07E0, 0x001F, 0x001F, 0x07E0, 0xF800}},
        {"grey.png", {0x0000, 0xFFFF}},
        {"clear.png", {0x001F}},  // colour kept whatever the alpha says
        {"broken.png", {}},
        {"vast.png", {}},
        {"picture.bmp", {}},
        {"wide.png", {}},
        {"absent.png", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SDL_Surface* picture = load_picture(dir.file(c.file).c_str());
        if (c.pixels.empty()) {
            EXPECT_EQ(picture, nullptr);
            continue;
        }
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(picture->format->BitsPerPixel, 16);
        // Expected pixels run row by row: in the 3-wide picture, i = 4 is column 1 of row 1,
        // palette entry 1, green.
        for (size_t i = 0; i < c.pixels.size(); ++i)
            EXPECT_EQ(pixel(picture, static_cast<int>(i) % picture->w, static_cast<int>(i) / picture->w),
                      c.pixels[i]) << i;
        free_picture(picture);
        // free_picture also clears the caller's pointer.
        EXPECT_EQ(picture, nullptr);
    }
}

TEST_F(DisplayTest, MissingMenuPicturesAreNone) {
    TempDir dir;
    // The pictures are looked up from an empty directory. Declared after dir, this object is
    // destroyed before it.
    WorkingDir in(dir.path());
    load_menu_pictures();
    EXPECT_EQ(display.background_picture, nullptr);
    EXPECT_EQ(display.thumb_picture, nullptr);
    EXPECT_EQ(load_help_picture(), nullptr);
    EXPECT_EQ(display.help_picture, nullptr);
}

TEST_F(DisplayTest, HelpPictureIsLoadedOnceWhileTheDisplayIsOpen) {
    TempDir dir;
    PngLayout help{400, 240, PNG_COLOR_TYPE_RGB, 8, false, std::vector<uint8_t>(400 * 240 * 3, 0), {}, {}};
    for (size_t i = 0; i < help.rows.size(); i += 3) help.rows[i + 1] = 255;  // all green
    ASSERT_TRUE(write_png(dir.file("help.png"), help));
    WorkingDir in(dir.path());
    SDL_Surface* loaded = load_help_picture();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded, display.help_picture);
    EXPECT_EQ(pixel(loaded, 399, 239), 0x07E0);
    // With the file gone a second read could not succeed, so getting the same pointer back shows
    // that the loaded surface is kept.
    ASSERT_EQ(std::remove(dir.file("help.png").c_str()), 0);
    EXPECT_EQ(load_help_picture(), loaded) << "the picture is read once";
    // A fresh display reads it again, and finds it gone.
    display_close();
    ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
    EXPECT_EQ(load_help_picture(), nullptr);
}

}  // namespace
