/*
 * Lets a test drive a real coordinator without windows, downloads or real waiting. A test sets the
 * harness fields, calls start() and then publish(); the coordinator reaches back through callbacks
 * that mostly read those fields at the time of the call, so screens or failing ids can change
 * while it runs. A few settings are copied when the environment is built and must be set before
 * start(). Timed work follows the manual clock, which settle() advances, and the outcome is read
 * from the recorded players, aerial calls and log lines.
 */
#pragma once

// Fakes for the coordinator tests: recording players, a recording aerial manager over a real
// store index in the test's folder, and a harness that builds a coordinator over them with the
// manual clock, a private settings suite and a configuration the test publishes by hand.

#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"
#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace marivolt::wallpaper::testing {

using platform::foundation::UUID;

// The number becomes the first eight hex digits, so 2 gives 00000002-0000-4000-8000-000000000000.
// Equal numbers give equal ids, which lets tests name displays by number. The 36 characters and
// the terminator fit the buffer.
inline UUID displayUUID(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-000000000000", n);
    return *UUID::fromString(text);
}

// The addresses are not fetched here: the harness's resolver goes by the id alone.
inline PlaylistItem video(const std::string& id) {
    PlaylistItem item;
    item.marivoltId = id;
    item.title = "Title " + id;
    item.url = "https://media.example/" + id + ".mov";
    item.thumbnailUrl = "https://media.example/" + id + ".jpg";
    item.type = MarivoltType::video();
    return item;
}

// Without an address the scene gets a file address made from its id.
inline PlaylistItem scene(const std::string& id, MarivoltType type, std::string url = "") {
    PlaylistItem item;
    item.marivoltId = id;
    item.title = "Scene " + id;
    item.url = url.empty() ? "file:///scenes/" + id : url;
    item.thumbnailUrl = "file:///scenes/" + id + ".jpg";
    item.type = std::move(type);
    return item;
}

// The index is stored unchecked, so it is up to the caller to keep it within the items.
inline PlayerQueue queueOf(std::vector<PlaylistItem> items, std::int64_t index = 0) {
    PlayerQueue queue;
    queue.items = std::move(items);
    queue.index = index;
    return queue;
}

// The x position places displays next to each other: with a width of 1920, screenOf(2, 1920)
// begins where a display at 0 ends.
inline ScreenRef screenOf(int n, double x = 0) {
    // The arrangement's display, not the players' `wallpaper::DisplayScreen` of the same name.
    auto screen = std::make_shared<marivolt::DisplayScreen>();
    screen->uuid = displayUUID(n);
    screen->localizedName = "Display " + std::to_string(n);
    screen->x = x;
    screen->width = 1920;
    screen->height = 1080;
    return screen;
}

// Performs nothing and remembers what it was told. The counters count calls, not changes, so
// setting the same role twice gives two role changes.
class FakePlayer final : public CoordinatedPlayer {
public:
    FakePlayer(ScreenRef screen, std::shared_ptr<PlayerModel> model, bool primary)
        : screen(std::move(screen)), model(std::move(model)), primary(primary) {}

    // The flag and the counter are separate so that a repeated destroy shows up as 2 while the
    // player simply stays destroyed.
    void destroy() override {
        ++destroys;
        destroyed = true;
    }
    bool isDestroyed() const override { return destroyed; }
    bool isPrimary() const override { return primary; }
    void setPrimary(bool value) override {
        primary = value;
        ++roleChanges;
    }
    bool advancesLockScreenQueue() const override { return advances; }
    void setAdvancesLockScreenQueue(bool value) override { advances = value; }
    void updateScreen(const ScreenRef& value) override {
        screen = value;
        ++screenUpdates;
    }
    void resetAdvanceTracking() override { ++advanceResets; }
    void triggerSnapshotCapture() override { ++snapshots; }

    ScreenRef screen;
    std::shared_ptr<PlayerModel> model;
    bool primary = false;
    bool advances = false;
    bool destroyed = false;
    int destroys = 0, roleChanges = 0, screenUpdates = 0, advanceResets = 0, snapshots = 0;
};

// The aerial manager as the coordinator sees it: records every request, can hold a request for a
// while on the manual clock, refuses superseded tickets, and writes the display selection into a
// real store index when the store does not show it yet.
class RecordingAerialManager final : public AerialStaging {
public:
    // One request with its arguments copied, so a later change to the caller's values does not
    // alter the record. The unnamed flag of the request is not kept.
    struct Call {
        std::vector<CustomAerialDefinition> staged;
        std::map<std::string, std::string> screens;
        AerialReconcileReason reason;
        bool lockScreenEnabled;
        std::optional<UUID> recovery;
        std::optional<AerialRequestTicket> ticket;
    };

    // The store is declared before the path member and is therefore built first, from the
    // parameter, before the parameter is moved away. Swapping the two declarations would hand the
    // store a moved-from path.
    RecordingAerialManager(std::filesystem::path storePath, platform::core::Clock& clock)
        : store(storePath.string()), storePath(std::move(storePath)), clock(clock) {}

    AerialSystemMode mode() const override { return systemMode; }
    std::vector<std::filesystem::path> monitoredURLs() const override {
        return {storePath, storePath.parent_path()};
    }
    // The parameters are taken by value, so they stay alive in the coroutine while it is
    // suspended.
    platform::core::Task<AerialReconciliationResult>
    validateAndRepair(std::vector<CustomAerialDefinition> stagedAerials,
                      std::map<std::string, std::string> screens, AerialReconcileReason reason, bool,
                      bool lockScreenEnabled, std::optional<UUID> recovery,
                      std::optional<AerialRequestTicket> ticket) override {
        // Recorded before any waiting, so a test can see a request that is still being held.
        calls.push_back(Call{stagedAerials, screens, reason, lockScreenEnabled, recovery, ticket});
        ++running;
        if (holdFor.count() > 0) {
            // Like the real staging, a running request does not stop when its task is cancelled.
            auto* timer = &clock;
            // Clock and duration are copied into locals, so the callback that starts the wait does
            // not depend on this object.
            auto hold = holdFor;
            auto wait = [timer, hold](platform::core::Continuation<void> continuation) {
                auto shared = std::make_shared<platform::core::Continuation<void>>(std::move(continuation));
                timer->callAfter(hold, [shared] { shared->resume(); });
            };
            co_await platform::core::withContinuation<void>(wait);
        }
        --running;
        // Checked after the hold: a request superseded while it waited throws here and writes
        // nothing. The running count has already been lowered, so the exception leaves it correct.
        if (ticket && !ticket->isCurrent()) {
            throw AerialRequestSupersededError(ticket->value);
        }
        AerialReconciliationResult result;
        // Writes only if the test asked for it, displays were given and the store does not show
        // them yet. A repeat of a selection already in place therefore reports no change.
        if (writesStore && !screens.empty() && !store.isConfiguredForAerials(screens)) {
            co_await store.setWallpapersForDisplays(screens);
            result.selectionChanged = true;
        }
        result.message = "ok";
        co_return result;
    }

    WallpaperManager store;
    std::filesystem::path storePath;
    // Held by reference, so the clock must outlive the manager; the harness declares its clock
    // first.
    platform::core::Clock& clock;
    AerialSystemMode systemMode = AerialSystemMode::modern;
    // Zero means that a request does not wait at all.
    std::chrono::nanoseconds holdFor{0};
    bool writesStore = false;
    // Requests that have been recorded and not yet released from the hold, so 2 means two overlap.
    int running = 0;
    std::vector<Call> calls;
};

// A coordinator over fakes. Build it with start() after setting the fields.
class CoordinatorHarness {
public:
    // Building the settings calls suite(), which needs the folder, so the folder must stay
    // declared before the settings.
    CoordinatorHarness() : settings(std::make_shared<SharedSettings>(suite())) {
        aerials = std::make_shared<RecordingAerialManager>(folder.path() / "Store" / "Index.plist", clock);
        configuration.surfaces.desktopAnimatedByDefault = true;
    }
    // The coordinator goes first, then the queued work runs out while the fields its callbacks use
    // still exist. Left to a later time, that work could reach a destroyed harness.
    ~CoordinatorHarness() {
        coordinator.reset();
        platform::core::MainExecutor::shared().runUntilIdle();
    }

    platform::foundation::UserDefaults suite() {
        return platform::foundation::UserDefaults("coordinator-tests", folder.path() / "group.plist");
    }

    // The callbacks capture the harness and read its fields on each call. The system wallpaper
    // flag, the monitor flag and the extension callback are copied instead, so changing them after
    // start() has no effect on the running coordinator.
    PlayerCoordinator::Environment environment() {
        PlayerCoordinator::Environment env;
        env.configuration.current = [this] { return published.get(); };
        env.configuration.configuration = published.publisher();
        env.configuration.arrangementItemCount = arrangement.publisher();
        env.settings = settings;
        env.screensProvider = [this] { return screens; };
        env.mainScreenIDProvider = [this] { return mainScreen; };
        // Counts the call before the delay, and fails only after it, so a failing item takes as
        // long as a good one. The item is a reference that is read after the wait, so the caller
        // must keep it alive until the task ends. The returned file is named but not created.
        env.resolveVideoURL = [this](const PlaylistItem& item) -> platform::core::Task<std::string> {
            ++resolveCalls;
            if (resolveDelay.count() > 0) {
                co_await platform::core::sleepFor(resolveDelay, clock);
            }
            if (failingIDs.count(item.marivoltId)) {
                throw std::runtime_error("no copy of " + item.marivoltId);
            }
            co_return "file://" + (folder.path() / "cache" / (item.marivoltId + ".mov")).string();
        };
        env.makePlayer = [this](const ScreenRef& screen, const std::shared_ptr<PlayerModel>& model,
                                bool primary) {
            auto player = std::make_shared<FakePlayer>(screen, model, primary);
            // The extra reference keeps a player readable after the coordinator has dropped it,
            // for instance to check its destroy count.
            made.push_back(player);
            return player;
        };
        env.managesSystemWallpaper = managesSystemWallpaper;
        env.aerialManager = [this](AerialSystemMode) -> std::shared_ptr<AerialStaging> { return aerials; };
        env.supportedSceneKinds = [] { return std::set<std::string>{"threejs", "shader"}; };
        env.reduceMotion = [this] { return reduceMotion; };
        // Gives a path for whatever name it gets, whether or not a file is there.
        env.stillImagePath = [this](const std::string& name) -> std::optional<std::filesystem::path> {
            return folder.path() / "StillImages" / name;
        };
        env.clock = &clock;
        env.log = [this](PlayerCoordinator::LogLevel level, const std::string& line) {
            // Text and level are appended together, so the same index in both lists belongs to one
            // message.
            lines.push_back(line);
            levels.push_back(level);
            // Echoes the log only on request. The time is cut to its last five digits to keep
            // lines short, so 123456 ms prints as 23456.
            if (std::getenv("COORDINATOR_TEST_LOG"))
                std::fprintf(stderr, "[%lld ms] %s\n",
                             (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                                 clock.now().time_since_epoch())
                                     .count() %
                                 100000,
                             line.c_str());
        };
        env.startsWallpaperMonitor = startsMonitor;
        env.extensionShowsOn = extensionShowsOn;
        return env;
    }

    // On a second call the new coordinator is made before the old one is released, and both share
    // the recorded lists.
    PlayerCoordinator& start() {
        coordinator = PlayerCoordinator::make(environment());
        return *coordinator;
    }

    // Publishes a configuration and lets the coalesced reconcile run.
    void publish(const PlayerConfiguration& value) {
        published = value;
        settle();
    }
    // Queued work runs first so that the timers it starts exist when the clock moves. The span
    // must cover the delays a test sets: with a resolve delay of one second, the default 200 ms is
    // not enough.
    void settle(std::chrono::milliseconds span = std::chrono::milliseconds(200)) {
        platform::core::MainExecutor::shared().runUntilIdle();
        clock.advance(span);
    }

    // Matches only at the start of a line, so a message containing the text further on is not
    // counted. An empty prefix counts all lines.
    int count(const std::string& prefix) const {
        return static_cast<int>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }
    // Throws if the display has no player. The cast holds because the harness's factory makes only
    // fake players.
    FakePlayer& player(int display) {
        return static_cast<FakePlayer&>(*coordinator->players.get().at(displayUUID(display)));
    }
    // Returns null for a display without a model, so a test can check for absence here, unlike
    // with player().
    std::shared_ptr<PlayerModel> model(int display) {
        auto models = coordinator->playerModels.get();
        auto found = models.find(displayUUID(display));
        return found == models.end() ? nullptr : found->second;
    }

    // Members are built in this order and destroyed in reverse: the settings and the aerial store
    // live in this folder and the aerial manager refers to the clock, so both come before them.
    platform::foundation::TemporaryDirectory folder;
    platform::core::ManualClock clock;
    std::shared_ptr<SharedSettings> settings;
    std::shared_ptr<RecordingAerialManager> aerials;
    // A draft for the test to edit. The coordinator sees it only once it is passed to publish();
    // until then the published value is a default configuration.
    PlayerConfiguration configuration;
    platform::reactive::Published<PlayerConfiguration> published{PlayerConfiguration{}};
    platform::reactive::Published<std::size_t> arrangement{0};
    std::vector<ScreenRef> screens;
    std::optional<UUID> mainScreen;
    std::chrono::nanoseconds resolveDelay{0};
    std::set<std::string> failingIDs;
    int resolveCalls = 0;
    bool managesSystemWallpaper = true;
    bool reduceMotion = false;
    bool startsMonitor = false;
    std::function<bool(const std::vector<UUID>&)> extensionShowsOn;
    std::vector<std::shared_ptr<FakePlayer>> made;
    std::vector<std::string> lines;
    std::vector<PlayerCoordinator::LogLevel> levels;
    std::shared_ptr<PlayerCoordinator> coordinator;
};

// Individual mode: each display plays its own queue.
inline PlayerConfiguration individualConfiguration(const std::vector<std::pair<int, PlaylistItem>>& desktops,
                                                   PlaybackState state = PlaybackState::playing) {
    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::individual;
    configuration.playbackState = state;
    // Each pair becomes a queue of one item. A display listed twice keeps its last item, and one
    // not listed gets no entry.
    for (const auto& [display, item] : desktops) {
        configuration.individual[displayUUID(display)] = queueOf({item});
    }
    return configuration;
}

// One queue serves all displays, so no display numbers are needed; its index starts at 0.
inline PlayerConfiguration mirroredConfiguration(std::vector<PlaylistItem> items,
                                                 PlaybackState state = PlaybackState::playing) {
    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::mirrored;
    configuration.playbackState = state;
    configuration.mirrored = queueOf(std::move(items));
    return configuration;
}

} // namespace marivolt::wallpaper::testing
