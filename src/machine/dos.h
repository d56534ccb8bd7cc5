// The shapes of the DOS machine that every subsystem speaks in: 16-bit segments,
// far pointers and length-prefixed strings in code page 437.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

using Segment = uint16_t;

struct FarPointer {
    uint16_t segment = 0;
    uint16_t offset = 0;
};

// Video memory of mode 13h; handled as a seventh work buffer.
inline constexpr Segment ScreenSegment = 0xA000;

// One length byte, then up to 255 characters in code page 437.
using PString = std::array<uint8_t, 256>;

// Builds a length-prefixed string from code page 437 bytes ("t\x84rkein"); longer input is cut
// at 255 characters.
constexpr PString PStr(std::string_view cp437) {
    PString s{};
    size_t n = cp437.size() < 255 ? cp437.size() : 255;
    s[0] = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) s[i + 1] = static_cast<uint8_t>(cp437[i]);
    return s;
}

inline std::string_view PStrView(const PString& s) {
    return {reinterpret_cast<const char*>(s.data() + 1), s[0]};
}
