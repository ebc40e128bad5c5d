/*
 * Runs debounce and throttle against a manual clock, so that every delivery time is exact and no
 * test sleeps. The fixture's `run` plays a table of timed events through an operator and returns a
 * timeline of what came out, which the table tests compare with the expected one. The other tests
 * drive the clock by hand to look at completion, cancellation and combined properties.
 */
#include "Platform/core/MainExecutor.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace platform::reactive;
using namespace std::chrono_literals;
namespace core = platform::core;

namespace {

using Timeline = std::vector<std::pair<int, int>>; // (milliseconds from the start, value)

class TimingTest : public ::testing::Test {
protected:
    // The main executor is shared by the whole process; draining it keeps work queued by one test
    // from running in the next.
    void TearDown() override { main.runUntilIdle(); }

    /// Sends each event at its time through `op`, runs to `endMs`, and returns what came out when.
    Timeline run(const std::function<AnyPublisher<int>(AnyPublisher<int>)>& op, const Timeline& events,
                 int endMs) {
        PassthroughSubject<int> subject;
        // One clock serves several runs within a test, so times are counted from here rather than
        // from the clock's zero.
        auto start = clock.now();
        Timeline out;
        auto subscription = op(subject.eraseToAnyPublisher()).sink([&](const int& v) {
            EXPECT_TRUE(core::MainExecutor::isMainThread());
            out.emplace_back(static_cast<int>((clock.now() - start) / 1ms), v);
        });
        for (auto [at, value] : events) {
            // Timers due up to this moment fire before the value is sent. That decides the
            // boundary case: with events at 0 and 100, a debounce of 100 ms delivers 1 at 100
            // before 2 arrives.
            clock.advanceTo(start + std::chrono::milliseconds(at));
            subject.send(value);
        }
        clock.advanceTo(start + std::chrono::milliseconds(endMs));
        return out;
    }

    core::MainExecutor& main = core::MainExecutor::shared();
    core::ManualClock clock;
};

TEST_F(TimingTest, DebounceEmitsTheLastValueOnceTheStreamWasQuietForTheDueTime) {
    struct Case {
        const char* name;
        Timeline events;
        Timeline expected;
    };
    // In the bursts, 2 and 3 each restart the wait, so 3 comes out at 120 + 100 = 220. The 5
    // arrives 99 ms after the 4 and replaces it, coming out at 499.
    const std::vector<Case> cases = {
        {"one value", {{0, 1}}, {{100, 1}}},
        {"bursts", {{0, 1}, {50, 2}, {120, 3}, {300, 4}, {399, 5}, {600, 6}}, {{220, 3}, {499, 5}, {700, 6}}},
        {"exactly the due time apart", {{0, 1}, {100, 2}, {200, 3}}, {{100, 1}, {200, 2}, {300, 3}}},
        {"one ms short each time", {{0, 1}, {99, 2}, {198, 3}, {297, 4}}, {{397, 4}}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        auto out = run([&](AnyPublisher<int> p) { return p.debounce(100ms, main, clock); }, c.events, 1000);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST_F(TimingTest, ThrottleEmitsAtMostOncePerIntervalKeepingTheLatestOrTheFirst) {
    struct Case {
        const char* name;
        bool latest;
        Timeline events;
        Timeline expected;
    };
    const Timeline bursts = {{0, 1}, {10, 2}, {20, 3}, {150, 4}, {160, 5}, {400, 6}};
    // The 1 passes at once and opens a window up to 100. Of 2 and 3 waiting there, "latest" gives
    // 3 and "first" gives 2. That delivery opens the next window, up to 200, which holds 4 and 5.
    // The window after it stays empty, so 6 passes at 400 without delay.
    const std::vector<Case> cases = {
        {"latest", true, bursts, {{0, 1}, {100, 3}, {200, 5}, {400, 6}}},
        {"first", false, bursts, {{0, 1}, {100, 2}, {200, 4}, {400, 6}}},
        {"sparse values pass at once", true, {{0, 1}, {100, 2}, {250, 3}}, {{0, 1}, {100, 2}, {250, 3}}},
        {"five within 50 ms, latest", true, {{0, 1}, {10, 2}, {20, 3}, {30, 4}, {40, 5}}, {{0, 1}, {100, 5}}},
    };
    for (const auto& c : cases) {
        auto out = run([&](AnyPublisher<int> p) { return p.throttle(100ms, main, c.latest, clock); },
                       c.events, 1000);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST_F(TimingTest, DebounceDeliversAWaitingValueBeforeFinishingAndDropsItOnFailure) {
    for (bool fail : {false, true}) {
        PassthroughSubject<int> subject;
        std::vector<int> values;
        std::string end;
        auto s = subject.eraseToAnyPublisher()
                     .debounce(1s, main, clock)
                     .sink([&](const Completion& c) { end = c.isFinished() ? "finished" : "failed"; },
                           [&](const int& v) { values.push_back(v); });
        subject.send(1);
        // Far less than the 1 s wait, so the value is still held back when the completion arrives.
        clock.advance(10ms);
        subject.send(fail ? Completion::failure(std::make_exception_ptr(std::runtime_error("x")))
                          : Completion::finished());
        main.runUntilIdle();
        EXPECT_EQ(values, fail ? std::vector<int>{} : std::vector<int>{1});
        EXPECT_EQ(end, fail ? "failed" : "finished");
        // Finishing early or failing must also remove the timer; otherwise it would stay on the
        // clock after the stream has ended.
        EXPECT_EQ(clock.pendingTimerCount(), 0u);
    }
}

TEST_F(TimingTest, CancellingDropsTheWaitingValueAndItsTimer) {
    PassthroughSubject<int> subject;
    std::vector<int> values;
    auto debounced = subject.eraseToAnyPublisher().debounce(100ms, main, clock).sink([&](const int& v) {
        values.push_back(v);
    });
    auto throttled = subject.eraseToAnyPublisher().throttle(100ms, main, true, clock).sink([&](const int& v) {
        // Multiplied by ten to tell the two sinks apart in one vector: 10 is the throttle's first
        // value, while a 2 or 20 would be one that was still waiting.
        values.push_back(v * 10);
    });
    subject.send(1);
    subject.send(2);
    main.runUntilIdle(); // the throttle's first value
    EXPECT_EQ(values, (std::vector<int>{10}));
    // One timer holds the debounced 2, the other the throttled 2.
    EXPECT_EQ(clock.pendingTimerCount(), 2u);
    debounced.cancel();
    throttled.cancel();
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
    clock.advance(1s);
    EXPECT_EQ(values, (std::vector<int>{10}));
}

TEST_F(TimingTest, DebouncedCombinationOfPublishedPropertiesSettlesOnce) {
    // The shape state holders use: several properties combined, debounced on the main executor.
    Published<int> width{0};
    Published<int> height{0};
    std::vector<int> areas;
    auto s = combineLatest(width.publisher(), height.publisher())
                 .map([](const std::tuple<int, int>& size) { return std::get<0>(size) * std::get<1>(size); })
                 .removeDuplicates()
                 .debounce(100ms, main, clock)
                 .sink([&](const int& area) { areas.push_back(area); });
    width = 1920;
    height = 1080;
    // 1920 * 1080 has waited only 50 of its 100 ms when the size changes again. The wait restarts,
    // and the 100 ms below end it exactly, so neither that area nor the passing 2560 * 1080 is
    // delivered.
    clock.advance(50ms);
    width = 2560;
    height = 1440;
    clock.advance(100ms);
    EXPECT_EQ(areas, (std::vector<int>{2560 * 1440}));
}

} // namespace
