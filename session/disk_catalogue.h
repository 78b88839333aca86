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
    // 1 for a BASIC program another BASIC program on the disk runs, chains or loads by name: a
    // part of a game, not its loader.
    uint8_t loaded_by_other[CATALOGUE_MAX];
    char label[CATALOGUE_NAME_BYTES];  // the disk's CP/M directory label ("" when it has none)
    int count;      // 0..64
    int unusable;   // the directory looked like garbage: the automatic start types |CPM
    int free_kb;    // the space AMSDOS would find free on the disk, KB; -1 when not known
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
// The program the disk starts with, by the catalogue alone (run.txt aside), or -1: the first of
//   a file named DISC or DISK (BAS, then no extension, then BIN);
//   a BAS or BIN file whose name begins the game's name (the image's file name) or the disk's
//   label, followed there by no letter or digit unless it has all eight characters (the longest
//   such name, BAS before BIN);
//   the only BAS file;
//   the first BAS file that no other BAS file runs, chains or loads;
//   the first BAS file, the first file without extension, the first BIN file.
int start_program_of_disk();

// Forgets the catalogue (a drive-A load that failed, a scan that failed).
void clear_disk_catalogue();

// The main menu's "Command" item: types the start command `command` (1 |CPM, 2 CAT, 0 RUN" with
// the program the automatic start would pick: the game's run.txt command, the disk's start
// program, |CPM for a garbage catalogue, or RUN" alone for the player to finish).
void type_start_command(int command);
// The disk start-up actions 2 and 3: types the start command of the game (run.txt, then the
// disk's start program, then |CPM for a garbage catalogue) with ENTER when host_explore_disk is
// 3: 1. 0 when there is nothing to type: the player picks from the explorer list then.
int auto_start_disk();
// The explorer's pick: RUN" and the name, without ENTER, once the menu is gone.
void type_run_name(const char* name);
