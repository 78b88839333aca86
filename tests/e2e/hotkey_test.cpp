#include "host/cpc_keys.h"
#include "host/display.h"
#include "host/frame_loop.h"
#include "host/headless.h"
#include "machine/crtc.h"
#include "machine/memory.h"
#include "media/save_slots.h"
#include "host/commands.h"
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

TEST_F(HeadlessRun, UltraModePreparesTheHalvesInTurn) {
    REQUIRE_CPC_ROMS();
    run_dir.write("set/default.set", "cpc_render_mode=0\n");
    ASSERT_EQ(start(options()), 0);
    ASSERT_NE(back_buffer, nullptr);
    const int32_t top = 84, bottom = 120 * back_buffer->pitch + 84;
    int32_t expected[] = {top, bottom, top, bottom};
    uint32_t shown_before = frame_loop.frames_displayed;
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        headless_run_frames(1);
        EXPECT_EQ(render_target.origin_offset, expected[i]);
        EXPECT_EQ(video_timing.line_count, 120);
        EXPECT_EQ(video_timing.first_line, expected[i] == top ? 47 : 167);
    }
    EXPECT_EQ(frame_loop.frames_displayed - shown_before, 2u) << "shown once both halves are drawn";
}
