// Console controls: the three-layer mapping of the twelve buttons (host/buttons.h) onto CPC keys
// and joystick lines, the per-frame input handler, auto-fire, and the per-game key map (.kbd) and
// joystick option (.joy) files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "host/buttons.h"
#include "machine/cpc_keys.h"

// The mapping slots: 0..12 are the buttons (ButtonIndex), these the slots of no button.
enum MappingSlot : int {
    // Where the direction buttons go when reverse_analog is 0.
    SLOT_JOY_UP = 13,
    SLOT_JOY_RIGHT = 14,
    SLOT_JOY_DOWN = 15,
    SLOT_JOY_LEFT = 16,
};

constexpr int MAPPING_SLOTS = 17;
constexpr int MAPPING_VALUES = 3 * MAPPING_SLOTS;  // 51 names in a .kbd file

// Slot names as .kbd files spell them (the L and R layers add "L_" / "R_").
extern const char* const mapping_slot_names[MAPPING_SLOTS];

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
    ButtonMask vkb_presses;             // buttons pressed since its last look (group and shift aside)
    bool vkb_after_key;                 // a typed key was let go: the next look comes sooner
    bool menu_asked;                    // this frame's buttons asked for the main menu
    bool release_after_menu;            // the menu was asked from the virtual keyboard: the
                                        // buttons are let go before the CPC takes them again
    ButtonMask chord_taken;             // D-pad buttons the rewind and fast-forward chords hold:
                                        // neither their press nor their release reaches the CPC
    bool rewind_held;                   // this frame's buttons (or desktop key) ask for rewinding
    bool fast_forward_held;             // ... and for fast-forward
};

// The chords of the emulator's own time controls, which no key map can take: both triggers held,
// LEFT rewinds and RIGHT fast-forwards. The triggers alone only choose the map's layers, which
// reach no CPC key, so the CPC sees nothing of a chord.
constexpr ButtonMask CHORD_TRIGGERS = button_bit(BUTTON_LTRIGGER) | button_bit(BUTTON_RTRIGGER);
constexpr ButtonMask CHORD_REWIND = button_bit(BUTTON_LEFT);
constexpr ButtonMask CHORD_FAST_FORWARD = button_bit(BUTTON_RIGHT);

extern InputState input_state;

extern VirtualKeyboardLink virtual_keyboard_link;

// Nothing to prepare beyond the state of a fresh start; 0 for success.
int input_init();

// The button of a name as the key map files spell it, any letter case ("UP" .. "JOY_FIRE"), or -1.
int button_by_name(const char* name);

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

// Largest key map or joystick options file read: every name many times over; a larger file is
// not read.
constexpr size_t CONTROL_FILE_MAX = 64u * 1024;
// Key maps: 0 read / written, 1 the file did not open (or is too large). A read starts from the
// default mapping.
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
