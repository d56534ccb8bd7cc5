// Console output: code page 437 as UTF-8, and a failed write as runtime error 101.
#include "machine/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "machine/machine_config.h"
#include "machine/runtime.h"

namespace {

TEST(Cp437, KnownCharactersBecomeTheirUtf8) {
    struct Case {
        uint8_t byte;
        const char* utf8;
    };
    const Case cases[] = {
        {0x84, "\xC3\xA4"},      // ä
        {0x94, "\xC3\xB6"},      // ö
        {0x8E, "\xC3\x84"},      // Ä
        {0xC4, "\xE2\x94\x80"},  // ─
        {0xB3, "\xE2\x94\x82"},  // │
        {0xC9, "\xE2\x95\x94"},  // ╔
        {0xDB, "\xE2\x96\x88"},  // █
        {0xE1, "\xC3\x9F"},      // ß
        {0x01, "\xE2\x98\xBA"},  // ☺
        {0x7F, "\xE2\x8C\x82"},  // ⌂
        {0x00, " "},             // an empty cell
        {0xFF, "\xC2\xA0"},      // no-break space
        {'A', "A"},
    };
    for (const Case& c : cases) {
        // The constructor taking a count keeps byte 0x00 as a string of length one; made from a C
        // string it would be empty, and the empty cell case would test nothing.
        std::string byte(1, static_cast<char>(c.byte));
        EXPECT_EQ(Cp437ToUtf8(byte), c.utf8) << "byte " << int{c.byte};
    }
}

TEST(Cp437, ClosingLineOfEscape) {
    EXPECT_EQ(Cp437ToUtf8("Herra is\x84 taivaassa."), "Herra is\xC3\xA4 taivaassa.");
}

TEST(Cp437, EveryByteGivesOneCharacter) {
    for (int b = 0; b < 256; ++b) {
        std::string utf8 = Cp437ToUtf8(std::string(1, static_cast<char>(b)));
        ASSERT_FALSE(utf8.empty());
        size_t lead = static_cast<uint8_t>(utf8[0]);
        // The lead byte gives the expected length: 0x84 becomes C3 A4, and C3 lies below E0, so
        // two bytes; 0xC4 becomes E2 94 80, so three.
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
        EXPECT_EQ(utf8.size(), length) << "byte " << b;
    }
}

TEST(ConsoleLine, FailedWriteIsRuntimeError101) {
    ResetMachine();
    // Text still buffered must go out before descriptor 1 is redirected, or it would be written to
    // /dev/full, where every write fails for lack of space.
    std::fflush(stdout);
    int saved = dup(1);
    int full = open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    dup2(full, 1);
    close(full);
    int code = 0;
    try {
        WriteConsoleLine("Tee minulle lapsi!");
    } catch (const ProcessExit& exit) {
        code = exit.code;
    }
    // Standard output comes back before the check, so that a failure message can be seen. If
    // nothing was thrown, code is still 0 and the check fails.
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(code, 101);
}

}  // namespace
