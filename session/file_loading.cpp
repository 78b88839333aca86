#include "session/file_loading.h"

#include "session/rewind.h"
#include "session/session.h"
#include "session/controls.h"
#include "session/settings.h"
#include "machine/machine_reset.h"
#include "machine/memory.h"
#include "base/safe_file.h"
#include "session/disk_catalogue.h"
#include "media/disk_image.h"
#include "session/disk_write_back.h"
#include "media/disk_writer.h"
#include "media/file_names.h"
#include "media/gzip_data.h"
#include "session/save_slots.h"
#include "session/machine_files.h"
#include "media/zip_archive.h"
#include "session/cheat_list.h"
#include "media/cheats.h"
#include "session/tape_session.h"
#include "session/tape_write_back.h"
#include "media/tape_image.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int FILE_PATH_MAX = SETTINGS_PATH_MAX + GAME_NAME_MAX + 32;
// The temporary copy of a disk image taken from an archive, for readers that want a file: created
// exclusively under a fresh name "unzip.handcpc-tmpXXXXXX" in the base directory, of the program's
// own temporary pattern so that one left by a killed program goes at the next start.
constexpr char TEMPORARY_IMAGE_PREFIX[] = "unzip.";

struct ExtensionType {
    const char* extension;
    int type;
};

constexpr ExtensionType EXTENSION_TYPES[] = {
    {".sna", FILE_SNAPSHOT}, {".snz", FILE_SNAPSHOT}, {".dsk", FILE_DISK},
    {".dsz", FILE_DISK},     {".kbd", FILE_KEYMAP},   {".joy", FILE_JOYSTICK},
    {".cht", FILE_CHEATS},   {".zip", FILE_ARCHIVE},  {".set", FILE_SETTINGS},
    {".cdt", FILE_TAPE},     {".tzx", FILE_TAPE},     {".csw", FILE_TAPE},
    {".wav", FILE_TAPE},
};

// The members an archive is searched for, by their own extension.
constexpr char SNAPSHOT_MEMBERS[] = "sna.snz";
constexpr char DISK_MEMBERS[] = "dsk.dsz";
constexpr char TAPE_MEMBERS[] = "cdt.tzx.csw.wav";

// Largest tape file read whole, from an archive: four and a half minutes of 8-bit mono recording
// at 44.1 kHz, or a CDT or CSW file of hours; with the pulses it becomes, as much as the console
// can hold beside the program. A file on the card is read piece by piece and needs no such bound.
constexpr size_t TAPE_FILE_MAX = 12u * 1024 * 1024;
static_assert(TAPE_FILE_MAX <= ARCHIVE_MEMBER_MAX);

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// The game is named after the file's own name (for an archive, the archive itself, not its
// member), whatever the length of the path before it; set_game_name cuts it to the name limit.
// Only after a successful load: a file that fails leaves the running game, and the save slots the
// player sees, as they were.
void name_game_after(const char* path) {
    set_game_name(bare_name(path).c_str());
}

bool is_drive_b(char drive) {
    return drive == 'B' || drive == 'b';
}

// An image written to a fresh temporary file in the base directory, removed when this goes.
class TemporaryImage {
  public:
    TemporaryImage(const uint8_t* data, size_t length) {
        int fd = safe_file_temporary_path(settings.base_dir, TEMPORARY_IMAGE_PREFIX, path_, sizeof path_)
                     ? mkstemp(path_)
                     : -1;
        if (fd < 0) {
            path_[0] = 0;
            return;
        }
        bool ok = true;
        for (size_t done = 0; ok && done < length;) {
            ssize_t n = write(fd, data + done, length - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
        if (close(fd) != 0) ok = false;
        if (!ok) {
            std::remove(path_);
            path_[0] = 0;
        }
    }
    ~TemporaryImage() {
        if (path_[0]) std::remove(path_);
    }
    TemporaryImage(const TemporaryImage&) = delete;
    TemporaryImage& operator=(const TemporaryImage&) = delete;
    // The file's path, or null when it could not be written.
    const char* path() const { return path_[0] ? path_ : nullptr; }

  private:
    char path_[FILE_PATH_MAX];
};

} // namespace

int file_type(const char* path) {
    const char* dot = std::strrchr(base_name(path), '.');
    if (!dot) return FILE_OTHER;
    for (const ExtensionType& entry : EXTENSION_TYPES)
        if (strcasecmp(dot, entry.extension) == 0) return entry.type;
    return FILE_OTHER;
}

namespace {

size_t text_file_bound(int type) {
    switch (type) {
    case FILE_KEYMAP:
    case FILE_JOYSTICK: return CONTROL_FILE_MAX;
    case FILE_SETTINGS: return SETTINGS_FILE_MAX;
    case FILE_CHEATS: return CHT_FILE_MAX;
    default: return 0;
    }
}

}  // namespace

int load_file(const char* path, int kind, char drive) {
    // Only a regular file goes to a reader, and a missing one changes nothing.
    int fd;
    int result = safe_file_open_read(path, fd);
    if (result == RESULT_OK) {
        // The small text files are read whole: one past its bound is refused here with its reason.
        struct stat st;
        const size_t bound = text_file_bound(file_type(path));
        if (bound && fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_size) > bound)
            result = RESULT_TOO_LARGE;
        close(fd);
    }
    if (result == RESULT_OK) {
        switch (file_type(path)) {
        case FILE_SNAPSHOT: result = load_game_snapshot(path, false); break;
        case FILE_DISK: result = load_game_disk(path, drive, false); break;
        case FILE_KEYMAP: result = load_kbd_file(path) == 0 ? RESULT_OK : RESULT_OPEN_FAILED; break;
        case FILE_JOYSTICK: result = load_joy_file(path) == 0 ? RESULT_OK : RESULT_OPEN_FAILED; break;
        case FILE_SETTINGS: load_settings_file(path); break;
        case FILE_CHEATS: load_cht_file(path); break;
        case FILE_TAPE: result = load_game_tape(path, false); break;
        case FILE_ARCHIVE:
            if (kind == FILE_SNAPSHOT) {
                result = load_game_snapshot(path, true);
                if (result == RESULT_NO_MEMBER) result = load_game_tape(path, true);
            } else if (kind == FILE_TAPE)
                result = load_game_tape(path, true);
            else if (kind == FILE_DISK)
                result = load_game_disk(path, drive, true);
            else
                result = RESULT_UNKNOWN_TYPE; // no key map or settings come out of an archive
            break;
        default: result = RESULT_UNKNOWN_TYPE; break;
        }
    }
    session.last_load_result = result;
    if (result == RESULT_OK) return 1;
    std::fprintf(stderr, "Can't load %s: %s.\n", path ? path : "(no file)", result_text(result));
    return -1;
}

int load_game_snapshot(const char* path, bool from_archive) {
    int result;
    if (!from_archive) {
        result = load_snapshot(path);
    } else {
        std::string member;
        std::vector<uint8_t> content;
        result = read_archive_member(ArchiveInput{path, nullptr, 0}, SNAPSHOT_MEMBERS, member, content,
                                     SNAPSHOT_FILE_MAX);
        if (result == RESULT_OK)
            result = load_snapshot_bytes(content.data(), content.size(), has_extension(member.c_str(), ".snz"));
    }
    if (result != RESULT_OK) return result;
    name_game_after(path);
    load_game_files();
    return RESULT_OK;
}

int load_game_disk(const char* path, char drive, bool from_archive) {
    Drive& target = is_drive_b(drive) ? drive_b : drive_a;
    int index = is_drive_b(drive) ? 1 : 0;
    // The disk in the drive goes: what the CPC wrote on it is kept as the player chose, before
    // the file is read, since the file may be the very one those changes are written to. Changes
    // that could not be written anywhere keep their disk in the drive.
    if (!keep_disk_changes(index, DiskMoment::REPLACED)) return RESULT_WRITE_FAILED;
    // The image as it is now: the file's content (unpacked) or the archive member's.
    std::vector<uint8_t> image;
    std::vector<uint8_t> content;
    bool packed;
    int result;
    if (!from_archive) {
        result = safe_file_read_all(path, DSK_FILE_MAX, content);
        packed = has_extension(path, ".dsz");
    } else {
        std::string member;
        result = read_archive_member(ArchiveInput{path, nullptr, 0}, DISK_MEMBERS, member, content, DSK_FILE_MAX);
        packed = has_extension(member.c_str(), ".dsz");
    }
    if (result == RESULT_OK && packed)
        result = gunzip_data(content.data(), content.size(), DSK_FILE_MAX, image);
    else
        image = std::move(content);
    if (result == RESULT_OK) result = load_disk_image_data(image.data(), image.size(), target);
    // A disk that does not load changes nothing: the drive keeps its disk and the machine runs on.
    if (result != RESULT_OK) return result;
    rewind_clear();
    disk_source_note(disk_sources[index], target, path, image.data(), image.size(), from_archive);
    // The disk is written back in its own folder: what a killed write left there goes.
    std::string folder = path;
    size_t slash = folder.find_last_of('/');
    safe_file_remove_orphans(slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash).c_str());

    name_game_after(path);
    if (is_drive_b(drive)) return RESULT_OK;
    // The new disk is in the drive: the restart (when asked for) finds it there.
    if (settings.cpc_reset_load_disk) reset_machine();
    // The explorer lists what is in drive A now, read from the image's file (for an archive
    // member its temporary copy; nothing to list when the copy could not be written).
    if (from_archive) {
        TemporaryImage copy(image.data(), image.size());
        if (copy.path())
            scan_disk_catalogue(copy.path());
        else
            clear_disk_catalogue();
    } else {
        scan_disk_catalogue(path);
    }
    load_game_files();
    return RESULT_OK;
}

int load_game_tape(const char* path, bool from_archive) {
    std::vector<uint8_t> content;
    TapePulses pulses;
    TapeReadResult read;
    if (!from_archive) {
        // A recording is read from its file piece by piece, never whole.
        int fd;
        int result = safe_file_open_read(path, fd);
        if (result != RESULT_OK) return result;
        struct stat st;
        if (fstat(fd, &st) != 0) {
            close(fd);
            return RESULT_READ_FAILED;
        }
        read = read_tape_file(fd, static_cast<uint64_t>(st.st_size), pulses);
        close(fd);
    } else {
        std::string member;
        int result = read_archive_member(ArchiveInput{path, nullptr, 0}, TAPE_MEMBERS, member, content, TAPE_FILE_MAX);
        if (result != RESULT_OK) return result;
        read = read_tape_image(content.data(), content.size(), pulses);
    }
    if (read.code != RESULT_OK) return read.code;
    // Damage before the first pulse leaves nothing to play.
    if (pulses.codes.empty()) return RESULT_TRUNCATED;
    // A tape damaged part-way plays up to the damage, as a real cassette would.
    if (read.ended_early) std::fprintf(stderr, "%s: %s\n", path, read.message.c_str());
    content = {};
    // The tape in the deck goes: what the CPC recorded on it is kept as the player chose.
    keep_tape_changes(DiskMoment::REPLACED);
    put_tape_in_deck(std::move(pulses));
    rewind_clear();
    tape_source_note(path, from_archive);
    name_game_after(path);
    load_game_files();
    // The game's own settings may turn the automatic start off.
    if (settings.tape_autostart) start_tape_autostart();
    return RESULT_OK;
}

int remove_orphaned_temporaries() {
    const std::string base = settings.base_dir;
    const std::string folders[] = {base,           base + "/save", settings.save_dir, base + "/set", "./set",
                                   settings.kbd_dir, base + "/joy", base + "/cht",    base + "/txt",
                                   settings.scr_dir};
    int removed = 0;
    for (size_t i = 0; i < sizeof folders / sizeof folders[0]; ++i) {
        bool seen = false;
        for (size_t j = 0; j < i; ++j) seen = seen || folders[j] == folders[i];
        if (!seen) removed += safe_file_remove_orphans(folders[i].c_str());
    }
    // Disk images are written back where they lie, and the requesters' folders hold games in
    // folders of their own.
    for (const char* tree : {"/disk", "/snap", "/tape"}) removed += safe_file_remove_orphans_below((base + tree).c_str());
    return removed;
}

void load_game_files() {
    char path[FILE_PATH_MAX];
    std::snprintf(path, sizeof path, "%s/%s.kbd", settings.kbd_dir, session.game_name);
    if (file_exists(path)) load_kbd_file(path);
    std::snprintf(path, sizeof path, "%s/joy/%s.joy", settings.base_dir, session.game_name);
    if (file_exists(path)) load_joy_file(path);
    // A game without a cheat list has no cheats: the reader clears the list first.
    std::snprintf(path, sizeof path, "%s/cht/%s.cht", settings.base_dir, session.game_name);
    load_cht_file(path);
    load_game_settings();
}

void build_comment_index() {
    session.comment_index.clear();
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
        for (const PreviewEntry& known : session.comment_index)
            if (strcasecmp(known.game.c_str(), bare.c_str()) == 0) listed = true;
        if (!listed) session.comment_index.push_back({bare, name});
    }
    closedir(dir);
}

bool find_comment_line(const char* path, char line[COMMENT_LINE_MAX + 1]) {
    line[0] = 0;
    std::string name = bare_name(path);
    if (name.empty()) return false;
    for (const PreviewEntry& entry : session.comment_index) {
        if (strcasecmp(entry.game.c_str(), name.c_str()) != 0) continue;
        char file_path[FILE_PATH_MAX + 256];
        std::snprintf(file_path, sizeof file_path, "%s/txt/%s", settings.base_dir, entry.file.c_str());
        FILE* file = safe_file_open_text(file_path);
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
