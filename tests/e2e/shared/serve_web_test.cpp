// scripts/serve-web, the browser version's local server, before a hostile client: a folder is
// not listed and a path the file system cannot take (a NUL byte) is a bad request, never a
// traceback; the site's files are served as before.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/run_child.h"

namespace {

// The status code of a GET of PATH (sent as it is, escapes and all).
int Status(int port, const std::string& path) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return -1;
    }
    std::string reply;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, got);
    close(fd);
    // "HTTP/1.0 200 OK"
    size_t space = reply.find(' ');
    return space == std::string::npos ? -1 : std::atoi(reply.c_str() + space + 1);
}

TEST(ServeWeb, ServesTheSiteOnlyAndAnswersBadPathsPlainly) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    std::string site = MakeTempDir("k5-site");
    ASSERT_FALSE(site.empty());
    std::filesystem::create_directory(site + "/assets");
    std::ofstream(site + "/index.html") << "<p>page</p>";
    std::ofstream(site + "/assets/a.js") << "1;";
    std::string errors = site + ".err";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        std::freopen(errors.c_str(), "w", stderr);
        close(out[0]);
        close(out[1]);
        std::string script = std::string(K5_SOURCE_DIR) + "/scripts/serve-web";
        execl(script.c_str(), script.c_str(), site.c_str(), "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // "kelvas5: serving SITE at http://127.0.0.1:PORT/"
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    size_t colon = line.rfind(':');
    int port = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
    ASSERT_GT(port, 0) << line;

    const struct {
        const char* path;
        int status;
    } cases[] = {
        {"/", 200},    {"/assets/a.js", 200},    {"/assets/", 404},    {"/assets", 301},
        {"/%00", 400}, {"/assets%00/a.js", 400}, {"/missing.js", 404},
    };
    for (const auto& c : cases) EXPECT_EQ(Status(port, c.path), c.status) << c.path;

    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    std::ifstream in(errors);
    std::string written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(written.find("Traceback"), std::string::npos) << written;
    std::filesystem::remove_all(site);
    std::filesystem::remove(errors);
}

}  // namespace
