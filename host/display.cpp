#include "host/display.h"

SDL_Surface* back_buffer = nullptr;
SDL_Surface* frame_surface = nullptr;
SDL_Surface* slot_thumbnails[SLOT_THUMBNAILS] = {};
SDL_Surface* preview_thumbnail = nullptr;
SDL_Surface* background_picture = nullptr;
SDL_Surface* thumb_picture = nullptr;
SDL_Surface* help_picture = nullptr;
SDL_Surface* splash_picture = nullptr;
int splash_wait_ms = 1000;

bool display_open() { return false; }
void display_close() {}
void display_flip() {}
void set_display_palette(const uint8_t[32][3]) {}
uint16_t display_map_rgb(uint8_t, uint8_t, uint8_t) { return 0; }
void fill_display(uint16_t) {}
void fill_frame_surface(uint16_t) {}
void draw_box(int, int, int, int, uint16_t, bool) {}
void copy_frame_to_display() {}
void copy_display_to_frame() {}
void load_menu_pictures() {}
void show_help_picture() {}
void free_picture(SDL_Surface*& picture) { picture = nullptr; }
SDL_Surface* load_picture(const char*) { return nullptr; }
