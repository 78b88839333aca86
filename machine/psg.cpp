#include "machine/psg.h"

PsgState psg;
PsgGenerator psg_gen;
int32_t level_left[PSG_CHANNELS][PSG_LEVEL_POSITIONS];
int32_t level_right[PSG_CHANNELS][PSG_LEVEL_POSITIONS];

static void synth_idle() {}

int psg_output_rate() { return PSG_RATES[2]; }
void psg_write(uint8_t, uint8_t) {}
void psg_init() { psg.synth = synth_idle; }
void psg_reset() {}
void psg_compute_tick() {}
void build_level_tables() {}
void psg_tick() {}
void synth_stereo16() {}
void synth_stereo8() {}
void synth_mono16() {}
void synth_mono8() {}
