/*
 * Checks what subscribers of subjects, published properties and simple sources receive, in which
 * order, and when a subscription ends. Values are sent from the test thread and collected in local
 * vectors through handlers that capture them by reference, so those vectors are declared ahead of
 * the subscription that fills them. Most expectations are whole sequences, which catches a lost,
 * repeated or late value alike. Two helper types carry extra evidence: one counts its own copies,
 * the other records completions apart from values.
 */
#include "Platform/core/MainExecutor.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::reactive;

namespace {

// Collects what one subscription delivers. The handlers it hands out capture `this`, so a Recorder
// must stay in place and outlive the subscription that uses them.
struct Recorder {
    std::vector<int> values;
    int finished = 0;
    std::vector<std::string> failures;

    std::function<void(const Completion&)> onCompletion() {
        return [this](const Completion& c) {
            if (c.isFinished()) {
                ++finished;
            } else {
                // An exception_ptr cannot be inspected directly; rethrowing it is the way to reach
                // the message. Something not derived from std::exception would pass through this
                // catch.
                try {
                    std::rethrow_exception(c.error);
                } catch (const std::exception& e) {
                    failures.push_back(e.what());
                }
            }
        };
    }
    std::function<void(const int&)> onValue() {
        return [this](const int& v) { values.push_back(v); };
    }
};

// `early` joins before 1 and `late` before 2, so they hold {1, 2} and {2}. The 0 is kept for
// nobody, and 3 comes after the end.
TEST(Subjects, PassthroughReachesOnlyThePresentSubscribersAndEndsOnce) {
    PassthroughSubject<int> subject;
    subject.send(0); // nobody listens yet
    Recorder early, late;
    auto a = subject.eraseToAnyPublisher().sink(early.onCompletion(), early.onValue());
    subject.send(1);
    auto b = subject.eraseToAnyPublisher().sink(late.onCompletion(), late.onValue());
    subject.send(2);
    subject.sendFinished();
    subject.send(3); // after the end: dropped
    subject.send(
        Completion::failure(std::make_exception_ptr(std::runtime_error("x")))); // a second end: dropped
    Recorder afterEnd;
    // Subscribing to a subject that has already ended still brings the completion, but no values.
    auto c = subject.eraseToAnyPublisher().sink(afterEnd.onCompletion(), afterEnd.onValue());
    EXPECT_EQ(early.values, (std::vector<int>{1, 2}));
    EXPECT_EQ(late.values, (std::vector<int>{2}));
    // One finish for each of the three recorders; a second end that got through would show up in
    // the sum or in `failures`.
    EXPECT_EQ(early.finished + late.finished + afterEnd.finished, 3);
    EXPECT_TRUE(early.failures.empty());
    EXPECT_TRUE(afterEnd.values.empty());
}

TEST(Subjects, CancellingEndsDeliveryEvenFromInsideAHandler) {
    PassthroughSubject<int> subject;
    std::vector<int> seen;
    AnyCancellable subscription;
    // The variable is declared before the sink is assigned to it, so that the handler can refer to
    // its own subscription and cancel it while a value is being delivered.
    subscription = subject.sink([&](const int& v) {
        seen.push_back(v);
        if (v == 2) {
            subscription.cancel();
        }
    });
    std::vector<int> other;
    {
        auto scoped = subject.sink([&](const int& v) { other.push_back(v); });
        subject.send(1);
    } // destroying the cancellable ends it too
    // The handler records 2 and then cancels, so 2 is still seen and 3 is not. `other` ended with
    // its scope and holds only 1.
    subject.send(2);
    subject.send(3);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(other, (std::vector<int>{1}));
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(Subjects, CurrentValueSubjectGivesItsValueFirst) {
    CurrentValueSubject<int> subject(5);
    std::vector<int> seen;
    auto s = subject.sink([&](const int& v) { seen.push_back(v); });
    subject.send(6);
    EXPECT_EQ(subject.value(), 6);
    std::vector<int> second;
    // A later subscriber starts from the value held now: it gets 6, never the 5 that 6 replaced.
    auto t = subject.sink([&](const int& v) { second.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int>{5, 6}));
    EXPECT_EQ(second, (std::vector<int>{6}));
}

TEST(Subjects, AHandlerKeepsItsOwnStateFromTheFirstValueOn) {
    // Handlers that count or remember in their own captures: the current value and the later ones
    // reach the same handler, directly and through operators.
    CurrentValueSubject<int> subject(1);
    std::vector<int> direct;
    std::vector<int> mapped;
    // The count sits in the units digit: 1, 2, 3 arrive as 11, 22, 33. Had the initial value gone
    // to a copy of the handler, the count would start again and 2 would arrive as 21.
    auto s = subject.sink([&direct, count = 0](const int& v) mutable { direct.push_back(v * 10 + ++count); });
    auto t = subject.eraseToAnyPublisher()
                 .map([](int v) { return v + 100; })
                 .sink([&mapped, last = 0](const int& v) mutable {
                     // The mapped values are 101, 102, 103, so the differences are 101, 1, 1. A
                     // handler that lost `last` would record 102 for the second value.
                     mapped.push_back(v - last);
                     last = v;
                 });
    subject.send(2);
    subject.send(3);
    EXPECT_EQ(direct, (std::vector<int>{11, 22, 33}));
    EXPECT_EQ(mapped, (std::vector<int>{101, 1, 1}));
}

// Each case builds a chain from two subjects and runs the same three sends through it. `counts`
// must run 1, 2, 3 without a restart, which shows that one handler took every value, while
// `values` shows that the operator did its work.
TEST(Subjects, EveryPathKeepsOneHandlerPerSubscription) {
    // A sink whose handler counts in its own capture, behind each kind of operator: operators that
    // deliver later, fan in or switch sources must call that one handler, not copies of it. The
    // last case keeps state in an operator's own closure, which the later stage must not copy.
    // Sent: 1 on a, 20 on b, 3 on a, each delivered before the next.
    auto& main = platform::core::MainExecutor::shared();
    platform::core::ManualClock clock;
    using Chain = std::function<AnyPublisher<int>(AnyPublisher<int>, AnyPublisher<int>)>;
    const auto ms = std::chrono::milliseconds(1);
    struct Case {
        const char* name;
        Chain chain;
        std::vector<int> values;
    };
    // The chains capture `main`, `clock` and `ms` by reference, so these are declared first. In
    // the combine case nothing comes out until b has sent: 1 waits for 20, giving (1, 20), then 3
    // gives (3, 20), hence {1, 3}. Cases that ignore the second publisher never see the 20.
    const std::vector<Case> cases = {
        {"a subject", [](auto a, auto) { return a; }, {1, 3}},
        {"map and filter",
         [](auto a, auto) { return a.map([](int v) { return v * 2; }).filter([](int) { return true; }); },
         {2, 6}},
        {"receive on an executor", [&](auto a, auto) { return a.receiveOn(main); }, {1, 3}},
        {"debounce", [&](auto a, auto) { return a.debounce(ms, main, clock); }, {1, 3}},
        {"throttle", [&](auto a, auto) { return a.throttle(ms, main, true, clock); }, {1, 3}},
        {"merge", [](auto a, auto b) { return a.merge(b); }, {1, 20, 3}},
        {"combine latest",
         [](auto a, auto b) { return a.combineLatest(b).map([](const auto& t) { return std::get<0>(t); }); },
         {1, 3}},
        {"switch to latest",
         [](auto a, auto) { return a.map([](int v) { return Just(v * 10); }).switchToLatest(); },
         {10, 30}},
        {"flat map", [](auto a, auto) { return a.flatMap([](int v) { return Just(v); }); }, {1, 3}},
        {"state of a map ahead of an executor",
         [&](auto a, auto) { return a.map([n = 0](int) mutable { return ++n; }).receiveOn(main); },
         {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh subjects for each case; the clock is shared and just keeps moving forward.
        PassthroughSubject<int> a;
        PassthroughSubject<int> b;
        std::vector<int> counts;
        std::vector<int> values;
        auto subscription = c.chain(a.eraseToAnyPublisher(), b.eraseToAnyPublisher())
                                .sink([&counts, &values, count = 0](const int& v) mutable {
                                    counts.push_back(++count);
                                    values.push_back(v);
                                });
        for (const auto& [subject, value] : {std::pair{&a, 1}, std::pair{&b, 20}, std::pair{&a, 3}}) {
            subject->send(value);
            // Five milliseconds is beyond the 1 ms debounce and throttle windows, so every value
            // settles before the next is sent. Draining the executor then delivers what receiveOn
            // has queued.
            clock.advance(5 * ms);
            main.runUntilIdle();
        }
        // Counts expected are 1 up to the number of values, for example {1, 2, 3} for merge.
        std::vector<int> expected;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            expected.push_back(static_cast<int>(i) + 1);
        EXPECT_EQ(counts, expected);
        EXPECT_EQ(values, c.values);
    }
}

// Copying a subject copies a handle: a value sent through the copy reaches a sink attached to the
// original.
TEST(Subjects, CopiesOfASubjectShareIt) {
    PassthroughSubject<int> subject;
    auto copy = subject;
    std::vector<int> seen;
    auto s = subject.sink([&](const int& v) { seen.push_back(v); });
    copy.send(4);
    EXPECT_EQ(seen, (std::vector<int>{4}));
}

// `title` is built without an owner, so its changes send no notice; `count` is a plain member, the
// target for assigning through a member pointer.
struct Model {
    Published<std::string> title{"untitled"};
    int count = 0;
};

TEST(Published, PublishesTheCurrentValueThenEverySetAfterStoringIt) {
    Model model;
    std::vector<std::string> seen;
    std::vector<std::string> readBack;
    auto s = model.title.publisher().sink([&](const std::string& v) {
        seen.push_back(v);
        // Reading the property from inside the handler shows the order: if the value were
        // published before being stored, this would return the previous one and `readBack` would
        // differ from `seen`.
        readBack.push_back(model.title.get());
    });
    model.title = "Aurora";
    model.title.set("Aurora"); // equal values are published too
    EXPECT_EQ(seen, (std::vector<std::string>{"untitled", "Aurora", "Aurora"}));
    EXPECT_EQ(readBack, seen);
    EXPECT_EQ(*model.title, "Aurora");
}

// A large value set by moving is never copied, neither into the property nor to its subscribers;
// a reader shares it, and `exchange` hands back the value it replaced, unchanged.
struct Counted {
    // Static, so it adds up copies of all instances; a test resets it just before the part it
    // measures.
    static inline int copies = 0;
    std::vector<int> items;
    explicit Counted(std::vector<int> v = {}) : items(std::move(v)) {}
    Counted(const Counted& other) : items(other.items) { ++copies; }
    // Moves are not counted. Moving the vector hands over its heap buffer, so the address of the
    // items stays the same and can serve as proof that nothing was copied.
    Counted(Counted&&) noexcept = default;
    Counted& operator=(const Counted& other) {
        items = other.items;
        ++copies;
        return *this;
    }
    Counted& operator=(Counted&&) noexcept = default;
};

// Passing `*this` ties the property to the object, which is how a change reaches
// `objectWillChange`.
struct Feed : ObservableObject {
    Published<Counted> value{*this, Counted{{1}}};
};

TEST(Published, AMovedValueIsSharedNotCopiedAndExchangeHandsBackTheOldOne) {
    Feed feed;
    const int* seen = nullptr;
    int changes = 0;
    // Subscribing delivers the current value at once, so `seen` first points at the old items and
    // at the new ones after the exchange.
    auto s = feed.value.publisher().sink([&](const Counted& v) { seen = v.items.data(); });
    auto w = feed.objectWillChange.sink([&](const Void&) { ++changes; });
    // Reset here, so that copies made while building the feed and subscribing do not count.
    Counted::copies = 0;
    const auto first = feed.value.shared();

    Counted next{{2, 3}};
    // Taken before the move; afterwards `next` no longer holds the items, but the address can
    // still be compared.
    const int* storage = next.items.data();
    const auto old = feed.value.exchange(std::move(next));
    EXPECT_EQ(Counted::copies, 0);
    // Counted has no equality operator, so this compares the two handles: the same object, not an
    // equal one.
    EXPECT_EQ(old, first) << "the replaced value itself";
    EXPECT_EQ(old->items, std::vector<int>{1});
    EXPECT_EQ(seen, storage) << "subscribers get the stored value";
    EXPECT_EQ(feed.value.shared()->items.data(), storage);
    EXPECT_EQ(changes, 1);

    feed.value = Counted{{4}};
    EXPECT_EQ(Counted::copies, 0);
    EXPECT_EQ(first->items, std::vector<int>{1}) << "a shared reader's value never changes";
    // The one call here that returns the value itself, which is why the counter goes from 0 to 1.
    EXPECT_EQ(feed.value.get().items, std::vector<int>{4}); // get() copies, as it always did
    EXPECT_EQ(Counted::copies, 1);
}

struct Status : ObservableObject {
    Published<bool> connected{*this, false};
    Published<int> retries{*this, 0};
};

// Each notice reads the properties before the new value is in: setting `retries` to 1 records
// {false, 0}, then setting `connected` records {false, 1}, where the earlier change already shows.
TEST(Published, AnObservableObjectHearsOfEveryChangeBeforeItHappens) {
    Status status;
    std::vector<std::pair<bool, int>> seenBefore; // the values at the time of each notice
    auto s = status.objectWillChange.sink(
        [&](const Void&) { seenBefore.emplace_back(status.connected.get(), status.retries.get()); });
    status.retries = 1;
    status.connected = true;
    EXPECT_EQ(seenBefore, (std::vector<std::pair<bool, int>>{{false, 0}, {false, 1}}));
    Model plain; // a property without an owner sends no notice
    plain.title = "x";
    EXPECT_EQ(seenBefore.size(), 2u);
}

TEST(Published, AssignIntoAPropertyLastsAsLongAsTheProperty) {
    PassthroughSubject<std::string> names;
    std::vector<std::string> seen;
    AnyCancellable observer;
    {
        Model model;
        // No cancellable is kept here: the property itself holds the subscription, which is why
        // the subscriber count falls to 0 when `model` is destroyed.
        names.eraseToAnyPublisher().assign(model.title);
        // `observer` lives outside the block on purpose, so it is still held when "Tide" is sent,
        // and still receives nothing.
        observer = model.title.publisher().sink([&](const std::string& v) { seen.push_back(v); });
        names.send("Dunes");
        EXPECT_EQ(model.title.get(), "Dunes");
        EXPECT_EQ(names.subscriberCount(), 1u);
    }
    EXPECT_EQ(names.subscriberCount(), 0u); // gone with the property
    names.send("Tide");
    EXPECT_EQ(seen, (std::vector<std::string>{"untitled", "Dunes"}));
}

TEST(Published, AssignToAMemberHoldsTheObjectUntilCancelled) {
    PassthroughSubject<int> counts;
    auto model = std::make_shared<Model>();
    std::weak_ptr<Model> weak = model;
    auto subscription = counts.eraseToAnyPublisher().assign(&Model::count, model);
    // Drops the test's own reference. From here the subscription alone keeps the model alive, so 3
    // is still stored, and cancelling releases the last owner.
    model.reset();
    counts.send(3);
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(weak.lock()->count, 3);
    subscription.cancel();
    EXPECT_TRUE(weak.expired());
}

TEST(Sources, JustEmptyFailAndNever) {
    Recorder just, empty, fail, never;
    auto a = Just(7).sink(just.onCompletion(), just.onValue());
    auto b = Empty<int>().sink(empty.onCompletion(), empty.onValue());
    auto c = Fail<int>(std::make_exception_ptr(std::runtime_error("offline")))
                 .sink(fail.onCompletion(), fail.onValue());
    // With false, Empty sends neither a value nor a completion, so the subscription just stays
    // open.
    auto d = Empty<int>(false).sink(never.onCompletion(), never.onValue());
    EXPECT_EQ(just.values, (std::vector<int>{7}));
    EXPECT_EQ(just.finished, 1);
    EXPECT_TRUE(empty.values.empty());
    EXPECT_EQ(empty.finished, 1);
    EXPECT_EQ(fail.failures, (std::vector<std::string>{"offline"}));
    EXPECT_EQ(never.finished, 0);
}

} // namespace
