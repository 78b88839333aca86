// Loading what the user chooses: dispatch by file extension to the snapshot, disk image, key map,
// joystick, cheat and settings readers, ZIP archives by the requester's kind, and the per-game
// files that follow a game load. Also the comment index of the file requester.
#pragma once

constexpr int FILE_OTHER = 0;
constexpr int FILE_SNAPSHOT = 1; // ".sna", ".snz"
constexpr int FILE_DISK = 2;     // ".dsk", ".dsz"
constexpr int FILE_KEYMAP = 3;   // ".kbd"
constexpr int FILE_JOYSTICK = 4; // ".joy"
constexpr int FILE_CHEATS = 5;   // ".cht"
constexpr int FILE_ARCHIVE = 6;  // ".zip"
constexpr int FILE_SETTINGS = 7; // ".set"

constexpr int COMMENT_LINE_MAX = 59;

// The result code of the loader that the last load_file ran (0 when it ran none or it succeeded;
// 13 for a file that does not exist): load_file itself only says loaded or failed.
extern int last_load_result;

// The type of a file by the text from its last "." on, any case.
int file_type(const char* path);

// Loads `path` as the requester of `kind` (1 snapshots, 2 disks, others) would, disk images into
// `drive` 'A' or 'B': 1 loaded (or nothing to load), -1 failed.
int load_file(const char* path, int kind, char drive);

// Names the game after `path`, loads the snapshot (from the file, or its first member holding
// "sna" when from_archive) and on success the per-game files. 0 or a snapshot result code.
int load_game_snapshot(const char* path, bool from_archive);

// Names the game after `path`, loads the disk image into drive 'A' or 'B' (from the first member
// holding "dsk" through BASE "/unzip.tmp" when from_archive); drive A may reset first and is
// followed by the catalogue scan and the per-game files. 0 or a disk image result code.
int load_game_disk(const char* path, char drive, bool from_archive);

// Reads the game's key map, joystick options, cheats and settings, in that order.
void load_game_files();

// The file requester's comment preview: (name, file) pairs of BASE/txt/*.txt.
void build_comment_index();
// First line (at most 59 characters) of the comment of the game named like `path`, into `line`
// (60 bytes). False when there is none.
bool find_comment_line(const char* path, char line[COMMENT_LINE_MAX + 1]);
