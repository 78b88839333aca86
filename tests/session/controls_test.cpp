// The console buttons through SDL key events, the three-layer mapping, the per-frame handler's
// modes and edge rules, auto-fire and the virtual keyboard link, on a fake millisecond clock.
#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "session/controls.h"
#include "machine/cpc_keys.h"
#include "app/frame_loop.h"
#include "app/headless.h"
#include "machine/gate_array.h"

namespace {

uint32_t fake_ms = 0;
uint32_t fake_tick() { return fake_ms; }

bool key_down(CpcKeyCode code) {
    const CpcKeyEntry& e = cpc_key_names[code];
    return !(keyboard_matrix[e.row] & (1u << e.bit));
}

struct Event {
    int button;
    bool down;
};

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        pacer.tick_source = fake_tick;
        restart(true);
    }
    void TearDown() override {
        virtual_keyboard_link.select = nullptr;
        pacer.tick_source = SDL_GetTicks;
        SDL_Quit();
    }

    // A fresh start: defaults, an empty event queue, all keys up, and (normally) the first frame,
    // which opens the main menu, already behind us.
    void restart(bool run_first_frame) {
        SDL_Event drop;
        while (SDL_PollEvent(&drop)) {
        }
        fake_ms = 5000;
        reset_key_mapping();
        reset_joystick_options();
        ASSERT_EQ(input_init(), 0);
        std::memset(keyboard_matrix, 0xFF, sizeof keyboard_matrix);
        if (run_first_frame) frame({});
    }

    // One emulated frame 20 ms after the last: the events are queued, then input_frame runs and
    // takes them all.
    void frame(std::vector<Event> events) {
        for (const Event& e : events) ASSERT_TRUE(push_button_event(e.button, e.down));
        fake_ms += 20;
        // As the program's loop: the main menu (none without a display) when the frame asks.
        outcome = input_frame();
        if (outcome == FrameOutcome::open_menu) input_after_menu();
    }
    FrameOutcome outcome = FrameOutcome::go_on;  // what the last frame asked of the loop
    void press(int button) { frame({{button, true}}); }
    void release(int button) { frame({{button, false}}); }
};

}  // namespace

TEST_F(Controls, EveryEventOfAFrameActsInItAndATapLastsOneFrame) {
    struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<CpcKeyCode> down_now;    // in the frame that read them
        std::vector<CpcKeyCode> down_after;  // in the frame after
    } cases[] = {
        {"two presses", {{BUTTON_B, true}, {BUTTON_A, true}}, {J0_FIRE1, J0_FIRE2}, {J0_FIRE1, J0_FIRE2}},
        {"a tap", {{BUTTON_X, true}, {BUTTON_X, false}}, {RETURN}, {}},
        {"a tap beside a press", {{BUTTON_X, true}, {BUTTON_B, true}, {BUTTON_X, false}}, {RETURN, J0_FIRE1}, {J0_FIRE1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart(true);
        frame(c.events);
        for (CpcKeyCode code : c.down_now) EXPECT_TRUE(key_down(code)) << cpc_key_names[code].name;
        frame({});
        for (CpcKeyCode code : {RETURN, J0_FIRE1, J0_FIRE2}) {
            bool expected = std::find(c.down_after.begin(), c.down_after.end(), code) != c.down_after.end();
            EXPECT_EQ(key_down(code), expected) << cpc_key_names[code].name << " a frame later";
        }
    }
}

TEST_F(Controls, APressIsAppliedAtOnceAndItsReleaseOneFrameLater) {
    press(BUTTON_B);
    EXPECT_TRUE(key_down(J0_FIRE1)) << "down in the frame the press is read";
    release(BUTTON_B);
    EXPECT_TRUE(key_down(J0_FIRE1)) << "the release read now waits for the next frame";
    frame({});
    EXPECT_FALSE(key_down(J0_FIRE1));
}

TEST_F(Controls, DirectionButtonsFollowReverseAnalogAndTheLayers) {
    struct Case {
        uint8_t reverse_analog;
        int trigger;  // held before the press, -1 for none
        CpcKeyCode expected;
    };
    const Case cases[] = {
        {0, -1, J0_UP}, {0, BUTTON_LTRIGGER, CUR_UP}, {0, BUTTON_RTRIGGER, CUR_UP},
        {1, -1, CUR_UP}, {1, BUTTON_LTRIGGER, J0_UP}, {1, BUTTON_RTRIGGER, J0_UP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("reverse " + std::to_string(c.reverse_analog) + " trigger " + std::to_string(c.trigger));
        restart(true);
        joystick_options.reverse_analog = c.reverse_analog;
        if (c.trigger >= 0) press(c.trigger);
        press(BUTTON_UP);
        for (CpcKeyCode code : {J0_UP, CUR_UP}) EXPECT_EQ(key_down(code), code == c.expected) << code;
        release(BUTTON_UP);
        frame({});
        EXPECT_FALSE(key_down(c.expected));
    }
}

TEST_F(Controls, AReleaseGoesToTheKeySentAtThePress) {
    press(BUTTON_UP);
    EXPECT_TRUE(key_down(J0_UP));
    press(BUTTON_LTRIGGER);
    release(BUTTON_UP);
    frame({});
    EXPECT_FALSE(key_down(J0_UP));
    EXPECT_FALSE(key_down(CUR_UP));
    EXPECT_TRUE(input_state.l_layer_active);
}

// Every key of the CPC's matrix up.
bool no_cpc_key_down() {
    for (uint8_t row : keyboard_matrix)
        if (row != 0xFF) return false;
    return true;
}

TEST_F(Controls, TheTimeChordsReachNoCpcKeyAndSayWhatTheyAsk) {
    const struct {
        const char* what;
        int direction;
        bool rewind;
        bool fast_forward;
    } cases[] = {
        {"LEFT: rewind", BUTTON_LEFT, true, false},
        {"RIGHT: fast-forward", BUTTON_RIGHT, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restart(true);
        frame({{BUTTON_LTRIGGER, true}, {BUTTON_RTRIGGER, true}, {c.direction, true}});
        EXPECT_EQ(input_state.rewind_held, c.rewind);
        EXPECT_EQ(input_state.fast_forward_held, c.fast_forward);
        EXPECT_TRUE(no_cpc_key_down());
        frame({});
        EXPECT_EQ(input_state.rewind_held, c.rewind) << "as long as it is held";
        // The direction goes up while the triggers are still held: nothing reaches the CPC.
        frame({{c.direction, false}});
        EXPECT_FALSE(input_state.rewind_held);
        EXPECT_FALSE(input_state.fast_forward_held);
        frame({});
        EXPECT_TRUE(no_cpc_key_down());
        frame({{BUTTON_LTRIGGER, false}, {BUTTON_RTRIGGER, false}});
        frame({});
        EXPECT_TRUE(no_cpc_key_down());
        // The direction plays on the CPC again once the chord is over.
        frame({{c.direction, true}});
        EXPECT_FALSE(no_cpc_key_down());
        EXPECT_FALSE(input_state.rewind_held || input_state.fast_forward_held);
    }
}

TEST_F(Controls, ADirectionHeldBeforeTheChordIsLetGoOnTheCpc) {
    frame({{BUTTON_LEFT, true}});
    EXPECT_TRUE(key_down(J0_LEFT));
    frame({{BUTTON_LTRIGGER, true}, {BUTTON_RTRIGGER, true}});
    EXPECT_TRUE(input_state.rewind_held);
    EXPECT_FALSE(key_down(J0_LEFT)) << "the joystick is not left held while the CPC rewinds";
    frame({{BUTTON_LEFT, false}});
    frame({});
    EXPECT_TRUE(no_cpc_key_down());
}

TEST_F(Controls, TheTriggersSelectOneLayerAtATime) {
    press(BUTTON_RTRIGGER);
    EXPECT_TRUE(input_state.r_layer_active);
    press(BUTTON_LTRIGGER);
    EXPECT_TRUE(input_state.l_layer_active);
    EXPECT_FALSE(input_state.r_layer_active);
    release(BUTTON_RTRIGGER);
    frame({});
    EXPECT_FALSE(input_state.l_layer_active) << "releasing either trigger clears both layers";
    EXPECT_FALSE(input_state.r_layer_active);
}

TEST_F(Controls, LayerValuesAreLookedUpPerSlot) {
    struct Case {
        int trigger;
        int button;
        CpcKeyCode expected;
    };
    const Case cases[] = {
        {-1, BUTTON_X, RETURN},         {BUTTON_RTRIGGER, BUTTON_X, SPACE}, {BUTTON_RTRIGGER, BUTTON_A, ESC},
        {-1, BUTTON_A, J0_FIRE2},       {-1, BUTTON_Y, DEL},                {BUTTON_RTRIGGER, BUTTON_Y, DEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(mapping_slot_names[c.button]) + " with trigger " + std::to_string(c.trigger));
        restart(true);
        if (c.trigger >= 0) press(c.trigger);
        press(c.button);
        EXPECT_TRUE(key_down(c.expected));
    }
    // A layer slot holding -1 makes the button do nothing while that layer is held.
    restart(true);
    button_mapping.l_layer[BUTTON_X] = KEY_UNASSIGNED;
    press(BUTTON_LTRIGGER);
    press(BUTTON_X);
    for (int row = 0; row < 10; ++row) EXPECT_EQ(keyboard_matrix[row], 0xFF);
}

TEST_F(Controls, TheAutoFireHotkeyActsOnThePressOnly) {
    press(BUTTON_RTRIGGER);
    press(BUTTON_B);
    EXPECT_EQ(joystick_options.auto_fire, 1);
    release(BUTTON_B);
    frame({});
    frame({});
    EXPECT_EQ(joystick_options.auto_fire, 1);
    press(BUTTON_B);
    EXPECT_EQ(joystick_options.auto_fire, 0);
}

TEST_F(Controls, TheFirePeriodHotkeysStayWithinTheirRange) {
    // The R layer's RIGHT and LEFT slots hold the period keys; the D-pad reaches them only when
    // it uses the UP/RIGHT/DOWN/LEFT slots.
    joystick_options.reverse_analog = 1;
    joystick_options.auto_fire_period = AUTO_FIRE_PERIOD_MAX - 1;
    press(BUTTON_RTRIGGER);
    for (int i = 0; i < 3; ++i) {
        press(BUTTON_RIGHT);  // R layer: C_INCFIRE
        release(BUTTON_RIGHT);
        frame({});
    }
    EXPECT_EQ(joystick_options.auto_fire_period, AUTO_FIRE_PERIOD_MAX);
    joystick_options.auto_fire_period = 1;
    for (int i = 0; i < 3; ++i) {
        press(BUTTON_LEFT);  // R layer: C_DECFIRE
        release(BUTTON_LEFT);
        frame({});
    }
    EXPECT_EQ(joystick_options.auto_fire_period, 0);
}

TEST_F(Controls, SelectReleasesEverythingAfterTheMenu) {
    press(BUTTON_X);
    press(BUTTON_LTRIGGER);
    EXPECT_TRUE(key_down(RETURN));
    press(BUTTON_SELECT);
    EXPECT_EQ(outcome, FrameOutcome::open_menu);
    EXPECT_FALSE(key_down(RETURN));
    EXPECT_FALSE(input_state.l_layer_active);
}

TEST_F(Controls, TheFirstFrameTakesHeldButtonsWithoutPressingThem) {
    restart(false);
    ASSERT_TRUE(push_button_event(BUTTON_B, true));
    input_frame();
    EXPECT_FALSE(input_state.startup);
    for (int i = 0; i < 3; ++i) frame({});
    EXPECT_FALSE(key_down(J0_FIRE1)) << "a button held through the start-up menu gives no edge";
    release(BUTTON_B);
    press(BUTTON_B);
    EXPECT_TRUE(key_down(J0_FIRE1));
}

TEST_F(Controls, ButtonsDoNothingWhileAutoTypingAndGiveTheirEdgeAfterwards) {
    start_auto_type("a", 1);
    press(BUTTON_B);
    bool fire_seen = false;
    int frames = 0;
    while (auto_type_active() && frames++ < 100) {
        frame({});
        fire_seen |= key_down(J0_FIRE1);
    }
    ASSERT_FALSE(auto_type_active());
    EXPECT_FALSE(fire_seen);
    frame({});
    EXPECT_TRUE(key_down(J0_FIRE1)) << "the held button's edge comes at the first normal frame";
}

TEST_F(Controls, AutoFireTogglesTheFireLineEveryHalfCycle) {
    struct Case {
        int32_t period;
        int32_t joystick;
        int frames_per_toggle;  // with 20 ms frames: first frame whose time is past the half cycle
    };
    const Case cases[] = {
        {10, 0, 5},   // 90909 us
        {19, 0, 3},   // 50000 us: exactly 50 ms is not past it
        {0, 0, 51},   // 1000000 us
        {5, 1, 9},    // 166666 us, on joystick 1
        {-1, 0, 51},  // out of range: the slowest
        {-7, 0, 51},
        {40, 0, 3},   // out of range: the fastest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("period " + std::to_string(c.period));
        restart(true);
        joystick_options.auto_fire_period = c.period;
        joystick_options.auto_fire_joystick = c.joystick;
        CpcKeyCode fire = c.joystick ? J1_FIRE1 : J0_FIRE1;
        set_auto_fire(true);
        std::vector<int> toggles;
        bool last = key_down(fire);
        frame({});  // the first auto-fire step releases the fire line
        EXPECT_FALSE(key_down(fire));
        for (int f = 1; f < 4 * c.frames_per_toggle + 1; ++f) {
            frame({});
            if (key_down(fire) != last) toggles.push_back(f);
            last = key_down(fire);
        }
        ASSERT_GE(toggles.size(), 3u);
        for (size_t i = 0; i < toggles.size(); ++i)
            EXPECT_EQ(toggles[i], int(i + 1) * c.frames_per_toggle) << "toggle " << i;
    }
}

TEST_F(Controls, SwitchingAutoFireOffLetsGoOfTheFireLine) {
    // Whether auto-fire is switched off while it holds the fire line down or while the line is
    // up, the line ends up, and the next switch-on starts again with a release.
    for (int phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(phase ? "switched off while up" : "switched off while held");
        restart(true);
        set_auto_fire(true);
        for (int f = 0; f < 20 && !key_down(J0_FIRE1); ++f) frame({});
        ASSERT_TRUE(key_down(J0_FIRE1));
        if (phase == 1)
            for (int f = 0; f < 20 && key_down(J0_FIRE1); ++f) frame({});
        set_auto_fire(false);
        EXPECT_FALSE(key_down(J0_FIRE1));
        EXPECT_EQ(joystick_options.auto_fire_pressed, 0);
        for (int f = 0; f < 20; ++f) frame({});
        EXPECT_FALSE(key_down(J0_FIRE1));
        // Through the hotkey too (R layer B), with the fire line on joystick 1.
        joystick_options.auto_fire_joystick = 1;
        press(BUTTON_RTRIGGER);
        press(BUTTON_B);
        ASSERT_EQ(joystick_options.auto_fire, 1);
        for (int f = 0; f < 20 && !key_down(J1_FIRE1); ++f) frame({});
        ASSERT_TRUE(key_down(J1_FIRE1));
        release(BUTTON_B);
        frame({});
        press(BUTTON_B);
        EXPECT_EQ(joystick_options.auto_fire, 0);
        EXPECT_FALSE(key_down(J1_FIRE1));
    }
}

TEST(AutoFireHalfCycle, IsTheIntervalOfTheNearestValidPeriod) {
    struct Case {
        int32_t period;
        uint32_t us;
    };
    const Case cases[] = {{0, 1000000}, {1, 500000}, {10, 90909}, {19, 50000},
                          {-1, 1000000}, {INT32_MIN, 1000000}, {20, 50000}, {INT32_MAX, 50000}};
    for (const Case& c : cases) EXPECT_EQ(auto_fire_half_cycle_us(c.period), c.us) << c.period;
}

namespace {

std::deque<int> vkb_answers;
std::vector<uint32_t> vkb_calls;
int fake_virtual_keyboard(ButtonMask, uint32_t time_us) {
    vkb_calls.push_back(time_us / 1000);
    if (vkb_answers.empty()) return 0;
    int answer = vkb_answers.front();
    vkb_answers.pop_front();
    return answer;
}

}  // namespace

TEST_F(Controls, StartShowsNothingUntilAVirtualKeyboardIsThere) {
    press(BUTTON_START);
    EXPECT_FALSE(virtual_keyboard_active());
    release(BUTTON_START);
    press(BUTTON_B);
    EXPECT_TRUE(key_down(J0_FIRE1));
}

TEST_F(Controls, TheVirtualKeyboardIsAskedEvery150msAndHoldsItsKeyForThreeScans) {
    virtual_keyboard_link.select = fake_virtual_keyboard;
    vkb_calls.clear();
    vkb_answers = {0, 'a', 0, 2};
    press(BUTTON_X);
    ASSERT_TRUE(key_down(RETURN));
    press(BUTTON_START);
    EXPECT_TRUE(virtual_keyboard_active());
    EXPECT_FALSE(key_down(RETURN)) << "showing the keyboard lets go of every key";
    uint32_t shown_at = fake_ms;
    release(BUTTON_START);
    release(BUTTON_X);
    std::vector<uint32_t> a_down;
    for (int f = 0; f < 60 && virtual_keyboard_active(); ++f) {
        frame({});
        if (key_down(36)) a_down.push_back(fake_ms - shown_at);
    }
    EXPECT_FALSE(virtual_keyboard_active());
    ASSERT_EQ(vkb_calls.size(), 4u);
    // Asked at the START press, then at the first frames more than 150 ms on; the typed key is
    // held until more than 60 ms have passed, the next question comes more than 40 ms after it
    // went up, and the one after that 150 ms later again.
    EXPECT_EQ(vkb_calls[0], shown_at);
    EXPECT_EQ(vkb_calls[1], shown_at + 160);
    ASSERT_FALSE(a_down.empty());
    EXPECT_EQ(a_down.front(), 160u);
    EXPECT_EQ(a_down.back(), 160u + 60u);
    EXPECT_EQ(vkb_calls[2], shown_at + 160 + 80 + 60);
    EXPECT_EQ(vkb_calls[3], shown_at + 160 + 80 + 60 + 160);
    press(BUTTON_B);
    EXPECT_TRUE(key_down(J0_FIRE1)) << "normal operation again";
}

TEST_F(Controls, AQuitRequestEndsTheProgramAtTheFrameEnd) {
    // A closed desktop window or a terminal's Ctrl-C arrives as SDL_QUIT; ignoring it would leave
    // a program that cannot be stopped but by the menu.
    EXPECT_FALSE(quit_requested());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    ButtonSample sample;
    read_buttons(sample);
    EXPECT_TRUE(quit_requested());
    frame({});
    EXPECT_EQ(outcome, FrameOutcome::quit) << "the frame ends the program's loop";
    ASSERT_TRUE(push_button_event(BUTTON_B, true));
    wait_for_release();  // a button held no longer keeps a waiting reader from ending
    restart(true);
    EXPECT_FALSE(quit_requested()) << "a fresh start has no quit pending";
    frame({});
    EXPECT_EQ(outcome, FrameOutcome::go_on);
}

TEST(ButtonNames, AreTheKeyMapSlotNamesInAnyCase) {
    EXPECT_EQ(button_by_name("UP"), BUTTON_UP);
    EXPECT_EQ(button_by_name("ltrigger"), BUTTON_LTRIGGER);
    EXPECT_EQ(button_by_name("Joy_Fire"), BUTTON_JOY_FIRE);
    EXPECT_EQ(button_by_name("JOY_UP"), -1) << "mapping slots that are no buttons";
    EXPECT_EQ(button_by_name(""), -1);
    EXPECT_EQ(button_by_name(" UP"), -1);
}

TEST(RunnerOptions, PressNamesAConsoleButtonAndTypeTakesEscapedNewlines) {
    struct Case {
        const char* option;
        const char* value;
        bool accepted;
    };
    const Case cases[] = {
        {"--press", "3:B", true},         {"--press", "3:ltrigger:20", true}, {"--press", "0:SELECT:1", true},
        {"--press", "3:JOY_FIRE", false},  // the console has no key for it
        {"--press", "3:JOY_UP", false},   {"--press", "3:FOO", false},        {"--press", "3:", false},
        {"--press", "x:B", false},        {"--press", "3:B:x", false},        {"--type", "5:RUN\\n", true},
        {"--type", "RUN", false},
    };
    for (const Case& c : cases) {
        HeadlessOptions options;
        std::string error;
        char program[] = "handcpc-run";
        std::string option = c.option, value = c.value;
        char* argv[] = {program, option.data(), value.data()};
        EXPECT_EQ(parse_headless_options(3, argv, options, error), c.accepted) << c.option << " " << c.value;
    }
    HeadlessOptions options;
    std::string error;
    char program[] = "handcpc-run", type[] = "--type", text[] = "12:PRINT 1\\nRUN\\n", press[] = "--press",
         button[] = "2:start:7";
    char* argv[] = {program, type, text, press, button};
    ASSERT_TRUE(parse_headless_options(5, argv, options, error)) << error;
    ASSERT_EQ(options.type.size(), 1u);
    EXPECT_EQ(options.type[0].frame, 12);
    EXPECT_EQ(options.type[0].text, "PRINT 1\nRUN\n");
    ASSERT_EQ(options.press.size(), 1u);
    EXPECT_EQ(options.press[0].frame, 2);
    EXPECT_EQ(button_by_name(options.press[0].button.c_str()), BUTTON_START);
    EXPECT_EQ(options.press[0].frames, 7);
}
