#include "session/controls.h"

#include <strings.h>

#include "session/commands.h"
#include "host/display.h"
#include "host/pc_keyboard.h"

// Mapping slot names; the first 13 are also the ButtonMask bits, in bit order.
const char* const mapping_slot_names[MAPPING_SLOTS] = {
    "UP",     "RIGHT",    "DOWN",     "LEFT",     "X",      "A",        "B",       "Y",        "SELECT",
    "START",  "LTRIGGER", "RTRIGGER", "JOY_FIRE", "JOY_UP", "JOY_RIGHT", "JOY_DOWN", "JOY_LEFT",
};

// By default the D-pad is CPC joystick 0, B / A its two fire buttons and X the main RETURN key
// (the one "PRESS ENTER" means; the keypad's small ENTER stays on the virtual keyboard); with a
// shoulder button held the D-pad gives the cursor keys and the face buttons the hotkeys.
//
//  slot:             UP         RIGHT       DOWN      LEFT       X         A         B           Y      SELECT START LTRIG         RTRIG          JOY_FIRE  JOY_UP  JOY_RIGHT  JOY_DOWN  JOY_LEFT
const ButtonMapping default_button_mapping = {
    /* primary */ {CUR_UP, CUR_RIGHT,  CUR_DOWN, CUR_LEFT,  RETURN,   J0_FIRE2, J0_FIRE1,   DEL,   -1,    -1,   KEY_L_MAPPING, KEY_R_MAPPING, J0_FIRE1, J0_UP,  J0_RIGHT,  J0_DOWN,  J0_LEFT},
    /* L layer */ {J0_UP,  J0_RIGHT,   J0_DOWN,  J0_LEFT,   C_LOAD,   C_RENDER, C_SAVE,     C_FPS, -1,    -1,   KEY_L_MAPPING, KEY_R_MAPPING, J0_FIRE1, CUR_UP, CUR_RIGHT, CUR_DOWN, CUR_LEFT},
    /* R layer */ {J0_UP,  C_INCFIRE,  J0_DOWN,  C_DECFIRE, SPACE,    ESC,      C_AUTOFIRE, DEL,   -1,    -1,   KEY_L_MAPPING, KEY_R_MAPPING, J0_FIRE1, CUR_UP, CUR_RIGHT, CUR_DOWN, CUR_LEFT},
};

ButtonMapping button_mapping = default_button_mapping;
JoystickOptions joystick_options = {0, AUTO_FIRE_PERIOD_DEFAULT, 0, 0, 0};
InputState input_state;
VirtualKeyboardLink virtual_keyboard_link = {nullptr, nullptr, nullptr};

namespace {

// A mapped code is a CPC key or joystick line, or one of the emulator's hotkeys, which act once,
// when their button goes down.
void mapped_key_event(CpcKeyCode code, bool pressed) {
    if (code >= FIRST_HOTKEY && code <= LAST_HOTKEY) {
        if (pressed) hotkey_action(code, pressed);
        return;
    }
    cpc_key_event(code, pressed);
}

// The virtual keyboard looks at the buttons this often, so that a direction and a face button
// pressed nearly together count as one chord; a press made between two looks is kept for the
// next one, however short it was.
constexpr uint32_t VKB_REPEAT_US = 150000;
// A key it types is held this long and then up this long before the next one: three and two of
// the firmware's keyboard scans (every 20 ms), so each tap is read exactly once and quick taps
// follow each other at up to ten a second.
constexpr uint32_t VKB_HOLD_US = 60000;
constexpr uint32_t VKB_GAP_US = 40000;
// Buttons the keyboard reads as held rather than pressed: the group and the shift.
constexpr ButtonMask VKB_HELD_BUTTONS = button_bit(BUTTON_UP) | button_bit(BUTTON_RIGHT) | button_bit(BUTTON_DOWN) |
                                        button_bit(BUTTON_LEFT) | button_bit(BUTTON_RTRIGGER);
constexpr uint32_t AUTO_FIRE_NEVER = 0xFFFFFFFFu;

void clear_layers() {
    input_state.l_layer_active = false;
    input_state.r_layer_active = false;
}

CpcKeyCode auto_fire_key() { return joystick_options.auto_fire_joystick == 0 ? J0_FIRE1 : J1_FIRE1; }

void after_menu() {
    release_all_cpc_keys();
    clear_layers();
#ifndef HANDCPC_CONSOLE
    pc_keyboard_release_all();
#endif
}

void vkb_deactivate() {
    input_state.vkb_active = false;
    input_state.vkb_key_held = false;
    input_state.vkb_held_code = 0;
    input_state.vkb_presses = 0;
    input_state.vkb_after_key = false;
}

// Runs while the virtual keyboard is shown, and once at the START press that shows it.
void virtual_keyboard_step() {
    InputState& s = input_state;
    const VirtualKeyboardLink& keyboard = virtual_keyboard_link;
    if (!keyboard.select) {
        vkb_deactivate();
        return;
    }
    ButtonSample sample;
    if (!s.vkb_active) {
        release_all_cpc_keys();
        clear_layers();
        s.vkb_active = true;
        s.vkb_presses = 0;
        s.vkb_after_key = false;
        // The START press that shows the keyboard must not close it again at the first reading.
        if (keyboard.prime) keyboard.prime(buttons.held & BUTTON_MASK_ALL);
    }
    read_all_buttons(sample);
    s.vkb_presses |= buttons.pressed & ~VKB_HELD_BUTTONS;
    // Between its looks the keyboard still learns which buttons were let go, so a press that
    // follows a typed one quickly (while that key is held) counts as a new press.
    if (keyboard.observe) keyboard.observe(sample.mask);
    uint32_t& last_step = auto_typer.last_step_us;
    if (s.vkb_key_held) {
        if (uint32_t(sample.time_us - last_step) > VKB_HOLD_US) {
            mapped_key_event(s.vkb_held_code, false);
            last_step = sample.time_us;
            s.vkb_key_held = false;
            s.vkb_after_key = true;
        }
        return;
    }
    if (uint32_t(sample.time_us - last_step) <= (s.vkb_after_key ? VKB_GAP_US : VKB_REPEAT_US)) return;
    s.vkb_after_key = false;
    // The step's time is the first reading's; it is noted once the keyboard has the second one,
    // so whoever watches it (the headless runner's player) knows the keyboard has looked.
    uint32_t look_us = sample.time_us;
    read_all_buttons(sample);
    s.vkb_presses |= buttons.pressed & ~VKB_HELD_BUTTONS;
    last_step = look_us;
    // A button pressed since the last look counts as held now, even when it is up again.
    ButtonMask look = sample.mask | s.vkb_presses;
    s.vkb_presses = 0;
    int result = keyboard.select(look, sample.time_us);
    if (result == VKB_NOTHING) return;
    if (result == VKB_MAIN_MENU) {
        vkb_deactivate();
        s.menu_asked = true;
        s.release_after_menu = true;
        return;
    }
    if (result == VKB_CLOSE) {
        vkb_deactivate();
        wait_for_release();
        return;
    }
    CpcKeyCode code = char_to_cpc_key(int8_t(result));
    if (code != -1) {
        mapped_key_event(code, true);
        s.vkb_key_held = true;
        s.vkb_held_code = code;
    }
}

void auto_fire_step(uint32_t now_us) {
    int32_t elapsed = int32_t(now_us - input_state.last_auto_fire_us);
    if (elapsed >= 0 && uint32_t(elapsed) <= auto_fire_half_cycle_us(joystick_options.auto_fire_period))
        return;
    input_state.last_auto_fire_us = now_us;
    bool press = joystick_options.auto_fire_pressed != 0;
    CpcKeyCode fire = auto_fire_key();
    mapped_key_event(fire, press);
    input_state.auto_fire_held = press ? fire : KEY_UNASSIGNED;
    joystick_options.auto_fire_pressed = !joystick_options.auto_fire_pressed;
}

// The rewind and fast-forward chords in this frame's buttons, and the desktop's keys for them. A
// D-pad button the CPC already had held when the chord formed is let go on the CPC first.
void take_time_chords(ButtonMask mask) {
    InputState& s = input_state;
    const ButtonMask chord = (mask & CHORD_TRIGGERS) == CHORD_TRIGGERS ? mask & (CHORD_REWIND | CHORD_FAST_FORWARD) : 0;
    for (int button = 0; button < BUTTON_COUNT; ++button) {
        const ButtonMask bit = button_bit(button);
        if (!(chord & bit) || (s.chord_taken & bit)) continue;
        if (s.previous.mask & bit) map_button_event(button, false);
        s.released[button] = 0;
        s.chord_taken |= bit;
    }
    s.rewind_held = (chord & CHORD_REWIND) || buttons.rewind_key;
    s.fast_forward_held = (chord & CHORD_FAST_FORWARD) || buttons.fast_forward_key;
}

void normal_frame() {
    InputState& s = input_state;
    if (s.releases_pending) {
        s.releases_pending = false;
        for (int button = 0; button < BUTTON_COUNT; ++button) {
            if (!s.released[button]) continue;
            s.released[button] = 0;
            map_button_event(button, false);
        }
    }
    // Every event that waits is taken: two buttons pressed within one frame both act in it.
    ButtonSample sample;
    buttons.for_emulation = true;
    read_all_buttons(sample);
    buttons.for_emulation = false;
    if (joystick_options.auto_fire) auto_fire_step(sample.time_us);
    take_time_chords(sample.mask);
    for (int button = 0; button < BUTTON_COUNT; ++button) {
        bool now = sample.mask & button_bit(button);
        bool before = s.previous.mask & button_bit(button);
        if (s.chord_taken & button_bit(button)) {
            // A chord's button reaches the CPC again once it has been let go.
            s.pressed[button] = 0;
            if (!now) s.chord_taken &= ~button_bit(button);
            continue;
        }
        // Down and up again within one frame: pressed now and let go at the next frame, so the
        // CPC sees the key for one frame at least.
        bool tapped = !now && (buttons.pressed & button_bit(button));
        if (!now && before) {
            s.released[button] = 1;
            s.pressed[button] = 0;
        }
        if ((now && !before) || tapped) s.pressed[button] = 1;
        if (tapped) s.released[button] = 1;
    }
    s.previous = sample;
    for (int button = 0; button < BUTTON_COUNT; ++button) {
        if (!s.pressed[button]) continue;
        s.pressed[button] = 0;
        s.releases_pending = false;
        map_button_event(button, true);
    }
    for (int button = 0; button < BUTTON_COUNT; ++button)
        if (s.released[button]) s.releases_pending = true;
}

}  // namespace

CpcKeyCode& mapping_value(ButtonMapping& mapping, int i) {
    CpcKeyCode* layers[3] = {mapping.primary, mapping.l_layer, mapping.r_layer};
    return layers[i / MAPPING_SLOTS][i % MAPPING_SLOTS];
}

CpcKeyCode mapping_value(const ButtonMapping& mapping, int i) {
    const CpcKeyCode* layers[3] = {mapping.primary, mapping.l_layer, mapping.r_layer};
    return layers[i / MAPPING_SLOTS][i % MAPPING_SLOTS];
}

int input_init() {
    buttons_init();
    // A fresh start of the controls (start-up, a test, the runner starting again in one process)
    // has no quit pending: a quit belongs to the run that asked for it.
    buttons.quit_requested = false;
    InputState& s = input_state;
    s = InputState{};
    s.startup = true;
    s.last_auto_fire_us = AUTO_FIRE_NEVER;
    s.auto_fire_held = KEY_UNASSIGNED;
    for (CpcKeyCode& code : s.sent) code = KEY_UNASSIGNED;
    auto_type_reset();
#ifndef HANDCPC_CONSOLE
    pc_keyboard_init(display_in_window());
#endif
    return 0;
}

int button_by_name(const char* name) {
    for (int button = 0; button < BUTTON_COUNT; ++button)
        if (strcasecmp(name, mapping_slot_names[button]) == 0) return button;
    return -1;
}

void map_button_event(int button, bool pressed) {
    if (button < 0 || button >= BUTTON_COUNT) return;
    InputState& s = input_state;
    int slot = button;
    if (joystick_options.reverse_analog == 0 && slot <= BUTTON_LEFT) slot += SLOT_JOY_UP;
    if (slot == BUTTON_START) {
        if (pressed) virtual_keyboard_step();
        return;
    }
    if (slot == BUTTON_SELECT) {
        if (pressed) s.menu_asked = true;
        return;
    }
    CpcKeyCode v = button_mapping.primary[slot];
    if (v < 0) {
        if (v == KEY_L_MAPPING) {
            s.l_layer_active = pressed;
            s.r_layer_active = false;
        } else if (v == KEY_R_MAPPING) {
            s.r_layer_active = pressed;
            s.l_layer_active = false;
        }
        return;
    }
    if (pressed) {
        if (s.l_layer_active)
            v = button_mapping.l_layer[slot];
        else if (s.r_layer_active)
            v = button_mapping.r_layer[slot];
        s.sent[slot] = v;
        mapped_key_event(v, true);
    } else {
        mapped_key_event(s.sent[slot], false);
    }
}

FrameOutcome input_frame() {
    InputState& s = input_state;
    ButtonSample sample;
    s.menu_asked = false;
    // Only the running CPC's buttons rewind or fast-forward (not the virtual keyboard's, not the
    // typist's frames).
    s.rewind_held = false;
    s.fast_forward_held = false;
    if (s.startup) {
        read_buttons(sample);
        s.startup = false;
        s.releases_pending = false;
        for (int button = 0; button < BUTTON_COUNT; ++button) s.pressed[button] = s.released[button] = 0;
        read_buttons(s.previous);
        s.menu_asked = true;
    } else if (auto_type_active()) {
        read_buttons(sample);
        auto_type_step(sample.time_us);
    } else if (s.vkb_active) {
        virtual_keyboard_step();
    } else {
        normal_frame();
    }
#ifndef HANDCPC_CONSOLE
    // F12 changed what the PC keys do: the player sees it at once.
    if (pc_keyboard.mode_changed) {
        pc_keyboard.mode_changed = false;
        show_frame_message(pc_keyboard.typing_mode ? "PC keys type (F12: buttons)" : "PC keys are buttons (F12: typing)",
                           nullptr, false);
    }
#endif
    if (quit_requested()) return FrameOutcome::quit;
    return s.menu_asked ? FrameOutcome::open_menu : FrameOutcome::go_on;
}

void input_after_menu() {
    after_menu();
    if (input_state.release_after_menu) {
        input_state.release_after_menu = false;
        wait_for_release();
    }
}

void set_auto_fire(bool on) {
    joystick_options.auto_fire = on;
    // auto_fire_pressed is the argument of the next toggle, so it is clear exactly while the
    // fire line is held down: looking at it alone would leave the line stuck down after
    // switching off. The line auto-fire pressed is the one let go, even if the joystick choice
    // changed since.
    if (input_state.auto_fire_held != KEY_UNASSIGNED) {
        mapped_key_event(input_state.auto_fire_held, false);
        input_state.auto_fire_held = KEY_UNASSIGNED;
    }
    if (joystick_options.auto_fire_pressed) {
        mapped_key_event(auto_fire_key(), false);
        joystick_options.auto_fire_pressed = 0;
    }
}

bool virtual_keyboard_active() { return input_state.vkb_active; }

uint32_t auto_fire_half_cycle_us(int32_t period) {
    if (period < 0) period = 0;
    if (period > AUTO_FIRE_PERIOD_MAX) period = AUTO_FIRE_PERIOD_MAX;
    return 1000000u / uint32_t(period + 1);
}

void reset_key_mapping() { button_mapping = default_button_mapping; }

void restore_default_hotkeys() {
    for (int i = 0; i < MAPPING_VALUES; ++i) {
        CpcKeyCode value = mapping_value(default_button_mapping, i);
        if (value >= FIRST_HOTKEY && value <= LAST_HOTKEY) mapping_value(button_mapping, i) = value;
    }
}

void reset_joystick_options() {
    joystick_options.auto_fire_period = AUTO_FIRE_PERIOD_DEFAULT;
    joystick_options.auto_fire_joystick = 0;
    joystick_options.auto_fire = 0;
    joystick_options.auto_fire_pressed = 0;
    joystick_options.reverse_analog = 0;
}
