/*
 * Runs a program as a child process under conditions a test chooses, such as its environment,
 * limits, user and open descriptors, and collects its output and the way it ended. The parent
 * prepares everything that needs memory, forks, and then loops: it drains both pipes, watches for
 * the moment of the next intervention, carries it out and checks whether the child has ended.
 * Interventions run strictly one after another, and a time limit ends the whole process group. The
 * window actions go through xdotool or a directly loaded libX11.
 */
#include "support/run_child.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "support/diag_log.h"

extern char** environ;

namespace {

// The tests' windows open on their own private servers only: the program prefers Wayland where
// WAYLAND_DISPLAY is set beside DISPLAY, so one inherited from the session running the tests
// would take its windows to the user's desktop. A test that wants Wayland names its own.
const bool SessionWaylandLeftOut = [] {
    // This runs while the test binary's globals are set up, so it comes before any test copies the
    // environment for a child.
    unsetenv("WAYLAND_DISPLAY");
    return true;
}();

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The signals a process catches, from the kernel's view of it.
bool CatchesExitSignals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        // The mask is hexadecimal with signal n at bit n - 1: SIGINT (2) is bit 1 and SIGTERM (15)
        // is bit 14, so a mask of 4002 has both.
        unsigned long long caught = std::strtoull(line.c_str() + 7, nullptr, 16);
        auto has = [caught](int sig) { return (caught >> (sig - 1)) & 1; };
        return has(SIGINT) && has(SIGTERM);
    }
    return false;
}

bool DiagHasLine(const std::string& path, const std::string& prefix) {
    for (const std::string& event : DiagEvents(path, {prefix})) {
        // An empty prefix matches every line, so the line must also have some text to count.
        if (!event.empty()) return true;
    }
    return false;
}

// What a window manager does when the user closes a window: a WM_DELETE_WINDOW message.
// libX11 is loaded here so the test needs nothing more at link time.
bool SendDeleteWindow(const std::string& display) {
    std::string command = "DISPLAY=" + display + " xdotool search --name '^kelvas5$' 2>/dev/null";
    FILE* search = popen(command.c_str(), "r");
    if (search == nullptr) return false;
    unsigned long window = 0;
    int found = std::fscanf(search, "%lu", &window);
    pclose(search);
    // No window yet means false, which makes the caller try again later.
    if (found != 1) return false;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr) return false;
    auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto intern =
        reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(x11, "XInternAtom"));
    auto send = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(
        dlsym(x11, "XSendEvent"));
    auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XFlush"));
    auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    bool sent = false;
    if (open_display && intern && send && flush && close_display) {
        if (Display* d = open_display(display.c_str())) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = intern(d, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            // With format 32 the data is read as longs: first the protocol's atom, then a
            // timestamp.
            event.xclient.data.l[0] = static_cast<long>(intern(d, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            // An empty event mask sends the message to the client that created the window. A
            // non-zero result says only that the request was formed, not that the program has
            // acted on it.
            sent = send(d, window, False, NoEventMask, &event) != 0;
            flush(d);
            close_display(d);
        }
    }
    dlclose(x11);
    return sent;
}

std::string EnvValue(const std::vector<std::string>& env, const std::string& name) {
    for (const std::string& e : env) {
        if (e.rfind(name + "=", 0) == 0) return e.substr(name.size() + 1);
    }
    // The run's own entries win over the test process's environment, as they do for the child.
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

// An xdotool command on the program's window; false while there is none.
bool OnTheWindow(const std::string& display, const char* command) {
    std::string line =
        "DISPLAY=" + display + " xdotool search --name '^kelvas5$' " + command + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

// The build may lie in a home directory of mode 700: a run as nobody starts a copy of the
// program (and of the modules beside it) from a directory everyone can enter, made once per
// test process.
std::string ReachableByNobody(const std::string& program) {
    static std::map<std::string, std::string> copies;
    static std::string dir;
    auto known = copies.find(program);
    if (known != copies.end()) return known->second;
    if (dir.empty()) {
        char name[] = "/tmp/k5-nobody-XXXXXX";
        if (mkdtemp(name) == nullptr) return program;
        dir = name;
        // mkdtemp makes the directory with mode 700, which would shut out the other user.
        chmod(dir.c_str(), 0755);
        // Registered after dir was constructed, so at exit this runs before dir is destroyed.
        std::atexit([] { std::filesystem::remove_all(dir); });
    }
    std::string copy = dir + "/" + std::filesystem::path(program).filename().string();
    std::error_code failure;
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing,
                               failure);
    // On failure the original path is returned and not remembered, so a later call tries again.
    if (failure) return program;
    chmod(copy.c_str(), 0755);
    // The modules it loads from beside itself (kelvas5-video.so) go with it.
    std::filesystem::path source(program);
    std::string prefix = source.filename().string() + "-";
    for (const auto& entry : std::filesystem::directory_iterator(source.parent_path(), failure)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".so") {
            std::filesystem::copy_file(entry.path(), dir + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing, failure);
        }
    }
    copies[program] = copy;
    return copy;
}

std::vector<std::string> ChildEnvironment(const ChildRun& run) {
    std::vector<std::string> names = run.unset;
    std::vector<std::string> env = run.env;
    if (!run.diagLog.empty()) env.push_back("KELVAS5_DIAG=" + run.diagLog);
    // The names are gathered before the bare ones are erased below. With env {"A=1", "B"} the
    // child gets A=1 in place of any inherited A, and no B at all.
    for (const std::string& e : env) names.push_back(e.substr(0, e.find('=')));
    // An entry without "=" only removes its name.
    std::erase_if(env, [](const std::string& e) { return e.find('=') == std::string::npos; });
    std::vector<std::string> result;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& n : names) replaced = replaced || n == name;
        if (!replaced) result.push_back(entry);
    }
    result.insert(result.end(), env.begin(), env.end());
    return result;
}

void Drain(int& fd, std::string& into) {
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        into.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

ChildResult RunChild(const ChildRun& run) {
    ChildResult result;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
    std::vector<std::string> env_strings = ChildEnvironment(run);
    std::vector<std::string> args = run.args;
    bool other_user = run.asNobody || run.processLimit > 0;
    // Only root can change its user, so without root the child keeps the user of the tests. The
    // path has to be swapped before argv takes pointers into args.
    if (other_user && geteuid() == 0 && !args.empty()) args[0] = ReachableByNobody(args[0]);
    std::vector<char*> argv, envp;
    // argv and envp point into args and env_strings, which must stay unchanged until the child has
    // called execve.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // A process group of its own lets the timeout kill the child together with whatever it
        // started.
        setpgid(0, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // A read end left open in the child would keep its writes from failing once the parent
        // closes its side.
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        // If descriptor 0 was closed before, open returns 0 itself, and closing it would undo the
        // redirection.
        if (devnull > 2) close(devnull);
        if (!run.stdoutPath.empty()) {
            // The file must exist, as it is not created. A relative path is resolved in the test
            // process's directory because the chdir comes later.
            int out = open(run.stdoutPath.c_str(), O_WRONLY);
            // _exit skips the atexit handlers inherited from the parent, one of which removes the
            // directory with the program copies.
            if (out < 0) _exit(127);
            dup2(out, 1);
            if (out > 2) close(out);
        }
        if (!run.workDir.empty() && chdir(run.workDir.c_str()) != 0) _exit(127);
        // The child already stands in the directory, so the program starts in one that no longer
        // exists. This needs an empty directory named by workDir.
        if (run.removeWorkDir && rmdir(run.workDir.c_str()) != 0) _exit(125);
        // Comes after all redirections, so that descriptors 0 to 2 can be closed as well.
        for (int fd : run.closed) close(fd);
        if (run.fileSizeLimit > 0) {
            rlimit limit{static_cast<rlim_t>(run.fileSizeLimit),
                         static_cast<rlim_t>(run.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
        }
        if (run.addressSpaceKb > 0) {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(run.addressSpaceKb) * 1024;
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        if (run.processLimit > 0) {
            rlimit limit{static_cast<rlim_t>(run.processLimit),
                         static_cast<rlim_t>(run.processLimit)};
            if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(126);
        }
        // The kernel counts processes per user for this limit, so the child gets a user id derived
        // from the test process: 4321 gives 104321. Processes running as nobody therefore do not
        // use up the allowance.
        unsigned uid = run.processLimit > 0 ? 100000u + static_cast<unsigned>(getppid()) : 65534;
        // The groups go first, the user last: once the user id is changed, the right to change the
        // others is gone.
        if (other_user && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
             setresuid(uid, uid, uid) != 0)) {
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        // Codes 125 to 127 can thus mean that the setup failed and the program never ran.
        _exit(127);
    }
    // While the parent held a write end, its reads would never see end of file and the loop would
    // run into the timeout.
    close(out_pipe[1]);
    close(err_pipe[1]);
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    if (run.closeStdout) {
        close(out_fd);
        out_fd = -1;
    }

    size_t next = 0;  // the intervention waited for
    int repeats_done = 0;
    double due_at = -1;  // when the moment has come: the time the action is due
    bool exited = false;
    int status = 0;
    // Until the child has ended and what it (or a process it left behind) wrote is read.
    while (!exited || out_fd >= 0 || err_fd >= 0) {
        double now = SecondsSince(start);
        if (now > run.timeoutSeconds) {
            result.timedOut = true;
            // The negative pid addresses the group, which also reaches a leftover process that
            // holds a pipe open after the child has ended.
            kill(-pid, SIGKILL);
            if (!exited) waitpid(pid, &status, 0);
            break;
        }
        bool waiting = next < run.interventions.size() && !exited;
        if (waiting) {
            const Intervention& step = run.interventions[next];
            // A negative due_at means the moment has not been seen. Once it is set, the condition
            // is not looked at again for this step.
            if (due_at < 0) {
                bool come = step.moment == Intervention::Moment::HandlersInstalled
                                ? CatchesExitSignals(pid)
                                : DiagHasLine(run.diagLog, step.diagLinePrefix);
                if (come) due_at = now + step.delaySeconds;
            }
            if (due_at >= 0 && now >= due_at) {
                bool done = true;
                switch (step.action) {
                    case Intervention::Action::Signal:
                        // Interventions stop once the child is reaped, so pid still belongs to it
                        // here.
                        kill(step.target != 0 ? step.target : pid, step.signal);
                        break;
                    case Intervention::Action::CloseWindow:
                        // Until the window is there, the close is tried again.
                        done = SendDeleteWindow(EnvValue(run.env, "DISPLAY"));
                        break;
                    case Intervention::Action::DestroyWindow:
                        // Not a request but the window taken away under the program's feet.
                        done = OnTheWindow(EnvValue(run.env, "DISPLAY"), "windowclose");
                        break;
                    case Intervention::Action::KillWindow:
                        // What xkill does: the server closes the window's connection.
                        done = OnTheWindow(EnvValue(run.env, "DISPLAY"), "windowkill");
                        break;
                    case Intervention::Action::CloseStdout:
                        if (out_fd >= 0) close(out_fd);
                        out_fd = -1;
                        break;
                    case Intervention::Action::RemoveFile:
                        std::remove(step.path.c_str());
                        break;
                }
                if (!done) {
                    // A failed attempt does not count as a repeat; it is made again 20 ms later.
                    due_at = now + 0.02;
                } else if (++repeats_done >= step.repeat) {
                    ++next;
                    ++result.interventionsDone;
                    repeats_done = 0;
                    due_at = -1;
                } else {
                    due_at = now + step.repeatGapSeconds;
                }
            }
        }
        pollfd fds[2];
        int n = 0;
        if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
        // Short polls while an intervention waits for its moment; the pipes' ends wake it.
        if (n > 0 && poll(fds, n, waiting ? 2 : 50) > 0) {
            for (int i = 0; i < n; ++i) {
                // A hang-up counts as readable, since the read that returns 0 is what closes the
                // descriptor.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                if (fds[i].fd == out_fd)
                    Drain(out_fd, result.out);
                else
                    Drain(err_fd, result.err);
            }
        } else if (n == 0) {
            // Both pipes are closed but the child still runs; without the pause this loop would
            // spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // waitpid must not be called again after it has reaped the child, hence the check of
        // exited.
        if (!exited) exited = waitpid(pid, &status, WNOHANG) == pid;
    }
    for (int fd : {out_fd, err_fd}) {
        if (fd >= 0) close(fd);
    }
    // After a timeout the status shows the SIGKILL sent above, so it is not reported as the
    // program's own end.
    if (!result.timedOut) {
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.killedBy = WTERMSIG(status);
    }
    return result;
}

std::string BuildPath(const std::string& relative) {
    return std::string(K5_BINARY_DIR) + "/" + relative;
}

std::string MakeTempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the final name into the string it is given, so the pattern must be writable.
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

void StopChild(int pid) {
    // kill treats 0 and negative numbers as process groups, 0 being the test's own.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A result of -1, for a pid that is no child or is already reaped, ends the wait too.
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string FirstLine(const std::string& text) {
    size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    // A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a",
    // "" and "b".
    return lines;
}
