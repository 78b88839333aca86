/*
 * Runs the emulator headless from a run folder, presses hotkeys by calling hotkey_action, and
 * checks the result in memory, files, messages and pixels. Settings files are written before
 * start(), which has to succeed before the other steps. headless_run_frames then moves the machine
 * on, and effects such as a screenshot or a drawn message need those frames before they can be
 * seen. The tests read shared global state such as session, ram, frame_requests and display, so
 * the order of presses and frames within a test matters.
 */
#include "machine/cpc_keys.h"
#include "session/settings.h"
#include "session/session.h"
#include "host/display.h"
#include "app/frame_loop.h"
#include "app/headless.h"
#include "machine/crtc.h"
#include "machine/memory.h"
#include "session/save_slots.h"
#include "session/commands.h"
#include "menu/gui.h"
#include "menu/main_menu.h"
#include "support/headless_fixture.h"
#include "support/test_data.h"
#include "host/png_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

TEST_F(HeadlessRun, SaveAndLoadHotkeysUseTheCurrentSlot) {
    REQUIRE_CPC_ROMS();
    ASSERT_EQ(start(options()), 0);
    headless_run_frames(2);
    session.current_slot = 2;
    // The byte at 0x5000 is a probe for the machine's memory: 0x42 goes into the snapshot.
    ram[0x5000] = 0x42;
    hotkey_action(C_SAVE, true);
    EXPECT_TRUE(run_dir.exists("save/sav_default_2.snz"));
    EXPECT_TRUE(run_dir.exists("save/sav_default_2.png"));
    EXPECT_TRUE(session.save_slots[2].used);

    // Cleared after the save, so a 0x42 found below must have come back from the snapshot.
    ram[0x5000] = 0;
    hotkey_action(C_LOAD, true);
    EXPECT_EQ(ram[0x5000], 0x42);

    // An empty slot: nothing is loaded.
    session.current_slot = 3;
    // Differs from both 0 and the 0x42 held in slot 2, so clearing memory or loading the wrong
    // slot would show.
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
    // Not zero, so that the 0 expected below proves the reset cleared memory.
    ram[0x5000] = 0x11;
    hotkey_action(C_RESET, true);
    EXPECT_EQ(ram[0x5000], 0);
    EXPECT_STREQ(session.game_name, "default");
}

TEST_F(HeadlessRun, ScreenshotHotkeyWritesOnTheTenthDisplayedFrame) {
    REQUIRE_CPC_ROMS();
    ASSERT_EQ(start(options()), 0);
    headless_run_frames(1);
    hotkey_action(C_SCREEN, true);
    // Nine frames leave no file and the tenth brings it, which tests the delay from both sides.
    headless_run_frames(9);
    EXPECT_FALSE(run_dir.exists("scr/screenshot_0.png"));
    headless_run_frames(1);
    EXPECT_TRUE(run_dir.exists("scr/screenshot_0.png"));
}

namespace {

// Pixels of `colour` in the top left `width` x `height` corner, where the frame-rate text (one
// line) and a hotkey's message (two lines) go.
int pixels_top_left(uint16_t colour, int width, int height) {
    // The caller must make sure that the back buffer exists and is at least this large; nothing is
    // clipped here.
    int count = 0;
    for (int y = 0; y < height; y++) {
        // The pitch counts bytes, so the row's address is worked out on a byte pointer before it
        // is read as 16-bit pixels.
        const uint16_t* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(display.back_buffer->pixels) +
                                                                y * display.back_buffer->pitch);
        for (int x = 0; x < width; x++) count += row[x] == colour;
    }
    return count;
}

int white_pixels_top_left() {
    return pixels_top_left(0xFFFF, 42, GUI_LINE_HEIGHT);
}

}  // namespace

TEST_F(HeadlessRun, FrameRateTextAppearsWithItsHotkey) {
    REQUIRE_CPC_ROMS();
    ASSERT_EQ(start(options()), 0);
    headless_run_frames(3);
    ASSERT_NE(display.back_buffer, nullptr);
    // The corner has to hold no white beforehand, or the count after the hotkey would prove
    // nothing.
    EXPECT_EQ(white_pixels_top_left(), 0);
    hotkey_action(C_FPS, true);
    headless_run_frames(3);
    EXPECT_GT(white_pixels_top_left(), 20);
}

TEST_F(HeadlessRun, UltraModePreparesTheHalvesInTurn) {
    REQUIRE_CPC_ROMS();
    run_dir.write("set/default.set", "cpc_render_mode=0\n");
    ASSERT_EQ(start(options()), 0);
    ASSERT_NE(display.back_buffer, nullptr);
    // Byte offsets into the back buffer: the lower half starts 120 rows down.
    const int32_t top = 0, bottom = 120 * display.back_buffer->pitch;
    int32_t expected[] = {top, bottom, top, bottom};
    // Four frames draw top, bottom, top, bottom, which makes two whole pictures, so the counter
    // must rise by 2.
    uint32_t shown_before = frame_loop.frames_displayed;
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        headless_run_frames(1);
        EXPECT_EQ(render_target.origin_offset, expected[i]);
        EXPECT_EQ(video_timing.line_count, 120);
        // The halves join without a gap: 120 lines from 47 end at 166, and the second half begins
        // at 167.
        EXPECT_EQ(video_timing.first_line, expected[i] == top ? 47 : 167);
    }
    EXPECT_EQ(frame_loop.frames_displayed - shown_before, 2u) << "shown once both halves are drawn";
}


// Every hotkey says over the picture what it did; the screenshot says so once it is written.
TEST_F(HeadlessRun, EveryHotkeySaysWhatItDid) {
    REQUIRE_CPC_ROMS();
    run_dir.write("set/default.set", "cpc_render_mode=1\ncpc_view_fps=0\n");
    ASSERT_EQ(start(options()), 0);
    headless_run_frames(2);
    // The order matters, since each press starts from the state the one before it left: the period
    // goes up to 11, then back to 10.
    const struct {
        CpcKeyCode hotkey;
        const char* message;
    } cases[] = {
        {C_FPS, "Frame rate on"},          {C_FPS, "Frame rate off"},
        {C_JOY, "Swap Analog/Cursor on"},  {C_JOY, "Swap Analog/Cursor off"},
        {C_RENDER, "Render mode normal"},  {C_RENDER, "Render mode ultra"},
        {C_AUTOFIRE, "Auto-fire on"},      {C_AUTOFIRE, "Auto-fire off"},
        {C_INCFIRE, "Auto-fire period 11"}, {C_DECFIRE, "Auto-fire period 10"},
        {C_RESET, "CPC reset"},
    };
    for (const auto& c : cases) {
        // Cleared before each press, so a message left from the previous case can't pass for this
        // one.
        frame_requests.message = nullptr;
        hotkey_action(c.hotkey, true);
        ASSERT_NE(frame_requests.message, nullptr) << cpc_key_names[c.hotkey].name;
        EXPECT_STREQ(frame_requests.message, c.message);
    }
    frame_requests.message = nullptr;
    // Taken before the press, because the next free number changes once the file is written.
    int number = next_screenshot_number(settings.scr_dir);
    hotkey_action(C_SCREEN, true);
    EXPECT_EQ(frame_requests.message, nullptr) << "not before it is written";
    // The render cases above end in ultra mode, where a shown picture takes two frames; ten shown
    // pictures then need 20, and 40 leaves room.
    headless_run_frames(40);
    ASSERT_NE(frame_requests.message, nullptr);
    EXPECT_EQ(std::string(frame_requests.message), "Screenshot screenshot_" + std::to_string(number) + ".png");
}

// A save that fails (here: the save folder is a file) keeps the old save and tells the player on
// the screen, "Can't save file !" with the reason beneath, for a second; a save that works says so.
TEST_F(HeadlessRun, SlotHotkeysShowTheirResultForASecond) {
    REQUIRE_CPC_ROMS();
    ASSERT_EQ(start(options()), 0);
    headless_run_frames(2);
    session.current_slot = 1;
    const uint16_t red = gui_rgb(255, 0, 0), yellow = gui_rgb(255, 255, 0);

    hotkey_action(C_SAVE, true);
    EXPECT_STREQ(frame_requests.message, "File saved !");
    // The message is set at once but is drawn over the picture while a frame runs.
    headless_run_frames(1);
    EXPECT_GT(pixels_top_left(yellow, 240, 2 * GUI_LINE_HEIGHT), 20);

    std::string save_dir = run_dir.file("save");
    // rmdir refuses a folder that isn't empty, so the picture is deleted and the snapshot moved
    // aside first.
    std::remove((save_dir + "/sav_default_1.png").c_str());
    std::string kept = run_dir.file("kept.snz");
    ASSERT_EQ(std::rename((save_dir + "/sav_default_1.snz").c_str(), kept.c_str()), 0);
    ASSERT_EQ(rmdir(save_dir.c_str()), 0);
    // A plain file in the folder's place makes writing beneath it fail whatever rights the user
    // has, which removing write permission would not do for root.
    run_dir.write("save", "not a folder");
    ::testing::internal::CaptureStderr();
    hotkey_action(C_SAVE, true);
    std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_STREQ(frame_requests.message, "Can't save file !");
    EXPECT_STREQ(frame_requests.message_reason, result_text(RESULT_WRITE_FAILED));
    EXPECT_NE(error.find(result_text(RESULT_WRITE_FAILED)), std::string::npos) << error;
    headless_run_frames(1);
    EXPECT_GT(pixels_top_left(red, 240, 2 * GUI_LINE_HEIGHT), 40) << "two red lines over the picture";

    // Gone once its second is over.
    for (int frame = 0; frame < 500 && pacer.tick_source() < frame_requests.message_end_ms; ++frame)
        headless_run_frames(1);
    // The loop above gives up after 500 frames, so a stuck clock fails the checks below instead of
    // hanging the test.
    headless_run_frames(2);
    EXPECT_EQ(frame_requests.message, nullptr);
    EXPECT_EQ(pixels_top_left(red, 240, 2 * GUI_LINE_HEIGHT), 0);

    // The plain file has to go before a folder can take its name.
    std::remove(save_dir.c_str());
    ASSERT_EQ(mkdir(save_dir.c_str(), 0755), 0);
    // Only the snapshot returns, so the load must work without the slot's picture.
    ASSERT_EQ(std::rename(kept.c_str(), (save_dir + "/sav_default_1.snz").c_str()), 0);
    hotkey_action(C_LOAD, true);
    EXPECT_STREQ(frame_requests.message, "File loaded !");
    session.current_slot = 4;
    hotkey_action(C_LOAD, true);
    EXPECT_STREQ(frame_requests.message, "Slot is empty !");
}

// The main menu's "Can't load file !" has the reason beneath it, in words, where there is room.
TEST_F(HeadlessRun, MenuFailureMessagesSayWhyBeneath) {
    REQUIRE_CPC_ROMS();
    ASSERT_EQ(start(options()), 0);
    headless_run_frames(2);
    // Called directly, with no frame run afterwards, so the checks read the pixels as this call
    // left them.
    menu_failure_message(main_menu_layout, "Can't load file !", RESULT_TRUNCATED);
    const uint16_t red = gui_rgb(255, 0, 0);
    // Counts red pixels in columns 190 to 399 of one text line starting at row `top`.
    auto red_in_line = [&](int top) {
        int count = 0;
        for (int y = top; y < top + GUI_LINE_HEIGHT; y++) {
            const uint16_t* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(display.back_buffer->pixels) +
                                                                    y * display.back_buffer->pitch);
            for (int x = 190; x < 400; x++) count += row[x] == red;
        }
        return count;
    };
    EXPECT_GT(red_in_line(110), 40) << "the message";
    EXPECT_GT(red_in_line(120), 60) << "the reason beneath";
}
