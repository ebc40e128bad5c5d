// Routes (type-erased values: equality across types, hashing, descriptions, type names) and the
// three navigators: what each operation leaves in the list, and every list it publishes.
#include "PelwarnCore/Navigation/Navigator.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>

namespace pelwarn {
namespace {

// Carries a number so that two values of one type can be equal or differ. Routes holding it are
// expected to take their text from description(): Page{4} gives "Page(4)".
struct Page {
    int number = 0;
    bool operator==(const Page&) const = default;
    std::string description() const { return "Page(" + std::to_string(number) + ")"; }
};
// Has no description(), so a route holding it is expected to fall back to its type name, "Opaque".
// It has no fields either, which makes every value equal to every other.
struct Opaque {
    bool operator==(const Opaque&) const = default;
};

} // namespace
} // namespace pelwarn

// The specialisations of std::hash cannot be written inside pelwarn, so the namespace is closed
// around them and reopened below. They must also come before the first route made from these
// types.
template <> struct std::hash<pelwarn::Page> {
    std::size_t operator()(const pelwarn::Page& p) const { return std::hash<int>{}(p.number); }
};
template <> struct std::hash<pelwarn::Opaque> {
    // A constant keeps the rule that equal values hash equally, since all Opaque values are equal.
    std::size_t operator()(const pelwarn::Opaque&) const { return 7; }
};

namespace pelwarn {
namespace {

using Routes = std::vector<Route>;
// Shared by the tests below and const, so no test can change them for another. Being at namespace
// scope, they can be named in the tables' lambdas without a capture.
const Route A = std::string("A"), B = std::string("B"), C = std::string("C"), R = std::string("R"),
            X = std::string("X");

TEST(Route, EqualityHashDescriptionAndTypeName) {
    EXPECT_EQ(Route(Page{1}), Route(Page{1}));
    EXPECT_NE(Route(Page{1}), Route(Page{2}));
    EXPECT_NE(Route(1), Route(1L)) << "routes of different types are never equal";
    std::unordered_set<Route> set{Route(Page{1}), Route(Page{1}), Route(3), Route(std::string("3"))};
    // Four routes go in and three stay: the two Page{1} collapse into one, while 3 and "3" stay
    // apart because one holds an int and the other a std::string.
    EXPECT_EQ(set.size(), 3u);

    struct Case {
        Route route;
        // Type names are expected without namespaces, so Page is plain "Page" although it lives in
        // pelwarn. The space before the last ">" of the string's name is part of the expected
        // spelling.
        std::string description, typeName;
    };
    const Case cases[] = {
        {Page{4}, "Page(4)", "Page"},
        {std::string("settings"), "settings", "basic_string<char, char_traits<char>, allocator<char> >"},
        {42, "42", "int"},
        {Opaque{}, "Opaque", "Opaque"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.route.description(), c.description);
        EXPECT_EQ(c.route.typeName(), c.typeName);
    }
    // Asserted, not merely expected, because the next check dereferences the same result.
    ASSERT_NE(Route(Page{5}).as<Page>(), nullptr);
    EXPECT_EQ(Route(Page{5}).as<Page>()->number, 5);
    EXPECT_EQ(Route(Page{5}).as<Opaque>(), nullptr);
}

// Records every list a navigator publishes after the initial one.
template <class N> struct Recorded {
    std::shared_ptr<N> navigator;
    std::vector<Routes> published;
    int willChange = 0;
    int received = 0;
    // Declared last and so destroyed first, which releases the subscriptions while the counters
    // and the vector they write to still exist.
    platform::reactive::Cancellables bag;
    // Both closures capture `this`, so a Recorded must stay where it was built; copying or moving
    // one would leave them writing to the old object.
    explicit Recorded(Routes initial) : navigator(std::make_shared<N>(std::move(initial))) {
        navigator->routesPublisher()
            .sink([this](const Routes& routes) {
                // Subscribing hands over the current list at once. That delivery sees received at
                // 0 and is dropped; the next sees 1 and is recorded.
                if (received++ > 0) {
                    published.push_back(routes);
                }
            })
            .store(bag);
        navigator->objectWillChange.sink([this](const auto&) { ++willChange; }).store(bag);
    }
};

template <class N> struct Case {
    const char* name;
    Routes initial;
    std::function<void(N&)> operation;
    Routes expected;
    // In publishing order. {} means that nothing was published, {{}} that one empty list was.
    std::vector<Routes> published;
};

// Each case gets a fresh navigator and recorder, so rows do not affect each other. Failures are
// expectations tagged with the case name, so one bad row does not hide the rest.
template <class N> void runCases(const std::vector<Case<N>>& cases) {
    for (const auto& c : cases) {
        Recorded<N> r(c.initial);
        c.operation(*r.navigator);
        EXPECT_EQ(r.navigator->routes(), c.expected) << c.name;
        EXPECT_EQ(r.published, c.published) << c.name;
        EXPECT_EQ(r.willChange, int(c.published.size())) << c.name << ": one will-change per write";
    }
}

TEST(CollectionNavigator, OperationsAndWhatTheyPublish) {
    using N = CollectionNavigator;
    // Insertion takes positions 0 up to the count: with two routes, 2 appends and 3 changes
    // nothing. The target of a move is a position after the removal: move(0, 2) on {A, B, C} first
    // leaves {B, C}, then puts A at 2, while 3 is refused before anything is removed. remove(1L)
    // goes by position, remove(A) by value.
    runCases<N>({
        {"insert at the count appends", {A, B}, [](N& n) { n.insert(C, 2); }, {A, B, C}, {{A, B, C}}},
        {"insert at 0", {A}, [](N& n) { n.insert(B, 0); }, {B, A}, {{B, A}}},
        {"insert past the count", {A, B}, [](N& n) { n.insert(C, 3); }, {A, B}, {}},
        {"insert at a negative index", {A, B}, [](N& n) { n.insert(C, -1); }, {A, B}, {}},
        {"append", {}, [](N& n) { n.append(A); }, {A}, {{A}}},
        {"replace", {A, B}, [](N& n) { n.replace(1, C); }, {A, C}, {{A, C}}},
        {"replace out of range", {A, B}, [](N& n) { n.replace(2, C); }, {A, B}, {}},
        {"remove at", {A, B, C}, [](N& n) { n.remove(1L); }, {A, C}, {{A, C}}},
        {"remove at out of range", {A}, [](N& n) { n.remove(1L); }, {A}, {}},
        {"remove every equal route", {A, B, A, C}, [](N& n) { n.remove(A); }, {B, C}, {{B, C}}},
        {"remove an absent route still publishes", {A, B}, [](N& n) { n.remove(C); }, {A, B}, {{A, B}}},
        {"move publishes after removal and insertion",
         {A, B, C},
         [](N& n) { n.move(0, 2); },
         {B, C, A},
         {{B, C}, {B, C, A}}},
        {"move to the count", {A, B, C}, [](N& n) { n.move(0, 3); }, {A, B, C}, {}},
        {"move from a negative index", {A, B, C}, [](N& n) { n.move(-1, 0); }, {A, B, C}, {}},
        {"setRoutes with an empty list empties", {A, B}, [](N& n) { n.setRoutes({}); }, {}, {{}}},
        {"removeAll on an empty list publishes", {}, [](N& n) { n.removeAll(); }, {}, {{}}},
    });
}

TEST(QueueNavigator, OperationsAndWhatTheyPublish) {
    using N = QueueNavigator;
    // A single route is refused when it is queued already, but a list is filtered only against the
    // queue as it stood, not against itself, so [X, X] adds both. The list form publishes even
    // when nothing is left to add; the single form then stays silent.
    runCases<N>({
        {"enqueue", {A}, [](N& n) { n.enqueue(B); }, {A, B}, {{A, B}}},
        {"enqueue a route queued anywhere", {A, B, C}, [](N& n) { n.enqueue(B); }, {A, B, C}, {}},
        {"enqueue [X, X] appends both",
         {A},
         [](N& n) {
             n.enqueue(Routes{X, X});
         },
         {A, X, X},
         {{A, X, X}}},
        {"enqueue contents already queued publishes once",
         {A},
         [](N& n) { n.enqueue(Routes{A}); },
         {A},
         {{A}}},
        {"dequeue", {A, B}, [](N& n) { EXPECT_EQ(n.dequeue(), A); }, {B}, {{B}}},
        {"dequeue on empty", {}, [](N& n) { EXPECT_EQ(n.dequeue(), std::nullopt); }, {}, {}},
        {"peek", {A, B}, [](N& n) { EXPECT_EQ(n.peek(), A); }, {A, B}, {}},
        {"remove", {A, B}, [](N& n) { n.remove(A); }, {B}, {{B}}},
        {"setRoutes with an empty list empties", {A}, [](N& n) { n.setRoutes({}); }, {}, {{}}},
        {"removeAll", {A, B}, [](N& n) { n.removeAll(); }, {}, {{}}},
    });
}

TEST(RootStackNavigator, OperationsAndWhatTheyPublish) {
    using N = RootStackNavigator;
    // No operation here empties the stack: pop on one route and setRoutes with {} change nothing
    // and publish nothing. popTo searches from the top, so in {R, A, B, A, C} it stops at the
    // second A and drops only C. popToRoot, unlike pop, publishes even when the list stays the
    // same.
    runCases<N>({
        {"push", {R}, [](N& n) { n.push(A); }, {R, A}, {{R, A}}},
        {"pop", {R, A}, [](N& n) { n.pop(); }, {R}, {{R}}},
        {"pop on one route", {R}, [](N& n) { n.pop(); }, {R}, {}},
        {"pop(to:) keeps up to the last equal route",
         {R, A, B, A, C},
         [](N& n) { n.popTo(A); },
         {R, A, B, A},
         {{R, A, B, A}}},
        {"pop(to:) the top", {R, A, B}, [](N& n) { n.popTo(B); }, {R, A, B}, {}},
        {"pop(to:) an absent route", {R, A}, [](N& n) { n.popTo(C); }, {R, A}, {}},
        {"popToRoot", {R, A, B}, [](N& n) { n.popToRoot(); }, {R}, {{R}}},
        {"popToRoot on the root alone publishes", {R}, [](N& n) { n.popToRoot(); }, {R}, {{R}}},
        {"setRoutes with an empty list is ignored", {R, A}, [](N& n) { n.setRoutes({}); }, {R, A}, {}},
        {"setRoutes",
         {R},
         [](N& n) {
             n.setRoutes({A, B});
         },
         {A, B},
         {{A, B}}},
        {"setRoot keeps the others", {R, A}, [](N& n) { n.setRoot(B); }, {B, A}, {{B, A}}},
    });
    RootStackNavigator stack(R);
    EXPECT_EQ(stack.root(), R);
}

TEST(RootStackNavigator, TopRoutePublisherSkipsUnchangedTops) {
    auto stack = std::make_shared<RootStackNavigator>(Routes{R, A});
    std::vector<Route> tops;
    auto subscription = stack->topRoutePublisher().sink([&](const Route& top) { tops.push_back(top); });
    EXPECT_EQ(tops, (Routes{A})) << "the current top first";
    // The stack goes from {R, A} to {X, A}: a new list is published, but its last route is still
    // A.
    stack->setRoot(X);
    EXPECT_EQ(tops, (Routes{A})) << "setRoot on a deep stack leaves the top";
    stack->push(B);
    stack->push(B);
    EXPECT_EQ(tops, (Routes{A, B})) << "a push of the top again emits nothing";
    // The stack is {X, A, B, B} here. The first pop leaves the other B on top and emits nothing;
    // the second uncovers A, which is emitted again because only consecutive repeats are skipped.
    stack->pop();
    stack->pop();
    EXPECT_EQ(tops, (Routes{A, B, A}));
}

TEST(Navigator, SubscribersAreHandedTheListBeforeItIsStored) {
    auto queue = std::make_shared<QueueNavigator>(Routes{A});
    std::vector<std::pair<Routes, Routes>> seen; // (handed, read)
    // Reads the queue back from inside the delivery, which is what shows whether the new list has
    // been stored yet.
    auto subscription = queue->routesPublisher().sink(
        [&](const Routes& routes) { seen.emplace_back(routes, queue->routes()); });
    queue->enqueue(B);
    // One entry comes from subscribing and one from the enqueue. The checks below index the
    // second, so a shorter list has to stop the test.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, (Routes{A, B}));
    EXPECT_EQ(seen[1].second, (Routes{A})) << "the write is visible only after publishing";
    EXPECT_EQ(queue->routes(), (Routes{A, B}));
}

} // namespace
} // namespace pelwarn
