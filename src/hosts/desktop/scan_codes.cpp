// The table from host keys to set-1 scan codes.
#include "hosts/desktop/scan_codes.h"

#include <SDL_scancode.h>

namespace {

// An entry left at its default has make 0, so PcScanCodes reports nothing for any slot the table's
// constructor skips.
struct KeyCode {
    uint8_t make = 0;  // 0: no such key
    bool extended = false;
};

// One past SDL_SCANCODE_RGUI (231), the highest usage the table fills, so valid indices are 0 to
// 231.
constexpr int TableSize = 232;

constexpr KeyCode Plain(uint8_t make) {
    return {make, false};
}
// Stores only the second byte; PcScanCodes puts the E0h in front when it writes the sequence.
constexpr KeyCode Extended(uint8_t make) {
    return {make, true};
}

// Indexed directly by SDL scancode and filled at compile time, so a lookup is one array read and
// needs no set-up call. Print Screen and Pause have no entry, because one make byte and a flag
// cannot describe their sequences.
struct KeyTable {
    KeyCode keys[TableSize];
    constexpr KeyTable() : keys{} {
        // In alphabetical order, because SDL numbers A to Z consecutively. The codes themselves
        // follow the keyboard's rows: Q, W and E are 10h, 11h and 12h, at indices 16, 22 and 4.
        const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        for (int i = 0; i < 26; ++i) keys[SDL_SCANCODE_A + i] = Plain(letters[i]);
        // 1 to 9, then 0: codes 02h to 0Bh.
        for (int i = 0; i < 10; ++i) keys[SDL_SCANCODE_1 + i] = Plain(static_cast<uint8_t>(2 + i));
        keys[SDL_SCANCODE_RETURN] = Plain(0x1C);
        keys[SDL_SCANCODE_ESCAPE] = Plain(0x01);
        keys[SDL_SCANCODE_BACKSPACE] = Plain(0x0E);
        keys[SDL_SCANCODE_TAB] = Plain(0x0F);
        keys[SDL_SCANCODE_SPACE] = Plain(0x39);
        keys[SDL_SCANCODE_MINUS] = Plain(0x0C);
        keys[SDL_SCANCODE_EQUALS] = Plain(0x0D);
        keys[SDL_SCANCODE_LEFTBRACKET] = Plain(0x1A);
        keys[SDL_SCANCODE_RIGHTBRACKET] = Plain(0x1B);
        keys[SDL_SCANCODE_BACKSLASH] = Plain(0x2B);
        // Shares 2Bh with the backslash key above, so the receiver cannot tell the two apart.
        keys[SDL_SCANCODE_NONUSHASH] = Plain(0x2B);
        keys[SDL_SCANCODE_SEMICOLON] = Plain(0x27);
        keys[SDL_SCANCODE_APOSTROPHE] = Plain(0x28);
        keys[SDL_SCANCODE_GRAVE] = Plain(0x29);
        keys[SDL_SCANCODE_COMMA] = Plain(0x33);
        keys[SDL_SCANCODE_PERIOD] = Plain(0x34);
        keys[SDL_SCANCODE_SLASH] = Plain(0x35);
        keys[SDL_SCANCODE_CAPSLOCK] = Plain(0x3A);
        // F1 to F10 are 3Bh to 44h; F11 and F12 came later and sit apart.
        for (int i = 0; i < 10; ++i)
            keys[SDL_SCANCODE_F1 + i] = Plain(static_cast<uint8_t>(0x3B + i));
        keys[SDL_SCANCODE_F11] = Plain(0x57);
        keys[SDL_SCANCODE_F12] = Plain(0x58);
        keys[SDL_SCANCODE_SCROLLLOCK] = Plain(0x46);
        keys[SDL_SCANCODE_INSERT] = Extended(0x52);
        keys[SDL_SCANCODE_HOME] = Extended(0x47);
        keys[SDL_SCANCODE_PAGEUP] = Extended(0x49);
        keys[SDL_SCANCODE_DELETE] = Extended(0x53);
        keys[SDL_SCANCODE_END] = Extended(0x4F);
        keys[SDL_SCANCODE_PAGEDOWN] = Extended(0x51);
        keys[SDL_SCANCODE_RIGHT] = Extended(0x4D);
        keys[SDL_SCANCODE_LEFT] = Extended(0x4B);
        keys[SDL_SCANCODE_DOWN] = Extended(0x50);
        keys[SDL_SCANCODE_UP] = Extended(0x48);
        keys[SDL_SCANCODE_NUMLOCKCLEAR] = Plain(0x45);
        // The same make code as the main slash key; only the E0h prefix tells them apart. Keypad
        // Enter and Return share 1Ch in the same way.
        keys[SDL_SCANCODE_KP_DIVIDE] = Extended(0x35);
        keys[SDL_SCANCODE_KP_MULTIPLY] = Plain(0x37);
        keys[SDL_SCANCODE_KP_MINUS] = Plain(0x4A);
        keys[SDL_SCANCODE_KP_PLUS] = Plain(0x4E);
        keys[SDL_SCANCODE_KP_ENTER] = Extended(0x1C);
        // The keypad digits share the codes of the cursor block, without the prefix.
        keys[SDL_SCANCODE_KP_1] = Plain(0x4F);
        keys[SDL_SCANCODE_KP_2] = Plain(0x50);
        keys[SDL_SCANCODE_KP_3] = Plain(0x51);
        keys[SDL_SCANCODE_KP_4] = Plain(0x4B);
        keys[SDL_SCANCODE_KP_5] = Plain(0x4C);
        keys[SDL_SCANCODE_KP_6] = Plain(0x4D);
        keys[SDL_SCANCODE_KP_7] = Plain(0x47);
        keys[SDL_SCANCODE_KP_8] = Plain(0x48);
        keys[SDL_SCANCODE_KP_9] = Plain(0x49);
        keys[SDL_SCANCODE_KP_0] = Plain(0x52);
        keys[SDL_SCANCODE_KP_PERIOD] = Plain(0x53);
        keys[SDL_SCANCODE_NONUSBACKSLASH] = Plain(0x56);
        keys[SDL_SCANCODE_APPLICATION] = Extended(0x5D);
        keys[SDL_SCANCODE_LCTRL] = Plain(0x1D);
        keys[SDL_SCANCODE_LSHIFT] = Plain(0x2A);
        keys[SDL_SCANCODE_LALT] = Plain(0x38);
        keys[SDL_SCANCODE_LGUI] = Extended(0x5B);
        keys[SDL_SCANCODE_RCTRL] = Extended(0x1D);
        // Unlike right Ctrl and right Alt, which reuse the left key's code with a prefix, right
        // Shift has a code of its own and no prefix.
        keys[SDL_SCANCODE_RSHIFT] = Plain(0x36);
        keys[SDL_SCANCODE_RALT] = Extended(0x38);
        keys[SDL_SCANCODE_RGUI] = Extended(0x5C);
    }
};

// Being constexpr, the constructor runs in the compiler, which rejects any write outside the
// array.
constexpr KeyTable Keys;
static_assert(SDL_SCANCODE_RGUI < TableSize);

// Returns the count so that callers can pass it straight on as their own result. `codes` needs
// room for `count` bytes; the longest sequence here, Pause's six, fills MaxScanCodeBytes exactly.
int CopyCodes(const uint8_t* sequence, int count, uint8_t* codes) {
    for (int i = 0; i < count; ++i) codes[i] = sequence[i];
    return count;
}

}  // namespace

int PcScanCodes(int hidUsage, bool pressed, uint8_t codes[MaxScanCodeBytes]) {
    // Both special keys are handled before the table lookup, which would find their empty entries
    // and return 0. The release undoes the press in reverse order: 37h becomes B7h first, then 2Ah
    // becomes AAh.
    if (hidUsage == SDL_SCANCODE_PRINTSCREEN) {
        static constexpr uint8_t press[] = {0xE0, 0x2A, 0xE0, 0x37};
        static constexpr uint8_t release[] = {0xE0, 0xB7, 0xE0, 0xAA};
        return CopyCodes(pressed ? press : release, 4, codes);
    }
    if (hidUsage == SDL_SCANCODE_PAUSE) {
        // Pause sends its make and break together at the press and nothing at the release.
        static constexpr uint8_t press[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
        return pressed ? CopyCodes(press, 6, codes) : 0;
    }
    // The range tests come first, so the array is never read with a bad index.
    if (hidUsage < 0 || hidUsage >= TableSize || Keys.keys[hidUsage].make == 0) return 0;
    const KeyCode& key = Keys.keys[hidUsage];
    int count = 0;
    if (key.extended) codes[count++] = 0xE0;
    // Right arrow gives E0 4D when pressed and E0 CD when released; the letter A, without a
    // prefix, gives 1E and then 9E.
    codes[count++] = pressed ? key.make : static_cast<uint8_t>(key.make | 0x80);
    return count;
}
