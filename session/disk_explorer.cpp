#include "session/disk_explorer.h"

#include "machine/cpc_keys.h"
#include "host/display.h"
#include "base/safe_file.h"
#include "session/settings.h"
#include "session/startup.h"
#include "media/disk_image.h"
#include "session/save_slots.h"
#include "menu/button_repeat.h"
#include "menu/gui.h"
#include "menu/main_menu.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

char disk_catalogue[CATALOGUE_MAX][CATALOGUE_NAME_BYTES];
int catalogue_count;
int catalogue_unusable;
int explorer_selection;
int explorer_top;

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

constexpr int EXPLORER_X = 50;
constexpr int EXPLORER_Y = 5;
constexpr int EXPLORER_NAME_WIDTH = 32;
constexpr int EXPLORER_BLANK_WIDTH = 53;

struct RunCommand {
    std::string game;
    std::string command;
};
std::vector<RunCommand> run_commands;  // in file order: the last line for a game is found first

// The image the scan reads, apart from drive A: the same reader and its checks, its own copy.
Drive scan_drive;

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
            if (files[k].entry != i || catalogue_count >= CATALOGUE_MAX) continue;
            std::memcpy(disk_catalogue[catalogue_count++], files[k].name, CATALOGUE_NAME_BYTES);
            any_control = any_control || files[k].control;
        }
    // A disk with a protection scheme or a non-AMSDOS layout shows sector data as a directory:
    // dozens of names full of control codes. Such a disk is started from CP/M-like loaders.
    if (catalogue_count > CATALOGUE_GARBAGE_COUNT && any_control) {
        clear_disk_catalogue();
        catalogue_unusable = 1;
    }
}

bool equals_cpm(const char* command) { return strcasecmp(command, COMMAND_CPM) == 0; }

// The extension of a catalogue name ("" for "NAME."), or null when it has no dot.
const char* extension_of(const char* name) {
    const char* dot = std::strchr(name, '.');
    return dot ? dot + 1 : nullptr;
}

const char* first_with_extension(const char* extension) {
    for (int i = 0; i < catalogue_count; ++i) {
        const char* ext = extension_of(disk_catalogue[i]);
        if (ext && strcasecmp(ext, extension) == 0) return disk_catalogue[i];
    }
    return nullptr;
}

void type_run(const char* name, bool enter, int countdown) {
    char text[AUTO_TYPE_MAX + 8];
    std::snprintf(text, sizeof text, "RUN\"%s%s", name, enter ? "\n" : "");
    start_auto_type(text, countdown);
}

void draw_explorer() {
    gui_draw_menu_background();
    const uint16_t highlight = gui_rgb(0, 255, 255);
    const uint16_t normal = gui_rgb(128, 128, 255);
    for (int row = 0; row < EXPLORER_ROWS; ++row) {
        int index = explorer_top + row;
        char line[EXPLORER_BLANK_WIDTH + 1] = "";
        int y = EXPLORER_Y + GUI_LINE_HEIGHT * row;
        if (index < catalogue_count) {
            std::snprintf(line, sizeof line, "%s", disk_catalogue[index]);
            pad_with_spaces(line, EXPLORER_NAME_WIDTH);
            gui_print(EXPLORER_X, y, line, index == explorer_selection ? highlight : normal);
        } else {
            pad_with_spaces(line, EXPLORER_BLANK_WIDTH);
            gui_print(EXPLORER_X, y, line, highlight);
        }
    }
    display_flip();
}

}  // namespace

int load_run_commands() {
    run_commands.clear();
    std::string path = std::string(settings.base_dir) + "/run.txt";
    FILE* file = safe_file_open_text(path.c_str());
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
        run_commands.push_back({line, equals + 1});
    }
    std::fclose(file);
    return 0;
}

const char* find_run_command(const char* game) {
    for (auto entry = run_commands.rbegin(); entry != run_commands.rend(); ++entry)
        if (strcasecmp(entry->game.c_str(), game) == 0) return entry->command.c_str();
    return nullptr;
}

void clear_disk_catalogue() {
    std::memset(disk_catalogue, 0, sizeof disk_catalogue);
    catalogue_count = 0;
    catalogue_unusable = 0;
}

int scan_disk_catalogue(const char* path) {
    clear_disk_catalogue();
    int result = 1;
    if (load_disk_image(path, scan_drive) == RESULT_OK) result = scan_disk_catalogue_of(scan_drive);
    eject_disk(scan_drive);
    return result;
}

int scan_disk_catalogue_of(const Drive& drive) {
    clear_disk_catalogue();
    const DiskFormat* format = match_format(drive);
    if (!format) return 1;
    read_catalogue(drive, *format);
    return 0;
}

void type_start_command() {
    if (main_menu_state.command == 1 || main_menu_state.command == 2) {
        char text[8];
        std::snprintf(text, sizeof text, "%s\n", START_COMMANDS[main_menu_state.command]);
        start_auto_type(text, COMMAND_COUNTDOWN);
        return;
    }
    const char* command = find_run_command(game_name);
    if (!command) command = game_name;
    if (equals_cpm(command))
        start_auto_type(COMMAND_CPM, COMMAND_COUNTDOWN);
    else
        type_run(command, false, COMMAND_COUNTDOWN);
}

int auto_start_disk() {
    explorer_selection = 0;
    bool enter = settings.host_explore_disk == 3;
    if (const char* command = find_run_command(game_name)) {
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
    if (catalogue_unusable) {
        start_auto_type(enter ? "|CPM\n" : COMMAND_CPM, AUTO_START_COUNTDOWN);
        return 1;
    }
    return disk_explorer();
}

ExplorerAction explorer_handle(ButtonMask combination) {
    const ButtonMask quit = button_bit(BUTTON_START) | button_bit(BUTTON_LTRIGGER) | button_bit(BUTTON_RTRIGGER);
    if ((combination & quit) == quit) return ExplorerAction::quit_program;
    if (combination & button_bit(BUTTON_SELECT)) return ExplorerAction::leave;
    if (combination & button_bit(BUTTON_UP)) {
        if (explorer_selection > 0) --explorer_selection;
        if (explorer_selection < explorer_top) explorer_top = explorer_selection;
    } else if (combination & button_bit(BUTTON_DOWN)) {
        if (explorer_selection < catalogue_count - 1) ++explorer_selection;
        if (explorer_selection >= explorer_top + EXPLORER_ROWS) explorer_top = explorer_selection - (EXPLORER_ROWS - 1);
    } else if (combination & button_bit(BUTTON_Y)) {
        return ExplorerAction::leave;
    } else if (combination & button_bit(BUTTON_B)) {
        return ExplorerAction::type_name;
    }
    return ExplorerAction::none;
}

int disk_explorer() {
    if (catalogue_count == 0) return 0;
    explorer_selection = 0;
    explorer_top = 0;
    ButtonRepeat repeat;
    for (;;) {
        draw_explorer();
        ButtonMask combination = next_combination(repeat, true);
        if (quit_requested()) return EXPLORER_QUIT;
        switch (explorer_handle(combination)) {
        case ExplorerAction::quit_program:
            return EXPLORER_QUIT;
        case ExplorerAction::leave:
            // The button that left must not act again in the menu the explorer returns to.
            wait_for_release();
            return 0;
        case ExplorerAction::type_name:
            type_run(disk_catalogue[explorer_selection], false, EXPLORER_COUNTDOWN);
            wait_for_release();
            return 1;
        case ExplorerAction::none:
            break;
        }
    }
}
