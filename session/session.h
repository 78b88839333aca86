// The game being played: its name, from which every per-game file is named (slots, cheats, key
// map, joystick options, settings, comment), its five save slots, and what the last file load gave.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Surface;

constexpr int SAVE_SLOT_COUNT = 5;
constexpr int GAME_NAME_MAX = 256; // NUL included

struct SaveSlot {
    SDL_Surface* thumbnail; // the slot's 106 x 80 picture (surface made by the display at start-up)
    uint8_t used;           // the slot's snapshot file exists
    uint8_t has_thumbnail;  // thumbnail holds the slot's picture
    uint32_t saved_time;    // modification time (seconds) of the slot file, 0 when empty
};

// A game the file requester can preview and the file that shows it.
struct PreviewEntry {
    std::string game;  // the game's name: a file name without directory and extension
    std::string file;  // the thumbnail or comment file, without directory
};

struct Session {
    char game_name[GAME_NAME_MAX];         // "default" until a snapshot or disk image names a game
    int32_t has_comment;                   // the current game has a comment file "BASE/txt/GAME.txt"
    SaveSlot save_slots[SAVE_SLOT_COUNT];  // the current game's slots "sav_GAME_n.snz"
    int current_slot;                      // the selected slot 0..4: the menu's slot items, C_LOAD, C_SAVE
    int last_load_result;                  // result code of the last load_file (RESULT_OK or the failure)
    std::vector<PreviewEntry> thumbnail_index;  // one entry per game with a slot thumbnail in the save folder
    std::vector<PreviewEntry> comment_index;    // one entry per game with a comment in BASE/txt
};
extern Session session;
