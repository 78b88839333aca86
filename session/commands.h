// The commands a player gives the emulator, whether through a hotkey bound to a button or through
// a menu item: slot load / save / delete, reset, screenshot, render mode, the frame-rate display,
// the joystick swap and auto-fire. Both ways run these same functions, so they cannot drift apart.
#pragma once

#include <cstdint>

// What the commands leave for the frames that follow: the frame loop reads this record, shows the
// message over the picture for a second and writes the screenshot when its countdown runs out.
struct FrameRequests {
    const char* message;         // a hotkey's result: "File saved !", "Can't save file !", ...; null when none
    char message_text[48];       // a message made for the occasion ("Auto-fire speed 12"), when `message` points here
    const char* message_reason;  // what failed, in words, on the line beneath; null when none
    bool message_failure;        // drawn in red (a failure), else in yellow
    uint32_t message_end_ms;     // tick (pacer.tick_source) at which the text goes
    int screenshot_countdown;    // displayed frames left before a screenshot, 0 = none pending
};

extern FrameRequests frame_requests;

// Shows `text` (yellow, or red for a failure) with `reason` (or null) on the line beneath over the
// picture, where the frame-rate text goes, for a second: a hotkey's result.
void show_frame_message(const char* text, const char* reason, bool failure);

// The same for a text made for the occasion, printf-style, kept in `message_text`.
void show_frame_message_text(bool failure, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Whether the selected slot holds a saved state.
bool current_slot_used();
// Loads the selected slot: 0, 1 when it is out of range or empty, or the snapshot's result code.
int command_load_slot();
// Saves the machine into the selected slot with a thumbnail of the frame surface, which must then
// hold the game's picture (the hotkey copies the display first; the menu copied it on opening).
// 0, or the slot writer's result code.
int command_save_slot();
// Deletes the selected slot's files: 0, 1 when empty or out of range, or the removal's failure.
int command_delete_slot();
// The machine reset of C_RESET and the menus: a black screen, the reset, and without a disk in
// drive A nothing names the game any more.
void command_reset();
// A screenshot written 10 displayed frames from now, so that a menu has gone from the screen.
void command_request_screenshot();
// The next of the three render modes, on a cleared screen.
void command_next_render_mode();
void command_toggle_fps();
void command_toggle_reverse_analog();
void command_toggle_auto_fire();
void command_faster_auto_fire();
void command_slower_auto_fire();

// A hotkey, codes 149 (C_FPS) .. 158 (C_SCREEN), with the sound paused around it; each says what
// it did over the picture for a second (the screenshot once it is written, with its file name).
// Other codes only pause and resume the sound.
void hotkey_action(int code, bool pressed);
