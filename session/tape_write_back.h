// Keeping what the CPC recorded on its tape. The tape in the deck remembers the file it came from;
// when a recorded tape is about to be lost (another tape put in, the program ending) it is written
// as a CDT under the same rule as a changed disk, the setting disk_write_back: 0 never, 1 ask
// (B = save, Y = discard), 2 always; where nobody can be asked a side file "NAME.changed.cdt"
// is written instead. A CDT is written over itself; a tape read from a WAV or CSW recording or
// from a ZIP archive goes to "NAME.cdt" beside it (the next free "NAME_n.cdt" when that exists),
// and a new blank tape to "tape/blank_n.cdt" below the base folder, the first n free (to
// "blank_n.cdt" in the base folder when it has no tape/).
#pragma once

#include <string>

#include "session/disk_write_back.h"

struct TapeSource {
    std::string path; // the file the tape came from (the archive for a member); empty: blank
    bool cdt;         // a CDT (or TZX) file of its own, written over itself
    bool inserted;    // a tape is in the deck
};
extern TapeSource tape_source;

// Minutes of a new blank tape: a side of a C60.
constexpr uint32_t BLANK_TAPE_MINUTES = 30;

// After a tape image from `path` went into the deck (`from_archive`: a member of that ZIP).
void tape_source_note(const char* path, bool from_archive);
// "New blank tape": the tape in the deck kept as the rule says, then a blank one put in, PLAY down.
void put_blank_tape_in_deck();
// The file a write goes to: the image itself, or the side file.
std::string tape_write_path(bool side_file);
// Writes the tape in the deck as a CDT to `path` (the safe writer: a failure keeps the old file).
bool write_tape_cdt(const std::string& path);
// What happens to the recorded tape at `moment`; nothing when the CPC has not recorded on it.
bool keep_tape_changes(DiskMoment moment);
