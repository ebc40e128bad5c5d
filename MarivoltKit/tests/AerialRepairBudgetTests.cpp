// The repair budget, request generations and the selection guard.
#include "MarivoltKit/Aerials/AerialRepairBudget.hpp"
#include "MarivoltKit/Aerials/AerialSelectionGuard.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using platform::foundation::Date;
using platform::foundation::UUID;

TEST(AerialRepairBudgetTest, TwoRepairsPerSignatureAndRequest) {
    const UUID r1, r2;
    struct Step {
        std::string signature;
        std::optional<UUID> request;
        bool allowed;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::int64_t finalCount;
    };
    // The count belongs to one signature and request pair, so a change in either starts it again
    // at 1. No request is a value of its own: two repairs under nullopt do not use up those of r2.
    const std::vector<Case> cases{
        {"same pair thrice", {{"A", r1, true}, {"A", r1, true}, {"A", r1, false}}, 2},
        {"another signature", {{"A", r1, true}, {"A", r1, true}, {"B", r1, true}}, 1},
        {"no request, then one", {{"A", std::nullopt, true}, {"A", std::nullopt, true}, {"A", r2, true}}, 1},
    };
    for (const auto& c : cases) {
        AerialRepairBudget budget;
        for (const auto& step : c.steps)
            EXPECT_EQ(budget.consume(step.signature, step.request), step.allowed) << c.name;
        // A refused call must not raise the count: three calls for one pair leave it at 2, not 3.
        EXPECT_EQ(budget.attemptCount, c.finalCount) << c.name;
    }
    AerialRepairBudget budget;
    EXPECT_TRUE(budget.consume("A", r1));
    EXPECT_TRUE(budget.consume("A", r1));
    budget.reset();
    EXPECT_TRUE(budget.consume("A", r1));
    EXPECT_TRUE(budget.consume("A", r1));
    // The refund takes the count from 2 to 1, so one more call passes and the next is refused.
    budget.refund(); // the second repair was superseded
    EXPECT_TRUE(budget.consume("A", r1));
    EXPECT_FALSE(budget.consume("A", r1));
    AerialRepairBudget empty;
    // With nothing consumed the count stays at 0; going to -1 would allow a third repair later.
    empty.refund();
    EXPECT_EQ(empty.attemptCount, 0);
}

TEST(AerialRequestGenerationTest, TicketsAreCurrentUntilTheNextOne) {
    auto generation = AerialRequestGeneration::make();
    auto other = AerialRequestGeneration::make();
    const auto first = generation->next();
    EXPECT_EQ(first.value, 1u);
    EXPECT_TRUE(first.isCurrent());
    // Taken from another generation to show that the two are independent: the second ticket below
    // makes `first` stale but leaves this one current.
    const auto elsewhere = other->next();
    const auto second = generation->next();
    EXPECT_FALSE(first.isCurrent());
    EXPECT_TRUE(second.isCurrent());
    EXPECT_TRUE(elsewhere.isCurrent());
    EXPECT_STREQ(AerialRequestSupersededError(0).what(),
                 "Wallpaper request 0 was superseded by a newer request");
    EXPECT_STREQ(AerialRequestSupersededError(7).what(),
                 "Wallpaper request 7 was superseded by a newer request");
}

TEST(AerialSelectionGuardTest, RequestsResetTheGuard) {
    AerialSelectionGuard guard;
    // A fresh guard has observed nothing, which differs from having observed "no request". The
    // first nullopt is therefore a change and the second is not.
    EXPECT_TRUE(guard.observeRequest(std::nullopt));
    EXPECT_FALSE(guard.observeRequest(std::nullopt));
    // Ten calls one second apart, at 1000 to 1009, are enough to start a pause, which the new
    // request below must lift along with the yielded flag.
    for (int i = 0; i < 10; ++i)
        guard.recordReassert("S", Date(1000 + i));
    ASSERT_TRUE(guard.pauseInForce("S", Date(1010)));
    guard.yieldedToUser = true;
    const UUID r1;
    EXPECT_TRUE(guard.observeRequest(r1));
    EXPECT_FALSE(guard.pauseInForce("S", Date(1010)));
    EXPECT_FALSE(guard.yieldedToUser);
    EXPECT_FALSE(guard.observeRequest(r1));
}

TEST(AerialSelectionGuardTest, NineReassertsWithinAMinutePauseForTwoMinutes) {
    struct Case {
        double spacing;
        int calls;
        std::optional<int> pausedAtCall; // 1-based
    };
    // The first call only starts the count, so nine entries need ten calls. At 7 s apart, call 10
    // comes at 63 s and the oldest entry is from 7 s, 56 s old, so all nine count. At 8 s apart
    // that entry would be 64 s old and is dropped; at most eight remain, and no pause comes.
    const std::vector<Case> cases{{1, 10, 10}, {8, 30, std::nullopt}, {7, 10, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spacing);
        AerialSelectionGuard guard;
        std::optional<int> paused;
        for (int call = 1; call <= c.calls; ++call) {
            const Date at(1000 + (call - 1) * c.spacing);
            guard.recordReassert("S", at);
            if (!paused && guard.pausedUntil) {
                paused = call;
                EXPECT_EQ(*guard.pausedUntil, Date(at.timeIntervalSinceReferenceDate() + 120));
                // Starting a pause empties the entries, so the old ones cannot trigger another
                // when it ends.
                EXPECT_TRUE(guard.reasserts.empty());
            }
        }
        EXPECT_EQ(paused, c.pausedAtCall);
    }
    AerialSelectionGuard guard;
    for (int i = 0; i < 10; ++i)
        guard.recordReassert("S", Date(1000 + i));
    const Date tenth(1009);
    // The end is exclusive: the tenth call at 1009 pauses until 1129, so 1128 is still paused and
    // 1129 is not.
    EXPECT_EQ(guard.pauseInForce("S", Date(tenth.timeIntervalSinceReferenceDate() + 119)), Date(1129));
    EXPECT_EQ(guard.pauseInForce("S", Date(tenth.timeIntervalSinceReferenceDate() + 120)), std::nullopt);
    EXPECT_EQ(guard.pauseInForce("T", Date(1010)), std::nullopt);
    // At exactly the end the pause is lifted and the call counts as the first entry.
    guard.recordReassert("S", Date(1129));
    EXPECT_FALSE(guard.pausedUntil);
    EXPECT_EQ(guard.reasserts, std::vector<Date>{Date(1129)});
    // Another signature replaces the count and lifts any pause.
    for (int i = 0; i < 10; ++i)
        guard.recordReassert("S", Date(2000 + i));
    guard.recordReassert("B", Date(2010));
    // The pause of "S" would have run until 2129, but recording "B" at 2010 has already discarded
    // it.
    EXPECT_EQ(guard.pauseInForce("S", Date(2011)), std::nullopt);
    EXPECT_EQ(guard.restartSignature, std::optional<std::string>("B"));
}

TEST(AerialSelectionGuardTest, AnEntryExactlyAMinuteOldIsDropped) {
    AerialSelectionGuard guard;
    guard.recordReassert("S", Date(0)); // starts the count
    guard.recordReassert("S", Date(100));
    guard.recordReassert("S", Date(160));
    // At 160 the entry from 100 is exactly 60 s old and goes, so the window holds only entries
    // younger than a minute.
    EXPECT_EQ(guard.reasserts, std::vector<Date>{Date(160)});
}

TEST(AerialSelectionGuardTest, YieldOnlyToAFreshForeignChoiceWhileTheSettingsRun) {
    const Date now(5000);
    struct Case {
        bool baseline, foreign, settings;
        std::optional<Date> lastWrite;
        bool yields;
    };
    // The last write must be at least 15 s old: 14 s refuses, 15 s yields, and no write at all
    // counts as old enough. The other rows turn off one condition each, and each alone prevents
    // yielding.
    const std::vector<Case> cases{
        {true, true, true, Date(5000 - 14), false}, {true, true, true, Date(5000 - 15), true},
        {true, true, true, std::nullopt, true},     {false, true, true, std::nullopt, false},
        {true, false, true, std::nullopt, false},   {true, true, false, std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AerialSelectionGuard::shouldYield(c.baseline, c.foreign, c.settings, c.lastWrite, now),
                  c.yields);
}
