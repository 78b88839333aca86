// The display end to end: the booted firmware's picture as the headless runner's screenshot,
// render mode 2's presentation copy, and a save-slot thumbnail taken from the displayed picture.
#include <gtest/gtest.h>

#include <vector>

#include "host/display.h"
#include "app/headless.h"
#include "host/png_image.h"
#include "support/headless_fixture.h"
#include "support/png_fixture.h"
#include "support/test_data.h"

using png_fixture::decode_png;
using png_fixture::DecodedPng;
using png_fixture::pixel;

namespace {

// The 6128 firmware is at its "Ready" prompt well before this.
constexpr int BOOT_FRAMES = 100;

// The firmware's start-up colours as the 16-bit display keeps them: the paper is hardware
// colour 4 (blue at half, 127), the text pen hardware colour 10 (bright yellow, 255, 255, 0).
constexpr uint8_t PAPER_RGB[3] = {0, 0, 120};
constexpr uint8_t PEN_RGB[3] = {248, 252, 0};

using Picture = std::vector<uint16_t>;

Picture grab_display() {
    Picture picture(DISPLAY_WIDTH * DISPLAY_HEIGHT);
    for (int y = 0; y < DISPLAY_HEIGHT; ++y)
        for (int x = 0; x < DISPLAY_WIDTH; ++x) picture[y * DISPLAY_WIDTH + x] = pixel(display.back_buffer, x, y);
    return picture;
}

bool is_rgb(const uint8_t* p, const uint8_t rgb[3]) { return p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2]; }

class DisplayRun : public HeadlessRun {
protected:
    // Boots the firmware in render mode `mode` and returns the displayed picture.
    Picture boot_and_grab(int mode, const std::string& screenshot = "") {
        run_dir.write("set/default.set", "cpc_render_mode=" + std::to_string(mode) + "\n");
        HeadlessOptions o = options();
        o.frames = BOOT_FRAMES;
        o.screenshot = screenshot;
        EXPECT_EQ(start(o), 0);
        headless_run_frames(BOOT_FRAMES);
        return grab_display();
    }
};

TEST_F(DisplayRun, ScreenshotIsTheBootedFirmwarePictureAsDisplayed) {
    REQUIRE_CPC_ROMS();
    std::string path = run_dir.file("boot.png");
    Picture shown = boot_and_grab(1, path);
    stop();  // the runner writes its screenshot here

    DecodedPng png = decode_png(path);
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, DISPLAY_WIDTH);
    ASSERT_EQ(png.height, DISPLAY_HEIGHT);
    int paper = 0, pen = 0;
    for (int y = 0; y < DISPLAY_HEIGHT; ++y) {
        for (int x = 0; x < DISPLAY_WIDTH; ++x) {
            uint16_t p = shown[y * DISPLAY_WIDTH + x];
            const uint8_t* rgb = png.at(x, y);
            ASSERT_EQ(rgb[0], ((p >> 11) & 0x1F) << 3) << x << "," << y;
            ASSERT_EQ(rgb[1], ((p >> 5) & 0x3F) << 2) << x << "," << y;
            ASSERT_EQ(rgb[2], (p & 0x1F) << 3) << x << "," << y;
            bool in_window = x >= DISPLAY_WINDOW_X && x < DISPLAY_WINDOW_X + 320;
            if (!in_window) continue;
            paper += is_rgb(rgb, PAPER_RGB);
            pen += is_rgb(rgb, PEN_RGB);
        }
    }
    // Mostly blue paper with yellow text: the banner and "Ready".
    EXPECT_GT(paper, 320 * 240 / 2);
    EXPECT_GT(pen, 500);
}

struct ModeCase {
    int mode;
    int first_x, width;  // the display columns the mode draws
};

TEST_F(DisplayRun, EveryRenderModeShowsTheSamePicture) {
    REQUIRE_CPC_ROMS();
    Picture fast = boot_and_grab(1);
    stop();
    // Render mode 1 draws the display's whole width, the CPC's screen from column 40. Mode 2
    // draws 384 pixels into the frame surface, and the presentation copy centres them (the
    // display's 8 outer columns either side stay dark). Mode 0 draws the top half on one frame
    // and the bottom half on the next, straight into the display; after an even number of
    // frames both halves are up.
    const ModeCase cases[] = {{2, DISPLAY_FRAME_X, FRAME_WIDTH}, {0, 0, DISPLAY_WIDTH}};
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        Picture shown = boot_and_grab(c.mode);
        stop();
        for (int y = 0; y < DISPLAY_HEIGHT; ++y)
            for (int x = c.first_x; x < c.first_x + c.width; ++x)
                ASSERT_EQ(shown[y * DISPLAY_WIDTH + x], fast[y * DISPLAY_WIDTH + x]) << x << "," << y;
    }
}

TEST_F(DisplayRun, SlotThumbnailShowsTheDisplayedGame) {
    REQUIRE_CPC_ROMS();
    Picture shown = boot_and_grab(1);
    // What saving from the running game does: the displayed picture into the frame, then down.
    copy_display_to_frame();
    std::string path = run_dir.file("save/sav_default_0.png");
    ASSERT_TRUE(write_slot_thumbnail(display.slot_thumbnails[0], path.c_str()));
    for (int y = 0; y < THUMB_HEIGHT; ++y)
        for (int x = 0; x < THUMB_WIDTH; ++x)
            ASSERT_EQ(pixel(display.slot_thumbnails[0], x, y), shown[3 * y * DISPLAY_WIDTH + 3 * x + DISPLAY_WINDOW_X])
                << x << "," << y;
    stop();
    DecodedPng png = decode_png(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, THUMB_WIDTH);
    EXPECT_TRUE(is_rgb(png.at(100, 70), PAPER_RGB)) << "blue paper below the prompt";
}

}  // namespace
