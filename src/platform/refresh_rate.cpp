// The emulated display's rate from the command line, kept as an exact fraction: the clock's tick
// unit is built from its numerator, so a decimal must not turn into a rounded binary number.
#include <cctype>
#include <numeric>

#include "platform/host.h"

namespace {

constexpr int MaxDecimals = 6;

bool ParseDigits(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 12) return false;
    value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

}  // namespace

bool ParseRefreshRate(const std::string& text, RefreshRate& rate, std::string* error) {
    uint64_t numerator = 0;
    uint64_t denominator = 1;
    bool parsed = false;
    if (size_t slash = text.find('/'); slash != std::string::npos) {
        parsed = ParseDigits(text.substr(0, slash), numerator) &&
                 ParseDigits(text.substr(slash + 1), denominator) && denominator != 0;
    } else {
        size_t point = text.find('.');
        std::string whole = text.substr(0, point);
        std::string decimals = point == std::string::npos ? "" : text.substr(point + 1);
        uint64_t fraction = 0;
        parsed = ParseDigits(whole, numerator) && decimals.size() <= MaxDecimals &&
                 (decimals.empty() ? point == std::string::npos : ParseDigits(decimals, fraction));
        for (size_t i = 0; parsed && i < decimals.size(); ++i) {
            numerator *= 10;
            denominator *= 10;
        }
        numerator += fraction;
    }
    // 1 to 1000 Hz, and a numerator small enough that ticks of the clock stay in 64 bits.
    if (parsed) {
        uint64_t divisor = std::gcd(numerator, denominator);
        numerator /= divisor;
        denominator /= divisor;
        parsed =
            numerator >= denominator && numerator <= 1000 * denominator && numerator <= 1000000000;
    }
    if (!parsed) {
        *error = "--refresh " + text +
                 ": give the rate in Hz from 1 to 1000, with at most 6 decimals (70.086)";
        return false;
    }
    rate.numerator = numerator;
    rate.denominator = denominator;
    return true;
}
