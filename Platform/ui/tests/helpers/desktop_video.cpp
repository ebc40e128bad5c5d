// Opens a desktop-level window on every screen and plays one video file in each (aspect fill,
// looping). At the given times (and, with --advance S, once the picture each window shows is at
// least S seconds of the clip away from the one of the last shot) it writes, per window, the rendered content
// and (with --grab) a screenshot of the real window as PNG files, and prints one line per window and shot:
//   shot <k> window <i> screen <name> frame <x> <y> <w> <h> frames <n> time <seconds> id <window>
//   presented <pictures handed to the window system as they are>
// then quits. With --cover it first pauses the players, shows an ordinary window over every screen,
// closes it again and writes the rendered content and a screenshot of each desktop window once
// more ("uncovered-window-<i>.png", "grab-uncovered-window-<i>.png"), printing "uncovered".
//
//   desktop_video --video FILE --out DIR [--at 0.6,1.4] [--advance SECONDS] [--grab] [--cover]

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/PlayerItem.hpp"
#include "Platform/media/PlayerLooper.hpp"
#include "Platform/media/QueuePlayer.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/PlayerLayerView.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Window.hpp"

#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace platform;

namespace {

struct Desktop {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::PlayerLayerView> view;
    std::shared_ptr<media::QueuePlayer> player;
    std::shared_ptr<media::PlayerLooper> looper;
    std::shared_ptr<ui::Screen> screen;
};

void writePNG(const graphics::Image& image, const std::filesystem::path& path) {
    auto bytes = graphics::encodePNG(image);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    std::string video, out;
    std::vector<double> times = {0.6, 1.4};
    bool grab = false;
    bool cover = false;
    double minAdvance = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--video" && i + 1 < argc) {
            video = argv[++i];
        } else if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--at" && i + 1 < argc) {
            times.clear();
            std::stringstream list(argv[++i]);
            for (std::string item; std::getline(list, item, ',');)
                times.push_back(std::stod(item));
        } else if (arg == "--advance" && i + 1 < argc) {
            minAdvance = std::max(0.0, std::stod(argv[++i]));
        } else if (arg == "--grab") {
            grab = true;
        } else if (arg == "--cover") {
            cover = true;
        }
    }
    if (video.empty() || out.empty()) {
        std::fprintf(
            stderr,
            "usage: desktop_video --video FILE --out DIR [--at 0.6,1.4] [--advance SECONDS] [--grab]\n");
        return 2;
    }
    std::filesystem::create_directories(out);

    auto& app = ui::Application::make(argc, argv);
    const ui::Application::Ending ending; // ends the application when this scope ends
    app.setActivationPolicy(ui::Application::ActivationPolicy::accessory);

    std::vector<Desktop> desktops;
    auto asset = media::URLAsset::make("file://" + std::filesystem::absolute(video).string());
    for (auto& screen : app.screens()) {
        Desktop d;
        d.screen = screen;
        d.window = ui::Window::make(screen->frame(), ui::StyleMask::borderless);
        d.window->setLevel(ui::WindowLevel::desktop);
        d.window->setIgnoresMouseEvents(true);
        d.window->setCollectionBehavior(ui::CollectionBehavior::canJoinAllSpaces |
                                        ui::CollectionBehavior::stationary |
                                        ui::CollectionBehavior::ignoresCycle);
        d.window->setHasShadow(false);
        d.window->setBackgroundColor(graphics::Color::black());
        d.window->setScreen(screen, true);
        d.view = std::make_shared<ui::PlayerLayerView>();
        d.view->setVideoGravity(media::VideoGravity::resizeAspectFill);
        d.window->setContentView(d.view);
        d.player = media::QueuePlayer::make();
        d.looper = media::PlayerLooper::make(d.player, media::PlayerItem::make(asset));
        d.view->setPlayer(d.player);
        d.window->orderBack();
        d.player->play();
        desktops.push_back(std::move(d));
    }

    // Shot k is taken once its time has come and, with --advance S, once every window shows a
    // picture at least S seconds of the clip away from the one of the shot before (so a slow
    // machine still gets moments apart); after 30 seconds it is taken anyway.
    auto& clock = core::defaultClock();
    auto started = clock.now();
    std::size_t next = 0;
    std::vector<std::optional<double>> timeAtLastShot(desktops.size());
    auto shoot = [&](std::size_t k) {
        for (std::size_t i = 0; i < desktops.size(); ++i) {
            auto& d = desktops[i];
            auto stem = "window-" + std::to_string(i) + "-shot-" + std::to_string(k);
            writePNG(d.window->renderImage(), std::filesystem::path(out) / (stem + ".png"));
            if (grab) {
                // A window that hands its pictures to the window system already shows this moment's;
                // otherwise paint now, so that the window system holds it.
                if (d.window->picturesPresented() == 0) {
                    d.window->surface()->repaint();
                }
                writePNG(d.window->grabScreenImage(), std::filesystem::path(out) / ("grab-" + stem + ".png"));
            }
            auto f = d.window->frame();
            auto t = d.view->shownTime();
            if (t) {
                timeAtLastShot[i] = t->seconds();
            }
            std::printf(
                "shot %zu window %zu screen %s frame %g %g %g %g frames %llu time %.3f id %llu presented "
                "%llu\n",
                k, i, d.screen->localizedName().c_str(), f.origin.x, f.origin.y, f.size.width, f.size.height,
                static_cast<unsigned long long>(d.view->framesShown()), t ? t->seconds() : -1.0,
                static_cast<unsigned long long>(d.window->windowNumber()),
                static_cast<unsigned long long>(d.window->picturesPresented()));
        }
        std::fflush(stdout);
    };
    std::function<void()> poll;
    core::WorkHandle timer;
    // Paused pictures under a window that comes and goes: what the server shows afterwards.
    std::shared_ptr<ui::Window> coverWindow;
    auto later = [&](double seconds, std::function<void()> step) {
        timer = clock.callAfter(std::chrono::milliseconds(int(seconds * 1000)),
                                [&, step] { core::MainExecutor::shared().post(step); });
    };
    std::function<void()> uncover = [&] {
        for (auto& d : desktops) {
            d.player->pause();
        }
        later(0.3, [&] {
            graphics::Rect all = desktops.front().screen->frame();
            for (auto& d : desktops) {
                all = all.unionWith(d.screen->frame());
            }
            coverWindow = ui::Window::make(all, ui::StyleMask::borderless);
            coverWindow->setBackgroundColor(graphics::Color::white());
            coverWindow->orderFront();
            later(0.5, [&] {
                coverWindow->close();
                later(0.8, [&] {
                    for (std::size_t i = 0; i < desktops.size(); ++i) {
                        auto stem = "uncovered-window-" + std::to_string(i) + ".png";
                        writePNG(desktops[i].window->renderImage(), std::filesystem::path(out) / stem);
                        writePNG(desktops[i].window->grabScreenImage(),
                                 std::filesystem::path(out) / ("grab-" + stem));
                    }
                    std::printf("uncovered\n");
                    std::fflush(stdout);
                    ui::Application::shared().terminate(0);
                });
            });
        });
    };
    poll = [&] {
        double elapsed = std::chrono::duration<double>(clock.now() - started).count();
        bool due = elapsed >= times[next];
        for (std::size_t i = 0; due && i < desktops.size(); ++i) {
            auto shown = desktops[i].view->shownTime();
            auto& last = timeAtLastShot[i];
            due = shown && (!last || std::fabs(shown->seconds() - *last) >= minAdvance);
        }
        if (due || elapsed > 30) {
            shoot(next++);
            if (next == times.size()) {
                if (cover) {
                    uncover();
                } else {
                    ui::Application::shared().terminate(0);
                }
                return;
            }
        }
        timer = clock.callAfter(std::chrono::milliseconds(20),
                                [&] { core::MainExecutor::shared().post([&] { poll(); }); });
    };
    core::MainExecutor::shared().post([&] { poll(); });
    int code = app.run();
    for (auto& d : desktops) {
        d.player->pause();
        d.window->close();
    }
    return code;
}
