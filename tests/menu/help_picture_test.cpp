// The help picture as the backdrop of the sub-menus: drawn at the top-left corner and made the
// background the menu text is drawn over.
#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "host/display.h"
#include "menu/gui.h"
#include "menu/virtual_keyboard.h"
#include "support/png_fixture.h"

using namespace png_fixture;

namespace {

// Neither black (0) nor the green of the test picture, so a pixel that still holds it was not
// drawn over.
constexpr uint16_t SENTINEL = 0x5A5A;

class HelpPicture : public ::testing::Test {
protected:
    // A failed open is fatal here, so no test body runs without a back buffer.
    void SetUp() override {
        display.splash_wait_ms = 0;
        ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
    }
    void TearDown() override {
        gui_forget_pictures();
        virtual_keyboard_free();
        display_close();
    }
};

}  // namespace

// The working folder is an empty temporary one, so pictures looked up by relative name are not
// found and every picture pointer stays null.
TEST_F(HelpPicture, MissingMenuPicturesLeaveBlackBehindTheMenus) {
    TempDir dir;
    WorkingDir in(dir.path());
    load_menu_pictures();
    EXPECT_EQ(display.background_picture, nullptr);
    EXPECT_EQ(display.thumb_picture, nullptr);
    fill_display(SENTINEL);
    show_help_picture();
    EXPECT_EQ(display.help_picture, nullptr);
    EXPECT_EQ(gui_background(), nullptr);
    EXPECT_EQ(pixel(display.back_buffer, 0, 0), SENTINEL) << "no help picture is drawn";
}

TEST_F(HelpPicture, HelpPictureIsShownAndBecomesTheTextBackground) {
    TempDir dir;
    PngLayout help{400, 240, PNG_COLOR_TYPE_RGB, 8, false, std::vector<uint8_t>(400 * 240 * 3, 0), {}, {}};
    // Three bytes make a pixel, so i + 1 is its green byte.
    for (size_t i = 0; i < help.rows.size(); i += 3) help.rows[i + 1] = 255;  // all green
    ASSERT_TRUE(write_png(dir.file("help.png"), help));
    WorkingDir in(dir.path());
    fill_display(0);
    show_help_picture();
    ASSERT_NE(display.help_picture, nullptr);
    EXPECT_EQ(gui_background(), display.help_picture);
    // The last pixel of the 400 x 240 picture: full green in 5-6-5 is 63 << 5 = 0x07E0. The buffer
    // was filled with 0 before, so the colour can only come from the picture.
    EXPECT_EQ(pixel(display.back_buffer, 399, 239), 0x07E0);
}
