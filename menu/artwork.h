// The program's own pictures, drawn by code: the menu background, the help page backdrop, the
// empty save-slot picture and the start-up splash. tools/make_assets writes them as the PNG
// files of assets/, which the build copies into the run directory.
#pragma once

#include <SDL.h>

struct Artwork {
    const char* file_name;  // "background.png" ...
    int width;
    int height;
    void (*draw)(SDL_Surface* surface);
};

constexpr int ARTWORK_COUNT = 4;
extern const Artwork artworks[ARTWORK_COUNT];

// A 16-bit RGB 565 software surface (the console's format), or null.
SDL_Surface* create_artwork_surface(int width, int height);

// Text in the menu font on any 16-bit surface, each font pixel drawn as scale x scale pixels;
// only set bits are painted. Pixels outside the surface are left out.
void draw_artwork_text(SDL_Surface* surface, int x, int y, const char* text, int scale,
                       uint8_t r, uint8_t g, uint8_t b);
