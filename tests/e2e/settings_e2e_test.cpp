// The settings menu in the running program, reached through the main menu with the buttons:
// the RAM size the machine then has, the green monitor in the next frame, the settings file a
// fresh start reads back, and Y that changes nothing.
#include <gtest/gtest.h>

#include <SDL.h>
#include <string>
#include <vector>

#include "session/controls.h"
#include "host/audio.h"
#include "host/buttons.h"
#include "host/display.h"
#include "app/frame_loop.h"
#include "app/headless.h"
#include "session/settings.h"
#include "host/host_clock.h"
#include "host/render_modes.h"
#include "machine/memory.h"
#include "machine/psg.h"
#include "menu/help_viewer.h"
#include "menu/main_menu.h"
#include "menu/settings_menu.h"
#include "support/button_script.h"
#include "support/cpc_screen.h"
#include "support/headless_fixture.h"
#include "support/png_fixture.h"
#include "support/test_data.h"

namespace {

class SettingsEndToEnd : public HeadlessRun {
protected:
    void SetUp() override {
        saved_sleep = buttons.wait_sleep;
        buttons.wait_sleep = [](uint32_t) {};
    }
    void TearDown() override {
        buttons.wait_sleep = saved_sleep;
        settings_menu_state.item = SETTINGS_LOAD;
        main_menu_state.item = MAIN_MENU_LOAD_SNAPSHOT;  // where the main menu opens first, for the tests after these
    }
    void boot() {
        ASSERT_EQ(start(options()), 0);
        ASSERT_TRUE(run_until_ready());
    }
    bool run_until_ready() {
        for (int i = 0; i < 400; ++i) {
            headless_run_frames(1);
            if (cpc_screen_has_line("Ready")) return true;
        }
        return false;
    }
    // The main menu with the buttons of `chords`, then back to the CPC.
    void main_menu_with(const std::vector<std::string>& chords) {
        settings_menu_state.item = SETTINGS_LOAD;
        ButtonScript script(press_sequence(chords));
        main_menu();
        EXPECT_FALSE(script.ran_out()) << "a menu was still open at the script's end";
    }
    // The settings menu opened with LTRIGGER from the main menu, `moves` from "Load settings".
    std::vector<std::string> settings_path(std::vector<std::string> moves, const std::string& leave) {
        std::vector<std::string> chords = {"LTRIGGER"};
        chords.insert(chords.end(), moves.begin(), moves.end());
        chords.push_back(leave);
        chords.push_back("Y");  // the main menu, back to the CPC
        return chords;
    }
    static std::vector<std::string> ups(int n) { return std::vector<std::string>(size_t(n), "UP"); }

    WaitSleep saved_sleep = nullptr;
};

TEST_F(SettingsEndToEnd, RamSizeStepsAndTheMachineGetsIt) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(ram_allocated_kb, 128);
    // "Load settings" up to "Ram size": RIGHT 256, RIGHT 576, LEFT 256.
    std::vector<std::string> moves = ups(SETTINGS_LOAD - SETTINGS_RAM);
    moves.insert(moves.end(), {"RIGHT", "RIGHT", "LEFT"});
    main_menu_with(settings_path(moves, "SELECT"));
    EXPECT_EQ(settings.ram_size, 256);
    EXPECT_EQ(ram_allocated_kb, 256);
    // The machine was reset on its new RAM: BASIC starts afresh.
    EXPECT_TRUE(run_until_ready()) << cpc_screen_dump();
    // Unchanged, the size leaves the machine running as it was.
    main_menu_with(settings_path({}, "SELECT"));
    EXPECT_EQ(ram_allocated_kb, 256);
}

TEST_F(SettingsEndToEnd, TickRatioAndClockTakeEffectWhenApplied) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot());
    uint64_t cycles_at_four = psg.cycles_per_sample;
    // "Clock frequency" one step up (346 MHz), "Sound tick ratio" one up (5).
    std::vector<std::string> moves = ups(SETTINGS_LOAD - SETTINGS_TICK_RATIO);
    moves.insert(moves.end(), {"RIGHT", "UP", "RIGHT"});
    main_menu_with(settings_path(moves, "SELECT"));
    EXPECT_EQ(settings.speed, 5);
    EXPECT_EQ(host_clock.current_mhz, 346);
    // More T-states of the CPC per output sample at a higher ratio: the sound timing was redone.
    EXPECT_GT(psg.cycles_per_sample, cycles_at_four);
}

TEST_F(SettingsEndToEnd, GreenColorChangesTheNextFrame) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot());
    headless_run_frames(2);
    auto colours = [] {
        // The firmware's blue paper at the screen's centre.
        uint16_t p = png_fixture::pixel(display.back_buffer, 200, 150);
        Uint8 r, g, b;
        SDL_GetRGB(p, display.back_buffer->format, &r, &g, &b);
        return std::vector<int>{r, g, b};
    };
    std::vector<int> before = colours();
    EXPECT_GT(before[2], before[1]) << "blue paper";
    std::vector<std::string> change = ups(SETTINGS_LOAD - SETTINGS_GREEN);
    change.push_back("RIGHT");
    main_menu_with(settings_path(change, "Y"));
    EXPECT_EQ(settings.cpc_green, 0) << "Y dropped the change";
    headless_run_frames(2);
    EXPECT_EQ(colours(), before);
    std::vector<std::string> apply = ups(SETTINGS_LOAD - SETTINGS_GREEN);
    apply.push_back("RIGHT");
    main_menu_with(settings_path(apply, "SELECT"));
    EXPECT_EQ(settings.cpc_green, 1);
    headless_run_frames(2);
    std::vector<int> after = colours();
    EXPECT_EQ(after[0], 0);
    EXPECT_EQ(after[2], 0);
    EXPECT_GT(after[1], 0) << "a shade of green";
}

TEST_F(SettingsEndToEnd, SavedSettingsAreReadByAFreshStart) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot());
    settings.cpc_speed_limiter = 50;  // the run itself goes unpaced
    // "Speed limiter" one down (49), then "Save settings" and out with Y.
    std::vector<std::string> moves = ups(SETTINGS_LOAD - SETTINGS_LIMITER);
    moves.push_back("LEFT");
    for (int i = SETTINGS_LIMITER; i < SETTINGS_SAVE; ++i) moves.push_back("DOWN");
    moves.push_back("A");
    main_menu_with(settings_path(moves, "Y"));
    EXPECT_NE(run_dir.read("set/default.set").find("cpc_speed_limiter=49\n"), std::string::npos)
        << run_dir.read("set/default.set");
    stop();
    HeadlessOptions o = options();
    o.no_limit = false;
    ASSERT_EQ(start(o), 0);
    EXPECT_EQ(settings.cpc_speed_limiter, 49);
}

TEST_F(SettingsEndToEnd, TheFrameAfterTheMenuIsShownThoughFramesWereStillToSkip) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(settings.cpc_render_mode, RENDER_FAST) << "every frame not skipped is shown";
    settings.host_skip_max_frame = 3;
    // Up to a displayed frame: three to skip follow it.
    auto run_to_a_shown_frame = [] {
        uint32_t shown = frame_loop.frames_displayed;
        for (int i = 0; i < 10 && frame_loop.frames_displayed == shown; ++i) headless_run_frames(1);
        return frame_loop.frames_displayed != shown;
    };
    ASSERT_TRUE(run_to_a_shown_frame());
    // Y takes nothing: the skipping goes on.
    main_menu_with(settings_path({}, "Y"));
    uint32_t shown = frame_loop.frames_displayed;
    headless_run_frames(1);
    EXPECT_EQ(frame_loop.frames_displayed, shown);

    ASSERT_TRUE(run_to_a_shown_frame());
    // SELECT takes the values: the next frame replaces the menu's picture at once.
    main_menu_with(settings_path({}, "SELECT"));
    shown = frame_loop.frames_displayed;
    headless_run_frames(1);
    EXPECT_EQ(frame_loop.frames_displayed, shown + 1);
    EXPECT_EQ(settings.frame_skip_restart, 0) << "the frame loop took it";
}

TEST_F(SettingsEndToEnd, HelpFromTheMainMenuShowsTheStagedTextAndScrolls) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot());
    forget_help_text();
    main_menu_state.item = MAIN_MENU_LOAD_SNAPSHOT;
    // "Load Snapshot" up to "Help", a page and a line down, SELECT back, Y to the CPC.
    main_menu_with({"UP", "UP", "UP", "A", "RIGHT", "DOWN", "SELECT", "Y"});
    ASSERT_GT(help_text.lines.size(), 30u);
    EXPECT_EQ(help_text.lines[0].substr(0, 7), "handcpc");
    EXPECT_EQ(help_text.top, 25);
    forget_help_text();
}

TEST_F(SettingsEndToEnd, TheMenuReadsWellOnTheConsolesScreen) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot());
    load_settings_copy();
    // Labels at x = 50 from y = 5, ten pixels a line, one more line before "Back to Menu". The list
    // is longer than the 240 lines: each item highlighted is drawn on the screen, whole.
    for (int item = 0; item < SETTINGS_ITEM_COUNT; ++item) {
        settings_menu_state.item = item;
        settings_menu_draw();
        int y = 5 + 10 * item + (item >= SETTINGS_BACK ? 10 : 0) - settings_menu_state.scroll;
        ASSERT_GE(y, 5) << setting_label(item) << " is on the screen";
        ASSERT_LE(y + 8, DISPLAY_HEIGHT) << setting_label(item) << " is on the screen";
        int lit = 0;
        for (int x = 50; x < 120; ++x)
            for (int dy = 0; dy < 8; ++dy) {
                Uint8 r, g, b;
                SDL_GetRGB(png_fixture::pixel(display.back_buffer, x, y + dy), display.back_buffer->format, &r, &g, &b);
                lit += b > 200;
            }
        EXPECT_GT(lit, 20) << setting_label(item);
    }
    settings_menu_state.item = SETTINGS_LOAD;
    settings_menu_state.scroll = 0;
}

// What a player changes in the menus is there at the next start: the main menu's volume, the
// settings menu's values, also when the window is closed with the menu still open.
TEST_F(SettingsEndToEnd, WhatThePlayerChangedIsThereAtTheNextStart) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_EQ(settings.host_mixer_volume, 50);
    // From "Load Snapshot" up to "Volume", two steps up, back to the CPC.
    std::vector<std::string> volume = ups(7);
    volume.insert(volume.end(), {"RIGHT", "RIGHT", "Y"});
    main_menu_with(volume);
    EXPECT_NE(run_dir.read("set/default.set").find("host_mixer_volume=54\n"), std::string::npos)
        << run_dir.read("set/default.set");
    // "Disk startup" one down, and the window closes with the settings menu open.
    main_menu_state.item = MAIN_MENU_LOAD_SNAPSHOT;
    std::vector<std::string> moves = ups(SETTINGS_LOAD - SETTINGS_DISK_STARTUP);
    moves.push_back("LEFT");
    std::vector<std::string> chords = {"LTRIGGER"};
    chords.insert(chords.end(), moves.begin(), moves.end());
    settings_menu_state.item = SETTINGS_LOAD;
    buttons.feed = [] {
        if (settings_menu_state.copy.host_explore_disk != 2) return;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    };
    {
        ButtonScript script(press_sequence(chords));
        EXPECT_EQ(main_menu(), ScreenEnd::quit);
    }
    buttons.feed = nullptr;
    buttons.quit_requested = false;
    EXPECT_NE(run_dir.read("set/default.set").find("host_explore_disk=2\n"), std::string::npos)
        << run_dir.read("set/default.set");
    stop();

    ASSERT_EQ(start(options()), 0);
    EXPECT_EQ(settings.host_mixer_volume, 54);
    EXPECT_EQ(audio_output.mixer_volume, 54);
    EXPECT_EQ(settings.host_explore_disk, 2);
}

}  // namespace
