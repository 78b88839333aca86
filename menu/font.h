// The 6 x 10 menu font: 256 glyphs by 8-bit code (ISO 8859-1 above 160), one byte per pixel row
// from the top, bit 5 the leftmost of the six pixels, bit 0 the rightmost.
#pragma once

#include <cstdint>

constexpr int FONT_GLYPHS = 256;
constexpr int FONT_WIDTH = 6;
constexpr int FONT_HEIGHT = 10;
constexpr uint8_t FONT_LEFT_BIT = 0x20;  // bit of the leftmost pixel in a row byte

extern const uint8_t (&menu_font)[FONT_GLYPHS][FONT_HEIGHT];

// Glyph codes of a text: 0xC2 b and 0xC3 b (UTF-8 for U+0080..U+00FF) are one glyph each,
// b and b | 0x40; every other byte is its own glyph. Returns the bytes consumed (1 or 2) and
// stores the glyph in `glyph`; 0 at the end of the text.
int next_glyph(const char* text, uint8_t& glyph);
