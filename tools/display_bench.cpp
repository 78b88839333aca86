// display-bench: the cost of the display's per-frame work on this host - render mode 2's
// frame copy, the frame-rate text, a flip - and of a screenshot, with SDL's dummy video.
// Usage: display-bench [ITERATIONS]  (run under valgrind --tool=callgrind for instruction counts)
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "host/display.h"
#include "host/render_modes.h"
#include "host/png_image.h"
#include "machine/crtc.h"
#include "menu/gui.h"

namespace {

double seconds_now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

template <typename Work>
void measure(const char* name, int iterations, Work work) {
    double start = seconds_now();
    for (int i = 0; i < iterations; ++i) work(i);
    double per_call_us = (seconds_now() - start) * 1e6 / iterations;
    std::printf("%-32s %10.2f us per call (%d calls)\n", name, per_call_us, iterations);
}

}  // namespace

int main(int argc, char** argv) {
    int iterations = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (iterations <= 0) iterations = 1;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    display.splash_wait_ms = 0;
    if (!display_open(WINDOW_SCALE_MIN)) return 1;
    fill_frame_surface(gui_rgb(0, 0, 128));
    uint16_t white = gui_rgb(255, 255, 255), black = gui_rgb(0, 0, 0);
    measure("copy_frame_to_display", iterations, [](int) { copy_frame_to_display(); });
    render_target.buffer = surface_pixels(display.back_buffer);  // render modes 0 and 1 draw into the display
    measure("copy_display_to_frame", iterations, [](int) { copy_display_to_frame(); });
    measure("fps text (gui_print_opaque)", iterations,
            [&](int) { gui_print_opaque(0, 0, "336  50", white, black); });
    measure("display_flip", iterations, [](int) { display_flip(); });
    measure("menu line (gui_print, 40 chars)", iterations, [&](int) {
        gui_print(10, 100, "Load Slot 1        [ 12/12/2026 10:42 ]", white);
    });
    const char* shot = "/tmp/display-bench.png";
    measure("save_png of the display", iterations / 100 + 1,
            [&](int) { save_display_png(shot); });
    std::remove(shot);
    display_close();
    return 0;
}
