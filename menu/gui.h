// Menu drawing on the 400 x 240 back buffer: colours, 6 x 10 text over the menu background or
// a solid colour, background restore, picture blits, the header line and the start-up splash.
// Coordinates are back buffer pixels, x 0..399 from the left, y 0..239 from the top.
#pragma once

#include <SDL.h>
#include <cstdint>

constexpr int GUI_CHAR_WIDTH = 6;
constexpr int GUI_LINE_HEIGHT = 10;
constexpr int GUI_TITLE_MAX = 29;  // characters of the header line at most
constexpr int GUI_TITLE_Y = 5;     // the header line's y
constexpr int GUI_TITLE_RIGHT = 360;  // where the header line ends
constexpr int GUI_TITLE_LEFT = GUI_TITLE_RIGHT - GUI_CHAR_WIDTH * GUI_TITLE_MAX;

// 8-bit red, green, blue as a pixel of the display's format.
uint16_t gui_rgb(int r, int g, int b);

// Text over the current background: set font bits in `colour`, clear bits from the background
// picture (black without one), so each cell is replaced whole. Wraps at the right edge.
void gui_print(int x, int y, const char* text, uint16_t colour);
// Text with a solid background colour behind it.
void gui_print_opaque(int x, int y, const char* text, uint16_t foreground, uint16_t background);
// One glyph by code, clear bits in `background`.
void gui_draw_glyph(int x, int y, uint8_t code, uint16_t foreground, uint16_t background);

// The menu background picture (or black) over the whole screen; it becomes the text background.
void gui_draw_menu_background();
// Makes a picture the text background (null: black); the help picture uses it.
void gui_set_background(SDL_Surface* picture);
// Shows the help picture ("./help.png") at (0, 0) and makes it the text background.
void show_help_picture();
SDL_Surface* gui_background();
// The display is closing: no background, pictures loaded afresh at the next use.
void gui_forget_pictures();
// Repaints x..x+w, y..y+h (both included) from the current background, or black.
void gui_restore_background(int x, int y, int w, int h);
// The whole picture with its top-left corner at (x, y).
void gui_blit_at(int x, int y, SDL_Surface* picture);

// Black screen on both display pages.
void gui_clear_screen();
// "Game: NAME" in white at y = 5, ending at x = 360 and starting no further left than `left_x`
// (a menu's first line has its own texts there): a name too long for the room is cut in the middle.
void gui_draw_game_title(int left_x = GUI_TITLE_LEFT);
// A note right-aligned on the line below the title ("PC keys: typing (F12)").
void gui_draw_header_note(const char* text);
// The glyphs of a text as the font draws them (a UTF-8 pair of the font is one).
int glyph_count(const char* text);
// `text` into `out` (at most `out_size` bytes, NUL included) in at most `width` glyphs: a longer
// text keeps its start and its end with "..." between them (the font has no ellipsis), so a file
// name still shows its extension and its "Side B". A width below 5 keeps the start alone.
// The first `glyphs` glyphs of `text` appended at out[used] (as many as out_size leaves room for,
// with the ending zero); the bytes of `out` used after them.
int append_glyphs(char* out, int out_size, int used, const char* text, int glyphs);
void fit_in_middle(char* out, int out_size, const char* text, int width);
// Blanks appended up to `n` characters, then the text ends after `n`.
void pad_with_spaces(char* text, int n);
// The start-up splash: picture and version text on both pages, a second's wait, then the
// buttons are read until START or B (at most 50 readings).
void gui_show_splash();

// How long a start-up failure stays on the screen at most, waiting for a button.
constexpr uint32_t GUI_FAILURE_WAIT_MS = 30000;
// A start-up failure for the player, who does not see standard error on the console: on black,
// in the menu font, what went wrong, the file (`path`'s last part) and the folder it belongs in.
// With `wait` it then waits, sleeping, until a button is pressed or 30 s have passed.
void gui_show_failure(const char* message, const char* path, bool wait);
