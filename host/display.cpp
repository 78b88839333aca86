#include "host/display.h"

#include <SDL_image.h>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/result_codes.h"
#include "base/safe_file.h"
#include "host/png_image.h"
#include "machine/crtc.h"

Display display = {.splash_wait_ms = 1000};

namespace {

constexpr Uint32 SHADOW_RED_MASK = 0xF800;
constexpr Uint32 SHADOW_GREEN_MASK = 0x07E0;
constexpr Uint32 SHADOW_BLUE_MASK = 0x001F;

int clamp_window_scale(int scale) {
    return scale < WINDOW_SCALE_MIN ? WINDOW_SCALE_MIN : scale > WINDOW_SCALE_MAX ? WINDOW_SCALE_MAX : scale;
}

// The back buffer onto a window `scale` times as large: each row is widened once, then copied
// to the rows below it. A window of another pixel format takes the colours one by one.
void flip_scaled(SDL_Surface* screen, int scale) {
    int width = DISPLAY_WIDTH * scale, height = DISPLAY_HEIGHT * scale;
    if (screen->w < width || screen->h < height) return;
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) < 0) return;
    const SDL_PixelFormat* to = screen->format;
    const SDL_PixelFormat* from = display.back_buffer->format;
    bool same = to->BitsPerPixel == 16 && to->Rmask == from->Rmask && to->Gmask == from->Gmask &&
                to->Bmask == from->Bmask;
    int bytes = to->BytesPerPixel;
    for (int y = 0; y < DISPLAY_HEIGHT; ++y) {
        const uint16_t* source =
            reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(display.back_buffer->pixels) + y * display.back_buffer->pitch);
        uint8_t* first = static_cast<uint8_t*>(screen->pixels) + y * scale * screen->pitch;
        if (same) {
            uint16_t* out = reinterpret_cast<uint16_t*>(first);
            for (int x = 0; x < DISPLAY_WIDTH; ++x)
                for (int k = 0; k < scale; ++k) *out++ = source[x];
        } else {
            uint8_t* out = first;
            for (int x = 0; x < DISPLAY_WIDTH; ++x) {
                Uint8 r, g, b;
                SDL_GetRGB(source[x], from, &r, &g, &b);
                Uint32 value = SDL_MapRGB(to, r, g, b);
                for (int k = 0; k < scale; ++k, out += bytes) std::memcpy(out, &value, size_t(bytes));
            }
        }
        for (int k = 1; k < scale; ++k) std::memcpy(first + k * screen->pitch, first, size_t(width * bytes));
    }
    if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
}

// Everything that draws addresses the back buffer as 400 rows of 800 bytes.
bool has_display_shape(const SDL_Surface* surface) {
    return surface->w == DISPLAY_WIDTH && surface->h == DISPLAY_HEIGHT &&
           surface->format->BitsPerPixel == DISPLAY_BPP && surface->pitch == DISPLAY_WIDTH * 2;
}

SDL_Surface* create_display_format_surface(int w, int h) {
    const SDL_PixelFormat* f = display.back_buffer->format;
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, f->BitsPerPixel, f->Rmask, f->Gmask,
                                f->Bmask, 0);
}

void free_surface(SDL_Surface*& surface) {
    if (surface) SDL_FreeSurface(surface);
    surface = nullptr;
}

uint16_t* row_pixels(SDL_Surface* surface, int row) {
    return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(surface->pixels) +
                                       row * surface->pitch);
}

bool fail(const char* what) {
    std::fprintf(stderr, "display_open(): %s: %s\n", what, SDL_GetError());
    return false;
}

// The pictures are PNG files the size of the screen or smaller. A file that claims a vast
// size would have SDL_image allocate and decode all of it before anything could be refused, so
// the header is looked at first.
constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int PNG_IHDR_WIDTH_AT = 16;  // after the signature and the header chunk's length, type

uint32_t big_endian_32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// SDL_image's PNG reader does not look at how much its reads return: a chunk that claims more
// bytes than the file holds has libpng read and checksum up to 2 GB of nothing. So the chunks are
// walked first (png_chunks_are_whole).
bool picture_header_is_sane(const uint8_t* header, size_t size) {
    if (size < PNG_IHDR_WIDTH_AT + 8 || std::memcmp(header, PNG_SIGNATURE, sizeof PNG_SIGNATURE) != 0) return false;
    uint32_t width = big_endian_32(header + PNG_IHDR_WIDTH_AT);
    uint32_t height = big_endian_32(header + PNG_IHDR_WIDTH_AT + 4);
    return width <= PICTURE_MAX_SIDE && height <= PICTURE_MAX_SIDE && png_chunks_are_whole(header, size);
}

}  // namespace

bool display_open(int requested_scale) {
    display_close();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_JOYSTICK) < 0)
        return fail("cannot start the media layer");
    SDL_JoystickEventState(SDL_ENABLE);
    if (SDL_NumJoysticks() > 0) display.joystick = SDL_JoystickOpen(0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) < 0) return fail("cannot start video");

    // Asked before a video mode is set, the media layer gives the desktop's own size.
    const SDL_VideoInfo* desktop = SDL_GetVideoInfo();
    display.desktop_width = desktop ? desktop->current_w : 0;
    display.desktop_height = desktop ? desktop->current_h : 0;
    int scale = 0;
    if (display_in_window()) {
        scale = clamp_window_scale(requested_scale);
        if (scale > display_largest_window_scale()) scale = display_largest_window_scale();
    }
    int factor = scale ? scale : 1;
    // A desktop window's title bar and task list name the program.
    SDL_WM_SetCaption("handcpc", "handcpc");
    SDL_Surface* video = SDL_SetVideoMode(DISPLAY_WIDTH * factor, DISPLAY_HEIGHT * factor, DISPLAY_BPP, 0);
    if (!video) return fail("no 400x240 video mode");
    if (!display_attach_screen(video, scale)) return fail("cannot create the display surface");
    display.frame_surface = create_display_format_surface(FRAME_WIDTH, FRAME_HEIGHT);
    if (!display.frame_surface) return fail("cannot create the frame surface");
    SDL_ShowCursor(SDL_DISABLE);

    for (SDL_Surface*& thumbnail : display.slot_thumbnails) {
        thumbnail = create_display_format_surface(THUMB_WIDTH, THUMB_HEIGHT);
        if (!thumbnail) return fail("cannot create the thumbnail surfaces");
    }
    display.preview_thumbnail = create_display_format_surface(THUMB_WIDTH, THUMB_HEIGHT);
    if (!display.preview_thumbnail) return fail("cannot create the thumbnail surfaces");
    return true;
}

void display_close() {
    free_picture(display.background_picture);
    free_picture(display.thumb_picture);
    free_picture(display.help_picture);
    free_picture(display.splash_picture);
    display.menu_pictures_loaded = false;
    display.help_picture_loaded = false;
    for (SDL_Surface*& thumbnail : display.slot_thumbnails) free_surface(thumbnail);
    free_surface(display.preview_thumbnail);
    // The beam draws into nothing once its pictures are gone (a later start attaches new ones).
    render_target_attach(PixelBuffer{}, 0);
    free_surface(display.frame_surface);
    free_surface(display.shadow);
    if (display.joystick) SDL_JoystickClose(display.joystick);
    display.joystick = nullptr;
    if (SDL_WasInit(SDL_INIT_EVERYTHING)) SDL_Quit();  // releases the video surface itself
    display.back_buffer = nullptr;
    display.screen = nullptr;
    display.window_scale = 0;
    display.desktop_width = display.desktop_height = 0;
}

bool display_attach_screen(SDL_Surface* video, int scale) {
    free_surface(display.shadow);
    display.screen = video;
    display.back_buffer = nullptr;
    display.window_scale = scale > 0 ? clamp_window_scale(scale) : 0;
    if (!video) return false;
    if (display.window_scale == 0 && has_display_shape(video)) {
        display.back_buffer = video;  // the console's case: drawing goes straight to the screen
        return true;
    }
    // A desktop of another depth, or a frame buffer larger than the panel: the program draws
    // into a 5-6-5 picture of the console's shape, and each flip converts it onto the screen.
    display.shadow = SDL_CreateRGBSurface(SDL_SWSURFACE, DISPLAY_WIDTH, DISPLAY_HEIGHT, DISPLAY_BPP,
                                  SHADOW_RED_MASK, SHADOW_GREEN_MASK, SHADOW_BLUE_MASK, 0);
    display.back_buffer = display.shadow;
    return display.shadow != nullptr;
}

void display_flip() {
    if (!display.back_buffer || !display.screen) return;
    if (display.window_scale > 0) {
        flip_scaled(display.screen, display.window_scale);
    } else if (display.back_buffer != display.screen) {
        SDL_Rect place = {static_cast<Sint16>((display.screen->w - DISPLAY_WIDTH) / 2),
                          static_cast<Sint16>((display.screen->h - DISPLAY_HEIGHT) / 2), 0, 0};
        SDL_BlitSurface(display.back_buffer, nullptr, display.screen, &place);
    }
    SDL_Flip(display.screen);
}

#ifndef HANDCPC_CONSOLE
bool display_in_window() {
    char name[32];
    return SDL_VideoDriverName(name, sizeof name) && std::strcmp(name, "x11") == 0;
}

void display_set_window_scale(int scale) {
    if (display.window_scale == 0 || !display.back_buffer) return;
    scale = clamp_window_scale(scale);
    if (scale > display_largest_window_scale()) scale = display_largest_window_scale();
    if (scale == display.window_scale) return;
    // The back buffer stays as it is (the renderer draws into it); only the window changes.
    SDL_Surface* video = SDL_SetVideoMode(DISPLAY_WIDTH * scale, DISPLAY_HEIGHT * scale, DISPLAY_BPP, 0);
    if (!video) video = SDL_SetVideoMode(DISPLAY_WIDTH * display.window_scale, DISPLAY_HEIGHT * display.window_scale, DISPLAY_BPP, 0);
    else display.window_scale = scale;
    display.screen = video;
    display_flip();
}
#endif

int display_window_scale() { return display.window_scale > 0 ? display.window_scale : 1; }

int largest_window_scale(int width, int height) {
    if (width <= 0 || height <= 0) return WINDOW_SCALE_MAX;
    int scale = WINDOW_SCALE_MAX;
    while (scale > WINDOW_SCALE_MIN && (DISPLAY_WIDTH * scale > width || DISPLAY_HEIGHT * scale > height)) --scale;
    return scale;
}

int display_largest_window_scale() { return largest_window_scale(display.desktop_width, display.desktop_height); }

void set_display_palette(const uint8_t triples[32][3]) {
    if (!display.back_buffer) return;
    SDL_Color colours[32];
    for (int i = 0; i < 32; ++i) {
        colours[i].r = triples[i][0];
        colours[i].g = triples[i][1];
        colours[i].b = triples[i][2];
        colours[i].unused = 0;
    }
    // A 16-bit display has no palette and ignores this; an 8-bit frame buffer would need it.
    SDL_SetPalette(display.back_buffer, SDL_LOGPAL | SDL_PHYSPAL, colours, 0, 32);
}

uint16_t display_map_rgb(uint8_t r, uint8_t g, uint8_t b) {
    if (!display.back_buffer) return 0;
    return static_cast<uint16_t>(SDL_MapRGB(display.back_buffer->format, r, g, b));
}

void fill_display(uint16_t colour) {
    if (display.back_buffer) SDL_FillRect(display.back_buffer, nullptr, colour);
}

void fill_frame_surface(uint16_t colour) {
    if (display.frame_surface) SDL_FillRect(display.frame_surface, nullptr, colour);
}

void draw_box(int x, int y, int w, int h, uint16_t colour, bool xor_mode) {
    if (!display.back_buffer || w < 0 || h < 0) return;
    for (int j = 0; j <= h; ++j) {
        int py = y + j;
        if (py < 0 || py >= display.back_buffer->h) continue;
        uint16_t* row = row_pixels(display.back_buffer, py);
        bool edge_row = j == 0 || j == h;
        for (int i = 0; i <= w; ++i) {
            int px = x + i;
            if (px < 0 || px >= display.back_buffer->w) continue;
            if (!xor_mode) {
                row[px] = colour;
            } else if (!(edge_row && (i == 0 || i == w))) {
                // The corners stay: the highlight reads as a rounded bar and XORs back cleanly.
                row[px] ^= colour;
            }
        }
    }
}

void copy_frame_to_display() {
    if (!display.back_buffer || !display.frame_surface) return;
    for (int r = 0; r < DISPLAY_HEIGHT; ++r)
        std::memcpy(row_pixels(display.back_buffer, r) + DISPLAY_FRAME_X, row_pixels(display.frame_surface, r),
                    FRAME_WIDTH * 2);
}

void copy_display_to_frame() {
    if (!display.back_buffer || !display.frame_surface) return;
    // Render mode 2 draws into the frame surface: the picture is already there.
    if (render_target.buffer.pixels != display.back_buffer->pixels) return;
    constexpr int count = FRAME_WIDTH;
    for (int r = 0; r < DISPLAY_HEIGHT; ++r)
        std::memcpy(row_pixels(display.frame_surface, r), row_pixels(display.back_buffer, r) + DISPLAY_FRAME_X,
                    count * 2);
}

SDL_Surface* decode_picture(const uint8_t* data, size_t size) {
    if (!data || size > PICTURE_FILE_MAX || !picture_header_is_sane(data, size)) return nullptr;
    SDL_RWops* source = SDL_RWFromConstMem(data, static_cast<int>(size));
    return source ? IMG_Load_RW(source, 1) : nullptr;
}

SDL_Surface* load_picture(const char* path) {
    std::vector<uint8_t> file;
    if (safe_file_read_all(path, PICTURE_FILE_MAX, file) != RESULT_OK) return nullptr;
    SDL_Surface* loaded = decode_picture(file.data(), file.size());
    if (!loaded) return nullptr;
    // Held in the back buffer's own format, so drawing over a picture and blitting it copy
    // pixels as they are, whatever depth, palette or alpha the file had.
    SDL_Surface* picture =
        display.back_buffer ? SDL_ConvertSurface(loaded, display.back_buffer->format, SDL_SWSURFACE) : nullptr;
    SDL_FreeSurface(loaded);
    return picture;
}

void free_picture(SDL_Surface*& picture) { free_surface(picture); }

void load_menu_pictures() {
    if (display.menu_pictures_loaded) return;
    display.menu_pictures_loaded = true;
    display.background_picture = load_picture("./background.png");
    display.thumb_picture = load_picture("./thumb.png");
}

SDL_Surface* load_help_picture() {
    if (!display.help_picture_loaded) {
        display.help_picture_loaded = true;
        display.help_picture = load_picture("./help.png");
    }
    return display.help_picture;
}
