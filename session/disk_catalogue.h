// The catalogue of the disk in drive A and the start commands: the file names read straight from
// the image (AMSDOS data and system formats only), the start commands named in "BASE/run.txt", and
// the typing of RUN", |CPM or CAT on the emulated keyboard through the auto-typer. The list a
// player picks a name from is the menu's (menu/disk_explorer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/drives.h"

constexpr int CATALOGUE_MAX = 64;         // names kept of a directory (its 64 entries)
constexpr int CATALOGUE_NAME_BYTES = 20;  // "NAME.EXT" is at most 12 characters
constexpr int CATALOGUE_GARBAGE_COUNT = 20;  // more names than this, one with a control code: garbage
constexpr int RUN_LINE_MAX = 511;         // characters read of a run.txt line
// Largest run.txt read: some twenty thousand games of one line each; a larger file is not read.
constexpr size_t RUN_FILE_MAX = 1024u * 1024;

// The files of the image last loaded into drive A, in directory order.
struct DiskCatalogue {
    char names[CATALOGUE_MAX][CATALOGUE_NAME_BYTES];  // "NAME.EXT", NUL-terminated
    int count;      // 0..64
    int unusable;   // the directory looked like garbage: the automatic start types |CPM
    Drive scan_drive;  // the image a scan reads, apart from drive A: the same reader, its own copy
};
extern DiskCatalogue disk_catalogue;

struct RunCommand {
    std::string game;     // the game name before "=", compared in any letter case
    std::string command;  // what is typed after RUN" (or |CPM)
};

// The lines of "BASE/run.txt".
struct RunCommands {
    std::vector<RunCommand> lines;  // in file order: the last line for a game is found first
};
extern RunCommands run_commands;

// Reads "BASE/run.txt" (GAME=COMMAND lines, "#" comments): 0, or 1 when it does not open or is
// larger than RUN_FILE_MAX.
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

// The main menu's "Command" item: types the start command `command` (0 RUN" with the game's own
// command or name, 1 |CPM, 2 CAT).
void type_start_command(int command);
// The disk start-up actions 2 and 3: types the start command of the game (run.txt, then the
// catalogue's first BAS, blank-extension and BIN names, then |CPM for a garbage catalogue) with
// ENTER when host_explore_disk is 3: 1. 0 when there is nothing to type: the player picks from
// the explorer list then.
int auto_start_disk();
// The explorer's pick: RUN" and the name, without ENTER, once the menu is gone.
void type_run_name(const char* name);
