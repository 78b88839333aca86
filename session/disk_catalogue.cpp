#include "session/disk_catalogue.h"

#include "session/session.h"
#include "base/safe_file.h"
#include "machine/cpc_keys.h"
#include "media/disk_image.h"
#include "session/save_slots.h"
#include "session/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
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
    int blocks;              // 1 KB blocks of the 40-track format AMSDOS uses, directory included
};

constexpr DiskFormat DISK_FORMATS[] = {
    {"data", 0xC1, 0, 180},
    {"system", 0x41, 2, 171},
};
constexpr int DIRECTORY_BLOCKS = 2;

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
constexpr int ENTRY_RECORDS = 15;  // 128-byte records held by this extent, up to 128
constexpr int ENTRY_BLOCKS = 16;   // then sixteen one-byte block numbers
constexpr int ENTRY_BLOCK_COUNT = 16;
constexpr uint8_t USER_LAST = 15;  // higher user numbers are labels and time stamps, not files
constexpr uint8_t ENTRY_UNUSED = 0xE5;
constexpr uint8_t ENTRY_LABEL = 0x20;  // CP/M's directory label: the disk's name, no file
constexpr uint8_t ATTRIBUTE_BIT = 0x80;

constexpr uint32_t BLOCK_BYTES = 1024;
constexpr uint32_t RECORD_BYTES = 128;
constexpr int EXTENT_RECORDS_MAX = 128;
constexpr int FILE_EXTENTS_MAX = 32;             // 512 KB: more than any disk of these formats
constexpr size_t PROGRAM_READ_MAX = 64 * 1024;   // a BASIC program is below 42 KB

// Locomotive BASIC's tokens of the keywords that start another program by name.
constexpr uint8_t TOKEN_CHAIN = 0x85;
constexpr uint8_t TOKEN_LOAD = 0xA8;
constexpr uint8_t TOKEN_MERGE = 0xAB;
constexpr uint8_t TOKEN_RUN = 0xCA;
constexpr size_t REFERENCE_NAME_MAX = 16;  // characters read of a quoted name
constexpr int AMSDOS_NAME_BYTES = 8;       // a name with all of them may be a title cut short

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

// The byte at `offset` of the data area and the rest of its 512-byte sector, or null when the
// sector is missing or does not hold 512 bytes inside its track's data.
const uint8_t* data_area_byte(const Drive& drive, const DiskFormat& format, uint32_t offset) {
    uint32_t logical = offset / FORMAT_SECTOR_BYTES;
    uint32_t track_number = format.reserved_tracks + logical / FORMAT_SECTORS;
    if (track_number >= drive.tracks) return nullptr;
    const Track& track = drive.track[track_number][0];
    const Sector* sector = find_sector(track, uint8_t(format.first_sector + logical % FORMAT_SECTORS), 0);
    if (!sector || !track.data) return nullptr;
    if (sector->data + FORMAT_SECTOR_BYTES > track.data + track.size) return nullptr;
    return sector->data + offset % FORMAT_SECTOR_BYTES;
}

// The 32 bytes of directory entry i, or null when its sector cannot be read.
const uint8_t* directory_entry(const Drive& drive, const DiskFormat& format, int i) {
    return data_area_byte(drive, format, uint32_t(i) * DIRECTORY_ENTRY_BYTES);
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

// The entry of `user`'s file `name` for extent number `extent`, or null.
const uint8_t* extent_entry(const Drive& drive, const DiskFormat& format, uint8_t user, const char* name,
                            int extent) {
    for (int i = 0; i < DIRECTORY_ENTRIES; ++i) {
        const uint8_t* entry = directory_entry(drive, format, i);
        if (!entry) return nullptr;
        if (entry[ENTRY_USER] != user || entry[ENTRY_EXTENT] != extent) continue;
        char shown[CATALOGUE_NAME_BYTES];
        bool control;
        displayed_name(entry, shown, control);
        if (std::strcmp(shown, name) == 0) return entry;
    }
    return nullptr;
}

// A file's bytes, extent after extent as far as they are in order and readable, at most `limit`.
// Block 0 holds the directory and ends a list; a block past the disk ends the file.
std::vector<uint8_t> file_content(const Drive& drive, const DiskFormat& format, uint8_t user, const char* name,
                                  size_t limit) {
    std::vector<uint8_t> content;
    for (int extent = 0; extent < FILE_EXTENTS_MAX; ++extent) {
        const uint8_t* entry = extent_entry(drive, format, user, name, extent);
        if (!entry) break;
        uint32_t left = std::min<uint32_t>(entry[ENTRY_RECORDS], EXTENT_RECORDS_MAX) * RECORD_BYTES;
        for (int b = 0; b < ENTRY_BLOCK_COUNT && left > 0; ++b) {
            uint8_t block = entry[ENTRY_BLOCKS + b];
            if (block == 0) return content;
            for (uint32_t half = 0; half < BLOCK_BYTES && left > 0; half += FORMAT_SECTOR_BYTES) {
                const uint8_t* data = data_area_byte(drive, format, block * BLOCK_BYTES + half);
                if (!data) return content;
                uint32_t take = std::min(left, FORMAT_SECTOR_BYTES);
                if (content.size() + take > limit) take = uint32_t(limit - content.size());
                content.insert(content.end(), data, data + take);
                left -= take;
                if (content.size() >= limit) return content;
            }
        }
        if (entry[ENTRY_RECORDS] < EXTENT_RECORDS_MAX) break;  // the last extent is not full
    }
    return content;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The quoted name after a keyword at `at` (blanks allowed before the quote), upper case, without
// the cassette's "!" and a drive's "A:"; "" when no quote follows.
std::string quoted_name(const std::vector<uint8_t>& text, size_t at) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size() || text[at] != '"') return "";
    std::string name;
    for (++at; at < text.size() && name.size() < REFERENCE_NAME_MAX; ++at) {
        uint8_t c = text[at];
        if (c == '"' || c < ' ' || c >= 0x7F) break;
        name += upper(char(c));
    }
    size_t start = name.find_first_not_of(" !");
    name = start == std::string::npos ? "" : name.substr(start);
    if (name.size() >= 2 && name[1] == ':') name = name.substr(2);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// Whether `word` stands at `at` in any letter case and no letter follows it.
bool word_at(const std::vector<uint8_t>& text, size_t at, const char* word) {
    size_t length = std::strlen(word);
    if (at + length > text.size()) return false;
    for (size_t k = 0; k < length; ++k)
        if (upper(char(text[at + k])) != word[k]) return false;
    if (at > 0 && std::isalpha(text[at - 1])) return false;
    return at + length == text.size() || !std::isalpha(text[at + length]);
}

// The names a BASIC program gives to RUN", CHAIN" (CHAIN MERGE" too) and LOAD", in a tokenised
// program (the keywords' tokens) or one saved as ASCII text (the keywords' letters).
std::vector<std::string> referenced_names(const std::vector<uint8_t>& text) {
    std::vector<std::string> names;
    auto add = [&](size_t after) {
        std::string name = quoted_name(text, after);
        if (!name.empty()) names.push_back(name);
    };
    for (size_t at = 0; at < text.size(); ++at) {
        uint8_t c = text[at];
        if (c == TOKEN_RUN || c == TOKEN_LOAD) {
            add(at + 1);
        } else if (c == TOKEN_CHAIN) {
            size_t after = at + 1;
            while (after < text.size() && text[after] == ' ') ++after;
            add(after < text.size() && text[after] == TOKEN_MERGE ? after + 1 : after);
        } else if (word_at(text, at, "RUN") || word_at(text, at, "LOAD")) {
            add(at + (text[at] == 'R' || text[at] == 'r' ? 3 : 4));
        } else if (word_at(text, at, "CHAIN")) {
            size_t after = at + 5;
            while (after < text.size() && text[after] == ' ') ++after;
            add(word_at(text, after, "MERGE") ? after + 5 : after);
        }
    }
    return names;
}

// The name part of a catalogue name ("NAME" of "NAME.EXT").
std::string name_part(const char* name) {
    const char* dot = std::strchr(name, '.');
    return std::string(name, dot ? size_t(dot - name) : std::strlen(name));
}

// Whether a name given to RUN" or LOAD" finds the catalogue's `name`: the same name part, and
// the same extension or none (AMSDOS then tries the name bare, .BAS and .BIN).
bool reference_finds(const std::string& reference, const char* name) {
    size_t dot = reference.find('.');
    std::string part = reference.substr(0, dot);
    if (strcasecmp(part.c_str(), name_part(name).c_str()) != 0) return false;
    if (dot == std::string::npos) return true;
    const char* ext = std::strchr(name, '.');
    return ext && strcasecmp(reference.c_str() + dot + 1, ext + 1) == 0;
}

bool is_basic(const char* name) {
    const char* dot = std::strchr(name, '.');
    return dot && strcasecmp(dot + 1, "BAS") == 0;
}

// Marks every BASIC program that another BASIC program on the disk names.
void mark_loaded_programs(const Drive& drive, const DiskFormat& format, const uint8_t users[CATALOGUE_MAX]) {
    for (int i = 0; i < disk_catalogue.count; ++i) {
        if (!is_basic(disk_catalogue.names[i])) continue;
        std::vector<uint8_t> text = file_content(drive, format, users[i], disk_catalogue.names[i], PROGRAM_READ_MAX);
        for (const std::string& reference : referenced_names(text))
            for (int k = 0; k < disk_catalogue.count; ++k)
                if (k != i && is_basic(disk_catalogue.names[k]) && reference_finds(reference, disk_catalogue.names[k]))
                    disk_catalogue.loaded_by_other[k] = 1;
    }
}

void read_catalogue(const Drive& drive, const DiskFormat& format) {
    DirectoryFile files[DIRECTORY_ENTRIES];
    int file_count = 0;
    bool block_used[256] = {};
    for (int i = 0; i < DIRECTORY_ENTRIES; ++i) {
        const uint8_t* entry = directory_entry(drive, format, i);
        if (!entry) break;  // the entries from an unreadable block on count as empty
        if (entry[ENTRY_USER] == ENTRY_UNUSED) continue;
        if (entry[ENTRY_USER] <= USER_LAST)
            for (int k = 0; k < ENTRY_BLOCK_COUNT; ++k) block_used[entry[ENTRY_BLOCKS + k]] = true;
        DirectoryFile file{entry[ENTRY_USER], entry[ENTRY_EXTENT], i, {}, false};
        displayed_name(entry, file.name, file.control);
        if (file.user == ENTRY_LABEL) {
            if (!disk_catalogue.label[0] && !file.control) {
                std::string label = name_part(file.name);
                std::snprintf(disk_catalogue.label, CATALOGUE_NAME_BYTES, "%s", label.c_str());
            }
            continue;
        }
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
    // Free: the blocks after the directory that no file's entry names.
    disk_catalogue.free_kb = 0;
    for (int block = DIRECTORY_BLOCKS; block < format.blocks; ++block) disk_catalogue.free_kb += !block_used[block];
    // Directory order of the representing entries.
    bool any_control = false;
    uint8_t users[CATALOGUE_MAX] = {};
    for (int i = 0; i < DIRECTORY_ENTRIES; ++i)
        for (int k = 0; k < file_count; ++k) {
            if (files[k].entry != i || disk_catalogue.count >= CATALOGUE_MAX) continue;
            users[disk_catalogue.count] = files[k].user;
            std::memcpy(disk_catalogue.names[disk_catalogue.count++], files[k].name, CATALOGUE_NAME_BYTES);
            any_control = any_control || files[k].control;
        }
    // A disk with a protection scheme or a non-AMSDOS layout shows sector data as a directory:
    // dozens of names full of control codes. Such a disk is started from CP/M-like loaders.
    if (disk_catalogue.count > CATALOGUE_GARBAGE_COUNT && any_control) {
        clear_disk_catalogue();
        disk_catalogue.unusable = 1;
        return;
    }
    mark_loaded_programs(drive, format, users);
}

bool equals_cpm(const char* command) { return strcasecmp(command, COMMAND_CPM) == 0; }

// The extension of a catalogue name ("" for "NAME."), or null when it has no dot.
const char* extension_of(const char* name) {
    const char* dot = std::strchr(name, '.');
    return dot ? dot + 1 : nullptr;
}

bool has_extension_of(int i, const char* extension) {
    const char* ext = extension_of(disk_catalogue.names[i]);
    return ext && strcasecmp(ext, extension) == 0;
}

// The programs a disk starts with, in the order they are preferred.
constexpr const char* PROGRAM_EXTENSIONS[] = {"BAS", "", "BIN"};

// Whether the catalogue's name part `part` begins `title` as a name of its own: the title goes on
// with no letter or digit, unless the part has all eight characters (a longer title cut short).
bool begins_title(const std::string& part, const char* title) {
    if (part.empty() || strncasecmp(part.c_str(), title, part.size()) != 0) return false;
    unsigned char next = static_cast<unsigned char>(title[part.size()]);
    return part.size() >= size_t(AMSDOS_NAME_BYTES) || !std::isalnum(next);
}

int disc_or_disk() {
    for (const char* extension : PROGRAM_EXTENSIONS)
        for (int i = 0; i < disk_catalogue.count; ++i) {
            std::string part = name_part(disk_catalogue.names[i]);
            if (has_extension_of(i, extension) && (strcasecmp(part.c_str(), "DISC") == 0 || strcasecmp(part.c_str(), "DISK") == 0))
                return i;
        }
    return -1;
}

int named_after_the_title() {
    int found = -1;
    size_t found_length = 0;
    for (const char* extension : {"BAS", "BIN"})
        for (int i = 0; i < disk_catalogue.count; ++i) {
            if (!has_extension_of(i, extension)) continue;
            std::string part = name_part(disk_catalogue.names[i]);
            bool begins = begins_title(part, session.game_name) ||
                          (disk_catalogue.label[0] && begins_title(part, disk_catalogue.label));
            if (begins && part.size() > found_length) {
                found = i;
                found_length = part.size();
            }
        }
    return found;
}

int only_basic() {
    int found = -1;
    for (int i = 0; i < disk_catalogue.count; ++i) {
        if (!has_extension_of(i, "BAS")) continue;
        if (found >= 0) return -1;
        found = i;
    }
    return found;
}

int basic_no_other_loads() {
    for (int i = 0; i < disk_catalogue.count; ++i)
        if (has_extension_of(i, "BAS") && !disk_catalogue.loaded_by_other[i]) return i;
    return -1;
}

int first_program() {
    for (const char* extension : PROGRAM_EXTENSIONS)
        for (int i = 0; i < disk_catalogue.count; ++i)
            if (has_extension_of(i, extension)) return i;
    return -1;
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

int start_program_of_disk() {
    for (int (*rule)() : {disc_or_disk, named_after_the_title, only_basic, basic_no_other_loads, first_program})
        if (int found = rule(); found >= 0) return found;
    return -1;
}

void clear_disk_catalogue() {
    std::memset(disk_catalogue.names, 0, sizeof disk_catalogue.names);
    std::memset(disk_catalogue.loaded_by_other, 0, sizeof disk_catalogue.loaded_by_other);
    std::memset(disk_catalogue.label, 0, sizeof disk_catalogue.label);
    disk_catalogue.count = 0;
    disk_catalogue.unusable = 0;
    disk_catalogue.free_kb = -1;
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
    // What the automatic start would type, without ENTER; the game's file name is no name on
    // the disk, so without a program RUN" waits for the player's.
    const char* command = find_run_command(session.game_name);
    if (!command) {
        int program = start_program_of_disk();
        if (program >= 0)
            command = disk_catalogue.names[program];
        else
            command = disk_catalogue.unusable ? COMMAND_CPM : "";
    }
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
    int program = start_program_of_disk();
    if (program >= 0) {
        type_run(disk_catalogue.names[program], enter, AUTO_START_COUNTDOWN);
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
