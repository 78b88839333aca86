// The common menu loop on a small table: the 150 ms repeat filter, the dispatch order of the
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

void feed() {
    ++readings;
    while (next_step < script.size() && script[next_step].at_ms <= fake_ms) {
        push_button_event(script[next_step].button, script[next_step].down);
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

TEST_F(MenuLoop, AHeldDirectionRepeatsAfter150msAndANewPressActsAtOnce) {
    // DOWN held 400 ms: at once, then each time more than 150 ms have passed.
    tap(1000, BUTTON_DOWN, 400);
    // Released and pressed again 20 ms later: acts at once, the filter only holds back repeats.
    tap(1420, BUTTON_DOWN, 30);
    tap(1600, BUTTON_SELECT);
    run_menu(menu);
    EXPECT_EQ(selected, (0 + 3 + 1) % 4);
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
