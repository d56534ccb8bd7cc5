// The emulated display's rate from the command line, kept as an exact fraction: the clock's tick
// unit is built from its numerator, so a decimal must not turn into a rounded binary number.
#include <cctype>
#include <numeric>

#include "machine/machine_config.h"

namespace {

constexpr int MaxDecimals = 6;

// The clock's tick is 1 / lcm(1000, 44100, numerator): a numerator up to 10^7 keeps it at most
// 4.41e12 a second, so the 64-bit tick count holds three weeks of running exactly.
constexpr uint64_t MaxNumerator = 10000000;

using Wide = unsigned __int128;

// |a/b - n/d| < |c/e - n/d|, for fractions of at most 64-bit terms.
bool Closer(uint64_t a, uint64_t b, uint64_t c, uint64_t e, uint64_t n, uint64_t d) {
    auto distance = [n, d](uint64_t x, uint64_t y) {
        Wide left = Wide{x} * d;
        Wide right = Wide{n} * y;
        return left > right ? left - right : right - left;  // over y x d
    };
    // The 128-bit products of a distance and a term stay below 2^128 for the terms parsed.
    return distance(a, b) * e < distance(c, e) * b;
}

// The fraction nearest n/d whose numerator is at most MaxNumerator: the best approximation of
// d/n with a bounded denominator (continued fractions, as Python's limit_denominator), inverted.
void LimitNumerator(uint64_t& n, uint64_t& d) {
    if (n <= MaxNumerator) return;
    uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;  // convergents of d/n
    uint64_t top = d, bottom = n;
    while (bottom != 0) {
        uint64_t a = top / bottom;
        uint64_t q2 = q0 + a * q1;
        if (q2 > MaxNumerator) break;
        uint64_t p2 = p0 + a * p1;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        uint64_t rest = top - a * bottom;
        top = bottom;
        bottom = rest;
    }
    uint64_t k = (MaxNumerator - q0) / q1;
    uint64_t semi_p = p0 + k * p1, semi_q = q0 + k * q1;
    // As rates: q/p. The convergent p1/q1 or the semiconvergent, whichever is nearer n/d.
    if (semi_p != 0 && Closer(semi_q, semi_p, q1, p1, n, d)) {
        n = semi_q;
        d = semi_p;
    } else {
        n = q1;
        d = p1;
    }
}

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
    // 1 to 1000 Hz.
    if (parsed) {
        uint64_t divisor = std::gcd(numerator, denominator);
        numerator /= divisor;
        denominator /= divisor;
        parsed = numerator >= denominator && numerator <= 1000 * denominator;
    }
    if (!parsed) {
        *error = "--refresh " + text +
                 ": give the rate in Hz from 1 to 1000, with at most 6 decimals (70.086)";
        return false;
    }
    // A rate whose fraction needs a longer numerator is taken as the nearest one that does not
    // (within 5 x 10^-8 of it, 4.3 ms a day); the recorder's video line names the one taken.
    LimitNumerator(numerator, denominator);
    rate.numerator = numerator;
    rate.denominator = denominator;
    return true;
}
