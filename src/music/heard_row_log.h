// With the diagnostic log: each row start as it becomes audible, for measuring sync, and each row
// the query reports as it changes. The engine's row sink keeps the rows the mix reaches; the
// query writes those it finds heard, each at the moment it was heard by the clock it follows.
#pragma once
#include <cstdint>

#include "music/engine.h"

// The program's thread, as `engine` starts (before it renders): its rows go through the log too
// while the diagnostic log is open.
void HeardRowLogStart(MixEngine& engine);
bool HeardRowLogOn();
// The program's thread: the rows heard by now (sample `audible`, heard at `now_ns`; with
// `virtual_start` >= 0 the virtual clock's sample of the module's start gives each row its exact
// moment), then the row the query reports (at `shown`) if it is new.
void LogHeardRows(int64_t now_ns, uint64_t audible, uint64_t shown, int64_t virtual_start);
