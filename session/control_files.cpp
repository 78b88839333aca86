// The per-game control files: key maps (.kbd, one "SLOT=code" line per mapping slot) and joystick
// options (.joy, "host_reverse_analog=" and "cpc_auto_fire_period=").
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "session/controls.h"
#include "base/safe_file.h"

namespace {

constexpr int LINE_BUFFER = 512;  // a longer line arrives in pieces, each taken as a line
const char* const LAYER_PREFIXES[3] = {"", "L_", "R_"};
constexpr const char* JOY_REVERSE_ANALOG = "host_reverse_analog";
constexpr const char* JOY_AUTO_FIRE_PERIOD = "cpc_auto_fire_period";

// A "name=value" line: false for comments and lines without '='. The name is cut at the first
// '='; the value is the decimal number at the start of what follows (blanks skipped, optional
// sign, 0 without digits, the rest ignored), held within the range of an int.
bool split_line(char* line, const char** name, int* value) {
    line[std::strcspn(line, "\n")] = '\0';
    line[std::strcspn(line, "\r")] = '\0';
    if (line[0] == '#') return false;
    char* equals = std::strchr(line, '=');
    if (!equals) return false;
    *equals = '\0';
    long number = std::strtol(equals + 1, nullptr, 10);
    if (number > INT_MAX) number = INT_MAX;
    if (number < INT_MIN) number = INT_MIN;
    *name = line;
    *value = int(number);
    return true;
}

void slot_file_name(int i, char* out, size_t size) {
    std::snprintf(out, size, "%s%s", LAYER_PREFIXES[i / MAPPING_SLOTS], mapping_slot_names[i % MAPPING_SLOTS]);
}

}  // namespace

int load_kbd_file(const char* path) {
    FILE* file = safe_file_read_stream(path, CONTROL_FILE_MAX);
    if (!file) {
        input_state.l_layer_active = input_state.r_layer_active = false;
        return 1;
    }
    read_kbd_stream(file);
    std::fclose(file);
    return 0;
}

void read_kbd_stream(FILE* file) {
    // Names a file does not give fall back to the defaults, not to the map of the previous game.
    ButtonMapping mapping = default_button_mapping;
    // The 51 names once, not once per line: a file of many lines stays quick to read.
    char slot_names[MAPPING_VALUES][32];
    for (int i = 0; i < MAPPING_VALUES; ++i) slot_file_name(i, slot_names[i], sizeof slot_names[i]);
    char line[LINE_BUFFER];
    while (std::fgets(line, sizeof line, file)) {
        const char* name;
        int value;
        if (!split_line(line, &name, &value)) continue;
        for (int i = 0; i < MAPPING_VALUES; ++i)
            if (strcasecmp(name, slot_names[i]) == 0) mapping_value(mapping, i) = value;
    }
    button_mapping = mapping;
    input_state.l_layer_active = input_state.r_layer_active = false;
}

int save_kbd_file(const char* path) {
    SafeFile safe;
    FILE* file = safe_file_open_stream(safe, path, "w");
    if (!file) return 1;
    bool ok = true;
    for (int i = 0; i < MAPPING_VALUES; ++i) {
        char slot_name[32];
        slot_file_name(i, slot_name, sizeof slot_name);
        if (std::fprintf(file, "%s=%d\n", slot_name, mapping_value(button_mapping, i)) < 0) ok = false;
    }
    return safe_file_close_stream(safe, file, ok) ? 0 : 1;
}

int load_joy_file(const char* path) {
    FILE* file = safe_file_read_stream(path, CONTROL_FILE_MAX);
    if (!file) return 1;
    read_joy_stream(file);
    std::fclose(file);
    return 0;
}

void read_joy_stream(FILE* file) {
    char line[LINE_BUFFER];
    while (std::fgets(line, sizeof line, file)) {
        const char* name;
        int value;
        if (!split_line(line, &name, &value)) continue;
        if (strcasecmp(name, JOY_REVERSE_ANALOG) == 0) {
            joystick_options.reverse_analog = uint8_t(value & 0xFF);
        } else if (strcasecmp(name, JOY_AUTO_FIRE_PERIOD) == 0) {
            // The hotkeys and the menu work within 0..19; a file may hold anything (-1 would
            // leave the auto-fire interval without a divisor), so it is brought into that range.
            if (value < 0) value = 0;
            if (value > AUTO_FIRE_PERIOD_MAX) value = AUTO_FIRE_PERIOD_MAX;
            joystick_options.auto_fire_period = value;
        }
    }
}

int save_joy_file(const char* path) {
    SafeFile safe;
    FILE* file = safe_file_open_stream(safe, path, "w");
    if (!file) return 1;
    bool ok = std::fprintf(file, "%s=%d\n", JOY_REVERSE_ANALOG, int(joystick_options.reverse_analog)) >= 0;
    ok = std::fprintf(file, "%s=%d\n", JOY_AUTO_FIRE_PERIOD, int(joystick_options.auto_fire_period)) >= 0 && ok;
    return safe_file_close_stream(safe, file, ok) ? 0 : 1;
}
