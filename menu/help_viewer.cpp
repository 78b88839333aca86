/*
 * Loads a text file into help_text once and shows a window of it that starts at help_text.top.
 * run_screen hands button combinations to help_input, where help_scroll moves `top`, and help_draw
 * paints the rows from help_screen_line. The lines stay in memory between openings, and so does
 * the scroll position.
 */
#include "menu/help_viewer.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/result_codes.h"
#include "base/safe_file.h"
#include "host/display.h"
#include "menu/menu_loop.h"
#include "menu/font.h"
#include "menu/gui.h"

HelpText help_text = {{}, 0, false};

namespace {

constexpr int HELP_X = 40;
constexpr int PAGE = HELP_ROWS;

}  // namespace

void load_help_text(const char* path) {
    help_text.lines.clear();
    help_text.top = 0;
    int fd;
    int code = safe_file_open_read(path, fd);
    FILE* file = code == RESULT_OK ? fdopen(fd, "rb") : nullptr;
    // Once fdopen succeeds, fclose closes the descriptor as well; only when it fails must this be
    // done by hand.
    if (code == RESULT_OK && !file) close(fd);
    if (!file) {
        help_text.lines.push_back("no help file found !");
        if (code != RESULT_OPEN_FAILED) help_text.lines.push_back(result_text(code));
        // The message counts as loaded text, so a missing file is not tried again until
        // forget_help_text.
        help_text.loaded = true;
        return;
    }
    // Byte by byte: a line ends at its line feed whatever it holds (NUL bytes included); what
    // passes 511 bytes is passed over, and a carriage return ends the shown text too.
    std::string line;
    bool pending = false;
    size_t read = 0;
    for (int c; int(help_text.lines.size()) < HELP_MAX_LINES && read++ < HELP_FILE_MAX && (c = std::fgetc(file)) != EOF;) {
        pending = true;
        if (c == '\n') {
            // The length 2 is needed, or the string would end before its NUL. "abc\r" becomes
            // "abc"; with neither byte present the whole line is kept.
            help_text.lines.push_back(line.substr(0, line.find_first_of(std::string("\r\0", 2))));
            line.clear();
            pending = false;
        } else if (line.size() < HELP_LINE_BYTES - 1) {
            line += char(c);
        }
    }
    // A last line without a line feed is still waiting here.
    if (pending && int(help_text.lines.size()) < HELP_MAX_LINES)
        help_text.lines.push_back(line.substr(0, line.find_first_of(std::string("\r\0", 2))));
    std::fclose(file);
    help_text.loaded = !help_text.lines.empty();
}

void forget_help_text() { help_text = {{}, 0, false}; }

bool help_scroll(ButtonMask combination) {
    int& top = help_text.top;
    int count = int(help_text.lines.size());
    if (combination & button_bit(BUTTON_SELECT)) return true;
    auto held = [combination](int button) { return (combination & button_bit(button)) != 0; };
    if (held(BUTTON_UP)) {
        if (top > 0) --top;
    } else if (held(BUTTON_DOWN)) {
        if (top + 1 < count) ++top;
    } else if (held(BUTTON_LEFT)) {
        top = top < PAGE + 1 ? 0 : top - PAGE;
    } else if (held(BUTTON_RIGHT)) {
        // Pages only while a line remains below the next page's first. With 60 lines `top` goes 0,
        // 24, 48 and stays; DOWN can go on to 59.
        if (top + PAGE + 1 < count) top += PAGE;
    }
    return false;
}

std::string help_screen_line(int row) {
    int line = help_text.top + row;
    std::string shown;
    if (line >= 0 && line < int(help_text.lines.size())) {
        // Cut by characters as drawn, so a two-byte character counts once.
        const char* text = help_text.lines[line].c_str();
        uint8_t glyph;
        int used, characters = 0;
        while (characters < HELP_COLUMNS && (used = next_glyph(text, glyph)) != 0) {
            shown.append(text, size_t(used));
            text += used;
            ++characters;
        }
        // The blanks wipe what a longer line left in these cells. From x = 40 the 53 cells end at
        // 358, so gui_print does not wrap.
        shown.append(size_t(HELP_COLUMNS - characters), ' ');
    } else {
        shown.assign(HELP_COLUMNS, ' ');
    }
    return shown;
}

void help_draw() {
    gui_draw_menu_background();
    uint16_t cyan = gui_rgb(0, 255, 255);
    for (int row = 0; row < HELP_ROWS; ++row)
        gui_print(HELP_X, GUI_LINE_HEIGHT * row, help_screen_line(row).c_str(), cyan);
}

namespace {

ScreenStep help_input(ButtonMask combination, uint32_t) {
    return help_scroll(combination) ? ScreenStep::leave : ScreenStep::stay;
}

constexpr Screen HELP_SCREEN = {help_input, help_draw, ScreenReading::presses, 0, 0, nullptr};

}  // namespace

ScreenEnd help_viewer() {
    // The press that opened the viewer must not scroll or close it.
    wait_for_release();
    if (!help_text.loaded) load_help_text(HELP_FILE);
    ScreenEnd end = run_screen(HELP_SCREEN);
    if (end == ScreenEnd::leave) wait_for_release();
    return end;
}
