#include "session/disk_write_back.h"

#include "session/settings.h"
#include "media/disk_writer.h"
#include "session/tape_write_back.h"

#include <cstdio>
#include <string>

DiskChangeHooks disk_change_hooks = {nullptr, nullptr, nullptr};

namespace {

Drive& drive_of(int drive) { return drive == 0 ? drive_a : drive_b; }

char letter(int drive) { return drive == 0 ? 'A' : 'B'; }

// Failures go on the screen too, except at an unasked end, when the display may be gone.
void report(const char* text, DiskMoment moment) {
    std::fprintf(stderr, "%s\n", text);
    if (disk_change_hooks.message && moment != DiskMoment::UNASKED_EXIT) disk_change_hooks.message(text);
}

// False when the changes could not be kept anywhere.
bool write_back(int drive, DiskWriteTarget target, DiskMoment moment) {
    std::string path;
    DiskWrite result = write_disk_image(drive_of(drive), disk_sources[drive], target, &path);
    char text[1200];
    if (target == DiskWriteTarget::IMAGE && (result == DiskWrite::UNFAITHFUL || result == DiskWrite::READ_ONLY)) {
        // The image itself may not take the changes: they go beside it, and the old file is kept.
        bool cut = result == DiskWrite::UNFAITHFUL;
        result = write_disk_image(drive_of(drive), disk_sources[drive], DiskWriteTarget::SIDE_FILE, &path);
        if (result == DiskWrite::WRITTEN) {
            // The reason first and the side file's own name: the line on the screen is short.
            size_t slash = path.find_last_of('/');
            const char* side = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
            std::snprintf(text, sizeof text, "Disk %c %s: written to %s", letter(drive),
                          cut ? "was cut when loaded" : "is read-only", side);
            report(text, moment);
            std::fprintf(stderr, "%s kept as it was, the changes are in %s\n", disk_sources[drive].path.c_str(),
                         path.c_str());
            if (disk_change_hooks.written && moment != DiskMoment::REPLACED) disk_change_hooks.written(drive, path.c_str());
            return true;
        }
    }
    switch (result) {
        case DiskWrite::WRITTEN:
            std::snprintf(text, sizeof text, "Disk %c written to %s", letter(drive), path.c_str());
            std::fprintf(stderr, "%s\n", text);
            if (disk_change_hooks.written && moment != DiskMoment::REPLACED) disk_change_hooks.written(drive, path.c_str());
            return true;
        case DiskWrite::NOTHING_TO_WRITE:
            return true;
        case DiskWrite::UNFAITHFUL:
            std::snprintf(text, sizeof text, "Can't save disk %c: the image can't be written faithfully, the old file is kept",
                          letter(drive));
            break;
        case DiskWrite::READ_ONLY:
            std::snprintf(text, sizeof text, "Can't save disk %c: %s is read-only, the old file is kept", letter(drive),
                          path.c_str());
            break;
        case DiskWrite::FAILED:
            std::snprintf(text, sizeof text, "Can't save disk %c: %s not written, the old file is kept", letter(drive),
                          path.c_str());
            break;
    }
    report(text, moment);
    return false;
}

}  // namespace

void disk_change_question_text(int drive, char* text, int size) {
    if (drive == TAPE_DECK) return (void)std::snprintf(text, static_cast<size_t>(size), "Tape changed: B = save, Y = discard");
    std::snprintf(text, static_cast<size_t>(size), "Disk %c changed: B = save, Y = discard", letter(drive));
}

bool keep_disk_changes(int drive, DiskMoment moment) {
    if (drive == TAPE_DECK) return keep_tape_changes(moment);
    Drive& d = drive_of(drive);
    if (d.tracks == 0 || !d.changed || disk_sources[drive].path.empty()) return true;
    int rule = settings.disk_write_back;
    if (rule == DISK_WRITE_NEVER) return true;
    if (rule == DISK_WRITE_ALWAYS) return write_back(drive, DiskWriteTarget::IMAGE, moment);
    if (moment == DiskMoment::UNASKED_EXIT || !disk_change_hooks.question)
        return write_back(drive, DiskWriteTarget::SIDE_FILE, moment);
    if (disk_change_hooks.question(drive)) return write_back(drive, DiskWriteTarget::IMAGE, moment);
    // Discarded. At the program's end the exit path must not keep them after all; a disk that is
    // being replaced keeps its mark, in case the new image does not load and it stays.
    if (moment == DiskMoment::EXIT) d.changed = false;
    return true;
}

bool keep_all_disk_changes(DiskMoment moment) {
    bool kept_a = keep_disk_changes(0, moment);
    bool kept_b = keep_disk_changes(1, moment);
    bool kept_tape = keep_tape_changes(moment);
    return kept_a && kept_b && kept_tape;
}
