// What a test needs to play the menus as a person: the button chord that types a character on the
// virtual keyboard, and the menu text read back from a picture of the screen with the menu font.
#pragma once

#include "support/png_fixture.h"

#include <cstdint>
#include <string>

// The chord that types `c` on the virtual keyboard's letters layout without shift ("UP+LEFT+A");
// a failure of the test and "SELECT" when no key has it.
std::string vkb_chord_for(char c);

// The glyph drawn in the 6 x 10 cell at (x, y) in the colour r, g, b, read back by its set pixels:
// ' ' for an empty cell, '?' for pixels that are no glyph of the font.
char menu_glyph_at(const png_fixture::DecodedPng& png, int x, int y, uint8_t r, uint8_t g, uint8_t b);
// `chars` cells from (x, y) read that way.
std::string menu_text_at(const png_fixture::DecodedPng& png, int x, int y, int chars, uint8_t r, uint8_t g,
                         uint8_t b);
