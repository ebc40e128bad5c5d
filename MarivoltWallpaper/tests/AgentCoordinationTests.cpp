// The daemon coordinator on a fake daemon manager and the manual clock, and the termination
// request's parsing and sender check.
#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "MarivoltWallpaper/Agent/AgentServices.hpp"
#include "MarivoltWallpaper/Agent/DaemonCoordinator.hpp"
#include "MarivoltWallpaper/Agent/RendererService.hpp"
#include "MarivoltWallpaper/Agent/TerminationRequest.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ipc/ProcessTable.hpp"
#include "Platform/reactive/Published.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace marivolt::wallpaper::testing {
namespace {

using platform::core::MainExecutor;
using platform::core::ManualClock;
using platform::system::OperatingSystemVersion;

// Drives the daemon coordinator with a scripted daemon and a clock that moves only when told, then
// checks the termination request's rules on plain data. The fixture hands the coordinator a
// factory for the fake, and each status the fake publishes comes back as a connection setting, a
// polling state and log lines that the tests read. Polling is tested by advancing the clock, after
// the main executor has run the jobs queued by the start. The later tests cover the start order of
// the trackers, the parsing of identifiers and the choice of senders, the last against a fake
// process table and bundles written to disk.
class FakeDaemonManager final : public DaemonManaging {
public:
    // Tests also set this directly, which stands for a daemon that changes by itself between two
    // polls.
    platform::reactive::Published<DaemonStatus> current{DaemonStatus::loading};
    // What each updateStatus() finds, in order; the last one repeats.
    std::vector<DaemonStatus> updates{DaemonStatus::requiresApproval};
    int updateCount = 0;

    DaemonStatus status() const override { return current.get(); }
    platform::reactive::AnyPublisher<DaemonStatus> statusPublisher() const override {
        return current.publisher();
    }
    platform::core::Task<void> updateStatus() override {
        // The count doubles as the index, capped at the last entry: with four updates, calls one
        // to four read entries 0 to 3 and a fifth reads entry 3 again. The list must hold at least
        // one entry, because the size is unsigned and an empty list would make the cap wrap round.
        auto next = updates[std::min<std::size_t>(updateCount, updates.size() - 1)];
        ++updateCount;
        // The count is already raised here, so whatever the new status sets off sees this update
        // counted.
        current.set(next);
        co_return;
    }
    platform::core::TaskHandle<void> reinstall() override {
        return platform::core::spawnOnMain([]() -> platform::core::Task<void> { co_return; });
    }
    platform::core::Task<void> uninstall() override { co_return; }
    platform::core::Task<bool> fixLegacyFilePermissions() override { co_return true; }
    platform::core::Task<bool> killIdleassetsd() override { co_return true; }
};

class DaemonCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override { previous = platform::foundation::SystemLog::setSink(sink); }
    // The order matters: the coordinator goes first, then the jobs it left on the shared executor
    // run while the clock, settings and manager still exist, and only then does the former log
    // sink return. Lines from those last jobs therefore still land in the test's sink.
    void TearDown() override {
        coordinator.reset();
        MainExecutor::shared().runUntilIdle();
        platform::foundation::SystemLog::setSink(previous);
    }

    // A second call replaces the coordinator of the first, which lets one test try several system
    // versions. The factory counts its calls, so a test can tell that no manager was asked for, or
    // that only one was.
    std::shared_ptr<DaemonCoordinator> make() {
        coordinator = DaemonCoordinator::make(
            settings,
            [this] {
                ++made;
                return std::static_pointer_cast<DaemonManaging>(manager);
            },
            clock);
        return coordinator;
    }

    // Counts log entries, not occurrences: an entry that holds the text twice adds one. The sink
    // is never emptied within a test, so the count covers everything logged since SetUp.
    std::size_t lines(const std::string& text) const {
        std::size_t count = 0;
        for (const auto& entry : sink->entries())
            count += entry.message.find(text) != std::string::npos;
        return count;
    }

    // Members are destroyed in reverse order, so the folder outlives the settings stored in it,
    // and the manager and clock outlive the coordinator that uses them.
    platform::foundation::TemporaryDirectory folder{"daemon-coordinator"};
    SharedSettings settings{
        platform::foundation::UserDefaults("test.daemon", folder.path() / "test.daemon.plist")};
    std::shared_ptr<FakeDaemonManager> manager = std::make_shared<FakeDaemonManager>();
    ManualClock clock;
    int made = 0;
    std::shared_ptr<DaemonCoordinator> coordinator;
    std::shared_ptr<platform::foundation::MemoryLogSink> sink =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previous;
};

// On 26.1.0 with nothing forced, start must end without calling the factory, yet still log its
// state summary.
TEST_F(DaemonCoordinatorTest, NotNeededOnCurrentSystems) {
    OperatingSystemVersion::ScopedOverride version({26, 1, 0});
    make()->start();
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(made, 0);
    EXPECT_EQ(lines("macOS 26.0+, no daemon needed"), 2u) << "from start and from the state summary";
    EXPECT_EQ(lines("hasDaemonManager: false"), 1u);
    EXPECT_EQ(lines("daemonStatus: "), 0u);
    // Matches an entry with at least forty equals signs in a row, so exactly one such rule may be
    // logged.
    EXPECT_EQ(lines(std::string(40, '=')), 1u);
}

TEST_F(DaemonCoordinatorTest, NeededOnOlderSystemsOrWhenLegacyIsForced) {
    struct Case {
        OperatingSystemVersion version;
        bool force;
        bool needed;
    } cases[] = {{{15, 6, 0}, false, true}, {{26, 0, 0}, true, true}, {{27, 0, 0}, false, false}};
    for (const auto& c : cases) {
        OperatingSystemVersion::ScopedOverride version(c.version);
        // Written for each case, false included, because the settings are shared by the loop and
        // the true of the second case would otherwise decide the third.
        settings.forceLegacyAerials().set(c.force);
        EXPECT_EQ(make()->shouldInitializeDaemon(), c.needed) << c.version.toString();
    }
}

// Follows one coordinator through approval, loss and renewed polling. The expected counts rest on
// one update at the start and one for each three seconds of clock time while polling.
TEST_F(DaemonCoordinatorTest, PollsUntilApprovedAndAgainAfterADisconnect) {
    OperatingSystemVersion::ScopedOverride version({15, 0, 0});
    manager->updates = {DaemonStatus::requiresApproval, DaemonStatus::requiresApproval,
                        DaemonStatus::requiresApproval, DaemonStatus::connected};
    make()->start();
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(manager->updateCount, 1) << "the first update at once";
    EXPECT_TRUE(coordinator->isPolling());
    EXPECT_FALSE(settings.daemonConnected().get());
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(manager->updateCount, 2);
    // Six seconds hold two polls: the third update still asks for approval and the fourth finds
    // the daemon connected, which ends the polling.
    clock.advance(std::chrono::seconds(6));
    EXPECT_EQ(manager->updateCount, 4);
    EXPECT_TRUE(settings.daemonConnected().get()) << "approved";
    EXPECT_FALSE(coordinator->isPolling());
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(manager->updateCount, 4) << "no polling while connected";

    // The script is replaced before the status drops. With the old list the next poll would read
    // its last entry, connected, and undo the loss; with one entry the index is capped at 0 and
    // the daemon stays unregistered.
    manager->updates = {DaemonStatus::notRegistered};
    manager->current.set(DaemonStatus::notRegistered);
    MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(settings.daemonConnected().get());
    EXPECT_TRUE(coordinator->isPolling()) << "a connected daemon that goes away is polled again";
    // The wait starts over after the loss: the fifth update comes three seconds later, not at once
    // as after the start.
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(manager->updateCount, 5);

    coordinator->initializeDaemon();
    EXPECT_EQ(made, 1) << "one manager only";
    EXPECT_EQ(lines("Daemon manager already exists"), 1u);
}

TEST_F(DaemonCoordinatorTest, AConnectedDaemonNeedsNoPolling) {
    OperatingSystemVersion::ScopedOverride version({15, 0, 0});
    // Both the published status and the first update say connected, so no step of the start gives
    // a reason to poll.
    manager->current.set(DaemonStatus::connected);
    manager->updates = {DaemonStatus::connected};
    make()->start();
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(settings.daemonConnected().get());
    EXPECT_FALSE(coordinator->isPolling());
    EXPECT_EQ(lines("Status is connected, no polling needed"), 1u);
    EXPECT_EQ(lines("daemonStatus: connected"), 1u);
}

// The three steps write into one list, so their order can be compared as a whole. The drain is a
// real one on temporary storage, and its entry comes from a group handler. The executor is not run
// before the check, so the handler must be called within the drain's start, even though the test
// files no report.
TEST(AgentStartTest, TheKeepTrackerStartsAfterTheHeartbeatAndTheHealthDrain) {
    platform::core::ManualClock clock;
    platform::foundation::TemporaryDirectory temp{"agent-start"};
    ExtensionHealthDrain::Environment environment;
    environment.clock = &clock;
    environment.systemEvents = std::make_shared<platform::system::FakeSystemEvents>();
    environment.reportsFolder = temp.path() / "reports";
    environment.shared = platform::foundation::UserDefaults("test.shared", temp.path() / "shared.plist");
    environment.local = platform::foundation::UserDefaults("test.local", temp.path() / "local.plist");
    environment.analyticsEnabled = [] { return false; };
    ExtensionHealthDrain drain(environment);
    std::vector<std::string> order;
    ExtensionHealthDrain::groupHandlers().push_back(
        [&](const auto&) { order.push_back("health reports drained"); });
    AgentTrackerSteps steps;
    steps.startHeartbeat = [&] { order.push_back("heartbeat"); };
    steps.startHealthDrain = [&] { drain.start(); };
    steps.startKeepTracker = [&] { order.push_back("keep tracker"); };
    startTrackersAndHealthDrain(steps);
    // The handlers are static and this one refers to a local list, so it must be gone before the
    // list is.
    ExtensionHealthDrain::groupHandlers().clear();
    EXPECT_EQ(order, (std::vector<std::string>{"heartbeat", "health reports drained", "keep tracker"}));
}

// Each piece between commas stands or falls alone. A space spoils its piece, so "123, 456" gives
// only 123; 2147483648 is one past the largest value and is dropped while its neighbours stay.
// Empty pieces are skipped, and a sign needs digits directly after it.
TEST(TerminationRequestTest, IdentifiersAreCommaSeparatedSigned32BitNumbers) {
    struct Case {
        const char* object;
        std::vector<std::int32_t> expected;
    } cases[] = {
        {"123,456", {123, 456}},
        {"123, 456", {123}},
        {"+7,-8,0", {7, -8, 0}},
        {"2147483647,2147483648,-2147483648", {2147483647, -2147483648}},
        {"", {}},
        {",,12,", {12}},
        {"1a,+,-,+-3,0x10", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminationRequestIdentifiers(c.object), c.expected) << c.object;
}

// The main application of any copy may ask (an older copy's agent is retired by the newer
// application); no other program, no other user, and nobody once the identifier is unknown.
TEST(TerminationRequestTest, OnlyAMainApplicationMayAsk) {
    namespace fs = std::filesystem;
    platform::foundation::TemporaryDirectory temp{"termination-sender"};
    // Writes only the folder and the property list, and no executable file: the processes exist
    // just as entries of the fake table. The returned folder is where their paths are built from.
    auto bundle = [&](const fs::path& at, const std::string& identifier, const std::string& executable) {
        fs::create_directories(at / "Contents" / "MacOS");
        platform::foundation::PropertyList::Dictionary info{{"CFBundleIdentifier", identifier},
                                                            {"CFBundleExecutable", executable}};
        platform::foundation::writeFileAtomically(
            at / "Contents" / "Info.plist",
            platform::foundation::writePropertyList(platform::foundation::PropertyList(info),
                                                    platform::foundation::PropertyListFormat::XML));
        return at / "Contents" / "MacOS";
    };
    const auto current = bundle(temp / "new" / "Marivolt.app", "com.pelwarn.Marivolt", "Marivolt");
    const auto older = bundle(temp / "old" / "Marivolt.app", "com.pelwarn.Marivolt", "Marivolt");
    // The agent's bundle lies inside the application's own, so its path also begins with the
    // application's folder. It must still count as the agent, which means the nearest enclosing
    // bundle decides.
    const auto agentFolder =
        bundle(temp / "new" / "Marivolt.app" / "Contents" / "Resources" / "MarivoltWallpaper.app",
               "com.pelwarn.Marivolt.Wallpaper", "MarivoltWallpaper");
    // Same executable name but another identifier, so the name alone must not be enough.
    const auto stranger = bundle(temp / "Other.app", "com.example.Other", "Marivolt");
    const auto notABundle = temp / "tools";
    fs::create_directories(notABundle);

    auto table = std::make_shared<platform::ipc::FakeProcessTable>();
    auto uid = ::geteuid();
    pid_t app = table->add("Marivolt", current / "Marivolt", uid);
    pid_t oldApp = table->add("Marivolt", older / "Marivolt", uid);
    // Right folder and bundle, but not the executable named in the bundle's property list.
    pid_t helper = table->add("helper", current / "helper", uid);
    pid_t agent = table->add("MarivoltWallpaper", agentFolder / "MarivoltWallpaper", uid);
    pid_t other = table->add("Marivolt", stranger / "Marivolt", uid);
    pid_t loose = table->add("Marivolt", notABundle / "Marivolt", uid);
    const std::optional<std::string> id = "com.pelwarn.Marivolt";
    using Sender = platform::foundation::NotificationBus::Sender;
    struct Case {
        const char* what;
        Sender sender;
        std::optional<std::string> identifier;
        bool accepted;
    } cases[] = {
        {"this copy's application", {app, uid, 0}, id, true},
        {"another copy's application", {oldApp, uid, 0}, id, true},
        {"another executable of the application's folder", {helper, uid, 0}, id, false},
        {"the agent is not the application", {agent, uid, 0}, id, false},
        {"another application", {other, uid, 0}, id, false},
        {"an executable outside any bundle", {loose, uid, 0}, id, false},
        {"another user", {app, uid + 1, 0}, id, false},
        {"a process that is gone", {4242, uid, 0}, id, false},
        {"no identifier: nobody", {app, uid, 0}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // An empty result means accepted; otherwise it holds the reason, which is printed when a
        // case fails.
        auto refusal = terminationSenderRefusal(c.sender, c.identifier, table);
        EXPECT_EQ(!refusal.has_value(), c.accepted) << c.what << ": " << refusal.value_or("accepted");
    }
}

} // namespace
} // namespace marivolt::wallpaper::testing
