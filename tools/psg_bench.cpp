// psg-bench [SECONDS]: the sound generator alone, driven as the processor drives it (4 T-state
// steps), with every channel, the noise and an envelope busy. Prints the host time it took.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "host/audio.h"
#include "session/settings.h"
#include "machine/psg.h"

static double seconds_now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    settings.speed = 4;
    settings.snd_playback_rate = 2;
    settings.snd_volume = 50;
    settings.snd_stereo = 1;
    settings.snd_16bit = 1;
    apply_machine_settings();  // the generator reads the machine's copy of the settings
    psg_init();
    const uint8_t busy[14] = {0x1C, 0x01, 0x8E, 0x00, 0x40, 0x02, 0x0F, 0x30,
                              0x0F, 0x10, 0x0C, 0x20, 0x00, 0x0E};
    for (int r = 0; r < 14; r++) psg_write(static_cast<uint8_t>(r), busy[r]);

    // No device: one buffer the frames go round in.
    std::vector<uint8_t> buffer(AUDIO_REQUESTED_FRAMES * AUDIO_FRAME_BYTES + AUDIO_FRAME_BYTES);
    long frames = 0;
    const double start = seconds_now();
    for (int s = 0; s < seconds; s++) {
        for (int step = 0; step < 1000000; step++) {
            if (sample_sink.write == nullptr || sample_sink.write >= buffer.data() + buffer.size() - AUDIO_FRAME_BYTES) {
                sample_sink.write = buffer.data();
                sample_sink.end = buffer.data() + buffer.size();
            }
            uint8_t* before = sample_sink.write;
            psg_account_cycles(4);
            frames += sample_sink.write != before;
        }
    }
    const double host_s = seconds_now() - start;
    std::printf("frames=%ld emulated_s=%d host_s=%.3f speed=%.1f\n", frames, seconds, host_s,
                host_s > 0 ? seconds / host_s : 0.0);
    return 0;
}
