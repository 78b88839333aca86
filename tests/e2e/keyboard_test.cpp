// The keyboard end to end: the real program headless with the 6128 firmware, text typed by the
// auto-typer, console buttons queued as SDL key events, key maps and joystick options from the
// run directory, and what BASIC makes of them read back from the screen RAM.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "session/controls.h"
#include "machine/cpc_keys.h"
#include "app/frame_loop.h"
#include "app/headless.h"
#include "machine/gate_array.h"
#include "support/cpc_screen.h"
#include "support/headless_fixture.h"
#include "support/test_data.h"

namespace {

// Host time in these runs is emulated time: 20 ms per frame, so typing steps and auto-fire
// half cycles fall on the same frames on any host.
uint32_t emulated_ms() { return uint32_t(headless_frame_count()) * 20u; }

class KeyboardEndToEnd : public HeadlessRun {
protected:
    TickSource saved_tick_source = pacer.tick_source;

    void TearDown() override {
        stop();
        pacer.tick_source = saved_tick_source;
    }

    void write(const std::string& name, const std::string& content) { run_dir.write(name, content); }

    // Starts the program and runs it to BASIC's "Ready" prompt.
    void boot() { boot(options()); }
    void boot(const HeadlessOptions& o) {
        ASSERT_EQ(start(o), 0);
        pacer.tick_source = emulated_ms;
        ASSERT_TRUE(run_until([] { return cpc_screen_has_line("Ready"); }, 400)) << cpc_screen_dump();
    }

    // Runs frames until `done` holds (checked after every frame), at most `limit` frames.
    bool run_until(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            headless_run_frames(1);
            if (done()) return true;
        }
        return false;
    }

    // Types `text` and waits until the auto-typer is done and BASIC has had time to answer.
    void type(const std::string& text) {
        start_auto_type(text.c_str(), 1);
        ASSERT_TRUE(run_until([] { return !auto_type_active(); }, 20 * int(text.size()) + 50));
        headless_run_frames(10);
    }

    // Holds a console button down for `frames` frames, then lets BASIC see the release.
    void hold(int button, int frames) {
        ASSERT_TRUE(push_button_event(button, true));
        headless_run_frames(frames);
        ASSERT_TRUE(push_button_event(button, false));
        headless_run_frames(4);
    }

    std::string top_line() {
        std::vector<std::string> rows = cpc_screen_text();
        return rows.empty() ? "" : rows[0];
    }

    // Whether BASIC's loop shows `expected` on the top line within half a second. The loop
    // takes a few frames per round, and a frame end may fall in the middle of a PRINT.
    bool top_line_becomes(const std::string& expected) {
        return run_until([&] { return top_line() == expected; }, 25);
    }
};

}  // namespace

TEST_F(KeyboardEndToEnd, TypedArithmeticIsAnsweredByBasic) {
    REQUIRE_CPC_ROMS();
    HeadlessOptions options = HeadlessRun::options();
    ASSERT_NO_FATAL_FAILURE(boot(options));
    type("PRINT 6*7\n");
    EXPECT_TRUE(cpc_screen_has_line("PRINT 6*7")) << cpc_screen_dump();
    EXPECT_TRUE(cpc_screen_has_line(" 42")) << cpc_screen_dump();
}

TEST_F(KeyboardEndToEnd, TheRunnersTypeOptionTypesAtItsFrame) {
    REQUIRE_CPC_ROMS();
    HeadlessOptions options = HeadlessRun::options();
    options.type.push_back({150, "PRINT 2+3\n"});
    ASSERT_NO_FATAL_FAILURE(boot(options));
    ASSERT_LT(headless_frame_count(), 150) << "Ready came later than the scheduled typing";
    headless_run_frames(150 - headless_frame_count() + 140);
    EXPECT_TRUE(cpc_screen_has_line(" 5")) << cpc_screen_dump();
}

TEST_F(KeyboardEndToEnd, ShiftedCharactersAndForcedModifiersReachBasic) {
    REQUIRE_CPC_ROMS();
    // X types 'a' with CONTROL forced (CTRL+A, character 1) and Y 's' with SHIFT forced.
    write("kbd/default.kbd", "X=" + std::to_string(CPC_FORCE_CONTROL + 36) + "\nY=" +
                                 std::to_string(CPC_FORCE_SHIFT + 54) + "\n");
    ASSERT_NO_FATAL_FAILURE(boot());
    type("PRINT \"Hi $\";\"AZ\"\n");
    EXPECT_TRUE(cpc_screen_has_line("Hi $AZ")) << cpc_screen_dump();
    type("10 a$=INKEY$:IF a$=\"\" THEN 10\n20 PRINT ASC(a$):GOTO 10\nRUN\n");
    hold(BUTTON_X, 2);
    hold(BUTTON_Y, 2);
    headless_run_frames(10);
    EXPECT_TRUE(cpc_screen_has_line(" 1")) << cpc_screen_dump();
    EXPECT_TRUE(cpc_screen_has_line(" 83")) << cpc_screen_dump();
}

TEST_F(KeyboardEndToEnd, TheDpadAndFireButtonsMoveJoystickZero) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot());
    // JOY(0) and, as INKEY(0), the cursor-up key, printed over and over at the top left.
    type("10 LOCATE 1,1:PRINT JOY(0);INKEY(0);\"   \":GOTO 10\nRUN\n");
    struct Case {
        int button;
        bool with_ltrigger;
        const char* line;  // JOY(0), then INKEY(0): 0 while cursor up is down, else -1
    };
    const Case cases[] = {
        {BUTTON_UP, false, " 1 -1"},    {BUTTON_DOWN, false, " 2 -1"}, {BUTTON_LEFT, false, " 4 -1"},
        {BUTTON_RIGHT, false, " 8 -1"}, {BUTTON_B, false, " 16 -1"},   {BUTTON_A, false, " 32 -1"},
        // With the L layer held the D-pad gives the cursor keys.
        {BUTTON_UP, true, " 0  0"},
    };
    EXPECT_TRUE(top_line_becomes(" 0 -1")) << cpc_screen_dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(mapping_slot_names[c.button]);
        if (c.with_ltrigger) {
            ASSERT_TRUE(push_button_event(BUTTON_LTRIGGER, true));
            headless_run_frames(1);
        }
        ASSERT_TRUE(push_button_event(c.button, true));
        EXPECT_TRUE(top_line_becomes(c.line)) << cpc_screen_dump();
        ASSERT_TRUE(push_button_event(c.button, false));
        headless_run_frames(1);
        if (c.with_ltrigger) {
            ASSERT_TRUE(push_button_event(BUTTON_LTRIGGER, false));
        }
        EXPECT_TRUE(top_line_becomes(" 0 -1")) << cpc_screen_dump();
    }
}

TEST_F(KeyboardEndToEnd, AutoFireTogglesTheFireLineAtItsPeriod) {
    REQUIRE_CPC_ROMS();
    write("joy/default.joy", "cpc_auto_fire_period=19\n");
    ASSERT_NO_FATAL_FAILURE(boot());
    type("10 LOCATE 1,1:PRINT JOY(0);\"   \":GOTO 10\nRUN\n");
    // RTRIGGER + B is the auto-fire hotkey.
    ASSERT_TRUE(push_button_event(BUTTON_RTRIGGER, true));
    headless_run_frames(1);
    ASSERT_TRUE(push_button_event(BUTTON_B, true));
    headless_run_frames(1);
    ASSERT_EQ(joystick_options.auto_fire, 1);
    ASSERT_TRUE(push_button_event(BUTTON_B, false));
    headless_run_frames(1);
    ASSERT_TRUE(push_button_event(BUTTON_RTRIGGER, false));
    headless_run_frames(1);
    // Period 19: half cycles of just over 50 ms, i.e. the fire line changes every third frame.
    std::vector<int> changes;
    std::vector<std::string> seen;
    bool last = !(keyboard_matrix[9] & 0x10);
    for (int f = 0; f < 40; ++f) {
        headless_run_frames(1);
        bool down = !(keyboard_matrix[9] & 0x10);
        if (down != last) changes.push_back(f);
        last = down;
        if (seen.empty() || seen.back() != top_line()) seen.push_back(top_line());
    }
    ASSERT_GE(changes.size(), 10u);
    for (size_t i = 1; i < changes.size(); ++i) EXPECT_EQ(changes[i] - changes[i - 1], 3) << "change " << i;
    int fire_seen = 0, idle_seen = 0;
    for (const std::string& line : seen) {
        fire_seen += line == " 16";
        idle_seen += line == " 0";
    }
    EXPECT_GE(fire_seen, 3) << "BASIC saw the fire bit come and go";
    EXPECT_GE(idle_seen, 3);
}

TEST_F(KeyboardEndToEnd, StartUpReadsTheDefaultKeyMapAndJoystickOptions) {
    REQUIRE_CPC_ROMS();
    // CR LF line ends, a comment, a lower-case name, junk, and a name spoilt by a leading blank.
    write("kbd/default.kbd", "# my map\r\nup=42\r\nthis is junk\r\n X=1\r\n");
    write("joy/default.joy", "host_reverse_analog=1\r\n");
    ASSERT_NO_FATAL_FAILURE(boot());
    for (int i = 0; i < MAPPING_VALUES; ++i) {
        CpcKeyCode expected = i == BUTTON_UP ? 42 : mapping_value(default_button_mapping, i);
        EXPECT_EQ(mapping_value(button_mapping, i), expected) << "value " << i;
    }
    EXPECT_EQ(joystick_options.reverse_analog, 1);
    // The D-pad now uses the UP..LEFT slots, so UP types the g mapped to it.
    type("10 a$=INKEY$:IF a$=\"\" THEN 10\n20 PRINT a$;:GOTO 10\nRUN\n");
    hold(BUTTON_UP, 2);
    hold(BUTTON_UP, 2);
    headless_run_frames(10);
    EXPECT_TRUE(cpc_screen_has_line("gg")) << cpc_screen_dump();
}

TEST_F(KeyboardEndToEnd, TheRunnersPressOptionHoldsAButtonForItsFrames) {
    REQUIRE_CPC_ROMS();
    HeadlessOptions options = HeadlessRun::options();
    const int at = 400, frames = 10;
    options.press.push_back({at, "b", frames});
    ASSERT_NO_FATAL_FAILURE(boot(options));
    ASSERT_LT(headless_frame_count(), at);
    // Frame `at` queues the key-down and its poll presses J0_FIRE1; the key-up queued `frames`
    // frames later is read then and applied at the start of the next frame's poll.
    while (headless_frame_count() < at + frames + 4) {
        headless_run_frames(1);
        int done = headless_frame_count();  // frames whose hook has run
        bool down = !(keyboard_matrix[9] & 0x10);
        EXPECT_EQ(down, done >= at + 1 && done <= at + frames + 1) << "after frame " << done - 1;
    }
}
