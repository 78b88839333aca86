// Save slots: five numbered snapshots per game in the save directory ("sav_GAME_n.snz") with a
// 106 x 80 PNG thumbnail each (session.save_slots), the naming of the current game from which
// every per-game file is named (session.game_name), and the thumbnail index the file requester
// previews from (session.thumbnail_index).
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/session.h"

#include <string>

struct SDL_Surface;

// The game's part of its slot files' names "sav_PART_n.snz" and "sav_PART_n.png": the game name
// itself while the file name fits a folder entry (255 bytes), so every slot ever saved keeps its
// name; a longer game name keeps its first 236 bytes (whole UTF-8 characters) followed by "~" and
// eight hex digits of a hash of the whole name, so long names that begin alike stay apart.
constexpr size_t SLOT_GAME_NAME_MAX = 245;
constexpr size_t SLOT_NAME_HASH_LENGTH = 9;  // "~" and eight hex digits
std::string slot_game_name(const char* game);

// Saves the machine into slot n (0..4): 0, 1 for a bad slot number, RESULT_NO_SPACE when the card
// is full, RESULT_WRITE_FAILED when the slot file cannot be written otherwise (the old file and
// record then stay as they were).
int save_slot(int n);
// Loads slot n: 0 or a snapshot result code; 1 for a bad slot number.
int load_slot(int n);
// Removes slot n's file and thumbnail: 0, 1 for a bad slot number, or the removal's failure.
int delete_slot(int n);

// Sets session.game_name from a file name whose extension the caller removed ("dir/sav_GAME_2" names GAME)
// and rescans the slots and the comment file.
void set_game_name(const char* file_name);

// The file requester's preview: one (game, file) pair per game with a slot thumbnail.
void build_thumbnail_index();
// Reads the thumbnail of the game named like `path` (without directory and extension) into
// `preview`; 1 when one was read, else 0.
int find_thumbnail(const char* path, SDL_Surface* preview);
