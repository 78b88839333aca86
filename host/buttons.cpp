#include "host/buttons.h"

#include <SDL.h>

#include "host/keycodes.h"
#include "host/pacer.h"
#include "host/pc_keyboard.h"

namespace {

void sleep_ms(uint32_t ms) { SDL_Delay(ms); }

// Linux input keycode of each console button, in ButtonMask bit order (JOY_FIRE has none).
constexpr uint8_t button_keycodes[BUTTON_COUNT - 1] = {
    LINUX_KEY_UP,    LINUX_KEY_RIGHT,    LINUX_KEY_DOWN,      LINUX_KEY_LEFT,
    LINUX_KEY_SPACE, LINUX_KEY_LEFTCTRL, LINUX_KEY_LEFTALT,   LINUX_KEY_LEFTSHIFT,
    LINUX_KEY_ESC,   LINUX_KEY_ENTER,    LINUX_KEY_TAB,       LINUX_KEY_BACKSPACE,
};

}  // namespace

ButtonInput buttons = {0, 0, false, false, sleep_ms, nullptr, false, false};

volatile sig_atomic_t quit_signal = 0;

namespace {

constexpr int QUIT_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int QUIT_SIGNAL_COUNT = sizeof QUIT_SIGNALS / sizeof QUIT_SIGNALS[0];

struct sigaction previous_actions[QUIT_SIGNAL_COUNT];
bool signals_caught = false;

// Only what is safe in a signal handler: one flag the loop reads.
void note_quit_signal(int) { quit_signal = 1; }

}  // namespace

void buttons_catch_signals() {
    quit_signal = 0;
    struct sigaction action {};
    action.sa_handler = note_quit_signal;
    sigemptyset(&action.sa_mask);
    // A wait or a write the signal interrupts goes on; the loop sees the flag at its next turn.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < QUIT_SIGNAL_COUNT; ++i) {
        struct sigaction old {};
        sigaction(QUIT_SIGNALS[i], &action, &old);
        if (!signals_caught) previous_actions[i] = old;
    }
    signals_caught = true;
}

void buttons_release_signals() {
    if (!signals_caught) return;
    for (int i = 0; i < QUIT_SIGNAL_COUNT; ++i) sigaction(QUIT_SIGNALS[i], &previous_actions[i], nullptr);
    signals_caught = false;
}

bool buttons_signals_caught() {
    for (int signal_number : QUIT_SIGNALS) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != note_quit_signal) return false;
    }
    return true;
}

void buttons_init() {
    keycodes_init();
    // A moving mouse would fill the queue in front of the keys; nothing here uses it.
    SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
    buttons.held = 0;
    buttons.pressed = 0;
    buttons.for_emulation = false;
    buttons.rewind_key = false;
    buttons.fast_forward_key = false;
}

int button_for_keycode(uint8_t keycode) {
    for (int button = 0; button < BUTTON_COUNT - 1; ++button)
        if (button_keycodes[button] == keycode) return button;
    return -1;
}

uint8_t keycode_for_button(int button) {
    if (button < 0 || button >= BUTTON_COUNT - 1) return 0;
    return button_keycodes[button];
}

bool push_button_event(int button, bool down) {
    uint8_t keycode = keycode_for_button(button);
    if (keycode == 0) return false;
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.type = event.type;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode_for_linux_keycode(keycode);
    return SDL_PushEvent(&event) == 0;
}

namespace {

// One event: a key of a button, a typing key, or SDL_QUIT. False for an event the program has no
// use for (a window being shown, a mouse button), which costs nothing.
bool take_event(const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        uint8_t keycode = linux_keycode(event.key.keysym.scancode);
        int button = button_for_keycode(keycode);
#ifndef HANDCPC_CONSOLE
        // In a desktop window, Page Up and Page Down are the emulator's own (the CPC's CONTROL +
        // up and down are Ctrl and the cursor keys there as well).
        if (pc_keyboard.enabled && (keycode == DESKTOP_REWIND_KEY || keycode == DESKTOP_FAST_FORWARD_KEY)) {
            bool& held = keycode == DESKTOP_REWIND_KEY ? buttons.rewind_key : buttons.fast_forward_key;
            held = event.type == SDL_KEYDOWN;
            return true;
        }
        button = pc_keyboard_event(event.key, keycode, button, buttons.for_emulation);
#endif
        if (button >= 0) {
            if (event.type == SDL_KEYDOWN) {
                buttons.held |= button_bit(button);
                buttons.pressed |= button_bit(button);
            } else {
                buttons.held &= ~button_bit(button);
            }
        }
        return true;
    }
    if (event.type == SDL_QUIT) {
        // Only a desktop window or a signal sends this; the console ends through the menu.
        buttons.quit_requested = true;
        return true;
    }
    return false;
}

void start_reading(ButtonSample& sample) {
    if (quit_signal) buttons.quit_requested = true;
    if (buttons.feed) buttons.feed();
    sample.time_us = pacer.tick_source() * 1000u;
    buttons.pressed = 0;
}

bool finish_reading(ButtonSample& sample) {
    sample.mask = buttons.held & BUTTON_MASK_ALL;
    return sample.mask != 0;
}

}  // namespace

bool read_buttons(ButtonSample& sample) {
    start_reading(sample);
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (take_event(event)) break;
    return finish_reading(sample);
}

bool read_all_buttons(ButtonSample& sample) {
    start_reading(sample);
#ifndef HANDCPC_CONSOLE
    if (buttons.for_emulation) pc_keyboard_frame();
#endif
    SDL_Event event;
    while (SDL_PollEvent(&event)) take_event(event);
    return finish_reading(sample);
}

void wait_for_button(ButtonSample& sample) {
    while (!read_buttons(sample) && !buttons.quit_requested) buttons.wait_sleep(BUTTON_POLL_SLEEP_MS);
}

void wait_for_release() {
    ButtonSample sample;
    while (read_buttons(sample) && !buttons.quit_requested) buttons.wait_sleep(BUTTON_POLL_SLEEP_MS);
}
