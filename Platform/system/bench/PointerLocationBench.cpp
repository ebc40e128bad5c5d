// The pointer query a scene tick makes, on a private Xvfb server: X11WindowServer's (one kept
// connection) beside a client that connects, asks and disconnects each time, as a command-line
// pointer query does.
#include "Platform/system/WindowServer.hpp"

#include "Platform/host/tests/XvfbServer.hpp"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Xvfb {
public:
    Xvfb() {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                  "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Read to the line end: Xvfb ends when its line end finds the pipe closed.
        const std::string number = platform::host::testing::displayNumberFrom(fds[0]);
        if (!number.empty())
            name_ = ":" + number;
        close(fds[0]);
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

Xvfb& server() {
    static Xvfb xvfb;
    return xvfb;
}

void BM_PointerLocationKeptConnection(benchmark::State& state) {
    if (server().name().empty()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    platform::system::X11WindowServer x11(server().name());
    for (auto _ : state)
        benchmark::DoNotOptimize(x11.pointerLocation());
}
BENCHMARK(BM_PointerLocationKeptConnection);

void BM_PointerLocationConnectEachTime(benchmark::State& state) {
    if (server().name().empty()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    for (auto _ : state) {
        xcb_connection_t* c = xcb_connect(server().name().c_str(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        free(xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr));
        xcb_disconnect(c);
    }
}
BENCHMARK(BM_PointerLocationConnectEachTime);

} // namespace

namespace {

// What the scene's "covered" flag asks every 0.25 s while the pointer is known: the on-screen list.
void BM_WindowListOnScreen(benchmark::State& state) {
    if (server().name().empty()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    platform::system::X11WindowServer x11(server().name());
    for (auto _ : state)
        benchmark::DoNotOptimize(x11.windowList(platform::system::windowListOptionOnScreenOnly, 0));
}
BENCHMARK(BM_WindowListOnScreen);

} // namespace
