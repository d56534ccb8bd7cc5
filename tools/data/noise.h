// Integer noise for the generators: a fixed-seed generator and a hash of lattice points, so
// every picture comes out the same on every run and tiles wherever its lattice does.
#pragma once
#include <cstdint>

namespace k5data {

// splitmix64: small, fast, and the same sequence everywhere.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1), 53 bits.
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform in [-1, 1).
    double Signed() { return 2.0 * Unit() - 1.0; }

private:
    uint64_t state_;
};

// A hash of a lattice point to [0, 1).
double Hash2(int x, int y, uint32_t seed);

// Smooth value noise in [0, 1) over a lattice of `cell` texels that repeats every `period`
// lattice cells, so a picture of period * cell texels tiles.
double ValueNoise(double x, double y, int cell, int period, uint32_t seed);

}  // namespace k5data
