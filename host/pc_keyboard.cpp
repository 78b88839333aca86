#include "host/pc_keyboard.h"

#ifndef HANDCPC_CONSOLE

#include "host/buttons.h"
#include "machine/gate_array.h"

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
    {42, LSHIFT},      // left Shift
    {54, RSHIFT},      // right Shift
    {29, CONTROL},     // left Ctrl
    {97, CONTROL},     // right Ctrl
    {28, RETURN},      // Return
    {1, ESC},          // Escape
    {15, TAB},         // Tab
    {14, DEL},         // Backspace
    {103, CUR_UP},     // cursor up
    {108, CUR_DOWN},   // cursor down
    {105, CUR_LEFT},   // cursor left
    {106, CUR_RIGHT},  // cursor right
};

// The console's buttons in typing mode, with left Alt held: keys that type nothing then.
//
//  keycode  button           PC key
constexpr struct {
    uint8_t keycode;
    int button;
} MODIFIED_BUTTON_KEYS[] = {
    {103, BUTTON_UP},        // cursor up
    {108, BUTTON_DOWN},      // cursor down
    {105, BUTTON_LEFT},      // cursor left
    {106, BUTTON_RIGHT},     // cursor right
    {44, BUTTON_B},          // Z
    {45, BUTTON_A},          // X
    {30, BUTTON_Y},          // A
    {31, BUTTON_X},          // S
    {16, BUTTON_LTRIGGER},   // Q
    {17, BUTTON_RTRIGGER},   // W
    {28, BUTTON_START},      // Return
};

constexpr uint8_t LEFT_SHIFT = 42, RIGHT_SHIFT = 54, LEFT_CTRL = 29, RIGHT_CTRL = 97;

// The one character beyond ASCII a CPC keyboard has: the pound sign, SHIFT + the ^ key.
constexpr uint16_t UNICODE_POUND = 0xA3;
constexpr CpcKeyCode CPC_POUND = 115;

CpcKeyCode find_placed(uint8_t keycode) {
    for (const PlacedKey& key : PLACED_KEYS)
        if (key.keycode == keycode) return key.cpc;
    return -1;
}

int modified_button(uint8_t keycode) {
    for (const auto& key : MODIFIED_BUTTON_KEYS)
        if (key.keycode == keycode) return key.button;
    return -1;
}

bool printable(int c) { return c >= 32 && c < 127; }

CpcKeyCode character_key(int c) {
    if (c == UNICODE_POUND) return CPC_POUND;
    return printable(c) ? char_to_cpc_key(int8_t(c)) : -1;
}

void note_modifier(uint8_t keycode, bool down) {
    PcKeyboardState& pc = pc_keyboard;
    if (keycode == LEFT_SHIFT || keycode == RIGHT_SHIFT) pc.shift_held = down;
    if (keycode == LEFT_CTRL || keycode == RIGHT_CTRL) pc.control_held = down;
    if (keycode == PC_BUTTON_MODIFIER) pc.button_modifier_held = down;
}

// The button a key pressed now plays, -1 for none.
int button_played(uint8_t keycode, int console_button, bool emulation_running) {
    const PcKeyboardState& pc = pc_keyboard;
    if (keycode == PC_MENU_KEY) return BUTTON_SELECT;
    if (!pc.typing_mode || !emulation_running) return console_button;
    return pc.button_modifier_held ? modified_button(keycode) : -1;
}

// The SHIFT and CONTROL a CPC key is typed with, and whether the matrix holds others now.
uint8_t modifiers_of(CpcKeyCode code) {
    if (code & CPC_FORCE_CONTROL) return uint8_t(cpc_key_names[code - CPC_FORCE_CONTROL].modifier | MOD_CONTROL);
    if (code & CPC_FORCE_SHIFT) return uint8_t(cpc_key_names[code - CPC_FORCE_SHIFT].modifier | MOD_SHIFT);
    return code >= 0 && code < CPC_KEY_COUNT ? cpc_key_names[code].modifier : MOD_NONE;
}

bool modifiers_differ(CpcKeyCode code) {
    uint8_t held = MOD_NONE;
    if (!(keyboard_matrix[SHIFT_ROW] & SHIFT_BIT)) held |= MOD_SHIFT;
    if (!(keyboard_matrix[SHIFT_ROW] & CONTROL_BIT)) held |= MOD_CONTROL;
    return held != modifiers_of(code);
}

// Puts SHIFT and CONTROL as `code` wants them, without its own key: a release of the key lets
// both go, the SHIFT and CONTROL keys themselves hold theirs.
void set_modifiers_of(CpcKeyCode code) {
    uint8_t wanted = modifiers_of(code);
    if (wanted == MOD_NONE) cpc_key_event(code, false);
    else if (wanted == MOD_SHIFT) cpc_key_event(LSHIFT, true);
    else if (wanted == MOD_CONTROL) cpc_key_event(CONTROL, true);
    else cpc_key_event(CPC_FORCE_SHIFT + CONTROL, true);
}

// A second typed key arrives while the first still waits: the first is carried through at once
// (down, and up when its key-up came), so no key waits behind another.
void pc_keyboard_frame_flush() {
    PcKeyboardState& pc = pc_keyboard;
    int keycode = pc.pending_keycode;
    CpcKeyCode code = pc.sent[keycode];
    if (!pc.pending_down && code != -1) cpc_key_event(code, true);
    if (pc.pending_release || pc.pending_down) {
        if (code != -1) cpc_key_event(code, false);
        pc.sent[keycode] = -1;
    }
    pc.pending_keycode = -1;
    pc.pending_release = pc.pending_down = false;
}

}  // namespace

void pc_keyboard_init(bool enabled) {
    pc_keyboard = PcKeyboardState{};
    pc_keyboard.enabled = enabled;
    pc_keyboard.typing_mode = true;
    for (CpcKeyCode& code : pc_keyboard.sent) code = -1;
    for (int8_t& button : pc_keyboard.button_of) button = -1;
    pc_keyboard.pending_keycode = -1;
    pc_keyboard.pending_release = pc_keyboard.pending_down = false;
    if (enabled) SDL_EnableUNICODE(1);
}

bool pc_key_is_placed(uint8_t keycode) { return find_placed(keycode) != -1; }

CpcKeyCode pc_key_to_cpc(uint8_t keycode, uint16_t unicode, int sym) {
    CpcKeyCode code = find_placed(keycode);
    if (code != -1) return code;
    if (unicode != 0 && unicode >= 32) return character_key(unicode);
    // With Ctrl held SDL gives the control character, and a dead key none: the key's symbol.
    return character_key(sym);
}

int pc_keyboard_event(const SDL_KeyboardEvent& key, uint8_t keycode, int console_button, bool emulation_running) {
    PcKeyboardState& pc = pc_keyboard;
    if (!pc.enabled) return console_button;
    bool down = key.type == SDL_KEYDOWN;
    note_modifier(keycode, down);
    if (!down) {
        int button = pc.button_of[keycode];
        pc.button_of[keycode] = -1;
        // Up before it went down on the CPC (within one frame): it goes down there all the
        // same, and up a frame later.
        if (pc.pending_keycode == keycode) {
            pc.pending_release = true;
            return button;
        }
        if (pc.sent[keycode] != -1) cpc_key_event(pc.sent[keycode], false);
        pc.sent[keycode] = -1;
        return button;
    }
    if (keycode == PC_TYPING_MODE_KEY) {
        pc.typing_mode = !pc.typing_mode;
        pc.mode_changed = true;
        return -1;
    }
    int button = button_played(keycode, console_button, emulation_running);
    if (button >= 0) {
        pc.button_of[keycode] = int8_t(button);
        return button;
    }
    if (!emulation_running || keycode == PC_BUTTON_MODIFIER) return -1;
    CpcKeyCode code = pc_key_to_cpc(keycode, key.keysym.unicode, key.keysym.sym);
    if (code == -1) return -1;
    // A key typed by place gets the CPC's SHIFT and CONTROL from the PC's (SHIFT + cursor is the
    // COPY cursor); a character carries its own shift, so only CONTROL goes with it.
    bool placed = pc_key_is_placed(keycode);
    if (code < CPC_MATRIX_KEY_LIMIT && code != CONTROL && code != RSHIFT && code != LSHIFT) {
        if (pc.control_held) code += CPC_FORCE_CONTROL;
        else if (pc.shift_held && placed) code += CPC_FORCE_SHIFT;
    }
    if (pc.pending_keycode >= 0) pc_keyboard_frame_flush();
    if (pc.sent[keycode] != -1) cpc_key_event(pc.sent[keycode], false);
    pc.sent[keycode] = code;
    if (modifiers_differ(code)) {
        // The firmware reads SHIFT and CONTROL (row 2) before the rest of the keyboard, and its
        // scan may straddle two frames: a key that goes down in the same moment as SHIFT goes
        // up (Shift + ; for ':') would be read with the old SHIFT ('*'). SHIFT and CONTROL are
        // set now and the key goes down at the next frame, after a whole scan has seen them.
        set_modifiers_of(code);
        pc.pending_keycode = keycode;
        pc.pending_release = false;
        pc.pending_down = false;
        return -1;
    }
    cpc_key_event(code, true);
    return -1;
}

void pc_keyboard_frame() {
    PcKeyboardState& pc = pc_keyboard;
    if (pc.pending_keycode < 0) return;
    int keycode = pc.pending_keycode;
    CpcKeyCode code = pc.sent[keycode];
    if (pc.pending_down) {
        // Its key-up came meanwhile: down now, up at the next frame.
        pc.pending_keycode = -1;
        pc.pending_release = false;
        pc.pending_down = false;
        if (code != -1) cpc_key_event(code, false);
        pc.sent[keycode] = -1;
        return;
    }
    if (code != -1) cpc_key_event(code, true);
    if (pc.pending_release) pc.pending_down = true;
    else pc.pending_keycode = -1;
}

void pc_keyboard_release_all() {
    for (CpcKeyCode& code : pc_keyboard.sent) code = -1;
    pc_keyboard.pending_keycode = -1;
    pc_keyboard.pending_release = pc_keyboard.pending_down = false;
}

#endif
