// Screen renderer and palette: the 32 hardware colours as the monitor shows them (colour or green
// monitor) and as the host's pixels, screen bytes decoded into pens, one character (two screen
// bytes) drawn as eight host pixels in screen modes 0 to 3.
#pragma once

#include <cstdint>

#include "machine/crtc.h"
#include "machine/gate_array.h"
#include "machine/memory.h"

constexpr int HARDWARE_COLOUR_COUNT = 32;

// The host's pixel of each hardware colour, the 16-bit value repeated in both halves.
extern uint32_t hardware_colours[HARDWARE_COLOUR_COUNT];

// What the beam draws from, per screen mode 0..3: each screen byte becomes two 32-bit words (two
// host pixels each), chosen by byte_words from the mode's 16 colour words in mode_colours. Modes
// 0 and 3 take their words straight from the ink colours (one wide CPC pixel per word); modes 1
// and 2 from the pairs of pen colours that two adjacent pixels can show. The pixel tables never
// change: the compiler builds them from the Gate Array's bit order.
struct PixelTables {
    uint8_t mode0_pixels[256][2];   // pens of a byte in mode 0: left, right pixel
    uint8_t mode1_pixels[256][4];   // pens of a byte in mode 1: four pixels, left to right
    uint8_t byte_words[4][256][2];  // per mode and byte: the indices into mode_colours of its two words
};
extern const PixelTables pixel_tables;
// Per mode: ink_colours (modes 0 and 3) or the pen pairs of modes 1 and 2.
extern const uint32_t* const mode_colours[4];

// The two words of every screen byte ready made, so that a run of screen characters needs one
// look-up per byte. Built for a mode when the beam first draws in it after an ink change
// (ready), at most BYTE_COLOUR_BUILDS_PER_FRAME times per frame: a program that changes inks on
// every line draws from the pen pairs instead, which cost nothing to keep up to date.
constexpr int BYTE_COLOUR_BUILDS_PER_FRAME = 8;
struct ByteColourCache {
    alignas(8) uint32_t words[4][256][2];  // per mode and byte: its two host words
    uint8_t ready[4];                      // per mode: words match the inks as they stand
    int32_t builds;                        // builds since the last frame end
};
extern ByteColourCache byte_colour_cache;

// Rebuilds the pen-pair colours of modes 1 and 2 from the Gate Array's ink_colours (after every
// ink change, and once at start-up) and marks the byte colours of every mode out of date.
void refresh_pen_pairs();
// Builds the byte colours of `mode` unless this frame has had its share of builds; true when
// the table is ready.
bool prepare_byte_colours(int mode);

// Hardware colour `n` (0..31) as the monitor shows it, each gun off, half or full (or the green
// monitor's level of it), at `brightness` 5..15 (10 nominal).
void cpc_colour_rgb(int n, bool green, int brightness, uint8_t rgb[3]);
// The host's pixel values of the 32 hardware colours: stored doubled in hardware_colours, and the
// 17 ink colours derived again.
void set_hardware_colours(const uint16_t pixels[HARDWARE_COLOUR_COUNT]);

// Draws ram[address], ram[address + 1] of the base 64 KB in the Gate Array's screen_mode at the
// render target's write position, with the bounds rule: 4 words written and x_words += 4, or
// nothing at all outside the bounds.
inline void draw_screen_char(uint16_t address);
// A border character: 4 words of the border colour (when cpc_display_border is off, nothing is
// written but x_words still advances).
void draw_border_char();

// ---- The beam's hot path, inlined into the video timing. ----

// The write position if a whole character fits between the bounds, else none.
inline uint32_t* beam_position() {
    uint32_t* position = render_target.line_pointer + render_target.x_words;
    uintptr_t at = reinterpret_cast<uintptr_t>(position);
    if (at < reinterpret_cast<uintptr_t>(render_target.lower_bound) ||
        at + 4 * sizeof(uint32_t) > reinterpret_cast<uintptr_t>(render_target.upper_bound))
        return nullptr;
    return position;
}

inline void draw_screen_char(uint16_t address) {
    uint32_t* out = beam_position();
    if (!out) return;
    int mode = gate_array.screen_mode & 3;
    const uint32_t* colours = mode_colours[mode];
    const uint8_t* first = pixel_tables.byte_words[mode][ram[address]];
    const uint8_t* second = pixel_tables.byte_words[mode][ram[uint16_t(address + 1)]];
    out[0] = colours[first[0]];
    out[1] = colours[first[1]];
    out[2] = colours[second[0]];
    out[3] = colours[second[1]];
    render_target.x_words += 4;
}
