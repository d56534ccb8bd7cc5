// The viewer's transport. The host's thread asks (transport.h); the program's thread takes the
// requests in its waits (transport_run.h): a pause holds the program there with the real clock
// held, a seek unwinds the program to its entry, which runs it again from its start on the
// virtual clock up to the seek's moment, and goes on in real time from there.
#include "machine/transport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

#include "machine/diag.h"
#include "machine/files.h"
#include "machine/machine_config.h"
#include "machine/host_port.h"
#include "machine/keys.h"
#include "machine/memory.h"
#include "machine/runtime.h"
#include "machine/timer.h"
#include "machine/transport_run.h"
#include "machine/video.h"

namespace {

constexpr int SceneCount = 5;
// Page Up within this long of a scene's start goes to the scene before it.
constexpr double PreviousSceneWindowSeconds = 2.0;
// A held program looks for keys and requests this often.
constexpr int64_t HoldPollNs = 20000000;

// --- Asked by the host's thread.
std::mutex RequestLock;
std::optional<StartPoint> RequestedSeek;  // guarded by RequestLock
std::atomic<bool> SeekPending{false};
std::atomic<bool> PauseWanted{false};
std::atomic<bool> LoopWanted{false};

// --- Told by the program's thread, read by the host's.
std::atomic<double> ShownSeconds{0};
std::atomic<int> SceneShown{0};
std::atomic<bool> SeekUnderWay{false};
std::atomic<bool> HoldTaken{false};
// The time a seek under way runs to (negative: none, or a scene's start).
std::atomic<double> SeekTargetSeconds{-1};
std::atomic<int64_t> SceneStartTicks[SceneCount + 1];

// --- The program's thread only.
bool RealTimeRun = false;
bool RestartUnderWay = false;
StartPoint Start;
StartPoint NextStart;
int64_t TargetTicks = 0;  // the start point's refresh start; INT64_MAX while not known
bool Reached = true;      // the start point has been reached
int ScenePlaying = 0;     // the latest scene begun in this run
TransportListener Listener;

std::vector<void (*)()>& ProgramStateResets() {
    static std::vector<void (*)()> resets;
    return resets;
}

int64_t RefreshUnderWayTicks(double seconds) {
    long double ticks = static_cast<long double>(seconds) * TicksPerSecond();
    long double most = static_cast<long double>(INT64_MAX / 4);
    int64_t at = !(ticks > 0) ? 0 : ticks > most ? INT64_MAX / 4 : static_cast<int64_t>(ticks);
    return at / RefreshPeriodTicks() * RefreshPeriodTicks();
}

// A scene begun at `ticks` is first shown by the refresh after the one under way.
int64_t FirstRefreshAfter(int64_t ticks) {
    return ticks / RefreshPeriodTicks() + 1;
}

double SecondsOfTicks(int64_t ticks) {
    return static_cast<double>(ticks) / static_cast<double>(TicksPerSecond());
}

// The run's start point in force: its refresh, where it is known already.
void BeginAt(const StartPoint& start) {
    Start = start;
    ScenePlaying = 0;
    switch (start.kind) {
        case StartPoint::Kind::Beginning:
            TargetTicks = 0;
            break;
        case StartPoint::Kind::Time:
            TargetTicks = RefreshUnderWayTicks(start.seconds);
            break;
        case StartPoint::Kind::Scene:
            TargetTicks = INT64_MAX;
            break;
    }
    Reached = false;
}

void Ask(const StartPoint& seek) {
    {
        std::lock_guard<std::mutex> hold(RequestLock);
        RequestedSeek = seek;
    }
    SeekPending.store(true, std::memory_order_release);
}

// The host's view of the moment a relative seek counts from: a seek still being run counts from
// its own target.
double SeekBase() {
    std::lock_guard<std::mutex> hold(RequestLock);
    if (RequestedSeek && RequestedSeek->kind == StartPoint::Kind::Time) {
        return RequestedSeek->seconds;
    }
    double running = SeekTargetSeconds.load();
    return running >= 0 ? running : ShownSeconds.load();
}

// The refresh under way: its frame is the one latched last.
void NoteShown() {
    if (FastForwarding()) return;
    int64_t refresh = ClockTicks() / RefreshPeriodTicks();
    ShownSeconds.store(SecondsOfTicks(refresh * RefreshPeriodTicks()), std::memory_order_relaxed);
}

// A seek asked for: a later time while a seek runs towards an earlier one carries on to it;
// anything else runs the program again.
void TakeSeek() {
    StartPoint seek;
    {
        std::lock_guard<std::mutex> hold(RequestLock);
        if (!RequestedSeek) {
            SeekPending.store(false);
            return;
        }
        seek = *RequestedSeek;
        RequestedSeek.reset();
        SeekPending.store(false);
    }
    if (!Reached && seek.kind == StartPoint::Kind::Time && TargetTicks != INT64_MAX &&
        RefreshUnderWayTicks(seek.seconds) > ClockTicks()) {
        Start = seek;
        TargetTicks = RefreshUnderWayTicks(seek.seconds);
        SeekTargetSeconds.store(seek.seconds);
        return;
    }
    NextStart = seek;
    SeekTargetSeconds.store(seek.kind == StartPoint::Kind::Time ? seek.seconds : -1);
    SeekUnderWay.store(true);
    HoldTaken.store(false);
    DiagnosticLog("seek from %.3f s", SecondsOfTicks(ClockTicks()));
    throw SeekRestart{};
}

// Space: the program holds here, the real clock held with it, until resumed. Keys still reach
// the demo (Escape ends it at once); a seek is taken from here.
void Hold() {
    // Left by an exit or a seek, the sound stays held: the device closes or parks.
    if (Listener.hold_sound != nullptr) Listener.hold_sound(true);
    DiagnosticLog("pause at %.3f s", SecondsOfTicks(ClockTicks()));
    HoldTaken.store(true);
    while (PauseWanted.load()) {
        int64_t from = MonotonicNs();
        Host().wait_until(SteadyClockNs(from + HoldPollNs));
        HoldRealClock(MonotonicNs() - from);
        if (ServicePending.load(std::memory_order_acquire) != 0) ServicePoint();
        if (SeekPending.load(std::memory_order_acquire)) TakeSeek();
    }
    HoldTaken.store(false);
    DiagnosticLog("resume at %.3f s", SecondsOfTicks(ClockTicks()));
    if (Listener.hold_sound != nullptr) Listener.hold_sound(false);
}

}  // namespace

// --- The host's requests.

void TogglePause() {
    PauseWanted.store(!PauseWanted.load());
}
bool Paused() {
    return PauseWanted.load();
}
bool Holding() {
    return HoldTaken.load();
}
void SeekBy(double seconds) {
    Ask({StartPoint::Kind::Time, std::max(0.0, SeekBase() + seconds), 0});
}
void SeekTo(double seconds) {
    Ask({StartPoint::Kind::Time, std::max(0.0, seconds), 0});
}
void SeekToScene(int scene) {
    if (scene < 1 || scene > SceneCount) return;
    Ask({StartPoint::Kind::Scene, 0, scene});
}
void SeekSceneBy(int step) {
    int scene = 0;
    {
        std::lock_guard<std::mutex> hold(RequestLock);
        scene = RequestedSeek && RequestedSeek->kind == StartPoint::Kind::Scene
                    ? RequestedSeek->scene
                    : SceneShown.load();
    }
    if (step > 0) {
        if (scene + step <= SceneCount) SeekToScene(scene + step);
        return;
    }
    if (step == 0) return;
    int64_t began = scene >= 1 ? SceneStartTicks[scene].load() : -1;
    bool just_begun =
        began >= 0 && ShownSeconds.load() - SecondsOfTicks(began) < PreviousSceneWindowSeconds;
    int target = scene + step + (just_begun ? 0 : 1);
    if (target < 1) {
        Restart();
    } else {
        SeekToScene(target);
    }
}
void Restart() {
    Ask({StartPoint::Kind::Beginning, 0, 0});
}
void ToggleLooping() {
    LoopWanted.store(!LoopWanted.load());
}
bool Looping() {
    return LoopWanted.load();
}
double DemoSeconds() {
    return ShownSeconds.load();
}
int CurrentScene() {
    return SceneShown.load();
}
bool Seeking() {
    return SeekUnderWay.load() || SeekPending.load();
}
double SceneStartSeconds(int scene) {
    if (scene < 1 || scene > SceneCount) return -1;
    int64_t ticks = SceneStartTicks[scene].load();
    return ticks < 0 ? -1 : SecondsOfTicks(ticks);
}

int64_t SceneFirstRefresh(int scene) {
    if (scene < 1 || scene > SceneCount) return -1;
    int64_t ticks = SceneStartTicks[scene].load();
    return ticks < 0 ? -1 : FirstRefreshAfter(ticks);
}

// --- The program's side.

void ResetTransport(const MachineConfig& options) {
    {
        std::lock_guard<std::mutex> hold(RequestLock);
        RequestedSeek.reset();
    }
    SeekPending.store(false);
    PauseWanted.store(false);
    LoopWanted.store(options.loop);
    ShownSeconds.store(0);
    SceneShown.store(0);
    SeekUnderWay.store(false);
    HoldTaken.store(false);
    SeekTargetSeconds.store(-1);
    for (auto& ticks : SceneStartTicks) ticks.store(-1);
    RealTimeRun = false;
    RestartUnderWay = false;
    Listener = TransportListener{};
    BeginAt(options.startAt);
    // A run from the start has reached its start point before it begins.
    if (options.startAt.kind == StartPoint::Kind::Beginning) Reached = true;
}

void UseRealTimeTransport() {
    RealTimeRun = true;
    if (Reached) UseRealClock();
}

bool RealTimeRunning() {
    return RealTimeRun;
}

void TakeViewerRequests() {
    NoteShown();
    if (SeekPending.load(std::memory_order_acquire)) TakeSeek();
    if (PauseWanted.load(std::memory_order_relaxed) && RealTimeRun && Reached) Hold();
}

bool PrepareRestart(ProcessExit& failure) {
    RestartUnderWay = true;
    ProcessExit steps;
    RunExitSteps(steps);
    RestartUnderWay = false;
    if (steps.code != 0 || !steps.report.empty()) {
        failure = steps;
        return false;
    }
    ResetFiles();
    ResetMemory();
    RestartKeys();
    RestartVideo();
    RestartClock();
    ResetProgramState();
    BeginAt(NextStart);
    return true;
}

bool Restarting() {
    return RestartUnderWay;
}

void NoteSceneStart(int scene) {
    if (scene >= 0 && scene <= SceneCount) SceneStartTicks[scene].store(ClockTicks());
    ScenePlaying = scene;
    if (Reached) SceneShown.store(scene);
    if (!Reached && Start.kind == StartPoint::Kind::Scene && Start.scene == scene) {
        TargetTicks = FirstRefreshAfter(ClockTicks()) * RefreshPeriodTicks();
    }
}

void NoteProgramEnd() {
    if (!RealTimeRun || !LoopWanted.load()) return;
    NextStart = StartPoint{};
    DiagnosticLog("loop at %.3f s", SecondsOfTicks(ClockTicks()));
    throw SeekRestart{};
}

bool FastForwarding() {
    if (RealTimeRun) return !Reached;
    return TargetTicks == INT64_MAX || ClockTicks() < TargetTicks;
}

int64_t FirstRecordedRefresh() {
    return TargetTicks == INT64_MAX ? INT64_MAX : TargetTicks / RefreshPeriodTicks();
}

uint64_t FirstRecordedSample() {
    return TargetTicks == INT64_MAX ? UINT64_MAX
                                    : static_cast<uint64_t>(TargetTicks / TicksPerSample());
}

int64_t GoRealAtTicks() {
    return RealTimeRun && !Reached ? TargetTicks : INT64_MAX;
}

void GoReal() {
    Reached = true;
    DiagnosticLog("real time from %.3f s", SecondsOfTicks(ClockTicks()));
    // The sound goes on from the virtual clock's last sample, whatever the real clock reads
    // by the time the sound kit has its output going.
    uint64_t sample = VirtualClockSample();
    SwitchToRealClock();
    // The hand-off to the sound kit (an output opened, a helper thread stopped) is no demo time:
    // the clock still reads the moment reached, however long it took on a busy machine.
    int64_t handing_from = MonotonicNs();
    if (Listener.went_real != nullptr) Listener.went_real(sample);
    HoldRealClock(MonotonicNs() - handing_from);
    SceneShown.store(ScenePlaying);
    NoteShown();
    SeekTargetSeconds.store(-1);
    SeekUnderWay.store(false);
}

void SetTransportListener(const TransportListener& listener) {
    Listener = listener;
}

ProgramStateReset::ProgramStateReset(void (*reset)()) {
    ProgramStateResets().push_back(reset);
}

void ResetProgramState() {
    for (auto reset : ProgramStateResets()) reset();
}
