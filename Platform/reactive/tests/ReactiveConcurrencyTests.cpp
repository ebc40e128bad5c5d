// Publishers used from several threads at once. Also built into PlatformReactiveTsanTests, so a
// data race in the subjects or operators fails under ThreadSanitizer.
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace platform::reactive;
using namespace std::chrono_literals;
namespace core = platform::core;

namespace {

// Four pool threads send 5000 values each while the test thread builds and drops subscriptions.
// How many values arrive depends on scheduling, so nothing is asserted about `received`; the test
// checks that the subject survives and ends with no subscribers.
TEST(ReactiveConcurrency, SubscribersComeAndGoWhileOtherThreadsSend) {
    PassthroughSubject<int> subject;
    std::atomic<long long> received{0};
    auto senders = core::ThreadPool::make(4, "senders");
    std::atomic<int> sendersDone{0};
    // The senders start once this thread has subscribed, so their sends always meet subscribers
    // coming and going, however the threads are scheduled.
    std::atomic<bool> subscribed{false};
    for (int s = 0; s < 4; ++s) {
        senders->post([&] {
            while (!subscribed.load()) {
                std::this_thread::yield();
            }
            for (int i = 0; i < 5000; ++i) {
                subject.send(i);
            }
            ++sendersDone;
        });
    }
    // Meanwhile this thread keeps subscribing and cancelling.
    do {
        AnyCancellable self;
        self = subject.eraseToAnyPublisher()
                   .map([](int v) { return v + 1; })
                   .removeDuplicates()
                   .sink([&received](const int&) { ++received; });
        auto other = subject.sink([&received](const int&) { ++received; });
        // Set after both sinks exist, so the first value sent already finds two subscribers. Later
        // rounds store the same true again.
        subscribed.store(true);
        std::this_thread::yield();
        // The two subscriptions end in different ways: `self` by an explicit cancel, `other` by
        // its destructor at the end of the round, both possibly in the middle of a send.
        self.cancel();
    } while (sendersDone.load() < 4);
    senders->shutdown();
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(ReactiveConcurrency, CombineLatestAndMergeFedFromTwoThreads) {
    PassthroughSubject<int> left, right;
    std::mutex mutex;
    std::vector<std::tuple<int, int>> combined;
    std::atomic<int> merged{0};
    std::atomic<int> finished{0};
    auto a = combineLatest(left.eraseToAnyPublisher(), right.eraseToAnyPublisher())
                 .sink([&](const Completion&) { ++finished; },
                       [&](const std::tuple<int, int>& value) {
                           // This handler runs on either feeder thread, and a vector, unlike the
                           // atomic counters, needs a lock.
                           std::lock_guard lock(mutex);
                           combined.push_back(value);
                       });
    auto b = left.eraseToAnyPublisher()
                 .merge(right.eraseToAnyPublisher())
                 .sink([&](const Completion&) { ++finished; }, [&](const int&) { ++merged; });
    auto pool = core::ThreadPool::make(2, "feeders");
    for (auto* subject : {&left, &right}) {
        // The pointer is captured by value, because the loop variable is gone by the time the task
        // runs.
        pool->post([subject] {
            for (int i = 1; i <= 2000; ++i) {
                subject->send(i);
            }
            subject->sendFinished();
        });
    }
    pool->shutdown();
    // One completion per sink, not per input: combineLatest and merge each finish after both
    // subjects have.
    EXPECT_EQ(finished.load(), 2);
    EXPECT_EQ(merged.load(), 4000);
    std::lock_guard lock(mutex);
    ASSERT_FALSE(combined.empty());
    // Each side sends in ascending order, so whichever feeder sends last, the final pair joins
    // 2000 with 2000. Earlier pairs depend on scheduling and are not checked.
    EXPECT_EQ(combined.back(), (std::tuple<int, int>{2000, 2000}));
}

TEST(ReactiveConcurrency, ThrottleAndDebounceFedFromThePoolDeliverOnMain) {
    core::ManualClock clock;
    auto& main = core::MainExecutor::shared();
    PassthroughSubject<int> subject;
    std::vector<int> throttled, debounced;
    auto t = subject.eraseToAnyPublisher().throttle(10ms, main, true, clock).sink([&](const int& v) {
        EXPECT_TRUE(core::MainExecutor::isMainThread());
        throttled.push_back(v);
    });
    auto d = subject.eraseToAnyPublisher().debounce(10ms, main, clock).sink([&](const int& v) {
        EXPECT_TRUE(core::MainExecutor::isMainThread());
        debounced.push_back(v);
    });
    auto pool = core::ThreadPool::make(1, "producer");
    pool->post([&] {
        for (int i = 1; i <= 1000; ++i) {
            subject.send(i);
        }
    });
    pool->shutdown();
    // The manual clock stood still during all 1000 sends, so they fall within a single 10 ms
    // window. Moving it now makes the waiting deliveries due: debounce gives just 1000, and
    // throttle ends on it.
    clock.advance(1s);
    ASSERT_FALSE(throttled.empty());
    EXPECT_EQ(throttled.back(), 1000);
    EXPECT_EQ(debounced, (std::vector<int>{1000}));
}

} // namespace
