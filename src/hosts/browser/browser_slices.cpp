// Runs on the virtual clock (a seek's run up to its moment, a link's start, the page's survey of
// the timeline) give the page its thread back every few milliseconds, so it keeps drawing,
// taking input and feeding the audio queue meanwhile; the run's results are the same.
#include <emscripten/emscripten.h>

#include "hosts/browser/browser_host.h"

namespace {

double SliceMs = 0;  // 0: the run keeps the thread (a capture for renderFrame)
double SliceStartMs = 0;

// clang-format off
EM_ASYNC_JS(void, k5page_yield, (), {
    await Module.k5host.yieldToPage();
});
// clang-format on

}  // namespace

void YieldWhenSliceIsUp() {
    if (SliceMs <= 0) return;
    double now = emscripten_get_now();
    if (now - SliceStartMs < SliceMs) return;
    k5page_yield();
    SliceStartMs = emscripten_get_now();
}

extern "C" {
// How long the next runs may keep the page's thread on the virtual clock before yielding.
EMSCRIPTEN_KEEPALIVE void k5_slice_ms(double ms) {
    SliceMs = ms;
    SliceStartMs = emscripten_get_now();
}
}
