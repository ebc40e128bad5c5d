// The coverage monitor of the agent over the X server of $DISPLAY, for the tests on a private
// X server. Two modes:
//
//     coverage_probe monitor
//         Starts the toolkit (on the platform $QT_QPA_PLATFORM names) and the window-server
//         monitor, prints "screen <number> <x> <y> <width> <height>" for each toolkit screen and
//         "ready", then follows the commands on its input, one a line: "subscribe",
//         "unsubscribe", "reads" (prints "reads <window list reads so far>"). Every published
//         value is printed as "covered <number>..." or "fractions <number>=<fraction>...".
//     coverage_probe window <x> <y> <width> <height>
//         Maps an ordinary window owned by this process (its _NET_WM_PID), prints "mapped" and
//         keeps it until its input closes.

#include "MarivoltWallpaper/Players/CoverageMonitor.hpp"
#include "Platform/core/FdSource.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/system/WindowServer.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"

#include <xcb/xcb.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace marivolt::wallpaper;
namespace psys = platform::system;

namespace {

// Counts the window-list reads of the server it passes everything to.
class CountingServer final : public psys::WindowServer {
public:
    explicit CountingServer(std::shared_ptr<psys::WindowServer> inner) : inner_(std::move(inner)) {}
    std::optional<platform::foundation::PropertyList::Array> windowList(std::uint32_t options,
                                                                        std::uint32_t relative) override {
        ++reads;
        return inner_->windowList(options, relative);
    }
    std::vector<std::uint32_t> activeDisplayList() override { return inner_->activeDisplayList(); }
    std::optional<platform::graphics::Rect> displayBounds(std::uint32_t id) override {
        return inner_->displayBounds(id);
    }
    std::optional<platform::reactive::AnyPublisher<psys::WindowServerChange>> changes() override {
        return inner_->changes();
    }
    std::atomic<int> reads{0};

private:
    std::shared_ptr<psys::WindowServer> inner_;
};

int window(int argc, char** argv) {
    if (argc != 6) {
        return 64;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, std::int16_t(std::atoi(argv[2])),
                      std::int16_t(std::atoi(argv[3])), std::uint16_t(std::atoi(argv[4])),
                      std::uint16_t(std::atoi(argv[5])), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const char* name = "_NET_WM_PID";
    auto* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    std::uint32_t pid = std::uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::free(atom);
    xcb_map_window(c, w);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("mapped\n");
    std::fflush(stdout);
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    xcb_disconnect(c);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "window") {
        return window(argc, argv);
    }
    int qtArgc = 1;
    auto& app = platform::ui::Application::make(qtArgc, argv);
    const platform::ui::Application::Ending ending; // ends the application when this scope ends
    auto server = std::make_shared<CountingServer>(std::make_shared<psys::X11WindowServer>());
    auto monitor = WindowCoverageMonitor::make(server);
    for (const auto& screen : platform::ui::Screen::screens()) {
        auto f = screen->frame();
        std::printf("screen %u %g %g %g %g\n", screen->displayID(), f.origin.x, f.origin.y, f.size.width,
                    f.size.height);
    }
    auto covered = monitor->coveredDisplays().sink([](const std::set<std::uint32_t>& set) {
        std::string line = "covered";
        for (auto id : set) {
            line += " " + std::to_string(id);
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    auto fractions = monitor->coveredFractions().sink([](const CoverageMonitor::Fractions& map) {
        std::string line = "fractions";
        for (auto [id, fraction] : map) {
            char part[64];
            std::snprintf(part, sizeof part, " %u=%.4f", id, fraction);
            line += part;
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    std::string pending;
    platform::core::FdSource input(0, platform::core::FdEvents::readable,
                                   platform::core::MainExecutor::shared(), [&](platform::core::FdEvents) {
                                       char buffer[256];
                                       ssize_t n = read(0, buffer, sizeof buffer);
                                       if (n <= 0) {
                                           input.cancel();
                                           app.terminate(0);
                                           return;
                                       }
                                       pending.append(buffer, std::size_t(n));
                                       for (auto end = pending.find('\n'); end != std::string::npos;
                                            end = pending.find('\n')) {
                                           std::string command = pending.substr(0, end);
                                           pending.erase(0, end + 1);
                                           if (command == "subscribe") {
                                               monitor->subscribe();
                                           } else if (command == "unsubscribe") {
                                               monitor->unsubscribe();
                                           } else if (command == "reads") {
                                               std::printf("reads %d\n", server->reads.load());
                                           }
                                           std::fflush(stdout);
                                       }
                                   });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.run();
}
