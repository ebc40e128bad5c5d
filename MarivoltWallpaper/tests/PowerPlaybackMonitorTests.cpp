/*
 * Drives PowerPlaybackMonitor with a fake power source, fake system events, a manual clock and
 * settings in a temporary plist, and checks which states it publishes and which pause reasons it
 * gives. A typical test changes a fake or sends a wake, drains the shared main executor so that
 * queued work runs, and then compares the monitor's state or what a Recorder gathered. The delayed
 * second reading after a wake comes only when the test advances the clock. The executor belongs to
 * the whole process, so the fixture also drains it on its way out.
 */
#include "MarivoltWallpaper/Players/PowerPlaybackMonitor.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace marivolt;
using namespace marivolt::wallpaper;
using platform::core::MainExecutor;
using platform::core::ManualClock;
using platform::system::FakePowerSource;
using platform::system::FakeSystemEvents;
using platform::system::kACPowerValue;
using platform::system::kBatteryPowerValue;
using platform::system::kUPSPowerValue;
using platform::system::SystemEvent;
using Source = PowerPlaybackMonitor::Source;
using State = PowerPlaybackMonitor::State;

namespace {

// Member order matters: the settings use the suite and the suite's file lies in the folder, so
// destruction in reverse order removes the folder last.
struct PowerMonitorFixture : ::testing::Test {
    platform::foundation::TemporaryDirectory folder;
    platform::foundation::UserDefaults suite{"test.power", folder.path() / "test.power.plist"};
    SharedSettings settings{suite};
    std::shared_ptr<FakePowerSource> power = FakePowerSource::make(kACPowerValue, false);
    std::shared_ptr<FakeSystemEvents> events = std::make_shared<FakeSystemEvents>();
    ManualClock clock;

    // The body runs before the members are destroyed, so tasks still queued find the fakes and the
    // clock alive, and none of them is left for the next test.
    ~PowerMonitorFixture() override { MainExecutor::shared().runUntilIdle(); }

    // Settings and clock are passed as plain pointers into the fixture, so a monitor must not
    // outlive it. Monitors local to a test body meet this.
    PowerPlaybackMonitor::Environment environment() { return {power, events, &settings, &clock}; }
    // The first argument turns observing on. With false, a monitor keeps the state it was given
    // and never reads the power source.
    std::unique_ptr<PowerPlaybackMonitor> observing() {
        return std::make_unique<PowerPlaybackMonitor>(true, State{Source::unknown, false}, environment());
    }
    // Draining between two changes makes the monitor handle them one at a time; without it, only
    // the last of them might be seen.
    static void drain() { MainExecutor::shared().runUntilIdle(); }
};

// Every state published after subscribing (the current value at subscription left out).
struct Recorder {
    std::vector<State> published;
    // This flag and the list must be declared before the subscription. Members are initialised in
    // declaration order, and the callback already runs while the subscription is being built.
    bool first = true; // before the subscription: the current value arrives while subscribing
    // The callback holds this object's address, so a Recorder has to stay where it was
    // constructed.
    platform::reactive::AnyCancellable subscription;
    explicit Recorder(PowerPlaybackMonitor& monitor)
        : subscription(monitor.state.publisher().sink([this](const State& s) {
              if (first) {
                  first = false;
                  return;
              }
              published.push_back(s);
          })) {}
};

} // namespace

TEST_F(PowerMonitorFixture, PauseReasonWordsTheReasonsWhoseSettingIsOn) {
    // A reason needs both the condition and its setting. Battery with low power mode gives
    // "battery" when only the battery setting is on, and "battery and Low Power Mode" when both
    // are. An unknown source does not count as battery, so with both settings on it can only give
    // "Low Power Mode".
    struct Case {
        State state;
        bool onBattery;
        bool inLowPower;
        std::optional<std::string> expected;
    } cases[] = {
        {{Source::external, false}, false, false, std::nullopt},
        {{Source::external, false}, true, true, std::nullopt},
        {{Source::battery, false}, false, false, std::nullopt},
        {{Source::battery, false}, true, false, "battery"},
        {{Source::battery, true}, true, false, "battery"},
        {{Source::external, true}, false, true, "Low Power Mode"},
        {{Source::battery, true}, false, true, "Low Power Mode"},
        {{Source::battery, true}, true, true, "battery and Low Power Mode"},
        {{Source::unknown, false}, true, true, std::nullopt},
        {{Source::unknown, true}, true, true, "Low Power Mode"},
    };
    for (const auto& c : cases) {
        PowerPlaybackMonitor monitor(false, c.state, environment());
        // Both settings are written in every round, so no case depends on what the one before it
        // left in the suite.
        settings.pauseDesktopOnBattery().set(c.onBattery);
        settings.pauseDesktopInLowPowerMode().set(c.inLowPower);
        EXPECT_EQ(monitor.pauseReason(), c.expected)
            << toString(c.state.source) << " lpm=" << c.state.lowPowerMode << " settings " << c.onBattery
            << "/" << c.inLowPower;
    }
}

TEST_F(PowerMonitorFixture, PauseReasonReadsTheSettingsOnEveryCall) {
    PowerPlaybackMonitor monitor(false, {Source::battery, false}, environment());
    // Nothing is stored yet, and the battery setting then counts as off. The same monitor must
    // answer differently once it is set, without being told.
    EXPECT_EQ(monitor.pauseReason(), std::nullopt);
    settings.pauseDesktopOnBattery().set(true);
    EXPECT_EQ(monitor.pauseReason(), "battery");
}

TEST_F(PowerMonitorFixture, ReadingMapsTheProvidingTypeAndLowPowerMode) {
    // Only the AC and battery values name a known source. UPS power, an unfamiliar string and a
    // missing value all become unknown, while low power mode is carried over whatever the type is.
    struct Case {
        std::optional<std::string> type;
        bool lowPower;
        State expected;
    } cases[] = {
        {kACPowerValue, false, {Source::external, false}},
        {kBatteryPowerValue, true, {Source::battery, true}},
        {kUPSPowerValue, false, {Source::unknown, false}},
        {std::string("Something Else"), false, {Source::unknown, false}},
        {std::nullopt, true, {Source::unknown, true}},
    };
    for (const auto& c : cases) {
        auto source = FakePowerSource::make(c.type, c.lowPower);
        EXPECT_EQ(PowerPlaybackMonitor::readPowerState(*source), c.expected) << c.type.value_or("(none)");
    }
}

TEST_F(PowerMonitorFixture, FirstReadingStandsAndUnknownNeverOverwritesAKnownSource) {
    // Set before the monitor is built, so that its very first reading is the unknown one.
    power->setProvidingPowerSourceType(std::nullopt);
    auto monitor = observing();
    EXPECT_EQ(monitor->state.get(), (State{Source::unknown, false})) << "the first reading may be unknown";
    Recorder recorder(*monitor);

    power->setProvidingPowerSourceType(kBatteryPowerValue);
    drain();
    // Unknown with the same low power mode: battery stays, nothing published.
    power->setProvidingPowerSourceType(std::nullopt);
    drain();
    // Unknown with a change of low power mode: published with the known source.
    power->setLowPowerModeEnabled(true);
    drain();
    // A known source replaces anything.
    power->setProvidingPowerSourceType(kACPowerValue);
    drain();
    // The same reading again publishes nothing.
    power->setProvidingPowerSourceType(kACPowerValue);
    drain();

    // Five changes leave three entries. The missing type and the repeated AC reading add nothing,
    // and low power mode switched on while the type is missing is published as battery with true.
    const std::vector<State> expected = {
        {Source::battery, false},
        {Source::battery, true},
        {Source::external, true},
    };
    EXPECT_EQ(recorder.published, expected);
    EXPECT_EQ(monitor->state.get(), (State{Source::external, true}));
}

TEST_F(PowerMonitorFixture, WakeReadsTwiceAndPublishesOnlyChanges) {
    // Without notifications (they could not be set up), a wake is what brings the news.
    power->setCanObserve(false);
    // Built after observing was disabled, because the monitor registers for changes when it is
    // constructed.
    auto monitor = observing();
    EXPECT_FALSE(monitor->followsPowerSourceChanges());
    Recorder recorder(*monitor);

    power->setProvidingPowerSourceType(kBatteryPowerValue); // changed during sleep
    events->send(SystemEvent::didWake);
    drain();
    EXPECT_EQ(recorder.published, (std::vector<State>{{Source::battery, false}}));

    power->setLowPowerModeEnabled(true); // settles a moment later
    // The second reading is due 500 ms after the wake: at 499 ms there is still one entry, and one
    // more millisecond brings the next.
    clock.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(recorder.published.size(), 1u);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(recorder.published, (std::vector<State>{{Source::battery, false}, {Source::battery, true}}));

    // A wake with nothing changed publishes nothing.
    events->send(SystemEvent::didWake);
    drain();
    // Passes the 500 ms mark, so the second reading is covered as well as the first.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(recorder.published.size(), 2u);
}

TEST_F(PowerMonitorFixture, WakeAfterTheMonitorIsGoneDoesNothing) {
    auto monitor = observing();
    EXPECT_TRUE(monitor->followsPowerSourceChanges());
    EXPECT_EQ(power->observerCount(), 2u);
    EXPECT_EQ(events->subscriberCount(), 1u);
    events->send(SystemEvent::didWake);
    drain();
    // The registrations must be gone as soon as the monitor is, which is why the counts are
    // checked without a drain.
    monitor.reset(); // while the second reading waits
    EXPECT_EQ(power->observerCount(), 0u);
    EXPECT_EQ(events->subscriberCount(), 0u);
    // Counted after the reset, so a rise could only come from the waiting second reading or from
    // the change of source below.
    const int reads = power->sourceReadCount();
    clock.advance(std::chrono::seconds(1));
    power->setProvidingPowerSourceType(kBatteryPowerValue);
    drain();
    EXPECT_EQ(power->sourceReadCount(), reads);
}

TEST_F(PowerMonitorFixture, MonitorNotObservingHoldsItsStateAndRegistersNothing) {
    PowerPlaybackMonitor monitor(false, {Source::battery, true}, environment());
    EXPECT_EQ(power->observerCount(), 0u);
    EXPECT_EQ(events->subscriberCount(), 0u);
    // The fake now differs from the held state in both fields, so a single reading by any of the
    // routes below would show.
    power->setProvidingPowerSourceType(kACPowerValue);
    power->setLowPowerModeEnabled(false);
    events->send(SystemEvent::didWake);
    monitor.refresh();
    drain();
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(monitor.state.get(), (State{Source::battery, true}));
    EXPECT_EQ(power->sourceReadCount(), 0);
}

TEST(PowerMonitorSourceNames, RoundTrip) {
    for (auto source : {Source::external, Source::battery, Source::unknown}) {
        EXPECT_EQ(powerSourceFromString(toString(source)), source);
    }
    EXPECT_EQ(toString(Source::external), "external");
    // An unfamiliar name gives no value at all, which keeps it apart from the valid name of the
    // unknown source.
    EXPECT_EQ(powerSourceFromString("mains"), std::nullopt);
}
