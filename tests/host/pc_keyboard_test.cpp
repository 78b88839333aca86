// A PC keyboard in a desktop window: which CPC key each PC key types, when the button keys stay
// buttons, and that keys go down and up with the PC key only while the CPC runs.
#include <gtest/gtest.h>

#ifndef HANDCPC_CONSOLE

#include "host/pc_keyboard.h"
#include "machine/gate_array.h"

#include <cstring>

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

    // Returns true when the keyboard code took the event and false when it is left to be handled
    // as a button. The defaults describe an ordinary key while the CPC runs.
    bool event(uint8_t keycode, bool pressed, uint16_t unicode = 0, int sym = 0, bool button = false, bool running = true) {
        return pc_keyboard_event(key(pressed, unicode, sym), keycode, button, running);
    }
};

TEST(PcKeys, EachKeyTypesTheCpcKeyWithItsLegend) {
    struct Case {
        const char* what;
        uint8_t keycode;
        uint16_t unicode;
        int sym;
        bool typing_mode;
        // For Ctrl c the character is the control code 3, so the letter has to come from the
        // symbol. A result of -1 means no CPC key: Space gives it outside typing mode and SPACE
        // within it. F10 and keypad 0 share the code 92.
        CpcKeyCode cpc;
    } cases[] = {
        {"a", KEY_A, 'a', 'a', false, 36},
        {"Shift a", KEY_A, 'A', 'a', false, 10},
        {"Shift 2 on a US keyboard", KEY_2, '@', '2', false, 64},
        {"a double quote", 40, '"', '\'', false, 85},
        {"Ctrl c: the letter from the symbol", KEY_C, 3, 'c', false, 38},
        {"F1", KEY_F1, 0, 0, false, 93},
        {"F10 is f0", KEY_F10, 0, 0, false, 92},
        {"keypad 0", KEY_KP0, '0', '0', false, 92},
        {"keypad 7", KEY_KP7, '7', '7', false, 99},
        {"Delete", KEY_DELETE, 127, 127, false, 68},
        {"Home", KEY_HOME, 0, 0, false, 82},
        {"right Ctrl", KEY_RIGHTCTRL, 0, 0, false, CONTROL},
        {"Space out of typing mode", KEY_SPACE, ' ', ' ', false, -1},
        {"Space in typing mode", KEY_SPACE, ' ', ' ', true, SPACE},
        {"Return in typing mode", KEY_ENTER, 13, 13, true, RETURN},
        {"Backspace in typing mode", KEY_BACKSPACE, 8, 8, true, DEL},
        {"Up in typing mode", KEY_UP, 0, 0, true, CUR_UP},
        {"a key without a CPC key", 87, 0, 0, false, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(pc_key_to_cpc(c.keycode, c.unicode, c.sym, c.typing_mode), c.cpc) << c.what;
}

TEST_F(PcKeyboard, AKeyIsDownWhileThePcKeyIs) {
    EXPECT_TRUE(event(KEY_A, true, 'A', 'a'));
    EXPECT_TRUE(down(10));
    EXPECT_TRUE(shift_down()) << "A is the a key with SHIFT";
    // The release carries no character and its symbol is a small a, which alone would lead to code
    // 36. Letting go of code 10 and SHIFT therefore depends on what the press stored for this PC
    // key.
    EXPECT_TRUE(event(KEY_A, false, 0, 'a'));
    EXPECT_FALSE(down(10));
    EXPECT_FALSE(shift_down());
}

TEST_F(PcKeyboard, RightCtrlAndShiftGoWithTheNextKeys) {
    event(KEY_RIGHTCTRL, true);
    EXPECT_TRUE(control_down());
    event(KEY_C, true, 3, 'c');
    EXPECT_TRUE(down(38));
    EXPECT_TRUE(control_down()) << "CONTROL + c";
    event(KEY_C, false, 0, 'c');
    event(KEY_RIGHTCTRL, false);
    event(KEY_RIGHTSHIFT, true);
    event(KEY_F1, true);
    EXPECT_TRUE(down(93));
    EXPECT_TRUE(shift_down()) << "SHIFT + f1";
    event(KEY_F1, false);
    // The right Shift is still held from above, yet SHIFT must be up on the CPC: code 64 is the
    // key that gives @ by itself, and SHIFT would turn it into another character.
    event(KEY_2, true, '@', '2');
    EXPECT_TRUE(down(64));
    EXPECT_FALSE(shift_down()) << "the character SDL made already holds the shift";
}

TEST_F(PcKeyboard, ButtonKeysStayButtonsOutsideTypingMode) {
    // The fifth argument marks Space as a button key. Outside typing mode both its press and its
    // release are passed on.
    EXPECT_FALSE(event(KEY_SPACE, true, ' ', ' ', true));
    EXPECT_FALSE(event(KEY_SPACE, false, 0, ' ', true));
    // F12 switches typing mode on its press and is taken in both directions; the release must not
    // switch it back.
    EXPECT_TRUE(event(KEY_F12, true));
    EXPECT_TRUE(pc_keyboard.typing_mode);
    EXPECT_TRUE(event(KEY_F12, false));
    EXPECT_TRUE(event(KEY_SPACE, true, ' ', ' ', true));
    EXPECT_TRUE(down(SPACE));
    EXPECT_TRUE(event(KEY_SPACE, false, 0, ' ', true));
    EXPECT_FALSE(down(SPACE));
    // In a menu the button keys are buttons, typing mode or not.
    EXPECT_FALSE(event(KEY_SPACE, true, ' ', ' ', true, false));
    // A button key that went down as a button comes up as one, even after a switch of mode.
    event(KEY_F12, true);
    // The F12 just before turned typing mode off, so Up goes down as a button. The next F12 turns
    // it on again, and the release must still go to the buttons, or the button would stay held.
    // CUR_UP was never pressed, so it stays up.
    EXPECT_FALSE(event(KEY_UP, true, 0, 0, true));
    event(KEY_F12, true);
    EXPECT_FALSE(event(KEY_UP, false, 0, 0, true));
    EXPECT_FALSE(down(CUR_UP));
}

TEST_F(PcKeyboard, NothingIsTypedWhileTheCpcStandsStill) {
    // The event is taken although nothing is typed.
    EXPECT_TRUE(event(KEY_A, true, 'a', 'a', false, false));
    EXPECT_FALSE(down(36));
    EXPECT_TRUE(event(KEY_A, false, 0, 'a', false, false));
    // A key held into a menu is let go on the CPC when it comes up.
    event(KEY_A, true, 'a', 'a');
    // The release gets through even with the CPC standing still; otherwise the key would stay
    // stuck down when it runs on.
    EXPECT_TRUE(event(KEY_A, false, 0, 'a', false, false));
    EXPECT_FALSE(down(36));
}

TEST_F(PcKeyboard, TheConsolesFrameBufferHasNoPcKeyboard) {
    // Without a window the handler declines the event and leaves the matrix alone.
    pc_keyboard_init(false);
    EXPECT_FALSE(event(KEY_A, true, 'a', 'a'));
    EXPECT_FALSE(down(36));
}

}  // namespace

#endif
