// Disk explorer: the list of the files of the disk in drive A (session/disk_catalogue.h), twenty
// names a page under a header (the disk's file, its file count and free space), from which A or
// B types RUN" with the highlighted name.
#pragma once

#include "session/controls.h"

constexpr int EXPLORER_ROWS = 20;

// The list as it is shown.
struct ExplorerList {
    int selection;  // highlighted name, 0..count-1
    int top;        // first name shown
};
extern ExplorerList explorer_list;

// What one accepted button combination does in the explorer.
enum class ExplorerAction { none, leave, type_name, quit_program };
ExplorerAction explorer_handle(ButtonMask combination);
// The header's second line: "12 files, 134K free" (without the free space when it is not known).
void explorer_header_detail(char* text, int size);

// How the explorer ended.
enum class ExplorerResult {
    left,   // SELECT or Y, or an empty catalogue: nothing typed
    typed,  // A or B: RUN" and the highlighted name are being typed
    quit,   // START + LTRIGGER + RTRIGGER: the player ends the program
};

// Runs the list from its first name until the player leaves, picks a name or quits; returns at
// once for an empty catalogue.
ExplorerResult disk_explorer();
