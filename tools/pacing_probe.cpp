// pacing-probe [RUNNER OPTIONS]: runs the program headless and paced (the limiter as the settings
// give it; --no-limit makes no sense here) and reports how the frame pacer kept time: for frames
// the millisecond clock paced (sound off or no audio device, e.g. SDL_AUDIODRIVER=none), how late
// each frame started after its deadline; for a run paced by the audio device, the spread of the
// times between frame starts. Then the host processor time the run took.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/audio.h"
#include "app/headless.h"
#include "host/pacer.h"
#include "session/settings.h"

namespace {

double cpu_seconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void print_spread(const char* what, std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[size_t(q * double(values.size() - 1))]; };
    std::printf("%s over %zu frames: median %.3f ms, 90%% %.3f ms, 99%% %.3f ms, worst %.3f ms\n", what,
                values.size(), at(0.5), at(0.9), at(0.99), values.back());
}

}  // namespace

int main(int argc, char** argv) {
    HeadlessOptions options;
    std::string error;
    if (!parse_headless_options(argc, argv, options, error)) {
        std::fprintf(stderr, "pacing-probe: %s\n", error.c_str());
        return 2;
    }
    if (headless_start(options) != 0) return 1;
    const char* spin = std::getenv("PACING_PROBE_SPIN");
    if (spin && std::strcmp(spin, "1") == 0) pacer.sleep = [](uint32_t) {};
    std::vector<PacedFrame> trace;
    trace.reserve(size_t(options.frames) + 16);
    pacer.trace = &trace;
    std::vector<uint64_t> starts;
    const bool audio_clock = audio_playing(settings.sound_on);
    const double cpu_before = cpu_seconds();
    const uint64_t wall_before = monotonic_us();
    for (int i = 0; i < options.frames; i++) {
        headless_run_frames(1);
        starts.push_back(monotonic_us());
    }
    const double wall = double(monotonic_us() - wall_before) / 1e6;
    const double cpu = cpu_seconds() - cpu_before;
    pacer.trace = nullptr;
    const AudioRingStats ring = audio_ring_stats();
    headless_stop();

    std::printf("clock: %s\n", audio_clock ? "audio device" : "milliseconds");
    // The first frames set the rhythm (the deadline restarts from the first tick read).
    std::vector<double> lateness;
    size_t already_late = 0;
    for (size_t i = 2; i < trace.size(); i++) {
        const PacedFrame& f = trace[i];
        if (f.left_ms == 0) {
            already_late++;
            lateness.push_back(double(f.first_tick - f.deadline_ms));
        } else {
            const double earliest_deadline = double(f.last_before_us) + (f.left_ms - 1) * 1000.0;
            lateness.push_back(std::max(0.0, double(f.released_us) - earliest_deadline) / 1000.0);
        }
    }
    if (!trace.empty()) {
        print_spread("start after the deadline (at most)", lateness);
        std::printf("frames whose deadline had passed before the pacer looked: %zu\n", already_late);
    }
    std::vector<double> gaps;
    for (size_t i = 3; i < starts.size(); i++) gaps.push_back(double(starts[i] - starts[i - 1]) / 1000.0);
    print_spread("time between frame ends", gaps);
    if (audio_clock) std::printf("ring: underruns %u, overruns %u\n", ring.underruns, ring.overruns);
    std::printf("frames=%d wall_s=%.3f cpu_s=%.3f cpu_share=%.1f%%\n", options.frames, wall, cpu, 100.0 * cpu / wall);
    return 0;
}
