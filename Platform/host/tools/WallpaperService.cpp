// The simulated system's wallpaper service, started by the stand-in agent (WallpaperAgent.cpp)
// once that has applied the store rewrite setting, and ended with it. A Qt program on the display: one
// desktop-level window per screen, below everything, showing the screen's "Desktop" choice of the
// store index, read at start and at every change of the index's folder. An aerial plays the video
// the aerial extension stand-in names for it, looped; the default choice (and a display without
// any) is a fixed picture; any other provider a plain colour, with one log line. While the
// session is locked (SystemEvents, or the stand-in lock of `marivolt-host lock`) a lock window
// per screen shows the "Idle" choices the same way. What is shown goes to the status file of
// WallpaperServiceState. A signal ends it.
#include "Platform/core/FileWatcher.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/host/AerialLayout.hpp"
#include "Platform/host/WallpaperAgentStoreRewrite.hpp"
#include "Platform/host/WallpaperServiceState.hpp"
#include "Platform/host/WallpaperStoreChoice.hpp"
#include "Platform/ipc/Route.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/PlayerItem.hpp"
#include "Platform/media/PlayerLooper.hpp"
#include "Platform/media/QueuePlayer.hpp"
#include "Platform/system/SystemEvents.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/ImageView.hpp"
#include "Platform/ui/PlayerLayerView.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Window.hpp"

#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;
using host::WallpaperStoreChoice;
using host::WallpaperSurface;

namespace {

// The system's default picture: a fixed vertical gradient, dark blue to teal.
std::shared_ptr<const graphics::Image> defaultPicture() {
    static auto picture = [] {
        auto image = std::make_shared<graphics::Image>(320, 180, graphics::PixelFormat::BGRA8Premultiplied);
        for (int y = 0; y < image->height(); ++y) {
            auto* row = image->mutableRow(y);
            const double t = double(y) / (image->height() - 1);
            for (int x = 0; x < image->width(); ++x) {
                row[x * 4 + 0] = std::uint8_t(90 + 60 * t);  // blue
                row[x * 4 + 1] = std::uint8_t(30 + 110 * t); // green
                row[x * 4 + 2] = std::uint8_t(20);           // red
                row[x * 4 + 3] = 255;
            }
        }
        return std::shared_ptr<const graphics::Image>(image);
    }();
    return picture;
}

// The aerial extension's video for an aerial, or "" when it does not answer or knows none.
std::string aerialVideo(const std::string& aerialID) {
    try {
        ipc::RouteClient client(std::string(host::AerialLayout::extensionServiceName),
                                ipc::ServiceScope::user, ipc::PeerRequirement::sameUser());
        auto handle =
            core::spawn(core::ThreadPool::shared(),
                        client.send(ipc::Route<std::string, std::string>{"videoForAerial"}, aerialID));
        if (!handle.wait(std::chrono::seconds(2))) {
            return {};
        }
        std::string video = handle.result();
        if (video.rfind("file://", 0) == 0) {
            video = video.substr(7);
        }
        return video;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "WallpaperAgent: the aerial extension does not answer: %s\n", error.what());
        return {};
    }
}

// One surface of one display: its window and what it shows.
struct Shown {
    WallpaperSurface surface = WallpaperSurface::desktop;
    std::shared_ptr<ui::Window> window;
    std::optional<WallpaperStoreChoice> choice;
    bool applied = false;
    std::string provider; // as shown ("default" for the default picture)
    std::string choiceName;
    std::string source;
    std::shared_ptr<ui::PlayerLayerView> video;
    std::shared_ptr<media::QueuePlayer> player;
    std::shared_ptr<media::PlayerLooper> looper;
};

struct Display {
    std::shared_ptr<ui::Screen> screen;
    std::string uuid;
    Shown desktop;
    Shown lock;
};

class Service {
public:
    void start() {
        for (auto& screen : ui::Application::shared().screens()) {
            Display display;
            display.screen = screen;
            display.uuid = screen->uuid().uuidString();
            display.desktop.surface = WallpaperSurface::desktop;
            display.desktop.window = makeWindow(*screen, ui::WindowLevel::desktop);
            display.lock.surface = WallpaperSurface::idle;
            display.lock.window = makeWindow(*screen, ui::WindowLevel::screenSaver);
            displays_.push_back(std::move(display));
        }
        watchFolders();
        lockEvents_ = system::SystemEvents::shared()->events().sink([this](system::SystemEvent event) {
            if (event == system::SystemEvent::screenLocked || event == system::SystemEvent::screenUnlocked) {
                scheduleReload();
            }
        });
        reload();
        statusTimer_.setInterval(250);
        QObject::connect(&statusTimer_, &QTimer::timeout, [this] { writeStatus(); });
        statusTimer_.start();
    }

private:
    static std::shared_ptr<ui::Window> makeWindow(ui::Screen& screen, int level) {
        auto window = ui::Window::make(screen.frame(), ui::StyleMask::borderless);
        window->setLevel(level);
        window->setIgnoresMouseEvents(true);
        window->setCollectionBehavior(ui::CollectionBehavior::canJoinAllSpaces |
                                      ui::CollectionBehavior::stationary |
                                      ui::CollectionBehavior::ignoresCycle);
        window->setHasShadow(false);
        window->setBackgroundColor(graphics::Color::black());
        window->setScreen(screen.shared_from_this(), true);
        return window;
    }

    // The index's folder and the lock's folder; a folder that does not exist yet is made, so a
    // store written later is seen.
    void watchFolders() {
        watchers_.clear();
        for (const auto& folder : {host::WallpaperAgentStoreRewrite::storePath().parent_path(),
                                   host::WallpaperServiceState::lockPath().parent_path()}) {
            std::error_code ignored;
            fs::create_directories(folder, ignored);
            try {
                watchers_.emplace_back(folder.string(), core::FileEvents::all, core::MainExecutor::shared(),
                                       [this](const core::FileChange&) { scheduleReload(); });
            } catch (const std::exception& error) {
                std::fprintf(stderr, "WallpaperAgent: cannot watch %s: %s\n", folder.c_str(), error.what());
            }
        }
    }

    void scheduleReload() {
        if (reloadPending_) {
            return;
        }
        reloadPending_ = true;
        QTimer::singleShot(30, [this] {
            reloadPending_ = false;
            reload();
        });
    }

    void reload() {
        const auto store = WallpaperStoreChoice::readStore(host::WallpaperAgentStoreRewrite::storePath());
        const bool locked = host::WallpaperServiceState::isLocked() ||
                            system::SystemEvents::shared()->isScreenLocked().value_or(false);
        for (auto& display : displays_) {
            apply(display, display.desktop,
                  WallpaperStoreChoice::forDisplay(store, display.uuid, WallpaperSurface::desktop));
            display.desktop.window->orderBack();
            if (locked) {
                apply(display, display.lock,
                      WallpaperStoreChoice::forDisplay(store, display.uuid, WallpaperSurface::idle));
                display.lock.window->orderFront();
            } else if (display.lock.window->isVisible()) {
                display.lock.window->orderOut();
                clear(display.lock);
            }
        }
        locked_ = locked;
        writeStatus();
    }

    static void clear(Shown& shown) {
        if (shown.player) {
            shown.player->pause();
        }
        shown.looper.reset();
        shown.player.reset();
        shown.video.reset();
        shown.applied = false;
        shown.choice.reset();
        shown.window->setContentView(nullptr);
    }

    void apply(Display& display, Shown& shown, std::optional<WallpaperStoreChoice> choice) {
        if (shown.applied && shown.choice == choice) {
            return;
        }
        clear(shown);
        shown.applied = true;
        shown.choice = choice;
        const auto frame = display.screen->frame();
        const graphics::Rect bounds(0, 0, frame.width(), frame.height());
        std::shared_ptr<ui::View> view;
        if (choice && choice->provider == WallpaperStoreChoice::aerialsProvider) {
            shown.provider = choice->provider;
            shown.choiceName = choice->aerialID;
            const auto video = choice->aerialID.empty() ? std::string() : aerialVideo(choice->aerialID);
            std::error_code missing;
            if (!video.empty() && fs::exists(video, missing)) {
                shown.source = video;
                shown.video = std::make_shared<ui::PlayerLayerView>();
                shown.video->setFrame(bounds);
                shown.video->setVideoGravity(media::VideoGravity::resizeAspectFill);
                shown.player = media::QueuePlayer::make();
                shown.looper = media::PlayerLooper::make(
                    shown.player, media::PlayerItem::make(media::URLAsset::make("file://" + video)));
                shown.video->setPlayer(shown.player);
                shown.player->play();
                view = shown.video;
            } else {
                std::fprintf(stderr,
                             "WallpaperAgent: display %s: no video for aerial \"%s\"; a plain colour\n",
                             display.uuid.c_str(), choice->aerialID.c_str());
                shown.source = "colour";
            }
        } else if (!choice || choice->provider == WallpaperStoreChoice::defaultProvider) {
            shown.provider = WallpaperStoreChoice::defaultProvider;
            shown.choiceName = "default";
            shown.source = "default picture";
            auto image = std::make_shared<ui::ImageView>(defaultPicture());
            image->setFrame(bounds);
            image->setImageScaling(ui::ImageView::Scaling::axesIndependently);
            view = image;
        } else {
            shown.provider = choice->provider;
            shown.choiceName = "";
            shown.source = "colour";
            std::fprintf(stderr, "WallpaperAgent: display %s: provider %s is shown as a plain colour\n",
                         display.uuid.c_str(), choice->provider.c_str());
        }
        if (!view) {
            view = std::make_shared<ui::View>(bounds);
            view->layer()->setBackgroundColor(graphics::Color::sRGB(0.25, 0.25, 0.3));
        }
        view->setAutoresizingMask(ui::View::widthSizable | ui::View::heightSizable);
        shown.window->setContentView(view);
    }

    void writeStatus() {
        foundation::Json displays = foundation::Json::array();
        for (auto& display : displays_) {
            for (Shown* shown : {&display.desktop, &display.lock}) {
                if (!shown->applied) {
                    continue;
                }
                displays.push_back(
                    {{"display", display.uuid},
                     {"displayID", display.screen->displayID()},
                     {"surface", shown->surface == WallpaperSurface::desktop ? "desktop" : "idle"},
                     {"provider", shown->provider},
                     {"choice", shown->choiceName},
                     {"source", shown->source},
                     {"frames", shown->video ? shown->video->framesShown() : 0}});
            }
        }
        const auto text = foundation::writeJson(foundation::Json{{"displays", displays}});
        if (text == lastStatus_) {
            return;
        }
        try {
            const auto path = host::WallpaperServiceState::statusPath();
            fs::create_directories(path.parent_path());
            foundation::writeFileAtomically(path, foundation::Data(text.data(), text.size()));
            lastStatus_ = text;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "WallpaperAgent: cannot write the status: %s\n", error.what());
        }
    }

    std::vector<Display> displays_;
    std::vector<core::FileWatcher> watchers_;
    reactive::AnyCancellable lockEvents_;
    QTimer statusTimer_;
    bool reloadPending_ = false;
    bool locked_ = false;
    std::string lastStatus_;
};

} // namespace

int main(int argc, char** argv) {
    // Started where there is no display (tests of the agent's restarts), it draws offscreen.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    auto& app = ui::Application::make(argc, argv);
    app.setActivationPolicy(ui::Application::ActivationPolicy::accessory);
    Service service;
    service.start();
    return app.run();
}
