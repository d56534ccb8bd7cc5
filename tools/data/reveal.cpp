// The reveal order: a two-armed spiral sweep out of the texture's centre. Every texel gets a
// rank from its place on the sweep plus fine noise, and the ranks are dealt out evenly, 512
// texels to each of the 128 frames, so the reveal moves at one pace and its edge sparkles.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "dataset.h"
#include "noise.h"

namespace k5data {

Pixels RevealOrder() {
    constexpr int n = TextureSize * TextureSize;
    std::vector<double> key(n);
    for (int y = 0; y < TextureSize; ++y) {
        for (int x = 0; x < TextureSize; ++x) {
            const double dx = x + 0.5 - 128.0, dy = y + 0.5 - 128.0;
            const double r = std::hypot(dx, dy) / 181.02;  // 1 at the corners
            const double turn = std::atan2(dy, dx) / (2 * std::numbers::pi) + 0.5;  // 0..1
            // Two arms: a texel waits until the sweep's arm reaches its angle at its radius.
            const double arm = std::fmod(2 * turn + 3.0 * r, 1.0);
            const double coarse = ValueNoise(x, y, 16, 16, 404) - 0.5;
            const double fine = Hash2(x, y, 909) - 0.5;
            key[y * TextureSize + x] = 0.78 * r + 0.16 * arm + 0.05 * coarse + 0.07 * fine;
        }
    }
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Ties go by offset, so the ranks never depend on the sort's whims.
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return key[a] != key[b] ? key[a] < key[b] : a < b; });
    Pixels out(n);
    for (int rank = 0; rank < n; ++rank) out[order[rank]] = static_cast<uint8_t>(rank / (n / 128));
    return out;
}

}  // namespace k5data
