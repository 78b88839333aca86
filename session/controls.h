// Console controls: the twelve buttons as a ButtonMask, the three-layer mapping of buttons onto
// CPC keys and joystick lines, the per-frame input handler, auto-fire, and the per-game key map
// (.kbd) and joystick option (.joy) files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "machine/cpc_keys.h"

// One bit per console button; the bit numbers are also the mapping slots 0..12.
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
    // Mapping slots only: where the direction buttons go when reverse_analog is 0.
    SLOT_JOY_UP = 13,
    SLOT_JOY_RIGHT = 14,
    SLOT_JOY_DOWN = 15,
    SLOT_JOY_LEFT = 16,
};

constexpr int BUTTON_COUNT = 13;
constexpr int MAPPING_SLOTS = 17;
constexpr int MAPPING_VALUES = 3 * MAPPING_SLOTS;  // 51 names in a .kbd file

constexpr ButtonMask button_bit(int button) { return ButtonMask(1) << button; }
constexpr ButtonMask BUTTON_MASK_ALL = button_bit(BUTTON_COUNT) - 1;

// Slot names as .kbd files spell them (the L and R layers add "L_" / "R_").
extern const char* const mapping_slot_names[MAPPING_SLOTS];

struct ButtonSample {
    ButtonMask mask;   // buttons held
    uint32_t time_us;  // SDL tick x 1000: millisecond resolution, wraps after 2^32 us
};

// A primary table and the two shift layers, selected by holding a button mapped to -2 / -3.
struct ButtonMapping {
    CpcKeyCode primary[MAPPING_SLOTS];
    CpcKeyCode l_layer[MAPPING_SLOTS];
    CpcKeyCode r_layer[MAPPING_SLOTS];
};

extern ButtonMapping button_mapping;              // the current mapping
extern const ButtonMapping default_button_mapping;

// Value i (0..50) of the 51 in file order (primary, L, R), for the .kbd files and the keyboard menu.
CpcKeyCode& mapping_value(ButtonMapping& mapping, int i);
CpcKeyCode mapping_value(const ButtonMapping& mapping, int i);

// The joystick options (.joy files keep reverse_analog and auto_fire_period; a period read from a
// file is brought into 0..19).
struct JoystickOptions {
    uint8_t reverse_analog;      // host_reverse_analog: 0 = direction buttons use the JOY_ slots
    int32_t auto_fire_period;    // cpc_auto_fire_period: the hotkeys hold it within 0..19
    int32_t auto_fire;           // auto-fire on
    int32_t auto_fire_joystick;  // 0 = auto-fire drives J0_FIRE1, otherwise J1_FIRE1
    int32_t auto_fire_pressed;   // pressed argument of the next auto-fire toggle
};

extern JoystickOptions joystick_options;

constexpr int32_t AUTO_FIRE_PERIOD_DEFAULT = 10;
constexpr int32_t AUTO_FIRE_PERIOD_MAX = 19;

// Answer of the virtual keyboard to a button reading: nothing, open the main menu (SELECT), close
// (START), or else a character to type (3..126).
constexpr int VKB_NOTHING = 0;
constexpr int VKB_MAIN_MENU = 1;
constexpr int VKB_CLOSE = 2;
using VirtualKeyboardSelect = int (*)(ButtonMask mask, uint32_t time_us);

// The virtual keyboard as the mapping drives it while the CPC runs. The keyboard (a screen of the
// menus) registers itself here once its pictures are loaded; while `select` is null START does
// nothing.
struct VirtualKeyboardLink {
    VirtualKeyboardSelect select;     // one reading: the answer above
    void (*prime)(ButtonMask held);   // the buttons held as it is shown (the START that shows it)
    void (*observe)(ButtonMask mask); // a reading between its looks: buttons let go since count
};

// What a frame's buttons ask of the program's loop once the frame-end work is done.
enum class FrameOutcome {
    go_on,      // the next frame
    open_menu,  // the main menu (the first frame, SELECT, the virtual keyboard's SELECT)
    quit,       // the program ends (a closed window, SIGINT, SIGTERM)
};

// What input_frame keeps between frames.
struct InputState {
    ButtonMask held;                    // read_buttons: the buttons whose key-down arrived last
    ButtonSample previous;              // the last sample of normal operation
    uint8_t pressed[BUTTON_COUNT];      // edges found but not yet applied
    uint8_t released[BUTTON_COUNT];
    bool releases_pending;              // released[] is applied at the start of the next frame
    bool startup;                       // the first input_frame opens the main menu
    bool l_layer_active;                // at most one layer is active
    bool r_layer_active;
    CpcKeyCode sent[MAPPING_SLOTS];     // code sent at the slot's last press, for its release
    uint32_t last_auto_fire_us;         // last auto-fire toggle; starts with all bits set
    CpcKeyCode auto_fire_held;          // fire line auto-fire holds down now, -1 for none
    bool vkb_active;                    // the virtual keyboard is shown and takes the buttons
    bool vkb_key_held;
    CpcKeyCode vkb_held_code;
    bool menu_asked;                    // this frame's buttons asked for the main menu
    bool release_after_menu;            // the menu was asked from the virtual keyboard: the
                                        // buttons are let go before the CPC takes them again
    bool quit_asked;                    // SDL_QUIT arrived: a closed window, SIGINT or SIGTERM
};

extern InputState input_state;

extern VirtualKeyboardLink virtual_keyboard_link;

// Nothing to prepare beyond the state of a fresh start; 0 for success.
int input_init();

// Host milliseconds (SDL_GetTicks): the one clock of the button readings, the frame loop's pacing
// and frame-rate window, the screens' messages and the editor's cursor. The headless runner and
// tests substitute their own.
using TickSource = uint32_t (*)();
extern TickSource frame_tick_source;

// Handles at most one pending SDL event; true when any button is held. The time is the tick
// source x 1000. SDL_QUIT (a desktop window closed, SIGINT, SIGTERM) is noted for quit_requested.
bool read_buttons(ButtonSample& sample);
// Whether SDL_QUIT has arrived since input_init: every loop that waits for the player ends then,
// and the program ends with status 0.
bool quit_requested();
// Reads until a button is held, sleeping BUTTON_POLL_SLEEP_MS after each empty reading (or until a
// quit is requested).
void wait_for_button(ButtonSample& sample);
// Reads until no button is held, sleeping between the readings (or until a quit is requested).
void wait_for_release();

// The console runs on a battery: whoever waits for the player sleeps this long between button
// readings instead of spinning. Short enough that no press is felt to lag.
constexpr uint32_t BUTTON_POLL_SLEEP_MS = 10;
// How the program sleeps while it waits for the player (between readings, a message's second).
// The headless runner moves its own clock instead, so its runs take no wall time in menus.
using WaitSleep = void (*)(uint32_t ms);
extern WaitSleep wait_sleep;
// Called at the start of every button reading; the headless runner queues its scripted presses
// here, whoever reads the buttons. Null in the real program.
using ButtonFeed = void (*)();
extern ButtonFeed button_feed;

// The button a Linux input keycode sets (-1 for none), and the keycode of a button (0 for none).
int button_for_keycode(uint8_t keycode);
uint8_t keycode_for_button(int button);
// The button of a name as the key map files spell it, any letter case ("UP" .. "JOY_FIRE"), or -1.
int button_by_name(const char* name);
// Queues the SDL key event the console sends for a button (tests, the headless runner); false when
// the button has no key or the event queue is full.
bool push_button_event(int button, bool down);

// Once per emulated frame, first thing in the frame-end hook: the mapping, auto-fire, the
// auto-typer and the virtual keyboard; returns what the buttons ask of the loop.
FrameOutcome input_frame();
// After the main menu the frame asked for: every CPC key and layer let go (and the buttons, when
// the virtual keyboard asked), so nothing held in the menu acts on the CPC.
void input_after_menu();

// One press or release of button 0..12 through the mapping.
void map_button_event(int button, bool pressed);

// Switches auto-fire on or off; a fire line it holds down is let go either way.
void set_auto_fire(bool on);

// Whether the virtual keyboard is shown (the frame-end hook draws it then).
bool virtual_keyboard_active();

// Key maps: 0 read / written, 1 the file did not open. A read starts from the default mapping.
int load_kbd_file(const char* path);
int save_kbd_file(const char* path);
void reset_key_mapping();
void restore_default_hotkeys();

// Joystick options: 0 read / written, 1 the file did not open. A read changes only what it names.
int load_joy_file(const char* path);
// The readers of both on an open stream (the files above, and memory).
void read_kbd_stream(FILE* file);
void read_joy_stream(FILE* file);
int save_joy_file(const char* path);
void reset_joystick_options();

// Half a cycle of auto-fire in microseconds for a period value; periods outside 0..19 (a .joy file
// may hold any number) count as the nearest end of that range.
uint32_t auto_fire_half_cycle_us(int32_t period);
