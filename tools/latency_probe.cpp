// latency-probe [RUNNER OPTIONS]: runs the program headless and paced by the audio device (e.g.
// SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null, sound on) and reports, for every frame, the
// time from the end of the frame to the device callback that takes the frame's last sample: how
// long a sound the frame made waits before the device gets it (the device's own buffer comes on
// top). A second thread watches the ring's count of frames played to see the callbacks.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/headless.h"
#include "host/audio.h"
#include "session/settings.h"
#include "host/pacer.h"

namespace {

struct Taken {
    uint64_t at_us;
    uint32_t played;  // frames the callbacks have taken so far
};

}  // namespace

int main(int argc, char** argv) {
    HeadlessOptions options;
    std::string error;
    if (!parse_headless_options(argc, argv, options, error)) {
        std::fprintf(stderr, "latency-probe: %s\n", error.c_str());
        return 2;
    }
    if (headless_start(options) != 0) return 1;
    if (!audio_playing(settings.sound_on)) {
        std::fprintf(stderr, "latency-probe: no audio device playing (sound off, or no driver)\n");
        headless_stop();
        return 1;
    }
    std::vector<Taken> taken;
    taken.reserve(1 << 16);
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        uint32_t last = audio_ring_stats().frames_played;
        while (!done.load()) {
            const uint32_t played = audio_ring_stats().frames_played;
            if (played != last) {
                taken.push_back({monotonic_us(), played});
                last = played;
            }
            usleep(100);
        }
    });
    struct FrameEnd {
        uint64_t at_us;
        uint32_t made;  // frames offered to the ring by the end of the frame
    };
    std::vector<FrameEnd> ends;
    for (int i = 0; i < options.frames; i++) {
        headless_run_frames(1);
        const AudioRingStats s = audio_ring_stats();
        ends.push_back({monotonic_us(), s.frames_played + s.fill});
    }
    done = true;
    watcher.join();
    const AudioRingStats ring = audio_ring_stats();
    headless_stop();

    std::vector<double> waits;
    size_t next = 0;
    for (size_t i = 50; i < ends.size(); i++) {  // past the start-up's priming
        while (next < taken.size() && taken[next].played < ends[i].made) next++;
        if (next == taken.size()) break;
        waits.push_back(double(taken[next].at_us - ends[i].at_us) / 1000.0);
    }
    if (waits.empty()) {
        std::fprintf(stderr, "latency-probe: no callbacks seen\n");
        return 1;
    }
    std::sort(waits.begin(), waits.end());
    auto at = [&](double q) { return waits[size_t(q * double(waits.size() - 1))]; };
    std::printf("end of frame -> callback over %zu frames: best %.1f ms, median %.1f ms, 90%% %.1f ms, worst %.1f ms\n",
                waits.size(), waits.front(), at(0.5), at(0.9), waits.back());
    std::printf("device period %u frames, ring limit %u frames; underruns %u, overruns %u\n", ring.period, ring.limit,
                ring.underruns, ring.overruns);
    return 0;
}
