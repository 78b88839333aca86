// Arbitrary bytes as a settings file: reading must always succeed, leave every limited value in
// its range (and RAM at least the base 64 KB), and the written file must read back to the same
// fifteen values.
#include "host/host_clock.h"
#include "host/settings.h"
#include "media/save_slots.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
    static const std::string dir = "/tmp/handcpc-fuzz-settings-" + std::to_string(getpid());
    static bool prepared = false;
    if (!prepared) {
        mkdir(dir.c_str(), 0777);
        mkdir((dir + "/set").c_str(), 0777);
        clock_open();
        prepared = true;
    }
    fill_builtin_defaults();
    reset_settings();
    std::snprintf(settings.base_dir, sizeof settings.base_dir, "%s", dir.c_str());
    std::snprintf(game_name, GAME_NAME_MAX, "%s", "fuzz");

    std::string path = dir + "/input.set";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    if (load_settings_file(path.c_str()) != 0) std::abort();
    if (!limited_values_in_range()) std::abort();

    Settings read = settings;
    if (save_game_settings() != 0) std::abort();
    if (load_settings_file((dir + "/set/fuzz.set").c_str()) != 0) std::abort();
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
