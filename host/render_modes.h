// Where the beam draws on the host, and in which colours: the three render modes (the player's
// choice, handed over by the session) that point the machine's render target at the display or
// the frame surface, and the palette of the 32 hardware colours in the display's pixel format,
// handed to the machine.
#pragma once

#include <SDL.h>
#include <cstdint>

#include "machine/crtc.h"
#include "machine/renderer.h"

constexpr int RENDER_ULTRA = 0;   // the display surface, half the lines per frame in turn
constexpr int RENDER_FAST = 1;    // the display surface, every line every frame
constexpr int RENDER_NORMAL = 2;  // the 384 x 312 frame surface, copied to the display
constexpr int RENDER_MODE_COUNT = 3;

// The beam's window on each picture (host/display.h places them): the CPC's 40 characters from
// DRAW_FIRST_CHAR with the border characters either side that fill the picture's width - five
// a side on the 400-pixel display, four on the 384-pixel frame surface.
constexpr int DISPLAY_BORDER_CHARS = 5;
constexpr int FRAME_BORDER_CHARS = 4;
constexpr int DISPLAY_ORIGIN_OFFSET = 0;   // bytes: the window fills the display's rows
constexpr int HALF_LINES = 120;             // lines per half frame in render mode 0

constexpr int PALETTE_BRIGHTNESS_NOMINAL = 10;

// The colours the display shows the CPC's 32 hardware colours in.
struct Palette {
    uint8_t rgb[HARDWARE_COLOUR_COUNT][3];  // the triples the hardware colours were built from,
                                            // handed to the display as its palette
    bool green;                             // built for the green monitor
    int brightness;                         // built at this brightness, 5..15 (10 nominal)
};

extern Palette palette;

// A surface's pixels as the picture the beam draws into (none for a null surface).
PixelBuffer surface_pixels(SDL_Surface* surface);

// Computes the 32 colours at `brightness`, maps them to the display's pixel format (RGB565 when
// no display is open), hands the pixels to the machine and the triples to the display.
void build_palette(bool green, int brightness);
// Builds the palette again, at its brightness, only when it was built for the other monitor.
void set_green_monitor(bool on);

// Points the render target and drawing window for render mode 0..2 (anything else counts as
// RENDER_FAST) and returns the mode now in force, for the caller to keep.
int set_render_mode(int mode);
// Render mode 0's halves: 0 the top 120 rows, 1 the bottom 120 rows.
void set_render_half(int half);
