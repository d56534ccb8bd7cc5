// Where the page's next live run starts: a link's moment (#t=SECONDS, #sceneN), taken as
// `--start-at` takes it.
#include <emscripten/emscripten.h>

#include "hosts/browser/browser_host.h"

namespace {
StartPoint Next;
}

StartPoint TakeStartPoint() {
    StartPoint start = Next;
    Next = StartPoint{};
    return start;
}

extern "C" {
// scene 1 to 5 starts at that scene, else `seconds` (0 or less: the beginning).
EMSCRIPTEN_KEEPALIVE void k5_start_at(double seconds, int scene) {
    if (scene >= 1 && scene <= 5) {
        Next = StartPoint{StartPoint::Kind::Scene, 0, scene};
    } else if (seconds > 0) {
        Next = StartPoint{StartPoint::Kind::Time, seconds, 0};
    } else {
        Next = StartPoint{};
    }
}
}
