/*
 * Keeps the current game's slot snapshots and their pictures on disk, and the slot records in
 * session.save_slots in step with them. Paths are built from session.game_name at the moment of
 * use, so set_game_name must have named the game before a slot is saved, loaded or deleted; it
 * also rescans the files into the records. Saving and deleting then update just the record they
 * touch. The requester's previews take a separate path: build_thumbnail_index lists the save
 * directory once, and find_thumbnail searches that list.
 */
#include "session/save_slots.h"

#include "session/session.h"
#include "host/display.h"
#include "host/png_image.h"
#include "base/safe_file.h"
#include "session/settings.h"
#include "media/file_names.h"
#include "session/machine_files.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace {

// Room for a directory, a name and the fixed text around it. The longest slot picture path adds
// "/save/sav_" (10), 245 bytes of name and "_4.png" (6) to its directory: 261 of the 288 bytes
// allowed here.
constexpr int SLOT_PATH_MAX = SETTINGS_PATH_MAX + GAME_NAME_MAX + 32;
constexpr const char SLOT_PREFIX[] = "sav_";
constexpr size_t SLOT_PREFIX_LEN = sizeof SLOT_PREFIX - 1;

bool valid_slot(int n) {
    return n >= 0 && n < SAVE_SLOT_COUNT;
}

void slot_file_path(char* path, int n) {
    std::snprintf(path, SLOT_PATH_MAX, "%s/sav_%s_%d.snz", settings.save_dir, slot_game_name(session.game_name).c_str(),
                  n);
}
// Thumbnails are written below the base directory and read and removed in the save directory;
// with the default directories both name the same file.
void thumbnail_write_path(char* path, int n) {
    std::snprintf(path, SLOT_PATH_MAX, "%s/save/sav_%s_%d.png", settings.base_dir,
                  slot_game_name(session.game_name).c_str(), n);
}
void thumbnail_read_path(char* path, int n) {
    std::snprintf(path, SLOT_PATH_MAX, "%s/sav_%s_%d.png", settings.save_dir, slot_game_name(session.game_name).c_str(),
                  n);
}

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// The slot records point at the display's thumbnail surfaces (which exist once it is open).
SDL_Surface* slot_thumbnail(int n) {
    // Set at each use, because the session record starts with null pointers, before there are
    // surfaces to point at.
    session.save_slots[n].thumbnail = display.slot_thumbnails[n];
    return session.save_slots[n].thumbnail;
}

} // namespace

std::string slot_game_name(const char* game) {
    size_t length = std::strlen(game);
    if (length <= SLOT_GAME_NAME_MAX) return std::string(game, length);
    // FNV-1a over the whole name: names that share their first bytes still part.
    uint32_t hash = 2166136261u;
    // The cast matters where char is signed: a byte above 127 would be sign-extended, change the
    // hash and so the names of existing files.
    for (size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<uint8_t>(game[i])) * 16777619u;
    // game[kept] is the first byte dropped. With a two-byte character at 235 and 236, kept starts
    // at 236, finds a continuation byte and steps back to 235, so both bytes go and the result is
    // 244 bytes long.
    size_t kept = SLOT_GAME_NAME_MAX - SLOT_NAME_HASH_LENGTH;
    // Never half a UTF-8 character: its continuation bytes go with it.
    while (kept > 0 && (static_cast<uint8_t>(game[kept]) & 0xC0) == 0x80) --kept;
    char tail[SLOT_NAME_HASH_LENGTH + 1];
    std::snprintf(tail, sizeof tail, "~%08x", static_cast<unsigned>(hash));
    return std::string(game, kept) + tail;
}

int save_slot(int n) {
    if (!valid_slot(n)) return RESULT_NO_SUCH_SLOT;
    char path[SLOT_PATH_MAX];
    slot_file_path(path, n);
    // The new slot goes to a temporary file that replaces the old one only once it is complete:
    // a full card or an unwritable file never costs the user the save they had.
    SafeFile file;
    if (!safe_file_begin(file, path)) return write_failure_result(file.error);
    int written = write_snapshot_gzip(safe_file_take_fd(file), snapshot_machine());
    // The commit also has to run after a failed write, to be told not to replace the old file. The
    // writer's own result is then returned in preference to the file's error.
    if (!safe_file_commit(file, written == RESULT_OK))
        return written != RESULT_OK ? written : write_failure_result(file.error);

    struct stat st;
    if (stat(path, &st) != 0) return 0;
    SaveSlot& slot = session.save_slots[n];
    slot.saved_time = static_cast<uint32_t>(st.st_mtime);
    slot.used = 1;
    // Cleared first, so that the flag is set again only when the new picture has been written.
    slot.has_thumbnail = 0;

    char picture[SLOT_PATH_MAX];
    thumbnail_write_path(picture, n);
    SDL_Surface* thumbnail = slot_thumbnail(n);
    if (thumbnail && display.frame_surface && write_slot_thumbnail(thumbnail, picture)) {
        slot.has_thumbnail = 1;
    } else {
        // The old picture belongs to the save just replaced: never show it for the new one.
        std::remove(picture);
    }
    return 0;
}

int load_slot(int n) {
    if (!valid_slot(n)) return RESULT_NO_SUCH_SLOT;
    char path[SLOT_PATH_MAX];
    slot_file_path(path, n);
    return load_snapshot(path);
}

int delete_slot(int n) {
    if (!valid_slot(n)) return RESULT_NO_SUCH_SLOT;
    char path[SLOT_PATH_MAX];
    slot_file_path(path, n);
    int result = std::remove(path);
    // When the file cannot be removed, the record and the picture stay, and the slot still shows
    // as used.
    if (result != 0) return result;
    SaveSlot& slot = session.save_slots[n];
    slot.saved_time = 0;
    slot.used = 0;
    slot.has_thumbnail = 0;
    char picture[SLOT_PATH_MAX];
    thumbnail_read_path(picture, n);
    if (file_exists(picture)) std::remove(picture);
    return 0;
}

void set_game_name(const char* file_name) {
    const char* slash = std::strrchr(file_name, '/');
    const char* part = slash ? slash + 1 : file_name;
    size_t length = std::strlen(part);
    // A slot file loaded as a snapshot keeps the game it belongs to: sav_GAME_2 is GAME.
    if (std::strncmp(part, SLOT_PREFIX, SLOT_PREFIX_LEN) == 0) {
        // The last underscore is taken, so a game name may hold some itself: sav_MY_GAME_2 gives
        // MY_GAME. A name such as sav_2 has none after the prefix and stays whole.
        const char* last = std::strrchr(part + SLOT_PREFIX_LEN, '_');
        if (last && last[1] >= '0' && last[1] <= '5') {
            part += SLOT_PREFIX_LEN;
            length = static_cast<size_t>(last - part);
        }
    }
    if (length >= GAME_NAME_MAX) length = GAME_NAME_MAX - 1;
    // memmove, as file_name may point into session.game_name itself.
    std::memmove(session.game_name, part, length);
    session.game_name[length] = 0;
    if (session.game_name[0] == 0) std::snprintf(session.game_name, sizeof session.game_name, "default");

    // Must follow the naming above, since the slot paths are built from the new name.
    for (int n = 0; n < SAVE_SLOT_COUNT; ++n) {
        SaveSlot& slot = session.save_slots[n];
        char path[SLOT_PATH_MAX];
        slot_file_path(path, n);
        struct stat st;
        if (stat(path, &st) != 0) {
            slot.used = 0;
            slot.has_thumbnail = 0;
            slot.saved_time = 0;
            continue;
        }
        slot.saved_time = static_cast<uint32_t>(st.st_mtime);
        slot.used = 1;
        char picture[SLOT_PATH_MAX];
        thumbnail_read_path(picture, n);
        SDL_Surface* thumbnail = slot_thumbnail(n);
        // The flag is set only if the picture was really read; otherwise the surface may still
        // hold another game's.
        slot.has_thumbnail = thumbnail && file_exists(picture) && load_png_into(thumbnail, picture);
    }

    char comment[SLOT_PATH_MAX];
    std::snprintf(comment, sizeof comment, "%s/txt/%s.txt", settings.base_dir, session.game_name);
    session.has_comment = file_exists(comment) ? 1 : 0;
}

void build_thumbnail_index() {
    // Emptied before the directory is opened: without a save directory there are no previews,
    // rather than old ones.
    session.thumbnail_index.clear();
    DIR* dir = opendir(settings.save_dir);
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.') continue;
        char path[SLOT_PATH_MAX];
        std::snprintf(path, sizeof path, "%s/%s", settings.save_dir, name);
        struct stat st;
        if (stat(path, &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (!has_extension(name, ".png") || std::strncmp(name, SLOT_PREFIX, SLOT_PREFIX_LEN) != 0) continue;
        const char* last = std::strrchr(name + SLOT_PREFIX_LEN, '_');
        if (!last) continue;
        std::string game(name + SLOT_PREFIX_LEN, last);
        bool listed = false;
        // The first file met stands for its game, whichever slot it belongs to; letter case is
        // ignored, as in find_thumbnail.
        for (const PreviewEntry& known : session.thumbnail_index)
            if (strcasecmp(known.game.c_str(), game.c_str()) == 0) listed = true;
        if (!listed) session.thumbnail_index.push_back({game, name});
    }
    closedir(dir);
}

int find_thumbnail(const char* path, SDL_Surface* preview) {
    // Shortened like the slot files' names, because the index holds the names as they stand in
    // those files.
    std::string name = slot_game_name(bare_name(path).c_str());
    if (name.empty() || !preview) return 0;
    for (const PreviewEntry& entry : session.thumbnail_index) {
        if (strcasecmp(entry.game.c_str(), name.c_str()) != 0) continue;
        char picture[SLOT_PATH_MAX];
        std::snprintf(picture, sizeof picture, "%s/save/%s", settings.base_dir, entry.file.c_str());
        // Checked again here, since a picture may have been deleted after the index was built.
        if (file_exists(picture) && load_png_into(preview, picture)) return 1;
    }
    return 0;
}
