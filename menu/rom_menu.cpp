/*
 * Lets the player choose a file for each expansion ROM slot on a working copy of the settings.
 * Opening the menu fills the copy and the file list, and the item actions change only that copy.
 * SELECT and the last item write it back, and the machine is reset if the ROMs changed. Y or a
 * quit returns without writing, and the next opening overwrites what was left in the copy.
 */
#include "menu/rom_menu.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/display.h"
#include "machine/machine_reset.h"
#include "menu/gui.h"
#include "session/machine_files.h"

RomMenuState rom_menu_state = {{}, {}, 0};

namespace {

constexpr int LABEL_X = 50;
constexpr int VALUE_X = 116;
constexpr int MESSAGE_X = 116;
// Below the last item, which is at y = 25 + 160 + 10 = 195 with sixteen slots.
constexpr int MESSAGE_Y = 215;
constexpr int TITLE_Y = 5;
constexpr int FIRST_SLOT_Y = 25;
// From the value's place to the frame's right edge, with a margin: longer names show their end.
constexpr int VALUE_CHARACTERS = (DISPLAY_WIDTH - 16 - VALUE_X) / GUI_CHAR_WIDTH;

// Declared ahead because the table holds actions that show messages, and a message needs the table
// to redraw the menu.
const Menu& rom_menu_table();

void message(const char* text, MenuColour colour) { menu_message(rom_menu_table(), text, colour); }

MenuOutcome slot_action(MenuKey key) {
    if (rom_menu_state.item == BASIC_SLOT) {
        message("BASIC's slot: rom_0 in a .set file", MENU_RED);
        return MenuOutcome::stay_afresh;
    }
    step_rom_slot(rom_menu_state.item, key == MenuKey::right ? 1 : -1);
    return MenuOutcome::stay;
}

MenuOutcome leave_taking_the_copy() {
    // The reset is already done when this shows; the message then holds the menu for a second
    // before it closes.
    if (apply_rom_menu_copy()) message("New ROMs: reset !", MENU_YELLOW);
    return MenuOutcome::leave;
}

MenuOutcome back_action(MenuKey) { return leave_taking_the_copy(); }
MenuOutcome on_select() { return leave_taking_the_copy(); }
MenuOutcome on_y() { return MenuOutcome::leave; }

// A value callback receives only the text buffer, so each slot gets its own instance with the
// number built in.
template <int slot>
void slot_value(char* text) {
    std::snprintf(text, MENU_TEXT_MAX, "%s", rom_slot_text(slot).c_str());
    pad_with_spaces(text, VALUE_CHARACTERS);
}

template <int slot>
void slot_label(char* text) {
    std::snprintf(text, MENU_TEXT_MAX, "Slot %2d :", slot);
}

void draw_title() {
    char title[MENU_TEXT_MAX];
    // 18 characters of text and at most 40 of the folder make 58, within MENU_TEXT_MAX.
    std::snprintf(title, sizeof title, "Expansion ROMs in %.40s", settings.rom_dir);
    gui_print(LABEL_X, TITLE_Y, title, gui_rgb(0, 255, 0));
}

template <int... slots>
constexpr std::array<MenuItem, ROM_MENU_ITEM_COUNT> rom_items(std::integer_sequence<int, slots...>) {
    return {MenuItem{"", FIRST_SLOT_Y + 10 * slots, MENU_LIGHT_BLUE, slot_action, slot_value<slots>,
                     slot_label<slots>}...,
            MenuItem{"Back to Settings", FIRST_SLOT_Y + 10 * EXPANSION_ROM_SLOTS + 10, MENU_LIGHT_BLUE, back_action,
                     nullptr, nullptr}};
}

// The slots from y = 25, ten pixels apart; "Back to Settings" ten pixels lower.
constexpr std::array<MenuItem, ROM_MENU_ITEM_COUNT> ROM_ITEMS =
    rom_items(std::make_integer_sequence<int, EXPANSION_ROM_SLOTS>{});

const Menu ROM_MENU = {
    ROM_ITEMS.data(), ROM_MENU_ITEM_COUNT, &rom_menu_state.item, LABEL_X, VALUE_X, MESSAGE_X, MESSAGE_Y,
    show_help_picture, draw_title, nullptr, on_y, on_select,
};

const Menu& rom_menu_table() { return ROM_MENU; }

}  // namespace

void load_rom_menu_copy() {
    std::memcpy(rom_menu_state.names, settings.expansion_rom_names, sizeof rom_menu_state.names);
    rom_menu_state.files = expansion_rom_files();
}

void step_rom_slot(int slot, int step) {
    // The bounds also keep the "Back to Settings" index, one past the last slot, out of `names`.
    if (slot <= BASIC_SLOT || slot >= EXPANSION_ROM_SLOTS) return;
    // The choices in turn: none, then the files; a name not in the folder steps from none.
    const std::vector<std::string>& files = rom_menu_state.files;
    char* name = rom_menu_state.names[slot];
    int count = int(files.size()) + 1;
    int at = 0;
    for (int i = 0; i < int(files.size()); ++i)
        if (files[i] == name) at = i + 1;
    // Adding count - 1 steps back without going negative: with three files count is 4, so LEFT
    // from none gives (0 + 3) % 4 = 3, the last file, and RIGHT from there gives 0, none.
    at = (at + (step < 0 ? count - 1 : 1)) % count;
    std::snprintf(name, SETTINGS_PATH_MAX, "%s", at == 0 ? "" : files[size_t(at - 1)].c_str());
}

bool apply_rom_menu_copy() {
    std::memcpy(settings.expansion_rom_names, rom_menu_state.names, sizeof rom_menu_state.names);
    if (!take_expansion_rom_settings()) return false;
    // Only after the new ROMs are taken, so that the restarted firmware finds them.
    reset_machine();
    return true;
}

std::string rom_slot_text(int slot) {
    const char* name = rom_menu_state.names[slot];
    if (!name[0]) return slot == BASIC_SLOT ? "BASIC" : "-";
    std::string text = name;
    // A long name shows its end, the part that tells ROMs apart ("...tools v2.rom").
    if (text.size() > size_t(VALUE_CHARACTERS)) text = ".." + text.substr(text.size() - size_t(VALUE_CHARACTERS - 2));
    return text;
}

void rom_menu_draw() { menu_draw(ROM_MENU); }

ScreenEnd rom_menu() {
    wait_for_release();
    load_rom_menu_copy();
    if (run_menu(ROM_MENU) == ScreenEnd::quit) return ScreenEnd::quit;
    wait_for_release();
    gui_clear_screen();
    return ScreenEnd::leave;
}
