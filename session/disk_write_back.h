// Keeping the CPC's changes to its disks. When a changed disk is about to be lost - another image
// loaded into its drive, the program ending - the setting disk_write_back decides: 0 never writes
// (the changes go with the disk), 1 asks the player (B = save, Y = discard), 2 writes it back.
// Where nobody can be asked (the window closed, SIGTERM, the headless runner's end) "ask" writes a
// side file "NAME.changed.dsk" instead (or the next free "NAME.changedN.dsk"), so nothing is lost
// and nothing is overwritten unasked.
#pragma once

constexpr int DISK_WRITE_NEVER = 0;
constexpr int DISK_WRITE_ASK = 1;
constexpr int DISK_WRITE_ALWAYS = 2;
// The tape in the deck, asked about and kept as a third drive (session/tape_write_back.h).
constexpr int TAPE_DECK = 2;

enum class DiskMoment {
    REPLACED,      // another image goes into the drive
    EXIT,          // the player ends the program through the menu
    UNASKED_EXIT,  // the program ends where nobody can be asked
};

using DiskChangeQuestion = bool (*)(int drive);
using DiskChangeMessage = void (*)(const char* text);
using DiskChangeWritten = void (*)(int drive, const char* path);

// What the menus install so the session can ask and tell the player.
struct DiskChangeHooks {
    DiskChangeQuestion question;  // true for "save"; null: nobody can be asked (a side file is written)
    DiskChangeMessage message;    // a result on the screen ("Disk A written", failures); null: stderr only
    DiskChangeWritten written;    // a disk written as the program ends and the file it went to, for
                                  // the player to see before the window goes; null: stderr only
};
extern DiskChangeHooks disk_change_hooks;

// The question's text for drive 0 (A) or 1 (B): "Disk A changed: B = save, Y = discard"; for
// TAPE_DECK "Tape changed: B = save, Y = discard".
void disk_change_question_text(int drive, char* text, int size);

// What happens to drive 0 (A) or 1 (B) at `moment`; nothing when its disk is unchanged. An image
// that may not take the changes - read-only, or cut by the loader so that writing it would lose
// what it held beyond the cut - is kept as it is and the changes go to the side file (for a cut
// disk an extended image of what the drive holds). False when a write the rule asked for failed,
// so the changes are kept nowhere; true otherwise (also when the player discarded them).
// The same for TAPE_DECK, and all three at once.
bool keep_disk_changes(int drive, DiskMoment moment);
bool keep_all_disk_changes(DiskMoment moment);
