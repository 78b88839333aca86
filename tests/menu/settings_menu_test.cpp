// The settings menu: the steps of every value, the texts drawn, and the working copy that SELECT
// applies and Y drops; RTRIGGER's reset; saving the game's settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "session/controls.h"
#include "session/session.h"
#include "host/display.h"
#include "session/settings.h"
#include "session/save_slots.h"
#include "menu/settings_menu.h"
#include "support/button_script.h"
#include "support/temp_dir.h"
#include "menu/gui.h"
#include "menu/virtual_keyboard.h"
#include "machine/crtc.h"
#include "machine/machine_config.h"
#include "machine/memory.h"
#include "machine/z80.h"

namespace {

// Steps values in the settings menu's working copy and compares the number and the text, then runs
// the whole menu on scripted buttons against a temporary directory. A value goes from settings
// into settings_menu_state.copy through load_settings_copy, is changed there by step_setting, and
// comes back through apply_settings_copy. The later tests also look at the profile files written
// on the way. These objects are global and outlive a test, so each test sets the values it depends
// on and the fixture puts shared ones back.
std::string text_of(int item) {
    char text[64];
    setting_value_text(item, text);
    return text;
}

// A value, the steps made on it (-1 LEFT, +1 RIGHT), the text then shown.
struct StepCase {
    int item;
    // A pointer to member: one loop can set and read whichever field the row names, as
    // copy.*field.
    int32_t Settings::*field;
    int32_t start;
    std::vector<int> steps;
    int32_t result;
    // Compared whole, trailing blanks included: "no     " and "60 fps " are both seven characters.
    const char* shown;
};

TEST(SettingsSteps, EveryValueStepsWithinItsRange) {
    // Three kinds of step appear here. Some values go round: the limiter goes from 0 LEFT to 60
    // and from 60 RIGHT to 0. Some stop at their ends: the clock moves by 10, so 426 RIGHT gives
    // 432 and not 436, and 230 LEFT gives 224 and not 220. The RAM size moves through a list,
    // where 576 LEFT is 256.
    const StepCase cases[] = {
        {SETTINGS_LIMITER, &Settings::cpc_speed_limiter, 60, {1}, 0, "no     "},
        {SETTINGS_LIMITER, &Settings::cpc_speed_limiter, 0, {-1}, 60, "60 fps "},
        {SETTINGS_LIMITER, &Settings::cpc_speed_limiter, 1, {-1}, 0, "no     "},
        {SETTINGS_LIMITER, &Settings::cpc_speed_limiter, 50, {1, 1}, 52, "52 fps "},
        {SETTINGS_SKIP, &Settings::host_skip_max_frame, 3, {-1}, 2, "2   "},
        {SETTINGS_SKIP, &Settings::host_skip_max_frame, 0, {-1}, 0, "0   "},
        {SETTINGS_SKIP, &Settings::host_skip_max_frame, 25, {1}, 25, "25  "},
        {SETTINGS_RAM, &Settings::ram_size, 576, {1}, 576, "576 "},
        {SETTINGS_RAM, &Settings::ram_size, 128, {-1}, 128, "128 "},
        {SETTINGS_RAM, &Settings::ram_size, 128, {1, 1}, 576, "576 "},
        {SETTINGS_RAM, &Settings::ram_size, 576, {-1}, 256, "256 "},
        {SETTINGS_RENDER, &Settings::cpc_render_mode, 0, {-1}, 2, "normal       "},
        {SETTINGS_RENDER, &Settings::cpc_render_mode, 2, {1}, 0, "ultra        "},
        {SETTINGS_RENDER, &Settings::cpc_render_mode, 0, {1}, 1, "fast         "},
        {SETTINGS_CLOCK, &Settings::host_cpu_clock, 336, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 426, "426 "},
        {SETTINGS_CLOCK, &Settings::host_cpu_clock, 426, {1}, 432, "432 "},
        {SETTINGS_CLOCK, &Settings::host_cpu_clock, 432, {1}, 432, "432 "},
        {SETTINGS_CLOCK, &Settings::host_cpu_clock, 230, {-1}, 224, "224 "},
        // Values from a settings file beyond the menu's range: the clock steps into the range at
        // once, the frame skip counts one at a time.
        {SETTINGS_CLOCK, &Settings::host_cpu_clock, 500, {-1}, 432, "432 "},
        {SETTINGS_CLOCK, &Settings::host_cpu_clock, 100, {1}, 224, "224 "},
        {SETTINGS_SKIP, &Settings::host_skip_max_frame, 100, {-1}, 99, "99  "},
        {SETTINGS_SKIP, &Settings::host_skip_max_frame, 100, {1}, 25, "25  "},
        {SETTINGS_GREEN, &Settings::cpc_green, 5, {1}, 0, "no  "},
        {SETTINGS_TICK_RATIO, &Settings::speed, 2, {-1}, 2, "2   "},
        {SETTINGS_TICK_RATIO, &Settings::speed, 32, {1}, 32, "32  "},
        {SETTINGS_DISK_STARTUP, &Settings::host_explore_disk, 0, {-1}, 3, "full      "},
        {SETTINGS_DISK_STARTUP, &Settings::host_explore_disk, 3, {1}, 0, "manual    "},
        {SETTINGS_DISK_STARTUP, &Settings::host_explore_disk, 1, {1}, 2, "auto      "},
        {SETTINGS_SOUND, &Settings::sound_on, 1, {-1}, 0, "no  "},
        {SETTINGS_FPS, &Settings::cpc_view_fps, 0, {1}, 1, "on  "},
        {SETTINGS_FPS, &Settings::cpc_view_fps, 1, {1}, 0, "off "},
        {SETTINGS_GREEN, &Settings::cpc_green, 0, {1}, 1, "yes "},
        {SETTINGS_GREEN, &Settings::cpc_green, 1, {-1}, 0, "no  "},
        {SETTINGS_BORDER, &Settings::cpc_display_border, 1, {1, 1}, 1, "yes "},
        {SETTINGS_RESET_ON_STARTUP, &Settings::cpc_reset_load_disk, 1, {1}, 0, "no  "},
        {SETTINGS_DISK_WRITE_BACK, &Settings::disk_write_back, 1, {1}, 2, "always"},
        {SETTINGS_DISK_WRITE_BACK, &Settings::disk_write_back, 2, {1}, 0, "never "},
        {SETTINGS_DISK_WRITE_BACK, &Settings::disk_write_back, 0, {-1}, 2, "always"},
        {SETTINGS_DISK_WRITE_BACK, &Settings::disk_write_back, 2, {-1, -1}, 0, "never "},
        // The chip's name beside the type's number, round from 4 to 0 and back.
        {SETTINGS_CRTC_TYPE, &Settings::crtc_type, 0, {1}, 1, "1 UM6845R            "},
        {SETTINGS_CRTC_TYPE, &Settings::crtc_type, 1, {1}, 2, "2 MC6845             "},
        {SETTINGS_CRTC_TYPE, &Settings::crtc_type, 2, {1}, 3, "3 AMS40489 (ASIC)    "},
        {SETTINGS_CRTC_TYPE, &Settings::crtc_type, 3, {1}, 4, "4 AMS40226 (pre-ASIC)"},
        {SETTINGS_CRTC_TYPE, &Settings::crtc_type, 4, {1}, 0, "0 HD6845S/UM6845     "},
        {SETTINGS_CRTC_TYPE, &Settings::crtc_type, 0, {-1}, 4, "4 AMS40226 (pre-ASIC)"},
        {SETTINGS_TAPE_AUTOSTART, &Settings::tape_autostart, 1, {1}, 0, "no  "},
        {SETTINGS_TAPE_AUTOSTART, &Settings::tape_autostart, 0, {-1}, 1, "yes "},
        {SETTINGS_TAPE_TURBO, &Settings::tape_turbo, 1, {-1}, 0, "no  "},
        {SETTINGS_TAPE_TURBO, &Settings::tape_turbo, 0, {1, 1}, 0, "no  "},
#ifndef HANDCPC_CONSOLE
        {SETTINGS_WINDOW_SCALE, &Settings::host_window_scale, 2, {1, 1, 1}, 4, "4x  "},
        {SETTINGS_WINDOW_SCALE, &Settings::host_window_scale, 2, {-1, -1}, 1, "1x  "},
#endif
    };
    // Needed before the RAM rows, since step_setting looks at the model in the copy: with model 0,
    // 128 LEFT would give 64 instead of 128.
    settings_menu_state.copy.model = 2;  // a 6128: the RAM sizes from 128 KB
    for (const StepCase& c : cases) {
        SCOPED_TRACE(std::string(setting_label(c.item)) + " from " + std::to_string(c.start));
        // Written straight into the copy, past any range check, which is how starts such as a
        // clock of 500 or a green of 5 get in.
        settings_menu_state.copy.*c.field = c.start;
        for (int step : c.steps) step_setting(c.item, step);
        EXPECT_EQ(settings_menu_state.copy.*c.field, c.result);
        EXPECT_EQ(text_of(c.item), c.shown);
    }
    EXPECT_EQ(text_of(SETTINGS_LOAD), "") << "the actions show no value";
}

// A 464 or a 664 has no second bank: the menu offers its 64 KB; a 6128 never has less than 128.
TEST(SettingsSteps, TheRamSizesAreThoseOfTheModel) {
    struct Case {
        int32_t model;
        int32_t start;
        std::vector<int> steps;
        int32_t result;
    };
    // With model 0 or 1 the list begins at 64: {1, 64, {1, 1}} goes 64, 128, 256. With model 2 it
    // begins at 128, so LEFT stays there. A size of 320 is left as it is by LEFT.
    const Case cases[] = {
        {0, 128, {-1}, 64}, {1, 128, {-1}, 64}, {2, 128, {-1}, 128}, {0, 64, {-1}, 64},
        {0, 64, {1, -1}, 64}, {1, 64, {1, 1}, 256}, {2, 128, {1}, 256}, {0, 320, {-1}, 320},
    };
    for (const Case& c : cases) {
        settings_menu_state.copy.model = c.model;
        settings_menu_state.copy.ram_size = c.start;
        for (int step : c.steps) step_setting(SETTINGS_RAM, step);
        EXPECT_EQ(settings_menu_state.copy.ram_size, c.result) << "model " << c.model << " from " << c.start;
    }
}

TEST(SettingsSteps, LabelsAndOrderAreThoseOfTheMenu) {
    EXPECT_STREQ(setting_label(SETTINGS_SOUND), "Sound enable       :");
    EXPECT_STREQ(setting_label(SETTINGS_RESET_ON_STARTUP), "Reset on startup   :");
    // The + 1 checks the order as well as the text: the item numbered right after "Reset on
    // startup" has to be "Disk write back".
    EXPECT_STREQ(setting_label(SETTINGS_RESET_ON_STARTUP + 1), "Disk write back    :");
    EXPECT_STREQ(setting_label(SETTINGS_DISK_WRITE_BACK + 1), "CRTC type          :");
    EXPECT_STREQ(setting_label(SETTINGS_LOAD), "Load settings");
    EXPECT_STREQ(setting_label(SETTINGS_BACK), "Back to Menu");
}

TEST(SettingsSteps, TheValueItemsAreTheSettingsTablesMenuRows) {
    // Value items are numbered from 0 and SETTINGS_LOAD is the first action, so its number is also
    // the count of value rows. A new menu row in the table needs its item before SETTINGS_LOAD, or
    // this stops the test.
    ASSERT_EQ(setting_menu_row_count(), int(SETTINGS_LOAD)) << "every menu row of the table is an item";
    for (int item = 0; item < SETTINGS_LOAD; ++item) {
        const SettingDefinition* setting = setting_in_menu_row(item);
        ASSERT_NE(setting, nullptr) << item;
        SCOPED_TRACE(setting->menu.label);
        EXPECT_STREQ(setting_label(item), setting->menu.label);
        const SettingLimits& limits = setting->limits;

        // RIGHT from the lowest value moves this row's own field and no other.
        settings_menu_state.copy = Settings{};
        // A row that steps through a list starts at the list's first entry, the others at their
        // lower limit. A value a list does not step from can stay put, as the RAM size 320 does on
        // LEFT, and the check for a change below would then fail.
        int32_t start = setting->menu.step == SettingStep::through ? setting->menu.sizes[0] : limits.lower;
        settings_menu_state.copy.*setting->field = start;
        // Taken after the start value is set, so the only difference from it later is what the
        // step did.
        Settings before = settings_menu_state.copy;
        step_setting(item, 1);
        EXPECT_NE(settings_menu_state.copy.*setting->field, start);
        // Goes through the whole table, rows outside the menu included, to catch a step that
        // writes a neighbour's field.
        for (const SettingDefinition& other : setting_definitions())
            if (other.field != setting->field) {
                EXPECT_EQ(settings_menu_state.copy.*other.field, before.*other.field) << other.menu.label;
            }

        // However often LEFT or RIGHT is pressed, the value stays within the limits, and its text
        // keeps the width of the value column.
        for (int direction : {1, -1}) {
            // Both directions begin at the same low value, so LEFT is tried at once at the lower
            // end, where it has to stop or go round.
            settings_menu_state.copy.*setting->field = start;
            // Enough to go round the longest cycle in the table above several times: the limiter's
            // 0 to 60 takes 61 presses. Values that stop at an end are pressed against it for the
            // rest.
            for (int press = 0; press < 300; ++press) {
                step_setting(item, direction);
                int32_t v = settings_menu_state.copy.*setting->field;
                // ASSERT rather than EXPECT: a value that left its range would otherwise report a
                // failure for nearly every press that follows.
                ASSERT_GE(v, limits.lower) << press;
                ASSERT_LE(v, limits.upper) << press;
                ASSERT_EQ(text_of(item).size(), size_t(setting->menu.width)) << v;
            }
        }
    }
    EXPECT_EQ(setting_in_menu_row(SETTINGS_LOAD), nullptr) << "the actions are the menu's own";
}

// Opens a real display and gives each test default settings, a temporary base directory and a
// sleep that returns at once. Tests may change the global settings, the session's name and the
// sleep hook freely, because TearDown puts them back.
class SettingsMenu : public ::testing::Test {
protected:
    void SetUp() override {
        display.splash_wait_ms = 0;
        ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
        fill_builtin_defaults();
        reset_settings();
        // Written after reset_settings, so that this path stands whatever the reset puts there.
        // Profiles are then read and written below the temporary directory, in "set".
        std::snprintf(settings.base_dir, SETTINGS_PATH_MAX, "%s", dir.path().c_str());
        // The name decides the game's profile file: set/somegame.set.
        std::snprintf(session.game_name, GAME_NAME_MAX, "somegame");
        saved_sleep = buttons.wait_sleep;
        // Messages wait through this hook, so a result shown for a second costs the test no time.
        buttons.wait_sleep = [](uint32_t) {};
        input_init();
    }
    void TearDown() override {
        buttons.wait_sleep = saved_sleep;
        std::snprintf(session.game_name, GAME_NAME_MAX, "default");
        fill_builtin_defaults();
        // The menu keeps its highlight from one opening to the next, so it would carry over into
        // the next test.
        settings_menu_state.item = SETTINGS_LOAD;
        gui_forget_pictures();
        virtual_keyboard_free();
        display_close();
    }
    // Opens the menu with `item` highlighted and plays the chords, one after another. The script
    // has to exist before settings_menu is called, since that call returns only when the menu is
    // left. The last chord must therefore close the menu; if it does not, the script runs out and
    // the check fails.
    void run(int item, const std::vector<std::string>& chords) {
        settings_menu_state.item = item;
        ButtonScript script(press_sequence(chords));
        settings_menu();
        EXPECT_FALSE(script.ran_out()) << "the menu was still open at the script's end";
    }

    TempDir dir;
    WaitSleep saved_sleep = nullptr;
};

#ifndef HANDCPC_CONSOLE
TEST_F(SettingsMenu, AWindowScaleLargerThanTheDesktopIsNotOffered) {
    struct Case {
        int desktop_width, desktop_height;
        int32_t start;
        std::vector<int> steps;
        // On 1280 x 800 the largest scale is 3, so a start of 4 comes down to 3 whichever way it
        // is stepped, even by RIGHT. A desktop of 320 x 200 still keeps scale 1.
        int32_t result;
    } cases[] = {
        {1280, 800, 2, {1, 1}, 3}, {1280, 800, 4, {-1}, 3}, {1280, 800, 4, {1}, 3},
        {1920, 1080, 2, {1, 1}, 4}, {800, 480, 1, {1, 1}, 2}, {320, 200, 1, {1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.desktop_width) + " x " + std::to_string(c.desktop_height));
        // Each step works from these two fields, so changing them is enough to try another
        // desktop; the open window stays as it is.
        display.desktop_width = c.desktop_width;
        display.desktop_height = c.desktop_height;
        settings_menu_state.copy.host_window_scale = c.start;
        for (int step : c.steps) step_setting(SETTINGS_WINDOW_SCALE, step);
        EXPECT_EQ(settings_menu_state.copy.host_window_scale, c.result);
    }
    // A settings file's 4 on a 1280 x 800 desktop opens the menu at the scale the window has.
    display.desktop_width = 1280;
    display.desktop_height = 800;
    settings.host_window_scale = 4;
    load_settings_copy();
    EXPECT_EQ(settings_menu_state.copy.host_window_scale, 3);
}
#endif

TEST_F(SettingsMenu, YLeavesWithNothingChangedAndSelectApplies) {
    settings.host_skip_max_frame = 3;
    run(SETTINGS_SKIP, {"B", "B", "Y"});
    EXPECT_EQ(settings.host_skip_max_frame, 3);
    // Opening the menu takes a fresh copy of the settings: one step down from 3 gives 2. Had the
    // two steps dropped by Y stayed in the copy, the result would be 0.
    run(SETTINGS_SKIP, {"B", "SELECT"});
    EXPECT_EQ(settings.host_skip_max_frame, 2) << "B steps down like LEFT";
    run(SETTINGS_BACK, {"DOWN", "UP", "A"});
    EXPECT_EQ(settings_menu_state.item, SETTINGS_BACK) << "the highlight is kept";
}

TEST_F(SettingsMenu, ValuesApplyToTheLiveSettings) {
    // From the defaults: the limiter goes LEFT from 50 to 49, the frame skip RIGHT from 0 to 1,
    // then two DOWN pass over one row to the render mode, which goes LEFT from 1 to 0. SELECT
    // applies all three together.
    run(SETTINGS_LIMITER, {"LEFT", "DOWN", "RIGHT", "DOWN", "DOWN", "LEFT", "SELECT"});
    EXPECT_EQ(settings.cpc_speed_limiter, 49);
    EXPECT_EQ(settings.host_skip_max_frame, 1);
    EXPECT_EQ(settings.cpc_render_mode, 0);
}

// At namespace scope, because the sleep hook is set to a lambda without captures, which cannot
// reach a local variable.
std::vector<uint32_t> sleeps;

TEST_F(SettingsMenu, ANewCrtcTypeResetsTheMachineAndSaysSo) {
    buttons.wait_sleep = [](uint32_t ms) { sleeps.push_back(ms); };
    ASSERT_EQ(memory_open(settings.ram_size), 0);  // the machine a reset works on
    struct Case {
        int32_t running, chosen;
        bool reset;
    };
    // A reset is due only when the chosen type differs from the running one, so 3 to 3 has to
    // leave PC alone and show no message. 4 to 0 makes sure that type 0 counts as a choice too.
    const Case cases[] = {{0, 2, true}, {3, 3, false}, {4, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.running) + " to " + std::to_string(c.chosen));
        // The setting and the running chip are first brought to the same type and the copy is
        // taken from that. The chosen type, written into the copy afterwards, is then the one
        // difference that apply_settings_copy finds.
        settings.crtc_type = c.running;
        apply_machine_settings();
        crtc_reset();
        load_settings_copy();
        settings_menu_state.copy.crtc_type = c.chosen;
        z80.PC.d = 0x1234;  // a machine reset puts it back to 0
        // Drops what earlier cases recorded, so the comparison below sees the waits of this apply
        // alone: exactly one of MENU_MESSAGE_MS, or none.
        sleeps.clear();
        apply_settings_copy();
        EXPECT_EQ(settings.crtc_type, c.chosen);
        EXPECT_EQ(crtc.type, c.chosen) << "the machine follows the setting";
        EXPECT_EQ(z80.PC.d == 0, c.reset);
        EXPECT_EQ(sleeps, c.reset ? std::vector<uint32_t>{MENU_MESSAGE_MS} : std::vector<uint32_t>{})
            << "a reset is shown as a message for a second";
    }
    // The reset of the settings brings type 0 back: the menu's values, taken afterwards, reset
    // the machine to it.
    settings.crtc_type = 2;
    apply_machine_settings();
    crtc_reset();
    run(SETTINGS_RESET, {"A", "SELECT"});
    EXPECT_EQ(crtc.type, 0);
    // Pairs with memory_open at the top of the test; the fixture does not open or close the
    // machine's memory.
    memory_close();
}

TEST_F(SettingsMenu, ApplyingTakesTheMenuRowsOnlyAndShowsTheNextFrame) {
    settings.model = 0;
    settings.snd_volume = 20;
    // Cleared first, so the 1 found at the end can only come from applying.
    settings.frame_skip_restart = 0;
    load_settings_copy();
    // The copy is a whole Settings object, but applying goes by menu rows: a changed field without
    // a row stays in the copy, and the model is still 0 afterwards.
    settings_menu_state.copy.model = 1;         // no menu row
    settings_menu_state.copy.snd_volume = 70;   // no menu row
    settings_menu_state.copy.cpc_view_fps = 1;
    settings_menu_state.copy.disk_write_back = 2;
    apply_settings_copy();
    EXPECT_EQ(settings.model, 0);
    EXPECT_EQ(settings.snd_volume, 20);
    EXPECT_EQ(settings.cpc_view_fps, 1);
    EXPECT_EQ(settings.disk_write_back, 2);
    EXPECT_EQ(settings.frame_skip_restart, 1) << "the frame loop drops the frames it still had to skip";
}

TEST_F(SettingsMenu, RtriggerResetsToTheDefaultsAndLeaves) {
    // Both values differ from their defaults, 50 and 3, so a reset shows in each of them.
    settings.cpc_speed_limiter = 7;
    settings.host_explore_disk = 0;
    // RTRIGGER asks first. The first Y answers no and returns to the menu, the second Y leaves it.
    run(SETTINGS_SKIP, {"RTRIGGER", "Y", "Y"});
    EXPECT_EQ(settings.cpc_speed_limiter, 7) << "Y: no reset";
    // B confirms, and the menu closes without another chord: one more press in the script is not
    // needed.
    run(SETTINGS_SKIP, {"RTRIGGER", "B"});
    EXPECT_EQ(settings.cpc_speed_limiter, 50);
    EXPECT_EQ(settings.host_explore_disk, 3);
}

TEST_F(SettingsMenu, SavingWritesTheGamesFileAndFailureIsSurvived) {
    // The save fails, as there is no folder to write into, but the menu stays open and still takes
    // the Y that leaves it.
    run(SETTINGS_SAVE, {"A", "Y"});
    EXPECT_FALSE(dir.exists("set/somegame.set")) << "no set folder: nothing written";
    dir.make_dir("set");
    settings.cpc_view_fps = 0;
    // RIGHT on "Display fps", then DOWN to "Save settings" and A.
    std::vector<std::string> chords = {"RIGHT"};
    // The number of DOWN presses is the distance between the two items, so it stays right when
    // rows are added between them.
    chords.insert(chords.end(), SETTINGS_SAVE - SETTINGS_FPS, "DOWN");
    // Y would drop unsaved changes; the value still reaches the settings because saving has
    // already applied it.
    chords.insert(chords.end(), {"A", "Y"});
    run(SETTINGS_FPS, chords);
    ASSERT_TRUE(dir.exists("set/somegame.set"));
    EXPECT_NE(dir.read("set/somegame.set").find("cpc_view_fps=1\n"), std::string::npos);
    EXPECT_EQ(settings.cpc_view_fps, 1) << "saving applies";
}

// What the menu changed is kept when it is left: SELECT and "Back to Menu" apply it and write the
// changed key into the profile in force (the global one here, the game has none); Y drops the
// change and writes nothing.
TEST_F(SettingsMenu, LeavingKeepsWhatTheMenuChangedForTheNextStart) {
    dir.make_dir("set");
    struct Case {
        std::vector<std::string> chords;  // from "Display fps"
        const char* kept;                 // the global profile afterwards
    };
    // As many DOWN presses as there are rows from "Display fps" to "Back to Menu".
    std::vector<std::string> to_back(SETTINGS_BACK - SETTINGS_FPS, "DOWN");
    std::vector<std::string> right_then_back = {"RIGHT"};
    right_then_back.insert(right_then_back.end(), to_back.begin(), to_back.end());
    right_then_back.push_back("A");
    // The cases build on each other, so their order matters. The first leaves the value at 0 and
    // no file, which reads as "<missing>". The second turns it to 1 and writes it. The third
    // starts from that 1, so the same RIGHT turns it to 0.
    const Case cases[] = {
        {{"RIGHT", "Y"}, "<missing>"},
        {{"RIGHT", "SELECT"}, "cpc_view_fps=1\n"},
        {right_then_back, "cpc_view_fps=0\n"},
    };
    for (const Case& c : cases) {
        run(SETTINGS_FPS, c.chords);
        // The whole file is compared: it holds the changed key and nothing else, and the third
        // case replaces the line of the second instead of adding another.
        EXPECT_EQ(dir.read("set/default.set"), c.kept);
        EXPECT_FALSE(dir.exists("set/somegame.set")) << "the game has no profile of its own";
    }
}

// "Save settings" inside a game makes the game's profile, "Save for all games" writes the global
// one; the change then goes where it was saved, and leaving writes nothing more.
TEST_F(SettingsMenu, SavingForTheGameOrForAllGames) {
    dir.make_dir("set");
    std::vector<std::string> save = {"RIGHT"};
    save.insert(save.end(), SETTINGS_SAVE - SETTINGS_FPS, "DOWN");
    save.insert(save.end(), {"A", "Y"});
    // Turns the value from 0 to 1 and saves it for the game. Y then leaves, and the global profile
    // must still not exist.
    run(SETTINGS_FPS, save);
    EXPECT_NE(dir.read("set/somegame.set").find("cpc_view_fps=1\n"), std::string::npos);
    EXPECT_FALSE(dir.exists("set/default.set"));

    std::vector<std::string> save_all = {"RIGHT"};
    save_all.insert(save_all.end(), SETTINGS_SAVE_ALL - SETTINGS_FPS, "DOWN");
    save_all.insert(save_all.end(), {"A", "Y"});
    // The second run starts from the applied 1, so RIGHT gives 0. The two profiles now differ, 0
    // in the global one and 1 in the game's, which shows that each save wrote its own file only.
    run(SETTINGS_FPS, save_all);
    EXPECT_NE(dir.read("set/default.set").find("cpc_view_fps=0\n"), std::string::npos);
    EXPECT_NE(dir.read("set/somegame.set").find("cpc_view_fps=1\n"), std::string::npos) << "the game's stays";
    EXPECT_STREQ(setting_label(SETTINGS_SAVE_ALL), "Save for all games");
}

}  // namespace

// The header's "Game: NAME" of a long name stays clear of "Sound enable"'s value on the same line.
TEST_F(SettingsMenu, ALongGameNameIsCutClearOfTheFirstLinesValue) {
    std::snprintf(session.game_name, GAME_NAME_MAX, "%s", "The Very Long Adventure of the Castle Dungeons Side B");
    // Draws the screen once without the button loop, so the back buffer can be read directly.
    settings_menu_draw();
    const uint16_t white = gui_rgb(255, 255, 255);
    // The left edge starts at the far right and moves left with each white pixel found. With no
    // white at all it would stay there and pass the last check, which is why the pixels are
    // counted too.
    int title_left = DISPLAY_WIDTH, white_pixels = 0;
    // Only the title's line is scanned. The pitch is in bytes and a pixel takes two, hence the
    // division by 2 in the index.
    for (int y = GUI_TITLE_Y; y < GUI_TITLE_Y + GUI_LINE_HEIGHT; ++y)
        for (int x = 0; x < DISPLAY_WIDTH; ++x)
            if (static_cast<const uint16_t*>(display.back_buffer->pixels)[y * display.back_buffer->pitch / 2 + x] == white) {
                title_left = std::min(title_left, x);
                ++white_pixels;
            }
    EXPECT_GT(white_pixels, 100) << "the title is drawn";
    // Four characters of 6 pixels from x = 190 end at 214, so the title may start at 214 at the
    // earliest. The value must not be white itself, or the scan would take it for the title.
    const int value_end = 190 + 6 * 4;  // "no  " / "yes " at x = 190
    EXPECT_GE(title_left, value_end);
}
