#include "menu/main_menu.h"

#include "host/pc_keyboard.h"

#include "session/session.h"
#include "host/audio.h"
#include "host/display.h"
#include "host/png_image.h"
#include "session/settings.h"
#include "base/result_codes.h"
#include "menu/disk_explorer.h"
#include "session/disk_catalogue.h"
#include "session/file_loading.h"
#include "session/disk_write_back.h"
#include "session/save_slots.h"
#include "menu/cheat_menu.h"
#include "menu/file_requester.h"
#include "menu/gui.h"
#include "menu/help_viewer.h"
#include "menu/keyboard_menu.h"
#include "menu/settings_menu.h"
#include "menu/text_editor.h"
#include "session/tape_session.h"
#include "session/tape_write_back.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

MainMenuState main_menu_state = {MAIN_MENU_LOAD_SNAPSHOT, 0};

namespace {

constexpr int COMMAND_COUNT = 3;
const char* const COMMAND_NAMES[COMMAND_COUNT] = {"RUN\"", "|CPM", "CAT"};

// The file requester's kinds the main menu asks for.
constexpr int REQUEST_SNAPSHOT = 1;
constexpr int REQUEST_DISK = 2;
constexpr int REQUEST_TAPE = FILE_TAPE;

constexpr int VALUE_WIDTH = 4;
constexpr int COMMAND_WIDTH = 25;
constexpr int SLOT_WIDTH = 32;
constexpr int TAPE_VALUE_WIDTH = 16;  // a CPC file name; clear of the thumbnail

// ---- Value texts and changing labels. ----

void number_value(char* text, int number) {
    std::snprintf(text, MENU_TEXT_MAX, "%d", number);
    pad_with_spaces(text, VALUE_WIDTH);
}

void screenshot_value(char* text) { number_value(text, next_screenshot_number(settings.scr_dir)); }
void volume_value(char* text) { number_value(text, audio_output.mixer_volume); }

void command_label(char* text) {
    int command = main_menu_state.command >= 0 && main_menu_state.command < COMMAND_COUNT ? main_menu_state.command : 0;
    std::snprintf(text, MENU_TEXT_MAX, "Command : %s", COMMAND_NAMES[command]);
    pad_with_spaces(text, COMMAND_WIDTH);
}

// The deck beside its items: PLAY or STOP and the head's block of the blocks; the block's file.
void tape_deck_value(char* text) {
    char block[TAPE_POSITION_TEXT_MAX];
    tape_block_text(block, sizeof block);
    if (tape_deck.tape.codes.empty()) std::snprintf(text, MENU_TEXT_MAX, "%s", block);
    else std::snprintf(text, MENU_TEXT_MAX, "%s %s", tape_deck.stopped ? "stop" : "play", block);
    pad_with_spaces(text, TAPE_VALUE_WIDTH);
}

void tape_name_value(char* text) {
    std::snprintf(text, MENU_TEXT_MAX, "%s", tape_block_name());
    pad_with_spaces(text, TAPE_VALUE_WIDTH);
}

void comment_label(char* text) { std::snprintf(text, MENU_TEXT_MAX, "%s", session.has_comment ? "View comment" : "New comment"); }

// ---- Item actions. ----

void message(const char* text, MenuColour colour) { menu_message(main_menu_layout, text, colour); }

int wrap(int value, int step, int count) { return ((value + step) % count + count) % count; }

// LEFT / RIGHT on the three slot items choose the slot; true when the key was one of them.
bool choose_slot(MenuKey key) {
    int step = menu_step(key);
    if (step == 0) return false;
    session.current_slot = wrap(session.current_slot, step, SAVE_SLOT_COUNT);
    return true;
}

MenuOutcome save_screenshot(MenuKey) {
    command_request_screenshot();
    return MenuOutcome::leave;
}

MenuOutcome change_volume(MenuKey key) {
    if (key == MenuKey::left) mixer_volume_down();
    else if (key == MenuKey::right) mixer_volume_up();
    else return MenuOutcome::stay;
    settings.host_mixer_volume = audio_output.mixer_volume;
    // A held LEFT or RIGHT steps through the repeat filter, like every value.
    return MenuOutcome::stay;
}

MenuOutcome load_slot_item(MenuKey key) {
    if (choose_slot(key)) return MenuOutcome::stay;
    if (!current_slot_used()) {
        message("Slot is empty !", MENU_YELLOW);
        return MenuOutcome::stay;
    }
    if (int result = command_load_slot(); result != RESULT_OK) {
        menu_failure_message(main_menu_layout, "Can't load file !", result);
        return MenuOutcome::stay;
    }
    message("File loaded !", MENU_YELLOW);
    return MenuOutcome::leave;
}

// A used slot, a reset and the end are only lost once B confirms.
bool confirmed(const char* question, MenuOutcome& outcome) {
    bool yes = false;
    outcome = menu_confirm(main_menu_layout, question, yes) == ScreenEnd::quit ? MenuOutcome::quit : MenuOutcome::stay_afresh;
    return yes;
}

MenuOutcome save_slot_item(MenuKey key) {
    if (choose_slot(key)) return MenuOutcome::stay;
    MenuOutcome asked;
    if (current_slot_used() && !confirmed("Save over this slot ?", asked)) return asked;
    // The frame surface holds the game's picture, copied when the menu opened.
    int result = command_save_slot();
    if (result == RESULT_OK) message("File saved !", MENU_YELLOW);
    else menu_failure_message(main_menu_layout, "Can't save file !", result);
    return MenuOutcome::stay;
}

MenuOutcome delete_slot_item(MenuKey key) {
    if (choose_slot(key)) return MenuOutcome::stay;
    MenuOutcome asked;
    if (!current_slot_used()) message("Slot is empty !", MENU_YELLOW);
    else if (!confirmed("Delete this slot ?", asked)) return asked;
    else if (command_delete_slot() == 0) message("File deleted !", MENU_YELLOW);
    else message("Can't delete file !", MENU_RED);
    return MenuOutcome::stay;
}

MenuOutcome help_item(MenuKey) { return after_screen(help_viewer(), MenuOutcome::stay_afresh); }

MenuOutcome command_item(MenuKey key) {
    int step = menu_step(key);
    if (step != 0) {
        main_menu_state.command = wrap(main_menu_state.command, step, COMMAND_COUNT);
        return MenuOutcome::stay;
    }
    type_start_command(main_menu_state.command);
    return MenuOutcome::leave;
}

// The requester's report as the player sees it; true when a file was loaded.
bool report_request(int result) {
    if (result == REQUESTER_LOADED) message("File loaded !", MENU_YELLOW);
    else if (result == REQUESTER_FAILED) menu_failure_message(main_menu_layout, "Can't load file !", session.last_load_result);
    return result == REQUESTER_LOADED;
}

// After the explorer: back to the CPC when a name is being typed; START + LTRIGGER + RTRIGGER in
// the list ends the program at once.
MenuOutcome explorer_outcome(ExplorerResult result) {
    if (result == ExplorerResult::quit) return MenuOutcome::quit;
    return result == ExplorerResult::typed ? MenuOutcome::leave : MenuOutcome::stay_afresh;
}

MenuOutcome load_snapshot_item(MenuKey) {
    int result = file_requester(REQUEST_SNAPSHOT, 'A');
    if (result == REQUESTER_QUIT) return MenuOutcome::quit;
    return report_request(result) ? MenuOutcome::leave : MenuOutcome::stay_afresh;
}

MenuOutcome load_disk_a_item(MenuKey) {
    int result = file_requester(REQUEST_DISK, 'A');
    if (result == REQUESTER_QUIT) return MenuOutcome::quit;
    if (!report_request(result)) return MenuOutcome::stay_afresh;
    // What happens to a freshly loaded disk: 0 nothing, 1 the explorer, 2 and 3 the automatic start.
    ExplorerResult started = ExplorerResult::left;
    if (settings.host_explore_disk == 1) started = disk_explorer();
    else if (settings.host_explore_disk >= 2)
        started = auto_start_disk() ? ExplorerResult::typed : disk_explorer();
    return explorer_outcome(started);
}

MenuOutcome explore_disk_item(MenuKey) {
    return explorer_outcome(disk_explorer());
}

MenuOutcome load_disk_b_item(MenuKey) {
    int result = file_requester(REQUEST_DISK, 'B');
    if (result == REQUESTER_QUIT) return MenuOutcome::quit;
    report_request(result);
    return MenuOutcome::stay_afresh;
}

// A tape chosen goes back to the CPC, where the automatic start types its load.
MenuOutcome load_tape_item(MenuKey) {
    int result = file_requester(REQUEST_TAPE, 'A');
    if (result == REQUESTER_QUIT) return MenuOutcome::quit;
    return report_request(result) ? MenuOutcome::leave : MenuOutcome::stay_afresh;
}

MenuOutcome tape_play_item(MenuKey key) {
    if (key != MenuKey::a && key != MenuKey::b) return MenuOutcome::stay;
    tape_play_or_stop();
    return MenuOutcome::stay;
}

MenuOutcome tape_rewind_item(MenuKey key) {
    if (key != MenuKey::a && key != MenuKey::b) return MenuOutcome::stay;
    tape_rewind();
    message("Tape rewound !", MENU_YELLOW);
    return MenuOutcome::stay;
}

// A blank tape in the deck to SAVE on: the tape that was there is kept as disk_write_back says.
MenuOutcome blank_tape_item(MenuKey key) {
    if (key != MenuKey::a && key != MenuKey::b) return MenuOutcome::stay;
    put_blank_tape_in_deck();
    message("Blank tape in the deck !", MENU_YELLOW);
    return MenuOutcome::stay_afresh;
}

MenuOutcome comment_item(MenuKey) {
    char path[600];
    std::snprintf(path, sizeof path, "%s/txt/%s.txt", settings.base_dir, session.game_name);
    return after_screen(text_editor(path), MenuOutcome::stay_afresh);
}

MenuOutcome sub_menu(ScreenEnd (*open)()) { return after_screen(open(), MenuOutcome::stay_afresh); }

MenuOutcome open_settings_menu() { return sub_menu(settings_menu); }

MenuOutcome cheats_item(MenuKey) { return sub_menu(cheat_menu); }
MenuOutcome keyboard_item(MenuKey) { return sub_menu(keyboard_menu); }
MenuOutcome joystick_item(MenuKey) { return sub_menu(joystick_menu); }
MenuOutcome settings_menu_item(MenuKey) { return open_settings_menu(); }

MenuOutcome reset_item(MenuKey) {
    MenuOutcome asked;
    if (!confirmed("Reset the CPC ?", asked)) return asked;
    menu_show_text(main_menu_layout, "Reset CPC !", MENU_RED);
    // The message stays its second before the reset clears the screen.
    buttons.wait_sleep(MENU_MESSAGE_MS);
    command_reset();
    return MenuOutcome::leave;
}

MenuOutcome back_item(MenuKey) { return MenuOutcome::leave; }

// The program ends (app/ shuts it down) once B confirms.
MenuOutcome exit_item(MenuKey) {
    MenuOutcome asked;
    if (!confirmed("Exit handcpc ?", asked)) return asked;
    // What the CPC wrote on its disks is kept or dropped as the player answers.
    keep_all_disk_changes(DiskMoment::EXIT);
    return MenuOutcome::quit;
}

// The shoulder buttons, whatever is held with them: LTRIGGER the settings, RTRIGGER the reset.
MenuOutcome shoulder_buttons(ButtonMask combination) {
    if (combination & button_bit(BUTTON_LTRIGGER)) return open_settings_menu();
    if (combination & button_bit(BUTTON_RTRIGGER)) return reset_item(MenuKey::a);
    return MenuOutcome::unhandled;
}

// The slot column, the selected slot's thumbnail and the header line.
void draw_slots_and_title() {
    for (int slot = 0; slot < SAVE_SLOT_COUNT; ++slot) {
        char text[MENU_TEXT_MAX];
        std::snprintf(text, sizeof text, "%s", session.save_slots[slot].used ? "- used" : "- empty");
        pad_with_spaces(text, SLOT_WIDTH);
        MenuColour colour = slot == session.current_slot ? MENU_PINK : MENU_LIGHT_BLUE;
        gui_print(MAIN_MENU_SLOT_X, MAIN_MENU_SLOT_Y + GUI_LINE_HEIGHT * slot, text,
                  gui_rgb(colour.r, colour.g, colour.b));
    }
    bool own = session.current_slot >= 0 && session.current_slot < SAVE_SLOT_COUNT && session.save_slots[session.current_slot].has_thumbnail;
    gui_blit_at(MAIN_MENU_THUMB_X, MAIN_MENU_THUMB_Y, own ? session.save_slots[session.current_slot].thumbnail : display.thumb_picture);
    menu_draw_game_title(main_menu_layout);
#ifndef HANDCPC_CONSOLE
    // In a desktop window the player must always know what the PC keys do.
    if (pc_keyboard.enabled) gui_draw_header_note(pc_keyboard.typing_mode ? "PC keys: typing (F12)" : "PC keys: buttons (F12)");
#endif
}

}  // namespace

// Ten pixels per line.
const MenuItem main_menu_items[MAIN_MENU_ITEM_COUNT] = {
    //  label                   y    colour           action              value             label_text
    {"Save Screenshot :",       5,   MENU_LIGHT_BLUE, save_screenshot,    screenshot_value, nullptr},
    {"Volume          :",       15,  MENU_LIGHT_BLUE, change_volume,      volume_value,     nullptr},
    {"Load Slot",               25,  MENU_LIGHT_BLUE, load_slot_item,     nullptr,          nullptr},
    {"Save Slot",               35,  MENU_LIGHT_BLUE, save_slot_item,     nullptr,          nullptr},
    {"Delete Slot",             45,  MENU_LIGHT_BLUE, delete_slot_item,   nullptr,          nullptr},
    {"Help",                    55,  MENU_GREEN,      help_item,          nullptr,          nullptr},
    {"New blank tape",          65,  MENU_LIGHT_BLUE, blank_tape_item,    nullptr,          nullptr},
    {"Command : ",              75,  MENU_LIGHT_BLUE, command_item,       nullptr,          command_label},
    {"Load Snapshot",           85,  MENU_LIGHT_BLUE, load_snapshot_item, nullptr,          nullptr},
    {"Load Disk A",             95,  MENU_LIGHT_BLUE, load_disk_a_item,   nullptr,          nullptr},
    {"Explore Disk A",          105, MENU_LIGHT_BLUE, explore_disk_item,  nullptr,          nullptr},
    {"Load Disk B",             115, MENU_LIGHT_BLUE, load_disk_b_item,   nullptr,          nullptr},
    {"Load Tape",               125, MENU_LIGHT_BLUE, load_tape_item,     nullptr,          nullptr},
    {"Tape: play/stop :",       135, MENU_LIGHT_BLUE, tape_play_item,     tape_deck_value,  nullptr},
    {"Rewind tape     :",       145, MENU_LIGHT_BLUE, tape_rewind_item,   tape_name_value,  nullptr},
    {"New comment",             155, MENU_LIGHT_BLUE, comment_item,       nullptr,          comment_label},
    {"Cheats",                  165, MENU_LIGHT_BLUE, cheats_item,        nullptr,          nullptr},
    {"Keyboard",                175, MENU_LIGHT_BLUE, keyboard_item,      nullptr,          nullptr},
    {"Joystick",                185, MENU_LIGHT_BLUE, joystick_item,      nullptr,          nullptr},
    {"Settings",                195, MENU_LIGHT_BLUE, settings_menu_item, nullptr,          nullptr},
    {"Reset CPC",               205, MENU_LIGHT_BLUE, reset_item,         nullptr,          nullptr},
    {"Back to CPC",             215, MENU_LIGHT_BLUE, back_item,          nullptr,          nullptr},
    {"Exit",                    225, MENU_RED,        exit_item,          nullptr,          nullptr},
};

const Menu main_menu_layout = {
    main_menu_items, MAIN_MENU_ITEM_COUNT, &main_menu_state.item,
    50,   // labels
    160,  // values
    190, 110,  // messages
    gui_draw_menu_background, draw_slots_and_title, shoulder_buttons,
    nullptr, nullptr,  // Y and SELECT leave
};

ScreenEnd main_menu() {
    // Without a display there is nothing to show and nobody to answer (tests of the controls alone).
    if (!display.back_buffer) return ScreenEnd::leave;
    audio_pause(settings.sound_on);
    // A slot saved from the menu gets a thumbnail of the game, not of the menu.
    copy_display_to_frame();
    wait_for_release();
    // The volume and the keyboard skin are changed in this menu and the keyboard menu; they are
    // kept when the menu is left (the settings menu keeps its own).
    const int32_t volume_before = settings.host_mixer_volume, skin_before = settings.host_kbd_skin;
    ScreenEnd end = run_menu(main_menu_layout);
    Settings before = settings;
    before.host_mixer_volume = volume_before;
    before.host_kbd_skin = skin_before;
    keep_changed_settings(before, settings);
    if (end == ScreenEnd::quit) return end;
    wait_for_release();
    gui_clear_screen();
    fill_frame_surface(0);
    if (settings.sound_on) audio_resume(settings.sound_on);
    return end;
}
