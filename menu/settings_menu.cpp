#include "menu/settings_menu.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/display.h"
#include "machine/crtc.h"
#include "session/session.h"
#include "session/rewind.h"
#include "session/settings.h"
#include "menu/file_requester.h"
#include "menu/gui.h"
#include "menu/menu_loop.h"
#include "menu/rom_menu.h"

SettingsMenuState settings_menu_state = {{}, {}, SETTINGS_LOAD, 0};

namespace {

constexpr int REQUEST_SETTINGS = 7;  // the file requester's kind for .set files

constexpr int LABEL_X = 50;
constexpr int VALUE_X = 190;
constexpr int MESSAGE_X = 232;  // clear of the longest "Disk startup" value ("manual") above it
constexpr int MESSAGE_Y = 110;

// The previous (`direction` < 0) or next value of a setting, within its limits.
int32_t stepped(const SettingDefinition& setting, int32_t v, int direction) {
    const SettingMenuRow& row = setting.menu;
    const int32_t lower = setting.limits.lower;
    const int32_t upper = setting.limits.upper;
    bool down = direction < 0;
    switch (row.step) {
    case SettingStep::none: return v;
    case SettingStep::toggle: return !v;
    case SettingStep::wrap:
        if (down) return v <= lower ? upper : v - 1;
        return v >= upper ? lower : v + 1;
    case SettingStep::count: return down ? (v > lower ? v - 1 : lower) : (v < upper ? v + 1 : upper);
    case SettingStep::clamp: {
        int64_t next = int64_t(v) + (down ? -row.by : row.by);
        return int32_t(next < lower ? lower : next > upper ? upper : next);
    }
    case SettingStep::through: {
        // Only the listed values step; any other (320 KB from a settings file) stays.
        int last = int(row.sizes.size()) - 1;
        for (int i = 0; i <= last; ++i)
            if (v == row.sizes[i]) return row.sizes[down ? (i > 0 ? i - 1 : 0) : (i < last ? i + 1 : last)];
        return v;
    }
    }
    return v;
}

void value_text(const SettingDefinition& setting, int32_t v, char* text) {
    const SettingMenuRow& row = setting.menu;
    switch (row.text) {
    case SettingText::flag: std::snprintf(text, MENU_TEXT_MAX, "%s", row.names[v != 0]); break;
    case SettingText::name:
        std::snprintf(text, MENU_TEXT_MAX, "%s", v >= 0 && v < int32_t(row.names.size()) ? row.names[v] : "");
        break;
    case SettingText::number: std::snprintf(text, MENU_TEXT_MAX, "%d", v); break;
    case SettingText::fps:
        if (v == 0) std::snprintf(text, MENU_TEXT_MAX, "no");
        else std::snprintf(text, MENU_TEXT_MAX, "%d fps", v);
        break;
    case SettingText::times: std::snprintf(text, MENU_TEXT_MAX, "%dx", v); break;
    case SettingText::numbered_name:
        if (v >= 0 && v < int32_t(row.names.size()))
            std::snprintf(text, MENU_TEXT_MAX, "%d %s", v, row.names[v]);
        else
            std::snprintf(text, MENU_TEXT_MAX, "%d", v);
        break;
    case SettingText::rewind:
        // The seconds are those of the history as it is (the budget in force), beside the value
        // being chosen.
        if (v == 0) std::snprintf(text, MENU_TEXT_MAX, "off");
        else std::snprintf(text, MENU_TEXT_MAX, "%d MB %3d s", v, int(rewind_seconds_held()));
        break;
    }
    pad_with_spaces(text, row.width);
}

// ---- The menu's table ----

const Menu& settings_menu_table();

// Goes through settings_menu_table because the actions come before SETTINGS_MENU, which itself
// points to them; the declaration above breaks that circle.
void message(const char* text, MenuColour colour) { menu_message(settings_menu_table(), text, colour); }

// The highlighted item is the one acted on; A and B step like LEFT.
MenuOutcome value_action(MenuKey key) {
    step_setting(settings_menu_state.item, key == MenuKey::right ? 1 : -1);
    return MenuOutcome::stay;
}

template <int item>
void value_of(char* text) {
    setting_value_text(item, text);
}

template <int... items>
constexpr auto value_texts(std::integer_sequence<int, items...>) {
    return std::array<void (*)(char*), sizeof...(items)>{value_of<items>...};
}
// The value text of every value item, by item.
constexpr auto VALUE_TEXTS = value_texts(std::make_integer_sequence<int, SETTINGS_LOAD>{});

MenuOutcome load_action(MenuKey) {
    int result = file_requester(REQUEST_SETTINGS, 'A');
    if (result == REQUESTER_QUIT) return MenuOutcome::quit;
    if (result == REQUESTER_LOADED) {
        message("File loaded !", MENU_YELLOW);
        load_settings_copy();
    } else if (result == REQUESTER_FAILED) {
        menu_failure_message(settings_menu_table(), "Can't load file !", session.last_load_result);
    }
    return MenuOutcome::stay_afresh;
}

// The message place has room for this many characters before the frame.
constexpr int SAVED_TEXT_WIDTH = 26;

// Every key into the profile; the player is told which one: the game's, or the global one that
// every game without its own starts from.
MenuOutcome save_to(SettingsProfile profile) {
    apply_settings_copy();
    if (save_settings_for(profile) != 0) {
        message("Can't save file !", MENU_RED);
        return MenuOutcome::stay_afresh;
    }
    settings_menu_state.kept = settings;
    constexpr const char* SAVED_FOR = "Saved for ";
    char name[GAME_NAME_MAX];
    fit_in_middle(name, sizeof name, profile == SettingsProfile::game ? session.game_name : "all games",
                  SAVED_TEXT_WIDTH - int(std::strlen(SAVED_FOR)));
    char text[GAME_NAME_MAX + 16];
    std::snprintf(text, sizeof text, "%s%s", SAVED_FOR, name);
    message(text, MENU_YELLOW);
    return MenuOutcome::stay_afresh;
}

// "Save settings": the game's own profile once a game is loaded (it then has one), else the
// global one.
MenuOutcome save_action(MenuKey) {
    bool game = std::strcmp(session.game_name, "default") != 0;
    return save_to(game ? SettingsProfile::game : SettingsProfile::all_games);
}

MenuOutcome save_all_action(MenuKey) { return save_to(SettingsProfile::all_games); }

MenuOutcome reset_action(MenuKey) {
    // The live settings are reset at once, not just the copy, so leaving with Y afterwards does
    // not bring the old values back.
    reset_settings_with_message();
    return MenuOutcome::stay;
}

MenuOutcome roms_action(MenuKey) {
    return after_screen(rom_menu(), MenuOutcome::stay_afresh);
}

MenuOutcome back_action(MenuKey) {
    apply_settings_copy();
    return MenuOutcome::leave;
}

MenuOutcome on_select() {
    apply_settings_copy();
    return MenuOutcome::leave;
}

// Leaves without applying. The edits remain in settings_copy, but settings_menu overwrites it at
// the next opening.
MenuOutcome on_y() { return MenuOutcome::leave; }

// RTRIGGER, with anything: back to the defaults and out.
MenuOutcome shoulder(ButtonMask combination) {
    if (!(combination & button_bit(BUTTON_RTRIGGER))) return MenuOutcome::unhandled;
    bool yes = false;
    if (menu_confirm(settings_menu_table(), "Reset the settings ?", yes) == ScreenEnd::quit) return MenuOutcome::quit;
    if (!yes) return MenuOutcome::stay_afresh;
    reset_settings_with_message();
    apply_settings_copy();
    return MenuOutcome::leave;
}

void draw_title() { menu_draw_game_title(settings_menu_table()); }

// Lines ten pixels apart from y = 5, with ten more before "Back to Menu": it stands apart from the
// reset, which asks nothing. The list is longer than the screen and scrolls with the highlight.
constexpr int line_y(int item) { return 5 + 10 * item + (item >= SETTINGS_BACK ? 10 : 0); }

constexpr MenuColour BLUE = MENU_LIGHT_BLUE;

struct SettingsMenuItems {
    MenuItem items[SETTINGS_ITEM_COUNT];
};

// The value items are the settings table's menu rows, in their order; the actions follow.
SettingsMenuItems settings_menu_items() {
    SettingsMenuItems m = {};
    for (int item = 0; item < SETTINGS_LOAD; ++item) {
        const SettingDefinition* setting = setting_in_menu_row(item);
        m.items[item] = {setting ? setting->menu.label : "", line_y(item), BLUE, value_action,
                         VALUE_TEXTS[item], nullptr};
    }
    m.items[SETTINGS_LOAD] = {"Load settings",   line_y(SETTINGS_LOAD),  BLUE, load_action,  nullptr, nullptr};
    m.items[SETTINGS_SAVE] = {"Save settings",   line_y(SETTINGS_SAVE),  BLUE, save_action,  nullptr, nullptr};
    m.items[SETTINGS_SAVE_ALL] = {"Save for all games", line_y(SETTINGS_SAVE_ALL), BLUE, save_all_action, nullptr, nullptr};
    m.items[SETTINGS_RESET] = {"Reset settings", line_y(SETTINGS_RESET), BLUE, reset_action, nullptr, nullptr};
    m.items[SETTINGS_ROMS] = {"Expansion ROMs",  line_y(SETTINGS_ROMS),  BLUE, roms_action,  nullptr, nullptr};
    m.items[SETTINGS_BACK] = {"Back to Menu",    line_y(SETTINGS_BACK),  BLUE, back_action,  nullptr, nullptr};
    return m;
}

const MenuItem* settings_items() {
    static const SettingsMenuItems items = settings_menu_items();
    return items.items;
}

const Menu& settings_menu_table() {
    static const Menu menu = {
        settings_items(), SETTINGS_ITEM_COUNT, &settings_menu_state.item,
        LABEL_X,          VALUE_X,             MESSAGE_X,                 MESSAGE_Y,
        show_help_picture, draw_title,         shoulder,                  on_y,      on_select,
        &settings_menu_state.scroll, DISPLAY_HEIGHT - 8,  // the last line's 8 pixels on the screen
    };
    return menu;
}

// The table's definition behind a value item; null for the actions.
const SettingDefinition* value_setting(int item) {
    return item >= 0 && item < SETTINGS_LOAD ? setting_in_menu_row(item) : nullptr;
}

}  // namespace

void load_settings_copy() {
    settings_menu_state.copy = settings;
#ifndef HANDCPC_CONSOLE
    // A scale from a settings file that the desktop cannot hold is shown as the one the window has.
    int32_t& scale = settings_menu_state.copy.host_window_scale;
    if (scale > display_largest_window_scale()) scale = display_largest_window_scale();
#endif
}

void apply_settings_copy() {
    const uint8_t running_type = crtc.type;
    take_menu_settings(settings_menu_state.copy);
    // A new CRTC type has reset the machine: the player is told before the picture starts over.
    if (crtc.type != running_type) message("New CRTC: reset !", MENU_YELLOW);
}

void step_setting(int item, int step) {
    const SettingDefinition* setting = value_setting(item);
    if (!setting) return;
    int32_t& v = settings_menu_state.copy.*setting->field;
    v = stepped(*setting, v, step);
#ifndef HANDCPC_CONSOLE
    // A window larger than the desktop is not offered.
    if (item == SETTINGS_WINDOW_SCALE && v > display_largest_window_scale()) v = display_largest_window_scale();
#endif
    hold_joined_settings(settings_menu_state.copy);
}

void setting_value_text(int item, char* text) {
    text[0] = 0;
    const SettingDefinition* setting = value_setting(item);
    if (setting) value_text(*setting, settings_menu_state.copy.*setting->field, text);
}

const char* setting_label(int item) {
    return item >= 0 && item < SETTINGS_ITEM_COUNT ? settings_items()[item].label : "";
}

void reset_settings_with_message() {
    menu_show_text(settings_menu_table(), "Reset Settings !", MENU_RED);
    reset_settings();
#ifndef HANDCPC_CONSOLE
    display_set_window_scale(settings.host_window_scale);
#endif
    load_settings_copy();
    buttons.wait_sleep(MENU_MESSAGE_MS);
}

void settings_menu_draw() { menu_draw(settings_menu_table()); }

ScreenEnd settings_menu() {
    wait_for_release();
    load_settings_copy();
    settings_menu_state.kept = settings;
    if (run_menu(settings_menu_table()) == ScreenEnd::quit) {
        // The window closed with the menu open: what it shows is what the player chose.
        Settings chosen = settings;
        for (const SettingDefinition& d : setting_definitions())
            if (d.menu.row >= 0) chosen.*d.field = settings_menu_state.copy.*d.field;
        keep_changed_settings(settings_menu_state.kept, chosen);
        return ScreenEnd::quit;
    }
    keep_changed_settings(settings_menu_state.kept, settings);
    wait_for_release();
    gui_clear_screen();
    return ScreenEnd::leave;
}
