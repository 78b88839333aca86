#include "session/disk_catalogue.h"

#include "session/session.h"
#include "base/safe_file.h"
#include "machine/cpc_keys.h"
#include "media/disk_image.h"
#include "session/save_slots.h"
#include "session/settings.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

DiskCatalogue disk_catalogue;
RunCommands run_commands;

namespace {

// The two AMSDOS formats: nine 512-byte sectors a track, 1 KB blocks, a 64-entry directory in
// blocks 0 and 1, that is the first four sectors of the first track after the reserved ones.
struct DiskFormat {
    const char* name;
    uint8_t first_sector;    // R of the first sector on both sides
    uint8_t reserved_tracks; // system tracks in front of the data area (the CP/M loader)
};

constexpr DiskFormat DISK_FORMATS[] = {
    {"data", 0xC1, 0},
    {"system", 0x41, 2},
};

constexpr uint32_t FORMAT_SECTORS = 9;
constexpr uint32_t FORMAT_SECTOR_BYTES = 512;
constexpr int DIRECTORY_ENTRIES = 64;
constexpr int DIRECTORY_ENTRY_BYTES = 32;

// A directory entry: user number (0xE5 unused), name and extension with attribute bits in bit 7,
// extent number.
constexpr int ENTRY_USER = 0;
constexpr int ENTRY_NAME = 1;
constexpr int ENTRY_NAME_BYTES = 8;
constexpr int ENTRY_EXT = 9;
constexpr int ENTRY_EXT_BYTES = 3;
constexpr int ENTRY_EXTENT = 12;
constexpr uint8_t ENTRY_UNUSED = 0xE5;
constexpr uint8_t ATTRIBUTE_BIT = 0x80;

constexpr const char* COMMAND_CPM = "|CPM";
constexpr const char* START_COMMANDS[] = {"RUN\"", "|CPM", "CAT"};
constexpr int START_COMMAND_COUNT = 3;

// Typing starts after this many 100 ms steps: the menu is gone and the firmware reads keys again.
constexpr int COMMAND_COUNTDOWN = 1;
constexpr int AUTO_START_COUNTDOWN = 12;
constexpr int EXPLORER_COUNTDOWN = 10;

const Sector* find_sector(const Track& track, uint8_t r, uint8_t h) {
    for (uint32_t k = 0; k < track.sector_count; ++k)
        if (track.sector[k].chrn[2] == r && track.sector[k].chrn[1] == h) return &track.sector[k];
    return nullptr;
}

bool lists_sector(const Track& track, uint8_t r) {
    for (uint32_t k = 0; k < track.sector_count; ++k)
        if (track.sector[k].chrn[2] == r) return true;
    return false;
}

// The one format whose first sector ID track 0 side 0 lists with nine sectors, or null when
// none or both do. Real disks are imaged with 40 to 42 tracks and often two sides; the
// directory is read from side 0 whatever the rest of the image holds.
const DiskFormat* match_format(const Drive& drive) {
    if (drive.tracks == 0) return nullptr;
    const Track& first = drive.track[0][0];
    if (first.sector_count != FORMAT_SECTORS) return nullptr;
    const DiskFormat* found = nullptr;
    int matches = 0;
    for (const DiskFormat& format : DISK_FORMATS) {
        if (!lists_sector(first, format.first_sector)) continue;
        if (drive.tracks <= format.reserved_tracks) continue;
        found = &format;
        ++matches;
    }
    return matches == 1 ? found : nullptr;
}

// The 32 bytes of directory entry i, or null when its sector is missing or does not hold 512
// bytes inside its track's data.
const uint8_t* directory_entry(const Drive& drive, const DiskFormat& format, int i) {
    uint32_t offset = uint32_t(i) * DIRECTORY_ENTRY_BYTES;
    uint32_t logical = offset / FORMAT_SECTOR_BYTES;
    uint32_t track_number = format.reserved_tracks + logical / FORMAT_SECTORS;
    if (track_number >= drive.tracks) return nullptr;
    const Track& track = drive.track[track_number][0];
    const Sector* sector = find_sector(track, uint8_t(format.first_sector + logical % FORMAT_SECTORS), 0);
    if (!sector || !track.data) return nullptr;
    if (sector->data + FORMAT_SECTOR_BYTES > track.data + track.size) return nullptr;
    return sector->data + offset % FORMAT_SECTOR_BYTES;
}

// "NAME.EXT" with trailing blanks cut from both parts and the attribute bits cleared. A name
// byte 0 ends the text early; `control` tells whether any shown byte is below 32.
void displayed_name(const uint8_t* entry, char name[CATALOGUE_NAME_BYTES], bool& control) {
    int length = 0;
    auto add_part = [&](int from, int bytes) {
        int end = bytes;
        while (end > 0 && (entry[from + end - 1] & ~ATTRIBUTE_BIT) == ' ') --end;
        for (int k = 0; k < end; ++k) name[length++] = char(entry[from + k] & ~ATTRIBUTE_BIT);
    };
    add_part(ENTRY_NAME, ENTRY_NAME_BYTES);
    name[length++] = '.';
    add_part(ENTRY_EXT, ENTRY_EXT_BYTES);
    name[length] = 0;
    control = false;
    for (int k = 0; k < length && name[k]; ++k)
        if (uint8_t(name[k]) < 32) control = true;
}

struct DirectoryFile {
    uint8_t user;
    uint8_t extent;
    int entry;  // the directory entry that represents the file
    char name[CATALOGUE_NAME_BYTES];
    bool control;
};

void read_catalogue(const Drive& drive, const DiskFormat& format) {
    DirectoryFile files[DIRECTORY_ENTRIES];
    int file_count = 0;
    for (int i = 0; i < DIRECTORY_ENTRIES; ++i) {
        const uint8_t* entry = directory_entry(drive, format, i);
        if (!entry) break;  // the entries from an unreadable block on count as empty
        if (entry[ENTRY_USER] == ENTRY_UNUSED) continue;
        DirectoryFile file{entry[ENTRY_USER], entry[ENTRY_EXTENT], i, {}, false};
        displayed_name(entry, file.name, file.control);
        // A file longer than one extent has an entry per 16 KB: it is listed once, where its
        // lowest extent stands. The same name under another user number is another file.
        DirectoryFile* same = nullptr;
        for (int k = 0; k < file_count; ++k)
            if (files[k].user == file.user && std::strcmp(files[k].name, file.name) == 0) same = &files[k];
        if (!same)
            files[file_count++] = file;
        else if (file.extent < same->extent)
            *same = file;
    }
    // Directory order of the representing entries.
    bool any_control = false;
    for (int i = 0; i < DIRECTORY_ENTRIES; ++i)
        for (int k = 0; k < file_count; ++k) {
            if (files[k].entry != i || disk_catalogue.count >= CATALOGUE_MAX) continue;
            std::memcpy(disk_catalogue.names[disk_catalogue.count++], files[k].name, CATALOGUE_NAME_BYTES);
            any_control = any_control || files[k].control;
        }
    // A disk with a protection scheme or a non-AMSDOS layout shows sector data as a directory:
    // dozens of names full of control codes. Such a disk is started from CP/M-like loaders.
    if (disk_catalogue.count > CATALOGUE_GARBAGE_COUNT && any_control) {
        clear_disk_catalogue();
        disk_catalogue.unusable = 1;
    }
}

bool equals_cpm(const char* command) { return strcasecmp(command, COMMAND_CPM) == 0; }

// The extension of a catalogue name ("" for "NAME."), or null when it has no dot.
const char* extension_of(const char* name) {
    const char* dot = std::strchr(name, '.');
    return dot ? dot + 1 : nullptr;
}

const char* first_with_extension(const char* extension) {
    for (int i = 0; i < disk_catalogue.count; ++i) {
        const char* ext = extension_of(disk_catalogue.names[i]);
        if (ext && strcasecmp(ext, extension) == 0) return disk_catalogue.names[i];
    }
    return nullptr;
}

void type_run(const char* name, bool enter, int countdown) {
    char text[AUTO_TYPE_MAX + 8];
    std::snprintf(text, sizeof text, "RUN\"%s%s", name, enter ? "\n" : "");
    start_auto_type(text, countdown);
}

}  // namespace

int load_run_commands() {
    run_commands.lines.clear();
    std::string path = std::string(settings.base_dir) + "/run.txt";
    FILE* file = safe_file_read_stream(path.c_str(), RUN_FILE_MAX);
    if (!file) return 1;
    char line[RUN_LINE_MAX + 1];
    while (std::fgets(line, sizeof line, file)) {
        size_t length = std::strlen(line);
        // A longer line keeps its first 511 characters; the rest of it is no line of its own.
        if (length > 0 && line[length - 1] != '\n') {
            int c;
            while ((c = std::fgetc(file)) != EOF && c != '\n') {
            }
        }
        line[std::strcspn(line, "\n")] = 0;
        line[std::strcspn(line, "\r")] = 0;
        if (line[0] == '#') continue;
        char* equals = std::strchr(line, '=');
        if (!equals) continue;
        *equals = 0;
        run_commands.lines.push_back({line, equals + 1});
    }
    std::fclose(file);
    return 0;
}

const char* find_run_command(const char* game) {
    for (auto entry = run_commands.lines.rbegin(); entry != run_commands.lines.rend(); ++entry)
        if (strcasecmp(entry->game.c_str(), game) == 0) return entry->command.c_str();
    return nullptr;
}

void clear_disk_catalogue() {
    std::memset(disk_catalogue.names, 0, sizeof disk_catalogue.names);
    disk_catalogue.count = 0;
    disk_catalogue.unusable = 0;
}

int scan_disk_catalogue(const char* path) {
    clear_disk_catalogue();
    int result = 1;
    Drive& drive = disk_catalogue.scan_drive;
    if (load_disk_image(path, drive) == RESULT_OK) result = scan_disk_catalogue_of(drive);
    eject_disk(disk_catalogue.scan_drive);
    return result;
}

int scan_disk_catalogue_of(const Drive& drive) {
    clear_disk_catalogue();
    const DiskFormat* format = match_format(drive);
    if (!format) return 1;
    read_catalogue(drive, *format);
    return 0;
}

void type_start_command(int command_number) {
    if (command_number == 1 || command_number == 2) {
        char text[8];
        std::snprintf(text, sizeof text, "%s\n", START_COMMANDS[command_number]);
        start_auto_type(text, COMMAND_COUNTDOWN);
        return;
    }
    const char* command = find_run_command(session.game_name);
    if (!command) command = session.game_name;
    if (equals_cpm(command))
        start_auto_type(COMMAND_CPM, COMMAND_COUNTDOWN);
    else
        type_run(command, false, COMMAND_COUNTDOWN);
}

int auto_start_disk() {
    bool enter = settings.host_explore_disk == 3;
    if (const char* command = find_run_command(session.game_name)) {
        if (equals_cpm(command))
            start_auto_type(enter ? "|CPM\n" : COMMAND_CPM, AUTO_START_COUNTDOWN);
        else
            type_run(command, enter, AUTO_START_COUNTDOWN);
        return 1;
    }
    const char* name = first_with_extension("BAS");
    if (!name) name = first_with_extension("");
    if (!name) name = first_with_extension("BIN");
    if (name) {
        type_run(name, enter, AUTO_START_COUNTDOWN);
        return 1;
    }
    if (disk_catalogue.unusable) {
        start_auto_type(enter ? "|CPM\n" : COMMAND_CPM, AUTO_START_COUNTDOWN);
        return 1;
    }
    return 0;
}

void type_run_name(const char* name) {
    type_run(name, false, EXPLORER_COUNTDOWN);
}
