// The sounds, synthesised: damped sines for wood and bells, a little noise for the click's
// attack. Everything is computed in doubles, then scaled to kSoundPeak.
#include <algorithm>
#include <cmath>

#include "board/sound.h"

namespace vexo::board {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Partial {
    double hz, gain, decayPerS;  // amplitude falls by e every 1/decayPerS seconds
};

// Adds a struck sound (partials dying away, a burst of noise at the attack) at `startS`.
void Strike(std::vector<double>& out, int rate, double startS, const std::vector<Partial>& partials,
            double noise, double noiseDecayPerS) {
    const size_t start = size_t(startS * rate);
    uint32_t seed = 12345;  // the same noise every time
    for (size_t i = start; i < out.size(); ++i) {
        const double t = double(i - start) / rate;
        double v = 0;
        for (const Partial& p : partials)
            v += p.gain * std::exp(-p.decayPerS * t) * std::sin(2 * kPi * p.hz * t);
        seed = seed * 1664525u + 1013904223u;
        const double white = double(seed >> 8) / double(1u << 24) * 2 - 1;
        v += noise * std::exp(-noiseDecayPerS * t) * white;
        out[i] += v;
    }
}

// A bell tone: a fundamental and its inharmonic partials, ringing for a while.
std::vector<Partial> Bell(double hz) {
    return {{hz, 1.0, 4.0}, {hz * 2.0, 0.5, 6.0}, {hz * 2.76, 0.25, 9.0}, {hz * 5.4, 0.1, 14.0}};
}

// Stone on wood: a short knock, mostly high and quick.
std::vector<Partial> Knock(double scale) {
    return {{820 * scale, 1.0, 55.0}, {1650 * scale, 0.6, 80.0}, {3100 * scale, 0.3, 120.0}};
}

std::vector<double> Raw(Sound sound, int rate) {
    auto length = [rate](double s) { return std::vector<double>(size_t(s * rate), 0.0); };
    std::vector<double> out;
    switch (sound) {
        case Sound::kStone:
            out = length(0.09);
            Strike(out, rate, 0, Knock(1.0), 0.8, 400);
            break;
        case Sound::kCapture:
            // Stones picked up and dropped in the lid: three lighter knocks.
            out = length(0.26);
            for (int i = 0; i < 3; ++i)
                Strike(out, rate, 0.07 * i, Knock(1.25 + 0.1 * i), 0.5, 500);
            break;
        case Sound::kTick:
            out = length(0.04);
            Strike(out, rate, 0, {{2000, 1.0, 120}, {4000, 0.3, 200}}, 0.1, 800);
            break;
        case Sound::kStart:
            out = length(0.9);  // a rising fifth
            Strike(out, rate, 0, Bell(523.25), 0, 1);
            Strike(out, rate, 0.18, Bell(783.99), 0, 1);
            break;
        case Sound::kEnd:
            out = length(1.1);  // falling: G, E, C
            Strike(out, rate, 0, Bell(783.99), 0, 1);
            Strike(out, rate, 0.16, Bell(659.25), 0, 1);
            Strike(out, rate, 0.32, Bell(523.25), 0, 1);
            break;
    }
    return out;
}

}  // namespace

std::vector<int16_t> SynthesizeSound(Sound sound, int rate) {
    if (rate < 8000 || rate > 192000)
        return {};
    std::vector<double> raw = Raw(sound, rate);
    // A short fade at both ends, so that the speaker does not pop.
    const size_t fade = std::min(raw.size() / 4, size_t(rate / 400));
    for (size_t i = 0; i < fade; ++i) {
        const double g = double(i) / double(fade);
        raw[i] *= g;
        raw[raw.size() - 1 - i] *= g;
    }
    double peak = 0;
    for (double v : raw)
        peak = std::max(peak, std::fabs(v));
    std::vector<int16_t> out(raw.size());
    const double scale = peak > 0 ? kSoundPeak / peak : 0;
    for (size_t i = 0; i < raw.size(); ++i)
        out[i] = int16_t(std::lround(raw[i] * scale));
    return out;
}

}  // namespace vexo::board
