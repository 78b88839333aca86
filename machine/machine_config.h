// What the emulated CPC takes from the user's settings. The host sets these values (at start-up,
// from a settings file, a menu or a snapshot, and before every frame) and the machine only reads
// them: the machine never sees the host's settings record. The names are the settings' own.
#pragma once

#include <cstdint>

struct MachineConfig {
    int32_t ram_size;            // KB the memory map may use, 64..576 (the RAM block may be larger)
    int32_t cpc_display_border;  // non-zero: the beam draws the border
    int32_t sound_on;            // non-zero: the sample clock runs and output frames are stored
    int32_t speed;               // sound tick ratio, 4 = the nominal 4 MHz clock
    int32_t snd_playback_rate;   // output rate index 0..4
    int32_t snd_volume;          // output volume
    int32_t snd_stereo;          // output format: stereo
    int32_t snd_16bit;           // output format: 16-bit samples
    int32_t crtc_type;           // the CRTC the machine has, 0..4 (CRTC_TYPES), taken at its reset
};

extern MachineConfig machine_config;
