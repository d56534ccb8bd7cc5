/*
 * Runs a program with its output on two pipes under a time limit, with small helpers for paths,
 * temporary directories, stopping a child and searching text. RunProgram forks, the child sets
 * itself up and execs, and the parent polls both pipes while Drain appends what arrives to the
 * result. Once both streams have ended, or the limit has killed the child's process group, the
 * child is reaped and its exit code taken.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace {
// Does a single read, after poll has found the descriptor ready. End of file or a real error
// clears `open`, which takes the stream out of the next poll; EINTR and EAGAIN leave it in to be
// tried again.
void Drain(int fd, std::string& into, bool& open) {
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        into.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        open = false;
    }
}
}  // namespace

ProgramResult RunProgram(const ProgramRun& run) {
    ProgramResult result;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        // A process group of its own lets kill(-pid) at the time limit also reach whatever the
        // child has started and left in that group.
        setpgid(0, 0);
        if (!run.workDir.empty() && chdir(run.workDir.c_str()) != 0) _exit(127);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        int devnull = open("/dev/null", 0);
        if (devnull >= 0) dup2(devnull, 0);
        if (!run.stdoutPath.empty()) {
            int out = open(run.stdoutPath.c_str(), O_WRONLY);
            if (out < 0) _exit(127);
            dup2(out, 1);
        }
        for (const std::string& e : run.env) {
            if (e.find('=') == std::string::npos) {
                unsetenv(e.c_str());
            } else {
                putenv(strdup(e.c_str()));
            }
        }
        std::vector<char*> argv;
        for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    // The parent's copies of the write ends must go, or its reads would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (run.closeStdout) close(outPipe[0]);
    bool outOpen = !run.closeStdout, errOpen = true;
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<int64_t>(run.timeoutSeconds * 1000));
    while (outOpen || errOpen) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[2];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        // With 5000 ms left this waits at most 200, with 50 left at most 50; a timeout goes back
        // to the deadline check.
        if (poll(fds, n, static_cast<int>(left < 200 ? left : 200)) <= 0) continue;
        for (int i = 0; i < n; ++i) {
            // A hangup counts as readiness: after the child has ended, the read that returns 0 is
            // what marks the stream closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (fds[i].fd == outPipe[0])
                Drain(outPipe[0], result.out, outOpen);
            else
                Drain(errPipe[0], result.err, errOpen);
        }
    }
    if (!run.closeStdout) close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

std::string BuildPath(const std::string& relative) {
    return std::string(K5_BINARY_DIR) + "/" + relative;
}

std::string MakeTempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

std::string FirstLine(const std::string& text) {
    size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

void StopChild(int pid) {
    // To kill, 0 means the caller's own process group and -1 every process it may signal.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool FileHasLine(const std::string& path, const std::string& text) {
    // A file that cannot be opened yields no lines, so this can be polled before the log exists.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}
