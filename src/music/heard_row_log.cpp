/*
 * Puts a sink of its own in front of the kit's row sink while diagnostics are on, so each row the
 * mix reaches goes on to the kit and also into a queue. Queries later take out the rows whose
 * start sample has been heard and log them with a reckoned time, outside the lock the renderer
 * needs.
 */
#include "music/heard_row_log.h"

#include <mutex>
#include <vector>

#include "machine/diag.h"
#include "machine/retrace_clock.h"
#include "music/row_log.h"

namespace {

constexpr int64_t NsPerSecond = 1000000000;

// The program's thread, but `mixed`: whoever renders adds to it, under RowsLock.
struct HeardRowState {
    bool on = false;
    RowSink kit_sink = nullptr;  // the kit's own sink, which every row goes on to
    void* kit_user = nullptr;
    std::vector<RowMark> mixed;        // reached by the mix, not heard yet
    uint64_t seen_index = UINT64_MAX;  // the row the last query reported
};
std::mutex RowsLock;
HeardRowState Rows;

// Whoever renders (under the ring's render lock).
void Sink(void*, const RowMark& mark) {
    Rows.kit_sink(Rows.kit_user, mark);
    std::lock_guard<std::mutex> hold(RowsLock);
    Rows.mixed.push_back(mark);
}

// The product needs 128 bits: at 44100 Hz, frames times a billion passes the signed 64-bit range
// after about 58 hours.
int64_t NsOfFrames(uint64_t frames) {
    return static_cast<int64_t>(static_cast<__int128>(frames) * NsPerSecond / AudioRateHz);
}

}  // namespace

void HeardRowLogStart(MixEngine& engine) {
    bool on = DiagnosticsEnabled() && engine.rowSink != nullptr;
    std::lock_guard<std::mutex> hold(RowsLock);
    Rows.on = on;
    if (!on) return;
    // Saving Sink as the kit's sink would make it call itself without end.
    if (engine.rowSink != Sink) {
        Rows.kit_sink = engine.rowSink;
        Rows.kit_user = engine.rowUser;
        engine.rowSink = Sink;
    }
    Rows.mixed.clear();
    Rows.seen_index = UINT64_MAX;
}

bool HeardRowLogOn() {
    return Rows.on;
}

void LogHeardRows(int64_t now_ns, uint64_t audible, uint64_t shown, int64_t virtual_start) {
    std::vector<RowMark> due;
    {
        std::lock_guard<std::mutex> hold(RowsLock);
        size_t kept = 0;
        for (const RowMark& mark : Rows.mixed) {
            if (mark.sample <= audible) {
                due.push_back(mark);
            } else {
                Rows.mixed[kept++] = mark;
            }
        }
        Rows.mixed.resize(kept);
    }
    for (const RowMark& mark : due) {
        // With virtual_start 44100 and a row at sample 22050, 66150 frames give 1500 ms at 44100
        // Hz. Without it, audible 44100 puts that row 500 ms before now_ns.
        int64_t at_ns = virtual_start >= 0
                            ? NsOfFrames(static_cast<uint64_t>(virtual_start) + mark.sample)
                            : now_ns - NsOfFrames(audible - mark.sample);
        DiagnosticLog("row audible position=%u row=%u at_ms=%.3f", mark.position, mark.row,
                      static_cast<double>(at_ns) / 1e6);
    }
    HeardRow heard;
    if (RowLogFind(shown, heard) && heard.index != Rows.seen_index) {
        Rows.seen_index = heard.index;
        DiagnosticLog("row seen position=%u row=%u", heard.mark.position, heard.mark.row);
    }
}
