#include "session/disk_write_back.h"

#include "session/settings.h"
#include "media/disk_writer.h"
#include "session/tape_write_back.h"

#include <cstdio>
#include <string>

DiskChangeHooks disk_change_hooks = {nullptr, nullptr};

namespace {

Drive& drive_of(int drive) { return drive == 0 ? drive_a : drive_b; }

char letter(int drive) { return drive == 0 ? 'A' : 'B'; }

// Failures go on the screen too, except at an unasked end, when the display may be gone.
void report(const char* text, DiskMoment moment) {
    std::fprintf(stderr, "%s\n", text);
    if (disk_change_hooks.message && moment != DiskMoment::UNASKED_EXIT) disk_change_hooks.message(text);
}

void write_back(int drive, DiskWriteTarget target, DiskMoment moment) {
    std::string path;
    DiskWrite result = write_disk_image(drive_of(drive), disk_sources[drive], target, &path);
    char text[1200];
    switch (result) {
        case DiskWrite::WRITTEN:
            std::snprintf(text, sizeof text, "Disk %c written to %s", letter(drive), path.c_str());
            std::fprintf(stderr, "%s\n", text);
            return;
        case DiskWrite::NOTHING_TO_WRITE:
            return;
        case DiskWrite::UNFAITHFUL:
            std::snprintf(text, sizeof text, "Can't save disk %c: the image can't be written faithfully, the old file is kept",
                          letter(drive));
            break;
        case DiskWrite::FAILED:
            std::snprintf(text, sizeof text, "Can't save disk %c: %s not written, the old file is kept", letter(drive),
                          path.c_str());
            break;
    }
    report(text, moment);
}

}  // namespace

void disk_change_question_text(int drive, char* text, int size) {
    if (drive == TAPE_DECK) return (void)std::snprintf(text, static_cast<size_t>(size), "Tape changed: B = save, Y = discard");
    std::snprintf(text, static_cast<size_t>(size), "Disk %c changed: B = save, Y = discard", letter(drive));
}

void keep_disk_changes(int drive, DiskMoment moment) {
    if (drive == TAPE_DECK) return keep_tape_changes(moment);
    Drive& d = drive_of(drive);
    if (d.tracks == 0 || !d.changed || disk_sources[drive].path.empty()) return;
    int rule = settings.disk_write_back;
    if (rule == DISK_WRITE_NEVER) return;
    if (rule == DISK_WRITE_ALWAYS) return write_back(drive, DiskWriteTarget::IMAGE, moment);
    if (moment == DiskMoment::UNASKED_EXIT || !disk_change_hooks.question)
        return write_back(drive, DiskWriteTarget::SIDE_FILE, moment);
    if (disk_change_hooks.question(drive)) return write_back(drive, DiskWriteTarget::IMAGE, moment);
    // Discarded. At the program's end the exit path must not keep them after all; a disk that is
    // being replaced keeps its mark, in case the new image does not load and it stays.
    if (moment == DiskMoment::EXIT) d.changed = false;
}

void keep_all_disk_changes(DiskMoment moment) {
    keep_disk_changes(0, moment);
    keep_disk_changes(1, moment);
    keep_tape_changes(moment);
}
