// Host keys, by their USB HID usage, to the PC's set 1 scan codes.
#include "hosts/desktop/scan_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Checks PcScanCodes against a table of the bytes expected for a press and for a release. Codes
// hands it a zeroed buffer of MaxScanCodeBytes and keeps just as many bytes as the returned count,
// so a comparison covers length as well as content and a count of 0 becomes an empty vector. The
// test sends each row through Codes twice, pressed and then released.
std::vector<int> Codes(int hidUsage, bool pressed) {
    uint8_t codes[MaxScanCodeBytes] = {};
    int count = PcScanCodes(hidUsage, pressed, codes);
    return std::vector<int>(codes, codes + count);
}

TEST(ScanCodes, HostKeysBecomeSet1Codes) {
    // Host keys by their USB HID usage.
    struct Case {
        const char* name;
        int usage;
        std::vector<int> press;
        std::vector<int> release;
    };
    // A release repeats the press with 0x80 added to the code, as 0x1E becomes 0x9E, while an 0xE0
    // prefix stays as it is. Print Screen releases its two codes in reverse order. Pause sends its
    // release bytes as part of the press, so its release is empty.
    const Case cases[] = {
        {"A", 4, {0x1E}, {0x9E}},
        {"Z", 29, {0x2C}, {0xAC}},
        {"Q", 20, {0x10}, {0x90}},
        {"1", 30, {0x02}, {0x82}},
        {"0", 39, {0x0B}, {0x8B}},
        {"Escape", 41, {0x01}, {0x81}},
        {"Enter", 40, {0x1C}, {0x9C}},
        {"Space", 44, {0x39}, {0xB9}},
        {"F1", 58, {0x3B}, {0xBB}},
        {"F10", 67, {0x44}, {0xC4}},
        {"F12", 69, {0x58}, {0xD8}},
        {"left Ctrl", 224, {0x1D}, {0x9D}},
        {"right Ctrl", 228, {0xE0, 0x1D}, {0xE0, 0x9D}},
        {"left Alt", 226, {0x38}, {0xB8}},
        {"right Alt", 230, {0xE0, 0x38}, {0xE0, 0xB8}},
        {"right Shift", 229, {0x36}, {0xB6}},
        {"Up", 82, {0xE0, 0x48}, {0xE0, 0xC8}},
        {"Down", 81, {0xE0, 0x50}, {0xE0, 0xD0}},
        {"Left", 80, {0xE0, 0x4B}, {0xE0, 0xCB}},
        {"Right", 79, {0xE0, 0x4D}, {0xE0, 0xCD}},
        {"Insert", 73, {0xE0, 0x52}, {0xE0, 0xD2}},
        {"Delete", 76, {0xE0, 0x53}, {0xE0, 0xD3}},
        {"Home", 74, {0xE0, 0x47}, {0xE0, 0xC7}},
        {"End", 77, {0xE0, 0x4F}, {0xE0, 0xCF}},
        {"Page Up", 75, {0xE0, 0x49}, {0xE0, 0xC9}},
        {"Page Down", 78, {0xE0, 0x51}, {0xE0, 0xD1}},
        {"keypad Enter", 88, {0xE0, 0x1C}, {0xE0, 0x9C}},
        {"keypad /", 84, {0xE0, 0x35}, {0xE0, 0xB5}},
        {"keypad 8", 96, {0x48}, {0xC8}},
        {"keypad *", 85, {0x37}, {0xB7}},
        {"Print Screen", 70, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
        {"Pause", 72, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
        {"not on a PC keyboard", 104, {}, {}},
        {"out of range", 9999, {}, {}},
    };
    for (const Case& c : cases) {
        // The last two rows need a count of 0 both ways.
        EXPECT_EQ(Codes(c.usage, true), c.press) << c.name;
        EXPECT_EQ(Codes(c.usage, false), c.release) << c.name;
    }
}

}  // namespace
