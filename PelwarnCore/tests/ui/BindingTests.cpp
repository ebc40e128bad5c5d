// Derived bindings, publisher adapters and view models on the manual clock.

#include "PelwarnCore/Declarative/ViewModel.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

using namespace pelwarn;
namespace declarative = platform::declarative;
namespace core = platform::core;
namespace reactive = platform::reactive;
using declarative::Binding;
using namespace std::chrono_literals;

namespace {

// A stored value behind a binding, counting the writes.
template <class T> struct Stored {
    // Held by shared pointer, so a binding stays usable on its own and a test can change the value
    // behind the binding's back without that counting as a write.
    std::shared_ptr<T> value;
    // Keeps the values written through a binding, in order and with repeats. Assigning to the
    // stored value directly adds nothing here.
    std::shared_ptr<std::vector<T>> writes = std::make_shared<std::vector<T>>();
    explicit Stored(T initial = T{}) : value(std::make_shared<T>(std::move(initial))) {}
    // The closures copy the two pointers rather than this, so a binding may outlive its Stored.
    // Calling it again gives another binding to the same value and the same list of writes.
    Binding<T> binding() const {
        auto v = value;
        auto w = writes;
        return Binding<T>::make([v] { return *v; },
                                [v, w](const T& next) {
                                    *v = next;
                                    w->push_back(next);
                                });
    }
};

TEST(PelwarnBindings, DerivedBindingsReadAndWriteTheirSource) {
    Stored<std::optional<std::vector<int>>> optional;
    auto list = orEmpty(optional.binding());
    EXPECT_TRUE(list.get().empty());
    // Writing an empty list while the source holds nothing leaves it nullopt, not an optional that
    // contains an empty vector.
    list.set({});
    EXPECT_EQ(*optional.value, std::nullopt);
    list.set({7});
    EXPECT_EQ(*optional.value, std::vector<int>{7});

    Stored<std::string> text;
    auto maybe = nilIfEmpty(text.binding());
    EXPECT_EQ(maybe.get(), std::nullopt);
    *text.value = "x";
    EXPECT_EQ(maybe.get(), std::optional<std::string>("x"));
    maybe.set(std::nullopt);
    EXPECT_EQ(*text.value, "");

    Stored<bool> flag(true);
    // Both directions negate: the source's true reads as false, and writing false stores true.
    auto negated = inverted(flag.binding());
    EXPECT_FALSE(negated.get());
    negated.set(false);
    EXPECT_TRUE(*flag.value);

    Stored<AnyDictionary> dictionary;
    // The last argument is what a read returns when the key is absent or its value is not an int.
    // Reading does not add the key.
    auto number = value<int>(dictionary.binding(), "n", 5);
    EXPECT_EQ(number.get(), 5); // absent
    (*dictionary.value)["n"] = std::string("five");
    EXPECT_EQ(number.get(), 5); // of another type
    // A write replaces the entry whatever type it held, so the string becomes the int 9 and the
    // fallback is no longer used.
    number.set(9);
    EXPECT_EQ(std::any_cast<int>(dictionary.value->at("n")), 9);
    EXPECT_EQ(number.get(), 9);

    Stored<double> width(2);
    // The first closure converts for reading and the second for writing: 2.0 reads as 4, and
    // writing 10 stores 5.0.
    auto doubled = map<int>(
        width.binding(), [](double v) { return int(v * 2); }, [](int v) { return v / 2.0; });
    EXPECT_EQ(doubled.get(), 4);
    doubled.set(10);
    EXPECT_EQ(*width.value, 5);
    asDouble(width.binding()).set(1.5);
    EXPECT_EQ(*width.value, 1.5);
}

// A derived binding must hand on the transaction its source was made with. Otherwise an animated
// source would lose its animation once it is mapped.
TEST(PelwarnBindings, MapWritesInsideTheSourceBindingsTransaction) {
    auto seen = std::make_shared<std::optional<declarative::Animation>>();
    auto v = std::make_shared<int>(0);
    declarative::Transaction animated;
    animated.animation = declarative::Animation::linear(1);
    // This setter also takes the transaction, which lets the test record which animation the write
    // arrived with.
    Binding<int> source([v] { return *v; },
                        [v, seen](const int& next, const declarative::Transaction& t) {
                            *v = next;
                            *seen = t.animation;
                        },
                        animated);
    // Nothing is said about animation here. Writing 3 goes through the second closure and stores
    // 4, and the linear animation can come just from the source binding.
    map<int>(
        source, [](int x) { return x; }, [](int x) { return x + 1; })
        .set(3);
    EXPECT_EQ(*v, 4);
    EXPECT_EQ(*seen, declarative::Animation::linear(1));
}

struct Root {
    int field = 0;
};

TEST(PelwarnBindings, RedirectedBindingsWriteElsewhere) {
    Stored<int> source(3);
    auto root = std::make_shared<Root>();
    int calls = 0;
    // Reads still come from the source, while writes go to the root's field and then call the
    // closure. After set(8) the field is 8 and the source still 3.
    auto toRoot = redirected<int, Root>(source.binding(), root, &Root::field, [&] { ++calls; });
    EXPECT_EQ(toRoot.get(), 3);
    toRoot.set(8);
    EXPECT_EQ(root->field, 8);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(*source.value, 3); // the source is never written

    // With no member to write to, the value is dropped: the field keeps its 8 and the callback
    // count its 1.
    auto nowhere = redirected<int, Root>(source.binding(), root, std::nullopt, [&] { ++calls; });
    nowhere.set(11);
    EXPECT_EQ(root->field, 8);
    EXPECT_EQ(calls, 1); // no callback either

    int set = 0;
    // This form takes a closure in place of a root and a member. The callback runs after a write
    // here too, which takes the count from 1 to 2.
    redirected<int>(
        source.binding(), [&](const int& v) { set = v; }, [&] { ++calls; })
        .set(4);
    EXPECT_EQ(set, 4);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(source.writes->empty());
}

// Makes time stand still unless a test moves it, so throttle windows can be checked to the
// millisecond without sleeping.
struct ClockFixture : ::testing::Test {
    core::ManualClock clock;
    // Declared after the clock it refers to: members are destroyed in reverse order, so the
    // default clock is released before the manual clock goes away.
    core::ScopedDefaultClock scoped{clock};
    // Moves the time first and then runs what became due on the main executor. Tests that call
    // clock.advance directly leave that queued work waiting.
    void advance(core::Clock::Duration d) {
        clock.advance(d);
        core::MainExecutor::shared().runUntilIdle();
    }
};

// The first value is written during the send. The rest pass through a 100 ms throttle that keeps
// the latest, and repeats are dropped after it.
TEST_F(ClockFixture, AssignWritesTheFirstAtOnceThenTheLatestOfEachWindow) {
    reactive::PassthroughSubject<int> subject;
    Stored<int> target;
    // The token is kept in a variable because dropping it would end the subscription before the
    // values are sent.
    auto token =
        assign(subject.eraseToAnyPublisher(), target.binding(), 100ms, core::MainExecutor::shared(), clock);
    // Ten sends 5 ms apart take 50 ms, which is inside the first window, so 2 to 10 are held back.
    // The 60 ms that follow make 110 and release the last of them, 10.
    for (int i = 1; i <= 10; ++i) {
        subject.send(i);
        clock.advance(5ms);
    }
    EXPECT_EQ(*target.writes, std::vector<int>{1});
    advance(60ms);
    EXPECT_EQ(*target.writes, (std::vector<int>{1, 10}));
    // A repeat of the last throttled value is dropped; a change after a quiet time goes at once.
    advance(200ms);
    subject.send(10);
    advance(200ms);
    subject.send(11);
    // Runs queued work without moving the clock, so 11 has to arrive with no wait for a window to
    // end.
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(*target.writes, (std::vector<int>{1, 10, 11}));
}

// Repeats are judged among the throttled values alone. The 4 written at once is not one of them,
// so the first throttled 4 is written again.
TEST_F(ClockFixture, AssignWritesTheFirstThrottledValueEvenWhenItRepeatsTheFirst) {
    // This subject hands its current value to a new subscriber, so the first write happens inside
    // the assign call, before the clock moves.
    reactive::CurrentValueSubject<int> subject(4);
    Stored<int> target;
    auto token =
        assign(subject.eraseToAnyPublisher(), target.binding(), 100ms, core::MainExecutor::shared(), clock);
    EXPECT_EQ(*target.writes, std::vector<int>{4});
    advance(150ms);
    EXPECT_EQ(*target.writes, (std::vector<int>{4, 4}));
}

// A view receiving a publisher into a binding.
struct Receiver : declarative::View<Receiver> {
    // Empty means there is nothing to listen to, and the content must still be shown.
    std::optional<reactive::AnyPublisher<int>> publisher;
    Binding<int> binding;
    bool throttled = false;
    // The overload with an interval and an executor throttles. The one without them delivers
    // during the send.
    declarative::AnyView body() const {
        auto content = declarative::Color::black().frame(10, 10);
        return throttled ? onReceive<int>(content, publisher, binding, 100ms, core::MainExecutor::shared())
                         : onReceive<int>(content, publisher, binding);
    }
};

// Builds the view tree at once through updateNow, so the content is already listening when this
// returns. Callers hold the result for as long as they send values.
std::shared_ptr<declarative::HostingView> host(declarative::AnyView root) {
    auto view = std::make_shared<declarative::HostingView>(std::move(root));
    view->setFrame({0, 0, 50, 50});
    view->updateNow();
    return view;
}

TEST_F(ClockFixture, ViewsReceiveOnlyValuesThatDiffer) {
    Stored<int> none(1);
    auto silent = host(Receiver{{}, std::nullopt, none.binding()});
    EXPECT_TRUE(none.writes->empty());

    reactive::PassthroughSubject<int> subject;
    Stored<int> current(3);
    auto view = host(Receiver{{}, subject.eraseToAnyPublisher(), current.binding()});
    subject.send(3); // the binding's value already
    EXPECT_TRUE(current.writes->empty());
    subject.send(4);
    // Neither the clock nor the executor runs between the sends and the check, so the unthrottled
    // form must write both values synchronously.
    subject.send(5);
    EXPECT_EQ(*current.writes, (std::vector<int>{4, 5}));

    reactive::PassthroughSubject<int> burst;
    Stored<int> latest;
    auto throttledView = host(Receiver{{}, burst.eraseToAnyPublisher(), latest.binding(), true});
    for (int i = 1; i <= 10; ++i) {
        burst.send(i);
        clock.advance(5ms);
    }
    // 50 ms have passed in a 100 ms window. Running the executor now shows that 2 to 10 are really
    // held back and not merely queued.
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(*latest.writes, std::vector<int>{1});
    // Brings the time to 150 ms, past the window's end, and the latest value, 10, is written.
    advance(100ms);
    EXPECT_EQ(*latest.writes, (std::vector<int>{1, 10}));
}

// ---- View models ---------------------------------------------------------------------------------

struct Model : ViewModel {
    int value = 0;
    // Tied to the model through *this, so a change to it also announces itself on the model's
    // objectWillChange.
    reactive::Published<int> published{*this, 0};
    std::vector<int> seen;
    // Starts at a number that setup must overwrite. Reading 0 afterwards proves both that setup
    // ran and that no token had been stored by then.
    std::size_t tokensAtSetup = 99;
    int willChange = 0;
    reactive::AnyCancellable changes;
    void setup() override {
        tokensAtSetup = cancellables.size();
        // Kept in its own member rather than in cancellables, so the tests' token counts cover
        // just what the operations add.
        changes = objectWillChange.eraseToAnyPublisher().sink([this](const auto&) { ++willChange; });
    }
};

TEST_F(ClockFixture, ViewModelOperationsDeliverTheCurrentValueAtOnceAndThenPerWindow) {
    auto model = makeViewModel<Model>();
    EXPECT_EQ(model->tokensAtSetup, 0u);
    reactive::CurrentValueSubject<int> source(1);
    // Captures the raw pointer, since the model stores the token that holds this closure: a shared
    // pointer here would make the model keep itself alive.
    model->observe(source.eraseToAnyPublisher(), [m = model.get()](int v) { m->seen.push_back(v); });
    // A single observe call stores two tokens.
    EXPECT_EQ(model->cancellables.size(), 2u);
    EXPECT_EQ(model->seen, std::vector<int>{1}); // during the call
    // Ten sends 3 ms apart take 30 ms, and the 30 ms added below make 60. The throttled stream
    // then delivers its latest value, 11, while 2 to 10 are never seen.
    for (int i = 2; i <= 11; ++i) {
        source.send(i);
        clock.advance(3ms);
    }
    EXPECT_EQ(model->seen, std::vector<int>{1});
    advance(30ms);
    EXPECT_EQ(model->seen, (std::vector<int>{1, 11}));

    // Two changes 60 ms apart each fall in their own window.
    advance(200ms);
    // The 200 ms before this let the earlier window run out, so 20 starts afresh and 21, sent 60
    // ms later, is not merged with it.
    source.send(20);
    advance(60ms);
    source.send(21);
    advance(60ms);
    EXPECT_EQ(model->seen, (std::vector<int>{1, 11, 20, 21}));
}

TEST_F(ClockFixture, DistinctOperationsSkipRepeatsOfTheLastThrottledValue) {
    auto model = makeViewModel<Model>();
    reactive::CurrentValueSubject<int> source(1);
    // Trace of the result: 1 is delivered at once, the first throttled 1 passes, the next 1
    // repeats it and is dropped, and 2 passes, giving 1, 1, 2.
    model->observeDistinct(source.eraseToAnyPublisher(), [m = model.get()](int v) { m->seen.push_back(v); });
    source.send(1); // the first throttled value passes though it equals the first
    advance(60ms);
    source.send(1);
    advance(60ms);
    source.send(2);
    advance(60ms);
    EXPECT_EQ(model->seen, (std::vector<int>{1, 1, 2}));
}

TEST_F(ClockFixture, AssignmentsWriteThroughTheMemberAndNeverToAReleasedModel) {
    auto model = makeViewModel<Model>();
    reactive::CurrentValueSubject<int> source(5);
    model->assign(source.eraseToAnyPublisher(), &Model::value);
    // With a closure the value is converted before it is written, so the source's 5 becomes 50.
    model->assign(source.eraseToAnyPublisher(), &Model::published, [](int v) { return v * 10; });
    EXPECT_EQ(model->value, 5);
    EXPECT_EQ(model->published.get(), 50);
    EXPECT_EQ(model->willChange, 2 + 1); // each write and the published property's own
    source.send(6);
    advance(60ms);
    EXPECT_EQ(model->value, 6);

    // Released before the throttled value arrives: no write, no change notification.
    auto count = std::make_shared<int>(0);
    {
        auto doomed = makeViewModel<Model>();
        doomed->assign(source.eraseToAnyPublisher(), &Model::value);
        auto copy = doomed->objectWillChange.eraseToAnyPublisher().sink([count](const auto&) { ++*count; });
        *count = 0;
        // Keeps the subscriptions running after the model is gone. Without this, releasing the
        // model would cancel them and the test would not reach the case of a value arriving for a
        // released model.
        reactive::Cancellables kept = std::move(doomed->cancellables);
        doomed.reset();
        // The other model still listens to the same source, so it takes this 7. The binding check
        // further down relies on that.
        source.send(7);
        advance(60ms);
        EXPECT_EQ(*count, 0);
    }

    // A publisher finishing without a value delivers nothing and keeps both tokens.
    auto quiet = makeViewModel<Model>();
    // The stream ends without a value, so neither the immediate nor the throttled delivery has
    // anything to pass on.
    quiet->observe(reactive::Empty<int>(), [m = quiet.get()](int v) { m->seen.push_back(v); });
    advance(60ms);
    EXPECT_TRUE(quiet->seen.empty());
    EXPECT_EQ(quiet->cancellables.size(), 2u);

    // The binding reads the member and writes through the setter.
    int setTo = 0;
    // Writing calls the closure and leaves the member alone: after set(3) the closure has 3 and
    // the model's value is still 7.
    auto b = model->binding(&Model::value, [&](const int& v) { setTo = v; });
    EXPECT_EQ(b.get(), 7); // the live model took the 7 the released one never saw
    b.set(3);
    EXPECT_EQ(setTo, 3);
    EXPECT_EQ(model->value, 7);
}

// The state can change in two ways, through the binding given to the content or through the
// publisher. The callback hears of the first and not of the second.
TEST_F(ClockFixture, WithStateTellsSetAboutEditsOnly) {
    // Carries the binding out of the content closure, so the test can write to it as a control
    // inside the view would.
    auto edit = std::make_shared<Binding<int>>();
    // Starts at -1, a value no step uses, so reading 1 proves that the content was built.
    auto shown = std::make_shared<int>(-1);
    std::vector<int> told;
    reactive::PassthroughSubject<int> subject;
    auto content = [edit, shown](Binding<int> b) {
        *edit = b;
        *shown = b.get();
        return declarative::AnyView(declarative::Color::black().frame(10, 10));
    };
    auto view = host(WithState<int>(
        1, subject.eraseToAnyPublisher(), [&](const int& v) { told.push_back(v); }, content));
    EXPECT_EQ(*shown, 1);
    edit->set(2);
    // The edit changes the state, and this rebuilds the content, which stores the new value in
    // shown.
    view->updateNow();
    EXPECT_EQ(*shown, 2);
    EXPECT_EQ(told, std::vector<int>{2});
    subject.send(7);
    view->updateNow();
    EXPECT_EQ(*shown, 7);
    EXPECT_EQ(told, std::vector<int>{2}); // a published value does not reach `set`

    // Without a publisher only edits change it.
    auto alone = host(WithState<int>(4, std::nullopt, nullptr, content));
    EXPECT_EQ(*shown, 4);
    advance(200ms);
    alone->updateNow();
    EXPECT_EQ(*shown, 4);
}

} // namespace
