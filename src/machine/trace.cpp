// The test hook that watches the platform's services in order.
#include "machine/trace.h"

namespace {
PlatformObserver Observer = nullptr;
}  // namespace

void SetPlatformObserver(PlatformObserver observer) {
    Observer = observer;
}

void NotifyPlatformObserver(const char* service, int argument) {
    if (Observer != nullptr) Observer(service, argument);
}
