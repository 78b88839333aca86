#include "media/file_loading.h"

#include "host/controls.h"
#include "host/settings.h"
#include "host/startup.h"
#include "machine/memory.h"
#include "media/disk_explorer.h"
#include "media/disk_image.h"
#include "media/file_names.h"
#include "media/save_slots.h"
#include "media/snapshot.h"
#include "media/zip_archive.h"
#include "menu/cheats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

int last_load_result;

namespace {

constexpr int PATH_COPY_MAX = 256; // the loaders name the game from at most this much of a path
constexpr int FILE_PATH_MAX = SETTINGS_PATH_MAX + GAME_NAME_MAX + 32;
constexpr int NOT_LOADED = 1; // archive without a suitable member, or it could not be used

struct ExtensionType {
    const char* extension;
    int type;
};

constexpr ExtensionType EXTENSION_TYPES[] = {
    {".sna", FILE_SNAPSHOT}, {".snz", FILE_SNAPSHOT}, {".dsk", FILE_DISK},
    {".dsz", FILE_DISK},     {".kbd", FILE_KEYMAP},   {".joy", FILE_JOYSTICK},
    {".cht", FILE_CHEATS},   {".zip", FILE_ARCHIVE},  {".set", FILE_SETTINGS},
};

struct CommentEntry {
    std::string name;
    std::string file;
};
std::vector<CommentEntry> comment_index;

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// The game is named after the file chosen (for an archive, the archive itself), before anything is
// loaded: a failed load has still changed the current game. Only a "." in the file name itself
// starts an extension, so "./disk/game" names the game "game".
void name_game_after(const char* path) {
    char copy[PATH_COPY_MAX + 1];
    std::snprintf(copy, sizeof copy, "%s", path);
    char* dot = std::strrchr(copy, '.');
    char* slash = std::strrchr(copy, '/');
    if (dot && (!slash || dot > slash)) *dot = 0;
    set_game_name(copy);
}

// A member written to "BASE/unzip.tmp", so the image reader takes it like any file.
bool write_temporary_image(const char* path, const uint8_t* data, size_t length) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool ok = std::fwrite(data, 1, length, file) == length;
    if (std::fclose(file) != 0) ok = false;
    if (!ok) std::remove(path);
    return ok;
}

} // namespace

int file_type(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot) return FILE_OTHER;
    for (const ExtensionType& entry : EXTENSION_TYPES)
        if (strcasecmp(dot, entry.extension) == 0) return entry.type;
    return FILE_OTHER;
}

int load_file(const char* path, int kind, char drive) {
    last_load_result = 0;
    if (!file_exists(path)) {
        last_load_result = RESULT_OPEN_FAILED;
        return -1;
    }
    int result = 0;
    switch (file_type(path)) {
    case FILE_SNAPSHOT: result = load_game_snapshot(path, false); break;
    case FILE_DISK: result = load_game_disk(path, drive, false); break;
    case FILE_KEYMAP: result = load_kbd_file(path); break;
    case FILE_JOYSTICK: result = load_joy_file(path); break;
    case FILE_SETTINGS: load_settings_file(path); break;
    case FILE_CHEATS: load_cht_file(path); break;
    case FILE_ARCHIVE:
        if (kind == FILE_SNAPSHOT)
            result = load_game_snapshot(path, true);
        else if (kind == FILE_DISK)
            result = load_game_disk(path, drive, true);
        break;
    default: break;
    }
    last_load_result = result;
    return result == 0 ? 1 : -1;
}

int load_game_snapshot(const char* path, bool from_archive) {
    name_game_after(path);
    int result;
    if (!from_archive) {
        result = load_snapshot(path);
    } else {
        const char* member = find_archive_member(path, "sna");
        if (!member) return NOT_LOADED;
        size_t length = 0;
        uint8_t* block = extract_archive_member(path, member, &length);
        if (!block) return NOT_LOADED;
        // A member is always an uncompressed snapshot, whatever its name.
        result = load_snapshot_data(block, length);
        std::free(block);
    }
    if (result == 0) load_game_files();
    return result;
}

int load_game_disk(const char* path, char drive, bool from_archive) {
    name_game_after(path);
    const char* image = path;
    char temporary[FILE_PATH_MAX];
    std::snprintf(temporary, sizeof temporary, "%s/unzip.tmp", settings.base_dir);
    if (from_archive) {
        const char* member = find_archive_member(path, "dsk");
        if (!member) return NOT_LOADED;
        size_t length = 0;
        uint8_t* block = extract_archive_member(path, member, &length);
        if (!block) return NOT_LOADED;
        // The temporary name does not end in ".dsz": the member is read as an uncompressed image.
        bool written = write_temporary_image(temporary, block, length);
        std::free(block);
        if (!written) return NOT_LOADED;
        image = temporary;
    }

    int result;
    if (drive == 'B' || drive == 'b') {
        result = load_disk_image(image, drive_b);
    } else {
        if (settings.cpc_reset_load_disk) reset_machine();
        result = load_disk_image(image, drive_a);
        // The explorer lists what is in drive A now: the catalogue is read from the same file,
        // before the temporary file goes; a failed load leaves the drive and the list empty.
        if (result == RESULT_OK)
            scan_disk_catalogue(image);
        else
            clear_disk_catalogue();
    }
    // The temporary file goes for both drives: drive B must not leave it behind either.
    if (from_archive) std::remove(temporary);
    if (result == RESULT_OK && drive != 'B' && drive != 'b') load_game_files();
    return result;
}

void load_game_files() {
    char path[FILE_PATH_MAX];
    std::snprintf(path, sizeof path, "%s/%s.kbd", settings.kbd_dir, game_name);
    if (file_exists(path)) load_kbd_file(path);
    std::snprintf(path, sizeof path, "%s/joy/%s.joy", settings.base_dir, game_name);
    if (file_exists(path)) load_joy_file(path);
    // A game without a cheat list has no cheats: the reader clears the list first.
    std::snprintf(path, sizeof path, "%s/cht/%s.cht", settings.base_dir, game_name);
    load_cht_file(path);
    load_game_settings();
}

void build_comment_index() {
    comment_index.clear();
    char dir_path[FILE_PATH_MAX];
    std::snprintf(dir_path, sizeof dir_path, "%s/txt", settings.base_dir);
    DIR* dir = opendir(dir_path);
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.') continue;
        char path[FILE_PATH_MAX + 256];
        std::snprintf(path, sizeof path, "%s/%s", dir_path, name);
        struct stat st;
        if (stat(path, &st) != 0 || S_ISDIR(st.st_mode)) continue;
        const char* dot = std::strrchr(name, '.');
        if (!dot || strcasecmp(dot, ".txt") != 0) continue;
        std::string bare(name, dot);
        bool listed = false;
        for (const CommentEntry& known : comment_index)
            if (strcasecmp(known.name.c_str(), bare.c_str()) == 0) listed = true;
        if (!listed) comment_index.push_back({bare, name});
    }
    closedir(dir);
}

bool find_comment_line(const char* path, char line[COMMENT_LINE_MAX + 1]) {
    line[0] = 0;
    std::string name = bare_name(path);
    if (name.empty()) return false;
    for (const CommentEntry& entry : comment_index) {
        if (strcasecmp(entry.name.c_str(), name.c_str()) != 0) continue;
        char file_path[FILE_PATH_MAX + 256];
        std::snprintf(file_path, sizeof file_path, "%s/txt/%s", settings.base_dir, entry.file.c_str());
        FILE* file = std::fopen(file_path, "r");
        if (!file) continue;
        bool got = std::fgets(line, COMMENT_LINE_MAX + 1, file) != nullptr;
        std::fclose(file);
        if (!got) {
            line[0] = 0;
            return false;
        }
        line[std::strcspn(line, "\n")] = 0;
        line[std::strcspn(line, "\r")] = 0;
        return line[0] != 0;
    }
    return false;
}
