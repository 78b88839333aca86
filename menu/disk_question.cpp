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

// One line in a black band across the screen, centred. No flip.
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
}

// The question on the screen and its answer, between two readings.
struct DiskQuestion {
    char text[TEXT_MAX];
    bool save;  // B was the answer
};

DiskQuestion question;

void question_draw() { draw_line(question.text, MENU_YELLOW); }

// B saves, Y discards; any other button is let go and asked again.
ScreenStep question_input(ButtonMask combination, uint32_t) {
    bool save = combination & button_bit(BUTTON_B);
    bool discard = combination & button_bit(BUTTON_Y);
    wait_for_release();
    if (!save && !discard) return ScreenStep::unchanged;
    question.save = save;
    return ScreenStep::leave;
}

constexpr Screen QUESTION_SCREEN = {question_input, question_draw, ScreenReading::presses, 0, 0, nullptr};

}  // namespace

bool ask_about_changed_disk(int drive) {
    if (!display.back_buffer) return false;
    disk_change_question_text(drive, question.text, sizeof question.text);
    question.save = false;
    wait_for_release();
    if (run_screen(QUESTION_SCREEN) == ScreenEnd::quit) {
        // The program ends before an answer: the changes go where an unasked end puts them.
        keep_disk_changes(drive, DiskMoment::UNASKED_EXIT);
        return false;
    }
    return question.save;
}

void show_disk_message(const char* text) {
    if (!display.back_buffer) return;
    draw_line(text, MENU_RED);
    display_flip();
    buttons.wait_sleep(MENU_MESSAGE_MS);
}

void install_disk_questions() {
    disk_change_hooks.question = ask_about_changed_disk;
    disk_change_hooks.message = show_disk_message;
}
