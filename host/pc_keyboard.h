// A PC keyboard in a desktop window. Two modes, switched with F12:
//   typing (the default): every key types on the CPC while it runs. A key that makes a character
//     types that character, in the user's own layout (SDL's unicode translation): the CPC key
//     that has it, with or without SHIFT as the CPC wants it, whatever the PC needed to make it.
//     Keys without a character (cursor keys, Return, Escape, Tab, Shift, Control, Caps Lock, the
//     function keys, the keypad, the editing keys) type by their place. The console's buttons
//     are on keys that type nothing: F11 is SELECT (the menu), and with left Alt held the cursor
//     keys are the D-pad, Z / X / A / S the B / A / Y / X buttons, Q / W the triggers and Return
//     START.
//   buttons: the console's own keys (host/buttons.cpp) are its buttons, as on the console; the
//     other keys type as above.
// F11 opens the menu in both modes; in the menus the console's keys are always buttons and
// nothing types. The console has no such keys, so none of this exists in its build: there the
// buttons arrive as the console's key events and nothing else.
#pragma once

#include <SDL.h>
#include <cstdint>

#include "machine/cpc_keys.h"

#ifndef HANDCPC_CONSOLE

// Linux keycodes of the keys the PC keyboard gives a part of their own.
constexpr uint8_t PC_TYPING_MODE_KEY = 88;  // F12: typing <-> buttons
constexpr uint8_t PC_MENU_KEY = 87;         // F11: SELECT, in both modes
constexpr uint8_t PC_BUTTON_MODIFIER = 56;  // left Alt: held, the keys below are buttons in typing mode

struct PcKeyboardState {
    bool enabled;                // a desktop window: PC keys type
    bool typing_mode;            // every key types (true from the start); false: the console's keys are buttons
    bool mode_changed;           // F12 switched the mode since the session last looked
    bool shift_held;             // either Shift: the CPC's SHIFT goes with keys typed by place
    bool control_held;           // either Ctrl: the CPC's CONTROL goes with the next keys
    bool button_modifier_held;   // left Alt
    CpcKeyCode sent[256];        // by Linux keycode: the CPC key pressed for it, -1 for none
    int8_t button_of[256];       // by Linux keycode: the button it went down as, -1 for none
    int pending_keycode;         // a typed key whose CPC key goes down at the next frame, -1 for none
    bool pending_release;        // its key-up came before that frame: it goes up a frame after
    bool pending_down;           // it went down in a frame and goes up in the next
};

extern PcKeyboardState pc_keyboard;

// Fresh state, in typing mode; `enabled` in a desktop window. Asks SDL for the characters of key
// presses.
void pc_keyboard_init(bool enabled);

// The CPC key for a PC key, -1 for none: a key with a place of its own (function keys, keypad,
// editing keys, Return, Escape, Tab, Backspace, the cursor keys, Shift, Ctrl, Caps Lock), else
// the character SDL made of the press (`unicode`), else, when SDL made none (a dead key, Ctrl
// held), the key's own symbol. A character the CPC has no key for types nothing.
CpcKeyCode pc_key_to_cpc(uint8_t keycode, uint16_t unicode, int sym);

// Whether a key has a place of its own (no character is looked at for it).
bool pc_key_is_placed(uint8_t keycode);

// One key event in a desktop window: the console button it plays (0..11), pressed or released
// with the key, or -1 when it plays none (it typed, or it was dropped). `console_button` is the
// button the key is on the console (-1 for none); `emulation_running` whether the CPC runs and
// reads the keys (otherwise a menu does and nothing types). A key comes up as what it went down
// as, whatever changed meanwhile. Outside a desktop window it returns `console_button`.
int pc_keyboard_event(const SDL_KeyboardEvent& key, uint8_t keycode, int console_button, bool emulation_running);

// At the start of every frame's reading: a typed key that waited for a scan to see its SHIFT and
// CONTROL goes down.
void pc_keyboard_frame();

// Lets go of every CPC key a PC key holds (a menu opens).
void pc_keyboard_release_all();

#endif
