#include "host/cpc_keys.h"
#include "host/display.h"
#include "host/frame_loop.h"
#include "host/headless.h"
#include "machine/memory.h"
#include "media/save_slots.h"
#include "menu/main_menu.h"
#include "support/headless_fixture.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <cstring>

TEST_F(HeadlessRun, SaveAndLoadHotkeysUseTheCurrentSlot) {
    REQUIRE_CPC_ROMS();
    ASSERT_EQ(start(options()), 0);
    headless_run_frames(2);
    current_slot = 2;
    ram[0x5000] = 0x42;
    hotkey_action(C_SAVE, true);
    EXPECT_TRUE(run_dir.exists("save/sav_default_2.snz"));
    EXPECT_TRUE(run_dir.exists("save/sav_default_2.png"));
    EXPECT_TRUE(save_slots[2].used);

    ram[0x5000] = 0;
    hotkey_action(C_LOAD, true);
    EXPECT_EQ(ram[0x5000], 0x42);

    // An empty slot: nothing is loaded.
    current_slot = 3;
    ram[0x5000] = 0x11;
    hotkey_action(C_LOAD, true);
    EXPECT_EQ(ram[0x5000], 0x11);
    EXPECT_FALSE(run_dir.exists("save/sav_default_3.snz"));
}

TEST_F(HeadlessRun, ResetHotkeyWithoutADiskForgetsTheGame) {
    REQUIRE_CPC_ROMS();
    ASSERT_EQ(start(options()), 0);
    headless_run_frames(2);
    set_game_name("somegame");
    ram[0x5000] = 0x11;
    hotkey_action(C_RESET, true);
    EXPECT_EQ(ram[0x5000], 0);
    EXPECT_STREQ(game_name, "default");
}

TEST_F(HeadlessRun, ScreenshotHotkeyWritesOnTheTenthDisplayedFrame) {
    REQUIRE_CPC_ROMS();
    ASSERT_EQ(start(options()), 0);
    headless_run_frames(1);
    hotkey_action(C_SCREEN, true);
    headless_run_frames(9);
    EXPECT_FALSE(run_dir.exists("scr/screenshot_0.png"));
    headless_run_frames(1);
    EXPECT_TRUE(run_dir.exists("scr/screenshot_0.png"));
}

namespace {

// White pixels in the text cell row at the top left, where the frame-rate text goes.
int white_pixels_top_left() {
    int count = 0;
    for (int y = 0; y < 10; y++) {
        const uint16_t* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(back_buffer->pixels) +
                                                                y * back_buffer->pitch);
        for (int x = 0; x < 42; x++) count += row[x] == 0xFFFF;
    }
    return count;
}

}  // namespace

TEST_F(HeadlessRun, FrameRateTextAppearsWithItsHotkey) {
    REQUIRE_CPC_ROMS();
    ASSERT_EQ(start(options()), 0);
    headless_run_frames(3);
    ASSERT_NE(back_buffer, nullptr);
    EXPECT_EQ(white_pixels_top_left(), 0);
    hotkey_action(C_FPS, true);
    headless_run_frames(3);
    EXPECT_GT(white_pixels_top_left(), 20);
}
