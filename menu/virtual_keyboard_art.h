// The virtual keyboard's skins, drawn by code like the other pictures: for each skin the twelve
// pictures of the four layout and shift combinations. Every key group shows its four characters
// where the face buttons sit: X on top, Y on the left, B at the bottom, A on the right.
#pragma once

#include <cstdint>

#include "menu/artwork.h"
#include "menu/virtual_keyboard.h"

constexpr int VKB_SKIN_ARTWORK_SKINS = 2;  // "default" and "green"
constexpr int VKB_SKIN_ARTWORK_COUNT = VKB_SKIN_ARTWORK_SKINS * VKB_COMBINATIONS * VKB_ROLES;

// File names below assets/ ("graphics/default/keys.png" ...).
extern const Artwork (&keyboard_skin_artworks)[VKB_SKIN_ARTWORK_COUNT];

// The legend a character of the layout table shows: itself when printable, a short name of at
// most three letters for a special key ("CTL", "F1", "SPC" ...), empty for 0.
const char* vkb_legend(uint8_t character);
