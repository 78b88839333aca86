/*
 * Draws text, pictures, the splash and the start-up failure screen into display.back_buffer. Text
 * runs from draw_text through next_glyph to draw_cell, which writes 16-bit pixels and clips them
 * to the screen. The clear bits of a gui_print cell come from gui.background, so that picture has
 * to be the one on the screen, or text leaves patches of another. A screen that must survive a
 * flip is drawn once for each of the two display pages.
 */
#include "menu/gui.h"

#include "session/session.h"

#include <cstdio>
#include <cstring>

#include "session/controls.h"
#include "host/display.h"
#include "session/save_slots.h"
#include "session/startup.h"
#include "menu/font.h"
#include "menu/menu_loop.h"

namespace {

// Text stops before a cell that would no longer fit: 6 pixels short of the right and bottom edges.
constexpr int TEXT_RIGHT_LIMIT = DISPLAY_WIDTH - GUI_CHAR_WIDTH;
// A text row may still start at y = 233; draw_cell then clips its pixel rows 240 to 242.
constexpr int TEXT_BOTTOM_LIMIT = DISPLAY_HEIGHT - 6;

constexpr int TITLE_Y = GUI_TITLE_Y;
constexpr int TITLE_RIGHT_EDGE = GUI_TITLE_RIGHT;
constexpr const char* CUT_MARK = "...";
constexpr int CUT_MARK_GLYPHS = 3;
constexpr int SPLASH_TEXT_X = 180;
constexpr int SPLASH_TEXT_Y = 224;
constexpr const char* VERSION_TEXT = "1.1.2";
constexpr int SPLASH_BUTTON_READS = 50;
constexpr int FAILURE_X = 12;
constexpr int FAILURE_TOP_Y = 60;
constexpr int FAILURE_PRESS_Y = 200;

// What the drawing keeps between calls.
struct GuiState {
    // Not owned: nothing here frees the surface, so it has to be replaced or forgotten before it
    // goes away.
    SDL_Surface* background;      // the picture behind the text (null: black)
    bool pictures_pending;        // the menu pictures are loaded at the first menu drawn
    bool splash_loaded;           // the splash picture was tried once
    uint32_t failure_wait_start_us;  // when a start-up failure began to wait for a button
};

GuiState gui = {nullptr, true, false, 0};

// How the clear bits of a cell are painted.
enum class Backdrop { picture, solid, none };

// The pitch counts bytes, so the offset is added before the cast to 16-bit pixels. Needs a back
// buffer and a y of 0 to 239; the callers check both.
uint16_t* screen_row(int y) {
    return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(display.back_buffer->pixels) +
                                       y * display.back_buffer->pitch);
}

// The current background's pixel at a screen position; black where there is no picture.
uint16_t background_pixel(int x, int y) {
    SDL_Surface* picture = gui.background;
    // Pixels are copied raw, so a picture with another pixel size counts as none. Only the upper
    // limits are tested here: the callers' clipping keeps x and y from being negative.
    if (!picture || picture->format->BytesPerPixel != 2 || x >= picture->w || y >= picture->h)
        return 0;
    const uint8_t* row = static_cast<const uint8_t*>(picture->pixels) + y * picture->pitch;
    return reinterpret_cast<const uint16_t*>(row)[x];
}

void draw_cell(int x, int y, uint8_t code, uint16_t foreground, Backdrop backdrop,
               uint16_t background) {
    for (int row = 0; row < FONT_HEIGHT; ++row) {
        int py = y + row;
        if (py < 0 || py >= DISPLAY_HEIGHT) continue;
        uint16_t* line = screen_row(py);
        uint8_t bits = menu_font[code][row];
        for (int col = 0; col < FONT_WIDTH; ++col) {
            int px = x + col;
            if (px < 0 || px >= DISPLAY_WIDTH) continue;
            // Column 0 tests bit 0x20, column 5 bit 0x01. With Backdrop::none a clear bit leaves
            // the pixel as it was.
            if (bits & (FONT_LEFT_BIT >> col))
                line[px] = foreground;
            else if (backdrop == Backdrop::solid)
                line[px] = background;
            else if (backdrop == Backdrop::picture)
                line[px] = background_pixel(px, py);
        }
    }
}

// The right limit is tested after each glyph, and a wrapped line starts again at the text's own x.
// From x = 12 a line holds 64 glyphs: the last starts at 390, and the next would be at 396, past
// the limit of 394.
void draw_text(int x, int y, const char* text, uint16_t foreground, Backdrop backdrop,
               uint16_t background) {
    if (!display.back_buffer || !text) return;
    if (SDL_MUSTLOCK(display.back_buffer)) SDL_LockSurface(display.back_buffer);
    const int start_x = x;
    uint8_t glyph;
    while (y < TEXT_BOTTOM_LIMIT) {
        int used = next_glyph(text, glyph);
        if (used == 0) break;
        text += used;
        draw_cell(x, y, glyph, foreground, backdrop, background);
        x += GUI_CHAR_WIDTH;
        if (x >= TEXT_RIGHT_LIMIT) {
            x = start_x;
            y += GUI_LINE_HEIGHT;
        }
    }
    if (SDL_MUSTLOCK(display.back_buffer)) SDL_UnlockSurface(display.back_buffer);
}


// The failure stays until a button is held or 30 s have passed; the picture is already on both
// display pages.
ScreenStep failure_input(ButtonMask combination, uint32_t time_us) {
    if (combination != 0) return ScreenStep::leave;
    // The unsigned difference stays right when the microsecond counter wraps: from 4294967000 to
    // 200 it gives 496.
    if (uint32_t(time_us - gui.failure_wait_start_us) >= GUI_FAILURE_WAIT_MS * 1000u) return ScreenStep::leave;
    return ScreenStep::unchanged;
}

// No draw function, because gui_show_failure has painted both pages. Readings without a button
// must reach failure_input too, or the time limit would go unnoticed.
constexpr Screen FAILURE_SCREEN = {failure_input, nullptr, ScreenReading::every, 0, 0, nullptr};

}  // namespace

uint16_t gui_rgb(int r, int g, int b) {
    return display_map_rgb(static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                           static_cast<uint8_t>(b));
}

void gui_print(int x, int y, const char* text, uint16_t colour) {
    draw_text(x, y, text, colour, Backdrop::picture, 0);
}

void gui_print_opaque(int x, int y, const char* text, uint16_t foreground, uint16_t background) {
    draw_text(x, y, text, foreground, Backdrop::solid, background);
}

void gui_draw_glyph(int x, int y, uint8_t code, uint16_t foreground, uint16_t background) {
    if (!display.back_buffer) return;
    draw_cell(x, y, code, foreground, Backdrop::solid, background);
}

void gui_set_background(SDL_Surface* picture) { gui.background = picture; }

void show_help_picture() {
    SDL_Surface* help = load_help_picture();
    // Without a help picture the screen keeps what it shows, while later text gets black cells.
    if (help) gui_blit_at(0, 0, help);
    gui_set_background(help);
}

void gui_forget_pictures() {
    gui.background = nullptr;
    gui.pictures_pending = true;
    gui.splash_loaded = false;
}

SDL_Surface* gui_background() { return gui.background; }

void gui_draw_menu_background() {
    if (gui.pictures_pending) {
        load_menu_pictures();
        // Cleared whatever the load gave, so a missing picture is not looked for at each redraw;
        // gui_forget_pictures allows another try.
        gui.pictures_pending = false;
    }
    gui.background = display.background_picture;
    if (display.background_picture)
        gui_blit_at(0, 0, display.background_picture);
    else
        fill_display(0);
}

void gui_restore_background(int x, int y, int w, int h) {
    if (!display.back_buffer || w < 0 || h < 0) return;
    if (!gui.background) {
        draw_box(x, y, w, h, 0, false);
        return;
    }
    // Both ends count: x = 10 with w = 5 repaints the six columns 10 to 15, and w = 0 still
    // repaints one.
    for (int py = y; py <= y + h; ++py) {
        if (py < 0 || py >= DISPLAY_HEIGHT) continue;
        uint16_t* line = screen_row(py);
        for (int px = x; px <= x + w; ++px)
            if (px >= 0 && px < DISPLAY_WIDTH) line[px] = background_pixel(px, py);
    }
}

void gui_blit_at(int x, int y, SDL_Surface* picture) {
    if (!display.back_buffer || !picture) return;
    SDL_Rect place = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    SDL_BlitSurface(picture, nullptr, display.back_buffer, &place);
}

void gui_clear_screen() {
    // The flip brings the other page to the back, so one fill alone would leave an old picture on
    // it.
    for (int page = 0; page < 2; ++page) {
        fill_display(0);
        display_flip();
    }
}

void gui_draw_game_title(int left_x) {
    if (left_x < GUI_TITLE_LEFT) left_x = GUI_TITLE_LEFT;
    // The default left edge of 186 gives (360 - 186) / 6 = 29 glyphs. From left_x = 355 on the
    // width is 0 or less and the title comes out empty.
    const int width = (TITLE_RIGHT_EDGE - left_x) / GUI_CHAR_WIDTH;
    char name[GAME_NAME_MAX + 8];
    std::snprintf(name, sizeof name, "Game: %s", session.game_name);
    char title[GAME_NAME_MAX + 8];
    fit_in_middle(title, sizeof title, name, width);
    gui_print(TITLE_RIGHT_EDGE - GUI_CHAR_WIDTH * glyph_count(title), TITLE_Y, title, gui_rgb(255, 255, 255));
}

int glyph_count(const char* text) {
    int glyphs = 0;
    uint8_t glyph;
    for (int length; (length = next_glyph(text, glyph)) != 0; text += length) ++glyphs;
    return glyphs;
}

// `used` must be below out_size on entry, as the ending zero is written even when nothing fits. A
// glyph is copied whole or not at all: with out_size 8 and used 6 a one-byte glyph fits, while a
// two-byte one would need 9 bytes and ends the copying.
int append_glyphs(char* out, int out_size, int used, const char* text, int glyphs) {
    uint8_t glyph;
    for (int n = 0; n < glyphs; ++n) {
        int length = next_glyph(text, glyph);
        if (length == 0 || used + length + 1 > out_size) break;
        std::memcpy(out + used, text, size_t(length));
        used += length;
        text += length;
    }
    out[used] = 0;
    return used;
}

namespace {

// The text after its first `glyphs` glyphs.
const char* after_glyphs(const char* text, int glyphs) {
    uint8_t glyph;
    for (int n = 0; n < glyphs; ++n) {
        int length = next_glyph(text, glyph);
        if (length == 0) break;
        text += length;
    }
    return text;
}

}  // namespace

// `out` is emptied before `text` is read, so the two must not share memory. A width of 0 or less
// leaves `out` empty.
void fit_in_middle(char* out, int out_size, const char* text, int width) {
    if (out_size <= 0) return;
    out[0] = 0;
    if (width <= 0) return;
    const int glyphs = glyph_count(text);
    if (glyphs <= width) {
        append_glyphs(out, out_size, 0, text, glyphs);
        return;
    }
    if (width <= CUT_MARK_GLYPHS + 1) {
        append_glyphs(out, out_size, 0, text, width);
        return;
    }
    // The end is what tells names apart (the extension, "Side B"): it keeps the larger half.
    const int kept = width - CUT_MARK_GLYPHS;
    // ABCDEFGHIJKL in a width of 10 keeps 7 glyphs, a head of 3 and a tail of 4: ABC...IJKL. The
    // tail is found by walking over the first 8 glyphs, since glyphs differ in byte length.
    const int head = kept / 2;
    const int tail = kept - head;
    int used = append_glyphs(out, out_size, 0, text, head);
    used = append_glyphs(out, out_size, used, CUT_MARK, CUT_MARK_GLYPHS);
    append_glyphs(out, out_size, used, after_glyphs(text, glyphs - tail), tail);
}

void gui_draw_header_note(const char* text) {
    int length = static_cast<int>(std::strlen(text));
    gui_print(TITLE_RIGHT_EDGE - GUI_CHAR_WIDTH * length, TITLE_Y + GUI_LINE_HEIGHT, text, gui_rgb(255, 255, 0));
}

// The buffer needs n + 1 bytes, and a longer text is cut at n. The fixed length lets a new value
// cover every cell of the one drawn before it.
void pad_with_spaces(char* text, int n) {
    int length = static_cast<int>(std::strlen(text));
    while (length < n) text[length++] = ' ';
    text[n] = 0;
}

void gui_show_splash() {
    if (!display.back_buffer) return;
    if (!gui.splash_loaded) {
        gui.splash_loaded = true;
        display.splash_picture = load_picture("./splash.png");
    }
    // Twice, so that both display pages hold the splash.
    for (int page = 0; page < 2; ++page) {
        gui_blit_at(0, 0, display.splash_picture);
        draw_text(SPLASH_TEXT_X, SPLASH_TEXT_Y, VERSION_TEXT, gui_rgb(160, 160, 160),
                  Backdrop::none, 0);
        display_flip();
    }
    // Any button cuts the wait short; it is let go before the menu that follows reads it.
    ButtonSample sample;
    uint32_t waited_ms = 0;
    bool pressed = false;
    // These readings follow each other without a sleep and come before the timed wait, so a button
    // is noticed even when splash_wait_ms is 0.
    for (int i = 0; i < SPLASH_BUTTON_READS && !pressed; ++i) pressed = read_all_buttons(sample) || buttons.pressed;
    // waited_ms adds up the sleeps asked for, not measured time. The test for a positive wait
    // comes before the cast, which would turn a negative value into a huge one.
    while (!pressed && !quit_requested() && display.splash_wait_ms > 0 && waited_ms < uint32_t(display.splash_wait_ms)) {
        buttons.wait_sleep(BUTTON_POLL_SLEEP_MS);
        waited_ms += BUTTON_POLL_SLEEP_MS;
        pressed = read_all_buttons(sample) || buttons.pressed;
    }
    if (pressed) wait_for_release();
}

void gui_show_failure(const char* message, const char* path, bool wait) {
    if (!display.back_buffer) return;
    char file[300] = "";
    char folder[300] = ".";
    // "./data/a.bin" gives the file "a.bin" and the folder "./data". Without a slash the folder
    // stays "."; a path ending in a slash gets no file line.
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    if (path) std::snprintf(file, sizeof file, "%s", slash ? slash + 1 : path);
    if (slash) std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(slash - path), path);
    char line[700];
    for (int page = 0; page < 2; ++page) {
        gui.background = nullptr;
        fill_display(0);
        int y = FAILURE_TOP_Y;
        gui_print(FAILURE_X, y, "handcpc cannot start", gui_rgb(255, 0, 0));
        y += 2 * GUI_LINE_HEIGHT;
        gui_print(FAILURE_X, y, message, gui_rgb(255, 255, 255));
        y += 2 * GUI_LINE_HEIGHT;
        if (path) {
            if (file[0]) {
                std::snprintf(line, sizeof line, "File:   %s", file);
                gui_print(FAILURE_X, y, line, gui_rgb(128, 128, 255));
                y += 2 * GUI_LINE_HEIGHT;
            }
            std::snprintf(line, sizeof line, "Folder: %s", folder);
            gui_print(FAILURE_X, y, line, gui_rgb(128, 128, 255));
        }
        if (wait) gui_print(FAILURE_X, FAILURE_PRESS_Y, "Press a button to end.", gui_rgb(255, 255, 0));
        display_flip();
    }
    if (!wait) return;
    // A button still held from before would end the screen at once. The start time is taken after
    // the release, so the holding does not use up the 30 s.
    wait_for_release();
    ButtonSample sample;
    read_buttons(sample);
    gui.failure_wait_start_us = sample.time_us;
    run_screen(FAILURE_SCREEN);
}
