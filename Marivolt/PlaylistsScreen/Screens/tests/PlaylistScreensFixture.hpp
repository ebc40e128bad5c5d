/*
 * Drives the playlists screens in a test process without a display, a player or a user. Playlists
 * owns the data side: a folder removed with it, the manager stored there, the router, and the
 * services handed to a view through its environment. Hosted owns the view side, turning clicks and
 * keys into window events and then updating until the result can be read or drawn. Background work
 * shows up only when the main executor is run, which drain, drainUntil and Hosted::update do. Make
 * Playlists before Hosted, so that the view goes first and its services' callbacks never outlive
 * the object they point to.
 */
#pragma once

// What the playlists screens' tests share: a real playlist manager over a temporary suite and
// artwork folder, screen services whose sheet writes are recorded before they reach it, a router,
// and a view hosted in an offscreen window (clicks, keys, pictures).

#include "Marivolt/BrowseScreen/PlaylistCardView.hpp"
#include "Marivolt/PlaylistsScreen/Screens/PlaylistScreenServices.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Dialogs.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#ifdef slots
#undef slots
#endif
#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Marivolt/Shell/Router.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace marivolt::test {

// Qt picks its platform when the application is constructed, so the variable has to be set before
// make. An application that already exists is left as it is, and later calls do nothing.
inline void ensureApplication() {
    if (platform::ui::Application::exists())
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static because Qt's application refers to argc and argv for as long as it lives, well after
    // this function returns.
    static int argc = 1;
    static char name[] = "MarivoltPlaylistsScreenViewTests";
    static char* argv[] = {name, nullptr};
    platform::ui::Application::make(argc, argv);
    platform::ui::test::endApplicationAfterTests();
}

// Repeated because work from another thread may arrive just after one pass has found the queue
// empty.
inline void drain() {
    for (int i = 0; i < 3; ++i)
        platform::core::MainExecutor::shared().runUntilIdle();
}

// Runs the main executor until `done` holds (work on the thread pool comes back through it).
template <class F> bool drainUntil(F done, int milliseconds = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        drain();
        if (done())
            return true;
        // Gives the pool's threads time to finish and keeps the wait from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last pass after the deadline, so work that came in during the final sleep still counts.
    // A false result means the time ran out.
    drain();
    return done();
}

// A scratch folder that lives as long as the object. Its path depends on the test's name and the
// process id alone, so keep one alive per test: a second would get the same path and empty it.
struct Folder {
    std::filesystem::path path;
    Folder() {
        // There is a current test only while one runs, so a Folder cannot be made as a global.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::temp_directory_path() /
               ("marivolt-playlists-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        // An earlier process with the same id may have ended without cleaning up.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~Folder() {
        // The overload with an error code does not throw on a file system error, which matters in
        // a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const auto target = path / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file can be read as soon as the path is returned.
        std::ofstream(target, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return target;
    }
    std::filesystem::path png(const std::string& name, platform::graphics::Rgba8 colour, int w = 16,
                              int h = 16) const {
        platform::graphics::Image image(w, h, platform::graphics::PixelFormat::RGBA8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, colour);
        return write(name, platform::graphics::encodePNG(image));
    }
};

// The in-memory counterpart of Folder::png, always square.
inline platform::graphics::Image solidImage(platform::graphics::Rgba8 colour, int side = 8) {
    platform::graphics::Image image(side, side, platform::graphics::PixelFormat::RGBA8);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, colour);
    return image;
}

inline PlaylistItem itemOf(const std::string& id, const std::string& thumbnail = {}) {
    PlaylistItem item;
    item.marivoltId = id;
    item.title = "Title " + id;
    item.url = "file:///library/" + id + ".mov";
    item.thumbnailUrl = thumbnail.empty() ? "file:///nowhere/" + id + ".jpg" : thumbnail;
    item.appVersion = "3.1";
    return item;
}

inline std::string fileURL(const std::filesystem::path& file) {
    return "file://" + file.string();
}

// A playlist manager over its own suite, and services that record the sheet's writes.
struct Playlists {
    // Must stay the first member: the suite and the manager below take their paths from it, and
    // being destroyed last it removes the files after both are gone.
    Folder folder;
    platform::foundation::UserDefaults suite{"test.playlists", folder.path / "test.playlists.plist"};
    // No player manager: nothing reaches the process's shared one (or its suite).
    static PlaylistManager::Environment withoutPlayer() {
        PlaylistManager::Environment environment;
        environment.playerManager = [] { return std::shared_ptr<PlayerManager>(); };
        return environment;
    }
    std::shared_ptr<PlaylistManager> manager =
        PlaylistManager::make(suite, folder.path / "Artwork", false, withoutPlayer());
    std::shared_ptr<Router> router = std::make_shared<Router>(false);
    // The sheet's writes in order, such as "create:Evenings:image", "setArtwork" or
    // "rename:Evenings". Only the hooks add to it; make goes straight to the manager and leaves no
    // entry.
    std::vector<std::string> calls;
    std::vector<std::string> pageViews;
    // Makes both hooks that take an image report failure without reaching the manager. Creating a
    // playlist without artwork still works.
    bool refuseArtwork = false;

    // The callbacks hold this object's address, so it must stay in place and outlive every copy of
    // the services.
    PlaylistScreenServices services() {
        PlaylistScreenServices s;
        s.playlistManager = manager;
        s.router = router;
        s.trackPageView = [this](const std::string& page) { pageViews.push_back(page); };
        s.isFavorite = [](const std::string&) { return false; };
        s.toggleFavorite = [](std::string) -> platform::core::Task<void> { co_return; };
        s.hasPlayChoices = [] { return false; };
        s.createHook = [this](const std::string& name,
                              const std::optional<platform::graphics::Image>& artwork) {
            // Recorded before the refusal is decided, so a refused attempt can still be seen in
            // calls.
            calls.push_back("create:" + name + (artwork ? ":image" : ""));
            if (artwork && refuseArtwork)
                return false;
            return manager->create(name, artwork);
        };
        s.setArtworkHook = [this](const platform::graphics::Image& image,
                                  const platform::foundation::UUID& id) {
            calls.push_back("setArtwork");
            return !refuseArtwork && manager->setArtwork(image, id);
        };
        s.clearArtworkHook = [this](const platform::foundation::UUID& id) {
            calls.push_back("clearArtwork");
            manager->clearArtwork(id);
        };
        s.renameHook = [this](const platform::foundation::UUID& id, const std::string& name) {
            calls.push_back("rename:" + name);
            manager->rename(id, name);
        };
        return s;
    }
    Playlist make(const std::string& name, std::vector<PlaylistItem> items = {}) {
        manager->create(name, std::nullopt);
        // Relies on create adding at the end of the list. This is a copy from before the items go
        // in, which is why the playlist is looked up again for the return value.
        const auto made = manager->playlists.get().back();
        for (const auto& item : items)
            manager->addItem(item, made.id);
        return find(made.id);
    }
    // Returns a copy of the playlist as it stands now; later changes need another call. An unknown
    // id gives a default-made Playlist.
    Playlist find(const platform::foundation::UUID& id) const {
        for (const auto& p : manager->allPlaylists.get())
            if (p.id == id)
                return p;
        return {};
    }
};

// Declared ahead because Hosted's constructor calls the function, while the type is defined
// further down.
struct AnsweringPresenter;
inline const std::shared_ptr<AnsweringPresenter>& answeringPresenter();

struct Hosted {
    // The comma expression runs ensureApplication as the first member is initialised, so the
    // application exists before any window or view is made.
    bool applicationMade = (ensureApplication(), true);
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::declarative::HostingView> hosting;

    Hosted(platform::declarative::AnyView root, platform::graphics::Size size,
           platform::declarative::ColorScheme scheme = platform::declarative::ColorScheme::light) {
        // Installs the presenter before the view is hosted, so even a dialog shown during the
        // first update goes to it.
        answeringPresenter();
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, size.width, size.height));
        // Cards get no player and an activation that does nothing, so clicking one starts no
        // playback.
        PlaylistCardServices cards;
        cards.playerManager = [] { return std::shared_ptr<PlayerManager>(); };
        cards.activate = [](const Playlist&, const std::optional<platform::foundation::UUID>&) {};
        hosting = std::make_shared<platform::declarative::HostingView>(
            std::move(root).environment<PlaylistCardServicesKey>(cards));
        platform::declarative::EnvironmentValues environment;
        environment.set<platform::declarative::ColorSchemeKey>(scheme);
        hosting->setEnvironment(environment);
        hosting->setFrame(platform::graphics::Rect(0, 0, size.width, size.height));
        window->setContentView(hosting);
        update();
    }
    ~Hosted() { window->close(); }
    // Two rounds, because updating the view can itself queue work; the second drain runs that work
    // and the second update shows what it changed.
    void update() {
        drain();
        hosting->updateNow();
        drain();
        hosting->updateNow();
    }
    // Sends a press and a release at the same point in window coordinates, then updates, so the
    // effect is visible on return.
    void click(double x, double y) {
        for (auto type : {platform::ui::Event::Type::leftMouseDown, platform::ui::Event::Type::leftMouseUp}) {
            platform::ui::Event e;
            e.type = type;
            e.locationInWindow = {x, y};
            e.clickCount = 1;
            window->sendEvent(e);
        }
        update();
    }
    // Sends the key's press alone, with no release after it.
    void key(std::uint16_t code) {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::keyDown;
        e.keyCode = code;
        window->sendEvent(e);
        update();
    }
    platform::graphics::Image picture(double scale = 1) {
        return platform::ui::Renderer::renderToImage(*hosting, scale);
    }
};

// Answers open panels with the given files and records alerts.
struct AnsweringPresenter : platform::ui::DialogPresenter {
    // Set this before the action that opens a panel, since the panel is answered at once. Left
    // empty, it gives the caller no files.
    std::vector<std::filesystem::path> answer;
    // One presenter serves the whole executable, so alerts and panels pile up from test to test;
    // clear them or look at the last entry.
    std::vector<platform::ui::AlertRequest> alerts;
    std::vector<platform::ui::OpenPanelRequest> panels;
    std::function<void(long)> alertDone;
    void runAlert(const platform::ui::AlertRequest& request, platform::ui::Window*,
                  std::function<void(long)> done) override {
        alerts.push_back(request);
        // The alert stays open until the test calls this with the response it wants to give. A
        // further alert replaces the callback.
        alertDone = std::move(done);
    }
    void runOpenPanel(const platform::ui::OpenPanelRequest& request, platform::ui::Window*,
                      std::function<void(std::vector<std::filesystem::path>)> done) override {
        panels.push_back(request);
        // Called before runOpenPanel returns, so the caller's completion runs inside its own
        // request.
        done(answer);
    }
};

// The one presenter of the executable, set before any view shows a dialog (Qt's dialogs are never
// made, so none is left behind when a test ends).
inline const std::shared_ptr<AnsweringPresenter>& answeringPresenter() {
    // A function's static is initialised once, on the first call, so the presenter is registered a
    // single time however many views are hosted.
    static const auto presenter = [] {
        auto made = std::make_shared<AnsweringPresenter>();
        platform::ui::setDialogPresenter(made);
        return made;
    }();
    return presenter;
}

} // namespace marivolt::test
