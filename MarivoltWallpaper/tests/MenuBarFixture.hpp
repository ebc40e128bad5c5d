/*
 * Lets a test run the panel model with its outside effects recorded in plain fields. The usual
 * order is connect() for the screens, then start(), which saves a configuration, builds the
 * manager from the same suite and, if asked, opens the model. Work is queued on the main executor,
 * so the helpers call drain() after a change to let it settle before a test looks. The closures
 * given to the manager and the model capture the fixture, so both must be gone before its members
 * are.
 */
#pragma once

// A menu-bar panel model over the real player manager and a configuration in a temporary
// application-group suite, with fakes for what leaves the agent (login item, launcher, URL
// opener, alerts) and wallpapers whose files exist.

#include "AgentUiSupport.hpp"
#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarPanelModel.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/URL.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace marivolt::wallpaper::testing {

// An in-memory switch. With fails set, registering throws and enabled keeps its old value;
// unregistering always works.
class FakePanelLoginItem final : public LoginItemSwitch {
public:
    bool enabled = false;
    bool fails = false;
    bool isEnabled() const override { return enabled; }
    void registerService() override {
        if (fails)
            throw std::runtime_error("The login item needs your approval.");
        enabled = true;
    }
    void unregister() override { enabled = false; }
};

// The number becomes the eighth digit of the first group, so 2 gives
// 00000002-0000-4000-8000-00000000000a. Only 0 to 9 fit: a second digit would make the group too
// long to parse.
inline platform::foundation::UUID panelDisplay(int n) {
    return *platform::foundation::UUID::fromString("0000000" + std::to_string(n) +
                                                   "-0000-4000-8000-00000000000a");
}

class MenuBarPanelTest : public ::testing::Test {
protected:
    using UUID = platform::foundation::UUID;

    // The initialisers rely on the declaration order folder, suite, settings, as each is built
    // from the one before.
    MenuBarPanelTest() : suite("test.panel", folder.path() / "test.panel.plist"), settings(suite) {
        agentTestApplication();
    }
    ~MenuBarPanelTest() override {
        // The model goes before the manager it was built over, and the drain then runs what they
        // left queued while the fixture's fields still exist.
        model.reset();
        manager.reset();
        drain();
    }
    static void drain() { platform::core::MainExecutor::shared().runUntilIdle(); }

    // Screens 1...count side by side.
    void connect(int count) {
        // Replaces the list only and tells nobody; the manager gets the new screens the next time
        // it calls its closure. Each is 100 wide, so screen 2 starts at x = 100, where screen 1
        // ends.
        screens.clear();
        for (int n = 1; n <= count; ++n) {
            auto screen = std::make_shared<DisplayScreen>();
            screen->uuid = panelDisplay(n);
            screen->localizedName = "Screen " + std::to_string(n);
            screen->x = 100.0 * (n - 1);
            screen->width = 100;
            screen->height = 100;
            screens.push_back(screen);
        }
    }
    // A wallpaper whose video file exists (or not).
    PlaylistItem wallpaper(const std::string& id, bool exists = true) {
        // Only the existence of the file matters, as its content is no real video. The thumbnail's
        // address is filled in, but no such picture is written.
        auto file = folder.path() / (id + ".mov");
        if (exists)
            std::ofstream(file) << "video";
        PlaylistItem item;
        item.marivoltId = id;
        item.title = "Title " + id;
        item.url = platform::foundation::URL::fileURL(file).absoluteString();
        item.thumbnailUrl =
            platform::foundation::URL::fileURL(folder.path() / (id + ".jpg")).absoluteString();
        item.appVersion = "3.1";
        return item;
    }
    PlayerQueue queueOf(const std::vector<std::string>& ids, std::int64_t index = 0) {
        PlayerQueue queue;
        for (const auto& id : ids)
            queue.items.push_back(wallpaper(id));
        // Taken as given, so the caller must keep it within ids.
        queue.index = index;
        return queue;
    }
    // Stores `configuration` and makes the manager (and, with `open`, the model) over it.
    void start(const PlayerConfiguration& configuration, bool open = true,
               std::optional<UUID> openedOn = std::nullopt) {
        // Saved first, because the manager is built over a store on the same suite.
        PlaybackStore(suite).save(configuration);
        manager = PlayerManager::make(PlaybackStore(suite), false, [this] { return screens; });
        drain();
        if (open)
            openModel(openedOn);
    }
    // Each call builds a new model and a new favourites object. Recents are passed on as they are,
    // so they stay null unless the test has set them.
    void openModel(std::optional<UUID> openedOn = std::nullopt) {
        MenuBarPanelModel::Environment environment;
        environment.loginItem = login;
        environment.launch = [this](const std::vector<std::string>& arguments) {
            launched.push_back(arguments);
            return true;
        };
        environment.openURL = [this](const std::string& url) {
            opened.push_back(url);
            return true;
        };
        environment.showAlert = [this](const std::string& message) { alerts.push_back(message); };
        // Read at each call, so a test can flip the field after the model is made.
        environment.reduceMotion = [this] { return reduceMotion; };
        environment.pauseReason = [] { return std::optional<std::string>(); };
        environment.settings = &settings;
        environment.performanceSources = PerformanceMonitor::Sources{
            [this] {
                // Counted in the uptime source alone, so that one reading is not counted three
                // times.
                ++samples;
                return uptime;
            },
            [this] { return cpuTime; }, [] { return std::optional<std::uint64_t>(150 * 1024 * 1024); }};
        environment.agentBundle = agentBundle;
        environment.clock = &clock;
        favorites = FavoriteWallpapers::make(suite, clock);
        // The mirror is set before the model is made, so the model starts out with it; changing
        // favoritesMirror later affects only the next openModel().
        if (favoritesMirror)
            favorites->setMirror(*favoritesMirror); // as the main application writes it
        model = MenuBarPanelModel::make(
            manager, recents, favorites, PlaybackStore(suite), openedOn, [this] { ++appOpenings; },
            environment);
        drain();
    }
    // Changes the configuration of the running manager, unlike start(), which makes a new one. The
    // drain lets observers catch up.
    void commit(const PlayerConfiguration& configuration) {
        manager->commit(configuration);
        drain();
    }
    std::vector<std::string> queueIDs() const {
        std::vector<std::string> ids;
        for (const auto& entry : model->queue.get())
            ids.push_back(entry.id);
        return ids;
    }
    std::vector<SurfaceID> pageIDs() const {
        std::vector<SurfaceID> ids;
        for (const auto& page : model->surfaces.get())
            ids.push_back(page.id);
        return ids;
    }

    // Declared first so that the directory outlives the members whose files are in it.
    platform::foundation::TemporaryDirectory folder{"menu-bar-panel"};
    platform::foundation::UserDefaults suite;
    SharedSettings settings;
    // Time stands still until a test advances it.
    platform::core::ManualClock clock;
    std::vector<ScreenRef> screens;
    std::shared_ptr<PlayerManager> manager;
    std::shared_ptr<RecentWallpapers> recents;
    std::shared_ptr<FavoriteWallpapers> favorites;
    // The signed-in user's favourites the next model sees; without them there is no heart.
    std::optional<FavoriteWallpapers::Mirror> favoritesMirror;
    std::shared_ptr<MenuBarPanelModel> model;
    std::shared_ptr<FakePanelLoginItem> login = std::make_shared<FakePanelLoginItem>();
    std::filesystem::path agentBundle = "/Applications/Marivolt.app/Contents/Resources/MarivoltWallpaper.app";
    std::vector<std::vector<std::string>> launched;
    std::vector<std::string> opened, alerts;
    bool reduceMotion = false;
    // Readings handed to the performance monitor through closures; a test changes them between
    // samples.
    double uptime = 100, cpuTime = 1;
    int appOpenings = 0;
    int samples = 0; // performance readings taken
};

} // namespace marivolt::wallpaper::testing
