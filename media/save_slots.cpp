/*
 * Defines the slot table and current game name; the slot calls only range-check their number and
 * return fixed codes, leaving the table untouched.
 */
#include "media/save_slots.h"

#include <cstdio>

SaveSlot save_slots[SAVE_SLOT_COUNT];
char game_name[GAME_NAME_MAX] = "default";
int32_t has_comment;

int save_slot(int n) { return n < 0 || n >= SAVE_SLOT_COUNT ? 1 : 20; }
int load_slot(int n) { return n < 0 || n >= SAVE_SLOT_COUNT ? 1 : 13; }
int delete_slot(int n) { return n < 0 || n >= SAVE_SLOT_COUNT ? 1 : 0; }
void set_game_name(const char*) {}
void build_thumbnail_index() {}
int find_thumbnail(const char*, SDL_Surface*) { return 0; }
