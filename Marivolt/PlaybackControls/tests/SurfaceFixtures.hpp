#pragma once

// The playback fixture with the services container's two parts the surface views read: a real
// router (the display settings it is asked for) and a real playlist manager over a suite of the
// test's own; and small helpers to read a hosted picker back.

#include "PlaybackFixtures.hpp"

#include "Marivolt/PlaybackControls/SurfacePanel.hpp"
#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Marivolt/Shell/Router.hpp"

namespace marivolt::testing {

class SurfaceTest : public PlaybackTest {
public:
    SurfaceTest()
        : playlistSuite("test.playlists", folder.path() / "test.playlists.plist"),
          router(std::make_shared<Router>(false)) {}

    std::shared_ptr<PlayerManager> startWithApp(const PlayerConfiguration& configuration) {
        auto m = start(configuration);
        PlaylistManager::Environment environment;
        environment.playerManager = [m] { return m; };
        playlists = PlaylistManager::make(playlistSuite, std::nullopt, false, environment);
        app.emplace(router, playlists);
        return m;
    }

    // A new playlist named `name`; its id.
    UUID makePlaylist(const std::string& name) {
        EXPECT_TRUE(playlists->create(name, std::nullopt));
        for (const auto& p : playlists->playlists.get())
            if (p.name == name)
                return p.id;
        ADD_FAILURE() << "no playlist " << name;
        return UUID();
    }

    std::vector<Element> all(const platform::ui::View& root) const {
        std::vector<Element> out;
        elements(root, out);
        return out;
    }
    // The labels of the elements with the button trait (the chips).
    std::vector<std::string> chipLabels(const platform::ui::View& root) const {
        std::vector<std::string> out;
        for (const auto& e : all(root)) {
            const auto* a = platform::ui::accessibilityElement(*e.view);
            if (a && (a->traits & platform::ui::accessibility::button) &&
                a->label.find(", ") != std::string::npos)
                out.push_back(a->label);
        }
        return out;
    }

    platform::foundation::UserDefaults playlistSuite;
    std::shared_ptr<Router> router;
    std::shared_ptr<PlaylistManager> playlists;
    std::optional<PlaybackServices::ScopedAppOverride> app;

    ~SurfaceTest() override {
        // The views go before the services they read.
        for (auto& w : windows)
            w->close();
        windows.clear();
        auto& panel = SurfacePanel::shared();
        if (panel.owner())
            panel.hide(*panel.owner());
        if (auto host = panel.hosting())
            host->setRootView(platform::declarative::AnyView());
        if (panel.window())
            panel.window()->orderOut();
        platform::core::MainExecutor::shared().runUntilIdle();
        app.reset();
        playlists.reset();
    }
};

inline PlayerConfiguration individualConfiguration(const std::vector<std::pair<int, int>>& queues) {
    PlayerConfiguration c;
    c.mode = DisplayMode::individual;
    for (auto [display, items] : queues)
        c.individual[displayID(display)] = queueOf(items, "d" + std::to_string(display) + "-");
    return c;
}

} // namespace marivolt::testing
