/*
 * Translates between characters and the menu's own tables, in both directions. For input it finds
 * the buttons that type a character on the virtual keyboard; for output it compares pixels of a
 * decoded picture with the menu font.
 */
#include "support/menu_input.h"

#include "menu/font.h"
#include "menu/virtual_keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

std::string vkb_chord_for(char c) {
    static const char* const faces[VKB_FACES] = {"X", "Y", "B", "A"};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            for (int face = 0; face < VKB_FACES; ++face) {
                // The first match in row, column and face order wins. Row and column 1 are the
                // centre and need no direction, so row 0, column 2, face 3 gives "UP+RIGHT+A".
                if (vkb_character(VKB_LETTERS, 0, row, column, face) != static_cast<uint8_t>(c)) continue;
                std::string chord;
                if (row == 0) chord += "UP+";
                if (row == 2) chord += "DOWN+";
                if (column == 0) chord += "LEFT+";
                if (column == 2) chord += "RIGHT+";
                return chord + faces[face];
            }
    ADD_FAILURE() << "no key for " << c;
    return "SELECT";
}

char menu_glyph_at(const png_fixture::DecodedPng& png, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t rows[FONT_HEIGHT] = {};
    for (int row = 0; row < FONT_HEIGHT; ++row)
        for (int col = 0; col < FONT_WIDTH; ++col) {
            const uint8_t* p = png.at(x + col, y + row);
            // 5-6-5 pixels come back with their low bits missing.
            if (std::abs(p[0] - r) < 8 && std::abs(p[1] - g) < 8 && std::abs(p[2] - b) < 8)
                rows[row] |= uint8_t(FONT_LEFT_BIT >> col);
        }
    // A blank cell is settled here, so the search can start at 33, behind the space.
    if (std::all_of(rows, rows + FONT_HEIGHT, [](uint8_t bits) { return bits == 0; })) return ' ';
    // All rows must match exactly; one pixel too many or too few in the text colour gives '?'.
    for (int code = 33; code < FONT_GLYPHS; ++code)
        if (std::equal(rows, rows + FONT_HEIGHT, menu_font[code])) return char(code);
    return '?';
}

std::string menu_text_at(const png_fixture::DecodedPng& png, int x, int y, int chars, uint8_t r, uint8_t g,
                         uint8_t b) {
    std::string read;
    // Cells are FONT_WIDTH apart with no gap, so `x` must be the exact left edge of the first
    // character.
    for (int i = 0; i < chars; ++i) read += menu_glyph_at(png, x + i * FONT_WIDTH, y, r, g, b);
    return read;
}
