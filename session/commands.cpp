/*
 * Carries out the player's commands and reports how they went. hotkey_action finds a code in a
 * table and runs its function, in general a small wrapper that calls the matching command and then
 * posts a message. The commands themselves change the settings, the joystick options or the
 * session and show no message, so another caller can report in its own way. Messages and
 * screenshot requests wait in frame_requests.
 */
#include "session/commands.h"
#include "session/machine_files.h"

#include "session/rewind.h"
#include "session/session.h"
#include "host/pacer.h"
#include "host/audio.h"
#include "session/controls.h"
#include "machine/cpc_keys.h"
#include "host/display.h"
#include "host/render_modes.h"
#include "session/settings.h"
#include "machine/machine_reset.h"
#include "media/disk_image.h"
#include "session/save_slots.h"
#include "base/result_codes.h"

#include <cstdarg>
#include <cstdio>

// Zeroed at program start, which means no message and no screenshot pending.
FrameRequests frame_requests;

namespace {

constexpr int SCREENSHOT_DELAY_FRAMES = 10;
constexpr uint32_t MESSAGE_MS = 1000;

// Black on both display pages.
void clear_screen() {
    for (int page = 0; page < 2; ++page) {
        fill_display(0);
        display_flip();
    }
}

bool slot_in_range() { return session.current_slot >= 0 && session.current_slot < SAVE_SLOT_COUNT; }

// A hotkey's result over the picture for a second (the player reads no standard error), a
// failure in words on standard error as well.
void show_slot_result(const char* verb, int result, const char* success, const char* failure) {
    bool failed = result != RESULT_OK;
    show_frame_message(failed ? failure : success, failed ? result_text(result) : nullptr, failed);
    if (failed) std::fprintf(stderr, "Can't %s slot %d: %s.\n", verb, session.current_slot, result_text(result));
}

// The hotkey saves from the running game: the picture on the display is the game's.
void save_from_game() {
    copy_display_to_frame();
    show_slot_result("save", command_save_slot(), "File saved !", "Can't save file !");
}

void load_from_game() {
    // Tested before the command, whose result 1 for an unused slot would be shown as a failure in
    // red. A slot number out of range ends here too.
    if (!current_slot_used()) {
        show_frame_message("Slot is empty !", nullptr, false);
        return;
    }
    show_slot_result("load", command_load_slot(), "File loaded !", "Can't load file !");
}

const char* on_off(bool on) { return on ? "on" : "off"; }

void hotkey_fps() {
    command_toggle_fps();
    show_frame_message_text(false, "Frame rate %s", on_off(settings.cpc_view_fps));
}

void hotkey_reverse_analog() {
    command_toggle_reverse_analog();
    show_frame_message_text(false, "Swap Analog/Cursor %s", on_off(joystick_options.reverse_analog));
}

void hotkey_render_mode() {
    static const char* const names[RENDER_MODE_COUNT] = {"ultra", "fast", "normal"};
    command_next_render_mode();
    // The name comes from the setting as the command stored it; a value outside the table shows
    // "?" instead of reading past its end.
    int mode = settings.cpc_render_mode;
    show_frame_message_text(false, "Render mode %s", mode >= 0 && mode < RENDER_MODE_COUNT ? names[mode] : "?");
}

void hotkey_reset() {
    command_reset();
    show_frame_message("CPC reset", nullptr, false);
}

void hotkey_auto_fire() {
    command_toggle_auto_fire();
    show_frame_message_text(false, "Auto-fire %s", on_off(joystick_options.auto_fire));
}

void hotkey_faster_auto_fire() {
    command_faster_auto_fire();
    show_frame_message_text(false, "Auto-fire period %d", int(joystick_options.auto_fire_period));
}

void hotkey_slower_auto_fire() {
    command_slower_auto_fire();
    show_frame_message_text(false, "Auto-fire period %d", int(joystick_options.auto_fire_period));
}

struct HotkeyCommand {
    CpcKeyCode code;
    void (*run)();
};

// The hotkey codes in their order, each with the command it gives.
constexpr HotkeyCommand HOTKEY_COMMANDS[] = {
    {C_FPS, hotkey_fps},
    {C_JOY, hotkey_reverse_analog},
    {C_RENDER, hotkey_render_mode},
    {C_LOAD, load_from_game},
    {C_SAVE, save_from_game},
    {C_RESET, hotkey_reset},
    {C_AUTOFIRE, hotkey_auto_fire},
    {C_INCFIRE, hotkey_faster_auto_fire},
    {C_DECFIRE, hotkey_slower_auto_fire},
    {C_SCREEN, command_request_screenshot},
};

}  // namespace

// The range test has to come first: a slot number of -1 then stops at the && and never indexes
// save_slots.
bool current_slot_used() { return slot_in_range() && session.save_slots[session.current_slot].used; }

int command_load_slot() {
    if (!current_slot_used()) return 1;
    return load_slot(session.current_slot);
}

int command_save_slot() { return save_slot(session.current_slot); }

int command_delete_slot() {
    if (!current_slot_used()) return 1;
    return delete_slot(session.current_slot);
}

void show_frame_message(const char* text, const char* reason, bool failure) {
    // Only the pointers are kept, so text and reason must outlive the message, as string literals
    // and message_text do. A new message replaces the one showing and starts its own second.
    frame_requests.message = text;
    frame_requests.message_reason = reason;
    frame_requests.message_failure = failure;
    frame_requests.message_end_ms = pacer.tick_source() + MESSAGE_MS;
}

void show_frame_message_text(bool failure, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Text beyond 47 characters is cut to leave room for the terminator. No argument may point
    // into message_text, which is being overwritten here.
    std::vsnprintf(frame_requests.message_text, sizeof frame_requests.message_text, format, arguments);
    va_end(arguments);
    show_frame_message(frame_requests.message_text, nullptr, failure);
}

void command_reset() {
    clear_screen();
    // The ROM slots a settings file changed are fitted before the firmware looks for them.
    take_expansion_rom_settings();
    reset_machine();
    rewind_clear();
    // Files named after the game, such as the cheat file, then go by "default"; with a disk in the
    // drive the name stays.
    if (drive_a.tracks == 0) set_game_name("default");
}

// Asking again while a screenshot is pending starts the countdown afresh.
void command_request_screenshot() { frame_requests.screenshot_countdown = SCREENSHOT_DELAY_FRAMES; }

void command_next_render_mode() {
    clear_screen();
    // The modulo wraps the last mode round to the first: (2 + 1) % 3 = 0.
    settings.cpc_render_mode = set_render_mode((settings.cpc_render_mode + 1) % RENDER_MODE_COUNT);
}

void command_toggle_fps() { settings.cpc_view_fps = !settings.cpc_view_fps; }

void command_toggle_reverse_analog() { joystick_options.reverse_analog = !joystick_options.reverse_analog; }

// Goes through set_auto_fire because switching off must also let go of a fire line that auto-fire
// holds down; flipping the flag alone would leave it pressed.
void command_toggle_auto_fire() { set_auto_fire(!joystick_options.auto_fire); }

void command_faster_auto_fire() {
    // A higher number fires faster, since auto_fire_half_cycle_us divides a second by period + 1:
    // from 9 to 10 the half cycle drops from 100000 to 90909 microseconds.
    if (joystick_options.auto_fire_period < AUTO_FIRE_PERIOD_MAX) joystick_options.auto_fire_period++;
}

void command_slower_auto_fire() {
    // Stops at 0, the slowest setting, with a half cycle of one full second.
    if (joystick_options.auto_fire_period > 0) joystick_options.auto_fire_period--;
}

// The pressed flag is ignored: mapped_key_event calls this for presses only, and a call on release
// would run the command a second time.
void hotkey_action(int code, bool) {
    audio_pause(settings.sound_on);
    for (const HotkeyCommand& hotkey : HOTKEY_COMMANDS)
        if (hotkey.code == code) hotkey.run();
    if (settings.sound_on) audio_resume(settings.sound_on);
}
