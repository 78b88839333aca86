#include "menu/file_requester.h"

#include "host/display.h"
#include "base/safe_file.h"
#include "session/settings.h"
#include "session/file_loading.h"
#include "session/save_slots.h"
#include "menu/menu_loop.h"
#include "menu/font.h"
#include "menu/gui.h"
#include "menu/virtual_keyboard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <utility>

FileRequesterState file_requester_state;

namespace {

// Start directories below the working directory, one per kind a requester is opened for, what
// its title calls the kind (a disk image adds its drive), and its name in the folders file.
struct RequestedKind {
    int kind;
    const char* start_dir;
    const char* title;
    const char* folder_key;
};

constexpr RequestedKind REQUESTED_KINDS[] = {
    {FILE_SNAPSHOT, "/snap/", "Load Snapshot", "snapshot"},
    {FILE_DISK,     "/disk/", "Load Disk",     "disk"},
    {FILE_KEYMAP,   "/kbd/",  "Load Key map",  "keymap"},
    {FILE_JOYSTICK, "/joy/",  "Load Joystick", "joystick"},
    {FILE_CHEATS,   "/cht/",  "Load Cheats",   "cheats"},
    {FILE_SETTINGS, "/set/",  "Load Settings", "settings"},
    {FILE_TAPE,     "/tape/", "Load Tape",     "tape"},
};
static_assert(sizeof REQUESTED_KINDS / sizeof REQUESTED_KINDS[0] == REQUESTER_KINDS);
constexpr int DISK_SLOT = 1;

constexpr const char* PARENT_NAME = "..";
constexpr int PARENT_VIEW_OFFSET = 3;  // lines shown above the directory just left

// Screen layout: the list on the left, 8 pixels in from the help picture's frame; on the right
// the title, the folder, the delete question and the thumbnail; the comment line at the bottom.
constexpr int LIST_X = 8;
constexpr int LIST_Y = 15;
constexpr int LIST_AREA_WIDTH = GUI_CHAR_WIDTH * REQUESTER_NAME_WIDTH;
constexpr int LIST_AREA_HEIGHT = 200;
constexpr int SIDE_X = 186;
constexpr int SIDE_WIDTH = 33;  // characters from SIDE_X to 8 pixels before the frame
constexpr int TITLE_Y = 15;
constexpr int FOLDER_LABEL_Y = 35;
constexpr int FOLDER_Y = 45;
constexpr int THUMB_X = 180;
constexpr int THUMB_Y = 135;
constexpr int COMMENT_X = 10;
constexpr int COMMENT_Y = 222;
constexpr int DELETE_TITLE_X = SIDE_X;
constexpr int DELETE_TITLE_Y = 70;
constexpr int DELETE_CONFIRM_X = SIDE_X;
constexpr int DELETE_CONFIRM_Y = 80;
constexpr const char* EMPTY_FOLDER_TEXT = "No files here";

// The folders each kind was last used in, kept between runs: "KEY=FOLDER" lines.
constexpr const char* FOLDERS_FILE = "set/folders.txt";
constexpr int FOLDERS_LINE_MAX = REQUESTER_PATH_MAX + 32;
constexpr int KEYBOARD_DY = -90;  // the virtual keyboard sits above its base position, over the list

// The space bar's character on the virtual keyboard, taken as B.
constexpr int KEYBOARD_SPACE = 32;

int slot_of(int kind) {
    for (int i = 0; i < REQUESTER_KINDS; ++i)
        if (REQUESTED_KINDS[i].kind == kind) return i;
    return DISK_SLOT;
}

std::string folders_path() { return std::string(settings.base_dir) + "/" + FOLDERS_FILE; }

// A folder from the folders file is taken only when it is one now: an absolute path to a
// directory, ending in '/' and short enough to go deeper from.
bool usable_folder(const char* path) {
    size_t length = std::strlen(path);
    if (length < 2 || path[0] != '/' || path[length - 1] != '/' || length + 1 > REQUESTER_PATH_MAX / 2) return false;
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void read_folders_file() {
    FILE* file = safe_file_open_text(folders_path().c_str());
    if (!file) return;
    char line[FOLDERS_LINE_MAX];
    while (std::fgets(line, sizeof line, file)) {
        // A line too long for the buffer is no folder of ours: its pieces are skipped.
        if (!std::strchr(line, '\n') && !std::feof(file)) {
            int c;
            while ((c = std::fgetc(file)) != EOF && c != '\n') {
            }
            continue;
        }
        line[std::strcspn(line, "\r\n")] = 0;
        char* equals = std::strchr(line, '=');
        if (!equals) continue;
        *equals = 0;
        for (int i = 0; i < REQUESTER_KINDS; ++i)
            if (std::strcmp(line, REQUESTED_KINDS[i].folder_key) == 0 && usable_folder(equals + 1))
                std::snprintf(file_requester_state.directories[i], REQUESTER_PATH_MAX, "%s", equals + 1);
    }
    std::fclose(file);
}

// Written whenever a kind's folder changes; a card without set/ keeps them for this run only.
void write_folders_file() {
    SafeFile safe;
    FILE* file = safe_file_open_stream(safe, folders_path().c_str(), "w");
    if (!file) return;
    bool ok = true;
    for (int i = 0; i < REQUESTER_KINDS; ++i)
        ok = std::fprintf(file, "%s=%s\n", REQUESTED_KINDS[i].folder_key, file_requester_state.directories[i]) >= 0 && ok;
    safe_file_close_stream(safe, file, ok);
}

void remember_folder(int slot, const char* dir) {
    if (std::strcmp(file_requester_state.directories[slot], dir) == 0) return;
    std::snprintf(file_requester_state.directories[slot], REQUESTER_PATH_MAX, "%s", dir);
    write_folders_file();
}

void build_remembered_dirs() {
    char cwd[REQUESTER_PATH_MAX / 2];
    if (!getcwd(cwd, sizeof cwd)) std::snprintf(cwd, sizeof cwd, ".");
    // The root as working directory would give "//snap/".
    if (std::strcmp(cwd, "/") == 0) cwd[0] = 0;
    for (int i = 0; i < REQUESTER_KINDS; ++i) {
        std::snprintf(file_requester_state.directories[i], REQUESTER_PATH_MAX, "%s%s", cwd, REQUESTED_KINDS[i].start_dir);
        file_requester_state.kind_file_index[i] = 0;
    }
    read_folders_file();
    file_requester_state.directories_built = true;
}

// A byte of Shift JIS that starts a two-byte character.
bool shift_jis_lead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }

// The sort key of the next byte: the second byte of a Shift JIS pair and the lead byte stay as
// they are, so a two-byte character is never changed by the case folding.
int8_t key_byte(uint8_t c, bool& in_pair) {
    // in_pair carries over from one call to the next and belongs to one string. Without it a
    // second byte such as 0x61 would be folded to 0x41 like the letter 'a' and make another
    // character.
    if (in_pair) {
        in_pair = false;
        // The key is signed: bytes from 0x80 up become negative and sort before the letters and
        // digits.
        return int8_t(c);
    }
    if (shift_jis_lead(c)) {
        in_pair = true;
        return int8_t(c);
    }
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
    return int8_t(c);
}

bool sorts_before(const RequesterList& list, int a, int b) {
    const RequesterEntry& x = list.entries[a];
    const RequesterEntry& y = list.entries[b];
    if (x.directory != y.directory) return x.directory;
    return compare_sort_keys(x.name, y.name) < 0;
}

// Quicksort of order[lo..hi]; the smaller part recursively, so the depth stays logarithmic.
void quicksort(RequesterList& list, int lo, int hi) {
    while (lo < hi) {
        // The pivot is an entry number, not a position, so it stays the same entry while order is
        // swapped around. Both scans stop at entries equal to it, which keeps them inside lo..hi.
        int pivot = list.order[lo + (hi - lo) / 2];
        int i = lo, j = hi;
        while (i <= j) {
            while (sorts_before(list, list.order[i], pivot)) ++i;
            while (sorts_before(list, pivot, list.order[j])) --j;
            if (i <= j) std::swap(list.order[i++], list.order[j--]);
        }
        if (j - lo < hi - i) {
            quicksort(list, lo, j);
            lo = i;
        } else {
            quicksort(list, i, hi);
            hi = j;
        }
    }
}

// Directory, regular file, or neither (devices, pipes - a pipe would block the reader forever -
// and links that lead nowhere).
enum class EntryType { directory, file, other };

EntryType entry_type(const char* dir, const dirent* entry) {
    // d_type saves a stat call; only links and file systems that give no type need one, and stat
    // follows the link to its target.
    if (entry->d_type == DT_DIR) return EntryType::directory;
    if (entry->d_type == DT_REG) return EntryType::file;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return EntryType::other;
    char path[REQUESTER_PATH_MAX + REQUESTER_NAME_BYTES];
    std::snprintf(path, sizeof path, "%s%s", dir, entry->d_name);
    struct stat st;
    if (stat(path, &st) != 0) return EntryType::other;
    if (S_ISDIR(st.st_mode)) return EntryType::directory;
    if (S_ISREG(st.st_mode)) return EntryType::file;
    return EntryType::other;
}

bool listed_for(const char* name, int kind) {
    int type = file_type(name);
    return type == kind || (type == FILE_ARCHIVE && kind != FILE_KEYMAP && kind != FILE_JOYSTICK);
}

// Directories are listed with a '/' after the name, except the parent "..".
void add_entry(RequesterList& list, bool directory, const char* name) {
    // The caller keeps count below REQUESTER_MAX_ENTRIES. The '/' added to the name lets
    // enter_directory append it as it stands and keep dir ending in '/'.
    int n = list.count++;
    RequesterEntry& entry = list.entries[n];
    entry.directory = directory;
    bool slash = directory && std::strcmp(name, PARENT_NAME) != 0;
    std::snprintf(entry.name, sizeof entry.name, "%s%s", name, slash ? "/" : "");
    list.order[n] = n;
}

bool is_parent(const RequesterEntry& entry) { return std::strcmp(entry.name, PARENT_NAME) == 0; }

bool has_entries(const RequesterList& list) { return list.count > 0; }

void forget_letter_jump(BrowserState& state) {
    state.jump_letter = 0;
    state.jump_index = 0;
}

void enter_directory(BrowserState& state, RequesterList& list, const char* name) {
    size_t have = std::strlen(state.dir);
    size_t add = std::strlen(name);
    if (have + add + 1 > sizeof state.dir) return;  // deeper than any path a card holds
    std::memcpy(state.dir + have, name, add + 1);
    list_directory(state.dir, state.kind, list);
    file_requester_state.file_index = 0;
    state.top = 0;
    forget_letter_jump(state);
}

void leave_directory(BrowserState& state, RequesterList& list) {
    if (std::strcmp(state.dir, "./") == 0 || std::strcmp(state.dir, "/") == 0) return;
    char parent[REQUESTER_PATH_MAX];
    std::snprintf(parent, sizeof parent, "%s", state.dir);
    size_t length = std::strlen(parent);
    if (length > 0 && parent[length - 1] == '/') parent[--length] = 0;
    char* slash = std::strrchr(parent, '/');
    if (!slash) return;  // a relative path with nothing above it
    char left[REQUESTER_NAME_BYTES];
    std::snprintf(left, sizeof left, "%s/", slash + 1);
    slash[1] = 0;
    std::snprintf(state.dir, sizeof state.dir, "%s", parent);
    list_directory(state.dir, state.kind, list);
    forget_letter_jump(state);
    file_requester_state.file_index = 0;
    state.top = 0;
    for (int line = 0; line < list.count; ++line) {
        if (std::strcmp(listed_entry(list, line).name, left) == 0) {
            file_requester_state.file_index = line;
            state.top = line - PARENT_VIEW_OFFSET;
            break;
        }
    }
}

bool starts_with_letter(const RequesterEntry& entry, int letter) {
    int c = uint8_t(entry.name[0]);
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    return c == letter;
}

// ---- Drawing and the loop. ----

struct Preview {
    int shown_index = -1;  // the line the preview was made for
    bool thumbnail = false;
    bool comment = false;
    char comment_line[COMMENT_LINE_MAX + 1] = "";
};

void update_preview(Preview& preview, const RequesterList& list) {
    if (preview.shown_index == file_requester_state.file_index && has_entries(list)) return;
    preview.shown_index = file_requester_state.file_index;
    preview.thumbnail = preview.comment = false;
    if (!has_entries(list)) return;
    const RequesterEntry& entry = listed_entry(list, file_requester_state.file_index);
    if (entry.directory) return;
    preview.thumbnail = find_thumbnail(entry.name, display.preview_thumbnail) == 1;
    preview.comment = find_comment_line(entry.name, preview.comment_line);
}

// Only ".." or nothing at all: the folder holds no file of the kind and no folder.
bool folder_is_empty(const RequesterList& list) {
    return list.count == 0 || (list.count == 1 && is_parent(listed_entry(list, 0)));
}

void draw_side(const BrowserState& state, char drive) {
    char text[REQUESTER_PATH_MAX + 16];
    std::snprintf(text, sizeof text, "%s", requester_title(state.kind, drive));
    gui_print(SIDE_X, TITLE_Y, text, gui_rgb(255, 255, 255));
    gui_print(SIDE_X, FOLDER_LABEL_Y, "Folder:", gui_rgb(255, 255, 0));
    fit_in_middle(text, sizeof text, state.dir, SIDE_WIDTH);
    gui_print(SIDE_X, FOLDER_Y, text, gui_rgb(128, 128, 255));
}

void draw_requester(const BrowserState& state, const RequesterList& list, const Preview& preview, char drive) {
    // Without the help picture the page is black, not what the menu left on the screen.
    fill_display(0);
    show_help_picture();
    if (preview.comment) {
        char text[COMMENT_LINE_MAX + 4];
        std::snprintf(text, sizeof text, " %s ", preview.comment_line);
        char shown[REQUESTER_COMMENT_WIDTH * 2 + 2];
        // A longer line is cut and ends with one blank, like a short one.
        if (cut_to_width(shown, sizeof shown - 1, text, REQUESTER_COMMENT_WIDTH)) std::strcat(shown, " ");
        gui_print(COMMENT_X, COMMENT_Y, shown, gui_rgb(255, 255, 0));
    }
    gui_restore_background(LIST_X, LIST_Y, LIST_AREA_WIDTH, LIST_AREA_HEIGHT);
    if (preview.thumbnail) gui_blit_at(THUMB_X, THUMB_Y, display.preview_thumbnail);
    draw_side(state, drive);
    const uint16_t highlight = gui_rgb(0, 255, 255);
    const uint16_t normal = gui_rgb(128, 128, 255);
    for (int row = 0; row < REQUESTER_ROWS; ++row) {
        int line = state.top + row;
        if (line >= list.count) break;
        char shown[REQUESTER_NAME_WIDTH * 2 + 1];
        fit_requester_name(shown, sizeof shown, listed_entry(list, line).name);
        gui_print(LIST_X, LIST_Y + GUI_LINE_HEIGHT * row, shown, line == file_requester_state.file_index ? highlight : normal);
    }
    if (folder_is_empty(list))
        gui_print(LIST_X, LIST_Y + GUI_LINE_HEIGHT * list.count, EMPTY_FOLDER_TEXT, gui_rgb(255, 255, 0));
    if (state.keyboard_shown) {
        virtual_keyboard_place(0, KEYBOARD_DY);
        virtual_keyboard_draw();
    }
}

// RTRIGGER on a file: nothing goes before the player presses B on its own.
ScreenEnd confirm_delete(BrowserState& state, RequesterList& list) {
    remember_folder(slot_of(state.kind), state.dir);
    gui_print(DELETE_TITLE_X, DELETE_TITLE_Y, "Delete a file", gui_rgb(255, 0, 0));
    gui_print(DELETE_CONFIRM_X, DELETE_CONFIRM_Y, "press B to confirm !", gui_rgb(255, 0, 0));
    display_flip();
    wait_for_release();
    ButtonMask answer = 0;
    if (wait_for_answer(answer) == ScreenEnd::quit) return ScreenEnd::quit;
    wait_for_release();
    if (answer & button_bit(BUTTON_B)) browser_delete_highlighted(state, list);
    forget_letter_jump(state);
    return ScreenEnd::leave;
}

// What the virtual keyboard makes of a combination while it is shown; true when the browser is to
// handle the combination (changed to B for the space key). `afresh`: the next combination counts
// at once.
bool keyboard_takes(BrowserState& state, const RequesterList& list, ButtonMask& combination, bool& afresh,
                    uint32_t now_us) {
    if (!state.keyboard_shown || !virtual_keyboard_loaded()) return true;
    int result = virtual_keyboard_select(combination, now_us);
    if (result == KEYBOARD_SPACE) {
        combination |= button_bit(BUTTON_B);
        return true;
    }
    if (result > KEYBOARD_SPACE) {
        browser_letter_jump(state, list, result);
        browser_keep_in_view(state, list);
    } else if (result == VKB_MAIN_MENU || result == VKB_CLOSE) {
        wait_for_release();
        state.keyboard_shown = false;
        afresh = true;
    }
    return false;
}

// One opening of the requester: what its screen works on between two readings.
struct RequesterRun {
    BrowserState state;
    Preview preview;
    int slot;     // the remembered directory of the kind
    char drive;   // where a disk image goes
    int result;   // REQUESTER_ result once the screen is left
};

RequesterRun run;

void requester_draw() {
    update_preview(run.preview, file_requester_state.list);
    draw_requester(run.state, file_requester_state.list, run.preview, run.drive);
}

ScreenStep requester_input(ButtonMask combination, uint32_t time_us) {
    BrowserState& state = run.state;
    RequesterList& list = file_requester_state.list;
    bool afresh = false;
    if (!keyboard_takes(state, list, combination, afresh, time_us))
        return afresh ? ScreenStep::stay_afresh : ScreenStep::stay;
    switch (browser_handle(state, list, combination)) {
    case BrowserAction::none:
        break;
    case BrowserAction::cancelled:
        wait_for_release();
        run.result = REQUESTER_CANCELLED;
        return ScreenStep::leave;
    case BrowserAction::confirm_delete:
        if (confirm_delete(state, list) == ScreenEnd::quit) return ScreenStep::quit;
        run.preview.shown_index = -1;
        return ScreenStep::stay_afresh;
    case BrowserAction::chosen: {
        char path[REQUESTER_PATH_MAX + REQUESTER_NAME_BYTES];
        if (!browser_highlighted_path(state, list, path, sizeof path)) break;
        remember_folder(run.slot, state.dir);
        file_requester_state.kind_file_index[run.slot] = file_requester_state.file_index;
        run.result = load_file(path, state.kind, run.drive);
        wait_for_release();
        return ScreenStep::leave;
    }
    }
    return ScreenStep::stay;
}

// Every reading, releases too: the virtual keyboard sees each new press.
constexpr Screen REQUESTER_SCREEN = {requester_input, requester_draw, ScreenReading::changes, 0, 0, nullptr};

}  // namespace

const char* requester_directory(int kind) {
    if (!file_requester_state.directories_built) build_remembered_dirs();
    return file_requester_state.directories[slot_of(kind)];
}

void reset_requester_directories() { file_requester_state.directories_built = false; }

const char* requester_title(int kind, char drive) {
    if (kind == FILE_DISK) return drive == 'B' ? "Load Disk B" : "Load Disk A";
    return REQUESTED_KINDS[slot_of(kind)].title;
}

void fit_requester_name(char* out, int out_size, const char* name) {
    char fitted[REQUESTER_NAME_WIDTH * 2 + 1];
    fit_in_middle(fitted, sizeof fitted, name, REQUESTER_NAME_WIDTH);
    fit_to_width(out, out_size, fitted, REQUESTER_NAME_WIDTH);
}

int compare_sort_keys(const char* a, const char* b) {
    bool pair_a = false, pair_b = false;
    for (;; ++a, ++b) {
        int8_t ka = key_byte(uint8_t(*a), pair_a);
        int8_t kb = key_byte(uint8_t(*b), pair_b);
        // The closing zero has key 0: "ab" comes before "abc", and two names are equal only if
        // they end together. Case does not count: "Game" and "GAME" give 0.
        if (ka != kb) return ka < kb ? -1 : 1;
        if (*a == 0) return 0;
    }
}

const RequesterEntry& listed_entry(const RequesterList& list, int line) { return list.entries[list.order[line]]; }

void list_directory(const char* dir, int kind, RequesterList& list) {
    list.count = 0;
    if (std::strcmp(dir, "/") != 0) add_entry(list, true, PARENT_NAME);
    // ".." is added by hand and left out of the sorted part, so it stays first; names from readdir
    // that start with '.', its own ".." among them, are skipped below.
    const int first_sorted = list.count;
    // A directory that cannot be opened still lists "..", so the player can get out.
    if (DIR* handle = opendir(dir)) {
        while (list.count < REQUESTER_MAX_ENTRIES) {
            const dirent* entry = readdir(handle);
            if (!entry) break;  // also when the directory went away while it was read
            if (entry->d_name[0] == '.') continue;
            EntryType type = entry_type(dir, entry);
            if (type == EntryType::directory)
                add_entry(list, true, entry->d_name);
            else if (type == EntryType::file && listed_for(entry->d_name, kind))
                add_entry(list, false, entry->d_name);
        }
        closedir(handle);
    }
    // Shuffled first, so that a directory already in order does not make the quicksort slow.
    for (int i = list.count - 1; i > first_sorted; --i) {
        int j = first_sorted + std::rand() % (i - first_sorted + 1);
        std::swap(list.order[i], list.order[j]);
    }
    quicksort(list, first_sorted, list.count - 1);
}

BrowserAction browser_handle(BrowserState& state, RequesterList& list, ButtonMask combination) {
    const bool any = has_entries(list);
    const RequesterEntry* entry = any ? &listed_entry(list, file_requester_state.file_index) : nullptr;
    auto held = [&](int button) { return (combination & button_bit(button)) != 0; };
    auto exactly = [&](int button) { return combination == button_bit(button); };
    BrowserAction action = BrowserAction::none;
    if (held(BUTTON_START)) {
        // Without a virtual keyboard there is nothing to show. The START that shows it is not
        // a press on it.
        if (virtual_keyboard_loaded()) {
            state.keyboard_shown = true;
            virtual_keyboard_prime(combination);
        }
    } else if (held(BUTTON_RTRIGGER)) {
        // Before A and B: RTRIGGER + B asks first, it never loads the file.
        if (entry && !entry->directory) action = BrowserAction::confirm_delete;
    } else if (held(BUTTON_A) || held(BUTTON_B)) {
        if (!entry) {
        } else if (!entry->directory) {
            action = BrowserAction::chosen;
        } else if (is_parent(*entry)) {
            leave_directory(state, list);
        } else {
            char name[REQUESTER_NAME_BYTES];
            std::snprintf(name, sizeof name, "%s", entry->name);
            enter_directory(state, list, name);
        }
    } else if (held(BUTTON_X)) {
        leave_directory(state, list);
    } else if (held(BUTTON_Y) || held(BUTTON_SELECT)) {
        action = BrowserAction::cancelled;
    } else if (held(BUTTON_UP)) {
        --file_requester_state.file_index;
        forget_letter_jump(state);
    } else if (held(BUTTON_DOWN)) {
        ++file_requester_state.file_index;
        forget_letter_jump(state);
    } else if (exactly(BUTTON_LEFT)) {
        file_requester_state.file_index -= REQUESTER_PAGE_STEP;
        forget_letter_jump(state);
    } else if (exactly(BUTTON_RIGHT)) {
        file_requester_state.file_index += REQUESTER_PAGE_STEP;
        forget_letter_jump(state);
    }
    browser_keep_in_view(state, list);
    return action;
}

void browser_letter_jump(BrowserState& state, const RequesterList& list, int character) {
    int letter = character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character;
    if (state.jump_letter == letter) {
        int next = state.jump_index + 1;
        if (next < list.count && starts_with_letter(listed_entry(list, next), letter)) {
            file_requester_state.file_index = state.jump_index = next;
            return;
        }
    }
    for (int line = 0; line < list.count; ++line) {
        if (!starts_with_letter(listed_entry(list, line), letter)) continue;
        file_requester_state.file_index = state.jump_index = line;
        state.jump_letter = letter;
        return;
    }
    forget_letter_jump(state);
}

void browser_keep_in_view(BrowserState& state, const RequesterList& list) {
    if (state.top > list.count - REQUESTER_ROWS) state.top = list.count - REQUESTER_ROWS;
    if (state.top < 0) state.top = 0;
    if (file_requester_state.file_index > list.count - 1) file_requester_state.file_index = list.count - 1;
    if (file_requester_state.file_index < 0) file_requester_state.file_index = 0;
    if (file_requester_state.file_index >= state.top + REQUESTER_ROWS) state.top = file_requester_state.file_index - (REQUESTER_ROWS - 1);
    if (file_requester_state.file_index < state.top) state.top = file_requester_state.file_index;
}

bool browser_highlighted_path(const BrowserState& state, const RequesterList& list, char* path, int size) {
    if (!has_entries(list) || file_requester_state.file_index >= list.count) return false;
    int written = std::snprintf(path, size_t(size), "%s%s", state.dir, listed_entry(list, file_requester_state.file_index).name);
    return written >= 0 && written < size;
}

void browser_delete_highlighted(BrowserState& state, RequesterList& list) {
    char path[REQUESTER_PATH_MAX + REQUESTER_NAME_BYTES];
    if (!browser_highlighted_path(state, list, path, sizeof path)) return;
    std::remove(path);
    std::memmove(list.order + file_requester_state.file_index, list.order + file_requester_state.file_index + 1, sizeof(int) * size_t(list.count - file_requester_state.file_index - 1));
    --list.count;
    browser_keep_in_view(state, list);
}

bool cut_to_width(char* out, int out_size, const char* text, int width) {
    return text[append_glyphs(out, out_size, 0, text, width)] != 0;
}

void fit_to_width(char* out, int out_size, const char* text, int width) {
    cut_to_width(out, out_size, text, width);
    int used = int(std::strlen(out));
    uint8_t glyph;
    int glyphs = 0;
    // Counts characters again, since bytes and characters differ; blanks are then added up to
    // width, or fewer if the buffer is full.
    for (const char* p = out; int length = next_glyph(p, glyph); p += length) ++glyphs;
    for (; glyphs < width && used + 1 < out_size; ++glyphs) out[used++] = ' ';
    out[used] = 0;
}

int file_requester(int kind, char drive) {
    const int slot = slot_of(kind);
    requester_directory(kind);
    wait_for_release();

    run = RequesterRun{};
    BrowserState& state = run.state;
    std::snprintf(state.dir, sizeof state.dir, "%s", file_requester_state.directories[slot]);
    state.kind = kind;
    run.slot = slot;
    run.drive = drive;
    RequesterList& list = file_requester_state.list;
    list_directory(state.dir, kind, list);
    build_thumbnail_index();
    build_comment_index();
    // Each kind comes back to the line it had.
    file_requester_state.file_index = file_requester_state.kind_file_index[slot];
    if (file_requester_state.file_index >= list.count) file_requester_state.file_index = 0;
    browser_keep_in_view(state, list);
    ScreenEnd end = run_screen(REQUESTER_SCREEN);
    file_requester_state.kind_file_index[slot] = file_requester_state.file_index;
    if (end == ScreenEnd::quit) return REQUESTER_QUIT;
    return run.result;
}
