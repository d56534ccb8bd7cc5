// The ring of row starts between the flow that renders (the audio flow) and the music query.
// Both sides hold its lock only to copy one entry in or a few out.
#pragma once
#include <cstdint>

#include "music/engine.h"

struct HeardRow {
    RowMark mark;
    uint64_t index = 0;  // counts every row pushed since the log was cleared
};

void RowLogClear();
// RowSink for the engine.
void RowLogPush(void* user, const RowMark& mark);
// The row that started last at or before `sample`; false when no row has started yet.
bool RowLogFind(uint64_t sample, HeardRow& out);
