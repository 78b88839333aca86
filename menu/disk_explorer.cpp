/*
 * Shows the names in the disk catalogue as a scrolling list and types the run command for the one
 * picked. disk_explorer runs the screen: draw_explorer paints from explorer_list, and
 * explorer_input passes buttons to explorer_handle, which moves the selection or names an action.
 * As a screen step can only say stay, leave or quit, explorer_end carries whether a name was typed
 * back to disk_explorer.
 */
#include "menu/disk_explorer.h"

#include "host/display.h"
#include "menu/gui.h"
#include "menu/menu_loop.h"
#include "media/disk_writer.h"
#include "session/disk_catalogue.h"
#include "session/session.h"

#include <cstdio>
#include <string>

ExplorerList explorer_list;

namespace {

// The header's two lines, then the list.
constexpr int EXPLORER_X = 50;
constexpr int HEADER_Y = 5;
constexpr int HEADER_WIDTH = 55;  // characters up to 8 pixels before the frame
constexpr int EXPLORER_Y = 30;
constexpr int EXPLORER_NAME_WIDTH = 32;
constexpr int EXPLORER_BLANK_WIDTH = 53;

// Points into the string it is given, so it is valid only while that path is unchanged.
// "disks/a.dsk" has its slash at 5 and gives "a.dsk"; a path without a slash is returned whole.
const char* last_part(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// Which disk this is (its file) and the room left on it.
void draw_header() {
    const std::string& path = disk_sources[0].path;
    char text[GAME_NAME_MAX + 16];
    // A disk without a source path is shown under the game's name instead.
    std::snprintf(text, sizeof text, "Disk A: %s", path.empty() ? session.game_name : last_part(path));
    char shown[GAME_NAME_MAX + 16];
    fit_in_middle(shown, sizeof shown, text, HEADER_WIDTH);
    gui_print(EXPLORER_X, HEADER_Y, shown, gui_rgb(255, 255, 255));
    // Reuses the buffer for the second line, which is possible because the first has already been
    // printed from `shown`.
    explorer_header_detail(text, sizeof text);
    gui_print(EXPLORER_X, HEADER_Y + GUI_LINE_HEIGHT, text, gui_rgb(255, 255, 0));
}

void draw_explorer() {
    gui_draw_menu_background();
    draw_header();
    const uint16_t highlight = gui_rgb(0, 255, 255);
    const uint16_t normal = gui_rgb(128, 128, 255);
    for (int row = 0; row < EXPLORER_ROWS; ++row) {
        int index = explorer_list.top + row;
        char line[EXPLORER_BLANK_WIDTH + 1] = "";
        int y = EXPLORER_Y + GUI_LINE_HEIGHT * row;
        // Rows past the last name are still printed, as blanks across the wider column, so the
        // loop always covers the full window.
        if (index < disk_catalogue.count) {
            std::snprintf(line, sizeof line, "%s", disk_catalogue.names[index]);
            pad_with_spaces(line, EXPLORER_NAME_WIDTH);
            gui_print(EXPLORER_X, y, line, index == explorer_list.selection ? highlight : normal);
        } else {
            pad_with_spaces(line, EXPLORER_BLANK_WIDTH);
            gui_print(EXPLORER_X, y, line, highlight);
        }
    }
}

// How the list ended, for disk_explorer to answer.
ExplorerResult explorer_end = ExplorerResult::left;

ScreenStep explorer_input(ButtonMask combination, uint32_t) {
    switch (explorer_handle(combination)) {
    case ExplorerAction::quit_program:
        return ScreenStep::quit;
    case ExplorerAction::leave:
        // The button that left must not act again in the menu the explorer returns to.
        wait_for_release();
        explorer_end = ExplorerResult::left;
        return ScreenStep::leave;
    case ExplorerAction::type_name:
        // The selection is a valid index here only because disk_explorer refuses an empty
        // catalogue and explorer_handle stays within its count. The wait that follows keeps the
        // picking button from acting on whatever runs next.
        type_run_name(disk_catalogue.names[explorer_list.selection]);
        wait_for_release();
        explorer_end = ExplorerResult::typed;
        return ScreenStep::leave;
    case ExplorerAction::none:
        break;
    }
    return ScreenStep::stay;
}

constexpr Screen EXPLORER_SCREEN = {explorer_input, draw_explorer, ScreenReading::presses, 0, 0, nullptr};

}  // namespace

// A negative free_kb leaves the room out of the text. One file with 12 free gives "1 file, 12K
// free"; three files with -1 give "3 files".
void explorer_header_detail(char* text, int size) {
    const int files = disk_catalogue.count;
    const char* noun = files == 1 ? "file" : "files";
    if (disk_catalogue.free_kb >= 0)
        std::snprintf(text, size_t(size), "%d %s, %dK free", files, noun, disk_catalogue.free_kb);
    else
        std::snprintf(text, size_t(size), "%d %s", files, noun);
}

// Expects at least one name in the catalogue, since A and B pick without checking the count. The
// chord comes first, then SELECT; UP and DOWN come before Y, A and B, so a direction held with one
// of those only moves.
ExplorerAction explorer_handle(ButtonMask combination) {
    const ButtonMask quit =
        button_bit(BUTTON_START) | button_bit(BUTTON_LTRIGGER) | button_bit(BUTTON_RTRIGGER);
    if ((combination & quit) == quit) return ExplorerAction::quit_program;
    if (combination & button_bit(BUTTON_SELECT)) return ExplorerAction::leave;
    int& selection = explorer_list.selection;
    int& top = explorer_list.top;
    if (combination & button_bit(BUTTON_UP)) {
        if (selection > 0) --selection;
        // The window follows the selection by the least amount: going up, the selected name
        // becomes the top row; going down, it becomes the bottom row. Moves stop at both ends of
        // the list and do not wrap.
        if (selection < top) top = selection;
    } else if (combination & button_bit(BUTTON_DOWN)) {
        if (selection < disk_catalogue.count - 1) ++selection;
        if (selection >= top + EXPLORER_ROWS) top = selection - (EXPLORER_ROWS - 1);
    } else if (combination & button_bit(BUTTON_Y)) {
        return ExplorerAction::leave;
    } else if (combination & (button_bit(BUTTON_A) | button_bit(BUTTON_B))) {
        // A and B both pick, as they do in the file requester.
        return ExplorerAction::type_name;
    }
    return ExplorerAction::none;
}

ExplorerResult disk_explorer() {
    // An empty catalogue never opens the screen, which the picking code relies on.
    if (disk_catalogue.count == 0) return ExplorerResult::left;
    // Each opening starts at the first name, and the result is reset with it so that an earlier
    // "typed" cannot be returned again.
    explorer_list = {};
    explorer_end = ExplorerResult::left;
    // The B that opened the list from the main menu is still down: it must not pick the first name.
    wait_for_release();
    if (run_screen(EXPLORER_SCREEN) == ScreenEnd::quit) return ExplorerResult::quit;
    return explorer_end;
}
