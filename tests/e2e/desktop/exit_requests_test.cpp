// SIGINT, SIGTERM and closing the window, at every kind of moment of a run on the real clock:
// each ends the run the Escape way, once (a signal with exit code 128 + its number). So do
// SIGHUP and SIGQUIT, and the display going away under the window (its X server killed, or the
// window killed as xkill does), each with a line that says so. With the X server stopped, a
// signal still ends the run, at once, with a line. The moment is aimed by the diagnostic log, and
// the last timeline line of the log proves where the request landed. And a reader that closes
// stdout before the closing line: the failed write is the runtime's error 101, not a crash.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/diag_log.h"
#include "support/expected_outcome.h"
#include "support/fast_data.h"
#include "support/run_child.h"
#include "support/x_display.h"

namespace {

// The part of the run that a timeline line begins.
std::string Segment(const std::string& event) {
    if (event.empty()) return "start_up";
    std::string what = event.substr(0, event.find(' '));
    size_t at = event.find("scene=");
    int scene = at == std::string::npos ? 0 : event[at + 6] - '0';
    if (what == "end") return "shut_down";
    if (what == "fade-out") return "scene" + std::to_string(scene) + "_fade_out";
    if (what == "wait") return "wait_for_position";
    if (what == "frames" || what == "loop") return "scene" + std::to_string(scene) + "_frames";
    if (scene == 3) return "scene3_fade_in";
    if (scene == 4) return "scene4_fade_in";
    return "scene" + std::to_string(scene);
}

enum class Request {
    Interrupt,
    Terminate,
    Hangup,
    Quit,
    CloseWindow,
    DestroyWindow,
    KillServer,
    KillWindow
};

constexpr const char* HangupLine = "kelvas5: hang-up (SIGHUP): ended as if Escape had been pressed";
constexpr const char* LostDisplayLine =
    "kelvas5: the display went away (the connection to it was lost)";
constexpr int LostDisplayCode = 69;

struct Moment {
    const char* segment;  // where the request must land, as Segment() names it
    const char* line;     // the log line that begins it; nullptr: the handlers in place
    double delaySeconds;
};

// Scene 1 from 0 s, 2 from 1.3 s, 3 from 2.5 s (its backdrop fades in for 1.6 s, then it waits
// for position 5 at 5.0 s), scene 3's 0.3 s fade-out at 6.9 s, scene 4's 1.6 s fade-in from
// 7.2 s, its 2.6 s fade-out from 10.0 s, scene 5 from 12.6 s, the end at 13.8 s.
const Moment Moments[] = {
    {"start_up", nullptr, 0},
    {"scene1", "scene scene=1", 0.5},
    {"scene2", "scene scene=2", 0.6},
    {"scene3_fade_in", "scene scene=3", 0.6},
    {"wait_for_position", "wait scene=3", 0.3},
    {"scene3_frames", "frames scene=3", 0.9},
    {"scene3_fade_out", "fade-out scene=3", 0.1},
    {"scene4_fade_in", "scene scene=4", 0.6},
    {"scene4_frames", "loop scene=4", 0.5},
    {"scene4_fade_out", "fade-out scene=4", 1.2},
    {"scene5", "scene scene=5", 0.5},
    {"shut_down", "end scene=5", 0},
};

bool IsShutDown(const Moment& m) {
    return std::string(m.segment) == "shut_down";
}

// The X server stopped and never resumed before the request: before the program opens it, or
// in the run. Then nothing but the signal's own exit is left.
enum class Stall { None, BeforeStart, InTheRun };

struct RequestCase {
    Request request;
    Moment moment;
    int repeat;
    Stall stall = Stall::None;
};

std::string CaseName(const RequestCase& c) {
    const char* request = c.request == Request::Interrupt       ? "sigint"
                          : c.request == Request::Terminate     ? "sigterm"
                          : c.request == Request::Hangup        ? "sighup"
                          : c.request == Request::Quit          ? "sigquit"
                          : c.request == Request::CloseWindow   ? "window_close"
                          : c.request == Request::DestroyWindow ? "window_destroyed"
                          : c.request == Request::KillServer    ? "x_server_killed"
                                                                : "window_killed";
    std::string name = std::string(request) + "_" + c.moment.segment;
    if (c.repeat > 1) name += "_" + std::to_string(c.repeat) + "_times";
    if (c.stall != Stall::None) name += "_display_not_answering";
    return name;
}

void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << CaseName(c);
}

std::vector<RequestCase> AllCases() {
    std::vector<RequestCase> cases;
    for (Request r : {Request::Interrupt, Request::Terminate, Request::CloseWindow}) {
        for (const Moment& m : Moments) {
            // From shut-down step 2 on the window is gone, and before it there is no moment
            // that a close from outside could aim at.
            if (r == Request::CloseWindow && IsShutDown(m)) continue;
            cases.push_back({r, m, 1});
        }
    }
    // A window destroyed from outside raises X errors, which end the run the Escape way too.
    cases.push_back({Request::DestroyWindow, Moments[2], 1});
    cases.push_back({Request::DestroyWindow, Moments[8], 1});
    // Requests that come while the exit is under way start nothing more.
    cases.push_back({Request::Interrupt, Moments[5], 3});
    cases.push_back({Request::Terminate, Moments[9], 3});
    // The terminal gone and the quit key.
    cases.push_back({Request::Hangup, Moments[0], 1});
    cases.push_back({Request::Hangup, Moments[2], 1});
    cases.push_back({Request::Quit, Moments[5], 1});
    // The X server stops answering: while the program opens it, and under the running window.
    cases.push_back({Request::Interrupt, Moments[0], 1, Stall::BeforeStart});
    cases.push_back({Request::Terminate, Moments[2], 1, Stall::InTheRun});
    // The display gone: from the moment the window exists (still hidden in start-up), while it
    // shows, and in a fade.
    const Moment window_made{"start_up", "window: video driver", 0};
    for (Request r : {Request::KillServer, Request::KillWindow}) {
        cases.push_back({r, window_made, 1});
        cases.push_back({r, Moments[2], 1});
        cases.push_back({r, Moments[3], 1});
    }
    return cases;
}

class ExitRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(ExitRequest, EndsTheEscapeWayOnce) {
    const RequestCase& c = GetParam();
    // The normal shut-down and the Escape exit each last well under a millisecond, too short to
    // aim at from outside; with the X server stopped, their switch to text mode waits for the
    // host, and the requests come in that wait.
    bool stall_display = IsShutDown(c.moment) || c.repeat > 1 || c.stall != Stall::None;
    std::unique_ptr<XDisplay> x;
    ChildRun run;
    bool display_lost = c.request == Request::KillServer || c.request == Request::KillWindow;
    bool windowed =
        c.request == Request::CloseWindow || c.request == Request::DestroyWindow || display_lost;
    if (windowed || stall_display) {
        if (!HaveTool("Xvfb") || !HaveTool("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
        x = std::make_unique<XDisplay>();
        ASSERT_FALSE(x->name().empty());
        run.env = {"DISPLAY=" + x->name()};
        run.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    } else {
        run.env = {"SDL_VIDEODRIVER=dummy"};
    }
    std::string data = MakeFastDataDir();
    std::string work = MakeTempDir("k5-request");
    ASSERT_FALSE(data.empty());
    run.args = {BuildPath("kelvas5"), "--nosound", "--data", data};
    run.diagLog = work + "/diag.log";
    Intervention request;
    request.action = c.request == Request::CloseWindow     ? Intervention::Action::CloseWindow
                     : c.request == Request::DestroyWindow ? Intervention::Action::DestroyWindow
                     : c.request == Request::KillWindow    ? Intervention::Action::KillWindow
                                                           : Intervention::Action::Signal;
    request.signal = c.request == Request::Interrupt    ? SIGINT
                     : c.request == Request::Hangup     ? SIGHUP
                     : c.request == Request::Quit       ? SIGQUIT
                     : c.request == Request::KillServer ? SIGKILL
                                                        : SIGTERM;
    if (c.request == Request::KillServer) request.target = x->pid();
    request.moment =
        c.moment.line ? Intervention::Moment::DiagLine : Intervention::Moment::HandlersInstalled;
    request.diagLinePrefix = c.moment.line ? c.moment.line : "";
    request.delaySeconds = c.moment.delaySeconds;
    request.repeat = c.repeat;
    if (stall_display) {
        Intervention stop;
        stop.signal = SIGSTOP;
        stop.target = x->pid();
        stop.moment = Intervention::Moment::DiagLine;
        Intervention resume = stop;
        resume.signal = SIGCONT;
        if (c.stall == Stall::BeforeStart) {
            kill(x->pid(), SIGSTOP);
            run.interventions = {request};
        } else if (c.stall == Stall::InTheRun) {
            stop.diagLinePrefix = c.moment.line;
            stop.delaySeconds = c.moment.delaySeconds;
            request.delaySeconds = 0.05;
            run.interventions = {stop, request};
        } else if (IsShutDown(c.moment)) {
            // Stopped during scene 5, the server holds up the picture's end in the shut-down.
            stop.diagLinePrefix = "scene scene=5";
            stop.delaySeconds = 0.6;
            resume.diagLinePrefix = c.moment.line;
            resume.delaySeconds = 0.1;
        } else {
            stop.diagLinePrefix = c.moment.line;
            stop.delaySeconds = c.moment.delaySeconds;
            request.delaySeconds = 0.05;
            resume.diagLinePrefix = c.moment.line;
            resume.delaySeconds = 0.2;
        }
        if (c.stall == Stall::None) run.interventions = {stop, request, resume};
    } else {
        run.interventions = {request};
    }

    ChildResult r = RunChild(run);
    if (c.stall != Stall::None) kill(x->pid(), SIGCONT);
    // A run a signal ended exits with 128 + its number.
    int code =
        request.action == Intervention::Action::Signal && !display_lost ? 128 + request.signal : 0;
    if (c.stall != Stall::None) {
        ExpectOutcome(r, Outcome::ErrorLine(std::string("kelvas5: the display does not answer; "
                                                        "ended at once on ") +
                                                (request.signal == SIGINT ? "SIGINT" : "SIGTERM"),
                                            code));
        EXPECT_EQ(r.interventionsDone, static_cast<int>(run.interventions.size()));
        std::filesystem::remove_all(data);
        std::filesystem::remove_all(work);
        return;
    }
    ExpectOutcome(r, display_lost ? Outcome::EscapeEndWithLine(LostDisplayLine, LostDisplayCode)
                     : c.request == Request::Hangup ? Outcome::EscapeEndWithLine(HangupLine, code)
                                                    : Outcome::EscapeEnd(code));
    EXPECT_EQ(r.interventionsDone, static_cast<int>(run.interventions.size()));
    std::vector<std::string> timeline = TimelineEvents(run.diagLog);
    std::string last = timeline.empty() ? "" : timeline.back();
    // A window shows only once start-up has switched the picture on, so its close comes at
    // the earliest with scene 1. Start-up itself lasts a few milliseconds, shorter than the
    // supervisor's look at the child may take on a loaded machine: a request aimed at it may
    // land at the start of scene 1 instead.
    std::string expected = c.moment.segment;
    if (expected == "start_up") {
        EXPECT_TRUE(Segment(last) == "start_up" || Segment(last) == "scene1") << last;
    } else {
        EXPECT_EQ(Segment(last), expected) << "last timeline line: " << last;
    }
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Moments, ExitRequest, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<RequestCase>& info) {
                             return CaseName(info.param);
                         });

// stdout read by a reader that goes away before the closing line is written.
struct ClosedStdoutCase {
    const char* name;
    bool realClock;  // on the real clock the run ends by SIGINT in scene 2, with the Escape line
};

void PrintTo(const ClosedStdoutCase& c, std::ostream* os) {
    *os << c.name;
}

class ClosedStdout : public testing::TestWithParam<ClosedStdoutCase> {};

TEST_P(ClosedStdout, IsRuntimeError101) {
    const ClosedStdoutCase& c = GetParam();
    std::string data = c.realClock ? MakeFastDataDir() : BuildPath("data");
    std::string work = MakeTempDir("k5-stdout");
    ChildRun run;
    run.args = {BuildPath("kelvas5"), "--nosound", "--data", data};
    run.diagLog = work + "/diag.log";
    Intervention close_stdout;
    close_stdout.action = Intervention::Action::CloseStdout;
    if (c.realClock) {
        run.env = {"SDL_VIDEODRIVER=dummy"};
        close_stdout.moment = Intervention::Moment::DiagLine;
        close_stdout.diagLinePrefix = "scene scene=1";
        Intervention interrupt;
        interrupt.signal = SIGINT;
        interrupt.moment = Intervention::Moment::DiagLine;
        interrupt.diagLinePrefix = "scene scene=2";
        interrupt.delaySeconds = 0.3;
        run.interventions = {close_stdout, interrupt};
    } else {
        run.args.push_back("--offline");
        run.interventions = {close_stdout};
    }
    ChildResult r = RunChild(run);
    ExpectOutcome(r, Outcome::RuntimeError(101, "kelvas5: cannot write to the console: "));
    EXPECT_EQ(r.interventionsDone, static_cast<int>(run.interventions.size()));
    if (c.realClock) std::filesystem::remove_all(data);
    std::filesystem::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Readers, ClosedStdout,
                         testing::Values(ClosedStdoutCase{"before_the_normal_line", false},
                                         ClosedStdoutCase{"before_the_escape_line", true}),
                         [](const testing::TestParamInfo<ClosedStdoutCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
