/*
 * Converts between the video driver's scancodes and Linux keycodes through one shared offset,
 * which is 0 until keycodes_init sets it.
 */
#include "host/keycodes.h"

#include <SDL.h>
#include <cstring>

namespace {

// X11 numbers its keycodes from 8: the X keycode is the Linux input keycode + 8.
constexpr int X11_KEYCODE_OFFSET = 8;

}  // namespace

KeycodeTranslation keycode_translation = {0};

void keycodes_init(const char* driver_name) {
    char name[32];
    if (!driver_name) driver_name = SDL_VideoDriverName(name, sizeof name);
    // SDL returns null while no driver is open, and strcmp must not see that.
    keycode_translation.scancode_offset = driver_name && std::strcmp(driver_name, "x11") == 0 ? X11_KEYCODE_OFFSET : 0;
}

uint8_t linux_keycode(uint8_t scancode) {
    // With offset 8, scancode 3 would otherwise wrap to 251 and pass for a key.
    if (scancode < keycode_translation.scancode_offset) return 0;
    return uint8_t(scancode - keycode_translation.scancode_offset);
}

uint8_t scancode_for_linux_keycode(uint8_t keycode) {
    return uint8_t(keycode + keycode_translation.scancode_offset);
}
