/*
 * Checks the publisher operators by sending values through subjects by hand and comparing what
 * arrives. Recorder subscribes to the publisher under test and keeps its values and its count of
 * normal completions. A PassthroughSubject does not replay earlier values, so recorders are
 * attached before the sends they should see. The throttling tests also need a ManualClock and the
 * main executor: advancing the clock makes work due, and runUntilIdle then carries it out.
 */
#include "PelwarnFoundation/Combine/PublisherCombinators.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace pelwarn {
namespace {

using namespace std::chrono_literals;
using platform::reactive::Completion;
using platform::reactive::PassthroughSubject;

// Collects what a publisher delivers. The callbacks capture this, so a recorder must stay at its
// address once attached. The subscription is the last member and is therefore destroyed before the
// vector that the callbacks write to.
template <class T> struct Recorder {
    std::vector<T> values;
    int finished = 0;
    AnyCancellable subscription;
    void attach(const AnyPublisher<T>& publisher) {
        // Just normal completions are counted; any other kind leaves finished at 0.
        subscription = publisher.sink([this](const Completion& c) { finished += c.isFinished() ? 1 : 0; },
                                      [this](const T& v) { values.push_back(v); });
    }
};

TEST(CombineLatestFive, WaitsForAllFiveThenEmitsOnEveryChange) {
    PassthroughSubject<int> a, b, c, d;
    PassthroughSubject<std::string> e;
    Recorder<std::tuple<int, int, int, int, std::string>> tuples;
    tuples.attach(combineLatest(a.eraseToAnyPublisher(), b.eraseToAnyPublisher(), c.eraseToAnyPublisher(),
                                d.eraseToAnyPublisher(), e.eraseToAnyPublisher()));
    Recorder<std::string> joined;
    // The same five inputs through the form that takes a function, which replaces the tuple with
    // its result.
    joined.attach(combineLatest(a.eraseToAnyPublisher(), b.eraseToAnyPublisher(), c.eraseToAnyPublisher(),
                                d.eraseToAnyPublisher(), e.eraseToAnyPublisher(),
                                [](int x1, int x2, int x3, int x4, const std::string& s) {
                                    return std::to_string(x1 + x2 + x3 + x4) + s;
                                }));
    a.send(1);
    b.send(2);
    c.send(3);
    d.send(4);
    EXPECT_TRUE(tuples.values.empty()); // the fifth has not emitted yet
    e.send("x");
    // One change gives one new tuple, with the latest values of the other four inputs.
    a.send(10);
    ASSERT_EQ(tuples.values.size(), 2u);
    EXPECT_EQ(tuples.values[0], std::make_tuple(1, 2, 3, 4, std::string("x")));
    EXPECT_EQ(tuples.values[1], std::make_tuple(10, 2, 3, 4, std::string("x")));
    // 1 + 2 + 3 + 4 is 10; after a changes to 10 the sum is 19.
    EXPECT_EQ(joined.values, (std::vector<std::string>{"10x", "19x"}));

    for (auto* s : {&a, &b, &c, &d}) {
        s->sendFinished();
    }
    EXPECT_EQ(tuples.finished, 0); // finishes only when all five finished
    e.sendFinished();
    EXPECT_EQ(tuples.finished, 1);
}

TEST(CombineLatestMany, OrdersValuesAsGivenAndHandlesEmptyAndSingleLists) {
    PassthroughSubject<int> first, second, third;
    Recorder<std::vector<int>> all;
    all.attach(combineLatestWith(first.eraseToAnyPublisher(),
                                 {second.eraseToAnyPublisher(), third.eraseToAnyPublisher()}));
    // The third input speaks first, yet its value must land in the third place.
    third.send(3);
    first.send(1);
    EXPECT_TRUE(all.values.empty());
    second.send(2);
    third.send(30);
    EXPECT_EQ(all.values, (std::vector<std::vector<int>>{{1, 2, 3}, {1, 2, 30}}));

    Recorder<std::vector<int>> alone;
    // With no other inputs each value arrives as a list of one. The 1 sent earlier does not
    // appear, because this subscription did not exist then.
    alone.attach(combineLatestWith(first.eraseToAnyPublisher(), {}));
    first.send(5);
    first.send(6);
    EXPECT_EQ(alone.values, (std::vector<std::vector<int>>{{5}, {6}}));

    Recorder<std::vector<int>> none;
    // An empty list finishes at once without delivering a value, not even an empty vector.
    none.attach(combineLatestAll<int>({}));
    EXPECT_TRUE(none.values.empty());
    EXPECT_EQ(none.finished, 1);

    Recorder<std::vector<int>> one;
    // Just delivers during the subscription, so the value is there as soon as attach returns.
    one.attach(combineLatestAll<int>({platform::reactive::Just(7)}));
    EXPECT_EQ(one.values, (std::vector<std::vector<int>>{{7}}));

    // Six inputs, the collection form: the order of the list, whatever the order of the sends.
    std::vector<PassthroughSubject<int>> subjects(6);
    std::vector<AnyPublisher<int>> publishers;
    for (auto& s : subjects) {
        publishers.push_back(s.eraseToAnyPublisher());
    }
    Recorder<std::vector<int>> six;
    six.attach(combineLatestAll(publishers));
    // Subject i sends the number i, in reverse order. The set is complete only with the last send,
    // to subject 0, so exactly one list comes out, and it must be in index order.
    for (int i = 5; i >= 0; --i) {
        subjects[static_cast<std::size_t>(i)].send(i);
    }
    EXPECT_EQ(six.values, (std::vector<std::vector<int>>{{0, 1, 2, 3, 4, 5}}));
}

// The object written to by throttledAssign. That function sets value; writes is counted by the
// duplicate test below.
struct Target {
    int value = 0;
    int writes = 0;
};

TEST(ThrottledAssign, WritesTheLatestOfABurstOnTheMainThreadAndSkipsEqualValues) {
    platform::core::ManualClock clock;
    auto& main = platform::core::MainExecutor::shared();
    main.runUntilIdle();
    auto target = std::make_shared<Target>();
    PassthroughSubject<int> source;
    // Count writes through the duplicate test: it runs right before each write it lets through.
    auto subscription = throttledAssign(
        source.eraseToAnyPublisher(), &Target::value, target,
        [target](int current, int next) {
            // Returning true drops the new value, so a write is counted only for a value that
            // differs.
            bool same = current == next;
            target->writes += same ? 0 : 1;
            return same;
        },
        clock);
    // The values come from another thread, while the writes wait for the main executor. Joining
    // before the clock moves makes sure that all five were sent.
    std::thread producer([&] {
        for (int i = 1; i <= 5; ++i) {
            source.send(i);
        }
    });
    producer.join();
    clock.advance(10ms);
    main.runUntilIdle();
    clock.advance(60ms);
    main.runUntilIdle();
    EXPECT_EQ(target->value, 5);
    // The exact count is left open: a throttle may write an early value of the burst as well as
    // the last one. Five writes would mean no throttling.
    EXPECT_LT(target->writes, 5);
    EXPECT_GE(target->writes, 1);

    int before = target->writes;
    // Waits out the throttle interval, so that the equality test is what holds back the repeated
    // 5.
    clock.advance(200ms);
    source.send(5); // what the target already holds
    clock.advance(60ms);
    main.runUntilIdle();
    EXPECT_EQ(target->writes, before);

    // A value sent after cancelling must not arrive, even when the clock moves on.
    subscription.cancel();
    source.send(9);
    clock.advance(100ms);
    main.runUntilIdle();
    EXPECT_EQ(target->value, 5);
}

TEST(ThrottledAssign, EqualityFormAndPublishedProperty) {
    platform::core::ManualClock clock;
    auto& main = platform::core::MainExecutor::shared();
    auto target = std::make_shared<Target>();
    PassthroughSubject<int> source;
    // Without a predicate, values are compared for equality.
    auto subscription = throttledAssign(source.eraseToAnyPublisher(), &Target::value, target, clock);
    platform::reactive::Published<int> property{0};
    // Assigning to a published property returns nothing that has to be kept; the property below is
    // updated all the same.
    throttledAssign(source.eraseToAnyPublisher(), property, clock);
    std::vector<int> seen;
    // Subscribing delivers the current value at once, which is the 0 at the start of seen.
    auto watch = property.publisher().sink([&](const int& v) { seen.push_back(v); });
    source.send(1);
    source.send(2);
    source.send(3);
    // By now 3 has replaced 2 as the latest value, so 2 is not delivered.
    clock.advance(50ms);
    main.runUntilIdle();
    EXPECT_EQ(target->value, 3);
    EXPECT_EQ(property.get(), 3);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 3})); // first at once, the latest at the interval's end
}

TEST(WithPrevious, PairsEachValueWithTheOneBefore) {
    PassthroughSubject<int> source;
    // Without a seed the first pair has no previous value, so previous is optional. With a seed,
    // as in the second recorder, it always has one, and a different pair type is used.
    Recorder<WithPrevious<int>> plain;
    plain.attach(withPrevious(source.eraseToAnyPublisher()));
    Recorder<PreviousAndCurrent<int>> seeded;
    seeded.attach(withPrevious(source.eraseToAnyPublisher(), 0));
    for (int v : {1, 2, 3}) {
        source.send(v);
    }
    EXPECT_EQ(plain.values, (std::vector<WithPrevious<int>>{{std::nullopt, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(seeded.values, (std::vector<PreviousAndCurrent<int>>{{0, 1}, {1, 2}, {2, 3}}));
}

TEST(MergeAll, DeliversEveryInputAndFinishesWhenAllFinished) {
    PassthroughSubject<int> a, b, c;
    Recorder<int> merged;
    merged.attach(mergeAll<int>({a.eraseToAnyPublisher(), b.eraseToAnyPublisher(), c.eraseToAnyPublisher()}));
    // Values come out in the order they were sent, not in the order of the inputs.
    a.send(1);
    c.send(3);
    b.send(2);
    a.sendFinished();
    b.sendFinished();
    EXPECT_EQ(merged.finished, 0);
    c.send(4);
    c.sendFinished();
    EXPECT_EQ(merged.values, (std::vector<int>{1, 3, 2, 4}));
    EXPECT_EQ(merged.finished, 1);
}

TEST(FlatMapOptional, AbsentInnerGivesOneAbsentValueAndEarlierInnersStaySubscribed) {
    PassthroughSubject<int> outer;
    PassthroughSubject<std::string> inner1, inner2;
    Recorder<std::optional<std::string>> out;
    out.attach(
        flatMapOptional(outer.eraseToAnyPublisher(), [&](int v) -> std::optional<AnyPublisher<std::string>> {
            // An outer 0 stands for "no inner publisher" and must produce a single nullopt in the
            // output.
            if (v == 0) {
                return std::nullopt;
            }
            // The subjects are returned by outer value, 1 for inner1 and otherwise inner2, so both
            // are subscribed by the time "b" and "c" are sent.
            return (v == 1 ? inner1 : inner2).eraseToAnyPublisher();
        }));
    outer.send(1);
    inner1.send("a");
    outer.send(0);
    outer.send(2);
    inner2.send("b");
    inner1.send("c"); // no switching to the latest
    EXPECT_EQ(out.values, (std::vector<std::optional<std::string>>{"a", std::nullopt, "b", "c"}));
    outer.sendFinished();
    inner1.sendFinished();
    inner2.sendFinished();
    EXPECT_EQ(out.finished, 0); // the absent-value subject never finishes

    // Inner publishers of optional values pass through unchanged.
    Recorder<std::optional<int>> passthrough;
    // The inner type is already optional, so the result is std::optional<int> and not an optional
    // of an optional; 4 * 2 gives 8.
    passthrough.attach(flatMapOptional(platform::reactive::Just(4),
                                       [](int v) -> std::optional<AnyPublisher<std::optional<int>>> {
                                           return platform::reactive::Just(std::optional<int>(v * 2));
                                       }));
    EXPECT_EQ(passthrough.values, (std::vector<std::optional<int>>{8}));
}

TEST(SmallOperators, MapToVoidMapElementsAndForward) {
    PassthroughSubject<std::vector<int>> lists;
    Recorder<std::vector<std::string>> mapped;
    // The function is applied to the elements, not to the list. An empty list still passes through
    // as an empty list.
    mapped.attach(mapElements(lists.eraseToAnyPublisher(), [](int v) { return std::to_string(v * 10); }));
    int voids = 0;
    auto v = mapToVoid(lists.eraseToAnyPublisher()).sink([&](const platform::reactive::Void&) { ++voids; });
    platform::reactive::ObservableObjectPublisher changes;
    int notices = 0;
    auto n = changes.sink([&](const platform::reactive::Void&) { ++notices; });
    // Every list from the source becomes one notice on changes, whatever the list holds.
    auto f = forward(lists.eraseToAnyPublisher(), changes);
    lists.send(std::vector<int>{1, 2});
    lists.send(std::vector<int>{});
    EXPECT_EQ(mapped.values, (std::vector<std::vector<std::string>>{{"10", "20"}, {}}));
    EXPECT_EQ(voids, 2);
    EXPECT_EQ(notices, 2);
    // Ends the forwarding alone; changes and its subscriber stay connected, but the next list
    // brings no notice.
    f.cancel();
    lists.send(std::vector<int>{3});
    EXPECT_EQ(notices, 2);
}

} // namespace
} // namespace pelwarn
