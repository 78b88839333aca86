#include "menu/menu_loop.h"

#include "host/display.h"
#include "base/result_codes.h"
#include "menu/gui.h"

namespace {

uint16_t pixel_of(MenuColour colour) { return gui_rgb(colour.r, colour.g, colour.b); }

}  // namespace

bool menu_item_key(ButtonMask combination, MenuKey& key) {
    if (combination == button_bit(BUTTON_LEFT)) key = MenuKey::left;
    else if (combination == button_bit(BUTTON_RIGHT)) key = MenuKey::right;
    else if (combination == button_bit(BUTTON_A)) key = MenuKey::a;
    else if (combination == button_bit(BUTTON_B)) key = MenuKey::b;
    else return false;
    return true;
}

void menu_draw(const Menu& menu) {
    if (menu.draw_backdrop) menu.draw_backdrop();
    for (int i = 0; i < menu.count; ++i) {
        const MenuItem& item = menu.items[i];
        uint16_t colour = pixel_of(i == *menu.selected ? MENU_CYAN : item.colour);
        char text[MENU_TEXT_MAX];
        const char* label = item.label;
        if (item.label_text) {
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
    if (menu.draw_extras) menu.draw_extras();
}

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
    buttons.wait_sleep(MENU_MESSAGE_MS);
}

void menu_message(const Menu& menu, const char* text, MenuColour colour) {
    menu_show_text(menu, text, colour);
    buttons.wait_sleep(MENU_MESSAGE_MS);
}

void run_menu(const Menu& menu) {
    ButtonRepeat repeat;
    int& selected = *menu.selected;
    if (selected < 0 || selected >= menu.count) selected = 0;
    bool pause = false;
    for (;;) {
        menu_draw(menu);
        display_flip();
        // After a sub-menu or requester the next reading acts at once, also on the same
        // combination still held (the volume); the pause keeps that from keeping the processor
        // busy. It comes after the redraw, so whoever looks while the menu sleeps sees the menu.
        if (pause) buttons.wait_sleep(BUTTON_POLL_SLEEP_MS);
        pause = false;
        ButtonMask combination = next_combination(repeat, true) & MENU_BUTTONS;

        MenuOutcome outcome = MenuOutcome::unhandled;
        if (menu.first) outcome = menu.first(combination);
        MenuKey key;
        if (outcome == MenuOutcome::unhandled && menu_item_key(combination, key)) {
            const MenuItem& item = menu.items[selected];
            outcome = item.action ? item.action(key) : MenuOutcome::stay;
        }
        if (outcome == MenuOutcome::unhandled) {
            outcome = MenuOutcome::stay;
            if (combination & button_bit(BUTTON_UP))
                selected = selected == 0 ? menu.count - 1 : selected - 1;
            else if (combination & button_bit(BUTTON_DOWN))
                selected = selected == menu.count - 1 ? 0 : selected + 1;
            else if (combination & button_bit(BUTTON_Y))
                outcome = menu.on_y ? menu.on_y() : MenuOutcome::leave;
            else if (combination & button_bit(BUTTON_SELECT))
                outcome = menu.on_select ? menu.on_select() : MenuOutcome::leave;
        }
        if (outcome == MenuOutcome::leave) return;
        if (outcome == MenuOutcome::stay_afresh) {
            repeat.previous = 0;
            pause = true;
        }
    }
}
