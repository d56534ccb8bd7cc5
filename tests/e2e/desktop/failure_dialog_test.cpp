// A failure with nobody reading stderr (started from a menu: no controlling terminal, stdout and
// stderr a log file) is shown in a dialog as well, and the program ends once it is closed; with
// either a pipe (a script, a test runner, every other test) it is only written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/diag_log.h"
#include "support/run_child.h"
#include "support/x_display.h"

namespace {

TEST(FailureDialog, ShownWhenStartedWithoutTerminalAndEndsWhenClosed) {
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "setsid"}) {
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    XDisplay x(1280, 1024, false);
    ASSERT_TRUE(x.ready()) << x.error();
    // An empty directory and no installed data set beside the build: the title stream is missing.
    std::string dir = MakeTempDir("k5-dialog");
    std::string log = dir + "/session.log";
    ChildRun run;
    // setsid: a session of its own, with no controlling terminal, as a menu starts programs.
    run.args = {"/usr/bin/setsid",    "-w", "/bin/sh", "-c", "exec \"$0\" --nosound >\"$1\" 2>&1",
                BuildPath("kelvas5"), log};
    run.workDir = dir;
    std::string diag = dir + "/diag.log";
    run.env = {"DISPLAY=" + x.name(), "KELVAS5_DIAG=" + diag};
    run.timeoutSeconds = 90;
    ChildResult result;
    std::thread program([&] { result = RunChild(run); });

    // SDL's dialog names itself in a type xdotool's search does not read: found by the tree
    // (beside the demo's own window, made hidden before the data failed).
    auto dialog = [&] {
        std::string id = x.Output(
            "for w in $(xwininfo -root -tree | awk '/ \"kelvas5\": / { print $1 }'); do "
            "xprop -id $w _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _DIALOG && { echo $w; break; "
            "}; done");
        return FirstLine(id);
    };
    std::string id;
    bool shown = WaitUntil(
        [&] {
            id = dialog();
            return !id.empty();
        },
        60);
    auto text_of = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(shown) << "no dialog; the program's output:\n"
                       << text_of(log) << "its log:\n"
                       << text_of(diag) << "the windows:\n"
                       << x.Output("xwininfo -root -tree");
    EXPECT_TRUE(FileHasLine(log, "epilli.zr7")) << "not written to stderr before the dialog";
    // Its OK button takes Return.
    for (int attempt = 0; shown && attempt < 20 && !dialog().empty(); ++attempt) {
        x.Run("xdotool key --window " + id + " Return");
        WaitUntil([&] { return dialog().empty(); }, 2);
    }
    program.join();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 2) << "the runtime error 2, file not found";
    std::filesystem::remove_all(dir);
}

}  // namespace
