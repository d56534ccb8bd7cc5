// Synthesis of the music's instruments. Drums are one-shots at their own rate; tones are built
// additively (band-limited, so no aliasing fizz) from whole periods, so their loops are seamless.
#include "instruments.h"

#include <cmath>
#include <functional>
#include <numbers>

#include "noise.h"

namespace k5data::instrument {
namespace {

constexpr double Pi = std::numbers::pi;
constexpr double MiddleC = 261.6255653;
constexpr double DrumRate = 22050.0;
constexpr double CymbalRate = 32000.0;

// Scales to a common peak so the patterns' volumes alone set the balance.
std::vector<int16_t> ToPcm(const std::vector<double>& wave, double peak = 0.92) {
    double m = 1e-9;
    for (double v : wave) m = std::max(m, std::fabs(v));
    std::vector<int16_t> out(wave.size());
    for (size_t i = 0; i < wave.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(wave[i] / m * peak * 32767.0));
    return out;
}

s3m::Instrument OneShot(const char* name, const std::vector<double>& wave, double rate) {
    s3m::Instrument ins;
    ins.name = name;
    ins.sixteenBit = true;
    ins.samples = ToPcm(wave);
    ins.c2spd = static_cast<uint32_t>(rate);
    return ins;
}

// A looped tone: `attack` samples before the loop, `loop` samples looped; the wave is sampled
// with `period` samples per cycle of its fundamental, so C-4 plays at pitch.
s3m::Instrument Tone(const char* name, int period, int attack, int loop,
                     const std::function<double(int)>& wave) {
    std::vector<double> w(attack + loop);
    for (int n = 0; n < attack + loop; ++n) w[n] = wave(n);
    s3m::Instrument ins;
    ins.name = name;
    ins.sixteenBit = true;
    ins.samples = ToPcm(w);
    ins.c2spd = static_cast<uint32_t>(std::lround(period * MiddleC));
    ins.loop = true;
    ins.loopStart = attack;
    ins.loopEnd = attack + loop;
    return ins;
}

// Harmonic k of a sawtooth, softened by a one-pole low-pass with its corner at harmonic `corner`.
double SawPartial(int k, double corner) {
    return (k % 2 ? 1.0 : -1.0) / k / std::sqrt(1.0 + (k / corner) * (k / corner));
}

std::vector<double> KickWave() {
    const int n = static_cast<int>(0.42 * DrumRate);
    std::vector<double> w(n);
    Rng rng(11);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / DrumRate;
        const double f = 45.0 + 105.0 * std::exp(-t / 0.04);
        phase += 2 * Pi * f / DrumRate;
        const double body = std::sin(phase) * std::exp(-t / 0.16) * std::min(1.0, t / 0.001);
        const double click =
            (rng.Signed() * 0.5 + std::sin(2 * Pi * 1800 * t)) * std::exp(-t / 0.0025);
        w[i] = std::tanh(1.6 * (body + 0.35 * click));
    }
    return w;
}

std::vector<double> SnareWave() {
    const int n = static_cast<int>(0.26 * DrumRate);
    std::vector<double> w(n);
    Rng rng(22);
    double last = 0, low = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / DrumRate;
        const double white = rng.Signed();
        low += 0.35 * (white - low);
        const double bright = white - 0.6 * low - 0.3 * last;  // tilt towards the top end
        last = white;
        const double body =
            (std::sin(2 * Pi * 180 * t) + 0.4 * std::sin(2 * Pi * 330 * t)) * std::exp(-t / 0.045);
        const double noise = bright * std::exp(-t / 0.065);
        w[i] = 0.75 * body + 0.85 * noise;
    }
    return w;
}

// Bright noise: white noise twice differentiated, plus a cluster of square tones for metal.
std::vector<double> Metal(double seconds, double decay, uint64_t seed, double rate) {
    const int n = static_cast<int>(seconds * rate);
    std::vector<double> w(n);
    Rng rng(seed);
    double a = 0, b = 0;
    constexpr double Tones[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        const double white = rng.Signed();
        const double d1 = white - a;
        const double d2 = d1 - b;
        a = white;
        b = d1;
        double metal = 0;
        for (double f : Tones) metal += std::sin(2 * Pi * f * 6.1 * t) > 0 ? 1 : -1;
        const double fadeOut = std::min(1.0, (n - i) / (0.004 * rate));
        w[i] = (0.8 * d2 + 0.05 * metal) * std::exp(-t / decay) * fadeOut;
    }
    return w;
}

std::vector<double> CrashWave() {
    const double rate = CymbalRate;
    const int n = static_cast<int>(1.9 * rate);
    std::vector<double> w(n);
    Rng rng(55);
    double a = 0, low = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        const double white = rng.Signed();
        low += 0.08 * (white - low);
        const double hp = white - a;
        a = white;
        const double env = 0.75 * std::exp(-t / 0.55) + 0.25 * std::exp(-t / 0.06);
        const double fadeOut = std::min(1.0, (n - i) / (0.05 * rate));
        w[i] = (0.9 * hp + 0.5 * low) * env * fadeOut;
    }
    return w;
}

}  // namespace

std::vector<s3m::Instrument> MakeInstruments() {
    std::vector<s3m::Instrument> list;
    list.push_back(OneShot("kick", KickWave(), DrumRate));
    list.push_back(OneShot("snare", SnareWave(), DrumRate));
    list.push_back(OneShot("closed hat", Metal(0.04, 0.012, 33, CymbalRate), CymbalRate));
    list.push_back(OneShot("open hat", Metal(0.15, 0.055, 44, CymbalRate), CymbalRate));
    list.push_back(OneShot("crash", CrashWave(), CymbalRate));

    // Bass: a saw whose low-pass closes over the first 16 periods, then holds.
    {
        constexpr int period = 128, attack = 16 * period, loop = 4 * period;
        list.push_back(Tone("bass", period, attack, loop, [](int n) {
            const double cycles = static_cast<double>(n) / period;
            const double corner = 4.0 + 12.0 * std::exp(-std::min(cycles, 16.0) / 4.0);
            double v = 0;
            for (int k = 1; k <= 48; ++k)
                v += SawPartial(k, corner) * std::sin(2 * Pi * k * cycles);
            return v;
        }));
    }
    // Lead: a 25% pulse.
    {
        constexpr int period = 64;
        list.push_back(Tone("lead", period, 0, 4 * period, [](int n) {
            const double x = static_cast<double>(n) / period;
            double v = 0;
            for (int k = 1; k <= 26; ++k)
                v += std::sin(Pi * k * 0.25) / k * std::cos(2 * Pi * k * (x - 0.125)) /
                     std::sqrt(1.0 + (k / 14.0) * (k / 14.0));
            return v;
        }));
    }
    // Pad: three saws, 199, 200 and 201 cycles per loop, so they beat slowly and the loop closes.
    {
        constexpr int period = 64, cycles = 200, loop = cycles * period, attack = 4096;
        list.push_back(Tone("pad", period, attack, loop, [](int n) {
            const double x = static_cast<double>(n - attack) / (cycles * period);  // loop turns
            constexpr int Voices[3] = {cycles - 1, cycles, cycles + 1};
            double v = 0;
            for (int voice = 0; voice < 3; ++voice) {
                for (int k = 1; k <= 20; ++k)
                    v += SawPartial(k, 5.0) *
                         std::sin(2 * Pi * k * Voices[voice] * x + voice * 2.1 * k);
            }
            const double rise = n < attack ? std::sin(0.5 * Pi * n / attack) : 1.0;
            return v * rise;
        }));
    }
    // Arpeggio: a square; the filtered one keeps only its lowest odd harmonics.
    for (double corner : {18.0, 3.0}) {
        constexpr int period = 64;
        list.push_back(
            Tone(corner > 10 ? "arp" : "soft arp", period, 0, 4 * period, [corner](int n) {
                const double x = static_cast<double>(n) / period;
                double v = 0;
                for (int k = 1; k <= 25; k += 2)
                    v += std::sin(2 * Pi * k * x) / k / std::sqrt(1.0 + std::pow(k / corner, 4.0));
                return v;
            }));
    }
    // Riser: a second of looped band-limited noise; the patterns sweep it up with portamento.
    {
        std::vector<double> w(22050);
        Rng rng(66);
        double low = 0, a = 0;
        for (double& v : w) {
            const double white = rng.Signed();
            low += 0.5 * (white - low);
            v = low - a;
            a = low;
        }
        s3m::Instrument ins = OneShot("riser", w, DrumRate);
        ins.loop = true;
        ins.loopStart = 0;
        ins.loopEnd = static_cast<uint32_t>(w.size());
        list.push_back(ins);
    }
    // Soft lead: nearly a triangle, for the calm part.
    {
        constexpr int period = 64;
        list.push_back(Tone("soft lead", period, 0, 4 * period, [](int n) {
            const double x = static_cast<double>(n) / period;
            double v = 0;
            for (int k = 1; k <= 15; k += 2)
                v += std::sin(2 * Pi * k * x) / (k * k * 0.7 + 0.3 * k);
            return v;
        }));
    }
    return list;
}

}  // namespace k5data::instrument
