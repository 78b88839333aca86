/*
 * Edits the button mapping on a working copy, k.copy, which reaches the live button_mapping only
 * through apply_copy. keyboard_menu refreshes the copy and hands the loop to run_screen, which
 * passes each accepted reading to keyboard_menu_handle. That function changes the layer, runs the
 * highlighted item's action, moves the highlight or passes the reading to the virtual keyboard
 * while that is shown. KEYBOARD_MENU serves drawing and messages only; its input does not go
 * through menu_input. Rows are tied to mapping slots by keyboard_item_slot, which drawing,
 * stepping and typing all share.
 */
#include "menu/keyboard_menu.h"

#include "session/session.h"

#include <cstdio>
#include <cstring>

#include "machine/cpc_keys.h"
#include "host/display.h"
#include "session/settings.h"
#include "session/save_slots.h"
#include "menu/file_requester.h"
#include "menu/gui.h"
#include "menu/menu_loop.h"
#include "menu/virtual_keyboard.h"

// Layer and item survive between openings, while the copy given here is replaced by reload_copy at
// each opening.
KeyboardMenuState keyboard_menu_state = {default_button_mapping, KBD_LAYER_STANDARD, KBD_LOAD, false};

namespace {

constexpr int REQUEST_KEY_MAP = 3;  // the file requester's kind for .kbd files

constexpr int LABEL_X = 50;
constexpr int VALUE_X = 120;
constexpr int MESSAGE_X = 220;
constexpr int MESSAGE_Y = 80;
constexpr int SKIN_WIDTH = 29;
constexpr int LAYER_WIDTH = 20;
constexpr int SLOT_WIDTH = 12;
// The keyboard sits 10 pixels left of and 50 above its base place, beside the button rows.
constexpr int KEYBOARD_DX = -10;
constexpr int KEYBOARD_DY = -50;

// The mapping slot each button row edits, from "D-pad Up :" down. The D-pad's four directions
// have two slots each, the JOY_ ones and the button's own, and "Swap Analog/Cursor" (the
// joystick menu) chooses which of the two the D-pad plays: the "D-pad" rows edit the slots it
// plays now, the "Swapped" rows the others. The files keep the slots as they always were.
constexpr int D_PAD_ROWS = 4;
constexpr int D_PAD_BUTTONS[D_PAD_ROWS] = {BUTTON_UP, BUTTON_DOWN, BUTTON_LEFT, BUTTON_RIGHT};
// Indexed by row, not by item. The -1 entries are placeholders that keyboard_item_slot does not
// read, because it works out the D-pad and "Swapped" rows from D_PAD_BUTTONS.
constexpr int ROW_SLOTS[KBD_LAST_SLOT - KBD_FIRST_SLOT + 1] = {
    -1, -1, -1, -1, BUTTON_B, BUTTON_Y, BUTTON_X, BUTTON_A, BUTTON_LTRIGGER, BUTTON_RTRIGGER, BUTTON_JOY_FIRE,
    -1, -1, -1, -1,
};
constexpr int SWAPPED_ROW = 11;  // the first of the "Swapped" rows

// The stepping range takes in the negative values too, so LEFT and RIGHT can reach the two layer
// selectors and "UNASSIGNED" as well as the keys.
constexpr int VALUE_LOWEST = KEY_R_MAPPING;  // -3
constexpr int VALUE_HIGHEST = C_SCREEN;      // 158

KeyboardMenuState& k = keyboard_menu_state;

// The pointer leads into k.copy, so a write through it stays a pending edit until apply_copy.
CpcKeyCode* edited_table() {
    if (k.layer == KBD_LAYER_LEFT) return k.copy.l_layer;
    if (k.layer == KBD_LAYER_RIGHT) return k.copy.r_layer;
    return k.copy.primary;
}

// A button whose primary value selects a layer does so in every layer, so it works the same
// whichever layer is held.
void synchronise_layers() {
    for (int slot = 0; slot < MAPPING_SLOTS; ++slot) {
        CpcKeyCode v = k.copy.primary[slot];
        // With -2 in a primary slot, both layers get -2 there, replacing whatever was edited in
        // them. This runs on a layer change and before applying, so an edit made to such a slot in
        // a held layer does not last.
        if (v == KEY_L_MAPPING || v == KEY_R_MAPPING) k.copy.l_layer[slot] = k.copy.r_layer[slot] = v;
    }
}

// standard -> right -> left -> standard with `towards_right`, the other way round without.
int next_layer(int layer, bool towards_right) {
    if (towards_right)
        return layer == KBD_LAYER_STANDARD ? KBD_LAYER_RIGHT : layer == KBD_LAYER_RIGHT ? KBD_LAYER_LEFT : KBD_LAYER_STANDARD;
    return layer == KBD_LAYER_STANDARD ? KBD_LAYER_LEFT : layer == KBD_LAYER_LEFT ? KBD_LAYER_RIGHT : KBD_LAYER_STANDARD;
}

// Synchronising comes first so that the live tables never get a layer selector that is missing
// from the held layers.
void apply_copy() {
    synchronise_layers();
    button_mapping = k.copy;
}

// Overwrites all three working tables, so edits that were not applied are gone afterwards.
void reload_copy() { k.copy = button_mapping; }

// Declared ahead because the actions need the menu to print messages on, while the menu's table
// needs the actions.
const Menu& keyboard_menu_table();

void message(const char* text, MenuColour colour) { menu_message(keyboard_menu_table(), text, colour); }

void game_kbd_path(char* path, size_t size) { std::snprintf(path, size, "%s/%s.kbd", settings.kbd_dir, session.game_name); }

// ---- Item actions ----

MenuOutcome skin_action(MenuKey key) {
    int count = keyboard_skins.count;
    // Without skins the remainder below would divide by zero.
    if (count == 0) return MenuOutcome::stay;
    int skin = virtual_keyboard_skin();
    // Any key but RIGHT steps back. Adding count - 1 keeps the sum from going negative: with 4
    // skins, LEFT on skin 0 gives (0 + 3) % 4 = 3.
    skin = key == MenuKey::right ? (skin + 1) % count : (skin + count - 1) % count;
    // Set before the reload, which takes no argument. The setting keeps the new number even when
    // loading fails.
    settings.host_kbd_skin = skin;
    if (virtual_keyboard_reload() != 0) message("Can't load skin !", MENU_RED);
    return MenuOutcome::stay;
}

MenuOutcome mapping_action(MenuKey key) {
    // RIGHT passes false and so goes standard, left, right; LEFT, A and B go the other way round.
    k.layer = next_layer(k.layer, key != MenuKey::right);
    synchronise_layers();
    return MenuOutcome::stay;
}

MenuOutcome slot_action(MenuKey key) {
    int slot = keyboard_item_slot(k.item);
    // A and B are accepted by the menu but have no meaning on a button row.
    if (slot < 0 || key == MenuKey::a || key == MenuKey::b) return MenuOutcome::stay;
    CpcKeyCode& v = edited_table()[slot];
    // The range closes into a ring: a step up from 158 gives 159, which becomes -3, and a step
    // down from -3 gives -4, which becomes 158. The step is written to the edited layer only.
    v += menu_step(key);
    if (v < VALUE_LOWEST) v = VALUE_HIGHEST;
    if (v > VALUE_HIGHEST) v = VALUE_LOWEST;
    return MenuOutcome::stay;
}

// Once the requester returns without quitting, the copy is read back from the live mapping
// whatever the result, so a cancelled or failed load also drops pending edits. The layer returns
// to standard to show the primary table first.
MenuOutcome load_action(MenuKey) {
    int result = file_requester(REQUEST_KEY_MAP, 'A');
    if (result == REQUESTER_QUIT) return MenuOutcome::quit;
    if (result == REQUESTER_LOADED) message("File loaded !", MENU_YELLOW);
    else if (result == REQUESTER_FAILED) menu_failure_message(keyboard_menu_table(), "Can't load file !", session.last_load_result);
    reload_copy();
    k.layer = KBD_LAYER_STANDARD;
    return MenuOutcome::stay_afresh;
}

MenuOutcome save_action(MenuKey) {
    // save_kbd_file is given only a path, so the edits must be in the live mapping before it runs.
    // They stay applied even if the save fails, and leaving with Y no longer undoes them.
    apply_copy();
    char path[600];
    game_kbd_path(path, sizeof path);
    if (save_kbd_file(path) == 0) message("File saved !", MENU_YELLOW);
    else message("Can't save file !", MENU_RED);
    return MenuOutcome::stay_afresh;
}

MenuOutcome hotkeys_action(MenuKey) {
    // menu_message blocks while it shows, so the rows still have their old values behind the text;
    // the change follows once it returns.
    message("Set Hotkeys !", MENU_RED);
    restore_default_hotkeys();
    reload_copy();
    return MenuOutcome::stay;
}

MenuOutcome reset_action(MenuKey) {
    message("Reset Keyboard !", MENU_RED);
    reset_key_mapping();
    // The rows show k.copy, so without this they would keep the old values, and the next
    // apply_copy would write those back over the reset.
    reload_copy();
    return MenuOutcome::stay;
}

MenuOutcome back_action(MenuKey) {
    apply_copy();
    return MenuOutcome::leave;
}

// ---- Value texts ----

void skin_value(char* text) {
    int skin = virtual_keyboard_skin();
    // A skin number outside the list gives an empty name instead of an index past the array.
    const char* name = skin >= 0 && skin < keyboard_skins.count ? keyboard_skins.names[skin] : "";
    size_t length = std::strlen(name);
    // Names may end in a slash, which is cut before the width limit is applied, so it does not
    // take up one of the 29 characters.
    if (length && name[length - 1] == '/') --length;
    if (length > size_t(SKIN_WIDTH)) length = SKIN_WIDTH;
    std::snprintf(text, MENU_TEXT_MAX, "%.*s", int(length), name);
}

void layer_value(char* text) {
    const char* name = k.layer == KBD_LAYER_LEFT    ? "with LTrigger held"
                       : k.layer == KBD_LAYER_RIGHT ? "with RTrigger held"
                                                    : "no trigger held";
    std::snprintf(text, MENU_TEXT_MAX, "%s", name);
    pad_with_spaces(text, LAYER_WIDTH);
}

// A value callback receives only the text buffer, so each row needs an instance of its own to know
// which slot it shows. For rows 0 to 14 keyboard_item_slot gives a real slot, so the index is not
// -1.
template <int row>
void slot_value(char* text) {
    mapping_value_name(edited_table()[keyboard_item_slot(KBD_FIRST_SLOT + row)], text, MENU_TEXT_MAX);
    pad_with_spaces(text, SLOT_WIDTH);
}


void draw_extras() {
    menu_draw_game_title(keyboard_menu_table());
    if (k.keyboard_shown) {
        virtual_keyboard_place(KEYBOARD_DX, KEYBOARD_DY);
        virtual_keyboard_draw();
    }
}

// Lines are 10 pixels apart, with a blank line before "Load Keyboard": item 16 is at 165, item 17
// at 5 + 170 + 10 = 185, and the last, item 21, at 225.
constexpr int line_y(int item) { return 5 + 10 * item + (item >= KBD_LOAD ? 10 : 0); }

constexpr MenuColour BLUE = MENU_LIGHT_BLUE;

constexpr MenuItem row_item(const char* label, int row, void (*value)(char*)) {
    return {label, line_y(KBD_FIRST_SLOT + row), BLUE, slot_action, value, nullptr};
}

//  label            y                         colour       action           value
constexpr MenuItem KEYBOARD_ITEMS[KBD_ITEM_COUNT] = {
    {"Skin     :",     line_y(KBD_SKIN),    BLUE,        skin_action,    skin_value,  nullptr},
    {"Mapping  :",     line_y(KBD_MAPPING), MENU_GREEN,  mapping_action, layer_value, nullptr},
    row_item("D-pad Up :", 0, slot_value<0>),
    row_item("D-pad Dn :", 1, slot_value<1>),
    row_item("D-pad Lt :", 2, slot_value<2>),
    row_item("D-pad Rt :", 3, slot_value<3>),
    row_item("B        :", 4, slot_value<4>),
    row_item("Y        :", 5, slot_value<5>),
    row_item("X        :", 6, slot_value<6>),
    row_item("A        :", 7, slot_value<7>),
    row_item("LTrigger :", 8, slot_value<8>),
    row_item("RTrigger :", 9, slot_value<9>),
    row_item("JoyFire  :", 10, slot_value<10>),
    row_item("Swapd Up :", 11, slot_value<11>),
    row_item("Swapd Dn :", 12, slot_value<12>),
    row_item("Swapd Lt :", 13, slot_value<13>),
    row_item("Swapd Rt :", 14, slot_value<14>),
    {"Load Keyboard",  line_y(KBD_LOAD),    BLUE,        load_action,    nullptr,     nullptr},
    {"Save Keyboard",  line_y(KBD_SAVE),    BLUE,        save_action,    nullptr,     nullptr},
    {"Set Hotkeys",    line_y(KBD_HOTKEYS), BLUE,        hotkeys_action, nullptr,     nullptr},
    {"Reset Keyboard", line_y(KBD_RESET),   BLUE,        reset_action,   nullptr,     nullptr},
    {"Back to Menu",   line_y(KBD_BACK),    BLUE,        back_action,    nullptr,     nullptr},
};

const Menu KEYBOARD_MENU = {
    KEYBOARD_ITEMS, KBD_ITEM_COUNT, &keyboard_menu_state.item, LABEL_X, VALUE_X, MESSAGE_X, MESSAGE_Y,
    show_help_picture, draw_extras, nullptr, nullptr, nullptr,
};

const Menu& keyboard_menu_table() { return KEYBOARD_MENU; }

// While the virtual keyboard is shown it takes every reading: a typed key goes into the
// highlighted button row of the edited layer; SELECT or START hide it.
void keyboard_takes(ButtonMask combination) {
    int typed = virtual_keyboard_select(combination, 0);
    // Results above VKB_CLOSE are characters; those up to it are the keyboard's own commands, of
    // which only the two tested below do anything here.
    if (typed > VKB_CLOSE) {
        CpcKeyCode code = char_to_cpc_key(int8_t(typed));
        int slot = keyboard_item_slot(k.item);
        // A character without a CPC key gives -1 and leaves the slot as it was, so typing cannot
        // unassign a button.
        if (code != -1 && slot >= 0) edited_table()[slot] = code;
    } else if (typed == VKB_MAIN_MENU || typed == VKB_CLOSE) {
        // The button that closed the keyboard must be let go first, or the menu underneath would
        // act on it: SELECT would apply the copy and leave.
        wait_for_release();
        k.keyboard_shown = false;
    }
}

}  // namespace

// The slot depends on joystick_options at the time of the call, so a row's slot can change when
// the swap does. Item 2 is row 0: with reverse_analog 0 it gives SLOT_JOY_UP + BUTTON_UP,
// otherwise BUTTON_UP. Item 13 is row 11, the same direction with the two results exchanged.
int keyboard_item_slot(int item) {
    if (item < KBD_FIRST_SLOT || item > KBD_LAST_SLOT) return -1;
    int row = item - KBD_FIRST_SLOT;
    bool swapped_row = row >= SWAPPED_ROW;
    if (!swapped_row && row >= D_PAD_ROWS) return ROW_SLOTS[row];
    int button = D_PAD_BUTTONS[swapped_row ? row - SWAPPED_ROW : row];
    // With the swap off the D-pad plays the JOY_ slots.
    bool plays_joy_slots = joystick_options.reverse_analog == 0;
    // The comparison acts as an exclusive or, and the sum relies on the JOY_ slots being laid out
    // in the same order as the D-pad's button numbers.
    return plays_joy_slots != swapped_row ? SLOT_JOY_UP + button : button;
}

// Values without a name are shown as a number, so an unexpected one from a table still gives
// readable text. A long name is cut to the buffer.
const char* mapping_value_name(int value, char* buffer, int size) {
    if (value >= 0 && value < CPC_KEY_COUNT) std::snprintf(buffer, size_t(size), "%s", cpc_key_names[value].name);
    else if (value == KEY_UNASSIGNED) std::snprintf(buffer, size_t(size), "UNASSIGNED");
    else if (value == KEY_L_MAPPING) std::snprintf(buffer, size_t(size), "L MAPPING");
    else if (value == KEY_R_MAPPING) std::snprintf(buffer, size_t(size), "R MAPPING");
    else std::snprintf(buffer, size_t(size), "KEY %d", value);
    return buffer;
}

// The tests run in order of priority: the triggers win over anything held with them, item keys
// count only when pressed alone, and the rest match within a chord.
ScreenStep keyboard_menu_handle(ButtonMask combination) {
    if (k.keyboard_shown) {
        keyboard_takes(combination);
        return ScreenStep::stay;
    }
    auto held = [combination](int button) { return (combination & button_bit(button)) != 0; };
    MenuKey key;
    if (held(BUTTON_LTRIGGER) || held(BUTTON_RTRIGGER)) {
        // LTRIGGER decides the direction, also when both triggers are held. Waiting for the
        // release below makes each press move one layer.
        k.layer = next_layer(k.layer, held(BUTTON_LTRIGGER));
        synchronise_layers();
        wait_for_release();
    } else if (menu_item_key(combination, key)) {
        ScreenStep step = KEYBOARD_ITEMS[k.item].action(key);
        // Only these two end the menu; any other outcome, stay_afresh included, is returned as a
        // plain stay.
        if (step == ScreenStep::leave || step == ScreenStep::quit) return step;
    } else if (held(BUTTON_UP)) {
        k.item = k.item == 0 ? KBD_ITEM_COUNT - 1 : k.item - 1;
    } else if (held(BUTTON_DOWN)) {
        k.item = k.item == KBD_ITEM_COUNT - 1 ? 0 : k.item + 1;
    } else if (held(BUTTON_Y)) {
        // Leaves without apply_copy, which is what drops the edits.
        return ScreenStep::leave;
    } else if (held(BUTTON_SELECT)) {
        apply_copy();
        return ScreenStep::leave;
    } else if (held(BUTTON_START)) {
        if (virtual_keyboard_loaded()) {
            k.keyboard_shown = true;
            virtual_keyboard_prime(combination);
            // A typed key needs a button row to go into, so the highlight moves to the first one
            // when it is on another item.
            if (keyboard_item_slot(k.item) < 0) k.item = KBD_FIRST_SLOT;
        }
    }
    return ScreenStep::stay;
}

void keyboard_menu_draw() { menu_draw(KEYBOARD_MENU); }

namespace {

ScreenStep keyboard_menu_input(ButtonMask combination, uint32_t) { return keyboard_menu_handle(combination & MENU_BUTTONS); }

// The readings go to the virtual keyboard with their releases, so it sees every new press.
constexpr Screen KEYBOARD_SCREEN = {keyboard_menu_input, keyboard_menu_draw, ScreenReading::changes, 0, 0, nullptr};

}  // namespace

ScreenEnd keyboard_menu() {
    // The press that opened this menu would otherwise be taken as its first input.
    wait_for_release();
    reload_copy();
    if (k.item < 0 || k.item >= KBD_ITEM_COUNT) k.item = KBD_LOAD;
    ScreenEnd end = run_screen(KEYBOARD_SCREEN);
    // Also done on quit, so the next opening does not start with the keyboard over the menu.
    k.keyboard_shown = false;
    if (end == ScreenEnd::quit) return end;
    wait_for_release();
    return end;
}
