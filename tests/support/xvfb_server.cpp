// A private Xvfb display for tests that open real windows.
#include "support/xvfb_server.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// SDL's desktop bus connection is never freed, by that library's design.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libubsan.so\nleak:libX11.so\n";
}

namespace velmora::test {

namespace fs = std::filesystem;

bool CXvfbServer::start(int displayBase, const char* screen)
{
    (void)displayBase;
    if (!fs::exists("/usr/bin/Xvfb"))
        return false;
    // The server picks a free display itself and tells us its number: a number of our own
    // choosing could meet a parallel test's server or a socket left by a killed one.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    const std::string fd = std::to_string(pipeFds[1]);
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
            static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    if (child < 0) {
        close(pipeFds[0]);
        return false;
    }
    server = child;
    const bool started = readDisplayNumber(pipeFds[0]) && waitForSocket();
    close(pipeFds[0]);
    if (!started) {
        stop();
        return false;
    }
    std::string name = ":" + std::to_string(display);
    setenv("DISPLAY", name.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // CI runs never open windows; under our own server these tests do.
    unsetenv("CI");
    // The leak checker's own tracer thread crashes in a windowed engine started from here
    // (not from a shell); leaks are the headless tests' business, so the windowed child runs
    // without the leak check.
    std::string lsan
        = std::string("detect_leaks=0:suppressions=") + VELMORA_SOURCE_DIR + "/tests/app/sdl/lsan.supp";
    setenv("LSAN_OPTIONS", lsan.c_str(), 1);
    ready = true;
    return true;
}

bool CXvfbServer::readDisplayNumber(int fd)
{
    // The number arrives as decimal digits and a newline once the server listens.
    std::string digits;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait { fd, POLLIN, 0 };
        if (poll(&wait, 1, 100) <= 0)
            continue;
        char c = 0;
        if (read(fd, &c, 1) != 1)
            return false; // the server ended without a display
        if (c == '\n')
            break;
        if (c < '0' || c > '9' || digits.size() > 6)
            return false;
        digits += c;
    }
    if (digits.empty())
        return false;
    display = std::stoi(digits);
    return true;
}

bool CXvfbServer::waitForSocket()
{
    fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
    for (int i = 0; i < 100 && !fs::exists(socket); ++i) {
        if (waitpid(server, nullptr, WNOHANG) == server) {
            server = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fs::exists(socket);
}

void CXvfbServer::stop()
{
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    server = -1;
    ready = false;
}

} // namespace velmora::test
