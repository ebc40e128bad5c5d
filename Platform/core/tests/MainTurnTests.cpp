// A stretch of one thread's work: its number, the same throughout its nested scopes, 0 outside,
// another for each stretch and for a renewal, and none on a thread that opened none.
#include "Platform/core/MainTurn.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace platform::core {
namespace {

TEST(MainTurn, AStretchHasOneNumberThroughItsScopesAndEachStretchOrRenewalANewOne) {
    EXPECT_EQ(MainTurn::current(), 0u);
    MainTurn::renew();
    EXPECT_EQ(MainTurn::current(), 0u) << "nothing to renew outside a stretch";
    std::uint64_t first = 0;
    {
        MainTurn::Scope outer;
        first = MainTurn::current();
        EXPECT_NE(first, 0u);
        {
            MainTurn::Scope inner;
            EXPECT_EQ(MainTurn::current(), first) << "a nested scope is the same stretch";
        }
        EXPECT_EQ(MainTurn::current(), first);
        std::uint64_t elsewhere = 1;
        std::thread([&] { elsewhere = MainTurn::current(); }).join();
        EXPECT_EQ(elsewhere, 0u) << "another thread is in no stretch";
        MainTurn::renew();
        EXPECT_NE(MainTurn::current(), first);
        EXPECT_NE(MainTurn::current(), 0u);
    }
    EXPECT_EQ(MainTurn::current(), 0u);
    MainTurn::Scope next;
    EXPECT_NE(MainTurn::current(), first);
    EXPECT_NE(MainTurn::current(), 0u);
}

} // namespace
} // namespace platform::core
