// Spectra of sampled sound for the tests: a windowed discrete Fourier transform of our own (radix 2)
// and what it says about a tone: its own power, the power at its harmonics, and everything else.
#pragma once

#include <cstddef>
#include <vector>

// Mean-square power in each frequency bin 0 .. N/2 of `samples` (N a power of two) seen through a
// four-term Blackman-Harris window (side lobes 92 dB down, main lobe 4 bins either side). A sine
// of amplitude a yields a^2 / 2 summed over its main lobe.
std::vector<double> power_spectrum(const std::vector<double>& samples);

struct ToneSpectrum {
    double tone;       // power within the main lobe of the tone itself
    double harmonics;  // power within the main lobes of its harmonics below the Nyquist frequency
    double other;      // the rest, away from 0 Hz: noise, aliases, spurs
    double total;      // all of it away from 0 Hz
};
// Splits the spectrum of `samples` (taken at `rate` Hz) around a tone of `frequency` Hz. The bins
// below `lowest` Hz (where the coupling's slow settling sits) are left out of every part.
ToneSpectrum tone_spectrum(const std::vector<double>& samples, double rate, double frequency, double lowest = 40);

// 10 log10(power / reference).
double decibels(double power, double reference);
