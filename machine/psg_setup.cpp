// AY-3-8912 set-up: the level tables with the volume curve, the tick and sample rates, and the
// initialisation and reset of the generator. Floating point is used here and nowhere in the tick.
#include <algorithm>
#include <cmath>

#include "machine/psg.h"

// Output of the chip's DAC for amplitude levels 0..15, on a 0..65535 scale: roughly 3 dB a step.
static constexpr uint16_t AY_AMPLITUDES[16] = {
    0,     836,   1212,  1773,  2619,  3875,  5397,  8823,
    10392, 16706, 23339, 29292, 36969, 46421, 55195, 65535,
};

// Stereo placement, 0..255 per side: A on the left, B in the middle, C on the right.
static constexpr int PAN_LEFT[PSG_CHANNELS] = {255, 170, 13};
static constexpr int PAN_RIGHT[PSG_CHANNELS] = {13, 170, 255};
// `snd_volume` at which the tables reach full scale: the gain is 2^(volume / PREAMP) - 1.
static constexpr int PREAMP = 100;

int psg_rate_for_setting() {
    int index = machine_config.snd_playback_rate;
    if (index < 0 || index >= PSG_RATE_COUNT) index = 3;
    return PSG_RATES[index];
}

int psg_output_rate() { return psg_gen.output_rate ? psg_gen.output_rate : psg_rate_for_setting(); }

constexpr int32_t FULL_SCALE_16BIT = 8355585;  // 255 x 32767
constexpr int32_t FULL_SCALE_8BIT = 32385;     // 255 x 127

void build_level_tables() {
    double weight_left[PSG_CHANNELS];
    double weight_right[PSG_CHANNELS];
    int sum_left = 0, sum_right = 0;
    for (int c = 0; c < PSG_CHANNELS; c++) {
        sum_left += PAN_LEFT[c];
        sum_right += PAN_RIGHT[c];
    }
    int divisor;
    if (machine_config.snd_stereo) {
        for (int c = 0; c < PSG_CHANNELS; c++) {
            weight_left[c] = PAN_LEFT[c];
            weight_right[c] = PAN_RIGHT[c];
        }
        divisor = sum_left > sum_right ? sum_left : sum_right;
    } else {
        // Mono plays the left table: each channel carries both of its sides.
        for (int c = 0; c < PSG_CHANNELS; c++) {
            weight_left[c] = PAN_LEFT[c] + PAN_RIGHT[c];
            weight_right[c] = PAN_RIGHT[c];
        }
        divisor = sum_left + sum_right;
    }
    if (divisor <= 0) divisor = 1;
    // Scaled so that the three channels at full level, summed, just fit the sample range.
    const int32_t k = (machine_config.snd_16bit ? FULL_SCALE_16BIT : FULL_SCALE_8BIT) / divisor;

    // A settings file may hold any number. Above 200 (three times full scale) the level sums of a
    // frame could pass the 32-bit range; below 0 the tables would only turn the wave over.
    const int32_t volume = std::clamp(machine_config.snd_volume, SND_VOLUME_MIN, SND_VOLUME_MAX);
    const double gain = std::exp(volume * std::log(2.0) / PREAMP) - 1.0;
    for (int c = 0; c < PSG_CHANNELS; c++) {
        for (int i = 0; i < 16; i++) {
            double left = std::rint(std::rint((weight_left[c] / 255) * AY_AMPLITUDES[i]) / 65535 * k);
            double right = std::rint(std::rint((weight_right[c] / 255) * AY_AMPLITUDES[i]) / 65535 * k);
            int32_t l = static_cast<int32_t>(std::rint(left * gain));
            int32_t r = static_cast<int32_t>(std::rint(right * gain));
            psg_levels.left[c][2 * i] = psg_levels.left[c][2 * i + 1] = l;
            psg_levels.right[c][2 * i] = psg_levels.right[c][2 * i + 1] = r;
        }
    }
    psg_derive_steady();
}

void psg_compute_tick() {
    // `speed` 4 is the nominal 4 MHz machine; the settings reader keeps it in 2..32, and any
    // other value would divide by zero or stall the processor loop on endless frames.
    int speed = machine_config.speed;
    if (speed < 2 || speed > 32) speed = 4;
    const double a = speed * 25.0;
    const double rate = psg_output_rate();
    const double two32 = 4294967296.0;
    psg.cycles_per_sample = static_cast<uint64_t>(std::rint(a * 40000 / rate * two32));
    // 125 kHz ticks per frame: 32 T-states a tick at the nominal clock.
    // The frames so far ran at the old frame length; those to come plan again at the new one.
    psg_state_changed();
    psg_gen.ticks_per_sample =
        static_cast<uint64_t>(std::rint(3.125 / a * static_cast<double>(psg.cycles_per_sample)));
    psg_gen.tick_accum = psg_gen.ticks_per_sample;
    psg_output_rates(psg_gen.output, psg_gen.ticks_per_sample, psg_output_rate());
}

// The counters, tone bits and sums as the chip starts them. The accumulator runs on.
static void clear_counters() {
    psg_settle();
    for (int c = 0; c < PSG_CHANNELS; c++) {
        psg_gen.tone_count[c] = 0;
        psg_gen.tone_bit[c] = 0;
    }
    psg_gen.noise_count = 0;
    psg_gen.noise_lfsr = PSG_NOISE_RESET;
    psg_gen.env_count = 0;
    psg_gen.sum_left = 0;
    psg_gen.sum_right = 0;
    psg_state_changed();
}

void psg_reset() {
    // The chip's reset clears its whole register file; what the registers derive follows from
    // writing them. The output stage (the CPC's analogue side) takes the fall to silence as a
    // step like any other.
    for (int r = 0; r < PSG_IO_PORT_A; r++) {
        psg.regs[r] = 0;
        psg_write(static_cast<uint8_t>(r), 0);
    }
    clear_counters();
}

void psg_init(int device_rate) {
    const bool usable = device_rate >= PSG_RATES[0] && device_rate <= PSG_RATES[PSG_RATE_COUNT - 1];
    psg_gen.output_rate = usable ? device_rate : psg_rate_for_setting();
    build_level_tables();
    psg_output_init(psg_gen.output);
    psg_compute_tick();
    // The registers stay: the host writes them back once the sound starts (or restarts).
    clear_counters();
    if (machine_config.snd_stereo)
        psg.synth = machine_config.snd_16bit ? synth_stereo16 : synth_stereo8;
    else
        psg.synth = machine_config.snd_16bit ? synth_mono16 : synth_mono8;
}
