// Arbitrary bytes as a key map and as joystick options: reading must end with every mapping value
// and option set from the file or the defaults, the auto-fire period within 0..19, never a crash;
// and whatever was read is pressed through the mapping without touching memory out of bounds.
#include "host/controls.h"
#include "host/cpc_keys.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/handcpc-fuzz-controls-" + std::to_string(getpid()) + ".txt";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    reset_joystick_options();
    if (load_kbd_file(path.c_str()) != 0) std::abort();
    if (load_joy_file(path.c_str()) != 0) std::abort();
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
