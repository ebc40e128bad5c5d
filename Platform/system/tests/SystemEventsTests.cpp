/*
 * Sends events through FakeSystemEvents and checks what unfiltered and filtered subscribers
 * collect and which lock and screen states the fake reports, then checks that the shared source
 * can be replaced and reset.
 */
#include "Platform/system/SystemEvents.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace platform::system;

TEST(FakeSystemEvents, DeliversEachKindToItsFilteredSubscribersAndTracksStates) {
    auto fake = std::make_shared<FakeSystemEvents>();
    std::vector<SystemEvent> all;
    std::vector<SystemEvent> wakes;
    auto allSub = fake->events().sink([&](const SystemEvent& e) { all.push_back(e); });
    auto wakeSub = fake->events(SystemEvent::didWake).sink([&](const SystemEvent& e) { wakes.push_back(e); });

    // Unknown, not false, until a lock event has been sent.
    EXPECT_EQ(fake->isScreenLocked(), std::nullopt);
    fake->send(SystemEvent::willSleep);
    fake->send(SystemEvent::screenLocked);
    fake->send(SystemEvent::didWake);
    fake->send(SystemEvent::screensDidSleep);

    EXPECT_EQ(all, (std::vector{SystemEvent::willSleep, SystemEvent::screenLocked, SystemEvent::didWake,
                                SystemEvent::screensDidSleep}));
    EXPECT_EQ(wakes, std::vector{SystemEvent::didWake});
    EXPECT_EQ(fake->isScreenLocked(), true);
    EXPECT_EQ(fake->areScreensAsleep(), true);

    fake->send(SystemEvent::screenUnlocked);
    fake->send(SystemEvent::screensDidWake);
    EXPECT_EQ(fake->isScreenLocked(), false);
    EXPECT_EQ(fake->areScreensAsleep(), false);

    // Only the filtered subscription ends here, so the next didWake leaves `wakes` at one entry
    // and still reaches `all`.
    wakeSub.cancel();
    fake->send(SystemEvent::didWake);
    EXPECT_EQ(wakes.size(), 1u);
    EXPECT_EQ(all.back(), SystemEvent::didWake);
}

TEST(SystemEventsShared, IsReplaceableAndDefaultsToASourceThatCanBeSubscribedTo) {
    auto fake = std::make_shared<FakeSystemEvents>();
    SystemEvents::setShared(fake);
    EXPECT_EQ(SystemEvents::shared(), fake);
    // Null drops the replacement, so the next shared() supplies another source; `fake` stays alive
    // here, so the pointers can be compared.
    SystemEvents::setShared(nullptr);
    auto source = SystemEvents::shared();
    ASSERT_NE(source, nullptr);
    auto sub = source->events().sink([](const SystemEvent&) {});
    EXPECT_NE(source, fake);
}
