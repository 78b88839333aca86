// Arbitrary bytes as a key map and as joystick options, through the readers the files go through:
// reading must end with every mapping value and option set from the input or the defaults, the
// auto-fire period within 0..19, never a crash; and whatever was read is pressed through the
// mapping without touching memory out of bounds.
#include "fuzz_input.h"
#include "session/controls.h"
#include "machine/cpc_keys.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reset_joystick_options();
    reset_key_mapping();
    for (void (*reader)(FILE*) : {read_kbd_stream, read_joy_stream}) {
        FILE* stream = fuzz_stream(data, size);
        if (!stream) return 0;
        reader(stream);
        std::fclose(stream);
    }
    int32_t period = joystick_options.auto_fire_period;
    if (period < 0 || period > AUTO_FIRE_PERIOD_MAX) std::abort();
    // Every mapped value goes through the key press path; hotkeys reach the frame loop's handler.
    for (int i = 0; i < MAPPING_VALUES; ++i) {
        CpcKeyCode code = mapping_value(button_mapping, i);
        if (code >= C_FPS && code <= C_SCREEN) continue;  // the hotkeys act on the whole program
        cpc_key_event(code, true);
        cpc_key_event(code, false);
    }
    release_all_cpc_keys();
    return 0;
}
