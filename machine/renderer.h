// Screen renderer and palette: the 32 hardware colours as display pixels (colour or green
// monitor), screen bytes decoded into pens, one character (two screen bytes) drawn as eight host
// pixels in screen modes 0 to 3, and the three render modes that choose where the beam draws.
#pragma once

#include <cstdint>

constexpr int HARDWARE_COLOUR_COUNT = 32;

// The display pixel of each hardware colour, the 16-bit value repeated in both halves.
extern uint32_t hardware_colours[HARDWARE_COLOUR_COUNT];
// The triples the pixels were mapped from; handed to the display as its palette.
extern uint8_t palette_rgb[HARDWARE_COLOUR_COUNT][3];

// Pens of a screen byte. Mode 0: left, right pixel. Mode 1: four pixels, left to right.
extern uint8_t mode0_pixels[256][2];
extern uint8_t mode1_pixels[256][4];

// Render modes (the setting cpc_render_mode).
constexpr int RENDER_ULTRA = 0;   // the display surface, half the lines per frame in turn
constexpr int RENDER_FAST = 1;    // the display surface, every line every frame
constexpr int RENDER_NORMAL = 2;  // the 384 x 312 frame surface, copied to the display
constexpr int RENDER_MODE_COUNT = 3;

constexpr int DISPLAY_ORIGIN_OFFSET = 84;  // bytes: pixel 42, so the 320-pixel window is centred on 400
constexpr int HALF_LINES = 120;             // lines per half frame in render mode 0

// Fills mode0_pixels and mode1_pixels from the Gate Array's bit order.
void build_pixel_tables();

// Computes the 32 colours (settings.brightness), maps them to the display's pixel format (RGB565
// when no display is open), hands the triples to the display and re-derives the 17 ink colours.
void build_palette(bool green);
// Rebuilds the palette only when `on` differs from settings.cpc_green.
void set_green_monitor(bool on);

// Draws ram[address], ram[address + 1] of the base 64 KB in the Gate Array's screen_mode at the
// render target's write position, with the bounds rule: 4 words written and x_words += 4, or
// nothing at all outside the bounds.
void draw_screen_char(uint16_t address);
// A border character: 4 words of the border colour (when cpc_display_border is off, nothing is
// written but x_words still advances).
void draw_border_char();

// Points the render target and drawing window for render mode 0..2 and stores cpc_render_mode.
void set_render_mode(int mode);
// Render mode 0's halves: 0 the top 120 rows, 1 the bottom 120 rows.
void set_render_half(int half);
