/*
 * Events tracked through pelwarn::Analytics during a test end up in one recording client, which
 * the test can query by event type. The fixture puts that client in place through the factory and
 * resets the analytics state before and after each test, because that state is shared by the whole
 * process.
 */
#pragma once

// What the tracker tests share: a temporary folder that every path points into, an agent defaults
// suite and an application-group suite inside it, an analytics client that records what it is
// handed, and small builders of displays, wallpapers and queues.

#include "Marivolt/Model/PlayerConfiguration.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "Platform/analytics/AnalyticsClient.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace marivolt::trackers_testing {

using platform::foundation::Json;
using platform::foundation::UUID;

// Keeps tracked events in order of arrival. Identity calls are dropped, and both ids are reported
// as absent.
class RecordingAnalyticsClient final : public platform::analytics::AnalyticsClient {
public:
    void track(platform::analytics::TrackedEvent event) override { events.push_back(std::move(event)); }
    void identify(Json) override {}
    void setUserId(std::optional<std::string>) override {}
    std::optional<std::string> userId() const override { return std::nullopt; }
    std::optional<std::string> deviceId() const override { return std::nullopt; }

    // Returns copies, so a result stays valid when later events make the vector grow.
    std::vector<platform::analytics::TrackedEvent> named(const std::string& name) const {
        std::vector<platform::analytics::TrackedEvent> out;
        for (const auto& event : events)
            if (event.eventType == name)
                out.push_back(event);
        return out;
    }

    std::vector<platform::analytics::TrackedEvent> events;
};

// The number fills the first group: 7 gives 00000007-0000-4000-8000-000000000000. It must be from
// 0 to 99999999, since a sign or a ninth digit would break the UUID's form and leave nothing to
// dereference.
inline UUID displayID(int n) {
    char text[64];
    std::snprintf(text, sizeof text, "%08d-0000-4000-8000-000000000000", n);
    return *UUID::fromString(text);
}

inline PlaylistItem wallpaper(const std::string& id, const std::string& kind = "video") {
    PlaylistItem item;
    item.marivoltId = id;
    item.title = "Title " + id;
    item.url = "file:///library/" + id + ".mov";
    item.thumbnailUrl = "https://cdn.example.com/" + id + ".jpg";
    item.type = MarivoltType::fromRawValue(kind);
    item.appVersion = "3.1";
    return item;
}

inline PlayerQueue queueOf(std::vector<PlaylistItem> items, std::int64_t index = 0) {
    PlayerQueue queue;
    queue.items = std::move(items);
    queue.index = index;
    return queue;
}

class TrackersTest : public ::testing::Test {
protected:
    TrackersTest()
        : paths(folder.path() / "root"),
          agentDefaults("com.pelwarn.Marivolt.Wallpaper", folder.path() / "agent.plist"),
          appGroup("test.group", folder.path() / "group.plist") {
        pelwarn::Analytics::resetForTesting();
        pelwarn::Analytics::setClientFactory(
            [this](std::shared_ptr<platform::analytics::AnalyticsConfiguration>) { return client; });
        pelwarn::Analytics::setup(std::make_shared<platform::analytics::AnalyticsConfiguration>("test"));
    }
    // The factory captures this fixture, so it is dropped here, before the members it refers to
    // are destroyed.
    ~TrackersTest() override { pelwarn::Analytics::resetForTesting(); }

    // Declared first because the paths and both suites are built from it; members are destroyed in
    // reverse order, so the folder also goes last.
    platform::foundation::TemporaryDirectory folder;
    platform::foundation::Paths::ScopedOverride paths;
    platform::foundation::UserDefaults agentDefaults;
    platform::foundation::UserDefaults appGroup;
    std::shared_ptr<RecordingAnalyticsClient> client = std::make_shared<RecordingAnalyticsClient>();
};

} // namespace marivolt::trackers_testing
