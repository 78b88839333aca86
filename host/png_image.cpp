#include "host/png_image.h"

bool load_png_into(SDL_Surface*, const char*) { return false; }
bool save_png(SDL_Surface*, const char*) { return false; }
bool save_display_png(const char*) { return false; }
bool write_slot_thumbnail(SDL_Surface*, const char*) { return false; }
void write_screenshot() {}
int next_screenshot_number() { return 0; }
void reset_screenshot_counter() {}
