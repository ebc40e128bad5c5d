/*
 * Lets tests run a real manager without real screens or user settings. A test fills the screen
 * list with connect(), saves a starting configuration with seed() and then calls start(); the
 * manager asks for the screens through a callback, so later edits to the list count at its next
 * rebuild. Results are read from the manager's published values, from the store or from the log.
 * The log sink and threshold belong to the whole process, so the constructor replaces them and the
 * destructor puts them back.
 */
#pragma once

// A player manager over a playback store in a temporary folder, a screen list the test edits,
// and a log sink that keeps every line the manager writes.

#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace marivolt::testing {

inline platform::foundation::UUID displayID(int n) {
    std::string digits = std::to_string(n);
    // Pads to the eight digits a UUID begins with: 3 gives 00000003-0000-4000-8000-000000000000.
    // The min keeps the unsigned subtraction from wrapping for longer numbers.
    digits.insert(0, 8 - std::min<std::size_t>(digits.size(), 8), '0');
    return *platform::foundation::UUID::fromString(digits.substr(0, 8) + "-0000-4000-8000-000000000000");
}

inline ScreenRef makeScreen(int n, std::string name = "Studio", double x = 0, double y = 0) {
    auto screen = std::make_shared<DisplayScreen>();
    screen->uuid = displayID(n);
    screen->localizedName = std::move(name);
    screen->x = x;
    screen->y = y;
    screen->width = 100;
    screen->height = 100;
    return screen;
}

// Built from the id alone, so two calls with the same id give equal items and tests can compare
// whole queues.
inline PlaylistItem wallpaper(const std::string& id) {
    PlaylistItem item;
    item.marivoltId = id;
    item.title = "Title " + id;
    item.url = "file:///library/" + id + ".mov";
    item.thumbnailUrl = "https://cdn.example.com/" + id + ".jpg";
    item.appVersion = "3.1";
    return item;
}

// The index is taken without a range check; tests rely on that to store -1 or a position past the
// end.
inline PlayerQueue queueOf(std::vector<std::string> ids, std::int64_t index = 0) {
    PlayerQueue queue;
    for (const auto& id : ids)
        queue.items.push_back(wallpaper(id));
    queue.index = index;
    return queue;
}

class ManagerTest : public ::testing::Test {
protected:
    using UUID = platform::foundation::UUID;

    ManagerTest()
        : paths(folder.path() / "root"), suite("test.players", folder.path() / "test.players.plist"),
          store(suite) {
        previousThreshold = platform::foundation::SystemLog::threshold();
        platform::foundation::SystemLog::setThreshold(platform::foundation::LogType::debug);
        previousSink = platform::foundation::SystemLog::setSink(sink);
    }
    ~ManagerTest() override {
        // The manager goes first and its queued work runs next, while the store, the folder and
        // the test's sink still exist.
        manager.reset();
        drainMain();
        platform::foundation::SystemLog::setSink(previousSink);
        platform::foundation::SystemLog::setThreshold(previousThreshold);
    }

    static void drainMain() { platform::core::MainExecutor::shared().runUntilIdle(); }

    // Screens 1..count side by side, each with a name of its own.
    void connect(int count) {
        screens.clear();
        // Each screen is 100 wide, so a step of 100 sets them edge to edge: screen 3 starts at x =
        // 200.
        for (int n = 1; n <= count; ++n)
            screens.push_back(makeScreen(n, "Screen " + std::to_string(n), 100.0 * (n - 1)));
    }

    std::shared_ptr<PlayerManager> start(PlayerManager::ScreenEvents events = {}) {
        manager = PlayerManager::make(
            store, false, [this] { return screens; }, std::move(events));
        return manager;
    }

    // Saves a configuration as if another build had written it, before the manager starts.
    void seed(const PlayerConfiguration& configuration) { store.save(configuration); }

    // Searches everything since the last sink->clear(), so a match can stem from an earlier step
    // of the same test.
    bool logged(const std::string& text) const {
        const auto entries = sink->entries();
        return std::any_of(entries.begin(), entries.end(),
                           [&](const auto& e) { return e.message.find(text) != std::string::npos; });
    }

    PlayerConfiguration stored() const { return store.configuration(); }

    // Declaration order matters: paths and suite are built from folder, and store from suite.
    // Destruction runs backwards, so the folder outlasts them.
    platform::foundation::TemporaryDirectory folder;
    platform::foundation::Paths::ScopedOverride paths;
    platform::foundation::UserDefaults suite;
    PlaybackStore store;
    std::vector<ScreenRef> screens;
    std::shared_ptr<platform::foundation::MemoryLogSink> sink =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink;
    platform::foundation::LogType previousThreshold{};
    std::shared_ptr<PlayerManager> manager;
};

} // namespace marivolt::testing
