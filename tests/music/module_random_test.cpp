// The generator libxmp draws from is glibc's, draw for draw, and it is the one the process
// resolves rand() to, so a shared libxmp calls it rather than the C library's.
#include "music/module_random.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

std::vector<int> GlibcDraws(unsigned seed, int count) {
    char state[128] = {};  // 128 bytes: glibc's default generator, TYPE_3
    random_data buffer{};
    EXPECT_EQ(initstate_r(seed, state, sizeof state, &buffer), 0);
    std::vector<int> draws;
    for (int i = 0; i < count; ++i) {
        int32_t value = 0;
        random_r(&buffer, &value);
        draws.push_back(value);
    }
    return draws;
}

TEST(ModuleRandom, DrawsAsGlibcDoesForEverySeed) {
    for (unsigned seed : {0u, 1u, 2u, 42u, 127773u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SeedModuleRandom(seed);
        std::vector<int> ours;
        for (int i = 0; i < 2000; ++i) ours.push_back(rand());
        EXPECT_EQ(ours, GlibcDraws(seed, 2000)) << "seed " << seed;
    }
}

// A shared library's rand() resolves in the global scope: there it must be ours, not libc's.
TEST(ModuleRandom, TakesTheCLibrarysPlaceForSharedLibraries) {
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    for (const char* name : {"rand", "srand"}) {
        void* global = dlsym(RTLD_DEFAULT, name);
        EXPECT_NE(global, nullptr) << name;
        EXPECT_NE(global, dlsym(libc, name)) << name;
    }
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "rand"), reinterpret_cast<void*>(&rand));
    dlclose(libc);
}

}  // namespace
