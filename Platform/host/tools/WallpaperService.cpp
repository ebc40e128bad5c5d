// The simulated system's wallpaper service, started by the stand-in agent (WallpaperAgent.cpp)
// once that has applied the store rewrite setting, and ended with it. A Qt program on the display: one
// desktop-level window per screen, below everything, showing the screen's "Desktop" choice of the
// store index, read at start and at every change of the index's folder. An aerial plays the video
// the aerial extension stand-in names for it, looped; the default choice (and a display without
// any) is a fixed picture; any other provider a plain colour, with one log line. While the
// session is locked (SystemEvents, or the stand-in lock of `marivolt-host lock`) a lock window
// per screen shows the "Idle" choices the same way. What is shown goes to the status file of
// WallpaperServiceState. SIGTERM ends it in order: its extensions are asked to end first.
//
// A choice whose provider is a registered wallpaper extension is hosted (WallpaperExtensionHost):
// the extension's process is started and called, and the context it returns is shown in the
// display's window, and in its lock window while the session is locked. `marivolt-host snapshot`
// asks for a display's snapshot, `marivolt-host settings list` for the extensions' settings view
// models, over the service's route "com.apple.wallpaper.service".
#include "Platform/core/FileWatcher.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/SignalSource.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/host/AerialLayout.hpp"
#include "Platform/host/ExtensionCrashReport.hpp"
#include "Platform/host/WallpaperAgentStoreRewrite.hpp"
#include "Platform/host/WallpaperServiceState.hpp"
#include "Platform/host/WallpaperStoreChoice.hpp"
#include "Platform/host/hosting/WallpaperExtensionHost.hpp"
#include "Platform/ipc/IpcError.hpp"
#include "Platform/ipc/Route.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/PlayerItem.hpp"
#include "Platform/media/PlayerLooper.hpp"
#include "Platform/media/QueuePlayer.hpp"
#include "Platform/system/Appearance.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/system/SystemEvents.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/ImageView.hpp"
#include "Platform/ui/LayerHost.hpp"
#include "Platform/ui/PlayerLayerView.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Window.hpp"

#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <future>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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

// The aerial extension's video for an aerial, or "" when it does not answer or knows none. The
// service manager starts the extension beside this service: while its service is not listening
// yet it is asked again, for a few seconds.
std::string aerialVideo(const std::string& aerialID) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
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
        } catch (const ipc::IpcError& error) {
            if (error.code() == ipc::IpcError::Code::serviceNotFound &&
                std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            std::fprintf(stderr, "WallpaperAgent: the aerial extension does not answer: %s\n", error.what());
            return {};
        } catch (const std::exception& error) {
            std::fprintf(stderr, "WallpaperAgent: the aerial extension does not answer: %s\n", error.what());
            return {};
        }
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
    std::shared_ptr<ui::LayerHost> extensionLayer;  // an extension's context
    std::shared_ptr<ui::ImageView> startingPicture; // holds it; the picture while it starts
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
    // An orderly end (the agent stops it): the extensions are asked to end first, so none of
    // them ends as a crash.
    void stop() {
        // Said first: its windows end with this process, so nothing counts on them any more.
        stopping_ = true;
        writeStatus();
        if (extensions_) {
            extensions_->stopAll();
        }
    }

    void start() {
        host::WallpaperExtensionHost::Options options;
        options.crashHandlerFolder = foundation::Paths::applicationSupport() / "crash-reports";
        options.reportsFolder = host::ExtensionCrashReport::defaultFolder();
        options.osVersion = system::OperatingSystemVersion::currentVersionString();
        extensions_ = host::WallpaperExtensionHost::make(options);
        extensions_->contextChanged = [this](const std::string& uuid) { contextChanged(uuid); };
        for (auto& screen : ui::Application::shared().screens()) {
            addDisplay(screen);
        }
        // A display that comes gets its windows; one that goes loses them, and its extension's
        // wallpaper is invalidated by the reload that follows.
        screenChanges_ =
            ui::Application::shared().screenChanges().sink([this](const ui::ScreenChange& change) {
                if (change.kind == ui::ScreenChange::Kind::connected) {
                    addDisplay(change.screen);
                } else if (change.kind == ui::ScreenChange::Kind::disconnected) {
                    std::erase_if(displays_, [&](Display& display) {
                        if (display.screen != change.screen) {
                            return false;
                        }
                        clear(display.desktop);
                        clear(display.lock);
                        display.desktop.window->orderOut();
                        display.lock.window->orderOut();
                        return true;
                    });
                }
                scheduleReload();
            });
        watchFolders();
        lockEvents_ = system::SystemEvents::shared()->events().sink([this](system::SystemEvent event) {
            if (event == system::SystemEvent::screenLocked || event == system::SystemEvent::screenUnlocked ||
                event == system::SystemEvent::screensDidSleep ||
                event == system::SystemEvent::screensDidWake) {
                scheduleReload();
            }
            if (event == system::SystemEvent::didWake) {
                extensions_->hostDidWake();
            }
        });
        appearance_ = system::AppearanceSource::shared()->changes().sink(
            [this](const system::AppearanceSettings&) { scheduleReload(); });
        startRoutes();
        reload();
        statusTimer_.setInterval(250);
        QObject::connect(&statusTimer_, &QTimer::timeout, [this] { writeStatus(); });
        statusTimer_.start();
        // The system's wallpaper lies beneath the applications' desktop-level windows (the agent's
        // players). An X server stacks windows of the same kind by the order they were lowered in,
        // so a player that lowers itself after the service would end up beneath it: the service
        // lowers its desktop windows again once a second.
        lowerTimer_.setInterval(1000);
        QObject::connect(&lowerTimer_, &QTimer::timeout, [this] {
            for (auto& display : displays_) {
                if (display.desktop.window->isVisible()) {
                    display.desktop.window->orderBack();
                }
            }
        });
        lowerTimer_.start();
    }

private:
    void addDisplay(const std::shared_ptr<ui::Screen>& screen) {
        for (const auto& display : displays_) {
            if (display.screen == screen) {
                return;
            }
        }
        Display display;
        display.screen = screen;
        display.uuid = screen->uuid().uuidString();
        display.desktop.surface = WallpaperSurface::desktop;
        display.desktop.window = makeWindow(*screen, ui::WindowLevel::desktop);
        display.lock.surface = WallpaperSurface::idle;
        display.lock.window = makeWindow(*screen, ui::WindowLevel::screenSaver);
        displays_.push_back(std::move(display));
    }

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
        // The lock's folder also holds this service's status, written as the frames go by, and
        // the service manager's files: only the lock itself is a reason to look again.
        const auto lock = host::WallpaperServiceState::lockPath();
        const std::pair<fs::path, std::string> watched[] = {
            {host::WallpaperAgentStoreRewrite::storePath().parent_path(), std::string()},
            {lock.parent_path(), lock.filename().string()}};
        for (const auto& [folder, only] : watched) {
            std::error_code ignored;
            fs::create_directories(folder, ignored);
            try {
                watchers_.emplace_back(folder.string(), core::FileEvents::all, core::MainExecutor::shared(),
                                       [this, only](const core::FileChange& change) {
                                           if (only.empty() || change.name.empty() || change.name == only) {
                                               scheduleReload();
                                           }
                                       });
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
        std::vector<host::HostedDisplay> hosted;
        for (auto& display : displays_) {
            const auto choice =
                WallpaperStoreChoice::forDisplay(store, display.uuid, WallpaperSurface::desktop);
            const auto frame = display.screen->frame();
            hosted.push_back({display.uuid, display.screen->displayID(), frame.width(), frame.height(),
                              display.screen->backingScaleFactor(),
                              choice ? choice->provider : std::string()});
        }
        extensions_->setDisplays(hosted);
        extensions_->setPresentationState(locked,
                                          system::SystemEvents::shared()->areScreensAsleep().value_or(false),
                                          system::AppearanceSource::shared()->current().dark);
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
        shown.extensionLayer.reset();
        shown.startingPicture.reset();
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
        if (choice && extensions_->isExtensionProvider(choice->provider)) {
            // What the extension's context shows, over the default picture while the extension
            // starts (its context has nothing yet); nothing (black) once it ended.
            shown.provider = choice->provider;
            shown.choiceName = "";
            shown.startingPicture = std::make_shared<ui::ImageView>(defaultPicture());
            shown.startingPicture->setFrame(bounds);
            shown.startingPicture->setImageScaling(ui::ImageView::Scaling::axesIndependently);
            shown.startingPicture->layer()->setBackgroundColor(graphics::Color::black());
            view = shown.startingPicture;
            shown.extensionLayer = ui::LayerHost::make();
            shown.extensionLayer->setFrame(bounds);
            shown.extensionLayer->setContextId(extensions_->context(display.uuid));
            view->layer()->addSublayer(shown.extensionLayer);
            shown.source = extensionSource(display.uuid);
            updateStartingPicture(display.uuid, shown);
        } else if (choice && choice->provider == WallpaperStoreChoice::aerialsProvider) {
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

    // The frames of the contexts an extension's context hosts (the renderer's video) that this
    // service drew: the sequences of the frames drawn last, at any depth.
    static std::uint64_t hostedFramesShown(const ui::LayerHost& host) {
        std::uint64_t frames = 0;
        for (const auto& hosted : host.hostedLayers()) {
            frames += hosted->frameSequence() + hostedFramesShown(*hosted);
        }
        return frames;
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
                if (shown->extensionLayer) {
                    shown->source = extensionSource(display.uuid);
                    displays.back()["source"] = shown->source;
                    const auto status = extensions_->status(display.uuid);
                    displays.back()["frames"] = hostedFramesShown(*shown->extensionLayer);
                    displays.back()["extension"] = {{"pid", status ? status->pid : 0},
                                                    {"context", status ? status->context : 0},
                                                    {"state", status ? status->state : "none"},
                                                    {"frame", shown->extensionLayer->frameSequence()}};
                }
            }
        }
        const auto text = foundation::writeJson(
            foundation::Json{{"pid", ::getpid()},
                             {"stopping", stopping_},
                             {"displays", displays},
                             {"snapshotInvalidations",
                              extensions_ ? extensions_->snapshotInvalidations() : std::uint64_t{0}}});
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

    // The default picture stands in while the display's extension starts; an extension that
    // ended leaves the display empty.
    void updateStartingPicture(const std::string& uuid, Shown& shown) const {
        if (!shown.startingPicture)
            return;
        const auto status = extensions_->status(uuid);
        const bool ended = status && status->state == "ended";
        shown.startingPicture->setImage(ended ? nullptr : defaultPicture());
    }

    std::string extensionSource(const std::string& uuid) const {
        const auto status = extensions_->status(uuid);
        return "extension " + (status ? status->state : std::string("none"));
    }

    // A display's context came or went: its surfaces show the new one.
    void contextChanged(const std::string& uuid) {
        for (auto& display : displays_) {
            if (display.uuid != uuid) {
                continue;
            }
            for (Shown* shown : {&display.desktop, &display.lock}) {
                if (shown->extensionLayer) {
                    shown->extensionLayer->setContextId(extensions_->context(uuid));
                    shown->source = extensionSource(uuid);
                    updateStartingPicture(uuid, *shown);
                }
            }
        }
        writeStatus();
    }

    // The service's own route: "snapshot" takes {"display": UUID or number, "path": PNG file}
    // as JSON text and answers "" once written, else why not.
    void startRoutes() {
        try {
            routes_ = std::make_unique<ipc::RouteServer>(
                std::string(serviceRouteName), ipc::ServiceScope::user, ipc::PeerRequirement::sameUser());
            routes_->registerRoute<std::string, std::string>(
                ipc::Route<std::string, std::string>{"snapshot"},
                [this](const std::string& request) { return snapshotRequest(request); });
            routes_->registerRoute<ipc::NoMessage, std::string>(
                ipc::Route<ipc::NoMessage, std::string>{"settingsViewModels"},
                [this](const ipc::NoMessage&) { return settingsViewModels(); });
            routes_->start();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "WallpaperAgent: no service route: %s\n", error.what());
            routes_.reset();
        }
    }

    // On the route's executor: the work goes to the main thread, which answers within 5 s.
    std::string snapshotRequest(const std::string& request) {
        std::string display;
        fs::path path;
        try {
            const auto json = foundation::parseJson(request);
            display = json.at("display").get<std::string>();
            path = json.at("path").get<std::string>();
        } catch (const std::exception&) {
            return "the request is no {\"display\", \"path\"} object";
        }
        if (!path.is_absolute()) {
            return "the path is not absolute";
        }
        auto promise = std::make_shared<std::promise<std::string>>();
        auto answer = promise->get_future();
        core::MainExecutor::shared().post([this, display, path, promise] {
            extensions_->snapshot(
                display, [path, promise](std::optional<graphics::Image> image, std::string error) {
                    if (!image) {
                        promise->set_value(error);
                        return;
                    }
                    try {
                        const auto png = graphics::encodePNG(*image);
                        foundation::writeFileAtomically(path, foundation::Data(png.data(), png.size()));
                        promise->set_value("");
                    } catch (const std::exception& failure) {
                        promise->set_value(std::string("cannot write the snapshot: ") + failure.what());
                    }
                });
        });
        if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            return "the extension did not answer in time";
        }
        try {
            return answer.get();
        } catch (const std::future_error&) {
            return "the extension did not answer";
        }
    }

    // What the settings application lists: every running extension's settings view models, one
    // line each ("" when none runs).
    std::string settingsViewModels() {
        auto promise = std::make_shared<std::promise<std::string>>();
        auto answer = promise->get_future();
        core::MainExecutor::shared().post([this, promise] {
            extensions_->requestSettingsViewModels([promise](std::vector<std::string> lines) {
                std::string text;
                for (const auto& line : lines) {
                    text += line + "\n";
                }
                promise->set_value(text);
            });
        });
        if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            return "the extensions did not answer in time\n";
        }
        try {
            return answer.get();
        } catch (const std::future_error&) {
            return "the extensions did not answer\n";
        }
    }

    static constexpr const char* serviceRouteName = "com.apple.wallpaper.service";

    std::shared_ptr<host::WallpaperExtensionHost> extensions_;
    std::unique_ptr<ipc::RouteServer> routes_;
    reactive::AnyCancellable appearance_;
    reactive::AnyCancellable screenChanges_;
    std::vector<Display> displays_;
    std::vector<core::FileWatcher> watchers_;
    reactive::AnyCancellable lockEvents_;
    QTimer statusTimer_;
    QTimer lowerTimer_;
    bool reloadPending_ = false;
    bool locked_ = false;
    std::string lastStatus_;
    bool stopping_ = false;
};

} // namespace

int main(int argc, char** argv) {
    // Started where there is no display (tests of the agent's restarts), it draws offscreen.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    auto& app = ui::Application::make(argc, argv);
    const ui::Application::Ending ending; // ends the application when this scope ends
    app.setActivationPolicy(ui::Application::ActivationPolicy::accessory);
    Service service;
    core::SignalSource stopping(SIGTERM, core::MainExecutor::shared(), [&service, &app] {
        service.stop();
        app.terminate(0);
    });
    service.start();
    const int code = app.run();
    return code;
}
