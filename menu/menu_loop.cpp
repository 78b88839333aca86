/*
 * Runs every screen through one loop: run_screen draws, reads the buttons, filters repeats and
 * lets the returned step decide whether to redraw, wait or end. For a table menu the loop uses
 * menu_draw and menu_input; other screens bring their own functions. run_menu and wait_for_answer
 * are thin wrappers that describe a screen and hand it to the loop. The message and confirmation
 * functions draw over the menu and block, waiting for the buttons to be released so that one press
 * is not used twice. The highlight and scroll position live outside the menu, behind its pointers,
 * and so persist between calls.
 */
#include "menu/menu_loop.h"

#include <algorithm>

#include "host/display.h"
#include "host/pacer.h"
#include "base/result_codes.h"
#include "menu/gui.h"

namespace {

uint16_t pixel_of(MenuColour colour) { return gui_rgb(colour.r, colour.g, colour.b); }

}  // namespace

// Compares the whole combination, so a chord such as LEFT with UP is refused and left to the
// caller's other tests. On false, key is not written and must not be read.
bool menu_item_key(ButtonMask combination, MenuKey& key) {
    if (combination == button_bit(BUTTON_LEFT)) key = MenuKey::left;
    else if (combination == button_bit(BUTTON_RIGHT)) key = MenuKey::right;
    else if (combination == button_bit(BUTTON_A)) key = MenuKey::a;
    else if (combination == button_bit(BUTTON_B)) key = MenuKey::b;
    else return false;
    return true;
}

namespace {

constexpr int SCROLL_TOP = 5;  // the first line's y, where the header line is too

}  // namespace

// Moves the stored scroll just far enough to bring the selected line into view and returns it, so
// calling it has an effect on the menu. The selection must be a valid index. With lines of 10
// pixels, a bottom of 225 and an item at 245, scroll becomes (20 + 9) / 10 * 10 = 20.
int menu_scroll(const Menu& menu) {
    if (!menu.scroll) return 0;
    const int y = menu.items[*menu.selected].y;
    int& scroll = *menu.scroll;
    // Whole lines, so that the list's first line stays where the header line is.
    if (y - scroll > menu.scroll_bottom)
        scroll = (y - menu.scroll_bottom + GUI_LINE_HEIGHT - 1) / GUI_LINE_HEIGHT * GUI_LINE_HEIGHT;
    // A line above the view is put on the top line, so moving up scrolls only as far as needed.
    if (y - scroll < SCROLL_TOP) scroll = y - SCROLL_TOP;
    if (scroll < 0) scroll = 0;
    return scroll;
}

// Draws to the back buffer without a flip, so callers can print a message on top before showing
// the whole picture at once.
void menu_draw(const Menu& menu) {
    if (menu.draw_backdrop) menu.draw_backdrop();
    const int scroll = menu_scroll(menu);
    bool above = false, below = false;
    for (int i = 0; i < menu.count; ++i) {
        // A copy, so that the scroll can be taken off y without touching the constant table.
        MenuItem item = menu.items[i];
        item.y -= scroll;
        if (menu.scroll && (item.y < SCROLL_TOP || item.y > menu.scroll_bottom)) {
            (item.y < SCROLL_TOP ? above : below) = true;
            continue;
        }
        // The highlight replaces the item's own colour for both its label and its value.
        uint16_t colour = pixel_of(i == *menu.selected ? MENU_CYAN : item.colour);
        char text[MENU_TEXT_MAX];
        const char* label = item.label;
        if (item.label_text) {
            // A callback that writes nothing then gives an empty text, and the zero forced into
            // the last byte afterwards ends one that fills the buffer.
            text[0] = 0;
            item.label_text(text);
            text[MENU_TEXT_MAX - 1] = 0;
            label = text;
        }
        gui_print(menu.label_x, item.y, label, colour);
        if (item.value) {
            text[0] = 0;
            item.value(text);
            text[MENU_TEXT_MAX - 1] = 0;
            gui_print(menu.value_x, item.y, text, colour);
        }
    }
    // Lines out of sight are marked at the list's left, above and below.
    if (above) gui_print(menu.label_x - 2 * GUI_CHAR_WIDTH, SCROLL_TOP, "^", pixel_of(MENU_CYAN));
    if (below) gui_print(menu.label_x - 2 * GUI_CHAR_WIDTH, menu.scroll_bottom, "v", pixel_of(MENU_CYAN));
    if (menu.draw_extras) menu.draw_extras();
}

// Finds the right edge of the text on one screen line, or 0 if no item is there. The texts are
// built anew by the same callbacks as in menu_draw, so the result follows values that change in
// length.
int menu_line_end(const Menu& menu, int y) {
    int end = 0;
    const int scroll = menu_scroll(menu);
    for (int i = 0; i < menu.count; ++i) {
        const MenuItem& item = menu.items[i];
        // Item positions are compared after scrolling, and only an exact match counts.
        if (item.y - scroll != y) continue;
        char text[MENU_TEXT_MAX];
        const char* label = item.label;
        if (item.label_text) {
            text[0] = 0;
            item.label_text(text);
            text[MENU_TEXT_MAX - 1] = 0;
            label = text;
        }
        if (label) end = std::max(end, menu.label_x + GUI_CHAR_WIDTH * glyph_count(label));
        if (item.value) {
            text[0] = 0;
            item.value(text);
            text[MENU_TEXT_MAX - 1] = 0;
            end = std::max(end, menu.value_x + GUI_CHAR_WIDTH * glyph_count(text));
        }
    }
    return end;
}

// The title starts one character after whatever the menu has on that line, so the two do not
// overlap.
void menu_draw_game_title(const Menu& menu) { gui_draw_game_title(menu_line_end(menu, GUI_TITLE_Y) + GUI_CHAR_WIDTH); }

// Returns as soon as the text is on the screen; a caller that wants it to stay must wait itself.
void menu_show_text(const Menu& menu, const char* text, MenuColour colour) {
    menu_draw(menu);
    gui_print(menu.message_x, menu.message_y, text, pixel_of(colour));
    display_flip();
}

void menu_failure_message(const Menu& menu, const char* text, int result) {
    menu_draw(menu);
    gui_print(menu.message_x, menu.message_y, text, pixel_of(MENU_RED));
    gui_print(menu.message_x, menu.message_y + GUI_LINE_HEIGHT, result_text(result), pixel_of(MENU_RED));
    display_flip();
    // Holds both lines on the screen, then waits for the release for the same reason as
    // menu_message.
    buttons.wait_sleep(MENU_MESSAGE_MS);
    wait_for_release();
}

// The button that gave the result is let go before the menu reads again: held through the
// second, it would otherwise act once more (a second save, now over a used slot).
void menu_message(const Menu& menu, const char* text, MenuColour colour) {
    menu_show_text(menu, text, colour);
    buttons.wait_sleep(MENU_MESSAGE_MS);
    wait_for_release();
}

// The menu's own first function sees the combination before anything else, and only unhandled lets
// it go on to the item's action and then to the common buttons.
ScreenStep menu_input(const Menu& menu, ButtonMask combination) {
    int& selected = *menu.selected;
    combination &= MENU_BUTTONS;
    ScreenStep outcome = ScreenStep::unhandled;
    if (menu.first) outcome = menu.first(combination);
    MenuKey key;
    if (outcome == ScreenStep::unhandled && menu_item_key(combination, key)) {
        const MenuItem& item = menu.items[selected];
        // An item without an action still uses up the key.
        outcome = item.action ? item.action(key) : ScreenStep::stay;
    }
    if (outcome != ScreenStep::unhandled) return outcome;
    // From here single bits are tested, so UP works within a chord and wins over DOWN. The
    // highlight wraps: in a menu of 23 items, UP on item 0 goes to 22.
    if (combination & button_bit(BUTTON_UP))
        selected = selected == 0 ? menu.count - 1 : selected - 1;
    else if (combination & button_bit(BUTTON_DOWN))
        selected = selected == menu.count - 1 ? 0 : selected + 1;
    else if (combination & button_bit(BUTTON_Y))
        return menu.on_y ? menu.on_y() : ScreenStep::leave;
    else if (combination & button_bit(BUTTON_SELECT))
        return menu.on_select ? menu.on_select() : ScreenStep::leave;
    return ScreenStep::stay;
}

ScreenEnd run_screen(const Screen& screen) {
    const Menu* menu = screen.menu;
    // The selection outlives the menu and is used as an index without further checks, so a value
    // out of range is set to the first item here.
    if (menu && (*menu->selected < 0 || *menu->selected >= menu->count)) *menu->selected = 0;
    const uint32_t poll_ms = screen.poll_sleep_ms ? screen.poll_sleep_ms : BUTTON_POLL_SLEEP_MS;
    // Belongs to this call, so a screen opened from an action has its own repeat state and leaves
    // this one alone.
    ButtonRepeat repeat;
    bool redraw = true;
    bool pause = false;
    uint32_t drawn_us = 0;
    for (;;) {
        if (quit_requested()) return ScreenEnd::quit;
        if (redraw) {
            // Milliseconds become microseconds to match the sample times. Taken before drawing, so
            // the drawing counts towards the idle interval.
            drawn_us = pacer.tick_source() * 1000u;
            if (menu) {
                menu_draw(*menu);
                display_flip();
            } else if (screen.draw) {
                screen.draw();
                display_flip();
            }
            redraw = false;
            // After a sub-screen the next reading acts at once, also on the same combination still
            // held (the volume); the pause keeps that from keeping the processor busy. It comes
            // after the redraw, so whoever looks while the screen sleeps sees it.
            if (pause) buttons.wait_sleep(BUTTON_POLL_SLEEP_MS);
            pause = false;
        }
        ButtonSample sample;
        // Stays true for screens that take every reading, which pass by the repeat filter.
        bool acts = true;
        ButtonMask combination;
        if (screen.reading == ScreenReading::every) {
            read_buttons(sample);
            combination = sample.mask & BUTTON_MASK_ALL;
        } else {
            read_together(sample);
            combination = sample.mask & BUTTON_MASK_ALL;
            acts = repeat_accepts(repeat, combination, sample.time_us, screen.reading == ScreenReading::presses);
        }
        // Asked again because a quit may arrive during the reading; it then comes before any
        // action.
        if (quit_requested()) return ScreenEnd::quit;
        ScreenStep step = ScreenStep::unchanged;
        if (acts) step = menu ? menu_input(*menu, combination) : screen.input(combination, sample.time_us);
        switch (step) {
        case ScreenStep::leave:
            return ScreenEnd::leave;
        case ScreenStep::quit:
            return ScreenEnd::quit;
        case ScreenStep::stay_afresh:
            // Forgetting the last combination makes the filter treat one that is still held as
            // new.
            repeat.previous = 0;
            pause = true;
            redraw = true;
            break;
        case ScreenStep::unchanged:
            // The unsigned difference stays right when the counter wraps: drawn at 4294967000 and
            // sampled at 704 gives 1000. An interval of 0 turns idle redraws off.
            if (screen.idle_redraw_us && uint32_t(sample.time_us - drawn_us) > screen.idle_redraw_us)
                redraw = true;
            else if (!acts || screen.reading == ScreenReading::every)
                buttons.wait_sleep(poll_ms);
            break;
        case ScreenStep::stay:
        case ScreenStep::unhandled:
            redraw = true;
            break;
        }
    }
}

ScreenEnd run_menu(const Menu& menu) {
    Screen screen{nullptr, nullptr, ScreenReading::presses, 0, 0, &menu};
    return run_screen(screen);
}

namespace {

// take_answer can return only a step, so the combination gets out through this variable.
ButtonMask answer_given = 0;  // the combination wait_for_answer's screen was given

ScreenStep take_answer(ButtonMask combination, uint32_t) {
    answer_given = combination;
    return ScreenStep::leave;
}

}  // namespace

// Only B pressed alone means yes; any other answer counts as no, whatever the prompt names. The
// first release wait keeps the B that chose the item from answering the question, and the second
// keeps the answer from acting on the menu.
ScreenEnd menu_confirm(const Menu& menu, const char* question, bool& yes) {
    menu_draw(menu);
    gui_print(menu.message_x, menu.message_y, question, pixel_of(MENU_RED));
    gui_print(menu.message_x, menu.message_y + GUI_LINE_HEIGHT, "B = yes, Y = no", pixel_of(MENU_RED));
    display_flip();
    yes = false;
    wait_for_release();
    ButtonMask answer = 0;
    if (wait_for_answer(answer) == ScreenEnd::quit) return ScreenEnd::quit;
    wait_for_release();
    yes = (answer & MENU_BUTTONS) == button_bit(BUTTON_B);
    return quit_requested() ? ScreenEnd::quit : ScreenEnd::leave;
}

// The screen has no draw function, so the loop neither draws nor flips and the question stays
// visible. The answer is 0 when a quit ends the wait.
ScreenEnd wait_for_answer(ButtonMask& answer) {
    answer_given = 0;
    Screen screen{take_answer, nullptr, ScreenReading::presses, 0, 0, nullptr};
    ScreenEnd end = run_screen(screen);
    answer = answer_given;
    return end;
}
