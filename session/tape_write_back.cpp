#include "session/tape_write_back.h"

#include "base/safe_file.h"
#include "machine/tape.h"
#include "media/tape_image.h"
#include "session/settings.h"
#include "session/tape_session.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

TapeSource tape_source;

namespace {

constexpr int NAMES_MAX = 1000; // "NAME_1" .. before giving up on a free name

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// No one may write it, whoever runs the program (a check of access rights passes everything for
// the superuser, as which the console runs).
bool read_only(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool has_extension(const std::string& path, const char* extension) {
    const size_t n = std::strlen(extension);
    return path.size() >= n && strcasecmp(path.c_str() + path.size() - n, extension) == 0;
}

std::string without_extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

// `base` + `extension`, or the first free `base`_n + `extension`.
std::string free_name(const std::string& base, const char* extension, int first) {
    std::string path = first == 0 ? base + extension : base + "_" + std::to_string(first) + extension;
    for (int n = first + 1; exists(path) && n < NAMES_MAX; ++n)
        path = base + "_" + std::to_string(n) + extension;
    return path;
}

// Failures go on the screen too, except at an unasked end, when the display may be gone.
void report(const char* text, DiskMoment moment) {
    std::fprintf(stderr, "%s\n", text);
    if (disk_change_hooks.message && moment != DiskMoment::UNASKED_EXIT) disk_change_hooks.message(text);
}

// False when the tape could not be written, so its recording is kept nowhere.
bool write_back(bool side_file, DiskMoment moment) {
    const std::string path = tape_write_path(side_file);
    char text[1200];
    // A file the player made read-only is not written over.
    if (read_only(path)) {
        std::snprintf(text, sizeof text, "Can't save the tape: %s is read-only, the old file is kept",
                      path.c_str());
        report(text, moment);
        return false;
    }
    if (!write_tape_cdt(path)) {
        std::snprintf(text, sizeof text, "Can't save the tape: %s not written, the old file is kept",
                      path.c_str());
        report(text, moment);
        return false;
    }
    std::fprintf(stderr, "Tape written to %s\n", path.c_str());
    tape_deck.recorded = false;
    if (!side_file) {
        tape_source.path = path;
        tape_source.cdt = true;
    }
    return true;
}

} // namespace

void tape_source_note(const char* path, bool from_archive) {
    tape_source.path = path ? path : "";
    tape_source.cdt =
        !from_archive && (has_extension(tape_source.path, ".cdt") || has_extension(tape_source.path, ".tzx"));
    tape_source.inserted = true;
}

void put_blank_tape_in_deck() {
    keep_tape_changes(DiskMoment::REPLACED);
    put_tape_in_deck(blank_tape(BLANK_TAPE_MINUTES));
    tape_source.path.clear();
    tape_source.cdt = false;
    tape_source.inserted = true;
}

std::string tape_write_path(bool side_file) {
    if (tape_source.path.empty()) {
        // The program makes no folders: without tape/ the tape goes into the base folder itself.
        const std::string folder = std::string(settings.base_dir) + "/tape";
        struct stat st;
        const bool has_folder = stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return free_name((has_folder ? folder : std::string(settings.base_dir)) + "/blank", ".cdt", 1);
    }
    const std::string base = without_extension(tape_source.path);
    if (side_file) return free_name(base + ".changed", ".cdt", 0);
    if (tape_source.cdt) return tape_source.path;
    return free_name(base, ".cdt", 0);
}

bool write_tape_cdt(const std::string& path) {
    tape_keep_recording();
    std::vector<uint8_t> bytes;
    if (!write_cdt(tape_deck.tape, bytes)) return false;
    return safe_file_write_all(path.c_str(), bytes.data(), bytes.size());
}

bool keep_tape_changes(DiskMoment moment) {
    tape_keep_recording();
    if (!tape_source.inserted || !tape_deck.recorded || tape_deck.tape.codes.empty()) return true;
    const int rule = settings.disk_write_back;
    if (rule == DISK_WRITE_NEVER) return true;
    if (rule == DISK_WRITE_ALWAYS) return write_back(false, moment);
    if (moment == DiskMoment::UNASKED_EXIT || !disk_change_hooks.question) return write_back(true, moment);
    if (disk_change_hooks.question(TAPE_DECK)) return write_back(false, moment);
    // Discarded. At the program's end the exit path must not keep them after all.
    if (moment == DiskMoment::EXIT) tape_deck.recorded = false;
    return true;
}
