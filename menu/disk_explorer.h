// Disk explorer: the list of the files of the disk in drive A (session/disk_catalogue.h), twenty
// names a page, from which B types RUN" with the highlighted name.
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

// How the explorer ended.
enum class ExplorerResult {
    left,   // SELECT or Y, or an empty catalogue: nothing typed
    typed,  // B: RUN" and the highlighted name are being typed
    quit,   // START + LTRIGGER + RTRIGGER: the player ends the program
};

// Runs the list from its first name until the player leaves, picks a name or quits; returns at
// once for an empty catalogue.
ExplorerResult disk_explorer();
