/*
 * Builds the cheat screen on the shared menu loop: a table ties each label to the action it runs
 * and the text beside it, while hooks in cheat_menu_layout add the backdrop, the cheat list and
 * the trigger buttons. Actions answer with a MenuOutcome that tells the loop to stay, leave or
 * quit. They work on shared globals: ram_search for the search, cheats for the list,
 * cheat_database for the import lines and cheat_menu_state for the highlights. cheat_menu takes
 * the first RAM copy and counts the matches before the loop starts, so the first drawing already
 * has results to show.
 */
#include "menu/cheat_menu.h"

#include "host/display.h"
#include "session/settings.h"
#include "machine/memory.h"
#include "session/cheat_list.h"
#include "session/file_loading.h"
#include "session/session.h"
#include "menu/cheat_search.h"
#include "menu/file_requester.h"
#include "menu/gui.h"
#include "menu/keyboard_menu.h"
#include "menu/text_editor.h"

#include <cstdio>
#include <cstring>

CheatMenuState cheat_menu_state = {CHEAT_MENU_FIRST_ITEM, 0, {}};

namespace {


constexpr int BYTE_VALUE_WIDTH = 4;
constexpr int MESSAGE_X = 190;
constexpr int MESSAGE_Y = 180;
// Index of "Add Cheat  :" in cheat_menu_items; it must follow that row if the table is reordered,
// because the second match line takes its height and colour from there.
constexpr int ADD_CHEAT_ITEM = 3;
// With CHEAT_MATCHES_KEPT at 10 this fills exactly two lines, which is all match_lines has room
// for.
constexpr int MATCHES_PER_LINE = 5;

constexpr ButtonMask QUIT_CHORD =
    button_bit(BUTTON_START) | button_bit(BUTTON_LTRIGGER) | button_bit(BUTTON_RTRIGGER);


uint16_t pixel_of(MenuColour colour) { return gui_rgb(colour.r, colour.g, colour.b); }

void message(const char* text, MenuColour colour) { menu_message(cheat_menu_layout, text, colour); }

// Must run after a change to a search value or to the saved copy; the match texts and
// add_cheats_from_matches use the stored result and do not search again.
void count_matches() { ram_search_count(ram_search, ram, cheat_ram_bytes()); }

// Relies on cheat_menu_state.cheat being a valid index; choose_cheat wraps it and cheat_menu
// corrects it on entry.
Cheat& selected_cheat() { return cheats[cheat_menu_state.cheat]; }

// LEFT / RIGHT on the items of the cheat list choose the cheat; true when the key was one of them.
bool choose_cheat(MenuKey key) {
    int step = menu_step(key);
    if (step == 0) return false;
    // The second addition and modulo bring a negative remainder back into range: from cheat 0 a
    // step of -1 gives -1 % 10 = -1, then 9. From cheat 9 a step of 1 gives 0.
    cheat_menu_state.cheat = ((cheat_menu_state.cheat + step) % CHEAT_COUNT + CHEAT_COUNT) % CHEAT_COUNT;
    return true;
}

// An item on an empty entry says so; true when the entry is empty.
bool reports_empty() {
    if (selected_cheat().state != CHEAT_EMPTY) return false;
    message("Cheat is empty !", MENU_YELLOW);
    return true;
}

// The help picture, or black where it is missing, so nothing of the game shows through.
void draw_backdrop() {
    show_help_picture();
    // Without a picture the whole display is filled instead; the corner coordinates are inclusive,
    // hence the - 1.
    if (!gui_background()) gui_restore_background(0, 0, DISPLAY_WIDTH - 1, DISPLAY_HEIGHT - 1);
}

// ---- Value texts. ----

void byte_value(char* text, uint8_t value) {
    std::snprintf(text, MENU_TEXT_MAX, "%02X", value);
    pad_with_spaces(text, BYTE_VALUE_WIDTH);
}

void scan_old_value(char* text) { byte_value(text, ram_search.scan_old); }
void scan_new_value(char* text) { byte_value(text, ram_search.scan_new); }
void poke_value_text(char* text) { byte_value(text, ram_search.poke_value); }

void matches_value(char* text) {
    std::string first, second;
    // Only the first line fits beside the item; the second is built too but drawn by
    // draw_matches_cheats_and_title.
    match_lines(first, second);
    std::snprintf(text, MENU_TEXT_MAX, "%s", first.c_str());
}

// ---- Item actions. ----

// The three search values: LEFT / RIGHT step the byte (wrapping), every key counts again.
MenuOutcome search_value(uint8_t& value, MenuKey key) {
    // The cast keeps the low eight bits, so FF + 1 becomes 00 and 00 - 1 becomes FF. A key without
    // a step adds 0 and just refreshes the count against the RAM as it is now.
    value = static_cast<uint8_t>(value + menu_step(key));
    count_matches();
    return MenuOutcome::stay;
}

MenuOutcome scan_old_item(MenuKey key) { return search_value(ram_search.scan_old, key); }
MenuOutcome scan_new_item(MenuKey key) { return search_value(ram_search.scan_new, key); }
MenuOutcome poke_value_item(MenuKey key) { return search_value(ram_search.poke_value, key); }

MenuOutcome add_cheat_item(MenuKey) {
    // Zero comes back only when the last count found no match; a full cheat list still takes one,
    // over the selected entry.
    if (add_cheats_from_matches(ram_search, cheat_menu_state.cheat) == 0) message("No address to add !", MENU_YELLOW);
    return MenuOutcome::stay;
}

MenuOutcome save_ram_item(MenuKey) {
    ram_search_save(ram_search, ram, cheat_ram_bytes());
    // Right after the copy both sides are equal, so a byte can match only if scan_old equals
    // scan_new. With both at 3, each byte holding 3 is counted; with 3 and 2 the count drops to 0
    // until the RAM changes.
    count_matches();
    message("Ram saved !", MENU_YELLOW);
    return MenuOutcome::stay;
}

MenuOutcome enable_item(MenuKey key) {
    // The order matters: LEFT and RIGHT must still move the selection off an empty entry, so they
    // are handled before the check that reports it. The reference below is taken only once the
    // selection is settled.
    if (choose_cheat(key) || reports_empty()) return MenuOutcome::stay;
    Cheat& cheat = selected_cheat();
    cheat.state = cheat.state == CHEAT_ENABLED ? CHEAT_DISABLED : CHEAT_ENABLED;
    return MenuOutcome::stay;
}

MenuOutcome all_item(MenuKey) {
    if (!toggle_all_cheats()) message("Cheats are empty !", MENU_YELLOW);
    return MenuOutcome::stay;
}

MenuOutcome value_item(MenuKey key) {
    if (choose_cheat(key) || reports_empty()) return MenuOutcome::stay;
    Cheat& cheat = selected_cheat();
    // LEFT and RIGHT were used up by choose_cheat, so A raises the value and any other key that
    // arrives here lowers it. The byte wraps, as in FF to 00.
    cheat.value = static_cast<uint8_t>(cheat.value + (key == MenuKey::a ? 1 : -1));
    return MenuOutcome::stay;
}

void draw_import_list() {
    draw_backdrop();
    int count = static_cast<int>(cheat_database.lines.size());
    for (int row = 0; row < IMPORT_ROWS; ++row) {
        // Screen row plus scroll position gives the database line; past the end an empty string is
        // shown, and no highlight is given, so an empty database shows no pink row.
        int line = cheat_menu_state.import_list.top + row;
        char shown[IMPORT_COLUMNS * 2 + 1];
        fit_to_width(shown, sizeof shown, line < count ? cheat_database.lines[line].c_str() : "", IMPORT_COLUMNS);
        MenuColour colour = line == cheat_menu_state.import_list.line && line < count ? MENU_PINK : MENU_LIGHT_BLUE;
        gui_print(IMPORT_X, IMPORT_Y + GUI_LINE_HEIGHT * row, shown, pixel_of(colour));
    }
}

// The database list's reading: the highlighted line goes into the cheat chosen when the list
// opened when it reads "ADDRESS-VALUE name".
ScreenStep import_input(ButtonMask combination, uint32_t) {
    // Taken afresh at each reading, so import_list_handle clamps the highlight to the lines there
    // are now.
    int count = static_cast<int>(cheat_database.lines.size());
    switch (import_list_handle(cheat_menu_state.import_list, count, combination & MENU_BUTTONS)) {
    case ImportAction::quit_program:
        return ScreenStep::quit;
    case ImportAction::leave:
        return ScreenStep::leave;
    case ImportAction::chosen:
        // The index is valid here because a choice is reported only when there are lines, and the
        // highlight is clamped before the action is returned. A line that does not parse changes
        // no cheat and keeps the list open.
        if (import_cheat_line(cheat_database.lines[cheat_menu_state.import_list.line], cheat_menu_state.import_list.target)) return ScreenStep::leave;
        break;
    case ImportAction::none:
        break;
    }
    return ScreenStep::stay;
}

constexpr Screen IMPORT_SCREEN = {import_input, draw_import_list, ScreenReading::presses, 0, 0, nullptr};

// The database list: the highlighted line goes into the first empty cheat (the selected one when
// none is empty).
ScreenEnd import_from_database() {
    // Fixed before the list opens, so the entry that will be filled does not depend on how the
    // player scrolls.
    int target = cheat_target_entry(cheat_menu_state.cheat);
    wait_for_release();
    // A list already read is kept with its highlight and scroll position, so reopening the import
    // continues where it was left. Only a new read starts at the top.
    if (!cheat_database.loaded) {
        char path[SETTINGS_PATH_MAX + 16];
        std::snprintf(path, sizeof path, "%s/cheat.txt", settings.base_dir);
        cheat_database_load(cheat_database, path);
        cheat_menu_state.import_list = ImportList{};
    }
    // Has to follow the block above, where resetting import_list would set the target back to 0.
    cheat_menu_state.import_list.target = target;
    return run_screen(IMPORT_SCREEN);
}

MenuOutcome import_item(MenuKey key) {
    if (choose_cheat(key)) return MenuOutcome::stay;
    if (import_from_database() == ScreenEnd::quit) return MenuOutcome::quit;
    // The button that ended the list must not act again in the menu.
    wait_for_release();
    return MenuOutcome::stay_afresh;
}

MenuOutcome edit_item(MenuKey) {
    char path[SETTINGS_PATH_MAX + 16];
    std::snprintf(path, sizeof path, "%s/cheat.txt", settings.base_dir);
    ScreenEnd end = text_editor(path);
    // What the player just wrote is what the next import lists.
    cheat_database.loaded = false;
    return after_screen(end, MenuOutcome::stay_afresh);
}

MenuOutcome delete_item(MenuKey key) {
    if (choose_cheat(key) || reports_empty()) return MenuOutcome::stay;
    // Wipes address, value and comment together with the state, so nothing of the old cheat
    // remains in the entry. The selection stays on it.
    std::memset(&selected_cheat(), 0, sizeof(Cheat));
    return MenuOutcome::stay;
}

MenuOutcome load_cheat_item(MenuKey) {
    int result = file_requester(FILE_CHEATS, 'A');
    // Quitting skips the wait and the message. Any result other than loaded or failed, such as a
    // cancelled choice, returns to the menu without a message.
    if (result == REQUESTER_QUIT) return MenuOutcome::quit;
    wait_for_release();
    if (result == REQUESTER_LOADED) message("File loaded !", MENU_YELLOW);
    else if (result == REQUESTER_FAILED) menu_failure_message(cheat_menu_layout, "Can't load file !", session.last_load_result);
    return MenuOutcome::stay_afresh;
}

MenuOutcome save_cheat_item(MenuKey) {
    if (save_cht_file() == 0) message("File saved !", MENU_YELLOW);
    else message("Can't save file !", MENU_RED);
    return MenuOutcome::stay;
}

MenuOutcome reset_cheat_item(MenuKey) {
    bool yes = false;
    // Three ways out: quitting from the question ends the menu, anything but yes leaves the cheats
    // untouched, and yes clears them. The key is not looked at, so shoulder_buttons can call this
    // with any key.
    if (menu_confirm(cheat_menu_layout, "Clear every cheat ?", yes) == ScreenEnd::quit) return MenuOutcome::quit;
    if (!yes) return MenuOutcome::stay_afresh;
    message("Reset cheat !", MENU_YELLOW);
    clear_cheats();
    return MenuOutcome::stay;
}

MenuOutcome back_item(MenuKey) { return MenuOutcome::leave; }

// START, LTRIGGER and RTRIGGER together end the program; LTRIGGER the keyboard menu, after which
// the cheat menu is left; RTRIGGER clears the cheats.
MenuOutcome shoulder_buttons(ButtonMask combination) {
    // The full chord is tested first because it contains both triggers; tested later, it would
    // open the keyboard menu instead. The single trigger tests below accept other buttons held
    // with them.
    if ((combination & QUIT_CHORD) == QUIT_CHORD) return MenuOutcome::quit;
    if (combination & button_bit(BUTTON_LTRIGGER)) return after_screen(keyboard_menu(), MenuOutcome::leave);
    if (combination & button_bit(BUTTON_RTRIGGER)) return reset_cheat_item(MenuKey::a);
    return MenuOutcome::unhandled;
}

// The second line of matches, the cheat list and the header line.
void draw_matches_cheats_and_title() {
    std::string first, second;
    match_lines(first, second);
    const MenuItem& add = cheat_menu_items[ADD_CHEAT_ITEM];
    // Ten pixels under "Add Cheat  :" is the height of "Save RAM", which has no value text of its
    // own, so the column is free there. The colour follows the highlight of the item above, making
    // both match lines look like one value.
    gui_print(CHEAT_MENU_VALUE_X, add.y + GUI_LINE_HEIGHT, second.c_str(),
              pixel_of(cheat_menu_state.item == ADD_CHEAT_ITEM ? MENU_CYAN : add.colour));
    // Starting at y 65 with 10 pixels a line, entry 9 lands at 155, which fits between "Delete" at
    // 125 and "Load cheat" at 175.
    for (int entry = 0; entry < CHEAT_COUNT; ++entry)
        gui_print(CHEAT_MENU_VALUE_X, CHEAT_LIST_Y + GUI_LINE_HEIGHT * entry, cheat_list_line(entry).c_str(),
                  pixel_of(entry == cheat_menu_state.cheat ? MENU_PINK : MENU_LIGHT_BLUE));
    menu_draw_game_title(cheat_menu_layout);
}

// Only lengthens: a text already at or over the width is left as it is, not cut.
void pad_string(std::string& text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
}

}  // namespace

// Ten pixels per line, with a gap after "Save RAM", "Edit" and "Reset cheat" and room for the
// cheat list after "Delete".
const MenuItem cheat_menu_items[CHEAT_MENU_ITEM_COUNT] = {
    //  label            y    colour           action            value            label_text
    {"Scan Old   :",     5,   MENU_LIGHT_BLUE, scan_old_item,    scan_old_value,  nullptr},
    {"Scan New   :",     15,  MENU_LIGHT_BLUE, scan_new_item,    scan_new_value,  nullptr},
    {"Poke Value :",     25,  MENU_LIGHT_BLUE, poke_value_item,  poke_value_text, nullptr},
    {"Add Cheat  :",     35,  MENU_LIGHT_BLUE, add_cheat_item,   matches_value,   nullptr},
    {"Save RAM",         45,  MENU_LIGHT_BLUE, save_ram_item,    nullptr,         nullptr},
    {"Enable : ",        65,  MENU_LIGHT_BLUE, enable_item,      nullptr,         nullptr},
    {"All    : ",        75,  MENU_LIGHT_BLUE, all_item,         nullptr,         nullptr},
    {"Value  : ",        85,  MENU_LIGHT_BLUE, value_item,       nullptr,         nullptr},
    {"Import : ",        95,  MENU_LIGHT_BLUE, import_item,      nullptr,         nullptr},
    {"Edit   : ",        105, MENU_LIGHT_BLUE, edit_item,        nullptr,         nullptr},
    {"Delete : ",        125, MENU_YELLOW,     delete_item,      nullptr,         nullptr},
    {"Load cheat",       175, MENU_LIGHT_BLUE, load_cheat_item,  nullptr,         nullptr},
    {"Save cheat",       185, MENU_LIGHT_BLUE, save_cheat_item,  nullptr,         nullptr},
    {"Reset cheat",      195, MENU_LIGHT_BLUE, reset_cheat_item, nullptr,         nullptr},
    {"Back to Menu",     215, MENU_LIGHT_BLUE, back_item,        nullptr,         nullptr},
};

// Holds a pointer to cheat_menu_state.item, so the loop moves the highlight in the shared state
// and it survives until the menu is opened again.
const Menu cheat_menu_layout = {
    cheat_menu_items, CHEAT_MENU_ITEM_COUNT, &cheat_menu_state.item,
    50,                  // labels
    CHEAT_MENU_VALUE_X,  // values
    MESSAGE_X, MESSAGE_Y,
    draw_backdrop, draw_matches_cheats_and_title, shoulder_buttons,
    nullptr, nullptr,  // Y and SELECT leave
};

// Assigning a fresh CheatDatabase clears its loaded flag, which makes the next import read the
// file again; the empty saved copy likewise makes the next opening of the menu take a new one. The
// cheats themselves are not touched.
void cheat_menu_reset() {
    cheat_menu_state.item = CHEAT_MENU_FIRST_ITEM;
    cheat_menu_state.cheat = 0;
    ram_search_reset(ram_search);
    cheat_database = CheatDatabase{};
    cheat_menu_state.import_list = ImportList{};
}

std::string cheat_list_line(int entry) {
    char text[MENU_TEXT_MAX];
    const Cheat& cheat = cheats[entry];
    // Tested first so that leftover fields of an empty entry are never printed. Otherwise an
    // enabled cheat at C000 with value 3 reads "[X] C000-03 " and its comment.
    if (cheat.state == CHEAT_EMPTY)
        std::snprintf(text, sizeof text, "[ ]     -   Empty");
    else
        std::snprintf(text, sizeof text, "[%c] %04X-%02X %s", cheat.state == CHEAT_ENABLED ? 'X' : ' ',
                      static_cast<unsigned>(cheat.address), cheat.value, cheat.comment);
    pad_with_spaces(text, CHEAT_LINE_WIDTH);
    return text;
}

// match_count is the full total while only the first ten offsets are stored, so the loop is
// bounded by the smaller number. With 12 matches, offsets 0 to 4 go to the first line, 5 to 9 to
// the second, and " ... (12)" follows. With exactly 10 nothing is appended.
void match_lines(std::string& first, std::string& second) {
    first.clear();
    second.clear();
    uint32_t listed = ram_search.match_count < CHEAT_MATCHES_KEPT ? ram_search.match_count : CHEAT_MATCHES_KEPT;
    if (listed == 0) first = "No match";
    for (uint32_t i = 0; i < listed; ++i) {
        std::string& line = i < MATCHES_PER_LINE ? first : second;
        char offset[16];
        // An empty line means the first offset on it, so the comma goes between offsets and never
        // at the start of a line.
        std::snprintf(offset, sizeof offset, line.empty() ? "%04X" : ",%04X", static_cast<unsigned>(ram_search.matches[i]));
        line += offset;
    }
    if (ram_search.match_count > CHEAT_MATCHES_KEPT) {
        char more[32];
        std::snprintf(more, sizeof more, " ... (%u)", static_cast<unsigned>(ram_search.match_count));
        second += more;
    }
    pad_string(first, CHEAT_MATCH_WIDTH);
    pad_string(second, CHEAT_MATCH_WIDTH);
}

// Moves the highlight first, then repairs it, then scrolls the window after it. UP, DOWN, A and B
// act even with other buttons held, while LEFT and RIGHT page only when pressed alone. An empty
// list counts as having a last line of 0, so the highlight rests at 0 and nothing can be chosen.
ImportAction import_list_handle(ImportList& list, int lines, ButtonMask combination) {
    int last = lines > 0 ? lines - 1 : 0;
    if ((combination & QUIT_CHORD) == QUIT_CHORD) return ImportAction::quit_program;
    if (combination & button_bit(BUTTON_SELECT)) return ImportAction::leave;
    ImportAction action = ImportAction::none;
    if (combination & button_bit(BUTTON_UP)) {
        if (list.line > 0) list.line--;
    } else if (combination & button_bit(BUTTON_DOWN)) {
        if (list.line < last) list.line++;
    } else if (combination == button_bit(BUTTON_LEFT)) {
        list.line = list.line > IMPORT_ROWS ? list.line - IMPORT_ROWS : 0;
    } else if (combination == button_bit(BUTTON_RIGHT)) {
        list.line = last - list.line > IMPORT_ROWS ? list.line + IMPORT_ROWS : last;
    } else if (combination & (button_bit(BUTTON_A) | button_bit(BUTTON_B))) {
        if (lines > 0) action = ImportAction::chosen;
    }
    // A database read again may be shorter than the list was.
    if (list.line > last) list.line = last;
    if (list.line < 0) list.line = 0;
    if (list.line < list.top) list.top = list.line;
    if (list.line >= list.top + IMPORT_ROWS) list.top = list.line - IMPORT_ROWS + 1;
    if (list.top < 0) list.top = 0;
    return action;
}

ScreenEnd cheat_menu() {
    // Without a display there is nothing to show and nobody to answer.
    if (!display.back_buffer) return ScreenEnd::leave;
    wait_for_release();
    uint32_t bytes = cheat_ram_bytes();
    // Only the first opening, or the first after a reset, takes a copy by itself. Later openings
    // keep the older copy, since comparing it with the RAM now is the point of the search.
    if (ram_search.saved.empty()) ram_search_save(ram_search, ram, bytes);
    count_matches();
    // The selection is used directly as an index into cheats, so a bad one is put right before the
    // loop draws the list.
    if (cheat_menu_state.cheat < 0 || cheat_menu_state.cheat >= CHEAT_COUNT) cheat_menu_state.cheat = 0;
    ScreenEnd end = run_menu(cheat_menu_layout);
    // A quit returns at once, without waiting for the buttons or clearing the screen.
    if (end == ScreenEnd::quit) return end;
    wait_for_release();
    gui_clear_screen();
    return end;
}
