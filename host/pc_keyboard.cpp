#include "host/pc_keyboard.h"

#ifndef HANDCPC_CONSOLE

#include <cstring>

PcKeyboardState pc_keyboard;

namespace {

struct PlacedKey {
    uint8_t keycode;  // Linux input keycode
    CpcKeyCode cpc;
};

// Keys typed by place. The CPC's numeric keypad is its function keys f0..f9, so both the PC's
// F1..F10 and its keypad digits reach them; the editing keys take the CPC's CLR, COPY and the
// CONTROL cursor moves (start and end of a line, of the text).
//
//  keycode  CPC key        PC key
constexpr PlacedKey PLACED_KEYS[] = {
    {59, 93},   // F1     f1
    {60, 94},   // F2     f2
    {61, 95},   // F3     f3
    {62, 96},   // F4     f4
    {63, 97},   // F5     f5
    {64, 98},   // F6     f6
    {65, 99},   // F7     f7
    {66, 100},  // F8     f8
    {67, 101},  // F9     f9
    {68, 92},   // F10    f0
    {82, 92},   // KP 0   f0
    {79, 93},   // KP 1   f1
    {80, 94},   // KP 2   f2
    {81, 95},   // KP 3   f3
    {75, 96},   // KP 4   f4
    {76, 97},   // KP 5   f5
    {77, 98},   // KP 6   f6
    {71, 99},   // KP 7   f7
    {72, 100},  // KP 8   f8
    {73, 101},  // KP 9   f9
    {83, FPERIOD},     // KP .       the keypad's full stop
    {96, ENTER},       // KP Enter   the small ENTER
    {111, 68},         // Delete     CLR
    {110, COPY},       // Insert     COPY
    {102, 82},         // Home       CONTROL + left: start of the line
    {107, 83},         // End        CONTROL + right: end of the line
    {104, 84},         // Page Up    CONTROL + up: start of the text
    {109, 81},         // Page Down  CONTROL + down: end of the text
    {58, CAPSLOCK},    // Caps Lock
    {54, RSHIFT},      // right Shift
    {97, CONTROL},     // right Ctrl
};

// The button keys in typing mode.
constexpr PlacedKey TYPING_MODE_KEYS[] = {
    {57, SPACE},      {28, RETURN},    {14, DEL},        {15, TAB},      {1, ESC},
    {103, CUR_UP},    {108, CUR_DOWN}, {105, CUR_LEFT},  {106, CUR_RIGHT},
    {42, LSHIFT},     {29, CONTROL},   {56, COPY},
};

constexpr uint8_t RIGHT_SHIFT_KEYCODE = 54;
constexpr uint8_t RIGHT_CTRL_KEYCODE = 97;

template <size_t N>
CpcKeyCode find_placed(const PlacedKey (&table)[N], uint8_t keycode) {
    for (const PlacedKey& key : table)
        if (key.keycode == keycode) return key.cpc;
    return -1;
}

bool printable(int c) { return c > 32 && c < 127; }

}  // namespace

void pc_keyboard_init(bool enabled) {
    pc_keyboard = PcKeyboardState{};
    pc_keyboard.enabled = enabled;
    for (CpcKeyCode& code : pc_keyboard.sent) code = -1;
    if (enabled) SDL_EnableUNICODE(1);
}

CpcKeyCode pc_key_to_cpc(uint8_t keycode, uint16_t unicode, int sym, bool typing_mode) {
    if (typing_mode) {
        CpcKeyCode code = find_placed(TYPING_MODE_KEYS, keycode);
        if (code != -1) return code;
    }
    CpcKeyCode code = find_placed(PLACED_KEYS, keycode);
    if (code != -1) return code;
    // With Ctrl held SDL gives the control character: the letter comes from the symbol then.
    if (printable(unicode)) return char_to_cpc_key(int8_t(unicode));
    if (printable(sym)) return char_to_cpc_key(int8_t(sym));
    return -1;
}

bool pc_keyboard_event(const SDL_KeyboardEvent& key, uint8_t keycode, bool button_key, bool emulation_running) {
    PcKeyboardState& pc = pc_keyboard;
    if (!pc.enabled) return false;
    bool down = key.type == SDL_KEYDOWN;
    if (keycode == PC_TYPING_MODE_KEY) {
        if (down) pc.typing_mode = !pc.typing_mode;
        return true;
    }
    if (button_key) {
        // A button key is a button unless it went down as a typing key.
        if (!down && pc.sent[keycode] == -1) return false;
        if (down && !(pc.typing_mode && emulation_running)) return false;
    }
    if (keycode == RIGHT_SHIFT_KEYCODE) pc.shift_held = down;
    if (keycode == RIGHT_CTRL_KEYCODE) pc.control_held = down;
    if (!down) {
        if (pc.sent[keycode] != -1) cpc_key_event(pc.sent[keycode], false);
        pc.sent[keycode] = -1;
        return true;
    }
    if (!emulation_running) return true;
    CpcKeyCode code = pc_key_to_cpc(keycode, key.keysym.unicode, key.keysym.sym, pc.typing_mode);
    if (code == -1) return true;
    // A key pressed with the PC's right Ctrl or Shift held gets the CPC's CONTROL or SHIFT with it
    // (Shift only where SDL has not already made a character of the press, which carries its own).
    bool by_character = find_placed(PLACED_KEYS, keycode) == -1 &&
                        !(pc.typing_mode && find_placed(TYPING_MODE_KEYS, keycode) != -1);
    if (code < CPC_MATRIX_KEY_LIMIT && code != CONTROL && code != RSHIFT && code != LSHIFT) {
        if (pc.control_held) code += CPC_FORCE_CONTROL;
        else if (pc.shift_held && !by_character) code += CPC_FORCE_SHIFT;
    }
    if (pc.sent[keycode] != -1) cpc_key_event(pc.sent[keycode], false);
    pc.sent[keycode] = code;
    cpc_key_event(code, true);
    return true;
}

void pc_keyboard_release_all() {
    for (CpcKeyCode& code : pc_keyboard.sent) code = -1;
    pc_keyboard.control_held = pc_keyboard.shift_held = false;
}

#endif
