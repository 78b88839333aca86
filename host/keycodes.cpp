#include "host/keycodes.h"

#include <SDL.h>
#include <cstring>

namespace {

// X11 numbers its keycodes from 8: the X keycode is the Linux input keycode + 8.
constexpr int X11_KEYCODE_OFFSET = 8;

int scancode_offset = 0;

}  // namespace

int scancode_offset_for_driver(const char* driver_name) {
    if (driver_name && std::strcmp(driver_name, "x11") == 0) return X11_KEYCODE_OFFSET;
    return 0;
}

void keycodes_init() {
    char name[32];
    const char* driver = SDL_VideoDriverName(name, sizeof name);
    scancode_offset = scancode_offset_for_driver(driver);
}

uint8_t linux_keycode(uint8_t scancode) {
    if (scancode < scancode_offset) return 0;
    return uint8_t(scancode - scancode_offset);
}

uint8_t scancode_for_linux_keycode(uint8_t keycode) {
    return uint8_t(keycode + scancode_offset);
}
