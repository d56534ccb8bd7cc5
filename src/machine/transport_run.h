// The program's side of the viewer's transport (transport.h), for the machine's waits, the sound
// kit's device and the hosts' runs.
//
// A run starts the program at its start, or at a later moment (--start-at, a seek): then the
// program runs on the virtual clock from its start without presenting or recording anything,
// up to the moment: the refresh that shows it. There a real-time run goes on in real time from
// exactly that refresh, and a capture run records from it.
#pragma once
#include <cstdint>

struct MachineConfig;

// Where a run begins: at the program's start, at the refresh under way at a time, or at the
// first refresh after a scene began.
struct StartPoint {
    enum class Kind { Beginning, Time, Scene };
    Kind kind = Kind::Beginning;
    double seconds = 0;
    int scene = 0;
};

// Thrown from a wait when a seek is taken: the program's entry runs the program again.
struct SeekRestart {};

// The first run's start and looping, from the options (ResetMachine).
void ResetTransport(const MachineConfig& config);
// The run begins on a host that shows it in real time (the window, the page): it goes real at
// its start point. Capture runs stay on the virtual clock.
void UseRealTimeTransport();
// The run is shown in real time (on either clock: a seek's run to its moment is virtual).
bool RealTimeRunning();

// From every wait of the program: a pause holds here until resumed (keys still arrive); a seek
// throws SeekRestart. Cheap when nothing was asked.
void TakeViewerRequests();

// Before the program runs again after a SeekRestart: every step of the run is undone as at its
// exit (the exit steps run, with the audio output kept open and silent), the machine's state
// goes back to the program's start, and the run's start is the seek's target. False with
// `failure` when an exit step raised a report: the run ends with it.
struct ProcessExit;
bool PrepareRestart(ProcessExit& failure);
// The exit steps are being run for a restart, not for the end of the process.
bool Restarting();

// The scene `scene` begins now (the timeline's own mark).
void NoteSceneStart(int scene);
// The program reached its end: with looping on, it starts again (throws SeekRestart).
void NoteProgramEnd();

// Before the start point: nothing is presented or recorded. The refresh from which a capture
// run records (its frame 0) and the sample its sound starts at; INT64_MAX while not known.
bool FastForwarding();
int64_t FirstRecordedRefresh();
uint64_t FirstRecordedSample();
// The virtual clock's tick at which a real-time run goes real, INT64_MAX while not known or
// when the run stays virtual. The waits stop the virtual clock there and call GoReal.
int64_t GoRealAtTicks();
void GoReal();

// What the sound kit's device does at the transport's moments: the run went real at the
// virtual clock's sample `clock_sample` (the output goes on from the module's sample there), the
// sound holds or resumes (a pause).
struct TransportListener {
    void (*went_real)(uint64_t clock_sample) = nullptr;
    void (*hold_sound)(bool hold) = nullptr;
};
void SetTransportListener(const TransportListener& listener);

// A state of the program's own that goes back to its value at the program's start when the
// program runs again (a seek): a static object registers its reset, in any file.
struct ProgramStateReset {
    explicit ProgramStateReset(void (*reset)());
};
void ResetProgramState();
