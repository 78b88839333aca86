/*
 * Sets where the beam draws and in which colours, by filling in the machine's render target,
 * video_timing and colour tables. set_render_mode picks the surface and the full set of lines;
 * set_render_half then narrows that to one half of the display. Colours are mapped to the
 * display's format when the palette is built, so a display opened later needs another build.
 */
#include "host/render_modes.h"

#include "host/display.h"

Palette palette = {{}, false, PALETTE_BRIGHTNESS_NOMINAL};

namespace {

// The display's pixel for a colour; RGB565 (the console's format) while no display is open.
uint16_t map_colour(const uint8_t rgb[3]) {
    if (display.back_buffer) return uint16_t(SDL_MapRGB(display.back_buffer->format, rgb[0], rgb[1], rgb[2]));
    // Keeps the top 5, 6 and 5 bits: (255, 128, 0) gives 31, 32 and 0, packed as 0xFC00.
    return uint16_t(((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3));
}

// The beam draws `border_chars` of border (or, with the border off, leaves them) either side of
// the CPC's 40 characters.
void set_beam_window(int border_chars) {
    video_timing.first_char = DRAW_FIRST_CHAR - border_chars;
    video_timing.chars_per_line = DRAW_CHARS_PER_LINE + 2 * border_chars;
}

}  // namespace

PixelBuffer surface_pixels(SDL_Surface* surface) {
    if (!surface) return PixelBuffer{nullptr, 0, 0};
    return PixelBuffer{static_cast<uint8_t*>(surface->pixels), surface->pitch, surface->h};
}

void build_palette(bool green, int brightness) {
    uint16_t pixels[HARDWARE_COLOUR_COUNT];
    for (int n = 0; n < HARDWARE_COLOUR_COUNT; ++n) {
        cpc_colour_rgb(n, green, brightness, palette.rgb[n]);
        pixels[n] = map_colour(palette.rgb[n]);
    }
    palette.green = green;
    palette.brightness = brightness;
    set_display_palette(palette.rgb);
    set_hardware_colours(pixels);
}

void set_green_monitor(bool on) {
    // The palette starts as not green, so turning green off before the first build_palette builds
    // nothing.
    if (palette.green == on) return;
    build_palette(on, palette.brightness);
}

int set_render_mode(int mode) {
    if (mode < 0 || mode >= RENDER_MODE_COUNT) mode = RENDER_FAST;
    if (mode == RENDER_NORMAL) {
        render_target_attach(surface_pixels(display.frame_surface), 0);
        set_beam_window(FRAME_BORDER_CHARS);
    } else {
        render_target_attach(surface_pixels(display.back_buffer), DISPLAY_ORIGIN_OFFSET);
        set_beam_window(DISPLAY_BORDER_CHARS);
    }
    // Also undoes the half-height window a previous set_render_half left.
    video_timing.first_line = DRAW_FIRST_LINE;
    video_timing.line_count = RENDER_ROWS;
    return mode;
}

void set_render_half(int half) {
    // The target and the first line move down by the same 120 rows, so each line lands on the row
    // it has in a full picture.
    int32_t rows = half ? HALF_LINES : 0;
    int32_t pitch = display.back_buffer ? display.back_buffer->pitch : 0;
    render_target_attach(surface_pixels(display.back_buffer), rows * pitch + DISPLAY_ORIGIN_OFFSET);
    set_beam_window(DISPLAY_BORDER_CHARS);
    video_timing.first_line = DRAW_FIRST_LINE + rows;
    video_timing.line_count = HALF_LINES;
}
