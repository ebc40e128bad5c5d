/*
 * Checks how WindowCoverageMonitor measures which displays are covered by windows, over a fake
 * window server and a manual clock. Where the server announces its changes, the monitor waits
 * until 0.3 s after the last one and runs no timer; otherwise it measures every 5 s, or every
 * second once a display is covered by nine tenths or more. Measuring begins with the first
 * subscription and ends with the last unsubscription or with the monitor itself. One measurement
 * runs two closures that each read the window list, so the server's read count rises by two per
 * measurement.
 */
#include "MarivoltWallpaper/Players/CoverageMonitor.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/PropertyList.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace marivolt;
using namespace marivolt::wallpaper;
using namespace std::chrono_literals;
using platform::foundation::PropertyList;
using platform::graphics::Rect;
namespace psys = platform::system;

namespace {

// A window server whose windows and displays the test sets, optionally announcing its changes,
// and counting how often its window list is read.
class FakeWindowServer final : public psys::WindowServer {
public:
    explicit FakeWindowServer(bool announces) : announces_(announces) {}

    // Ignores both arguments and gives the whole list in the order the test set it. The
    // dictionaries use the same keys as the real window list, so the snapshot code is tested along
    // with the monitor.
    std::optional<PropertyList::Array> windowList(std::uint32_t, std::uint32_t) override {
        ++reads;
        PropertyList::Array list;
        for (const auto& w : windows) {
            list.push_back(
                PropertyList::Dictionary{{psys::windowOwnerPIDKey, std::int64_t(w.ownerPID)},
                                         {psys::windowLayerKey, w.layer},
                                         {psys::windowAlphaKey, w.alpha},
                                         {psys::windowBoundsKey, psys::boundsDictionary(w.bounds)}});
        }
        return list;
    }
    std::vector<std::uint32_t> activeDisplayList() override {
        std::vector<std::uint32_t> ids;
        for (const auto& d : displays) {
            ids.push_back(d.id);
        }
        return ids;
    }
    std::optional<Rect> displayBounds(std::uint32_t id) override {
        for (const auto& d : displays) {
            if (d.id == id) {
                return d.bounds;
            }
        }
        return std::nullopt;
    }
    // An empty result means that this server cannot announce changes, and the monitor then has to
    // measure on a timer.
    std::optional<platform::reactive::AnyPublisher<psys::WindowServerChange>> changes() override {
        if (!announces_) {
            return std::nullopt;
        }
        return subject.eraseToAnyPublisher();
    }
    // Sends the announcement whatever the constructor was told; if the server does not announce,
    // nobody was given the subject and the call has no effect.
    void announce(psys::WindowServerChange change = psys::WindowServerChange::windows) {
        subject.send(change);
    }

    std::vector<DisplayCoverage::Window> windows;
    std::vector<DisplayCoverage::Display> displays;
    int reads = 0;
    platform::reactive::PassthroughSubject<psys::WindowServerChange> subject;

private:
    bool announces_;
};

constexpr std::int32_t kOther = 4242;
// The two displays touch at x = 1000 without overlapping, so a window that fills the left one
// covers nothing of the right one.
const Rect kLeft(0, 0, 1000, 500);
const Rect kRight(1000, 0, 800, 600);

// The monitor over a fake server on the manual clock, with what its subscribers received.
struct MonitorFixture {
    explicit MonitorFixture(bool announces) : server(std::make_shared<FakeWindowServer>(announces)) {
        // Moving the clock then also runs the work queued on the main executor, so a test can
        // check results directly after advance().
        clock.setDrainsMainExecutor(true);
        server->displays = {{7, kLeft}, {9, kRight}};
        // The closures capture this and read the server and the ignored set anew at each
        // measurement, so a test can change either at any time. For the same reason the fixture
        // has to stay where it was built.
        monitor = WindowCoverageMonitor::make(
            [this] {
                auto s = DisplayCoverage::snapshot(*server);
                return DisplayCoverage::coveredDisplays(s.windows, s.displays, 1, false);
            },
            [this] {
                auto s = DisplayCoverage::snapshot(*server);
                return DisplayCoverage::coverageFractions(s.windows, s.displays, 1, ignored);
            },
            [this] { return server->changes(); }, &clock);
        coveredSink = monitor->coveredDisplays().sink([this](const auto& v) { covered.push_back(v); });
        fractionsSink = monitor->coveredFractions().sink([this](const auto& v) { fractions.push_back(v); });
    }
    // Windows covering `share` of the left display from the top.
    void coverLeft(double share) { server->windows = {{kOther, 0, 1, Rect(0, 0, 1000, 500 * share)}}; }

    // The order of these members matters. They are destroyed from the last to the first: the sinks
    // go before the vectors they append to, and the monitor goes before the set, the server and
    // the clock it uses.
    platform::core::ManualClock clock;
    std::shared_ptr<FakeWindowServer> server;
    // Only the closure for the fractions uses this set; the one for covered displays counts these
    // owners like the others.
    std::set<std::int32_t> ignored;
    std::shared_ptr<WindowCoverageMonitor> monitor;
    std::vector<std::set<std::uint32_t>> covered;
    std::vector<CoverageMonitor::Fractions> fractions;
    platform::reactive::AnyCancellable coveredSink, fractionsSink;
};

} // namespace

TEST(CoverageMonitor, SubscriptionsAreCountedAndOnlyTheFirstMeasures) {
    MonitorFixture f(false);
    // An unsubscribe too many must not push the count below zero, or the next subscription would
    // not be seen as the first.
    f.monitor->unsubscribe(); // without a subscription: nothing
    EXPECT_EQ(f.monitor->subscriberCount(), 0);
    EXPECT_EQ(f.server->reads, 0);
    EXPECT_EQ(f.clock.pendingTimerCount(), 0u);

    f.monitor->subscribe();
    EXPECT_EQ(f.server->reads, 2); // both measurements at once
    EXPECT_EQ(f.clock.pendingTimerCount(), 1u);
    f.monitor->subscribe();
    EXPECT_EQ(f.monitor->subscriberCount(), 2);
    EXPECT_EQ(f.server->reads, 2);
    EXPECT_EQ(f.clock.pendingTimerCount(), 1u);

    // Where changes are announced, a second subscription follows them no second time.
    MonitorFixture announced(true);
    announced.monitor->subscribe();
    announced.monitor->subscribe();
    announced.server->announce();
    // One announcement leaves one pending measurement, although there are two subscribers.
    EXPECT_EQ(announced.clock.pendingTimerCount(), 1u);
    announced.clock.advance(300ms);
    EXPECT_EQ(announced.server->reads, 4); // the first subscription's and one debounced measurement
}

TEST(CoverageMonitor, NothingCoveredGivesZeroEverywhereAndTheSlowPeriod) {
    MonitorFixture f(false);
    f.monitor->subscribe();
    ASSERT_FALSE(f.fractions.empty());
    // Uncovered displays are listed with 0.0 and not left out; an empty map is what remains after
    // the last unsubscribe.
    EXPECT_EQ(f.fractions.back(), (CoverageMonitor::Fractions{{7, 0.0}, {9, 0.0}}));
    EXPECT_TRUE(f.covered.back().empty());
    EXPECT_EQ(f.monitor->scheduledInterval(), 5.0);
    const int reads = f.server->reads;
    // 100 ms short of the slow period of 5 s, so nothing may have been read yet.
    f.clock.advance(4900ms);
    EXPECT_EQ(f.server->reads, reads);
    f.clock.advance(100ms);
    EXPECT_EQ(f.server->reads, reads + 2);
}

TEST(CoverageMonitor, PeriodFollowsTheMostCoveredDisplay) {
    struct Case {
        double share;
        double interval;
    };
    // The grid has 36 rows: 32 covered rows are 0.889 of the display (slow), 33 are 0.917 (fast).
    for (const Case& c : {Case{0.5, 5.0}, Case{32.0 / 36, 5.0}, Case{33.0 / 36, 1.0}, Case{1.0, 1.0}}) {
        MonitorFixture f(false);
        // Set before subscribing, because the first measurement already chooses the period. A
        // share of 33/36 is a window about 458 high on a display of 500.
        f.coverLeft(c.share);
        f.monitor->subscribe();
        EXPECT_EQ(f.monitor->scheduledInterval(), c.interval) << c.share;
    }
}

TEST(CoverageMonitor, AFractionOfExactlyNineTenthsGivesTheFastPeriod) {
    platform::core::ManualClock clock;
    // Captured by reference in the closure below, so assigning a new map changes what the next
    // measurement returns. That allows exactly 0.9, which the grid of 36 rows cannot produce.
    CoverageMonitor::Fractions value{{1, 0.2}};
    // The empty third argument supplies no source of changes, so this monitor runs on its timer.
    auto monitor = WindowCoverageMonitor::make([] { return std::set<std::uint32_t>{}; },
                                               [&] { return value; }, {}, &clock);
    monitor->subscribe();
    EXPECT_EQ(monitor->scheduledInterval(), 5.0);
    // Display 1 stays at 0.2; a single display at 0.9 is enough, and the limit itself already
    // counts as fast.
    value = {{1, 0.2}, {2, 0.9}};
    clock.advance(5s); // the crossing measurement switches the period
    EXPECT_EQ(monitor->scheduledInterval(), 1.0);
    value = {{1, 0.0}};
    // The fast period is in force, so one second is enough for the measurement that returns to the
    // slow one.
    clock.advance(1s);
    EXPECT_EQ(monitor->scheduledInterval(), 5.0);
}

TEST(CoverageMonitor, AnUnchangedMeasurementPublishesNothing) {
    MonitorFixture f(false);
    f.coverLeft(1.0);
    f.monitor->subscribe();
    const auto coveredCount = f.covered.size(), fractionCount = f.fractions.size();
    EXPECT_EQ(f.covered.back(), (std::set<std::uint32_t>{7}));
    const int reads = f.server->reads;
    f.clock.advance(3s); // three firings at the fast period
    // Three measurements with two reads each. The monitor did measure; it only kept the equal
    // results to itself.
    EXPECT_EQ(f.server->reads, reads + 6);
    EXPECT_EQ(f.covered.size(), coveredCount);
    EXPECT_EQ(f.fractions.size(), fractionCount);

    f.server->windows.clear();
    f.clock.advance(1s);
    // One change gives one new value, not one for each measurement.
    EXPECT_EQ(f.covered.size(), coveredCount + 1);
    EXPECT_TRUE(f.covered.back().empty());
    EXPECT_EQ(f.fractions.back(), (CoverageMonitor::Fractions{{7, 0.0}, {9, 0.0}}));
}

TEST(CoverageMonitor, LastUnsubscribeEmptiesTheValuesAndStopsMeasuring) {
    for (bool announces : {false, true}) {
        MonitorFixture f(announces);
        f.coverLeft(1.0);
        f.monitor->subscribe();
        f.monitor->subscribe();
        // With an announcing server this leaves a debounced measurement pending, which the last
        // unsubscribe has to cancel; with the other server the running timer takes its place.
        f.server->announce();
        f.monitor->unsubscribe();
        EXPECT_EQ(f.covered.back(), (std::set<std::uint32_t>{7})) << "one subscriber is left";
        f.monitor->unsubscribe();
        EXPECT_TRUE(f.covered.back().empty());
        EXPECT_TRUE(f.fractions.back().empty());
        // An interval of 0.0 stands for no timer.
        EXPECT_EQ(f.monitor->scheduledInterval(), 0.0);
        EXPECT_FALSE(f.monitor->hasPendingMeasurement());
        EXPECT_FALSE(f.monitor->followsChanges());
        const int reads = f.server->reads;
        f.server->announce();
        // Longer than the slow period and the debounce together, so a timer or measurement left
        // behind would show up as further reads.
        f.clock.advance(20s);
        EXPECT_EQ(f.server->reads, reads) << "announces " << announces;
        EXPECT_EQ(f.clock.pendingTimerCount(), 0u);
    }
}

TEST(CoverageMonitor, AnnouncedChangesAreDebouncedAndNoTimerRuns) {
    MonitorFixture f(true);
    f.monitor->subscribe();
    EXPECT_TRUE(f.monitor->followsChanges());
    EXPECT_EQ(f.monitor->scheduledInterval(), 0.0);
    EXPECT_EQ(f.clock.pendingTimerCount(), 0u);
    const int reads = f.server->reads;

    // Five activations within 0.2 s: one measurement 0.3 s after the last.
    f.coverLeft(1.0);
    // Four gaps of 50 ms make 200 ms. The clock does not move after the fifth announcement, so the
    // 300 ms below are counted from the last one. The two kinds of change alternate to show that
    // they share one debounce.
    for (int i = 0; i < 5; ++i) {
        f.server->announce(i % 2 ? psys::WindowServerChange::activeWindow
                                 : psys::WindowServerChange::currentDesktop);
        if (i < 4) {
            f.clock.advance(50ms);
        }
    }
    f.clock.advance(299ms);
    EXPECT_EQ(f.server->reads, reads);
    f.clock.advance(1ms);
    EXPECT_EQ(f.server->reads, reads + 2);
    EXPECT_EQ(f.covered.back(), (std::set<std::uint32_t>{7}));
    // Even a display nearly hidden starts no timer: the next change is announced.
    f.clock.advance(30s);
    EXPECT_EQ(f.server->reads, reads + 2);
    EXPECT_EQ(f.monitor->scheduledInterval(), 0.0);
}

TEST(CoverageMonitor, OwnApplicationsCoverDisplaysButAddNoFraction) {
    MonitorFixture f(false);
    // The covering window now belongs to an ignored owner: the left display is still reported as
    // covered, while its fraction stays at 0.0.
    f.ignored = {kOther};
    f.coverLeft(1.0);
    f.monitor->subscribe();
    EXPECT_EQ(f.covered.back(), (std::set<std::uint32_t>{7}));
    EXPECT_EQ(f.fractions.back(), (CoverageMonitor::Fractions{{7, 0.0}, {9, 0.0}}));
}

TEST(CoverageMonitor, ClosuresDoNothingOnceTheMonitorIsGone) {
    MonitorFixture f(true);
    f.monitor->subscribe();
    f.server->announce();
    std::weak_ptr<WindowCoverageMonitor> weak = f.monitor;
    // Both sinks are released first, so that no subscription of the test has a part in whether the
    // monitor expires.
    f.coveredSink.cancel();
    f.fractionsSink.cancel();
    f.monitor.reset();
    // A measurement is still pending and the server's changes are still followed, so this shows
    // that neither of them owns the monitor.
    EXPECT_TRUE(weak.expired());
    const int reads = f.server->reads;
    // An announcement after the end, and time enough for the debounce, must not reach a closure
    // that measures.
    f.server->announce();
    f.clock.advance(1s);
    EXPECT_EQ(f.server->reads, reads);
}

TEST(CoverageMonitor, ADestroyedMonitorLeavesNothingScheduled) {
    // Destroyed while subscribed: the repeating timer (a server that announces nothing) and the
    // pending measurement (one that announces) both go with it.
    for (const bool announces : {false, true}) {
        MonitorFixture f(announces);
        f.monitor->subscribe();
        if (announces) {
            f.server->announce();
        }
        // In either mode exactly one timer is waiting before the monitor goes, so the zero at the
        // end really comes from its destruction.
        ASSERT_EQ(f.clock.pendingTimerCount(), 1u) << "announces " << announces;
        f.coveredSink.cancel();
        f.fractionsSink.cancel();
        f.monitor.reset();
        EXPECT_EQ(f.clock.pendingTimerCount(), 0u) << "announces " << announces;
    }
}

TEST(CoverageMonitor, DisplaysTakeTheToolkitNumbersByTheirBounds) {
    const std::vector<DisplayCoverage::Display> server{
        {0x41, kLeft}, {0x42, kRight}, {0x43, Rect(0, 600, 10, 10)}};
    using Screens = std::vector<WindowCoverageMonitor::ToolkitScreen>;
    // The toolkit lists its screens in the opposite order, so they can only be matched by equal
    // bounds: the left display 0x41 becomes 800 and the right one 0x42 becomes 900. The result
    // keeps the server's order, and 0x43 drops out because no screen has its bounds.
    EXPECT_EQ(WindowCoverageMonitor::displayNumbers(server, Screens{{900, kRight}, {800, kLeft}}),
              (std::vector<DisplayCoverage::Display>{{800, kLeft}, {900, kRight}}));
    // Without any toolkit screens there is nothing to match, and the server's displays come back
    // with their own numbers instead of an empty list.
    EXPECT_EQ(WindowCoverageMonitor::displayNumbers(server, Screens{}), server);
}
