// The one screen loop on a small menu table and small screens: the 150 ms repeat filter, the dispatch order of the
// combinations, the outcomes of the actions, and that waiting sleeps instead of spinning. The
// player is a script of button events on a fake clock that only the loop's sleeps move.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "session/controls.h"
#include "app/frame_loop.h"
#include "menu/menu_loop.h"

namespace {

uint32_t fake_ms = 0;
uint32_t fake_tick() { return fake_ms; }
uint32_t slept_ms = 0;
int readings = 0;
void fake_sleep(uint32_t ms) {
    fake_ms += ms;
    slept_ms += ms;
}

// A button going down or up at a time of the fake clock.
struct Step {
    uint32_t at_ms;
    int button;
    bool down;
};
std::vector<Step> script;
size_t next_step = 0;

constexpr int WINDOW_CLOSED = -1;  // a script step that closes the window instead

void feed() {
    ++readings;
    while (next_step < script.size() && script[next_step].at_ms <= fake_ms) {
        if (script[next_step].button == WINDOW_CLOSED) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        } else {
            push_button_event(script[next_step].button, script[next_step].down);
        }
        ++next_step;
    }
}

std::string log;
int selected = 0;

MenuOutcome log_key(MenuKey key, const char* item) {
    const char* names[] = {"L", "R", "A", "B"};
    log += std::string(item) + names[static_cast<int>(key)] + " ";
    return MenuOutcome::stay;
}
MenuOutcome first_item(MenuKey key) { return log_key(key, "0"); }
MenuOutcome afresh_item(MenuKey key) {
    log_key(key, "1");
    return MenuOutcome::stay_afresh;
}
MenuOutcome leave_item(MenuKey key) {
    log_key(key, "2");
    return MenuOutcome::leave;
}
MenuOutcome triggers(ButtonMask combination) {
    if (combination & button_bit(BUTTON_LTRIGGER)) {
        log += "LT ";
        return MenuOutcome::stay;
    }
    return MenuOutcome::unhandled;
}

const MenuItem items[] = {
    {"zero", 5, MENU_LIGHT_BLUE, first_item, nullptr, nullptr},
    {"one", 15, MENU_LIGHT_BLUE, afresh_item, nullptr, nullptr},
    {"two", 25, MENU_LIGHT_BLUE, leave_item, nullptr, nullptr},
    {"three", 35, MENU_LIGHT_BLUE, nullptr, nullptr, nullptr},
};
const Menu menu = {items, 4, &selected, 50, 160, 190, 110, nullptr, nullptr, triggers, nullptr, nullptr};

// A screen opened from an item: B quits, X leaves, anything else stays.
int sub_draws = 0;
ScreenEnd sub_end = ScreenEnd::leave;
ScreenStep sub_input(ButtonMask combination, uint32_t) {
    if (combination & button_bit(BUTTON_B)) return ScreenStep::quit;
    if (combination & button_bit(BUTTON_X)) return ScreenStep::leave;
    return ScreenStep::stay;
}
void sub_draw() { ++sub_draws; }
constexpr Screen SUB_SCREEN = {sub_input, sub_draw, ScreenReading::presses, 0, 0, nullptr};
MenuOutcome open_sub(MenuKey) {
    log += "sub ";
    sub_end = run_screen(SUB_SCREEN);
    return after_screen(sub_end, MenuOutcome::stay_afresh);
}
int outer_selected = 0;
const MenuItem outer_items[] = {{"sub", 5, MENU_LIGHT_BLUE, open_sub, nullptr, nullptr}};
const Menu outer = {outer_items, 1, &outer_selected, 50, 160, 190, 110, nullptr, nullptr, nullptr, nullptr, nullptr};

// A screen that takes every reading and is redrawn when nothing acted for 150 ms.
int idle_draws = 0;
ScreenStep idle_input(ButtonMask combination, uint32_t) {
    return combination & button_bit(BUTTON_SELECT) ? ScreenStep::leave : ScreenStep::unchanged;
}
void idle_draw() { ++idle_draws; }
constexpr Screen IDLE_SCREEN = {idle_input, idle_draw, ScreenReading::every, 150000, 4, nullptr};

class MenuLoop : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        pacer.tick_source = fake_tick;
        buttons.wait_sleep = fake_sleep;
        buttons.feed = feed;
        input_init();
        fake_ms = 1000;
        slept_ms = 0;
        readings = 0;
        script.clear();
        next_step = 0;
        log.clear();
        selected = 0;
        outer_selected = 0;
        sub_draws = 0;
        idle_draws = 0;
        sub_end = ScreenEnd::leave;
    }
    void TearDown() override {
        pacer.tick_source = SDL_GetTicks;
        buttons.wait_sleep = [](uint32_t ms) { SDL_Delay(ms); };
        buttons.feed = nullptr;
        SDL_Quit();
    }
    // A button held from `at` for `hold` milliseconds.
    void tap(uint32_t at, int button, uint32_t hold = 50) {
        script.push_back({at, button, true});
        script.push_back({at + hold, button, false});
    }
    void chord(uint32_t at, std::vector<int> buttons, uint32_t hold = 50) {
        for (int b : buttons) script.push_back({at, b, true});
        for (int b : buttons) script.push_back({at + hold, b, false});
    }
};

}  // namespace

TEST_F(MenuLoop, AHeldDirectionRepeatsAfter400msThenEvery150msAndANewPressActsAtOnce) {
    // A press of 350 ms moves one row: a short press never steps twice.
    tap(1000, BUTTON_DOWN, 350);
    // DOWN held 650 ms: at once, once more than 400 ms have passed, then once more after 150 ms.
    tap(1400, BUTTON_DOWN, 650);
    // Released and pressed again 20 ms later: acts at once, the filter only holds back repeats.
    tap(2070, BUTTON_DOWN, 30);
    tap(2200, BUTTON_SELECT);
    run_menu(menu);
    EXPECT_EQ(selected, (0 + 1 + 3 + 1) % 4);
}

TEST_F(MenuLoop, UpAndDownWrapAroundTheList) {
    tap(1000, BUTTON_UP);
    tap(1200, BUTTON_UP);
    tap(1400, BUTTON_DOWN);
    tap(1600, BUTTON_Y);
    run_menu(menu);
    EXPECT_EQ(selected, 3);
}

TEST_F(MenuLoop, CombinationsAreDispatchedInTheirOrder) {
    const struct {
        std::vector<int> buttons;
        int selected_after;
        const char* log;
    } cases[] = {
        {{BUTTON_RIGHT}, 0, "0R "},                       // exactly one of LEFT, RIGHT, A, B: the item
        {{BUTTON_LEFT}, 0, "0L "},
        {{BUTTON_A}, 0, "0A "},
        {{BUTTON_B}, 0, "0B "},
        {{BUTTON_UP, BUTTON_RIGHT}, 3, ""},               // UP with RIGHT moves up
        {{BUTTON_DOWN, BUTTON_B}, 1, ""},
        {{BUTTON_LTRIGGER, BUTTON_DOWN}, 0, "LT "},       // the menu's own combinations come first
        {{BUTTON_X}, 0, ""},                              // X and START do nothing
        {{BUTTON_START}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        SetUp();
        chord(1000, c.buttons);
        tap(1200, BUTTON_SELECT);
        run_menu(menu);
        EXPECT_EQ(selected, c.selected_after);
        EXPECT_EQ(log, c.log);
        TearDown();
    }
}

TEST_F(MenuLoop, ActionOutcomes) {
    // "one" asks for a fresh start after each action: a held RIGHT acts at every pass.
    selected = 1;
    tap(1000, BUTTON_RIGHT, 45);
    tap(1200, BUTTON_SELECT);
    run_menu(menu);
    EXPECT_GE(log.size(), 3 * std::string("1R ").size()) << log;

    // "two" leaves the menu; "three" has no action.
    SetUp();
    selected = 3;
    tap(1000, BUTTON_B);
    tap(1200, BUTTON_UP);
    tap(1400, BUTTON_A);
    run_menu(menu);
    EXPECT_EQ(log, "2A ");
    EXPECT_EQ(selected, 2);
}

TEST_F(MenuLoop, WaitingSleepsBetweenReadings) {
    // Two seconds without a button: the loop sleeps through them a few ms at a time.
    tap(3000, BUTTON_SELECT);
    run_menu(menu);
    EXPECT_GE(slept_ms, 2000u);
    EXPECT_LE(readings, 2 * static_cast<int>(slept_ms / BUTTON_POLL_SLEEP_MS) + 20);
    EXPECT_GE(BUTTON_POLL_SLEEP_MS, 2u);
}

TEST_F(MenuLoop, AQuitInAScreenOpenedFromAnItemEndsTheMenuToo) {
    tap(1000, BUTTON_A);  // opens the screen
    tap(1200, BUTTON_B);  // which quits
    tap(1400, BUTTON_SELECT);
    EXPECT_EQ(run_menu(outer), ScreenEnd::quit);
    EXPECT_EQ(sub_end, ScreenEnd::quit);
    EXPECT_EQ(log, "sub ");
    EXPECT_EQ(next_step, 3u) << "nothing read after the quit: B's release, SELECT";

    // Left, the screen gives the menu back, which goes on until its own SELECT.
    SetUp();
    tap(1000, BUTTON_A);
    tap(1200, BUTTON_X);
    tap(1400, BUTTON_SELECT);
    EXPECT_EQ(run_menu(outer), ScreenEnd::leave);
    EXPECT_EQ(sub_end, ScreenEnd::leave);
    EXPECT_EQ(next_step, 5u) << "left at SELECT";
    EXPECT_GE(sub_draws, 1);
}

TEST_F(MenuLoop, AClosedWindowEndsEveryScreenAtItsNextReading) {
    tap(1000, BUTTON_A);
    script.push_back({1200, WINDOW_CLOSED, true});
    tap(1400, BUTTON_SELECT);
    EXPECT_EQ(run_menu(outer), ScreenEnd::quit);
    EXPECT_EQ(sub_end, ScreenEnd::quit);
    EXPECT_TRUE(quit_requested());
    EXPECT_EQ(run_menu(menu), ScreenEnd::quit) << "a screen opened afterwards ends at once";
    EXPECT_EQ(log, "sub ");
}

TEST_F(MenuLoop, AScreenOfEveryReadingIsRedrawnWhenIdleAndSleepsBetweenReadings) {
    tap(2000, BUTTON_SELECT);
    EXPECT_EQ(run_screen(IDLE_SCREEN), ScreenEnd::leave);
    // A second without a press: about one redraw every 150 ms, the rest of the time asleep.
    EXPECT_GE(idle_draws, 6);
    EXPECT_LE(idle_draws, 8);
    EXPECT_GE(slept_ms, 900u);
    EXPECT_LE(readings, static_cast<int>(slept_ms / 4) + idle_draws + 10);
}
