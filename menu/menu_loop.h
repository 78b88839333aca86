// The screens and the one loop that runs them. A screen is a record of its input handling and its
// drawing; run_screen reads the buttons, hands them to it, draws and sleeps, and returns when the
// screen is left or the program is to end. Menus are data: a table of items (label, line, colour,
// value text, action) driven by the same loop with the dispatch order all menus share, and the
// one-second result message.
#pragma once

#include <cstdint>

#include "session/controls.h"
#include "menu/button_repeat.h"

struct MenuColour {
    uint8_t r, g, b;
};

constexpr MenuColour MENU_CYAN = {0, 255, 255};          // the highlighted item
constexpr MenuColour MENU_LIGHT_BLUE = {128, 128, 255};  // the other items
constexpr MenuColour MENU_GREEN = {0, 255, 0};
constexpr MenuColour MENU_RED = {255, 0, 0};
constexpr MenuColour MENU_YELLOW = {255, 255, 0};
constexpr MenuColour MENU_PINK = {255, 0, 128};
constexpr MenuColour MENU_WHITE = {255, 255, 255};

// How long a result message ("File loaded !") stays on the screen.
constexpr uint32_t MENU_MESSAGE_MS = 1000;
// Room for a value text or a computed label, NUL included.
constexpr int MENU_TEXT_MAX = 64;

// The button an item's action was given: exactly LEFT, RIGHT, A or B held alone.
enum class MenuKey { left, right, a, b };

// The item key of a combination that is exactly LEFT, RIGHT, A or B; false for any other.
bool menu_item_key(ButtonMask combination, MenuKey& key);

// LEFT -1, RIGHT +1, A and B 0: the step of items whose LEFT / RIGHT change a value.
constexpr int menu_step(MenuKey key) { return key == MenuKey::left ? -1 : key == MenuKey::right ? 1 : 0; }

// What a screen's input handling makes of one reading (an item's action answers the same way).
enum class ScreenStep {
    stay,         // redraw; the same combination held repeats after 400 ms, then every 150 ms
    stay_afresh,  // redraw; the next combination counts at once (after a sub-menu or requester)
    leave,        // the screen ends; the one that opened it goes on
    quit,         // the program ends: the screen ends, and so does every screen below it
    unchanged,    // the reading did nothing: no redraw, the loop sleeps before the next reading
    unhandled,    // a menu's own combination handler did not take it: the common dispatch goes on
};
using MenuOutcome = ScreenStep;

// How a screen ended: the player left it, or the program is to end (the main menu's Exit, the
// START + LTRIGGER + RTRIGGER chord, a closed window or SIGTERM).
enum class ScreenEnd { leave, quit };

// A quit passes on upward; otherwise the screen that opened another goes on as `otherwise`.
constexpr ScreenStep after_screen(ScreenEnd end, ScreenStep otherwise) {
    return end == ScreenEnd::quit ? ScreenStep::quit : otherwise;
}

struct MenuItem {
    const char* label;
    int y;                              // line of the label, its value and the item's other texts
    MenuColour colour;                  // when not highlighted
    MenuOutcome (*action)(MenuKey key); // null: the buttons do nothing on this item
    void (*value)(char* text);          // the value text (MENU_TEXT_MAX bytes); null: none
    void (*label_text)(char* text);     // a label that changes ("View comment"); null: `label`
};

struct Menu {
    const MenuItem* items;
    int count;
    int* selected;          // the highlighted item, kept between openings
    int label_x;
    int value_x;            // value texts are drawn here in the label's colour
    int message_x, message_y;
    void (*draw_backdrop)();  // background picture (gui_draw_menu_background, show_help_picture)
    void (*draw_extras)();    // what the table does not hold (header line, slot column); null: none
    // Combinations the menu takes before the items' LEFT / RIGHT / A / B (the shoulder buttons,
    // START); returns `unhandled` for the rest. Null: none.
    MenuOutcome (*first)(ButtonMask combination);
    MenuOutcome (*on_y)();       // Y held; null: leave
    MenuOutcome (*on_select)();  // SELECT held; null: leave
    // A list longer than the screen: the pixels it is drawn moved up by (kept between drawings),
    // so that the highlighted line stays between y = 5 and `scroll_bottom`. Null: drawn as it is.
    int* scroll = nullptr;
    int scroll_bottom = 0;
};

// The button combination a menu reads: every button but the missing joystick fire.
constexpr ButtonMask MENU_BUTTONS = BUTTON_MASK_ALL & ~button_bit(BUTTON_JOY_FIRE);

// How far a scrolling menu is moved up for its highlighted line to show (0 for the others); it
// follows the highlight, moving only as far as needed.
int menu_scroll(const Menu& menu);
// The menu's picture: backdrop, labels (highlighted one in cyan), value texts, extras. No flip.
void menu_draw(const Menu& menu);
// Where the texts of a menu's line `y` end (its label and value text, blanks included), x pixels;
// 0 when no item is on that line.
int menu_line_end(const Menu& menu, int y);
// The header line "Game: NAME" clear of the menu's own texts on the first line.
void menu_draw_game_title(const Menu& menu);
// Redraws the menu, shows a result message at the menu's message place, flips and waits a second.
void menu_message(const Menu& menu, const char* text, MenuColour colour);
// The same for a failure: `text` with the reason in words (result_text) on the line beneath.
void menu_failure_message(const Menu& menu, const char* text, int result);
// Redraws the menu with a text at the message place and flips, without waiting.
void menu_show_text(const Menu& menu, const char* text, MenuColour colour);

// Which readings reach a screen's input.
enum class ScreenReading {
    presses,  // through the repeat filter (400 ms, then 150 ms); readings without a button never act
    changes,  // the same, and letting go acts too (the virtual keyboard sees every release)
    every,    // every reading with its time, one event at a time: the screen filters itself
};

// A screen: its input handling and its drawing, run by run_screen. An item menu (`menu`) is driven
// by the common dispatch of run_menu instead of `input` and drawn by menu_draw.
struct Screen {
    ScreenStep (*input)(ButtonMask combination, uint32_t time_us);  // one reading that may act
    void (*draw)();             // the picture on the back buffer, no flip; null: the screen keeps
                                // what its opener drew and nothing is flipped
    ScreenReading reading;
    uint32_t idle_redraw_us;    // redrawn after this long without acting (a blinking cursor); 0: never
    uint32_t poll_sleep_ms;     // sleep after a reading that did nothing; 0: BUTTON_POLL_SLEEP_MS
    const Menu* menu;           // an item menu, or null
};

// The one screen loop. Until the screen's input leaves or quits: draw and flip after every
// reading that acted, read the buttons (the repeat filter of menu/button_repeat.h for `presses`
// and `changes`), hand a reading that may act to the screen, sleep after a reading that did
// nothing. A quit request (quit_requested) ends every screen at its next reading.
ScreenEnd run_screen(const Screen& screen);

// Runs an item menu until an action, Y or SELECT leaves it. Readings go through the repeat filter
// (a held combination acts again after 400 ms and then every 150 ms, a new one at once). In this order: the
// menu's own combinations; exactly LEFT, RIGHT, A or B: the highlighted item's action; UP: the
// item before (from the first to the last); DOWN: the item after; Y; SELECT; anything else does
// nothing.
ScreenEnd run_menu(const Menu& menu);

// The dispatch of one combination in an item menu (run_menu's input).
ScreenStep menu_input(const Menu& menu, ButtonMask combination);

// Waits, with the picture as it is, for the first combination of buttons pressed: a question
// answered by a button. Quit when a quit is requested meanwhile.
ScreenEnd wait_for_answer(ButtonMask& answer);

// Asks before something a slip of the thumb must not do (a reset, a clear, a save over a used
// slot, a delete, the end): the menu with `question` and "B = yes, Y = no" beneath at its message
// place, the buttons that led here let go first. `yes` when B alone answered; quit when a quit is
// requested meanwhile.
ScreenEnd menu_confirm(const Menu& menu, const char* question, bool& yes);
