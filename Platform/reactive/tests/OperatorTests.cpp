/*
 * Checks the operators by comparing the values and the ending a subscriber sees with expected
 * lists. Most tests hand a publisher to a shared helper that subscribes, runs a script of sends
 * and returns what arrived. This works without waiting because subjects call their subscribers
 * inside send. The last test crosses threads instead and pumps the main executor until the
 * completion has come.
 */
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::reactive;
using namespace std::chrono_literals;
namespace core = platform::core;

namespace {

/// Collects what a publisher emits, and how it ended.
template <class T> struct Collected {
    std::vector<T> values;
    // Stays "running" when no completion arrives, which lets a test check that a stream is still
    // open.
    std::string end = "running"; // "finished" or the failure's text
};

// Subscribes first and runs drive afterwards, so values sent to a subject from drive aren't
// missed. The handlers write to the local result by reference, so everything has to be emitted
// before this returns. Without drive, only what the publisher emits while being subscribed to is
// collected.
template <class T>
Collected<T> collect(const AnyPublisher<T>& publisher, const std::function<void()>& drive = {}) {
    Collected<T> out;
    auto subscription = publisher.sink(
        [&](const Completion& c) {
            if (c.isFinished()) {
                out.end = "finished";
                return;
            }
            try {
                std::rethrow_exception(c.error);
            } catch (const std::exception& e) {
                out.end = e.what();
            }
        },
        [&](const T& v) { out.values.push_back(v); });
    if (drive) {
        drive();
    }
    return out;
}

TEST(Operators, TransformsOneStream) {
    auto numbers = fromSequence<int>({1, 2, 2, 3, 3, 3, 4, 1});
    struct Case {
        const char* name;
        AnyPublisher<int> publisher;
        std::vector<int> expected;
    };
    // All cases start from 1, 2, 2, 3, 3, 3, 4, 1. The closing 1 shows that removeDuplicates
    // compares neighbours only. Comparing by parity gives the same list here, because the values
    // that differ from their neighbour also differ in parity. Scan emits each running sum but not
    // its initial 0. In the chain 1, 2, 3, 4, 1 is squared to 1, 4, 9, 16, 1 and the filter drops
    // both ones.
    const std::vector<Case> cases = {
        {"map", numbers.map([](int v) { return v * 10; }), {10, 20, 20, 30, 30, 30, 40, 10}},
        {"filter", numbers.filter([](int v) { return v % 2 == 1; }), {1, 3, 3, 3, 1}},
        {"compactMap",
         numbers.compactMap([](int v) { return v > 2 ? std::optional<int>(v) : std::nullopt; }),
         {3, 3, 3, 4}},
        {"removeDuplicates", numbers.removeDuplicates(), {1, 2, 3, 4, 1}},
        {"removeDuplicates by",
         numbers.removeDuplicates([](int a, int b) { return a % 2 == b % 2; }),
         {1, 2, 3, 4, 1}},
        {"scan", numbers.scan(0, [](int sum, int v) { return sum + v; }), {1, 3, 5, 8, 11, 14, 18, 19}},
        {"dropFirst", numbers.dropFirst(), {2, 2, 3, 3, 3, 4, 1}},
        {"dropFirst 7", numbers.dropFirst(7), {1}},
        {"dropFirst past the end", numbers.dropFirst(20), {}},
        {"prepend", numbers.dropFirst(6).prepend({-1, 0}), {-1, 0, 4, 1}},
        {"chain",
         numbers.removeDuplicates().map([](int v) { return v * v; }).filter([](int v) { return v > 1; }),
         {4, 9, 16}},
    };
    for (const auto& c : cases) {
        auto out = collect(c.publisher);
        EXPECT_EQ(out.values, c.expected) << c.name;
        EXPECT_EQ(out.end, "finished") << c.name;
    }
}

TEST(Operators, MapChangesTheTypeAndFailuresPassThrough) {
    PassthroughSubject<int> subject;
    auto out = collect<std::string>(
        subject.eraseToAnyPublisher().map([](int v) { return std::to_string(v) + "s"; }), [&] {
            subject.send(5);
            subject.send(Completion::failure(std::make_exception_ptr(std::runtime_error("decode"))));
            // Reaches no one, since the subject let go of its subscribers when it completed.
            subject.send(6);
        });
    EXPECT_EQ(out.values, (std::vector<std::string>{"5s"}));
    EXPECT_EQ(out.end, "decode");
}

TEST(Operators, EachSubscriptionHasItsOwnState) {
    PassthroughSubject<int> subject;
    // The scan ignores the values and counts those that get past removeDuplicates. The first
    // subscription is sent 1, 1, 1, 2 and counts two changes; the second is sent 1, 2 and also
    // counts two. With shared state the second would lose its 1 and go on from the first one's
    // count.
    auto deduplicated =
        subject.eraseToAnyPublisher().removeDuplicates().scan(0, [](int n, int) { return n + 1; });
    std::vector<int> first, second;
    auto a = deduplicated.sink([&](const int& v) { first.push_back(v); });
    subject.send(1);
    subject.send(1);
    auto b = deduplicated.sink([&](const int& v) { second.push_back(v); });
    subject.send(1); // a duplicate for the first subscription, new for the second
    subject.send(2);
    EXPECT_EQ(first, (std::vector<int>{1, 2}));
    EXPECT_EQ(second, (std::vector<int>{1, 2}));
}

TEST(Operators, MergeFinishesWhenAllFinishAndFailsOnTheFirstFailure) {
    PassthroughSubject<int> a, b;
    auto merged = a.eraseToAnyPublisher().merge(b.eraseToAnyPublisher());
    auto out = collect(merged, [&] {
        a.send(1);
        b.send(2);
        a.sendFinished();
        b.send(3);
    });
    EXPECT_EQ(out.values, (std::vector<int>{1, 2, 3}));
    // Only one of the two inputs has finished, so the merged stream is still open.
    EXPECT_EQ(out.end, "running");
    PassthroughSubject<int> c, d;
    auto failed = collect(mergeMany<int>({c.eraseToAnyPublisher(), d.eraseToAnyPublisher()}), [&] {
        c.send(Completion::failure(std::make_exception_ptr(std::runtime_error("lost"))));
        d.send(9);
    });
    EXPECT_EQ(failed.end, "lost");
    EXPECT_TRUE(failed.values.empty());
    // With no inputs there is nothing to wait for, so it finishes at once.
    EXPECT_EQ(collect(mergeMany<int>({})).end, "finished");
}

TEST(Operators, CombineLatestWaitsForEveryInputThenEmitsOnEach) {
    PassthroughSubject<int> numbers;
    PassthroughSubject<std::string> names;
    CurrentValueSubject<bool> flag(true);
    Collected<std::tuple<int, std::string, bool>> out;
    // The flag supplies true on subscription, so only names holds back the first row, and by then
    // 2 has replaced 1. After numbers finishes, its last value 2 still takes part in the row made
    // by "b". The end comes only when the third input finishes.
    out = collect(
        combineLatest(numbers.eraseToAnyPublisher(), names.eraseToAnyPublisher(), flag.eraseToAnyPublisher()),
        [&] {
            numbers.send(1);
            numbers.send(2); // names has not emitted: nothing yet
            names.send("a");
            flag.send(false);
            numbers.sendFinished();
            names.send("b");
            names.sendFinished();
            flag.send(Completion::finished());
        });
    using Row = std::tuple<int, std::string, bool>;
    EXPECT_EQ(out.values, (std::vector<Row>{{2, "a", true}, {2, "a", false}, {2, "b", false}}));
    EXPECT_EQ(out.end, "finished");

    PassthroughSubject<int> x, y;
    auto pairs = collect(x.eraseToAnyPublisher().combineLatest(y.eraseToAnyPublisher()), [&] {
        x.send(1);
        x.sendFinished(); // one finished: the other still drives
        y.send(10);
        // A failure ends the pair at once, whereas the finish of x above did not.
        y.send(Completion::failure(std::make_exception_ptr(std::runtime_error("y failed"))));
    });
    EXPECT_EQ(pairs.values, (std::vector<std::tuple<int, int>>{{1, 10}}));
    EXPECT_EQ(pairs.end, "y failed");
}

TEST(Operators, SwitchToLatestFollowsOnlyTheNewestInner) {
    PassthroughSubject<AnyPublisher<int>> outer;
    PassthroughSubject<int> first, second;
    auto out = collect(outer.eraseToAnyPublisher().switchToLatest(), [&] {
        outer.send(first.eraseToAnyPublisher());
        first.send(1);
        outer.send(second.eraseToAnyPublisher());
        first.send(2); // the old inner is dropped
        second.send(3);
        // The stream ends only when both the outer and the current inner have finished, so 4 still
        // arrives.
        outer.sendFinished(); // still following the live inner
        second.send(4);
        second.sendFinished();
    });
    EXPECT_EQ(out.values, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(out.end, "finished");
    // The first subject never completed, so the count of 0 comes from the switch cancelling that
    // subscription.
    EXPECT_EQ(first.subscriberCount(), 0u);
}

TEST(Operators, FlatMapKeepsEveryInnerSubscribed) {
    PassthroughSubject<int> outer;
    // The vector constructs each element by itself, which gives two independent subjects. Filling
    // it with copies of one would make both share the same subscribers.
    std::vector<PassthroughSubject<int>> inners(2);
    auto out = collect(
        outer.eraseToAnyPublisher().flatMap([&](int i) { return inners[i].eraseToAnyPublisher(); }), [&] {
            outer.send(0);
            outer.send(1);
            inners[0].send(10); // the earlier inner keeps delivering
            inners[1].send(20);
            outer.sendFinished();
            inners[0].sendFinished();
            // With the outer and the first inner finished, this remaining subscription is what
            // keeps the stream open.
            EXPECT_EQ(inners[1].subscriberCount(), 1u);
            inners[1].sendFinished();
        });
    EXPECT_EQ(out.values, (std::vector<int>{10, 20}));
    EXPECT_EQ(out.end, "finished");
    auto justs = collect(fromSequence<int>({1, 2}).flatMap([](int v) { return Just(v * 100); }));
    EXPECT_EQ(justs.values, (std::vector<int>{100, 200}));
    EXPECT_EQ(justs.end, "finished");
}

TEST(Operators, ReceiveOnDeliversInOrderOnTheGivenExecutor) {
    auto& main = core::MainExecutor::shared();
    PassthroughSubject<int> subject;
    std::vector<int> seen;
    bool allOnMain = true;
    bool finished = false;
    // Both handlers run on the main executor, which the test thread pumps below, so the variables
    // they write need no lock although the values are sent from a pool thread.
    auto s = subject.eraseToAnyPublisher().receiveOn(main).sink(
        [&](const Completion&) { finished = true; },
        [&](const int& v) {
            seen.push_back(v);
            allOnMain = allOnMain && core::MainExecutor::isMainThread();
        });
    auto pool = core::ThreadPool::make(1, "sender");
    pool->post([&] {
        for (int i = 0; i < 100; ++i) {
            subject.send(i);
        }
        subject.sendFinished();
    });
    // Runs main's work until the completion has been delivered, or gives up after five seconds. As
    // the completion is posted last, all 100 values have been seen by then.
    ASSERT_TRUE(main.runUntil([&] { return finished; }, 5s));
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[i], i);
    }
    EXPECT_TRUE(allOnMain);

    // On the pool, values stay in order too.
    std::mutex mutex;
    // These handlers run on pool threads, hence the mutex and the atomic flag. The flag is set
    // after the last value in the same ordered work, so once it reads true the list is complete
    // and can be compared without the lock.
    std::vector<int> onPool;
    std::atomic<bool> done{false};
    auto t = fromSequence<int>({1, 2, 3, 4, 5, 6, 7, 8})
                 .receiveOn(core::ThreadPool::shared())
                 .sink([&](const Completion&) { done = true; },
                       [&](const int& v) {
                           std::lock_guard lock(mutex);
                           onPool.push_back(v);
                       });
    ASSERT_TRUE(main.runUntil([&] { return done.load(); }, 5s));
    EXPECT_EQ(onPool, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

} // namespace
