// The console's twelve buttons as the host delivers them: SDL key events read one at a time into
// a ButtonMask of the buttons held, stamped with the program's millisecond clock; the Linux
// keycode of each button; the waits for a press or for every button let go; and a quit request
// (a desktop window closed, SIGINT, SIGTERM, SIGHUP) noted for the loop above to act on.
#pragma once

#include <csignal>
#include <cstdint>

// One bit per console button, in this order; the session's mapping slots 0..12 are the same.
using ButtonMask = uint32_t;

enum ButtonIndex : int {
    BUTTON_UP = 0,
    BUTTON_RIGHT = 1,
    BUTTON_DOWN = 2,
    BUTTON_LEFT = 3,
    BUTTON_X = 4,
    BUTTON_A = 5,
    BUTTON_B = 6,
    BUTTON_Y = 7,
    BUTTON_SELECT = 8,
    BUTTON_START = 9,
    BUTTON_LTRIGGER = 10,
    BUTTON_RTRIGGER = 11,
    BUTTON_JOY_FIRE = 12,  // no such button on this console
};

constexpr int BUTTON_COUNT = 13;

constexpr ButtonMask button_bit(int button) { return ButtonMask(1) << button; }
constexpr ButtonMask BUTTON_MASK_ALL = button_bit(BUTTON_COUNT) - 1;

struct ButtonSample {
    ButtonMask mask;   // buttons held
    uint32_t time_us;  // the pacer's tick x 1000: millisecond resolution, wraps after 2^32 us
};

// How the program sleeps while it waits for the player (between readings, a message's second).
using WaitSleep = void (*)(uint32_t ms);
// Called at the start of every button reading.
using ButtonFeed = void (*)();

struct ButtonInput {
    ButtonMask held;      // the buttons whose key-down arrived last
    ButtonMask pressed;   // the buttons whose key-down arrived in the last reading, even if their
                          // key-up came in the same reading (a tap shorter than a frame)
    bool for_emulation;   // the CPC runs and reads the buttons: only then does a PC keyboard type
    bool quit_requested;  // SDL_QUIT arrived: the program is to end with status 0; stays set
    // Sleeps between readings of whoever waits for the player; the headless runner moves its own
    // clock instead, so its runs take no wall time in menus.
    WaitSleep wait_sleep;
    // The headless runner queues its scripted presses here, whoever reads the buttons; null in
    // the real program.
    ButtonFeed feed;
    // A desktop window's keys for rewinding and fast-forwarding (Page Up and Page Down), held.
    bool rewind_key;
    bool fast_forward_key;
};

// Linux keycodes of the desktop keys that rewind (held) and fast-forward.
constexpr uint8_t DESKTOP_REWIND_KEY = 104;        // Page Up
constexpr uint8_t DESKTOP_FAST_FORWARD_KEY = 109;  // Page Down

extern ButtonInput buttons;

// The console runs on a battery: whoever waits for the player sleeps this long between button
// readings instead of spinning. Short enough that no press is felt to lag.
constexpr uint32_t BUTTON_POLL_SLEEP_MS = 10;

// Picks the keycode translation of the open video driver, keeps mouse motion out of the event
// queue and forgets the buttons held. A quit request already noted stays.
void buttons_init();

// Handles pending SDL events up to and including the first key event (or SDL_QUIT); true when any
// button is held. Events of no use (a mouse button, the window shown) are passed over on the way;
// mouse motion never enters the queue. The time is the pacer's tick source (SDL_GetTicks) x 1000.
// SDL_QUIT sets `quit_requested` and is otherwise ignored. The menus read this way, one key at a
// time, so a press and its release are never seen as one reading.
bool read_buttons(ButtonSample& sample);
// The same for every pending event at once: the reading of a running CPC, once per frame, which
// must not leave events for the frames after. A button that went down and up again in it is in
// `buttons.pressed` and not in the mask.
bool read_all_buttons(ButtonSample& sample);
// Reads until a button is held, sleeping BUTTON_POLL_SLEEP_MS after each empty reading; a quit
// request ends the wait at once, whatever the sample holds.
void wait_for_button(ButtonSample& sample);
// Reads until no button is held, sleeping between the readings; returns early on a quit request.
void wait_for_release();

// The button a Linux input keycode sets (-1 for none), and the keycode of a button (0 for none).
int button_for_keycode(uint8_t keycode);
uint8_t keycode_for_button(int button);
// Queues the SDL key event the console sends for a button (tests, the headless runner); false when
// the button has no key or the event queue is full.
bool push_button_event(int button, bool down);

// Set by the program's own handlers of SIGTERM, SIGINT and SIGHUP, which do nothing else: the
// loop then ends the program as for a closed window, the disks' changes kept. (SDL 1.2's own
// handler queues SDL_QUIT under the event queue's lock, which a signal arriving while the program
// polls the queue can deadlock on; and SIGHUP, a terminal closed, would end the program at once.)
extern volatile sig_atomic_t quit_signal;

// Installs those handlers in place of whatever was there (SDL's, after SDL_Init) and clears
// quit_signal; buttons_release_signals puts back what was there before.
void buttons_catch_signals();
void buttons_release_signals();
// Whether the program's own handlers are the ones installed for all three signals.
bool buttons_signals_caught();

// Whether SDL_QUIT has arrived (a closed window) or one of the signals above: every loop that
// waits for the player ends then, and the program ends with status 0.
inline bool quit_requested() { return buttons.quit_requested || quit_signal != 0; }
