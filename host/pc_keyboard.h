// A PC keyboard in a desktop window: besides the twelve keys that play the console's buttons,
// every key types the CPC key with the same legend while the CPC runs, pressed and released with
// the PC key. F12 switches typing mode on and off: then the button keys type too (Space, Return,
// Backspace, Tab, Escape, the cursor keys, left Shift, Ctrl and Alt). The console has no such
// keys, so none of this exists in its build.
#pragma once

#include <SDL.h>
#include <cstdint>

#include "machine/cpc_keys.h"

#ifndef HANDCPC_CONSOLE

// Linux keycode of the key that switches typing mode.
constexpr uint8_t PC_TYPING_MODE_KEY = 88;  // F12

struct PcKeyboardState {
    bool enabled;                // a desktop window: PC keys type
    bool typing_mode;            // F12: the button keys type as well
    bool control_held;           // right Ctrl: the CPC's CONTROL with the next keys
    bool shift_held;             // right Shift
    CpcKeyCode sent[256];        // by Linux keycode: the key pressed for it, -1 for none
};

extern PcKeyboardState pc_keyboard;

// Fresh state; `enabled` in a desktop window. Asks SDL for the characters of key presses.
void pc_keyboard_init(bool enabled);

// The CPC key a PC key types, -1 for none: first the keys with a place of their own (function
// keys, keypad, editing keys, right Shift and Ctrl; in typing mode the button keys), then the
// character SDL made of the press (`unicode`), then the key's own symbol.
CpcKeyCode pc_key_to_cpc(uint8_t keycode, uint16_t unicode, int sym, bool typing_mode);

// Whether a key event is the PC keyboard's rather than a button's: in a desktop window, any key
// that is not a button key, and the button keys in typing mode while the CPC runs
// (`emulation_running`). A typing key is pressed or released on the CPC only while it runs;
// otherwise (menus, the virtual keyboard) it is dropped.
bool pc_keyboard_event(const SDL_KeyboardEvent& key, uint8_t keycode, bool button_key, bool emulation_running);

// Lets go of every CPC key a PC key holds (a menu opens).
void pc_keyboard_release_all();

#endif
