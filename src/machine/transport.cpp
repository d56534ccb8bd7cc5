// The viewer's requests, kept for the program's thread. The host's thread writes them; the
// program's thread takes them at its service points.
#include "machine/transport.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<bool> PauseWanted{false};
std::atomic<bool> LoopWanted{false};
std::atomic<int> SceneNow{0};
std::atomic<bool> SeekRunning{false};
std::atomic<int64_t> ShownMicros{0};
}  // namespace

void TogglePause() {
    PauseWanted.store(!PauseWanted.load());
}
bool Paused() {
    return PauseWanted.load();
}
void SeekBy(double) {}
void SeekTo(double) {}
void SeekToScene(int) {}
void SeekSceneBy(int) {}
void Restart() {}
void ToggleLooping() {
    LoopWanted.store(!LoopWanted.load());
}
bool Looping() {
    return LoopWanted.load();
}
double DemoSeconds() {
    return static_cast<double>(ShownMicros.load()) / 1e6;
}
int CurrentScene() {
    return SceneNow.load();
}
bool Seeking() {
    return SeekRunning.load();
}
