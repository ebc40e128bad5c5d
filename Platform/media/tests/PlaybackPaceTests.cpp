#include "Platform/media/PlaybackPace.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace platform::media {
namespace {

using namespace std::chrono_literals;
using TimePoint = core::Clock::TimePoint;

// Wake-ups every `step` from `from` for `span`, all late or all in time; returns the end.
TimePoint observe(PlaybackPace& pace, TimePoint from, core::Clock::Duration span, core::Clock::Duration step,
                  bool late, int threads = 2) {
    TimePoint t = from;
    for (; t < from + span; t += step) {
        pace.observe(t, late, threads);
    }
    return t;
}

TEST(PlaybackPaceTest, FallsBehindOnlyOnLatenessThatLasts) {
    struct Case {
        const char* name;
        std::vector<std::pair<core::Clock::Duration, bool>> wakes; // offsets from the start, late
        bool behind;
    };
    std::vector<Case> cases = {
        {"late wake-ups over 300 ms", {{0ms, true}, {100ms, true}, {200ms, true}, {300ms, true}}, true},
        {"three late wake-ups only", {{0ms, true}, {200ms, true}, {400ms, true}}, false},
        {"four, but within 150 ms", {{0ms, true}, {50ms, true}, {100ms, true}, {150ms, true}}, false},
        {"a clock that jumps between them", {{0ms, true}, {1s, true}, {2s, true}, {3s, true}}, false},
        {"one picture in time in between",
         {{0ms, true}, {100ms, true}, {150ms, false}, {200ms, true}, {300ms, true}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackPace pace(PlaybackPace::Rules{}, 8);
        TimePoint start{};
        for (auto [offset, late] : c.wakes) {
            pace.observe(start + offset, late, 2);
        }
        EXPECT_EQ(pace.behind(), c.behind);
        EXPECT_EQ(pace.threads(), c.behind ? 3 : 0);
    }
}

// Back to full decoding after two seconds in time; a relapse soon after doubles that wait, so a
// decoder that keeps up only while it skips switches seldom.
TEST(PlaybackPaceTest, LeavesWithHysteresisThatGrowsOnRelapse) {
    PlaybackPace pace(PlaybackPace::Rules{}, 8);
    TimePoint t = observe(pace, TimePoint{}, 400ms, 50ms, true);
    ASSERT_TRUE(pace.behind());
    t = observe(pace, t, 1900ms, 50ms, false);
    EXPECT_TRUE(pace.behind()) << "1.9 s in time is not enough";
    t = observe(pace, t, 200ms, 50ms, false);
    EXPECT_FALSE(pace.behind());

    t = observe(pace, t, 400ms, 50ms, true);
    ASSERT_TRUE(pace.behind());
    EXPECT_EQ(pace.leaveAfter(), 4s);
    t = observe(pace, t, 3500ms, 50ms, false);
    EXPECT_TRUE(pace.behind());
    t = observe(pace, t, 600ms, 50ms, false);
    EXPECT_FALSE(pace.behind());
    EXPECT_EQ(pace.fallsBehind(), 2);

    // Behind again long after: the wait is back to two seconds.
    t = observe(pace, t, 30s, 500ms, false);
    t = observe(pace, t, 400ms, 50ms, true);
    ASSERT_TRUE(pace.behind());
    EXPECT_EQ(pace.leaveAfter(), 2s);
}

// Threads grow by half (at least one) on falling behind and every second behind, up to the most
// allowed; they stay for the next items until the player kept up for long.
TEST(PlaybackPaceTest, ThreadsGrowWhileBehindAndComeBackAfterKeepingUp) {
    PlaybackPace::Rules rules;
    rules.giveBackAfter = 10s;
    PlaybackPace pace(rules, 7);
    std::vector<int> seen;
    TimePoint t{};
    for (int i = 0; i < 120; ++i, t += 50ms) {
        int now = pace.threads() > 0 ? pace.threads() : 2;
        pace.observe(t, true, now);
        if (seen.empty() || seen.back() != pace.threads()) {
            seen.push_back(pace.threads());
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 3, 4, 6, 7}));

    t = observe(pace, t, 3s, 50ms, false);
    ASSERT_FALSE(pace.behind());
    pace.itemStarted(t);
    EXPECT_EQ(pace.threads(), 7) << "kept up for 3 s only";
    t = observe(pace, t, 8s, 50ms, false);
    pace.itemStarted(t);
    EXPECT_EQ(pace.threads(), 0) << "the next item starts with the default count";
}

// A decoder takes the threads asked at its next key frame only. More are not asked before it
// runs the last ones and has been late with them for a step: asking every second regardless ran
// a 4K decode up to every processor (and the memory of a picture per thread) before the first
// addition had shown what it does.
TEST(PlaybackPaceTest, ThreadsGrowOnlyOnceTheDecoderRunsTheLastOnes) {
    PlaybackPace pace(PlaybackPace::Rules{}, 16);
    int running = 4;
    TimePoint t{};
    std::vector<std::pair<double, int>> asked; // seconds, threads asked
    for (int i = 0; i < 200; ++i, t += 50ms) {
        double seconds = std::chrono::duration<double>(t.time_since_epoch()).count();
        // Key frames every 3 s: the decoder takes what is asked there.
        if (i > 0 && i % 60 == 0 && pace.threads() > 0) {
            running = pace.threads();
        }
        pace.observe(t, true, running);
        if (asked.empty() || asked.back().second != pace.threads()) {
            asked.emplace_back(seconds, pace.threads());
        }
    }
    // Behind at 0.25 s with 4 running: 6 asked. Taken at 3 s, still late: 9 a step later (4 s),
    // taken at 6 s: 13 at 7 s, taken at 9 s: 16 (the most) at 10 s.
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[1].second, 6);
    EXPECT_EQ(asked[2].second, 9);
    EXPECT_NEAR(asked[2].first, 4.0, 0.06);
    EXPECT_EQ(asked[3].second, 13);
    EXPECT_NEAR(asked[3].first, 7.0, 0.06);
    EXPECT_EQ(asked[4].second, 16);
    EXPECT_NEAR(asked[4].first, 10.0, 0.06);
}

// A computer with fewer processors than a 4K decode starts with threads: falling behind keeps
// the threads it runs (it took 4 down to 3 on three processors, a slower decode and a reopen).
TEST(PlaybackPaceTest, FallingBehindNeverTakesThreadsAway) {
    PlaybackPace pace(PlaybackPace::Rules{}, 3);
    observe(pace, TimePoint{}, 3s, 50ms, true, 4);
    ASSERT_TRUE(pace.behind());
    EXPECT_EQ(pace.threads(), 4);
}

} // namespace
} // namespace platform::media
