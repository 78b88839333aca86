#include "menu/disk_question.h"

#include "session/controls.h"
#include "host/display.h"
#include "session/disk_write_back.h"
#include "session/startup.h"
#include "menu/gui.h"
#include "menu/menu_loop.h"

#include <SDL.h>
#include <cstring>

namespace {

constexpr int QUESTION_Y = 110;
constexpr int TEXT_MAX = 64;  // characters that fit a line

// One line in a black band across the screen, centred.
void draw_line(const char* text, MenuColour colour) {
    char line[TEXT_MAX + 1];
    std::strncpy(line, text, TEXT_MAX);
    line[TEXT_MAX] = 0;
    int width = static_cast<int>(std::strlen(line)) * GUI_CHAR_WIDTH;
    int x = (DISPLAY_WIDTH - width) / 2;
    uint16_t black = gui_rgb(0, 0, 0);
    SDL_Rect band = {0, QUESTION_Y - 6, DISPLAY_WIDTH, GUI_LINE_HEIGHT + 12};
    SDL_FillRect(display.back_buffer, &band, black);
    gui_print_opaque(x < 0 ? 0 : x, QUESTION_Y, line, gui_rgb(colour.r, colour.g, colour.b), black);
    display_flip();
}

}  // namespace

bool ask_about_changed_disk(int drive) {
    if (!display.back_buffer) return false;
    char text[TEXT_MAX];
    disk_change_question_text(drive, text, sizeof text);
    draw_line(text, MENU_YELLOW);
    wait_for_release();
    for (;;) {
        ButtonSample sample;
        wait_for_button(sample);
        end_program_on_quit_request();
        bool save = sample.mask & button_bit(BUTTON_B);
        bool discard = sample.mask & button_bit(BUTTON_Y);
        if (save || discard) {
            wait_for_release();
            return save;
        }
        wait_for_release();
    }
}

void show_disk_message(const char* text) {
    if (!display.back_buffer) return;
    draw_line(text, MENU_RED);
    buttons.wait_sleep(MENU_MESSAGE_MS);
}

void install_disk_questions() {
    disk_change_question = ask_about_changed_disk;
    disk_change_message = show_disk_message;
}
