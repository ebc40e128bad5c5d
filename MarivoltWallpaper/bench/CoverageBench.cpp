// The coverage monitor's measurement on a private X server with 200 windows over three displays
// side by side, read from the followed window stack's cache, beside numpy computing the same
// 64 x 36 sample grid over the same rectangles (timed inside Debian's Python, so that its start-up
// is not counted); and reading the stack from the cache beside `xprop -root
// _NET_CLIENT_LIST_STACKING` (a whole process, as a caller of the tool pays it) and beside a read
// over a fresh connection.
#include "MarivoltKit/Display/DisplayCoverage.hpp"
#include "Platform/system/WindowServer.hpp"

#include "Platform/host/tests/XvfbServer.hpp"

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using marivolt::DisplayCoverage;
namespace psys = platform::system;
namespace fs = std::filesystem;

namespace {

// The fixture creates this many windows and waits until the followed list holds exactly as many.
constexpr int kWindows = 200;
constexpr int kDisplayWidth = 1920, kDisplayHeight = 1080;

// The followed server's cached window list, over three displays side by side that split its one
// screen (Xvfb has one output; the displays' cost is a short list either way).
class ThreeDisplays final : public psys::WindowServer {
public:
    // Holds a reference only, so the inner server must outlive this object; the fixture destroys
    // them in that order.
    explicit ThreeDisplays(psys::X11WindowServer& inner) : inner_(inner) {}
    std::optional<platform::foundation::PropertyList::Array> windowList(std::uint32_t options,
                                                                        std::uint32_t relative) override {
        return inner_.windowList(options, relative);
    }
    std::vector<std::uint32_t> activeDisplayList() override { return {1, 2, 3}; }
    std::optional<platform::graphics::Rect> displayBounds(std::uint32_t id) override {
        if (id < 1 || id > 3) {
            return std::nullopt;
        }
        // Display 2 covers x from 1920 up to, but not including, 3840.
        return platform::graphics::Rect((id - 1) * kDisplayWidth, 0, kDisplayWidth, kDisplayHeight);
    }

private:
    psys::X11WindowServer& inner_;
};

// Builds the server, its windows and the input files for the Python side once for all benchmarks.
// The constructor reports trouble through error and does not go on, so every benchmark checks that
// text before it uses followed or split. The destructor copes with a set-up that stopped halfway.
struct Fixture {
    // Stays -1 until the fork succeeds. The destructor signals only positive ids, since kill with
    // -1 would reach every process the user may signal.
    pid_t server = -1;
    std::string display;
    xcb_connection_t* connection = nullptr;
    std::unique_ptr<psys::X11WindowServer> followed;
    std::unique_ptr<psys::WindowServer> split;
    std::string error;
    // The process id keeps runs at the same time out of each other's files.
    fs::path folder = fs::temp_directory_path() / ("coverage-bench-" + std::to_string(getpid()));

    Fixture() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            error = "Xvfb is missing";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            error = "no pipe";
            return;
        }
        server = fork();
        if (server == 0) {
            close(fds[0]);
            // With -displayfd 1 the server picks a free display number and writes it to descriptor
            // 1, which is now the pipe.
            dup2(fds[1], 1);
            int devnull = ::open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            // One screen of 5760x1080 with 24 bits of depth, wide enough for the three displays.
            const std::string size =
                std::to_string(3 * kDisplayWidth) + "x" + std::to_string(kDisplayHeight) + "x24";
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "1", "-screen", "0", size.c_str(), "-nolisten",
                  "tcp", "-noreset", static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves the exit handlers and buffered output
            // copied from the parent alone.
            _exit(127);
        }
        // While the parent held its own write end, the read below would see no end of file if the
        // child died without writing a number.
        close(fds[1]);
        // Read to the line end: Xvfb ends when its line end finds the pipe closed.
        const std::string number = platform::host::testing::displayNumberFrom(fds[0]);
        close(fds[0]);
        if (number.empty()) {
            error = "Xvfb did not start";
            return;
        }
        display = ":" + number;
        connection = xcb_connect(display.c_str(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;

        // 200 windows of the sizes people use, spread over the displays (a fixed sequence).
        auto pidAtom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 11, "_NET_WM_PID"), nullptr);
        std::uint32_t seed = 12345;
        // The unsigned arithmetic wraps at 32 bits, and the fixed seed gives the same windows in
        // every run. The shift drops the lowest bits, which repeat after short periods in a
        // generator of this kind.
        auto next = [&](std::uint32_t range) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % range;
        };
        std::vector<xcb_window_t> stack;
        // The comma operator creates the folder before the stream opens its file there.
        std::ofstream rects((fs::create_directories(folder), folder / "rects.txt"));
        for (int i = 0; i < kWindows; ++i) {
            // Widths run from 200 to 1599 and heights from 150 to 949. The order of the calls to
            // next is part of the layout: swapping two of them changes the rectangles that follow.
            int w = 200 + int(next(1400)), h = 150 + int(next(800));
            // x runs from -50 to 5609 and y from 0 to 979, so windows can stick out past the
            // screen's edges and straddle two displays.
            int x = int(next(3 * kDisplayWidth - 100)) - 50, y = int(next(kDisplayHeight - 100));
            xcb_window_t window = xcb_generate_id(connection);
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(x),
                              std::int16_t(y), std::uint16_t(w), std::uint16_t(h), 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            // Process ids run from 1000 to 1199, a different one for each window.
            std::uint32_t pid = 1000u + std::uint32_t(i);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, pidAtom->atom, XCB_ATOM_CARDINAL,
                                32, 1, &pid);
            xcb_map_window(connection, window);
            // A new window is placed above its siblings, so creation order is already the
            // bottom-to-top order that the stacking property uses.
            stack.push_back(window);
            rects << x << ' ' << y << ' ' << w << ' ' << h << '\n';
        }
        // Replies from xcb are allocated with malloc and belong to the caller.
        free(pidAtom);
        // As a window manager would list them.
        auto stacking = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, 25, "_NET_CLIENT_LIST_STACKING"), nullptr);
        // The fixture starts no window manager on this server, so the root property has to be
        // written by hand.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, screen->root, stacking->atom, XCB_ATOM_WINDOW,
                            32, std::uint32_t(stack.size()), stack.data());
        free(stacking);
        // A reply to this request arrives after the server has handled all earlier ones on this
        // connection. The call also flushes them, so the windows and the list exist before the
        // next connection looks.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

        followed = std::make_unique<psys::X11WindowServer>(display);
        if (!followed->changes()) {
            error = "the display cannot be followed";
            return;
        }
        // Polls for about five seconds at most, 500 rounds of 10 ms.
        for (int i = 0; i < 500; ++i) {
            auto list = followed->windowList(psys::windowListOptionOnScreenOnly, 0);
            if (list && list->size() == kWindows) {
                split = std::make_unique<ThreeDisplays>(*followed);
                // The bounds come from the same object that the C++ side measures, so numpy works
                // on the same displays.
                std::ofstream displays(folder / "displays.txt");
                for (auto id : split->activeDisplayList()) {
                    auto bounds = *split->displayBounds(id);
                    displays << bounds.origin.x << ' ' << bounds.origin.y << ' ' << bounds.size.width << ' '
                             << bounds.size.height << '\n';
                }
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        error = "the followed stack did not settle on 200 windows";
    }
    ~Fixture() {
        // split refers to followed and goes first. Both clients are closed before the server is
        // ended, and waitpid then reaps it so that no zombie remains.
        split.reset();
        followed.reset();
        if (connection) {
            xcb_disconnect(connection);
        }
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        // The overload with an error code does not throw for file system errors, which would end
        // the program inside a destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Fixture& fixture() {
    // Built on first use, before that benchmark's timed loop begins, and destroyed at exit.
    static Fixture f;
    return f;
}

void BM_CoverageMeasureCachedStack(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    for (auto _ : state) {
        // What one measurement of the monitor does: both answers, each over a fresh snapshot.
        auto a = DisplayCoverage::snapshot(*f.split);
        auto covered = DisplayCoverage::coveredDisplays(a.windows, a.displays, 1, false);
        auto b = DisplayCoverage::snapshot(*f.split);
        auto fractions = DisplayCoverage::coverageFractions(b.windows, b.displays, 1, {});
        // Keeps the compiler from dropping results that nothing else reads.
        benchmark::DoNotOptimize(covered);
        benchmark::DoNotOptimize(fractions);
    }
}
BENCHMARK(BM_CoverageMeasureCachedStack)->Unit(benchmark::kMicrosecond);

void BM_CoverageFractionsNumpy(benchmark::State& state) {
    Fixture& f = fixture();
    const char* python = "/usr/bin/python3";
    if (!f.error.empty() || access(python, X_OK) != 0) {
        state.SkipWithError(f.error.empty() ? "Debian's python3 with numpy is missing" : f.error.c_str());
        return;
    }
    // Sample points are cell centres: with 1920 x 1080 over 64 x 36 they lie at 15, 45, 75 and so
    // on along both axes. The hit mask first removes windows that miss the display, then each
    // point is compared with every remaining rectangle, and 2304 is 64 times 36. One untimed run
    // warms up before the mean of 200 runs is printed.
    const std::string script = R"(
import sys, time
import numpy as np
folder = sys.argv[1]
rects = np.loadtxt(folder + "/rects.txt").reshape(-1, 4)
displays = np.loadtxt(folder + "/displays.txt").reshape(-1, 4)
i = (np.arange(64) + 0.5) / 64
j = (np.arange(36) + 0.5) / 36
def run():
    out = []
    for dx, dy, dw, dh in displays:
        hit = (rects[:, 0] < dx + dw) & (rects[:, 0] + rects[:, 2] > dx) & \
              (rects[:, 1] < dy + dh) & (rects[:, 1] + rects[:, 3] > dy)
        c = rects[hit]
        if len(c) == 0:
            out.append(0.0)
            continue
        px = (dx + i * dw)[None, :, None]
        py = (dy + j * dh)[:, None, None]
        inside = (px >= c[:, 0]) & (px < c[:, 0] + c[:, 2]) & (py >= c[:, 1]) & (py < c[:, 1] + c[:, 3])
        out.append(inside.any(axis=2).sum() / 2304)
    return out
run()
n = 200
start = time.perf_counter()
for _ in range(n): run()
print((time.perf_counter() - start) / n)
)";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python opens it.
    std::ofstream(f.folder / "grid.py") << script;
    const std::string command =
        std::string(python) + " " + (f.folder / "grid.py").string() + " " + f.folder.string();
    for (auto _ : state) {
        std::FILE* pipe = popen(command.c_str(), "r");
        double seconds = 0;
        if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1) {
            state.SkipWithError("the numpy script failed");
        }
        // Closed after a failed read too, so that the child is reaped.
        if (pipe) {
            pclose(pipe);
        }
        state.SetIterationTime(seconds);
    }
}
// Manual time takes the seconds the script printed, not the life of the process. One iteration is
// enough because that number is already a mean.
BENCHMARK(BM_CoverageFractionsNumpy)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_CoverageReadCachedStack(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    for (auto _ : state) {
        auto list = f.followed->windowList(DisplayCoverage::windowListOptions, 0);
        benchmark::DoNotOptimize(list);
    }
}
// Uses the same options as the fresh connection benchmark below, so the two differ only in the
// server object they ask.
BENCHMARK(BM_CoverageReadCachedStack)->Unit(benchmark::kMicrosecond);

void BM_CoverageReadStackFreshConnection(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    // Created outside the loop, so its construction is not timed. Unlike the fixture's server,
    // changes() is not called on it.
    psys::X11WindowServer direct(f.display);
    for (auto _ : state) {
        auto list = direct.windowList(DisplayCoverage::windowListOptions, 0);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_CoverageReadStackFreshConnection)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_CoverageXpropStackingList(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.error.empty() || access("/usr/bin/xprop", X_OK) != 0) {
        state.SkipWithError(f.error.empty() ? "xprop is missing (x11-utils)" : f.error.c_str());
        return;
    }
    // The display is named outright, so the tool asks the private server whatever DISPLAY says in
    // the environment.
    const std::string command = "/usr/bin/xprop -display " + f.display + " -root _NET_CLIENT_LIST_STACKING";
    for (auto _ : state) {
        std::FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        std::size_t total = 0;
        // Reads to the end of the output; closing the pipe early could stop xprop with a broken
        // pipe and make its exit status look like a failure.
        while (pipe && !std::feof(pipe)) {
            total += std::fread(buffer, 1, sizeof buffer, pipe);
        }
        // pclose runs only for an open pipe and gives the exit status. A list of 200 window ids is
        // far longer than 100 bytes, so less output means that the list was not printed.
        if (!pipe || pclose(pipe) != 0 || total < 100) {
            state.SkipWithError("xprop failed");
        }
    }
}
// Each iteration starts a process, so the count is fixed at a small number.
BENCHMARK(BM_CoverageXpropStackingList)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
