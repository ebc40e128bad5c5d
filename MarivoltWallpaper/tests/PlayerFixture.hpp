/*
 * Wires a real player, store and settings to a clock, window and content that the test controls.
 * configure() writes the queue, start() reads it back to build the model and the player, and a
 * test then changes the store, model, window or clock and lets queued main work run. The
 * environment holds pointers to the members and closures over the fixture, so the player has to be
 * shut down before they go. For the same reason members that others are built from are declared
 * first.
 */
#pragma once

// One display's player on fakes: a window whose occlusion the test sets, fake content views, a
// defaults suite in a temporary folder holding the configuration, a fake system event source, a
// power monitor holding a set state, a settable coverage monitor and the manual clock.

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlaybackSpeed.hpp"
#include "MarivoltWallpaper/Players/PowerPlaybackMonitor.hpp"
#include "MarivoltWallpaper/Players/WallpaperPlayer.hpp"
#include "MarivoltWallpaper/tests/PlayerFakes.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/system/SystemEvents.hpp"

#include <gtest/gtest.h>

namespace marivolt::wallpaper::testing {

class FakeWindow final : public PlayerWindow {
public:
    double alpha = 1;
    bool onScreen = false;
    bool visible = true;
    platform::graphics::Rect windowFrame;
    std::shared_ptr<platform::ui::View> content;
    int orderOuts = 0;
    bool blends = true; // whether a compositor blends the window's alpha

    void setContentView(std::shared_ptr<platform::ui::View> view) override { content = std::move(view); }
    double alphaValue() const override { return alpha; }
    void setAlphaValue(double value) override { alpha = value; }
    bool isOnScreen() const override { return onScreen; }
    void orderFront() override { onScreen = true; }
    void orderOut() override {
        onScreen = false;
        ++orderOuts;
    }
    platform::graphics::Rect frame() const override { return windowFrame; }
    // Ignores the second argument and applies the frame at once.
    void setFrame(const platform::graphics::Rect& frame, bool) override { windowFrame = frame; }
    void assign(const DisplayScreen& screen) override { windowFrame = screen.frame; }
    bool isOcclusionVisible() const override { return visible; }
    bool occlusionWatching = true;
    void setOcclusionWatching(bool watching) override { occlusionWatching = watching; }
    bool fadesOverTheDesktop() const override { return blends; }

    void setVisible(bool now) {
        // Set before the callback, so a listener that asks isOcclusionVisible() sees the new
        // value. The callback runs even when the value is unchanged or watching is switched off.
        visible = now;
        if (onOcclusionStateChange) {
            onOcclusionStateChange();
        }
    }
};

struct PlayerFixture : ::testing::Test {
    using UUID = platform::foundation::UUID;

    platform::core::ManualClock clock;
    // Built from the clock and declared after it, so it is destroyed first.
    platform::core::ScopedDefaultClock scopedClock{clock};
    platform::foundation::TemporaryDirectory temp{"player"};
    // Its file lies in the temporary folder, so the folder is declared earlier and outlives it.
    // The store and the settings below work on this one suite.
    platform::foundation::UserDefaults suite{"test.player", temp / "test.player.plist"};
    PlaybackStore store{suite};
    SharedSettings settings{suite};
    std::shared_ptr<platform::system::FakeSystemEvents> events =
        std::make_shared<platform::system::FakeSystemEvents>();
    std::shared_ptr<SettableCoverageMonitor> coverage = std::make_shared<SettableCoverageMonitor>();
    std::unique_ptr<PowerPlaybackMonitor> power;
    FakeFactory factory;
    // Not owned: the player gets the window, so this is valid only while the player keeps it. It
    // is null until a window is made and then points to the latest one.
    FakeWindow* window = nullptr;
    bool windowsBlend = true; // what the windows made next say of a compositor
    // Read through a closure at each query, so a test can change it while the player runs.
    std::optional<bool> displayAsleep = false;
    UUID display;
    DisplayScreen screen;
    std::shared_ptr<PlayerModel> model;
    std::shared_ptr<MarivoltPlayer> player;
    // Stays null unless a test fills it before start(); the environment then says explicitly that
    // there are no preferences.
    std::shared_ptr<PlaybackSpeedPreferences> speeds;

    PlayerFixture() {
        PowerPlaybackMonitor::Environment powerEnvironment;
        powerEnvironment.settings = &settings;
        power = std::make_unique<PowerPlaybackMonitor>(
            false, PowerPlaybackMonitor::State{PowerPlaybackMonitor::Source::external, false},
            powerEnvironment);
        screen.localizedName = "Display";
        // The same id goes into the model, so a test that excludes this display in the
        // configuration hits this player.
        screen.uuid = display;
        screen.frame = {{0, 0}, {1920, 1080}};
        screen.displayID = 7;
    }

    ~PlayerFixture() override {
        if (player) {
            // Destroyed before the drain, so that work it leaves queued runs while the clock, the
            // store and the other members still exist.
            player->destroy();
        }
        drain();
    }

    // Moves no time; timers wait for advance().
    static void drain() { platform::core::MainExecutor::shared().runUntilIdle(); }
    // Tests read the stored index right after this without a drain, so they count on due timers
    // having taken full effect here.
    void advance(std::chrono::nanoseconds by) { clock.advance(by); }

    // A mirrored configuration playing `items` from index 0 in `mode`.
    PlayerConfiguration configure(std::vector<PlaylistItem> items, PlaybackMode mode,
                                  PlaybackState state = PlaybackState::playing) {
        // Starts from a default configuration, so a second call in one test discards earlier edits
        // such as looping or excluded displays.
        PlayerConfiguration config;
        config.playbackState = state;
        config.mode = DisplayMode::mirrored;
        config.mirrored.items = std::move(items);
        config.mirrored.index = 0;
        config.mirrored.playbackMode = mode;
        store.save(config);
        drain();
        // Read back from the store, so a caller can edit the result and save it again.
        return store.configuration();
    }

    std::int64_t storedIndex() const { return store.configuration().mirrored.index; }

    void setGlobalState(PlaybackState state) {
        ASSERT_TRUE(model) << "start the player first";
        auto config = store.configuration();
        config.playbackState = state;
        // The store is written before the model, so a player that reacts to the model and then
        // reads the configuration finds the new state there.
        store.save(config);
        model->globalPlaybackState = state;
        drain();
    }

    MarivoltPlayer::Environment environment() {
        MarivoltPlayer::Environment env;
        env.store = &store;
        env.settings = &settings;
        env.powerMonitor = power.get();
        env.speedPreferences = speeds;
        // Follows from the null pointer, so the two fields cannot contradict each other.
        env.noSpeedPreferences = !speeds;
        env.systemEvents = events;
        env.coverageMonitor = coverage;
        env.clock = &clock;
        env.isDisplayAsleep = [this](std::uint32_t) { return displayAsleep; };
        // Model frames are taken as window frames (whatever displays the process may have).
        env.windowFrame = [](const platform::graphics::Rect& frame) { return frame; };
        env.makeWindow = [this](const DisplayScreen&) {
            auto made = std::make_unique<FakeWindow>();
            made->blends = windowsBlend;
            // Taken before ownership passes to the player, as the unique pointer is given away on
            // return.
            window = made.get();
            return made;
        };
        env.makePlayerView = [this](const std::string& id, bool captures) {
            // The setting is read each time a view is made, so a test has to change it before that
            // moment.
            return PlayerView::make(id, captures,
                                    factory.environment(&clock, settings.enableAerialCreation().get()));
        };
        return env;
    }

    // Makes the model of the first queue item and the player, and lets it load and reveal.
    void start(bool primary = true, bool presentsWindow = true) {
        auto config = store.configuration();
        auto item = config.mirrored.currentItem().value_or(makeItem("none"));
        model = std::make_shared<PlayerModel>(display, "Display", screen.frame, item, item.url,
                                              item.thumbnailUrl, config.playbackState, false);
        player = MarivoltPlayer::make(screen, model, primary, presentsWindow, environment());
        drain();
        // The two steps add up to 0.52 s on the clock, which tests with timers have to count in.
        advance(std::chrono::milliseconds(20));
        advance(std::chrono::milliseconds(500));
    }
    // Needs a started player. The result is null when the view shows no content.
    std::shared_ptr<FakeContent> current() const {
        return std::dynamic_pointer_cast<FakeContent>(player->playerView()->contentView());
    }
    // Also counts contents the view dropped without disposing them, because the factory still
    // holds them; a result above the expected one reveals such a leak.
    int liveContentViews() const {
        int live = 0;
        for (const auto& made : factory.made) {
            live += made->disposes == 0 ? 1 : 0;
        }
        return live;
    }
};

} // namespace marivolt::wallpaper::testing
