// CPC keyboard vocabulary: every key, joystick line and hotkey as a CpcKeyCode, the key table with
// each key's matrix position, the pressing of keys in keyboard_matrix, and the auto-typer that
// types whole texts one key at a time.
#pragma once

#include <cstdint>

// The number of a CPC key or action:
//   0..128     keys of the CPC keyboard (a character key, or a special key)
//   129..134   joystick 0 (up, down, left, right, fire 1, fire 2); 135..140 joystick 1
//   141..148   keys of foreign CPC keyboards, without a matrix position here
//   149..158   hotkeys, carried out by hotkey_action
//   256 + c    key c (0..142) with SHIFT forced down while it is pressed
//   512 + c    key c (0..142) with CONTROL forced down while it is pressed
// In a key mapping only: -1 unassigned, -2 / -3 select the L / R layer while held.
using CpcKeyCode = int;

constexpr int CPC_KEY_COUNT = 159;      // entries of cpc_key_names, codes 0..158
constexpr int CPC_MATRIX_KEY_LIMIT = 143;  // codes below this may carry a SHIFT / CONTROL flag
constexpr CpcKeyCode CPC_FORCE_SHIFT = 256;
constexpr CpcKeyCode CPC_FORCE_CONTROL = 512;

constexpr CpcKeyCode KEY_UNASSIGNED = -1;
constexpr CpcKeyCode KEY_L_MAPPING = -2;
constexpr CpcKeyCode KEY_R_MAPPING = -3;

// Codes the rest of the program names (the full list is the table in cpc_keys.cpp).
constexpr CpcKeyCode CONTROL = 71;
constexpr CpcKeyCode CAPSLOCK = 67;
constexpr CpcKeyCode COPY = 72;
constexpr CpcKeyCode CPY_DOWN = 73;
constexpr CpcKeyCode CPY_LEFT = 74;
constexpr CpcKeyCode CPY_RIGHT = 75;
constexpr CpcKeyCode CPY_UP = 76;
constexpr CpcKeyCode CUR_DOWN = 77;
constexpr CpcKeyCode CUR_LEFT = 78;
constexpr CpcKeyCode CUR_RIGHT = 79;
constexpr CpcKeyCode CUR_UP = 80;
constexpr CpcKeyCode DEL = 86;
constexpr CpcKeyCode ENTER = 88;
constexpr CpcKeyCode ESC = 90;
constexpr CpcKeyCode FPERIOD = 102;
constexpr CpcKeyCode LSHIFT = 109;
constexpr CpcKeyCode RETURN = 121;
constexpr CpcKeyCode RSHIFT = 123;
constexpr CpcKeyCode SPACE = 126;
constexpr CpcKeyCode TAB = 127;
constexpr CpcKeyCode J0_UP = 129;
constexpr CpcKeyCode J0_DOWN = 130;
constexpr CpcKeyCode J0_LEFT = 131;
constexpr CpcKeyCode J0_RIGHT = 132;
constexpr CpcKeyCode J0_FIRE1 = 133;
constexpr CpcKeyCode J0_FIRE2 = 134;
constexpr CpcKeyCode J1_UP = 135;
constexpr CpcKeyCode J1_DOWN = 136;
constexpr CpcKeyCode J1_LEFT = 137;
constexpr CpcKeyCode J1_RIGHT = 138;
constexpr CpcKeyCode J1_FIRE1 = 139;
constexpr CpcKeyCode J1_FIRE2 = 140;
constexpr CpcKeyCode C_FPS = 149;
constexpr CpcKeyCode C_JOY = 150;
constexpr CpcKeyCode C_RENDER = 151;
constexpr CpcKeyCode C_LOAD = 152;
constexpr CpcKeyCode C_SAVE = 153;
constexpr CpcKeyCode C_RESET = 154;
constexpr CpcKeyCode C_AUTOFIRE = 155;
constexpr CpcKeyCode C_INCFIRE = 156;
constexpr CpcKeyCode C_DECFIRE = 157;
constexpr CpcKeyCode C_SCREEN = 158;

constexpr CpcKeyCode FIRST_JOYSTICK_KEY = J0_UP;
constexpr CpcKeyCode LAST_JOYSTICK_KEY = J1_FIRE2;
constexpr CpcKeyCode FIRST_HOTKEY = C_FPS;
constexpr CpcKeyCode LAST_HOTKEY = C_SCREEN;

// The CPC's own SHIFT and CONTROL keys in the matrix (active low, like every key).
constexpr int SHIFT_ROW = 2;
constexpr uint8_t SHIFT_BIT = 0x20;    // row 2 bit 5
constexpr uint8_t CONTROL_BIT = 0x80;  // row 2 bit 7

// Modifier a key is typed with.
constexpr uint8_t MOD_NONE = 0;
constexpr uint8_t MOD_SHIFT = 1;
constexpr uint8_t MOD_CONTROL = 2;

constexpr int8_t NO_MATRIX_ROW = -1;
constexpr int8_t NO_CHARACTER = 0;  // character 0 is never looked up

struct CpcKeyEntry {
    const char* name;   // as the keyboard menu shows it
    int8_t row;         // keyboard_matrix row 0..9, NO_MATRIX_ROW for none
    int8_t bit;         // bit 0..7 within the row
    uint8_t modifier;   // MOD_SHIFT / MOD_CONTROL: held down together with the key
    int8_t character;   // what char_to_cpc_key maps to this key: < 32 special keys, -2..-5 the
                        // cursor keys, NO_CHARACTER for none
};

extern const CpcKeyEntry cpc_key_names[CPC_KEY_COUNT];

// Character 26 types the CPC's CONTROL + small ENTER, the one character without a key of its own.
constexpr int8_t CONTROL_ENTER_CHARACTER = 26;
constexpr CpcKeyCode CONTROL_ENTER = CPC_FORCE_CONTROL + ENTER;  // 600

// Presses or releases a key in keyboard_matrix, or (press only) runs a hotkey. Every non-joystick
// press sets SHIFT and CONTROL to the key's own modifier; every non-joystick release lets both go.
// Joystick lines never touch the modifiers. Out-of-range codes do nothing.
void cpc_key_event(CpcKeyCode code, bool pressed);

// Lets go of every key that codes 0..142 can press, and of SHIFT and CONTROL.
void release_all_cpc_keys();

// The first key in ascending code order that types `c`, then CONTROL_ENTER for character 26;
// -1 for none (and for character 0).
CpcKeyCode char_to_cpc_key(int8_t c);

// ---- Auto-typer -------------------------------------------------------------------------------

constexpr int AUTO_TYPE_MAX = 128;           // characters kept of a text
constexpr uint32_t AUTO_TYPE_STEP_US = 100000;  // a key is held for one step, then up for one

struct AutoTyper {
    char text[AUTO_TYPE_MAX];
    int length;           // characters in text
    int position;         // next character to type
    int countdown;        // 0 inactive; above 1: steps still to wait before typing starts
    bool key_held;
    CpcKeyCode held_code;
    uint32_t last_step_us;  // time of the last typing step, shared with the virtual keyboard step
};

extern AutoTyper auto_typer;

// Types `text` (its first 128 characters) from the step at which `countdown` reaches 1.
void start_auto_type(const char* text, int countdown);
bool auto_type_active();
// One step, run once per frame while auto-typing, with the time of that frame's button reading.
void auto_type_step(uint32_t now_us);
// Back to the start-up state: inactive, nothing held, step time 0.
void auto_type_reset();
