/*
 * Turns CPC key codes into presses and releases in keyboard_matrix, and types text by producing
 * such key events over time. One table gives each code its matrix position, the modifier it needs
 * and its character; cpc_key_event reads it from code to matrix bit, char_to_cpc_key searches it
 * from character to code. The auto-typer joins the two: start_auto_type stores the text, and
 * auto_type_step, which has to be called repeatedly with the current time, does at most one thing
 * per step. Codes are table indexes, so the order of the entries matters.
 */
#include "machine/cpc_keys.h"

#include <cstring>

#include "machine/gate_array.h"

namespace {

// Short names that keep each table row on one line. The modifiers are bit flags: cpc_key_event
// combines them with OR and tests them one by one.
constexpr uint8_t S = MOD_SHIFT;
constexpr uint8_t C = MOD_CONTROL;
constexpr int8_t NONE = NO_MATRIX_ROW;
constexpr int8_t NO_CHAR = NO_CHARACTER;

}  // namespace

// The CPC 6128 keyboard (English layout). The letters and symbols that share a key differ only in
// their modifier; the cursor keys come three times: plain, with SHIFT (the COPY cursor) and with
// CONTROL (start / end of line and block).
//
//  code   name          row bit  modifier  character
const CpcKeyEntry cpc_key_names[CPC_KEY_COUNT] = {
    /*   0 */ {"0",          4, 0, 0, 48},
    /*   1 */ {"1",          8, 0, 0, 49},
    /*   2 */ {"2",          8, 1, 0, 50},
    /*   3 */ {"3",          7, 1, 0, 51},
    /*   4 */ {"4",          7, 0, 0, 52},
    /*   5 */ {"5",          6, 1, 0, 53},
    /*   6 */ {"6",          6, 0, 0, 54},
    /*   7 */ {"7",          5, 1, 0, 55},
    /*   8 */ {"8",          5, 0, 0, 56},
    /*   9 */ {"9",          4, 1, 0, 57},
    /*  10 */ {"A",          8, 5, S, 65},
    /*  11 */ {"B",          6, 6, S, 66},
    /*  12 */ {"C",          7, 6, S, 67},
    /*  13 */ {"D",          7, 5, S, 68},
    /*  14 */ {"E",          7, 2, S, 69},
    /*  15 */ {"F",          6, 5, S, 70},
    /*  16 */ {"G",          6, 4, S, 71},
    /*  17 */ {"H",          5, 4, S, 72},
    /*  18 */ {"I",          4, 3, S, 73},
    /*  19 */ {"J",          5, 5, S, 74},
    /*  20 */ {"K",          4, 5, S, 75},
    /*  21 */ {"L",          4, 4, S, 76},
    /*  22 */ {"M",          4, 6, S, 77},
    /*  23 */ {"N",          5, 6, S, 78},
    /*  24 */ {"O",          4, 2, S, 79},
    /*  25 */ {"P",          3, 3, S, 80},
    /*  26 */ {"Q",          8, 3, S, 81},
    /*  27 */ {"R",          6, 2, S, 82},
    /*  28 */ {"S",          7, 4, S, 83},
    /*  29 */ {"T",          6, 3, S, 84},
    /*  30 */ {"U",          5, 2, S, 85},
    /*  31 */ {"V",          6, 7, S, 86},
    /*  32 */ {"W",          7, 3, S, 87},
    /*  33 */ {"X",          7, 7, S, 88},
    /*  34 */ {"Y",          5, 3, S, 89},
    /*  35 */ {"Z",          8, 7, S, 90},
    /*  36 */ {"a",          8, 5, 0, 97},
    /*  37 */ {"b",          6, 6, 0, 98},
    /*  38 */ {"c",          7, 6, 0, 99},
    /*  39 */ {"d",          7, 5, 0, 100},
    /*  40 */ {"e",          7, 2, 0, 101},
    /*  41 */ {"f",          6, 5, 0, 102},
    /*  42 */ {"g",          6, 4, 0, 103},
    /*  43 */ {"h",          5, 4, 0, 104},
    /*  44 */ {"i",          4, 3, 0, 105},
    /*  45 */ {"j",          5, 5, 0, 106},
    /*  46 */ {"k",          4, 5, 0, 107},
    /*  47 */ {"l",          4, 4, 0, 108},
    /*  48 */ {"m",          4, 6, 0, 109},
    /*  49 */ {"n",          5, 6, 0, 110},
    /*  50 */ {"o",          4, 2, 0, 111},
    /*  51 */ {"p",          3, 3, 0, 112},
    /*  52 */ {"q",          8, 3, 0, 113},
    /*  53 */ {"r",          6, 2, 0, 114},
    /*  54 */ {"s",          7, 4, 0, 115},
    /*  55 */ {"t",          6, 3, 0, 116},
    /*  56 */ {"u",          5, 2, 0, 117},
    /*  57 */ {"v",          6, 7, 0, 118},
    /*  58 */ {"w",          7, 3, 0, 119},
    /*  59 */ {"x",          7, 7, 0, 120},
    /*  60 */ {"y",          5, 3, 0, 121},
    /*  61 */ {"z",          8, 7, 0, 122},
    /*  62 */ {"&",          6, 0, S, 38},
    /*  63 */ {"*",          3, 5, S, 42},
    /*  64 */ {"@",          3, 2, 0, 64},
    /*  65 */ {"`",          2, 6, S, 96},
    /*  66 */ {"/",          2, 6, 0, 92},   // the backslash key, shown like code 125
    /*  67 */ {"CAPSLOCK",   8, 6, 0, 27},
    /*  68 */ {"CLR",        2, 0, 0, 28},
    /*  69 */ {":",          3, 5, 0, 58},
    /*  70 */ {",",          4, 7, 0, 44},
    /*  71 */ {"CONTROL",    2, 7, C, 3},
    /*  72 */ {"COPY",       1, 1, 0, 4},
    /*  73 */ {"CPY_DOWN",   0, 2, S, NO_CHAR},
    /*  74 */ {"CPY_LEFT",   1, 0, S, NO_CHAR},
    /*  75 */ {"CPY_RIGHT",  0, 1, S, NO_CHAR},
    /*  76 */ {"CPY_UP",     0, 0, S, NO_CHAR},
    /*  77 */ {"CUR_DOWN",   0, 2, 0, -2},
    /*  78 */ {"CUR_LEFT",   1, 0, 0, -5},
    /*  79 */ {"CUR_RIGHT",  0, 1, 0, -4},
    /*  80 */ {"CUR_UP",     0, 0, 0, -3},
    /*  81 */ {"CUR_ENDBL",  0, 2, C, 5},
    /*  82 */ {"CUR_HOMELN", 1, 0, C, 6},
    /*  83 */ {"CUR_ENDLN",  0, 1, C, 7},
    /*  84 */ {"CUR_HOMEBL", 0, 0, C, 8},
    /*  85 */ {"\"",         8, 1, S, 34},
    /*  86 */ {"DEL",        9, 7, 0, 9},
    /*  87 */ {"$",          7, 0, S, 36},
    /*  88 */ {"ENTER",      0, 6, 0, 10},
    /*  89 */ {"=",          3, 1, S, 61},
    /*  90 */ {"ESC",        8, 2, 0, 11},
    /*  91 */ {"!",          8, 0, S, 33},
    /*  92 */ {"F0",         1, 7, 0, 12},
    /*  93 */ {"F1",         1, 5, 0, 13},
    /*  94 */ {"F2",         1, 6, 0, 14},
    /*  95 */ {"F3",         0, 5, 0, 15},
    /*  96 */ {"F4",         2, 4, 0, 16},
    /*  97 */ {"F5",         1, 4, 0, 17},
    /*  98 */ {"F6",         0, 4, 0, 18},
    /*  99 */ {"F7",         1, 2, 0, 19},
    /* 100 */ {"F8",         1, 3, 0, 20},
    /* 101 */ {"F9",         0, 3, 0, 21},
    /* 102 */ {"FPERIOD",    0, 7, 0, 46},
    /* 103 */ {">",          3, 7, S, 62},
    /* 104 */ {"#",          7, 1, S, 35},
    /* 105 */ {"[",          2, 1, 0, 91},
    /* 106 */ {"{",          2, 1, S, 123},
    /* 107 */ {"(",          5, 0, S, 40},
    /* 108 */ {"<",          4, 7, S, 60},
    /* 109 */ {"LSHIFT",     2, 5, S, 22},
    /* 110 */ {"-",          3, 1, 0, 45},
    /* 111 */ {"%",          6, 1, S, 37},
    /* 112 */ {".",          3, 7, 0, 46},
    /* 113 */ {"|",          3, 2, S, 124},
    /* 114 */ {"+",          3, 4, S, 43},
    /* 115 */ {"$",          3, 0, S, 36},   // the pound key with SHIFT, shown like code 87
    /* 116 */ {"^",          3, 0, 0, 94},
    /* 117 */ {"?",          3, 6, S, 63},
    /* 118 */ {"'",          5, 1, S, 39},
    /* 119 */ {"]",          2, 3, 0, 93},
    /* 120 */ {"}",          2, 3, S, 125},
    /* 121 */ {"RETURN",     2, 2, 0, 23},
    /* 122 */ {")",          4, 1, S, 41},
    /* 123 */ {"RSHIFT",     2, 5, S, 24},
    /* 124 */ {";",          3, 4, 0, 59},
    /* 125 */ {"/",          3, 6, 0, 47},
    /* 126 */ {"SPACE",      5, 7, 0, 32},
    /* 127 */ {"TAB",        8, 4, 0, 25},
    /* 128 */ {"_",          4, 0, S, 95},
    /* 129 */ {"J0_UP",      9, 0, 0, NO_CHAR},
    /* 130 */ {"J0_DOWN",    9, 1, 0, NO_CHAR},
    /* 131 */ {"J0_LEFT",    9, 2, 0, NO_CHAR},
    /* 132 */ {"J0_RIGHT",   9, 3, 0, NO_CHAR},
    /* 133 */ {"J0_FIRE1",   9, 4, 0, NO_CHAR},
    /* 134 */ {"J0_FIRE2",   9, 5, 0, NO_CHAR},
    /* 135 */ {"J1_UP",      6, 0, 0, NO_CHAR},
    /* 136 */ {"J1_DOWN",    6, 1, 0, NO_CHAR},
    /* 137 */ {"J1_LEFT",    6, 2, 0, NO_CHAR},
    /* 138 */ {"J1_RIGHT",   6, 3, 0, NO_CHAR},
    /* 139 */ {"J1_FIRE1",   6, 4, 0, NO_CHAR},
    /* 140 */ {"J1_FIRE2",   6, 5, 0, NO_CHAR},
    /* 141 */ {"ES_NTILDE",  NONE, 0, 0, NO_CHAR},
    /* 142 */ {"ES_nTILDE",  NONE, 0, 0, NO_CHAR},
    /* 143 */ {"ES_PESETA",  NONE, 0, 0, NO_CHAR},
    /* 144 */ {"FR_eACUTE",  NONE, 0, 0, NO_CHAR},
    /* 145 */ {"FR_eGRAVE",  NONE, 0, 0, NO_CHAR},
    /* 146 */ {"FR_cCEDIL",  NONE, 0, 0, NO_CHAR},
    /* 147 */ {"FR_aGRAVE",  NONE, 0, 0, NO_CHAR},
    /* 148 */ {"FR_uGRAVE",  NONE, 0, 0, NO_CHAR},
    /* 149 */ {"C_FPS",      NONE, 0, 0, NO_CHAR},
    /* 150 */ {"C_JOY",      NONE, 0, 0, NO_CHAR},
    /* 151 */ {"C_RENDER",   NONE, 0, 0, NO_CHAR},
    /* 152 */ {"C_LOAD",     NONE, 0, 0, NO_CHAR},
    /* 153 */ {"C_SAVE",     NONE, 0, 0, NO_CHAR},
    /* 154 */ {"C_RESET",    NONE, 0, 0, NO_CHAR},
    /* 155 */ {"C_AUTOFIRE", NONE, 0, 0, NO_CHAR},
    /* 156 */ {"C_INCFIRE",  NONE, 0, 0, NO_CHAR},
    /* 157 */ {"C_DECFIRE",  NONE, 0, 0, NO_CHAR},
    /* 158 */ {"C_SCREEN",   NONE, 0, 0, NO_CHAR},
};

namespace {

// The last entry with a character, "_"; every entry from 129 on has NO_CHAR, so the search in
// char_to_cpc_key can stop here.
constexpr CpcKeyCode LAST_CHARACTER_KEY = 128;

// Joystick directions and buttons sit in the same matrix as the keys, but cpc_key_event must treat
// them differently: they leave SHIFT and CONTROL alone.
bool is_joystick(CpcKeyCode code) { return code >= FIRST_JOYSTICK_KEY && code <= LAST_JOYSTICK_KEY; }

// The matrix is active low: a pressed key is a 0 bit. For "a" (row 8, bit 5) the mask is 0x20, so
// a press takes an idle row from 0xFF to 0xDF and a release brings it back. The mask may hold
// several bits, as when SHIFT and CONTROL are let go together.
void set_key_bit(int row, uint8_t bit_mask, bool down) {
    if (down)
        keyboard_matrix[row] &= uint8_t(~bit_mask);
    else
        keyboard_matrix[row] |= bit_mask;
}

}  // namespace

// Accepts three kinds of code: a plain table index, or an index with the force-CONTROL or
// force-SHIFT flag added. Anything else, including the -1 that char_to_cpc_key returns for no
// match, changes nothing.
void cpc_key_event(CpcKeyCode code, bool pressed) {
    if (code < 0) return;
    const CpcKeyEntry* entry = nullptr;
    uint8_t modifier = 0;
    bool joystick = false;
    if (code < FIRST_HOTKEY) {
        entry = &cpc_key_names[code];
        modifier = entry->modifier;
        joystick = is_joystick(code);
    } else if (code & CPC_FORCE_CONTROL) {
        int c = code - CPC_FORCE_CONTROL;
        // What is left after taking the flag off is used as a table index, so it has to be checked
        // first.
        if (c >= CPC_MATRIX_KEY_LIMIT) return;
        entry = &cpc_key_names[c];
        // The key's own modifier is kept: forcing CONTROL on "A" (code 10) presses SHIFT and
        // CONTROL together, on "a" (code 36) CONTROL alone.
        modifier = entry->modifier | MOD_CONTROL;
    } else if (code & CPC_FORCE_SHIFT) {
        int c = code - CPC_FORCE_SHIFT;
        if (c >= CPC_MATRIX_KEY_LIMIT) return;
        entry = &cpc_key_names[c];
        modifier = entry->modifier | MOD_SHIFT;
    } else {
        // A hotkey is the emulator's, not the CPC's: the button mapping acts on it.
        return;
    }
    // Some plain codes, such as ES_NTILDE, have no place in the matrix and so no row to index.
    if (entry->row == NO_MATRIX_ROW) return;

    // Several codes can share one bit, and no count of holders is kept: J1_FIRE1 and "g" are both
    // row 6, bit 4, so releasing either lets go of both.
    set_key_bit(entry->row, uint8_t(1u << entry->bit), pressed);
    if (joystick) return;
    // The CPC reads SHIFT and CONTROL as keys of their own: a mapped key brings its own state of
    // both, so a held LSHIFT button does not shift the next key, and any release lets both go.
    if (pressed) {
        // This comes after the key's own bit and may write the same one. LSHIFT and CONTROL
        // therefore carry themselves as modifier in the table; with 0 there, this step would undo
        // their press at once.
        set_key_bit(SHIFT_ROW, SHIFT_BIT, modifier & MOD_SHIFT);
        set_key_bit(SHIFT_ROW, CONTROL_BIT, modifier & MOD_CONTROL);
    } else {
        set_key_bit(SHIFT_ROW, SHIFT_BIT | CONTROL_BIT, false);
    }
}

// Sets the bits directly instead of sending release events. The auto-typer's record is not
// touched: a key it still counts as held gets its release event at the next due step.
void release_all_cpc_keys() {
    for (CpcKeyCode code = 0; code < CPC_MATRIX_KEY_LIMIT; ++code) {
        const CpcKeyEntry& entry = cpc_key_names[code];
        if (entry.row != NO_MATRIX_ROW) set_key_bit(entry.row, uint8_t(1u << entry.bit), false);
    }
    set_key_bit(SHIFT_ROW, SHIFT_BIT | CONTROL_BIT, false);
}

// The lowest matching code wins where a character appears twice: 46 gives FPERIOD (102), not "."
// (112). Below 32 the numbers are the table's own: 10 gives ENTER, but 9 gives DEL and 13 gives
// F1. Code 0 is a real key, so failure is -1.
CpcKeyCode char_to_cpc_key(int8_t c) {
    // The CPY_ entries lie within the searched range and hold NO_CHARACTER; without this test the
    // search would return CPY_DOWN.
    if (c == NO_CHARACTER) return -1;
    for (CpcKeyCode code = 0; code <= LAST_CHARACTER_KEY; ++code)
        if (cpc_key_names[code].character == c) return code;
    // The table comes first, so an entry using this same value as its character would hide it.
    if (c == CONTROL_ENTER_CHARACTER) return CONTROL_ENTER;
    return -1;
}

// ---- Auto-typer -------------------------------------------------------------------------------

AutoTyper auto_typer;

// Puts the record back to its defaults, the time of the last step included; the key matrix is left
// as it is.
void auto_type_reset() { auto_typer = AutoTyper{}; }

// Copies at most AUTO_TYPE_MAX characters and cuts off the rest. No terminator is stored, so
// length alone marks the end; a null text counts as empty. The countdown is in steps: 1 types at
// the next due step, 3 lets two steps pass first, and 0 types nothing.
void start_auto_type(const char* text, int countdown) {
    int length = 0;
    if (text)
        while (length < AUTO_TYPE_MAX && text[length] != '\0') ++length;
    if (length) std::memcpy(auto_typer.text, text, size_t(length));
    auto_typer.length = length;
    auto_typer.position = 0;
    auto_typer.countdown = countdown;
    auto_typer.key_held = false;
    auto_typer.held_code = 0;
}

// The countdown rests at 1 while characters are typed and reaches 0 only in the step after the
// last key is let go.
bool auto_type_active() { return auto_typer.countdown != 0; }

// Each due step does one thing: release the held key, count down, type a character, or finish.
// With a countdown of 1, "ab" takes five steps: press a, release, press b, release, finish.
void auto_type_step(uint32_t now_us) {
    AutoTyper& t = auto_typer;
    // The unsigned difference stays right when the microsecond count wraps: from 0xFFFFFFF0 to
    // 0x10 is 32. A late call still makes one step, since the time restarts from now.
    if (uint32_t(now_us - t.last_step_us) <= AUTO_TYPE_STEP_US) return;
    t.last_step_us = now_us;
    if (t.key_held) {
        // Every key is let go for one whole step, so the firmware sees two presses of a doubled
        // letter instead of one long one.
        cpc_key_event(t.held_code, false);
        t.key_held = false;
        return;
    }
    if (t.countdown >= 2) {
        --t.countdown;
        return;
    }
    if (t.countdown == 1 && t.position < t.length) {
        // The position moves on before the result is known, so a character without a key costs one
        // step and cannot stall the text. Bytes from 0x80 up turn negative in the cast and can
        // reach the cursor keys: 0xFE is -2, CUR_DOWN.
        CpcKeyCode code = char_to_cpc_key(int8_t(t.text[t.position++]));
        if (code != -1) {
            cpc_key_event(code, true);
            t.key_held = true;
            t.held_code = code;
        }
        return;
    }
    // Reached once the text is used up, and again at every due step while idle, where clearing the
    // fields changes nothing.
    t.countdown = 0;
    t.position = 0;
    t.length = 0;
    t.key_held = false;
    t.held_code = 0;
}
