// psg-bench [SECONDS] [music]: the sound generator alone, driven as the processor drives it (4
// T-state steps), with every channel, the noise and an envelope busy. Prints the host time it
// took. With "music" it plays a held tune instead, as a music player in a game writes it once
// per 50 Hz frame: a melody with a falling volume, a bass, an arpeggio, a noise drum every
// sixteenth frame and a hardware envelope on the bass every 64th.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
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
    const bool music = argc > 2 && std::string(argv[2]) == "music";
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
    // The tune's tone periods (1 MHz / 16 / Hz): a C major scale from middle C, and a bass.
    static const uint16_t melody[8] = {478, 426, 379, 358, 319, 284, 253, 239};
    static const uint16_t bass[4] = {956, 1276, 1136, 851};
    int frame = 0;
    auto music_frame = [&] {
        const uint16_t note = melody[(frame / 8) % 8];
        const uint16_t low = bass[(frame / 32) % 4];
        const uint16_t arpeggio = static_cast<uint16_t>(melody[(frame / 8 + 2) % 8] >> (frame % 3 == 2 ? 1 : 0));
        psg_write(0, note & 0xFF);
        psg_write(1, note >> 8);
        psg_write(2, low & 0xFF);
        psg_write(3, low >> 8);
        psg_write(4, arpeggio & 0xFF);
        psg_write(5, arpeggio >> 8);
        const bool drum = frame % 16 < 2;
        psg_write(PSG_NOISE_PERIOD, 6);
        psg_write(PSG_MIXER, drum ? 0x18 : 0x38);  // noise on C while the drum sounds
        psg_write(PSG_AMPLITUDE_A, static_cast<uint8_t>(15 - (frame % 8)));
        if (frame % 64 == 0) {
            psg_write(PSG_ENV_FINE, 0x00);
            psg_write(PSG_ENV_COARSE, 0x08);
            psg_write(PSG_ENV_SHAPE, 0x00);
            psg_write(PSG_AMPLITUDE_A + 1, 0x10);
        }
        psg_write(PSG_AMPLITUDE_A + 2, drum ? 15 : 11);
        frame++;
    };
    if (music) music_frame();

    // No device: one buffer the frames go round in.
    std::vector<uint8_t> buffer(AUDIO_REQUESTED_FRAMES * AUDIO_FRAME_BYTES + AUDIO_FRAME_BYTES);
    long frames = 0;
    const double start = seconds_now();
    for (int s = 0; s < seconds; s++) {
        for (int step = 0; step < 1000000; step++) {
            if (music && step % 20000 == 0 && (s != 0 || step != 0)) music_frame();  // every 80,000 T-states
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
