// glibc's random_r with its default state: degree 31, separation 3, seeded by the Park-Miller
// "minimal standard" generator and 310 draws discarded. Not thread safe, like the player: one
// module renders at a time. No <cstdlib> here: C libraries declare rand() with different
// exception clauses, so the definitions here stand without its declarations.
#include "music/module_random.h"

#include <cstdint>

#include "machine/transport_run.h"

namespace {

constexpr int Degree = 31;
constexpr int Separation = 3;

struct Generator {
    int32_t state[Degree] = {};
    int front = Separation;  // glibc's fptr and rptr, as indices into state
    int rear = 0;
};

Generator Random;

int32_t Next(Generator& g) {
    uint32_t value =
        static_cast<uint32_t>(g.state[g.front]) + static_cast<uint32_t>(g.state[g.rear]);
    g.state[g.front] = static_cast<int32_t>(value);
    g.front = (g.front + 1) % Degree;
    g.rear = (g.rear + 1) % Degree;
    return static_cast<int32_t>(value >> 1);
}

void Seed(Generator& g, unsigned seed) {
    int32_t word = static_cast<int32_t>(seed == 0 ? 1 : seed);
    g.state[0] = word;
    for (int i = 1; i < Degree; ++i) {
        int64_t hi = word / 127773;
        int64_t lo = word % 127773;
        word = static_cast<int32_t>(16807 * lo - 2836 * hi);
        if (word < 0) word += 2147483647;
        g.state[i] = word;
    }
    g.front = Separation;
    g.rear = 0;
    for (int i = 0; i < 10 * Degree; ++i) Next(g);
}

// Before any srand() the C library behaves as if seeded with 1; so it is again when the program
// runs again from its start (a seek).
const bool Seeded = (Seed(Random, 1), true);
const ProgramStateReset SeedBack([] { Seed(Random, 1); });

}  // namespace

void SeedModuleRandom(unsigned seed) {
    Seed(Random, seed);
}

extern "C" int rand(void) {
    return Next(Random);
}

extern "C" void srand(unsigned seed) {
    Seed(Random, seed);
}
