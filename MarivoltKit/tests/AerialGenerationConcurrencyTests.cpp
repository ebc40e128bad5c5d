// Tickets issued on one thread while others check them: every check sees a value at least as new
// as any issued before it started, and the newest ticket stays current once issuing stops.
#include "MarivoltKit/Aerials/AerialRepairBudget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using marivolt::AerialRequestGeneration;
using marivolt::AerialRequestTicket;

TEST(AerialGenerationConcurrencyTest, TicketsIssuedWhileOthersCheckThem) {
    auto generation = AerialRequestGeneration::make();
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> issued{0};
    std::atomic<int> staleSeenCurrent{0};
    std::vector<std::thread> checkers;
    AerialRequestTicket first = generation->next();
    issued = first.value;
    for (int i = 0; i < 4; ++i) {
        checkers.emplace_back([&, i] {
            AerialRequestTicket held = first;
            while (!done) {
                const std::uint64_t before = issued.load();
                // A ticket older than one issued before the check began is never current.
                if (held.value < before && held.isCurrent())
                    ++staleSeenCurrent;
                if (i % 2 == 0)
                    held = AerialRequestTicket{generation, generation->current()};
            }
        });
    }
    AerialRequestTicket last = first;
    for (int n = 0; n < 20000; ++n) {
        last = generation->next();
        issued = last.value;
    }
    done = true;
    for (auto& thread : checkers)
        thread.join();
    EXPECT_EQ(staleSeenCurrent.load(), 0);
    EXPECT_EQ(last.value, 20001u);
    EXPECT_TRUE(last.isCurrent());
    EXPECT_FALSE(first.isCurrent());
}
