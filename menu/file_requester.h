// File requester: browsing the memory card for a file of one kind (snapshot, disk image, key map,
// joystick options, cheats, settings; ZIP archives where they may hold one), with the slot
// thumbnail and comment line of the highlighted game, deletion after confirmation and a letter
// jump from the virtual keyboard; the chosen file is loaded by its own extension.
#pragma once

#include <cstdint>

#include "session/controls.h"

constexpr int REQUESTER_MAX_ENTRIES = 2048;
constexpr int REQUESTER_NAME_BYTES = 258;   // a name of up to 255 bytes, '/' for a directory, NUL
constexpr int REQUESTER_PATH_MAX = 4096;    // directories deeper than this are not entered
constexpr int REQUESTER_ROWS = 20;
constexpr int REQUESTER_NAME_WIDTH = 28;    // characters shown of a name
constexpr int REQUESTER_PAGE_STEP = 10;     // LEFT / RIGHT
constexpr int REQUESTER_COMMENT_WIDTH = 50;

struct RequesterEntry {
    bool directory;
    char name[REQUESTER_NAME_BYTES];  // directories end in '/', except ".."
};

// One directory's listing: entries in reading order and their sorted order, ".." first.
struct RequesterList {
    RequesterEntry entries[REQUESTER_MAX_ENTRIES];
    int order[REQUESTER_MAX_ENTRIES];  // entries[order[i]] is shown on line i
    int count;
};

// The browser between two button readings.
struct BrowserState {
    char dir[REQUESTER_PATH_MAX];  // ends in '/'
    int kind;                      // FILE_SNAPSHOT .. FILE_SETTINGS (media/file_loading.h)
    int top;                       // first visible line
    bool keyboard_shown;           // the virtual keyboard takes the buttons
    int jump_letter;               // letter of the last jump that found a name, 0 for none
    int jump_index;                // and the line it found
};

enum class BrowserAction { none, chosen, cancelled, confirm_delete };

// The kinds a requester is opened for, each with a directory of its own.
constexpr int REQUESTER_KINDS = 7;

// What the requester keeps between openings.
struct FileRequesterState {
    RequesterList list;  // the directory listed last
    int file_index;      // the highlighted line of the requester open now
    int kind_file_index[REQUESTER_KINDS];  // each kind's highlighted line, kept between openings
    char directories[REQUESTER_KINDS][REQUESTER_PATH_MAX];  // where each kind opens: its start
                                                           // directory, then where a file was chosen
                                                           // or deleted (kept in BASE/set/folders.txt)
    bool directories_built;  // false: built afresh from the working directory at the next opening
};

extern FileRequesterState file_requester_state;

// What file_requester reports.
constexpr int REQUESTER_LOADED = 1;     // loaded, or nothing to load
constexpr int REQUESTER_CANCELLED = 0;
constexpr int REQUESTER_FAILED = -1;    // it failed or is gone
constexpr int REQUESTER_QUIT = -2;      // the program is to end (a closed window)

// Lets the player pick a file of `kind` (1, 2, 3, 4, 5, 7 or 8) and loads it, a disk image into
// drive `drive` 'A' or 'B': one of the REQUESTER_ results above.
int file_requester(int kind, char drive);

// The directory a requester of `kind` opens in: the working directory plus the kind's start
// directory at first, then wherever a file was last chosen or deleted, in this run or an earlier
// one (BASE/set/folders.txt, "KIND=FOLDER" lines; a folder that is no longer there is not taken).
// Other kinds: the disk one.
const char* requester_directory(int kind);
// Forgets the remembered directories: they are built again from the working directory.
void reset_requester_directories();

// Lists `dir` for `kind` into `list`: ".." unless at "/", then at most 2048 entries in all,
// directories (with '/') before files, each group sorted by the requester's sort key. Names
// beginning with '.', other kinds, and anything not a directory or regular file are left out.
void list_directory(const char* dir, int kind, RequesterList& list);
// The sort key order of two names: a..z as A..Z, Shift JIS pairs unchanged, bytes as signed.
int compare_sort_keys(const char* a, const char* b);
const RequesterEntry& listed_entry(const RequesterList& list, int line);

// Acts on one accepted combination: moves, enters or leaves directories (listing them into
// `list`), or tells the caller that a file was chosen, the player cancelled or wants to delete.
BrowserAction browser_handle(BrowserState& state, RequesterList& list, ButtonMask combination);
// Jumps to the next name beginning with `character` (any case), see BrowserState.
void browser_letter_jump(BrowserState& state, const RequesterList& list, int character);
// Brings file_requester_state.file_index into the list and the visible window.
void browser_keep_in_view(BrowserState& state, const RequesterList& list);
// Directory plus highlighted name into `path`; false when it does not fit or nothing is listed.
bool browser_highlighted_path(const BrowserState& state, const RequesterList& list, char* path, int size);
// Removes the highlighted file from the card and the list (the list loses it either way).
void browser_delete_highlighted(BrowserState& state, RequesterList& list);

// The title of a requester of `kind` ("Load Disk B", "Load Snapshot").
const char* requester_title(int kind, char drive);
// A listed name as its row shows it: cut in the middle to the row (fit_in_middle), filled with
// blanks to REQUESTER_NAME_WIDTH glyphs.
void fit_requester_name(char* out, int out_size, const char* name);

// `text` cut to `width` glyphs (a UTF-8 pair of the font is one) into `out`; true when it was cut.
bool cut_to_width(char* out, int out_size, const char* text, int width);
// The same, filled with blanks up to `width` glyphs.
void fit_to_width(char* out, int out_size, const char* text, int width);
