// The sound generator set up as the program does at start-up (stereo 16-bit, `speed` 4) at a
// volume and output rate index, every register 0: the start of the generator's tests.
#pragma once

#include "machine/machine_config.h"
#include "machine/psg.h"

inline void start_generator(int volume = 50, int rate_index = 2) {
    machine_config.speed = 4;
    machine_config.snd_playback_rate = rate_index;
    machine_config.snd_volume = volume;
    machine_config.snd_stereo = 1;
    machine_config.snd_16bit = 1;
    psg_init();
    for (int r = 0; r < PSG_REGISTER_COUNT; r++) psg.regs[r] = 0;
    for (int r = 0; r < PSG_REGISTER_COUNT; r++) psg_write(static_cast<uint8_t>(r), 0);
}
