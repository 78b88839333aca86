#include "menu/gui.h"

uint16_t gui_rgb(int, int, int) { return 0; }
void gui_print(int, int, const char*, uint16_t) {}
void gui_print_opaque(int, int, const char*, uint16_t, uint16_t) {}
void gui_draw_glyph(int, int, uint8_t, uint16_t, uint16_t) {}
void gui_draw_menu_background() {}
void gui_set_background(SDL_Surface*) {}
SDL_Surface* gui_background() { return nullptr; }
void gui_restore_background(int, int, int, int) {}
void gui_blit_at(int, int, SDL_Surface*) {}
void gui_clear_screen() {}
void gui_draw_game_title() {}
void pad_with_spaces(char*, int) {}
void gui_show_splash() {}
