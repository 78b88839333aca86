// Arbitrary bytes as a settings file, through the reader the files go through: reading must always
// succeed, leave every limited value in its range (and RAM at least the base 64 KB), and what is
// written must read back to the same fifteen values.
#include "fuzz_input.h"
#include "session/session.h"
#include "host/host_clock.h"
#include "session/settings.h"
#include "session/save_slots.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool limited_values_in_range() {
    const Settings& s = settings;
    if (s.model < 0 || s.model > 2) return false;
    if (s.ram_size < 64 || s.ram_size > 576 || (s.model == 2 && s.ram_size < 128)) return false;
    if (s.speed < 2 || s.speed > 32) return false;
    if (s.brightness < 5 || s.brightness > 15) return false;
    if (s.snd_playback_rate < 0 || s.snd_playback_rate > 4) return false;
    return s.cpc_render_mode <= 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool prepared = false;
    if (!prepared) {
        clock_open();
        prepared = true;
    }
    fill_builtin_defaults();
    reset_settings();
    std::snprintf(session.game_name, GAME_NAME_MAX, "%s", "fuzz");

    FILE* input = fuzz_stream(data, size);
    if (!input) return 0;
    read_settings_stream(input);
    std::fclose(input);
    if (!limited_values_in_range()) std::abort();

    // What is written reads back to the same values.
    Settings read = settings;
    char* written = nullptr;
    size_t written_size = 0;
    FILE* output = open_memstream(&written, &written_size);
    if (!output) std::abort();
    if (!write_settings_stream(output)) std::abort();
    std::fclose(output);
    FILE* again = fuzz_stream(reinterpret_cast<const uint8_t*>(written), written_size);
    if (!again) std::abort();
    read_settings_stream(again);
    std::fclose(again);
    std::free(written);
    const Settings& back = settings;
    if (back.cpc_render_mode != read.cpc_render_mode || back.cpc_green != read.cpc_green) std::abort();
    for (int32_t Settings::*field : {&Settings::model, &Settings::ram_size, &Settings::speed,
                                     &Settings::cpc_speed_limiter, &Settings::cpc_view_fps, &Settings::snd_playback_rate,
                                     &Settings::snd_volume, &Settings::host_cpu_clock, &Settings::host_skip_max_frame,
                                     &Settings::cpc_display_border, &Settings::host_explore_disk,
                                     &Settings::cpc_reset_load_disk, &Settings::host_kbd_skin}) {
        if (back.*field != read.*field) std::abort();
    }
    return 0;
}
