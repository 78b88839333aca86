/*
 * Paints the pictures straight into 16-bit surfaces, back to front: a gradient over the whole
 * area, a frame, then stripes or text on top. The artworks table ties each file name and size to
 * its painter, which expects a surface of that size. Pixels are written through 16-bit row
 * pointers and without locking, so surfaces must be plain software ones of 16 bits a pixel, as
 * create_artwork_surface makes them.
 */
#include "menu/artwork.h"

#include <cstring>

#include "menu/font.h"

namespace {

struct Rgb {
    int r, g, b;
};

constexpr Uint32 RGB565_RED = 0xF800;
constexpr Uint32 RGB565_GREEN = 0x07E0;
constexpr Uint32 RGB565_BLUE = 0x001F;

// Components must be 0 to 255 already: the casts would turn 256 into 0.
uint16_t pixel_of(const SDL_Surface* surface, int r, int g, int b) {
    return static_cast<uint16_t>(SDL_MapRGB(surface->format, static_cast<Uint8>(r),
                                            static_cast<Uint8>(g), static_cast<Uint8>(b)));
}

uint16_t* row_of(SDL_Surface* surface, int y) {
    // `pitch` counts bytes and may include padding, so the row is found in bytes before the cast.
    return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
}

// Top to bottom from one colour to another; a faint diagonal ripple keeps 16-bit banding soft.
void vertical_gradient(SDL_Surface* surface, Rgb top, Rgb bottom) {
    for (int y = 0; y < surface->h; ++y) {
        uint16_t* row = row_of(surface, y);
        for (int x = 0; x < surface->w; ++x) {
            // Runs from 0 on the first row to 256 on the last, so the bottom colour is reached
            // exactly: for 240 rows, row 239 gives 256. The inner test avoids dividing by zero on
            // a single row.
            int t = y * 256 / (surface->h > 1 ? surface->h - 1 : 1);
            // Adds 0 or 4 in a checkerboard. Red and blue keep five bits, in steps of 8, so half a
            // step lifts only some pixels to the next level and blurs the edge between bands.
            int dither = ((x + y) & 1) * 4;
            auto mix = [&](int a, int b) {
                // From 24 to 4 at t = 128 this gives 14, or 18 with the ripple. Only the ripple
                // can pass 255, hence the single limit.
                int v = a + (b - a) * t / 256 + dither;
                return v > 255 ? 255 : v;
            };
            row[x] = pixel_of(surface, mix(top.r, bottom.r), mix(top.g, bottom.g),
                              mix(top.b, bottom.b));
        }
    }
}

void frame_rect(SDL_Surface* surface, int inset, int thickness, Rgb colour) {
    uint16_t c = pixel_of(surface, colour.r, colour.g, colour.b);
    for (int y = inset; y < surface->h - inset; ++y) {
        uint16_t* row = row_of(surface, y);
        // Rows in a band are filled across; the others get only the two sides. Inset 4 and
        // thickness 2 on 240 rows make bands of rows 4-5 and 234-235.
        bool band = y < inset + thickness || y >= surface->h - inset - thickness;
        for (int x = inset; x < surface->w - inset; ++x)
            if (band || x < inset + thickness || x >= surface->w - inset - thickness) row[x] = c;
    }
}

void fill_rect(SDL_Surface* surface, int x, int y, int w, int h, Rgb colour) {
    SDL_Rect area = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w),
                     static_cast<Uint16>(h)};
    SDL_FillRect(surface, &area, pixel_of(surface, colour.r, colour.g, colour.b));
}

// Counts a cell per byte, while drawing moves a cell per glyph. Centring is exact only for text
// whose glyphs take one byte each.
int text_width(const char* text, int scale) {
    return static_cast<int>(std::strlen(text)) * FONT_WIDTH * scale;
}

void centred_text(SDL_Surface* surface, int y, const char* text, int scale, Rgb colour) {
    int x = (surface->w - text_width(text, scale)) / 2;
    draw_artwork_text(surface, x, y, text, scale, static_cast<uint8_t>(colour.r),
                      static_cast<uint8_t>(colour.g), static_cast<uint8_t>(colour.b));
}

// The title with a drop shadow, as the splash shows it.
void shadowed_title(SDL_Surface* surface, int y, const char* text, int scale, Rgb colour) {
    int x = (surface->w - text_width(text, scale)) / 2;
    // The shadow is drawn first, one font pixel right and down, so that the title covers it where
    // they overlap.
    draw_artwork_text(surface, x + scale, y + scale, text, scale, 0, 0, 0);
    draw_artwork_text(surface, x, y, text, scale, static_cast<uint8_t>(colour.r),
                      static_cast<uint8_t>(colour.g), static_cast<uint8_t>(colour.b));
}

// Behind every menu: a calm blue night with a thin frame; text stays readable anywhere.
void draw_background(SDL_Surface* s) {
    vertical_gradient(s, {10, 20, 60}, {0, 0, 12});
    frame_rect(s, 1, 1, {60, 90, 160});
}

// Behind the help text and the sub-menus: the same idea in slate, so they read as a level below.
void draw_help(SDL_Surface* s) {
    vertical_gradient(s, {24, 32, 40}, {4, 6, 10});
    frame_rect(s, 1, 1, {80, 100, 120});
}

// A save slot that holds no picture.
void draw_thumb(SDL_Surface* s) {
    vertical_gradient(s, {40, 40, 48}, {16, 16, 20});
    frame_rect(s, 0, 1, {110, 110, 130});
    centred_text(s, (s->h - FONT_HEIGHT) / 2, "empty", 1, {170, 170, 190});
}

// The start-up picture; the program writes its version number at (180, 224) over it.
void draw_splash(SDL_Surface* s) {
    vertical_gradient(s, {0, 0, 90}, {0, 0, 20});
    frame_rect(s, 4, 2, {255, 220, 0});
    // The CPC's colour stripes under the title: red, green, blue.
    const Rgb stripes[3] = {{230, 40, 40}, {40, 200, 60}, {60, 110, 255}};
    // Stripes start at rows 112, 118 and 124, each 4 high with 2 rows between. Columns 110 to 289
    // centre them on a width of 400.
    for (int i = 0; i < 3; ++i) fill_rect(s, 110, 112 + 6 * i, 180, 4, stripes[i]);
    shadowed_title(s, 60, "handcpc", 5, {255, 230, 40});
    centred_text(s, 140, "Amstrad CPC 464 / 664 / 6128", 1, {200, 210, 255});
    centred_text(s, 160, "emulator for the hand-held", 1, {150, 160, 220});
}

}  // namespace

// A new picture needs ARTWORK_COUNT raised as well: too many entries do not compile, and too few
// leave one with a null `draw`.
const Artwork artworks[ARTWORK_COUNT] = {
    {"background.png", 400, 240, draw_background},
    {"help.png", 400, 240, draw_help},
    {"thumb.png", 106, 80, draw_thumb},
    {"splash.png", 400, 240, draw_splash},
};

SDL_Surface* create_artwork_surface(int width, int height) {
    // The zero alpha mask makes the surface opaque. The caller owns it and releases it with
    // SDL_FreeSurface.
    return SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 16, RGB565_RED, RGB565_GREEN,
                                RGB565_BLUE, 0);
}

void draw_artwork_text(SDL_Surface* surface, int x, int y, const char* text, int scale,
                       uint8_t r, uint8_t g, uint8_t b) {
    uint16_t colour = pixel_of(surface, r, g, b);
    uint8_t glyph;
    // next_glyph returns how many bytes it used, and 0 ends the text.
    for (int used; (used = next_glyph(text, glyph)) != 0; text += used, x += FONT_WIDTH * scale) {
        for (int row = 0; row < FONT_HEIGHT; ++row) {
            for (int col = 0; col < FONT_WIDTH; ++col) {
                if (!(menu_font[glyph][row] & (FONT_LEFT_BIT >> col))) continue;
                for (int dy = 0; dy < scale; ++dy) {
                    int py = y + row * scale + dy;
                    // Tested before row_of, so no pointer outside the surface is formed; a glyph
                    // half over an edge still shows its visible part.
                    if (py < 0 || py >= surface->h) continue;
                    uint16_t* line = row_of(surface, py);
                    for (int dx = 0; dx < scale; ++dx) {
                        int px = x + col * scale + dx;
                        if (px >= 0 && px < surface->w) line[px] = colour;
                    }
                }
            }
        }
    }
}
