// A client of the renderer service, as the system wallpaper extension is one: it connects to the
// renderer's service, acquires the main screen's display and reads the context's frames.
//
//     renderer_client show <seconds> [<width> <height>]   acquire (320 x 180 points at scale 1 unless
//         given), read every frame the context's eventfd announces for that long, take a
//         snapshot, release:
//         context=<id> frames=<published frames seen> distinct=<different pictures> size=<w>x<h>
//         snapshot=<w>x<h> difference=<mean difference of 32 x 18 cell averages, 0-255>
//         cpu=<CPU seconds this client spent reading>
//     renderer_client hold             acquire, print "context=<id>" and wait to be killed
//     renderer_client refused          one acquire that must fail: "refused=1 <error>" or "refused=0
//     context=<id>"
//
// Run it on the renderer's X display, with the renderer's folders (XDG_RUNTIME_DIR /
// MARIVOLT_RUNTIME_DIR).

#include "MarivoltWallpaper/ExtensionBridge/WallpaperRendererProtocol.hpp"
#include "MarivoltWallpaper/ExtensionBridge/WallpaperRendererService.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/ipc/Connection.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"

#include <poll.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

using namespace marivolt::wallpaper;
using namespace std::chrono_literals;
namespace core = platform::core;
namespace graphics = platform::graphics;
namespace ipc = platform::ipc;

namespace {

template <class T> T await(core::Task<T> task) {
    auto handle = core::spawnOnMain(std::move(task));
    if (!handle.wait(20s)) {
        throw std::runtime_error("no answer within 20 s");
    }
    return handle.result();
}

// A digest of every fourth row's pixels, to tell pictures apart without costing more than the
// copy of the frame (the benchmark measures this client).
std::uint64_t digest(const graphics::Image& image) {
    std::uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < image.height(); y += 4) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.row(y));
        for (int x = 0; x < image.width(); ++x) {
            hash = (hash ^ row[x]) * 1099511628211ull;
        }
    }
    return hash;
}

// Average colour (B, G, R) of each cell of a columns x rows grid.
std::vector<double> cells(const graphics::Image& image, int columns, int rows) {
    std::vector<double> out(std::size_t(columns * rows * 3), 0.0);
    std::vector<int> counts(std::size_t(columns * rows), 0);
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.row(y);
        const int cy = y * rows / image.height();
        for (int x = 0; x < image.width(); ++x) {
            const int cx = x * columns / image.width();
            const std::size_t cell = std::size_t(cy * columns + cx);
            for (int c = 0; c < 3; ++c) {
                out[cell * 3 + std::size_t(c)] += row[x * 4 + c];
            }
            ++counts[cell];
        }
    }
    for (std::size_t cell = 0; cell < counts.size(); ++cell) {
        for (int c = 0; c < 3; ++c) {
            out[cell * 3 + std::size_t(c)] /= std::max(1, counts[cell]);
        }
    }
    return out;
}

double difference(const graphics::Image& a, const graphics::Image& b) {
    auto ca = cells(a, 32, 18), cb = cells(b, 32, 18);
    double total = 0;
    for (std::size_t i = 0; i < ca.size(); ++i) {
        total += std::abs(ca[i] - cb[i]);
    }
    return total / double(ca.size());
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The reader of the acquired context's surface and its eventfd, from the reply's "contexts" list.
std::unique_ptr<graphics::SharedSurfaceReader> contextSurface(const ipc::Message& reply,
                                                              std::uint32_t context) {
    const auto* contexts = reply.find("contexts");
    if (!contexts || !contexts->array()) {
        return nullptr;
    }
    for (const auto& entry : *contexts->array()) {
        const auto* id = entry.find("id");
        const auto* surface = entry.find("surface");
        const auto* event = entry.find("event");
        auto index = [&](const platform::foundation::PropertyList* value) -> int {
            if (!value || !value->integer() || *value->integer() < 0 ||
                std::size_t(*value->integer()) >= reply.descriptors.size()) {
                return -1;
            }
            return reply.descriptors[std::size_t(*value->integer())].get();
        };
        if (id && id->integer() == std::int64_t(context) && index(surface) >= 0 && index(event) >= 0) {
            return std::make_unique<graphics::SharedSurfaceReader>(index(surface), index(event));
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: renderer_client show <seconds> | hold | refused\n");
        return 64;
    }
    const std::string mode = argv[1];
    int qtArgc = 1;
    platform::ui::Application::make(qtArgc, argv);
    const platform::ui::Application::Ending ending; // ends the application when this scope ends
    auto screen = platform::ui::Screen::main();
    if (!screen) {
        std::fprintf(stderr, "no screen\n");
        return 1;
    }
    const std::uint32_t display = screen->displayID();
    auto connection =
        ipc::Connection::toService(WallpaperRendererService::machServiceName, ipc::ServiceScope::user);
    connection->resume();
    WallpaperRendererRemote remote(connection);
    const double width = argc >= 5 ? std::atof(argv[3]) : 320;
    const double height = argc >= 5 ? std::atof(argv[4]) : 180;

    if (mode == "refused") {
        try {
            auto acquired = await(remote.acquire(display, width, height, 1, false));
            std::printf("refused=0 context=%u\n", acquired.contextID);
            return 0;
        } catch (const std::exception& error) {
            std::printf("refused=1 %s\n", error.what());
            return 0;
        }
    }

    // The renderer may still be making its players: 0 is asked again, for up to 10 seconds.
    WallpaperRendererRemote::Acquired acquired;
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (acquired.contextID == 0 && std::chrono::steady_clock::now() < giveUp) {
        try {
            acquired = await(remote.acquire(display, width, height, 1, false));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "acquire failed: %s\n", error.what());
        }
        if (acquired.contextID == 0) {
            std::this_thread::sleep_for(100ms);
        }
    }
    if (mode == "hold") {
        std::printf("context=%u\n", acquired.contextID);
        std::fflush(stdout);
        for (;;) {
            std::this_thread::sleep_for(1s);
        }
    }
    if (mode != "show" || argc < 3 || acquired.contextID == 0) {
        std::fprintf(stderr, "no context (%u) or unknown mode\n", acquired.contextID);
        return 1;
    }
    auto surface = contextSurface(acquired.reply, acquired.contextID);
    if (!surface) {
        std::fprintf(stderr, "the reply carries no surface of the context\n");
        return 1;
    }
    const double cpuBefore = cpuSeconds();
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::atof(argv[2]));
    std::set<std::uint64_t> pictures;
    std::uint64_t frames = 0, last = 0;
    graphics::SharedSurfaceReader::Frame frame, latest;
    while (std::chrono::steady_clock::now() < until) {
        // Sleeps until the renderer announces a frame.
        pollfd wake{surface->eventDescriptor(), POLLIN, 0};
        if (::poll(&wake, 1, 100) <= 0) {
            continue;
        }
        surface->takeSignals();
        if (surface->read(frame, last) == graphics::SharedSurfaceReader::Outcome::frame) {
            ++frames;
            last = frame.sequence;
            pictures.insert(digest(frame.image));
            latest = frame;
        }
    }
    const double cpu = cpuSeconds() - cpuBefore;
    std::optional<graphics::Image> snapshot;
    try {
        snapshot = await(remote.snapshot(display));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snapshot failed: %s\n", error.what());
    }
    // The context's picture right after the snapshot, to compare with it.
    for (int i = 0; i < 3; ++i) {
        if (surface->read(frame) == graphics::SharedSurfaceReader::Outcome::frame) {
            latest = frame;
            break;
        }
    }
    remote.release(display);
    std::printf("context=%u frames=%llu distinct=%zu size=%dx%d snapshot=%dx%d difference=%.1f cpu=%.3f\n",
                acquired.contextID, static_cast<unsigned long long>(frames), pictures.size(),
                latest.image.width(), latest.image.height(), snapshot ? snapshot->width() : 0,
                snapshot ? snapshot->height() : 0,
                snapshot && !latest.image.isEmpty() ? difference(*snapshot, latest.image) : -1.0, cpu);
    std::fflush(stdout);
    // Let the release go out before the connection closes.
    std::this_thread::sleep_for(100ms);
    return 0;
}
