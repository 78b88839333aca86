// A PC keyboard in a desktop window: which CPC key each PC key types in each layout, which keys
// play the console's buttons in each mode, and that keys go down and up with the PC key only
// while the CPC runs.
#include <gtest/gtest.h>

#ifndef HANDCPC_CONSOLE

#include "host/pc_keyboard.h"
#include "host/buttons.h"
#include "machine/gate_array.h"

#include <cstring>
#include <string>

namespace {

// Codes of the physical keys, passed separately from the character and the SDL symbol. The tests
// need all three because the mapping draws on each of them.
constexpr uint8_t KEY_A = 30, KEY_2 = 3, KEY_C = 46, KEY_F1 = 59, KEY_F10 = 68, KEY_KP0 = 82, KEY_KP7 = 71;
constexpr uint8_t KEY_DELETE = 111, KEY_HOME = 102, KEY_SPACE = 57, KEY_ENTER = 28, KEY_UP = 103;
constexpr uint8_t KEY_RIGHTCTRL = 97, KEY_RIGHTSHIFT = 54, KEY_F12 = 88, KEY_BACKSPACE = 14;

// The matrix is active low: a cleared bit means the key is down, which is why the test is negated.
bool down(CpcKeyCode code) {
    const CpcKeyEntry& e = cpc_key_names[code];
    return !(keyboard_matrix[e.row] & (1u << e.bit));
}
bool shift_down() { return !(keyboard_matrix[SHIFT_ROW] & SHIFT_BIT); }
bool control_down() { return !(keyboard_matrix[SHIFT_ROW] & CONTROL_BIT); }

// SDL 1.2 fills in the character only when a key goes down, so the releases below pass 0 for it.
SDL_KeyboardEvent key(bool pressed, uint16_t unicode, int sym) {
    SDL_KeyboardEvent k{};
    k.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    k.keysym.unicode = unicode;
    k.keysym.sym = SDLKey(sym);
    return k;
}

class PcKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        pc_keyboard_init(true);
        // All bits set means that no key is down.
        std::memset(keyboard_matrix, 0xFF, sizeof keyboard_matrix);
    }
    void TearDown() override { pc_keyboard_init(false); }

    int event(uint8_t keycode, bool pressed, uint16_t unicode = 0, int sym = 0, int console_button = -1,
              bool running = true) {
        return pc_keyboard_event(key(pressed, unicode, sym), keycode, console_button, running);
    }
};

// What the PC's keys type, layout by layout: the character SDL's translation makes of the press
// (the layout's legend) is typed with the CPC's own SHIFT state for it, whatever the PC needed
// to make it; keys without a character type by their place.
TEST_F(PcKeyboard, EachKeyTypesWhatItsLayoutShows) {
    constexpr bool SHIFT = true, PLAIN = false;
    constexpr uint8_t KEY_SEMICOLON = 39, KEY_APOSTROPHE = 40, KEY_6 = 7, KEY_8 = 9, KEY_BACKSLASH = 43;
    constexpr uint8_t KEY_3 = 4, KEY_7 = 8, KEY_0 = 11, KEY_DOT = 52, KEY_Q = 16, KEY_Z = 44, KEY_102ND = 86;
    constexpr uint8_t KEY_GRAVE = 41, KEY_ESC = 1, KEY_TAB = 15, KEY_CAPS = 58, KEY_LEFTSHIFT = 42;
    struct Case {
        const char* layout;
        const char* key;
        uint8_t keycode;
        bool shift;        // a PC Shift held with it
        uint16_t unicode;  // the character the layout makes of it (SDL's translation), 0 for none
        int sym;           // the key's own symbol
        CpcKeyCode cpc;    // the CPC key down, -1 for none
        bool cpc_shift;    // the CPC's SHIFT down with it (nothing typed: the PC's stays)
    } cases[] = {
        {"us", "a", KEY_A, PLAIN, 'a', 'a', 36, false},
        {"us", "Shift a", KEY_A, SHIFT, 'A', 'a', 10, true},
        {"us", "Shift ;", KEY_SEMICOLON, SHIFT, ':', ';', 69, false},
        {"us", "Shift 2", KEY_2, SHIFT, '@', '2', 64, false},
        {"us", "Shift 6", KEY_6, SHIFT, '^', '6', 116, false},
        {"us", "Shift '", KEY_APOSTROPHE, SHIFT, '"', '\'', 85, true},
        {"us", "Shift 8", KEY_8, SHIFT, '*', '8', 63, true},
        {"us", "Shift \\", KEY_BACKSLASH, SHIFT, '|', '\\', 113, true},
        {"us", "'", KEY_APOSTROPHE, PLAIN, '\'', '\'', 118, true},
        {"us", "=", 13, PLAIN, '=', '=', 89, true},
        {"gb", "Shift 2", KEY_2, SHIFT, '"', '2', 85, true},
        {"gb", "Shift '", KEY_APOSTROPHE, SHIFT, '@', '\'', 64, false},
        {"gb", "Shift 3", KEY_3, SHIFT, 0xA3, '3', 115, true},
        {"gb", "Shift # (a tilde the CPC has not)", KEY_BACKSLASH, SHIFT, '~', '#', -1, true},
        {"de", "Shift .", KEY_DOT, SHIFT, ':', '.', 69, false},
        {"de", "Shift 7", KEY_7, SHIFT, '/', '7', 125, false},
        {"de", "Shift 0", KEY_0, SHIFT, '=', '0', 89, true},
        {"de", "Shift 2", KEY_2, SHIFT, '"', '2', 85, true},
        {"de", "AltGr q", KEY_Q, PLAIN, '@', 'q', 64, false},
        {"de", "AltGr <", KEY_102ND, PLAIN, '|', '<', 113, true},
        {"de", "z (the y key)", KEY_Z, PLAIN, 'y', 'y', 60, false},
        {"de", "^ (a dead key: no character)", KEY_GRAVE, PLAIN, 0, '^', 116, false},
        {"de", "a (a character the CPC has not)", KEY_APOSTROPHE, PLAIN, 0xE4, 0xE4, -1, false},
        {"any", "Return", KEY_ENTER, PLAIN, 13, 13, RETURN, false},
        {"any", "Escape", KEY_ESC, PLAIN, 27, 27, ESC, false},
        {"any", "Tab", KEY_TAB, PLAIN, 9, 9, TAB, false},
        {"any", "Backspace", KEY_BACKSPACE, PLAIN, 8, 8, DEL, false},
        {"any", "Space", KEY_SPACE, PLAIN, ' ', ' ', SPACE, false},
        {"any", "Caps Lock", KEY_CAPS, PLAIN, 0, 0, CAPSLOCK, false},
        {"any", "Up", KEY_UP, PLAIN, 0, 0, CUR_UP, false},
        {"any", "Shift Up: the COPY cursor", KEY_UP, SHIFT, 0, 0, CUR_UP, true},
        {"any", "F1", KEY_F1, PLAIN, 0, 0, 93, false},
        {"any", "F10 is f0", KEY_F10, PLAIN, 0, 0, 92, false},
        {"any", "Shift F1", KEY_F1, SHIFT, 0, 0, 93, true},
        {"any", "keypad 0", KEY_KP0, PLAIN, '0', '0', 92, false},
        {"any", "keypad 7", KEY_KP7, PLAIN, '7', '7', 99, false},
        {"any", "Delete", KEY_DELETE, PLAIN, 127, 127, 68, false},
        {"any", "Home", KEY_HOME, PLAIN, 0, 0, 82, false},
        {"any", "left Shift alone", KEY_LEFTSHIFT, PLAIN, 0, 0, LSHIFT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.key);
        pc_keyboard_init(true);
        std::memset(keyboard_matrix, 0xFF, sizeof keyboard_matrix);
        if (c.shift) event(KEY_RIGHTSHIFT, true);
        EXPECT_EQ(event(c.keycode, true, c.unicode, c.sym), -1) << "it types, it is no button";
        // SHIFT as the key wants it from this moment; the key itself may wait for the next frame.
        EXPECT_EQ(shift_down(), c.cpc_shift);
        pc_keyboard_frame();
        if (c.cpc == -1) {
            for (int row = 0; row < 10; ++row)
                if (row != SHIFT_ROW) EXPECT_EQ(keyboard_matrix[row], 0xFF) << "row " << row;
            continue;
        }
        EXPECT_TRUE(down(c.cpc)) << cpc_key_names[c.cpc].name;
        EXPECT_EQ(shift_down(), c.cpc_shift);
        event(c.keycode, false, 0, c.sym);
        EXPECT_FALSE(down(c.cpc)) << "up with the PC key";
    }
}

// The firmware reads SHIFT before the other rows and its scan may straddle two frames: a key
// whose SHIFT differs from the one held goes down a frame after SHIFT changed, never with it.
TEST_F(PcKeyboard, AKeyGoesDownAFrameAfterItsShiftChanged) {
    constexpr uint8_t KEY_SEMICOLON = 39;
    event(KEY_RIGHTSHIFT, true);
    EXPECT_TRUE(shift_down());
    event(KEY_SEMICOLON, true, ':', ';');
    EXPECT_FALSE(shift_down()) << "':' is the CPC's key without SHIFT";
    EXPECT_FALSE(down(69)) << "not yet: no scan has seen SHIFT go up";
    pc_keyboard_frame();
    EXPECT_TRUE(down(69));
    EXPECT_FALSE(shift_down());
    event(KEY_SEMICOLON, false, 0, ';');
    EXPECT_FALSE(down(69));
    // A key up again before its frame came still goes down there, for one frame.
    event(KEY_RIGHTSHIFT, false);
    event(KEY_RIGHTSHIFT, true);
    event(KEY_SEMICOLON, true, ':', ';');
    event(KEY_SEMICOLON, false, 0, ';');
    pc_keyboard_frame();
    EXPECT_TRUE(down(69));
    pc_keyboard_frame();
    EXPECT_FALSE(down(69));
    // A key whose SHIFT is already right goes down at once.
    event(KEY_A, true, 'a', 'a');
    EXPECT_TRUE(down(36));
}

TEST_F(PcKeyboard, CtrlGoesWithTheLetterOfTheKey) {
    event(KEY_RIGHTCTRL, true);
    EXPECT_TRUE(control_down());
    event(KEY_C, true, 3, 'c');
    pc_keyboard_frame();
    EXPECT_TRUE(down(38));
    EXPECT_TRUE(control_down()) << "CONTROL + c";
    event(KEY_C, false, 0, 'c');
    event(KEY_RIGHTCTRL, false);
}

// In typing mode no key that types is a button: the buttons are F11 (SELECT) and, with left Alt
// held, keys that type nothing; F12 gives the console's keys back to the buttons.
TEST_F(PcKeyboard, TheButtonsAreOnKeysThatDoNotType) {
    constexpr uint8_t KEY_F11 = 87, KEY_LEFTALT = 56, KEY_Z = 44, KEY_ESC = 1;
    struct Case {
        const char* what;
        bool typing_mode;
        bool alt;
        uint8_t keycode;
        int console_button;
        int button;  // what the key plays, -1: it types
    } cases[] = {
        {"typing: Space types", true, false, KEY_SPACE, BUTTON_X, -1},
        {"typing: Return types", true, false, KEY_ENTER, BUTTON_START, -1},
        {"typing: Escape is ESC", true, false, KEY_ESC, BUTTON_SELECT, -1},
        {"typing: left Shift types", true, false, 42, BUTTON_Y, -1},
        {"typing: F11 is the menu", true, false, KEY_F11, -1, BUTTON_SELECT},
        {"typing: Alt + Up is the D-pad", true, true, KEY_UP, BUTTON_UP, BUTTON_UP},
        {"typing: Alt + Z is B", true, true, KEY_Z, -1, BUTTON_B},
        {"typing: Alt + Return is START", true, true, KEY_ENTER, BUTTON_START, BUTTON_START},
        {"buttons: Space is X", false, false, KEY_SPACE, BUTTON_X, BUTTON_X},
        {"buttons: Escape is the menu", false, false, KEY_ESC, BUTTON_SELECT, BUTTON_SELECT},
        {"buttons: F11 is the menu too", false, false, KEY_F11, -1, BUTTON_SELECT},
        {"buttons: a types", false, false, KEY_A, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_keyboard_init(true);
        pc_keyboard.typing_mode = c.typing_mode;
        if (c.alt) EXPECT_EQ(event(KEY_LEFTALT, true, 0, 0, BUTTON_B), -1);
        EXPECT_EQ(event(c.keycode, true, 0, 0, c.console_button), c.button);
        if (c.alt) event(KEY_LEFTALT, false, 0, 0, BUTTON_B);
        EXPECT_EQ(event(c.keycode, false, 0, 0, c.console_button), c.button) << "it comes up as it went down";
    }
}

TEST_F(PcKeyboard, F12SwitchesTheModeAndSaysSo) {
    EXPECT_TRUE(pc_keyboard.typing_mode) << "a window types from the start";
    EXPECT_EQ(event(KEY_F12, true), -1);
    EXPECT_FALSE(pc_keyboard.typing_mode);
    EXPECT_TRUE(pc_keyboard.mode_changed);
    event(KEY_F12, false);
    // A console key that went down as a button comes up as one, even after a switch of mode.
    EXPECT_EQ(event(KEY_UP, true, 0, 0, BUTTON_UP), BUTTON_UP);
    event(KEY_F12, true);
    EXPECT_EQ(event(KEY_UP, false, 0, 0, BUTTON_UP), BUTTON_UP);
    EXPECT_FALSE(down(CUR_UP));
}

TEST_F(PcKeyboard, InTheMenusTheConsoleKeysAreButtonsAndNothingTypes) {
    EXPECT_EQ(event(KEY_SPACE, true, ' ', ' ', BUTTON_X, false), BUTTON_X);
    EXPECT_EQ(event(KEY_SPACE, false, 0, ' ', BUTTON_X, false), BUTTON_X);
    EXPECT_EQ(event(KEY_A, true, 'a', 'a', -1, false), -1);
    EXPECT_FALSE(down(36));
    EXPECT_EQ(event(KEY_A, false, 0, 'a', -1, false), -1);
    // A key held into a menu is let go on the CPC when it comes up.
    event(KEY_A, true, 'a', 'a');
    pc_keyboard_frame();
    EXPECT_TRUE(down(36));
    event(KEY_A, false, 0, 'a', -1, false);
    EXPECT_FALSE(down(36));
}

TEST_F(PcKeyboard, TheConsolesFrameBufferHasNoPcKeyboard) {
    pc_keyboard_init(false);
    EXPECT_EQ(event(KEY_A, true, 'a', 'a'), -1);
    EXPECT_EQ(event(KEY_SPACE, true, ' ', ' ', BUTTON_X), BUTTON_X);
    EXPECT_FALSE(down(36));
}

}  // namespace

#endif
