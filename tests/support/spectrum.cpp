/*
 * Measures how pure a sampled tone is. The samples are windowed, transformed in place and scaled
 * to mean-square power per bin; each bin from the lowest frequency up then goes to the tone, its
 * harmonics or the rest, and also to the total. The window keeps a strong tone from leaking into
 * distant bins, at the price of spreading it over several, which is why bins are gathered around
 * each harmonic. The sample count must be a power of two.
 */
#include "tests/support/spectrum.h"

#include <cmath>
#include <complex>
#include <utility>

namespace {

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    // Puts the input in bit-reversed order, which the in-place butterflies need. j counts with its
    // carry running downwards: for n = 8, i = 1, 2, 3 gives j = 4, 2, 6. Testing i < j swaps each
    // pair once; twice would undo it.
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * M_PI / static_cast<double>(len);
        const std::complex<double> unit(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; k++) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= unit;
            }
        }
    }
}

constexpr int LOBE = 5;  // bins either side of a tone counted as the tone (the window's lobe is 4)

}  // namespace

std::vector<double> power_spectrum(const std::vector<double>& samples) {
    const size_t n = samples.size();
    std::vector<std::complex<double>> a(n);
    double window_power = 0;
    for (size_t i = 0; i < n; i++) {
        const double x = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        a[i] = samples[i] * w;
        window_power += w * w;
    }
    fft(a);
    std::vector<double> power(n / 2 + 1);
    // The transform's squared sum is n times that of its input, so dividing by n * window_power
    // undoes both the length and the window's loss. The 2 adds the mirrored negative frequencies.
    for (size_t k = 0; k <= n / 2; k++) power[k] = 2 * std::norm(a[k]) / (static_cast<double>(n) * window_power);
    return power;
}

ToneSpectrum tone_spectrum(const std::vector<double>& samples, double rate, double frequency, double lowest) {
    const std::vector<double> power = power_spectrum(samples);
    const double bin_hz = rate / static_cast<double>(samples.size());
    ToneSpectrum s{0, 0, 0, 0};
    for (size_t k = 0; k < power.size(); k++) {
        const double f = static_cast<double>(k) * bin_hz;
        if (f < lowest) continue;
        s.total += power[k];
        const double harmonic = std::round(f / frequency);
        // With 10 Hz bins and a 1000 Hz tone, 950 to 1050 Hz is the tone and 1950 to 2050 Hz its
        // second harmonic.
        const bool near = harmonic >= 1 && std::fabs(f - harmonic * frequency) <= LOBE * bin_hz &&
                          harmonic * frequency < rate / 2;
        if (near && harmonic == 1)
            s.tone += power[k];
        else if (near)
            s.harmonics += power[k];
        else
            s.other += power[k];
    }
    return s;
}

double decibels(double power, double reference) { return 10 * std::log10(power / reference); }
