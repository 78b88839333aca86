// Platform keycodes: the console's buttons arrive as SDL key events whose scancode byte is the
// Linux input keycode on the console's frame buffer, and the X keycode (Linux keycode + 8) in a
// desktop window under X11. Everything above this layer works in Linux input keycodes.
#pragma once

#include <cstdint>

// Linux input keycodes of the console's buttons (linux/input-event-codes.h).
constexpr uint8_t LINUX_KEY_ESC = 1;
constexpr uint8_t LINUX_KEY_BACKSPACE = 14;
constexpr uint8_t LINUX_KEY_TAB = 15;
constexpr uint8_t LINUX_KEY_ENTER = 28;
constexpr uint8_t LINUX_KEY_LEFTCTRL = 29;
constexpr uint8_t LINUX_KEY_LEFTSHIFT = 42;
constexpr uint8_t LINUX_KEY_LEFTALT = 56;
constexpr uint8_t LINUX_KEY_SPACE = 57;
constexpr uint8_t LINUX_KEY_UP = 103;
constexpr uint8_t LINUX_KEY_LEFT = 105;
constexpr uint8_t LINUX_KEY_RIGHT = 106;
constexpr uint8_t LINUX_KEY_DOWN = 108;

// How the open video driver numbers its keys.
struct KeycodeTranslation {
    int scancode_offset;  // X keycode - Linux keycode: 8 under "x11", else 0
};

extern KeycodeTranslation keycode_translation;

// Chooses the translation for a video driver: the X keycode is the Linux keycode + 8 under "x11";
// the frame buffer and the "dummy" driver of the tests deliver Linux keycodes themselves (tests
// push the console's keycodes). Null asks SDL for the open driver (none open: Linux keycodes).
// Called by input_init.
void keycodes_init(const char* driver_name = nullptr);

// The Linux input keycode of an SDL scancode byte, 0 (no key) when the byte cannot be one.
uint8_t linux_keycode(uint8_t scancode);

// The scancode byte the open video driver would deliver for a Linux keycode (for pushed events).
uint8_t scancode_for_linux_keycode(uint8_t keycode);
