// A real window on a real X server (Xvfb): the picture shows, and Escape typed with xdotool
// ends the run with the Escape line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/png.h"
#include "support/run_program.h"

namespace {

// Starts a private X server, runs the program against it on a second thread, and meanwhile takes a
// screenshot and types Escape from the test's own thread. XServer owns the server process and puts
// its display in front of the shell commands it runs. The screenshot is read back as palette
// indices to count bright pixels. The thread writes the program's result, so it is read only after
// the join.
bool HaveTool(const char* name) {
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

class XServer {
public:
    explicit XServer(int display) : display_(std::to_string(display)) {
        display_.insert(0, 1, ':');
        pid_ = fork();
        if (pid_ == 0) {
            execlp("Xvfb", "Xvfb", display_.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            // Reached only when execlp fails. _exit ends the forked copy without running the test
            // program's exit handlers or flushing its copied output buffers.
            _exit(127);
        }
        // Ready once a client can talk to it.
        for (int i = 0; i < 100 && !Ready(); ++i) {
            // Up to 100 waits of 100 ms, about ten seconds. The constructor returns either way, so
            // the caller has to check Ready().
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~XServer() {
        // After a failed fork pid_ is -1, and kill(-1) would signal every process this user may
        // signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Ready() const { return Run("xdpyinfo >/dev/null 2>&1") == 0; }
    int Run(const std::string& command) const {
        std::string line = "DISPLAY=";
        line += display_;
        line += ' ';
        line += command;
        return std::system(line.c_str());
    }
    const std::string& name() const { return display_; }

private:
    std::string display_;
    pid_t pid_ = -1;
};

TEST(RealWindow, ShowsThePictureAndEndsOnEscape) {
    for (const char* tool : {"Xvfb", "xdotool", "import", "xdpyinfo"}) {
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    // Displays 90 to 139, spread by process id: pid 1234 gives 124.
    XServer x(90 + static_cast<int>(getpid() % 50));
    ASSERT_TRUE(x.Ready());

    ProgramResult result;
    std::thread demo([&] {
        ProgramRun run;
        run.args = {BuildPath("kelvas5"), "--nosound"};
        run.workDir = BuildPath("data");
        run.env = {"DISPLAY=" + x.name()};
        run.timeoutSeconds = 60;
        result = RunProgram(run);
    });

    // Eight seconds in, the title animation runs with its noise.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    std::string shot = MakeTempDir("k5-window") + "/shot.png";
    EXPECT_EQ(x.Run("import -window root -depth 8 -type Palette PNG8:" + shot), 0);
    PalettedImage image;
    std::string error;
    ASSERT_TRUE(ReadPalettedPng(shot, image, &error)) << error;
    int lit = 0;
    for (uint8_t p : image.pixels) {
        const uint8_t* c = &image.palette[3 * p];
        if (c[0] + c[1] + c[2] > 60) ++lit;
    }
    EXPECT_GT(lit, 10000) << "the window shows nothing";

    // The key goes to the focused window, so the search waits for the window and the focus is set
    // before Escape is sent.
    EXPECT_EQ(x.Run("xdotool search --sync --name '^kelvas5$' windowfocus --sync key Escape"), 0);
    demo.join();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Spiraali haisee. Salamointia. Herra is\xc3\xa4 taivaassa.\n");
    std::filesystem::remove_all(std::filesystem::path(shot).parent_path());
}

}  // namespace
