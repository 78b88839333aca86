#include "menu/settings_menu.h"

#include <cstdio>
#include <cstring>

#include "host/display.h"
#include "app/frame_loop.h"
#include "host/host_clock.h"
#include "host/render_modes.h"
#include "session/settings.h"
#include "machine/machine_reset.h"
#include "machine/memory.h"
#include "machine/psg.h"
#include "menu/file_requester.h"
#include "menu/gui.h"
#include "menu/menu_loop.h"

SettingsCopy settings_copy;
int settings_item = SETTINGS_LOAD;

namespace {

constexpr int REQUEST_SETTINGS = 7;  // the file requester's kind for .set files
constexpr int REQUEST_LOADED = 1;
constexpr int REQUEST_FAILED = -1;

constexpr int LABEL_X = 50;
constexpr int VALUE_X = 190;
constexpr int MESSAGE_X = 210;
constexpr int MESSAGE_Y = 110;

constexpr int LIMITER_MAX = 60;
constexpr int SKIP_MAX = 25;
constexpr int CLOCK_MIN = 224;
constexpr int CLOCK_MAX = 432;
constexpr int CLOCK_STEP = 10;
constexpr int TICK_RATIO_MIN = 2;
constexpr int TICK_RATIO_MAX = 32;
constexpr int DISK_STARTUP_MAX = 3;
constexpr int RAM_SIZES[] = {128, 256, 576};

// How LEFT and RIGHT change a value.
enum class Step { toggle, limiter, skip, ram, render, clock, tick_ratio, disk_startup, disk_write_back, window_scale };
// How a value is shown.
enum class Shown { yes_no_padded, yes_no, on_off, fps, number, render_mode, disk_startup, disk_write_back, times };

struct ValueItem {
    const char* label;
    int32_t SettingsCopy::*field;
    Step step;
    Shown shown;
    int width;  // the value text is filled with blanks to this many characters
};

//   label                     working copy field                   step               shown                 width
constexpr ValueItem VALUE_ITEMS[] = {
    {"Sound enable       :", &SettingsCopy::sound_on,            Step::toggle,       Shown::yes_no_padded, 4},
    {"Display fps        :", &SettingsCopy::cpc_view_fps,        Step::toggle,       Shown::on_off,        4},
    {"Speed limiter      :", &SettingsCopy::cpc_speed_limiter,   Step::limiter,      Shown::fps,           7},
    {"Skip frame         :", &SettingsCopy::host_skip_max_frame, Step::skip,         Shown::number,        4},
    {"Ram size           :", &SettingsCopy::ram_size,            Step::ram,          Shown::number,        4},
    {"Render mode        :", &SettingsCopy::cpc_render_mode,     Step::render,       Shown::render_mode,   13},
    {"Green color        :", &SettingsCopy::cpc_green,           Step::toggle,       Shown::yes_no,        4},
    {"Display border     :", &SettingsCopy::cpc_display_border,  Step::toggle,       Shown::yes_no_padded, 4},
    {"Clock frequency    :", &SettingsCopy::host_cpu_clock,      Step::clock,        Shown::number,        4},
    {"Sound tick ratio   :", &SettingsCopy::speed,               Step::tick_ratio,   Shown::number,        4},
    {"Disk startup       :", &SettingsCopy::host_explore_disk,   Step::disk_startup, Shown::disk_startup,  10},
    {"Reset on startup   :", &SettingsCopy::cpc_reset_load_disk, Step::toggle,       Shown::yes_no_padded, 4},
    {"Disk write back    :", &SettingsCopy::disk_write_back,     Step::disk_write_back, Shown::disk_write_back, 6},
#ifndef HANDCPC_CONSOLE
    {"Window scale       :", &SettingsCopy::host_window_scale,   Step::window_scale, Shown::times,         4},
#endif
};
constexpr int VALUE_ITEM_COUNT = int(sizeof VALUE_ITEMS / sizeof VALUE_ITEMS[0]);
static_assert(VALUE_ITEM_COUNT == SETTINGS_LOAD, "every value item comes before the actions");

constexpr const char* RENDER_MODE_NAMES[] = {"ultra", "fast", "normal"};
constexpr const char* DISK_STARTUP_NAMES[] = {"manual", "load", "auto", "full"};
// disk_write_back 0, 1, 2: what happens to a disk the CPC changed when it is about to go.
constexpr const char* DISK_WRITE_BACK_NAMES[] = {"never", "ask", "always"};
constexpr int DISK_WRITE_BACK_MAX = 2;

int32_t& copy_value(int item) { return settings_copy.*VALUE_ITEMS[item].field; }

// The previous or next value; the limits and wrap-arounds of each kind.
int32_t stepped(Step step, int32_t v, int direction) {
    bool down = direction < 0;
    switch (step) {
    case Step::toggle: return !v;
    case Step::limiter:
        if (down) return v <= 0 ? LIMITER_MAX : v - 1;
        return v >= LIMITER_MAX ? 0 : v + 1;
    case Step::skip: return down ? (v > 0 ? v - 1 : 0) : (v < SKIP_MAX ? v + 1 : SKIP_MAX);
    case Step::ram:
        // Only the three sizes step; any other value (64 from a settings file) stays.
        for (int i = 0; i < 3; ++i)
            if (v == RAM_SIZES[i]) return RAM_SIZES[down ? (i > 0 ? i - 1 : 0) : (i < 2 ? i + 1 : 2)];
        return v;
    case Step::render:
        if (down) return v <= 0 ? RENDER_NORMAL : v - 1;
        return v >= RENDER_NORMAL ? 0 : v + 1;
    case Step::clock: {
        int32_t next = v + (down ? -CLOCK_STEP : CLOCK_STEP);
        return next < CLOCK_MIN ? CLOCK_MIN : next > CLOCK_MAX ? CLOCK_MAX : next;
    }
    case Step::tick_ratio:
        return down ? (v > TICK_RATIO_MIN ? v - 1 : TICK_RATIO_MIN) : (v < TICK_RATIO_MAX ? v + 1 : TICK_RATIO_MAX);
    case Step::disk_startup:
        if (down) return v <= 0 ? DISK_STARTUP_MAX : v - 1;
        return v >= DISK_STARTUP_MAX ? 0 : v + 1;
    case Step::disk_write_back:
        if (down) return v <= 0 ? DISK_WRITE_BACK_MAX : v - 1;
        return v >= DISK_WRITE_BACK_MAX ? 0 : v + 1;
    case Step::window_scale:
        return down ? (v > WINDOW_SCALE_MIN ? v - 1 : WINDOW_SCALE_MIN)
                    : (v < WINDOW_SCALE_MAX ? v + 1 : WINDOW_SCALE_MAX);
    }
    return v;
}

void value_text(int item, char* text) {
    const ValueItem& it = VALUE_ITEMS[item];
    int32_t v = copy_value(item);
    switch (it.shown) {
    case Shown::yes_no_padded: std::snprintf(text, MENU_TEXT_MAX, "%s", v ? "yes" : "no "); break;
    case Shown::yes_no: std::snprintf(text, MENU_TEXT_MAX, "%s", v ? "yes" : "no"); break;
    case Shown::on_off: std::snprintf(text, MENU_TEXT_MAX, "%s", v ? "on " : "off"); break;
    case Shown::fps:
        if (v == 0) std::snprintf(text, MENU_TEXT_MAX, "no");
        else std::snprintf(text, MENU_TEXT_MAX, "%d fps", v);
        break;
    case Shown::number: std::snprintf(text, MENU_TEXT_MAX, "%d", v); break;
    case Shown::render_mode:
        std::snprintf(text, MENU_TEXT_MAX, "%s", v >= 0 && v <= RENDER_NORMAL ? RENDER_MODE_NAMES[v] : "");
        break;
    case Shown::disk_startup:
        std::snprintf(text, MENU_TEXT_MAX, "%s", v >= 0 && v <= DISK_STARTUP_MAX ? DISK_STARTUP_NAMES[v] : "");
        break;
    case Shown::disk_write_back:
        std::snprintf(text, MENU_TEXT_MAX, "%s", v >= 0 && v <= DISK_WRITE_BACK_MAX ? DISK_WRITE_BACK_NAMES[v] : "");
        break;
    case Shown::times: std::snprintf(text, MENU_TEXT_MAX, "%dx", v); break;
    }
    pad_with_spaces(text, it.width);
}

// ---- The menu's table ----

const Menu& settings_menu_table();

void message(const char* text, MenuColour colour) { menu_message(settings_menu_table(), text, colour); }

// The highlighted item is the one acted on; A and B step like LEFT.
MenuOutcome value_action(MenuKey key) {
    step_setting(settings_item, key == MenuKey::right ? 1 : -1);
    return MenuOutcome::stay;
}

template <int item>
void value_of(char* text) {
    value_text(item, text);
}

MenuOutcome load_action(MenuKey) {
    int result = file_requester(REQUEST_SETTINGS, 'A');
    if (result == REQUEST_LOADED) {
        message("File loaded !", MENU_YELLOW);
        load_settings_copy();
    } else if (result == REQUEST_FAILED) {
        message("Can't load file !", MENU_RED);
    }
    return MenuOutcome::stay_afresh;
}

MenuOutcome save_action(MenuKey) {
    apply_settings_copy();
    if (save_game_settings() == 0)
        message("File saved !", MENU_YELLOW);
    else
        message("Can't save file !", MENU_RED);
    return MenuOutcome::stay_afresh;
}

MenuOutcome reset_action(MenuKey) {
    reset_settings_with_message();
    return MenuOutcome::stay;
}

MenuOutcome back_action(MenuKey) {
    apply_settings_copy();
    return MenuOutcome::leave;
}

MenuOutcome on_select() {
    apply_settings_copy();
    return MenuOutcome::leave;
}

MenuOutcome on_y() { return MenuOutcome::leave; }

// RTRIGGER, with anything: back to the defaults and out.
MenuOutcome shoulder(ButtonMask combination) {
    if (!(combination & button_bit(BUTTON_RTRIGGER))) return MenuOutcome::unhandled;
    reset_settings_with_message();
    apply_settings_copy();
    return MenuOutcome::leave;
}

void draw_title() { gui_draw_game_title(); }

// Lines ten pixels apart from y = 5, with ten more after the value items and after
// "Reset settings".
constexpr int line_y(int item) {
    return 5 + 10 * item + (item >= SETTINGS_LOAD ? 10 : 0) + (item >= SETTINGS_BACK ? 10 : 0);
}

constexpr MenuColour BLUE = MENU_LIGHT_BLUE;

constexpr MenuItem value_item(int item, void (*value)(char*)) {
    return {VALUE_ITEMS[item].label, line_y(item), BLUE, value_action, value, nullptr};
}

//  item                                                  value text
constexpr MenuItem SETTINGS_ITEMS[SETTINGS_ITEM_COUNT] = {
    value_item(SETTINGS_SOUND,            value_of<SETTINGS_SOUND>),
    value_item(SETTINGS_FPS,              value_of<SETTINGS_FPS>),
    value_item(SETTINGS_LIMITER,          value_of<SETTINGS_LIMITER>),
    value_item(SETTINGS_SKIP,             value_of<SETTINGS_SKIP>),
    value_item(SETTINGS_RAM,              value_of<SETTINGS_RAM>),
    value_item(SETTINGS_RENDER,           value_of<SETTINGS_RENDER>),
    value_item(SETTINGS_GREEN,            value_of<SETTINGS_GREEN>),
    value_item(SETTINGS_BORDER,           value_of<SETTINGS_BORDER>),
    value_item(SETTINGS_CLOCK,            value_of<SETTINGS_CLOCK>),
    value_item(SETTINGS_TICK_RATIO,       value_of<SETTINGS_TICK_RATIO>),
    value_item(SETTINGS_DISK_STARTUP,     value_of<SETTINGS_DISK_STARTUP>),
    value_item(SETTINGS_RESET_ON_STARTUP, value_of<SETTINGS_RESET_ON_STARTUP>),
    value_item(SETTINGS_DISK_WRITE_BACK,  value_of<SETTINGS_DISK_WRITE_BACK>),
#ifndef HANDCPC_CONSOLE
    value_item(SETTINGS_WINDOW_SCALE,     value_of<SETTINGS_WINDOW_SCALE>),
#endif
    {"Load settings",  line_y(SETTINGS_LOAD),  BLUE, load_action,  nullptr, nullptr},
    {"Save settings",  line_y(SETTINGS_SAVE),  BLUE, save_action,  nullptr, nullptr},
    {"Reset settings", line_y(SETTINGS_RESET), BLUE, reset_action, nullptr, nullptr},
    {"Back to Menu",   line_y(SETTINGS_BACK),  BLUE, back_action,  nullptr, nullptr},
};

const Menu SETTINGS_MENU = {
    SETTINGS_ITEMS, SETTINGS_ITEM_COUNT, &settings_item, LABEL_X, VALUE_X, MESSAGE_X, MESSAGE_Y,
    show_help_picture,   draw_title,          shoulder,       on_y,    on_select,
};

const Menu& settings_menu_table() { return SETTINGS_MENU; }

}  // namespace

void load_settings_copy() {
    SettingsCopy& c = settings_copy;
    c.sound_on = settings.sound_on;
    c.cpc_view_fps = settings.cpc_view_fps;
    c.cpc_speed_limiter = settings.cpc_speed_limiter;
    c.host_skip_max_frame = settings.host_skip_max_frame;
    c.ram_size = settings.ram_size;
    c.cpc_render_mode = settings.cpc_render_mode;
    c.cpc_green = settings.cpc_green;
    c.cpc_display_border = settings.cpc_display_border;
    c.host_cpu_clock = settings.host_cpu_clock;
    c.speed = settings.speed;
    c.host_explore_disk = settings.host_explore_disk;
    c.cpc_reset_load_disk = settings.cpc_reset_load_disk;
    c.disk_write_back = settings.disk_write_back;
    c.host_window_scale = settings.host_window_scale;
}

void apply_settings_copy() {
    const SettingsCopy& c = settings_copy;
    settings.cpc_view_fps = c.cpc_view_fps;
    settings.sound_on = c.sound_on;
    settings.host_cpu_clock = c.host_cpu_clock;
    settings.host_skip_max_frame = c.host_skip_max_frame;
    settings.cpc_speed_limiter = c.cpc_speed_limiter;
    settings.cpc_display_border = c.cpc_display_border;
    settings.host_explore_disk = c.host_explore_disk;
    settings.cpc_reset_load_disk = c.cpc_reset_load_disk;
    settings.disk_write_back = c.disk_write_back;
    frame_loop.frame_skip_counter = 0;
    // The palette is rebuilt only on a change: it re-maps the Gate Array's inks.
    if ((c.cpc_green != 0) != (settings.cpc_green != 0)) {
        set_green_monitor(c.cpc_green != 0);
        settings.cpc_green = c.cpc_green != 0;
    }
    settings.cpc_render_mode = uint8_t(set_render_mode(c.cpc_render_mode));
    bool speed_changed = c.speed != settings.speed;
    settings.speed = c.speed;
    bool ram_changed = c.ram_size != settings.ram_size;
    int32_t old_ram = settings.ram_size;
    settings.ram_size = c.ram_size;
    apply_machine_settings();
    if (speed_changed) psg_compute_tick();
    if (ram_changed) {
        // A RAM block of the new size, then a fresh machine on it; without the memory the
        // machine keeps its block and its size.
        if (replace_ram_block(c.ram_size) != 0) settings.ram_size = old_ram;
        apply_machine_settings();
        reset_machine();
    }
    apply_cpu_clock(c.host_cpu_clock);
#ifndef HANDCPC_CONSOLE
    settings.host_window_scale = c.host_window_scale;
    display_set_window_scale(c.host_window_scale);
#endif
}

void step_setting(int item, int step) {
    if (item < 0 || item >= VALUE_ITEM_COUNT) return;
    int32_t& v = copy_value(item);
    v = stepped(VALUE_ITEMS[item].step, v, step);
}

void setting_value_text(int item, char* text) {
    text[0] = 0;
    if (item >= 0 && item < VALUE_ITEM_COUNT) value_text(item, text);
}

const char* setting_label(int item) {
    return item >= 0 && item < SETTINGS_ITEM_COUNT ? SETTINGS_ITEMS[item].label : "";
}

void reset_settings_with_message() {
    menu_show_text(SETTINGS_MENU, "Reset Settings !", MENU_RED);
    reset_settings();
#ifndef HANDCPC_CONSOLE
    display_set_window_scale(settings.host_window_scale);
#endif
    load_settings_copy();
    buttons.wait_sleep(MENU_MESSAGE_MS);
}

void settings_menu_draw() { menu_draw(SETTINGS_MENU); }

void settings_menu() {
    wait_for_release();
    load_settings_copy();
    run_menu(SETTINGS_MENU);
    wait_for_release();
    gui_clear_screen();
}
