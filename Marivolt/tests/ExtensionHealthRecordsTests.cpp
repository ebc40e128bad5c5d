// The extension path's health records in the group suite, on the manual clock with a session
// dictionary of the test's own.
#include "Marivolt/AgentControl/ExtensionHealthRecords.hpp"
#include "Marivolt/AgentControl/ProcessStartTime.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/system/SessionDictionary.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace marivolt;
using platform::foundation::PropertyList;
using platform::system::SessionDictionary;

namespace {

// Members are built in the order they are declared: suite needs the folder's path, and records
// takes suite and clock, so those must stay above it. The source's lambda holds this, so a copy of
// the fixture would go on reading the first one's session.
struct HealthFixture {
    platform::foundation::TemporaryDirectory folder;
    platform::foundation::UserDefaults suite{"group.test", folder.path() / "group.plist"};
    platform::core::ManualClock clock;
    // The source hands out whatever is stored here when it is asked. A test changes the login by
    // assigning another dictionary, and takes the session away with reset().
    std::optional<SessionDictionary> session = SessionDictionary{{"CGSSessionUniqueSessionUUID", "LOGIN-A"}};
    platform::system::ScopedSessionDictionarySource source{[this] { return session; }};
    ExtensionHealthRecords records{suite, clock};

    HealthFixture() { setTime(1'800'000'000); }
    void setTime(double unixSeconds) {
        // The cast from fractional seconds to the system clock's own ticks must be spelled out,
        // because chrono does not turn a floating duration into an integer one implicitly.
        clock.setWallTime(std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(unixSeconds))));
    }
    // Reads the stored list straight from the suite, past the code under test. A missing key gives
    // an empty vector. Each element is dereferenced unchecked, so call this only when the list
    // holds nothing but numbers.
    std::vector<double> restarts() {
        std::vector<double> times;
        if (auto list = suite.array(ExtensionHealthKeys::crashRestarts))
            for (const auto& value : *list)
                times.push_back(*value.real());
        return times;
    }
};

} // namespace

TEST(ExtensionHealthRecordsTest, TheRecordedRendererIsThisProcessOnlyAtItsStartTime) {
    HealthFixture f;
    const pid_t self = ::getpid();
    const auto started = processStartTime(self);
    ASSERT_TRUE(started);
    struct Case {
        const char* name;
        std::optional<std::int64_t> pid;
        std::optional<double> launchedAt;
        bool renderer;
    };
    // A launch time of 0.0 counts as unknown and leaves the decision to the pid alone. The value
    // 2^33 does not fit a 32-bit pid, and its low 32 bits are all zero, so it has to be refused by
    // range and not cut down.
    const std::vector<Case> cases{
        {"nothing recorded", std::nullopt, std::nullopt, false},
        {"this process at its start", self, *started, true},
        {"launch time unknown", self, 0.0, true},
        {"another pid", self + 1, *started, false},
        {"pid 0", 0, std::nullopt, false},
        {"beyond 32 bits", std::int64_t{1} << 33, std::nullopt, false},
        // The identifier reused by a process started one clock tick later is another process.
        {"one tick later", self, *started - 0.01, false},
        {"a second later", self, *started - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share one suite, so an absent value must be removed; otherwise the one from
        // the round before would still be there and decide the case.
        if (c.pid)
            f.suite.set(PropertyList(*c.pid), ExtensionHealthKeys::rendererPID);
        else
            f.suite.removeObject(ExtensionHealthKeys::rendererPID);
        if (c.launchedAt)
            f.suite.set(PropertyList(*c.launchedAt), ExtensionHealthKeys::rendererLaunchedAt);
        else
            f.suite.removeObject(ExtensionHealthKeys::rendererLaunchedAt);
        EXPECT_EQ(f.records.isRecordedRenderer(self), c.renderer);
    }
    // The tolerance lies between these two: 4 ms apart is still the same start, 10 ms apart is
    // not.
    EXPECT_TRUE(isSameProcessStart(100.00, 100.004));
    EXPECT_FALSE(isSameProcessStart(100.00, 100.01));
}

TEST(ExtensionHealthRecordsTest, TheLoginSessionIdentifier) {
    struct Case {
        const char* name;
        std::optional<SessionDictionary> session;
        std::optional<std::string> identifier;
    };
    // The audit id is joined with the boot time, so the expected text is "7-" and that number, or
    // "7-0" when the boot time cannot be read.
    const std::string boot = std::to_string(platform::system::bootTime().value_or(0));
    // The unique session identifier wins when both keys are present. An audit id stored as the
    // string "7" is not converted to a number; it leaves no identifier at all.
    const std::vector<Case> cases{
        {"unique session",
         SessionDictionary{{"CGSSessionUniqueSessionUUID", "U-1"}, {"kCGSSessionAuditIDKey", 7}}, "U-1"},
        {"audit id only", SessionDictionary{{"kCGSSessionAuditIDKey", 7}}, "7-" + boot},
        {"an audit id of another type", SessionDictionary{{"kCGSSessionAuditIDKey", "7"}}, std::nullopt},
        {"no dictionary", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Built anew in each round and gone at its end, because the lambda refers to the loop's
        // own c.
        platform::system::ScopedSessionDictionarySource source([&] { return c.session; });
        EXPECT_EQ(ExtensionHealthRecords::loginSessionIdentifier(), c.identifier) << c.name;
    }
}

TEST(ExtensionHealthRecordsTest, TheCrashMarkerCountsInItsOwnLoginOnly) {
    HealthFixture f;
    EXPECT_FALSE(f.records.extensionCrashedThisLogin());
    f.records.markExtensionCrashedThisLogin();
    EXPECT_EQ(f.suite.string(ExtensionHealthKeys::crashedLogin), std::optional<std::string>("LOGIN-A"));
    EXPECT_TRUE(f.records.extensionCrashedThisLogin());
    // Only the session changes here. The suite still holds "LOGIN-A", so the answer comes from
    // comparing the stored login with the present one at each call.
    f.session = SessionDictionary{{"CGSSessionUniqueSessionUUID", "LOGIN-B"}};
    EXPECT_FALSE(f.records.extensionCrashedThisLogin());
    // Without a session "unknown" is stored, and nothing counts.
    f.session.reset();
    // Overwrites "LOGIN-A". Marker and session are now both unknown, yet that must not pass for a
    // match, or a crash would count in a login nobody can name.
    f.records.markExtensionCrashedThisLogin();
    EXPECT_EQ(f.suite.string(ExtensionHealthKeys::crashedLogin), std::optional<std::string>("unknown"));
    EXPECT_FALSE(f.records.extensionCrashedThisLogin());
}

TEST(ExtensionHealthRecordsTest, ThreeRestartsPerHourAndLogin) {
    HealthFixture f;
    const double t0 = 1'800'000'000;
    EXPECT_TRUE(f.records.recordExtensionRestart());
    f.setTime(t0 + 600);
    EXPECT_TRUE(f.records.recordExtensionRestart());
    f.setTime(t0 + 1200);
    EXPECT_TRUE(f.records.recordExtensionRestart());
    f.setTime(t0 + 1800);
    // The three entries are 1800, 1200 and 600 s old, all within the hour, so the budget is used
    // up.
    EXPECT_FALSE(f.records.recordExtensionRestart());
    EXPECT_EQ(f.restarts(), (std::vector<double>{t0, t0 + 600, t0 + 1200})) << "a refusal writes nothing";
    // Once the oldest is an hour old, the list keeps the last hour's and the new one.
    f.setTime(t0 + 3600);
    // The entry at t0 is exactly 3600 s old and no longer counts. The other two are 3000 and 2400
    // s old, which leaves room for one more.
    EXPECT_TRUE(f.records.recordExtensionRestart());
    EXPECT_EQ(f.restarts(), (std::vector<double>{t0 + 600, t0 + 1200, t0 + 3600}));
    // Another login starts a fresh budget.
    f.session = SessionDictionary{{"CGSSessionUniqueSessionUUID", "LOGIN-B"}};
    // The clock has not moved and three entries are still within the hour, so only the change of
    // login can allow this restart.
    EXPECT_TRUE(f.records.recordExtensionRestart());
    EXPECT_EQ(f.restarts(), std::vector<double>{t0 + 3600});
    EXPECT_EQ(f.suite.string(ExtensionHealthKeys::crashRestartsLogin), std::optional<std::string>("LOGIN-B"));
    // A list that is not all numbers counts as empty.
    f.suite.set(PropertyList(PropertyList::Array{t0 + 3600, "x", t0 + 3600}),
                ExtensionHealthKeys::crashRestarts);
    // Skipping just the "x" would leave two valid times and store three. The single entry expected
    // below shows that the whole list was dropped.
    EXPECT_TRUE(f.records.recordExtensionRestart());
    EXPECT_EQ(f.restarts(), std::vector<double>{t0 + 3600});
}

TEST(ExtensionHealthRecordsTest, CompatibilityAndHeldDisplays) {
    HealthFixture f;
    ::setenv("MARIVOLT_OS_BUILD", "6.1.0-test", 1);
    platform::system::OperatingSystemVersion::ScopedOverride version({26, 1, 0});
    EXPECT_TRUE(f.records.isSystemCompatibleWithExtension());
    // The record matches as a whole text of version and build. A patch number of 0 is left out, so
    // {26, 1, 0} reads as 26.1.
    f.suite.set(PropertyList("Version 26.1 (Build 6.1.0-test)"), ExtensionHealthKeys::incompatibleOS);
    EXPECT_FALSE(f.records.isSystemCompatibleWithExtension());
    {
        // A system update makes the record stale.
        platform::system::OperatingSystemVersion::ScopedOverride update({26, 2, 0});
        EXPECT_TRUE(f.records.isSystemCompatibleWithExtension());
    }
    ::unsetenv("MARIVOLT_OS_BUILD");

    EXPECT_TRUE(f.records.extensionHeldDisplays().empty());
    // The second 1 disappears in the set, and 2^40 is left out alone because it does not fit 32
    // bits. A string among the numbers, as tried below, empties the whole result instead.
    f.suite.set(PropertyList(PropertyList::Array{1, 2, 1, std::int64_t{1} << 40}),
                ExtensionHealthKeys::heldDisplays);
    EXPECT_EQ(f.records.extensionHeldDisplays(), (std::set<std::uint32_t>{1, 2}));
    f.suite.set(PropertyList(PropertyList::Array{1, "2"}), ExtensionHealthKeys::heldDisplays);
    EXPECT_TRUE(f.records.extensionHeldDisplays().empty());
}
