// video-bench: the video timing and renderer alone, racing the beam over a fixed screen for a
// number of emulated seconds, in the instruction-sized steps the processor loop hands it. Run it
// under `valgrind --tool=callgrind` for a repeatable host instruction count per emulated second.
//   video-bench [SECONDS] [RENDER_MODE]
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/display.h"
#include "session/settings.h"
#include "machine/crtc.h"
#include "machine/gate_array.h"
#include "machine/memory.h"
#include "host/render_modes.h"

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    int mode = argc > 2 ? std::atoi(argv[2]) : RENDER_FAST;
    int fixed_step = argc > 3 ? std::atoi(argv[3]) : 0;  // every step this long (0: the mix below)
    settings.brightness = 10;
    settings.cpc_display_border = 1;

    std::vector<uint8_t> memory(65536);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 13 + (i >> 8));
    ram = memory.data();
    display.back_buffer = SDL_CreateRGBSurface(SDL_SWSURFACE, 400, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    display.frame_surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 384, 312, 16, 0xF800, 0x07E0, 0x001F, 0);

    refresh_pen_pairs();
    crtc_reset();
    video_timing_reset();
    gate_array_reset();
    build_palette(false, settings.brightness);
    for (int pen = 0; pen <= BORDER_PEN; ++pen) {
        port_out(0x7F00, uint8_t(pen));
        port_out(0x7F00, uint8_t(0x40 | (pen * 5 + 1) % 32));
    }
    set_render_mode(mode);

    // Z80 instructions last 1 to 6 microseconds; the firmware's idle loop mixes them like this.
    int STEPS[8] = {1, 2, 3, 2, 4, 1, 5, 2};
    if (fixed_step > 0)
        for (int& step : STEPS) step = fixed_step;
    long us_total = long(seconds) * 1000000;
    auto start = std::chrono::steady_clock::now();
    long us = 0;
    for (int i = 0; us < us_total; i = (i + 1) & 7) {
        video_step(STEPS[i]);
        us += STEPS[i];
    }
    double host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("video_s=%d frames=%d host_s=%.3f speed=%.1f\n", seconds, int(frame_end.count), host_s, seconds / host_s);

    ram = nullptr;
    SDL_FreeSurface(display.back_buffer);
    SDL_FreeSurface(display.frame_surface);
    display.back_buffer = display.frame_surface = nullptr;
    return 0;
}
