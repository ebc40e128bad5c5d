/*
 * Runs a real catalog manager against a cloud, a feed, a log and an analytics client that all live
 * inside the test, so data and failures can be planted and the manager's effects read back. The
 * constructor installs the log sink and the analytics client globally before any manager exists,
 * and the destructor lets start-up finish before it takes them out again. A test usually seeds the
 * cloud or the feed, makes the manager, runs one of its tasks and then looks at the kept messages
 * and events. Tasks advance because the helpers pump the main executor until the task is done or
 * 30 seconds have passed.
 */
#pragma once

// A catalog manager over a store in a temporary folder, the local cloud engine of a container of
// its own (failures planted through its fault injector) and a Discover feed served over HTTPS on
// loopback by the test's own server. The log and the analytics events are kept in memory.

#include "CatalogFixtures.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/tests/DiscoverFeedFixtures.hpp"
#include "MarivoltKit/tests/DiscoverFeedServer.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "Platform/analytics/AnalyticsClient.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SystemLog.hpp"

#include <chrono>
#include <mutex>

namespace marivolt::catalogtest {

namespace core = platform::core;
using platform::foundation::LogEntry;
using platform::foundation::LogType;
using platform::foundation::SystemLog;

// Tracking and reading both take the mutex, so events may arrive from another thread. The lookup
// returns copies, which stay valid when more events come in.
class RecordingAnalytics final : public platform::analytics::AnalyticsClient {
public:
    void track(platform::analytics::TrackedEvent event) override {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    void identify(platform::foundation::Json) override {}
    // The user ID is dropped, so userId() reports none even after one has been set.
    void setUserId(std::optional<std::string>) override {}
    std::optional<std::string> userId() const override { return std::nullopt; }
    std::optional<std::string> deviceId() const override { return "device"; }
    std::vector<platform::analytics::TrackedEvent> named(const std::string& name) {
        std::lock_guard lock(mutex);
        std::vector<platform::analytics::TrackedEvent> out;
        for (const auto& event : events)
            if (event.eventType == name)
                out.push_back(event);
        return out;
    }
    std::mutex mutex;
    std::vector<platform::analytics::TrackedEvent> events;
};

// Starts a task on the main executor and pumps that executor from the calling thread until the
// task ends. A task that hangs becomes an exception after 30 seconds and not a stuck test run.
template <class T> T runOnMain(core::Task<T> task) {
    auto handle = core::spawnOnMain(std::move(task));
    core::MainExecutor::shared().runUntil([&handle] { return handle.isDone(); }, std::chrono::seconds(30));
    if (!handle.isDone())
        throw std::runtime_error("the task did not finish");
    // Gives the value or throws the task's own exception; sync() and the tests of failing queries
    // depend on the latter.
    return handle.result();
}

class CatalogManagerTest : public StoreTest {
protected:
    CatalogManagerTest() {
        // The threshold and the sink are global to the process, so the earlier ones are kept for
        // the destructor. Debug level lets the messages of lower levels reach the sink as well.
        previousThreshold_ = SystemLog::threshold();
        SystemLog::setThreshold(LogType::debug);
        previousSink_ = SystemLog::setSink(sink_);
        // The factory has to be in place before setup, which makes its client through it.
        pelwarn::Analytics::setClientFactory(
            [this](std::shared_ptr<platform::analytics::AnalyticsConfiguration>) { return analytics_; });
        pelwarn::Analytics::setup(std::make_shared<platform::analytics::AnalyticsConfiguration>("key"));
        // Drops whatever the setup itself has tracked, so tests count from zero.
        analytics_->events.clear();

        cloud::ContainerSettings settings;
        settings.folder = folder_.path() / "cloud";
        std::filesystem::create_directories(settings.folder);
        // The clock reads now_ at each call, so a test can move the cloud's time after the
        // container has been made.
        settings.now = [this] { return now_; };
        // Waits asked for by the cloud engine return at once and cost the test no real time.
        settings.sleep = [](double) {};
        container_ = cloud::Container::make(CloudKitManager::containerIdentifier, settings);
        library_ = std::make_shared<Library>(store_, [](const std::exception&) {});
        // Nothing is published until a test says so: the manifest is missing (404).
    }
    ~CatalogManagerTest() override {
        // A manager made without waiting may still be in its start-up, which uses the server, the
        // log and other members of this fixture; it must end before they are taken away.
        if (manager_)
            settle();
        pelwarn::Analytics::resetForTesting();
        SystemLog::setSink(previousSink_);
        SystemLog::setThreshold(previousThreshold_);
    }

    cloud::Database& database() { return container_->publicCloudDatabase(); }
    cloud::FaultInjector& faults() { return container_->faults(); }

    std::shared_ptr<platform::net::URLSession> feedSession() {
        auto configuration = DiscoverCatalogV3Transport::makeSessionConfiguration();
        const std::string port = std::to_string(server_.port());
        // Host, port and address: connections to feed.test at the server's port go to loopback
        // without a name lookup. The server's own certificate is accepted through the file set
        // next.
        configuration.resolveOverrides = {"feed.test:" + port + ":127.0.0.1"};
        configuration.trustedCertificatesFile = server_.certificateFile();
        // A kept connection would hold the server's stop for its keep-alive time.
        configuration.reusesConnections = false;
        return std::make_shared<platform::net::URLSession>(configuration);
    }
    // Keeps the feed in DiscoverV3 under the given root. A second loader on the same root
    // therefore finds what the first one stored, and deleting that folder takes the local copy
    // away.
    std::shared_ptr<DiscoverCatalogV3Loader> feedLoader(const std::filesystem::path& root) {
        return DiscoverCatalogV3Loader::make({*platform::foundation::URL::parse(server_.base())},
                                             DiscoverCatalogV3Store(root / "DiscoverV3"),
                                             DiscoverCatalogV3Transport::directFetch(feedSession()), 4);
    }
    // Serves a feed of one wallpaper section (salted so two feeds differ).
    feedfixtures::Feed publishFeed(const std::string& salt = "") {
        feedfixtures::Feed feed;
        // The salt goes into the section's name and its item, "one" giving s-one and onew1. Other
        // content gives another manifest and so another revision.
        feed.add("home", feedfixtures::wallpaperSection("s-" + salt, {salt + "w1"}));
        server_.put("/discover/v3/catalog.json", feed.manifest().toString());
        // Each section is served under the hash of its body; an entry without a body is passed
        // over.
        for (const auto& [entry, body] : feed.entries)
            if (body)
                server_.put("/discover/v3/sections/" + entry.sha256 + ".json", body->toString());
        return feed;
    }
    // The clock is set before the write, so the engine sees this time while it saves, and it stays
    // there until moved again. With allKeys the save overwrites records that already exist, so a
    // changed graph can be uploaded over an old one.
    void seedCloud(const Graph& graph, double at) {
        now_ = Date(at);
        database().modifyRecords(graph.allRecords(), {}, cloud::SavePolicy::allKeys);
    }

    // Makes the manager (start-up starts) and, unless told otherwise, waits for its start-up.
    std::shared_ptr<CatalogManager> makeManager(bool waitForStartUp = true) {
        CatalogManager::Services services;
        services.database = &database();
        services.discoverV3Loader = feedLoader(folder_.path() / "Store");
        services.openURL = [this](const std::string& url) {
            opened_.push_back(url);
            // Reports success without opening anything, and the address is kept for the test to
            // compare.
            return true;
        };
        services.alertShown = alertShown_;
        // A manager already held lives until the new one has been made; a test that needs it gone
        // earlier resets the member first.
        manager_ = CatalogManager::make(library_, nullptr, nullptr, services);
        if (waitForStartUp)
            settle();
        return manager_;
    }
    // Needs a manager. The assertion leaves only this helper, so the calling test is marked as
    // failed but goes on.
    void settle() {
        const auto& startup = manager_->startupTask();
        core::MainExecutor::shared().runUntil([&startup] { return startup.isDone(); },
                                              std::chrono::seconds(30));
        ASSERT_TRUE(startup.isDone());
    }
    // Turns both outcomes into expectations: an error is a failure unless it was expected, and so
    // is a success when an error was expected. The exception never reaches the test.
    void sync(bool force, bool expectFailure = false) {
        try {
            runOnMain(manager_->synchronizeCatalog(force));
            EXPECT_FALSE(expectFailure) << "the synchronisation succeeded";
        } catch (const std::exception& error) {
            EXPECT_TRUE(expectFailure) << error.what();
        }
    }

    // Returns the messages in the order the sink kept them, all of them when no type is given.
    std::vector<std::string> messages(std::optional<LogType> type = std::nullopt) const {
        std::vector<std::string> out;
        for (const auto& entry : sink_->entries())
            if (!type || entry.type == *type)
                out.push_back(entry.message);
        return out;
    }
    // The number of log lines that end with `text` (the tags and location come first).
    int logged(const std::string& text) const {
        int n = 0;
        for (const auto& message : messages())
            n += message.ends_with(text) ? 1 : 0;
        return n;
    }
    // Matches anywhere in a line, for texts whose ending varies; logged() compares the end only,
    // and counts.
    bool loggedContaining(const std::string& text) const {
        for (const auto& message : messages())
            if (message.find(text) != std::string::npos)
                return true;
        return false;
    }
    void clearLog() { sink_->clear(); }

    // The first member here, so the override is in force before the server and the container are
    // made and is lifted after they are gone. The folder belongs to the base class and exists by
    // then.
    platform::foundation::Paths::ScopedOverride paths_{folder_.path() / "root"};
    feedtest::FeedServer server_{folder_.path()};
    std::shared_ptr<cloud::Container> container_;
    Date now_ = Date(800'000'000);
    std::shared_ptr<Library> library_;
    std::shared_ptr<CatalogManager> manager_;
    std::vector<std::string> opened_;
    std::function<void(platform::ui::Alert&)> alertShown_;
    // Made by its initialiser, before the constructor body registers the factory that returns it;
    // the log sink below relies on the same order.
    std::shared_ptr<RecordingAnalytics> analytics_ = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<platform::foundation::MemoryLogSink> sink_ =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink_;
    LogType previousThreshold_ = LogType::default_;
};

} // namespace marivolt::catalogtest
