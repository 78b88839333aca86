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
constexpr int FILE_TAPE = 8;     // ".cdt", ".tzx", ".csw", ".wav"

constexpr int COMMENT_LINE_MAX = 59;

// The type of a file by the text from the last "." of its own name on, any case.
int file_type(const char* path);

// Loads `path` as the requester of `kind` (1 snapshots, 2 disks, 8 tapes, others) would, disk
// images into `drive` 'A' or 'B', tape images into the deck: 1 loaded, -1 failed (also for a file
// that is no regular file, an extension the program does not load, or an archive chosen in a
// requester that takes none). An archive chosen for snapshots that holds no snapshot is searched
// for a tape. A failure is also printed in words on standard error, and its result code kept in
// session.last_load_result (result_text gives it in words).
int load_file(const char* path, int kind, char drive);

// Loads the snapshot (from the file, or from an archive's first member of extension ".sna" or
// ".snz"); on success names the game after `path` and reads the per-game files. RESULT_OK or the
// failure; a failed load changes nothing, not even the game name.
int load_game_snapshot(const char* path, bool from_archive);

// Loads the disk image into drive 'A' or 'B' (from the file, or from an archive's first member of
// extension ".dsk" or ".dsz"); on success names the game after `path`, and for drive A restarts
// the machine when cpc_reset_load_disk is set, runs the catalogue scan and reads the per-game
// files. The disk in the drive is let go first (its changes kept as disk_write_back says, see
// session/disk_write_back.h), then the file is read; when those changes cannot be written
// anywhere the load fails with RESULT_WRITE_FAILED and the drive keeps its disk. What killed
// writes left in the image's folder is removed. RESULT_OK or the failure; a failed load changes
// nothing (the drive keeps its disk).
int load_game_disk(const char* path, char drive, bool from_archive);

// Puts the tape image (from the file, or from an archive's first member of extension ".cdt",
// ".tzx", ".csw" or ".wav") into the deck, wound to its start with PLAY down; on success names the
// game after `path`, reads the per-game files and, when tape_autostart is set, types the load
// (session/tape_session.h). RESULT_OK or the failure; a failed load leaves the deck as it was.
int load_game_tape(const char* path, bool from_archive);

// Removes the temporary files that writes killed part-way (power lost on the console, a file-size
// limit) left in the folders the program writes (and in disk/, snap/ and tape/ with their sub-folders,
// where images are written back): only the program's own pattern ".handcpc-tmpXXXXXX" (and the
// archive images' "unzip.handcpc-tmpXXXXXX"). Returns how many went.
int remove_orphaned_temporaries();

// Reads the game's key map, joystick options, cheats and settings, in that order.
void load_game_files();

// The file requester's comment preview: (name, file) pairs of BASE/txt/*.txt.
void build_comment_index();
// First line (at most 59 characters) of the comment of the game named like `path`, into `line`
// (60 bytes). False when there is none.
bool find_comment_line(const char* path, char line[COMMENT_LINE_MAX + 1]);
