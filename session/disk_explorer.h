// Disk explorer and auto-typed start commands: the catalogue of the disk in drive A read straight
// from its image file (AMSDOS data and system formats only), the start commands named in
// "BASE/run.txt", the list a player picks a program from, and the typing of RUN", |CPM or CAT on
// the emulated keyboard through the auto-typer.
#pragma once

#include <cstdint>

#include "session/controls.h"
#include "machine/drives.h"

constexpr int CATALOGUE_MAX = 64;         // names kept of a directory (its 64 entries)
constexpr int CATALOGUE_NAME_BYTES = 20;  // "NAME.EXT" is at most 12 characters
constexpr int CATALOGUE_GARBAGE_COUNT = 20;  // more names than this, one with a control code: garbage
constexpr int RUN_LINE_MAX = 511;         // characters read of a run.txt line
constexpr int EXPLORER_ROWS = 20;

// What the explorer lists: the files of the image last loaded into drive A, in directory order.
extern char disk_catalogue[CATALOGUE_MAX][CATALOGUE_NAME_BYTES];
extern int catalogue_count;     // 0..64
extern int catalogue_unusable;  // the directory looked like garbage: the automatic start types |CPM
extern int explorer_selection;  // highlighted name
extern int explorer_top;        // first name shown

// Reads "BASE/run.txt" (GAME=COMMAND lines, "#" comments): 0, or 1 when it does not open.
// Replaces the commands read before.
int load_run_commands();
// The command of `game` (any letter case; the last line naming it wins), or null.
const char* find_run_command(const char* game);

// Reads the catalogue of the image at `path` (gzip for ".dsz"): 0, or 1 when the image is not
// one of the two formats on track 0 side 0 (the catalogue is then empty). Any track count the
// drive takes and one or two sides are accepted; the directory is read from side 0. A catalogue
// of more than 20 names of which one holds a control code is thrown away and marked unusable.
int scan_disk_catalogue(const char* path);
// The same from a disk already read into `drive` (what scan_disk_catalogue does after reading).
int scan_disk_catalogue_of(const Drive& drive);
// Forgets the catalogue (a drive-A load that failed, a scan that failed).
void clear_disk_catalogue();

// The main menu's "Command" item: types the selected start command (main_menu_state.command 0..2).
void type_start_command();
// The disk start-up actions 2 and 3: types the start command of the game (run.txt, then the
// catalogue's first BAS, blank-extension and BIN names, then |CPM for a garbage catalogue) with
// ENTER when host_explore_disk is 3: 1; without any, the result of disk_explorer.
int auto_start_disk();
// The explorer list: B types RUN" with the highlighted name: 1; SELECT or Y: 0. 0 at once for an
// empty catalogue. EXPLORER_QUIT when the program is to end (START + LTRIGGER + RTRIGGER, a
// closed window): the menu passes that on to app/, which ends the program.
constexpr int EXPLORER_QUIT = -1;
int disk_explorer();

// What one accepted button combination does in the explorer.
enum class ExplorerAction { none, leave, type_name, quit_program };
ExplorerAction explorer_handle(ButtonMask combination);
