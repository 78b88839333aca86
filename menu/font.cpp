/*
 * Feeds text to the drawing code glyph by glyph until NUL.
 */
#include "menu/font.h"

const uint8_t menu_font[FONT_GLYPHS][FONT_HEIGHT] = {};

int next_glyph(const char* text, uint8_t& glyph) {
    glyph = static_cast<uint8_t>(*text);
    return glyph ? 1 : 0;
}
