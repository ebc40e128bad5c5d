/*
 * Tests the local analytics client against temporary folders: what it queues and stores, how it
 * follows its shared configuration, and how it limits the queue. Each test builds a configuration
 * through configurationIn(), tracks events and reads them back with queuedEvents().
 */
#include "Platform/analytics/AnalyticsClient.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace platform::analytics {
namespace {

using foundation::Json;

// Returns a shared pointer because the tests go on changing the configuration that the client
// holds.
std::shared_ptr<AnalyticsConfiguration> configurationIn(const std::filesystem::path& folder) {
    auto configuration = std::make_shared<AnalyticsConfiguration>("0123456789abcdef0123456789abcdef");
    configuration->storageDirectory = folder;
    return configuration;
}

TEST(LocalAnalyticsClient, QueuesEventsWithPropertiesAndIdentityInAPrivateFile) {
    foundation::TemporaryDirectory folder;
    auto configuration = configurationIn(folder.path() / "analytics");
    std::string device;
    {
        // The inner block destroys this client before the file is examined and a second client
        // opens the same folder, so what follows rests on stored state alone.
        LocalAnalyticsClient client(configuration);
        client.setUserId("user-7");
        client.track(TrackedEvent("app_launched", Json{{"process", "app"}, {"n", 3}}));
        client.identify(Json{{"app_id", "com.pelwarn.app"}});
        auto events = client.queuedEvents();
        // ASSERT rather than EXPECT: the lines below index into the list and must not run on a
        // shorter one.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].eventType, "app_launched");
        EXPECT_EQ(events[0].eventProperties, (Json{{"process", "app"}, {"n", 3}}));
        EXPECT_EQ(events[0].userId, "user-7");
        EXPECT_TRUE(events[0].deviceId && !events[0].deviceId->empty());
        EXPECT_TRUE(events[0].timeMillis && events[0].insertId);
        EXPECT_EQ(events[1].eventType, "$identify");
        // identify() is queued as an event of its own, with the given properties wrapped in $set.
        EXPECT_EQ(events[1].userProperties, (Json{{"$set", {{"app_id", "com.pelwarn.app"}}}}));
        device = *client.deviceId();
    }
    struct stat info {};
    ASSERT_EQ(::stat((folder.path() / "analytics" / "events.jsonl").c_str(), &info), 0);
    // The mask leaves the permission bits: read and write for the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A new client over the same folder keeps the identity and the queue.
    LocalAnalyticsClient again(configuration);
    EXPECT_EQ(again.deviceId(), device);
    EXPECT_EQ(again.userId(), "user-7");
    // Two, because the identify event is stored along with the tracked one.
    EXPECT_EQ(again.queuedEvents().size(), 2u);
}

TEST(LocalAnalyticsClient, OptOutChangesAtRunTimeThroughTheSharedConfiguration) {
    foundation::TemporaryDirectory folder;
    auto configuration = configurationIn(folder.path());
    LocalAnalyticsClient client(configuration);
    // Changed after the client was built, so the test passes only if the client looks at the
    // configuration on each track() instead of keeping the value it started with.
    configuration->setOptOut(true);
    client.track(TrackedEvent("dropped"));
    configuration->setOptOut(false);
    client.track(TrackedEvent("kept"));
    auto events = client.queuedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventType, "kept");
    EXPECT_FALSE(events[0].eventProperties); // no property map, not an empty one
    EXPECT_FALSE(client.flush());            // no server address: nothing leaves the machine
}

TEST(LocalAnalyticsClient, QueueCapDropsTheOldest) {
    foundation::TemporaryDirectory folder;
    auto configuration = configurationIn(folder.path());
    // With room for two, tracking a, b and c leaves b and c in that order.
    configuration->maxQueuedEventCount = 2;
    LocalAnalyticsClient client(configuration);
    for (const char* name : {"a", "b", "c"}) {
        client.track(TrackedEvent(name));
    }
    auto events = client.queuedEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eventType, "b");
    EXPECT_EQ(events[1].eventType, "c");
}

} // namespace
} // namespace platform::analytics
