/*
 * Runs a full-screen text editor: each accepted button reading becomes an edit or a cursor move in
 * one document, and the view is drawn afresh from that document. The entry function loads the
 * file, resets the shared `editor` state and hands an input and a draw callback to run_screen.
 * While the virtual keyboard is shown, readings go to it and the codes it returns are typed;
 * otherwise they pass the repeat rule and reach act. Input sets `moved` and the keyboard flag, and
 * the draw reads both. Saving happens on the SELECT path alone, before the screen ends.
 */
#include "menu/text_editor.h"

#include "session/session.h"
#include "host/pacer.h"
#include "host/display.h"
#include "session/settings.h"
#include "session/save_slots.h"
#include "session/startup.h"
#include "menu/font.h"
#include "menu/gui.h"
#include "menu/menu_loop.h"
#include "menu/text_document.h"
#include "menu/virtual_keyboard.h"

#include <SDL.h>
#include <cstdio>
#include <string>

namespace {

constexpr uint32_t REPEAT_US = 150000;
constexpr uint32_t SLOW_READING_US = 300000;
constexpr uint32_t QUICK_REPEAT_US = 10000;
constexpr uint32_t IDLE_REDRAW_US = 150000;  // the cursor blinks while nothing is pressed
constexpr uint32_t BLINK_MS = 500;
constexpr uint32_t POLL_SLEEP_MS = 4;        // between readings: the console runs on a battery
constexpr uint32_t MESSAGE_MS = 1000;

constexpr int TEXT_X = 2;
constexpr int CURSOR_HEIGHT = 11;
constexpr int MESSAGE_X = 2;
constexpr int MESSAGE_Y = 230;

// What the virtual keyboard sends besides characters.
constexpr int VKB_BACKSPACE = 9;
constexpr int VKB_NEW_LINE = 10;
constexpr int VKB_TAB = 25;
constexpr int VKB_EMPTY_LINE = 28;
constexpr int VKB_LINE_END = 7;
constexpr int VKB_DOCUMENT_START = 8;
constexpr uint8_t TAB_GLYPH = 1;

// The editor between two readings; the document stays between openings.
struct EditorState {
    TextDocument document;
    bool document_ready;   // `document` holds a file (reopening it goes on where the player left)
    bool keyboard_shown;   // the virtual keyboard is over the text and takes the buttons
    bool moved;            // the last reading acted: the cursor shows whatever the blink phase
    EditorRepeat repeat;
};

EditorState editor;
// A reference, not a copy: loading or editing through this short name changes editor.document.
TextDocument& document = editor.document;

ButtonMask bit(int button) { return button_bit(button); }

const ButtonMask QUIT_CHORD = bit(BUTTON_START) | bit(BUTTON_LTRIGGER) | bit(BUTTON_RTRIGGER);

void sleep_between_readings() { buttons.wait_sleep(POLL_SLEEP_MS); }

void wait_release_sleeping() {
    // A quit request ends the wait too, so callers can go on with a button still held.
    ButtonSample sample;
    while (read_buttons(sample) && !buttons.quit_requested) sleep_between_readings();
}

uint16_t* row_at(int y) {
    // The pitch counts bytes, so the row offset is added to a byte pointer before the cast to
    // 16-bit pixels. A surface that needs locking must be locked while the result is used.
    return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(display.back_buffer->pixels) + y * display.back_buffer->pitch);
}

// A character cell over the picture: its set pixels in `colour` (normal text), or, selected, the
// whole cell inverted (clear pixels in `colour`, set ones black), which reads on any picture.
void draw_character(int x, int y, uint8_t code, uint16_t colour, bool selected) {
    // Clipping covers the bottom and right edges only; x and y must not be negative.
    for (int r = 0; r < FONT_HEIGHT && y + r < DISPLAY_HEIGHT; ++r) {
        uint16_t* line = row_at(y + r);
        uint8_t bits = menu_font[code][r];
        for (int c = 0; c < FONT_WIDTH && x + c < DISPLAY_WIDTH; ++c) {
            bool set = bits & (FONT_LEFT_BIT >> c);
            if (selected)
                line[x + c] = set ? 0 : colour;
            else if (set)
                line[x + c] = colour;
        }
    }
}

// A bar one pixel wide at the left edge of the cursor's cell.
void draw_cursor(int x, int y, uint16_t colour) {
    for (int r = 0; r < CURSOR_HEIGHT && y + r < DISPLAY_HEIGHT; ++r)
        if (x >= 0 && x < DISPLAY_WIDTH) row_at(y + r)[x] = colour;
}

// Layers go from back to front: picture, text, cursor, message, keyboard.
void draw(bool cursor_shown, bool keyboard_shown, const char* message) {
    show_help_picture();
    const uint16_t cyan = gui_rgb(0, 255, 255);
    if (SDL_MUSTLOCK(display.back_buffer)) SDL_LockSurface(display.back_buffer);
    for (int i = 0; i < DOC_VIEW_LINES; ++i) {
        int l = document.first_line + i;
        if (l >= static_cast<int>(document.lines.size())) break;
        const std::string& text = document.lines[l].text;
        for (int c = 0; c < DOC_WRAP_COLUMNS; ++c) {
            // The view scrolls sideways: with first_column 10, the cell c = 3 shows column 13.
            int column = document.first_column + c;
            bool selected = doc_is_selected(document, l, column);
            uint8_t code = ' ';
            if (column < static_cast<int>(text.size())) {
                // Where char is signed, a byte above 127 would be a negative index into the font
                // without this cast.
                code = static_cast<uint8_t>(text[column]);
                if (code == '\t') code = TAB_GLYPH;
                else if (code < 32) code = ' ';
            } else if (!selected) {
                // Past the end of the text the row goes on only while columns are selected, drawn
                // as inverted blanks, so a selection reaching beyond the text stays visible.
                break;
            }
            draw_character(TEXT_X + FONT_WIDTH * c, GUI_LINE_HEIGHT * i, code, cyan, selected);
        }
    }
    if (cursor_shown)
        draw_cursor(TEXT_X + FONT_WIDTH * (document.cursor_column - document.first_column),
                    GUI_LINE_HEIGHT * (document.cursor_line - document.first_line), cyan);
    // The lock must end here: the keyboard is drawn with SDL_BlitSurface, which must not be used
    // on a locked surface.
    if (SDL_MUSTLOCK(display.back_buffer)) SDL_UnlockSurface(display.back_buffer);
    if (message) gui_print_opaque(MESSAGE_X, MESSAGE_Y, message, gui_rgb(255, 0, 0), 0);
    if (keyboard_shown) virtual_keyboard_draw();
}

void show_message(const char* text, bool keyboard_shown) {
    // Called outside the draw callback, so it draws and flips a whole picture itself, then holds
    // it for the wait.
    draw(true, keyboard_shown, text);
    display_flip();
    buttons.wait_sleep(MESSAGE_MS);
}

std::string comment_path() {
    return std::string(settings.base_dir) + "/txt/" + session.game_name + ".txt";
}

void save_on_leaving() {
    if (!document.modified) return;
    DocSave result = doc_save(document);
    // Only the current game's own comment file touches has_comment: writing it sets the flag,
    // removing it clears it, and a failed save leaves it as it was.
    bool comment = document.file_name == comment_path();
    if (result == DocSave::WRITTEN && comment) session.has_comment = 1;
    if (result == DocSave::REMOVED && comment) session.has_comment = 0;
    if (result == DocSave::FAILED) show_message("Can't save file ! (the old file is kept)", false);
}

// One action of the buttons; false when the editor is to be left.
bool act(ButtonMask m, bool& keyboard_shown) {
    // Chords match exactly: RTRIGGER + UP + X equals none of the combinations below and does
    // nothing.
    auto only = [m](ButtonMask b) { return m == b; };
    const ButtonMask R = bit(BUTTON_RTRIGGER), L = bit(BUTTON_LTRIGGER);
    if (m & bit(BUTTON_START)) {
        keyboard_shown = true;
        // Zero offsets put the keyboard in the bottom right corner of the display.
        virtual_keyboard_place(0, 0);
        virtual_keyboard_prime(m);
        return true;
    }
    if (m & R) {
        if (only(R | bit(BUTTON_UP))) doc_cursor_up(document, DOC_VIEW_LINES);
        else if (only(R | bit(BUTTON_DOWN))) doc_cursor_down(document, DOC_VIEW_LINES);
        else if (only(R | bit(BUTTON_RIGHT))) doc_word_right(document);
        else if (only(R | bit(BUTTON_LEFT))) doc_word_left(document);
        else if (only(R | bit(BUTTON_SELECT))) {
            doc_toggle_mark(document);
            // Without this wait, holding the chord would repeat it and toggle the mark again.
            wait_release_sleeping();
        } else if (only(R | bit(BUTTON_X))) doc_copy(document);
        else if (only(R | bit(BUTTON_B))) doc_cut(document);
        else if (only(R | bit(BUTTON_A))) doc_paste(document);
        else if (only(R | bit(BUTTON_Y))) doc_rewrap(document, document.cursor_line);
        // Returns even when no chord matched, so a face button held with RTRIGGER never falls
        // through to its plain action, such as X deleting a character.
        return true;
    }
    if (m & L) {
        if (only(L | bit(BUTTON_UP)) || only(L | bit(BUTTON_X))) doc_document_start(document);
        else if (only(L | bit(BUTTON_DOWN)) || only(L | bit(BUTTON_B))) doc_last_line_start(document);
        else if (only(L | bit(BUTTON_RIGHT)) || only(L | bit(BUTTON_A))) doc_line_end(document);
        else if (only(L | bit(BUTTON_LEFT)) || only(L | bit(BUTTON_Y))) doc_line_start(document);
        return true;
    }
    // The first match wins: UP and A together move the cursor and type no space.
    if (m & bit(BUTTON_UP)) doc_cursor_up(document, 1);
    else if (m & bit(BUTTON_DOWN)) doc_cursor_down(document, 1);
    else if (m & bit(BUTTON_RIGHT)) doc_cursor_right(document);
    else if (m & bit(BUTTON_LEFT)) doc_cursor_left(document);
    else if (m & bit(BUTTON_X)) doc_backspace(document);
    else if (m & bit(BUTTON_Y)) doc_delete(document);
    else if (m & bit(BUTTON_A)) doc_insert_char(document, ' ');
    else if (m & bit(BUTTON_B)) doc_new_line(document);
    else if (m & bit(BUTTON_SELECT)) {
        save_on_leaving();
        wait_release_sleeping();
        return false;
    }
    return true;
}

// Codes below 32 without a branch here, such as the function keys 13 to 21, are ignored.
void type_from_keyboard(int code, bool& keyboard_shown) {
    if (code >= 32) doc_insert_char(document, static_cast<char>(code));
    else if (code == VKB_BACKSPACE) doc_backspace(document);
    else if (code == VKB_NEW_LINE) doc_new_line(document);
    else if (code == VKB_TAB) doc_insert_char(document, '\t');
    else if (code == VKB_EMPTY_LINE) doc_empty_line(document);
    else if (code == VKB_LINE_END) doc_line_end(document);
    else if (code == VKB_DOCUMENT_START) doc_document_start(document);
    else if (code == VKB_MAIN_MENU || code == VKB_CLOSE) {
        // SELECT and START both just hide the keyboard. If still held at the next reading, SELECT
        // would reach act and leave the editor, and START would show the keyboard again.
        wait_release_sleeping();
        keyboard_shown = false;
    }
}

const char* limit_message(DocLimit limit) {
    switch (limit) {
        case DocLimit::TOO_MANY_LINES: return "More than 50000 lines: read only";
        case DocLimit::LINE_TOO_LONG: return "Lines over 2048 characters: read only";
        case DocLimit::NONE: break;
    }
    return nullptr;
}

}  // namespace

bool editor_repeat_accepts(EditorRepeat& repeat, ButtonMask mask, uint32_t time_us) {
    // Unsigned subtraction stays right when the microsecond counter wraps: from 4294967000 to 704
    // gives 1000.
    uint32_t since_reading = time_us - repeat.last_reading_us;
    repeat.last_reading_us = time_us;
    // A release forgets the combination, so pressing the same button again acts at once.
    if (mask == 0) {
        repeat.previous = 0;
        repeat.quick = false;
        return false;
    }
    if (mask != repeat.previous) {
        repeat.previous = mask;
        repeat.accepted_us = time_us;
        repeat.quick = false;
        return true;
    }
    if (since_reading > SLOW_READING_US) repeat.quick = true;
    uint32_t interval = repeat.quick ? QUICK_REPEAT_US : REPEAT_US;
    // With readings every 4000 us and a press accepted at 0, the one at 148000 is refused and the
    // one at 152000 acts; the next interval counts from 152000.
    if (time_us - repeat.accepted_us <= interval) return false;
    repeat.accepted_us = time_us;
    repeat.quick = false;
    return true;
}

namespace {

// The cursor blinks on the clock the button readings carry, the tick source of the frame loop.
void editor_draw() {
    // Must come before draw, which places the cursor relative to first_line and first_column.
    doc_keep_cursor_visible(document);
    // Ticks 1000 to 1499 show the cursor, 1500 to 1999 hide it.
    bool blink_on = (pacer.tick_source() / BLINK_MS) % 2 == 0;
    draw(blink_on || editor.moved, editor.keyboard_shown, nullptr);
    // An action forces the cursor on for one redraw; after that the blink phase decides.
    editor.moved = false;
}

// Every reading: the quit chord, then the virtual keyboard while it is shown (it finds its own
// presses), else the editor's repeat rule.
ScreenStep editor_input(ButtonMask combination, uint32_t time_us) {
    // The joystick fire bit is dropped because it would spoil act's exact chord matches and look
    // like a new combination to the repeat rule.
    ButtonMask mask = combination & ~bit(BUTTON_JOY_FIRE);
    // Tested first, so it also works over the keyboard; further buttons held with the three don't
    // prevent it.
    if ((mask & QUIT_CHORD) == QUIT_CHORD) return ScreenStep::quit;
    if (editor.keyboard_shown) {
        int code = virtual_keyboard_select(mask, time_us);
        if (code != VKB_NOTHING) {
            type_from_keyboard(code, editor.keyboard_shown);
            editor.moved = true;
            return ScreenStep::stay;
        }
        // No key was typed, but a changed group, shift or layout sets `redraw`, which
        // virtual_keyboard_draw clears.
        return virtual_keyboard.redraw ? ScreenStep::stay : ScreenStep::unchanged;
    }
    if (!editor_repeat_accepts(editor.repeat, mask, time_us)) return ScreenStep::unchanged;
    bool running = act(mask, editor.keyboard_shown);
    editor.moved = true;
    // act can block on a message or a release, so a quit may arrive meanwhile. It outranks
    // leaving, and by then SELECT has already run the save.
    if (quit_requested()) return ScreenStep::quit;
    return running ? ScreenStep::stay : ScreenStep::leave;
}

// Redrawn now and then without a press for the cursor's blink.
constexpr Screen EDITOR_SCREEN = {editor_input, editor_draw, ScreenReading::every, IDLE_REDRAW_US, POLL_SLEEP_MS,
                                  nullptr};

}  // namespace

ScreenEnd text_editor(const char* path) {
    // The press that opened the editor must not act as its first edit.
    wait_release_sleeping();
    std::string file(path);
    if (!editor.document_ready || file != document.file_name) {
        doc_load_file(document, file);
        editor.document_ready = true;
    }
    // A quit can end the editor with the keyboard still up, so the flag is cleared at each
    // opening.
    editor.keyboard_shown = false;
    // Shown at every opening, also when the kept document is reused.
    if (const char* text = limit_message(document.limit)) show_message(text, false);
    // Clears the SELECT remembered from the last leaving, so the first press counts as new.
    editor.repeat = EditorRepeat{};
    editor.moved = true;
    ScreenEnd end = run_screen(EDITOR_SCREEN);
    if (end == ScreenEnd::quit) return end;
    // The SELECT that ended the editor must not act again in the menu it returns to.
    wait_release_sleeping();
    return end;
}
