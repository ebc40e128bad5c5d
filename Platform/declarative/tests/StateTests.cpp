// Identity and state: what a node keeps, what re-runs a body, environment and preferences.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"

#include <map>
#include <thread>

namespace platform::declarative::test {
namespace {

using core::MainExecutor;

// Views hold this through a shared_ptr, so a const body can still write to it and the test sees
// the same object that the views copied into the tree are using.
struct Log {
    std::map<std::string, int> evaluations;
    // Filled in by the bodies. Looking up a label whose body has not run yet inserts a
    // default-made binding, so a test must host the view before it writes through an entry.
    std::map<std::string, Binding<int>> counts;
    std::vector<std::string> events;
};

/// Shows its count as its width (10 + count) and exposes the count's binding.
struct Counter : View<Counter> {
    std::string label;
    std::shared_ptr<Log> log;
    State<int> count{0, "count"};
    AnyView body() const {
        ++log->evaluations[label];
        // Stored again on each run, so after a node is dropped and made anew the entry leads to
        // the new node's state and not to the old one's.
        log->counts[label] = count.binding();
        // The handlers run after body has returned, so they capture copies of the log pointer and
        // the label instead of this.
        auto l = log;
        auto name = label;
        return Color::black()
            .frame(10.0 + count.get(), 10)
            .onAppear([l, name] { l->events.push_back("appear " + name); })
            .onDisappear([l, name] { l->events.push_back("disappear " + name); });
    }
};

struct CounterList : View<CounterList> {
    std::vector<std::string> ids;
    std::shared_ptr<Log> log;
    int generation = 0; // the identity of the first counter
    AnyView body() const {
        // Each string is its own identity in the ForEach, so state follows the string and not its
        // position. The tagged counter is identified by generation alone, which lets a test
        // replace it without touching the list.
        return VStack(HorizontalAlignment::leading, 0,
                      {ForEach(
                           ids, [](const std::string& id) { return id; },
                           [this](const std::string& id) {
                               // The empty braces initialise the View base of the aggregate. The
                               // count is left out and takes its default, a State starting at 0.
                               return Counter{{}, id, log};
                           }),
                       Counter{{}, "tagged", log}.id(generation)});
    }
};

TEST(DeclarativeIdentity, StateFollowsExplicitIdsAndDropsWithANewId) {
    auto log = std::make_shared<Log>();
    auto view = host(CounterList{{}, {"a", "b"}, log, 0}, {100, 100});
    // Appearance is reported only once the graph is in a window; without this call the event list
    // checked below would stay empty.
    view->graph().setInWindow(true);
    view->updateNow();
    ASSERT_EQ(log->events, (std::vector<std::string>{"appear a", "appear b", "appear tagged"}));

    // Both writes come before a single update, so each counter touched is evaluated one more time:
    // the first run happened while hosting, which makes 2 for a.
    log->counts["a"].set(5);
    log->counts["tagged"].set(3);
    view->updateNow();
    EXPECT_EQ(log->evaluations["a"], 2);
    EXPECT_EQ(log->evaluations["b"], 1); // its own state did not change
    // Frames come in tree order, so index 0 is a here: 10 + 5 = 15.
    EXPECT_EQ(frames(*view)[0].size.width, 15);

    // Reordered: a keeps its state and moves below b.
    view->setRootView(CounterList{{}, {"b", "a"}, log, 0});
    view->updateNow();
    auto f = frames(*view);
    ASSERT_EQ(f.size(), 3u);
    // After the reorder index 0 is b with its initial 10, index 1 is a with 10 + 5, and index 2 is
    // the tagged counter with 10 + 3.
    EXPECT_EQ(f[0].size.width, 10);
    EXPECT_EQ(f[1].size.width, 15);
    // Rows are 10 high and the stack's spacing is 0, so the second row starts exactly 10 below the
    // first.
    EXPECT_EQ(f[1].origin.y, f[0].origin.y + 10);
    EXPECT_EQ(f[2].size.width, 13);

    // A new id is a new view: state back to its initial value, disappear and appear once each.
    log->events.clear();
    // Only generation changes, from 0 to 1. The rows keep their ids, so they must add no events of
    // their own.
    view->setRootView(CounterList{{}, {"b", "a"}, log, 1});
    view->updateNow();
    EXPECT_EQ(frames(*view)[2].size.width, 10);
    EXPECT_EQ(log->events, (std::vector<std::string>{"disappear tagged", "appear tagged"}));

    // Leaving the list drops the node.
    log->events.clear();
    view->setRootView(CounterList{{}, {"b"}, log, 1});
    view->updateNow();
    EXPECT_EQ(log->events, (std::vector<std::string>{"disappear a"}));
    // The same id returns, but its node went away in the previous update, so the 5 written earlier
    // must not come back.
    view->setRootView(CounterList{{}, {"b", "a"}, log, 1});
    view->updateNow();
    EXPECT_EQ(frames(*view)[1].size.width, 10); // a came back fresh
}

// A modifier with state of its own: the padding equals the tap count, so its state can be read
// from how far the content is moved.
struct Highlight {
    std::shared_ptr<Log> log;
    State<int> taps{0, "taps"};
    AnyView body(AnyView content) const {
        log->counts["taps"] = taps.binding();
        return content.padding(double(taps.get()));
    }
};

TEST(DeclarativeIdentity, ConditionalBranchesAndModifierStateAreIdentitiesOfTheirOwn) {
    auto log = std::make_shared<Log>();
    // Each call builds new State objects that start at 0. As long as a node's identity holds, the
    // value it already stores wins over the one in the new description.
    auto make = [&](bool on) {
        return AnyView(
            VStack(HorizontalAlignment::leading, 0,
                   {Group({box(5, 5), box(6, 6)}), If(on, Counter{{}, "on", log}, Counter{{}, "off", log}),
                    box(10, 10).modifier(Highlight{log, {0, "taps"}})}));
    };
    auto view = host(make(true), {100, 100});
    // Two boxes from the group, one counter from the chosen branch and one modified box. Indices 2
    // and 3 below are the counter and the modified box.
    ASSERT_EQ(frames(*view).size(), 4u); // the group's two children joined the stack
    log->counts["on"].set(4);
    log->counts["taps"].set(3);
    view->updateNow();
    EXPECT_EQ(frames(*view)[2].size.width, 14);
    EXPECT_EQ(frames(*view)[3].size.width, 10);
    // Comparing with the first box's x cancels out where the host places the stack. Both are
    // aligned to the leading edge, so what remains is the padding of 3.
    EXPECT_EQ(frames(*view)[3].origin.x - frames(*view)[0].origin.x, 3); // the modifier's state padded it

    // Both branches hold a Counter in the same place of the stack. Only the branch tells them
    // apart, so the 4 written to the first must not show up in the second.
    view->setRootView(make(false));
    view->updateNow();
    EXPECT_EQ(frames(*view)[2].size.width, 10);                          // the other branch starts afresh
    EXPECT_EQ(frames(*view)[3].origin.x - frames(*view)[0].origin.x, 3); // the modifier kept its state
    view->setRootView(make(true));
    view->updateNow();
    EXPECT_EQ(frames(*view)[2].size.width, 10); // and so does the first branch on its return
}

struct Equatable : View<Equatable> {
    int value;
    std::shared_ptr<Log> log;
    AnyView body() const {
        ++log->evaluations["equatable"];
        return Color::black().frame(double(value), 10);
    }
    // Leaves out the log, so a description that differs only in its log counts as equal and would
    // not reach the node's body.
    bool operator==(const Equatable& o) const { return value == o.value; }
};

// Has the same inputs as Equatable but nothing to compare them with, which makes it the control
// case for skipping.
struct Plain : View<Plain> {
    int value;
    std::shared_ptr<Log> log;
    AnyView body() const {
        ++log->evaluations["plain"];
        return Color::black().frame(double(value), 10);
    }
};

// Hands both children the same 20 on each run. Only the white bar depends on tick, so a child that
// runs again does so because its parent did and not because its input changed.
struct Parent : View<Parent> {
    std::shared_ptr<Log> log;
    State<int> tick{0, "tick"};
    AnyView body() const {
        ++log->evaluations["parent"];
        log->counts["tick"] = tick.binding();
        return VStack(
            {Equatable{{}, 20, log}, Plain{{}, 20, log}, Color::white().frame(double(tick.get()), 5)});
    }
};

TEST(DeclarativeEvaluation, BodyRunsAgainOnlyWhenInputsChanged) {
    auto log = std::make_shared<Log>();
    auto view = host(Parent{{}, log}, {100, 100});
    // Hosting has already run each body once, so the entry exists, and this write accounts for the
    // second run of the parent.
    log->counts["tick"].set(7);
    view->updateNow();
    EXPECT_EQ(log->evaluations["parent"], 2);
    EXPECT_EQ(log->evaluations["equatable"], 1); // equal inputs: skipped
    EXPECT_EQ(log->evaluations["plain"], 2);     // no operator==: always re-run
    EXPECT_EQ(frames(*view)[2].size.width, 7);

    // Nothing changed: an update does no work.
    auto before = view->graph().statistics().bodyEvaluations;
    // No state was written and no root was set since the last update, so the graph's own count of
    // body runs has to stay where it was.
    view->updateNow();
    EXPECT_EQ(view->graph().statistics().bodyEvaluations, before);
}

struct Model : reactive::ObservableObject {
    // Built with its owner, so that a write to the value can be announced through the object that
    // the views observe.
    reactive::Published<int> value{*this, 0};
};

struct Reader : View<Reader> {
    std::string label;
    ObservedObject<Model> model;
    std::shared_ptr<Log> log;
    AnyView body() const {
        ++log->evaluations[label];
        // Reads the published value inside body; the width 10 + value shows which value the last
        // run saw.
        return Color::black().frame(10.0 + model->value.get(), 10);
    }
};

struct Bystander : View<Bystander> {
    std::shared_ptr<Log> log;
    AnyView body() const {
        ++log->evaluations["bystander"];
        return Color::white().frame(5, 5);
    }
    // Equal to any other Bystander, so a re-run of its parent gives it no reason to run again.
    bool operator==(const Bystander&) const { return true; }
};

struct Screen : View<Screen> {
    // A plain shared_ptr and not an ObservedObject: the screen passes the model on without
    // observing it, so a write to the model leaves the screen's own body alone.
    std::shared_ptr<Model> model;
    std::shared_ptr<Log> log;
    AnyView body() const {
        ++log->evaluations["screen"];
        return VStack({Reader{{}, "r1", model, log}, Bystander{{}, log}, Reader{{}, "r2", model, log}});
    }
};

TEST(DeclarativeEvaluation, ObservedObjectReRunsOnlyItsReaders) {
    auto log = std::make_shared<Log>();
    auto model = std::make_shared<Model>();
    auto view = host(Screen{{}, model, log}, {100, 100});
    model->value = 4;
    // Runs whatever the write queued on the main executor before the update, so the readers are
    // known to be out of date by then.
    MainExecutor::shared().runUntilIdle();
    view->updateNow();
    EXPECT_EQ(log->evaluations["r1"], 2);
    EXPECT_EQ(log->evaluations["r2"], 2);
    // Stays at 1 for two reasons: it does not observe the model, and the screen above it did not
    // run again either.
    EXPECT_EQ(log->evaluations["bystander"], 1);
    EXPECT_EQ(log->evaluations["screen"], 1);
    EXPECT_EQ(frames(*view)[0].size.width, 14);
}

struct WidthKey {
    using Value = double;
    // Used by a reader with no ancestor that sets the key.
    static double defaultValue() { return 1; }
};

struct EnvReader : View<EnvReader> {
    std::string label;
    std::shared_ptr<Log> log;
    Environment<WidthKey> width;
    AnyView body() const {
        ++log->evaluations[label];
        return Color::black().frame(width.get(), 10);
    }
    // Equality that ignores every input leaves a changed environment value as the one thing that
    // can make this body run again under the same identity.
    bool operator==(const EnvReader&) const { return true; }
};

TEST(DeclarativeEnvironment, InnerValueOverridesOuterAndChangesReachReaders) {
    auto log = std::make_shared<Log>();
    // The middle reader sets 20 for itself inside the outer environment, so it should read 20
    // whatever outer is, while its siblings read outer.
    auto make = [&](double outer) {
        return AnyView(VStack({EnvReader{{}, "outer", log, {}},
                               EnvReader{{}, "inner", log, {}}.environment<WidthKey>(20),
                               EnvReader{{}, "none", log, {}}})
                           .environment<WidthKey>(outer));
    };
    auto view = host(make(10), {100, 100});
    auto f = frames(*view);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].size.width, 10);
    EXPECT_EQ(f[1].size.width, 20);
    EXPECT_EQ(f[2].size.width, 10);

    view->setRootView(make(30));
    view->updateNow();
    EXPECT_EQ(frames(*view)[0].size.width, 30);
    EXPECT_EQ(frames(*view)[1].size.width, 20);
    EXPECT_EQ(log->evaluations["outer"], 2);
    // The outer environment went from 10 to 30, but this reader still resolves to 20. What counts
    // is the value it reads, not that some environment above it changed.
    EXPECT_EQ(log->evaluations["inner"], 1); // its value did not change
    EXPECT_EQ(log->evaluations["none"], 2);
}

struct HeightKey {
    using Value = double;
    static double defaultValue() { return 1; }
};

// Turns the two environment values into a width and a height, so each frame is a direct readout of
// the pair its node was given.
struct SizeReader : View<SizeReader> {
    Environment<WidthKey> width;
    Environment<HeightKey> height;
    AnyView body() const { return Color::black().frame(width.get(), height.get()); }
};

// Siblings setting the same value on one parent environment may share what it derives; a
// different value, or the same value on another parent, must derive its own, and a parent that
// changes must reach every child again.
TEST(DeclarativeEnvironment, AValueSetAlikeBySiblingsKeepsEachParentAndValue) {
    // The first stack has two readers alike at 20 and one at 30. The second repeats 20 under
    // height 7, and the last reader sets 20 with no height above it, so it falls back to the
    // default height 1.
    auto make = [](double firstHeight) {
        auto reader = [](double width) { return AnyView(SizeReader{}).environment<WidthKey>(width); };
        return AnyView(VStack({AnyView(VStack({reader(20), reader(20), reader(30)})).environment<HeightKey>(firstHeight),
                               AnyView(VStack({reader(20)})).environment<HeightKey>(7), reader(20)}));
    };
    auto view = host(make(5), {200, 200});
    auto sizes = [&] {
        std::vector<Size> out;
        for (const auto& frame : frames(*view)) {
            out.push_back(frame.size);
        }
        return out;
    };
    EXPECT_EQ(sizes(), (std::vector<Size>{{20, 5}, {20, 5}, {30, 5}, {20, 7}, {20, 1}}));

    view->setRootView(make(9));
    view->updateNow();
    // Only the first stack's height moved, from 5 to 9, and all three of its readers must follow,
    // the two that may share a derived environment included. The others keep 7 and 1.
    EXPECT_EQ(sizes(), (std::vector<Size>{{20, 9}, {20, 9}, {30, 9}, {20, 7}, {20, 1}}));
}

struct HeldObjectKey {
    using Value = std::shared_ptr<int>;
    static Value defaultValue() { return nullptr; }
};

// What siblings share is kept for the pass that derived it only: an object held by an environment
// goes with the last view that has it.
TEST(DeclarativeEnvironment, AnEnvironmentSharedBySiblingsKeepsNothingAliveAfterItsViews) {
    auto held = std::make_shared<int>(1);
    // Watches the object without owning it, so the test itself does not keep it alive.
    std::weak_ptr<int> watched = held;
    {
        // Both readers set the same width under one parent, which is the case where a derived
        // environment may be shared.
        auto reader = [] { return AnyView(SizeReader{}).environment<WidthKey>(20); };
        // Moving gives up the test's own reference. If it were kept, the object could not expire
        // at the end.
        auto view = host(AnyView(VStack({reader(), reader()})).environment<HeldObjectKey>(std::move(held)),
                         {100, 100});
        ASSERT_EQ(frames(*view).size(), 2u);
        EXPECT_FALSE(watched.expired());
    }
    // The host went out of scope just above and the executor is not run in between, so no
    // reference may be left waiting in queued work.
    EXPECT_TRUE(watched.expired());
}

/// A view with a closure among its inputs (so no equality).
struct ClosureCard : View<ClosureCard> {
    std::string label;
    std::shared_ptr<Log> log;
    std::function<double()> extra;
    AnyView body() const {
        ++log->evaluations[label];
        return Color::black().frame(10 + extra(), 10);
    }
};

/// The same, reading the width key.
struct ClosureReader : View<ClosureReader> {
    std::string label;
    std::shared_ptr<Log> log;
    std::function<double()> extra;
    Environment<WidthKey> width;
    AnyView body() const {
        ++log->evaluations[label];
        // With an extra of 1 the width is 1 + 1 = 2 under the key's default, and 22 + 1 = 23 once
        // the container sets 22.
        return Color::black().frame(width.get() + extra(), 10);
    }
};

/// Hands on the content it was given each time its own state changes (as a scroll activity
/// container does), in an environment of that state when `setsWidth`.
struct Container : View<Container> {
    AnyView content;
    std::shared_ptr<Log> log;
    bool setsWidth = false;
    State<int> tick{0, "tick"};
    AnyView body() const {
        ++log->evaluations["container"];
        log->counts["container"] = tick.binding();
        // The environment depends on tick, so each write gives the content a new width to read,
        // though the content itself is the same description.
        AnyView shown = setsWidth ? content.environment<WidthKey>(double(20 + tick.get())) : content;
        return VStack({shown, Color::white().frame(double(tick.get()), 5)});
    }
};

// A container evaluated again that hands on the very content it was given leaves that content's
// views alone, equal or not, unless the environment they read changed; a card list inside a
// lazy stack (a grid's cells) is not flattened and evaluated again either. Each frame equals a
// fresh layout of the same description.
TEST(DeclarativeEvaluation, ContentHandedOnUnchangedIsNotEvaluatedAgain) {
    // Both variants expect the same counts except for the reader, the one view in the content that
    // reads the width.
    for (const bool setsWidth : {false, true}) {
        SCOPED_TRACE(setsWidth ? "the container sets the width its content reads" : "plain container");
        auto log = std::make_shared<Log>();
        std::vector<int> rows{0, 1, 2};
        auto extra = [] { return 1.0; };
        // Built once, outside the container, so each run of the container hands on the same
        // content and not an equal copy rebuilt by its body.
        AnyView content =
            VStack({ClosureReader{{}, "reader", log, extra, {}}, ClosureCard{{}, "closure", log, extra},
                    LazyVStack({ForEach(
                        rows, [](int i) { return i; },
                        [log, extra](int i) {
                            return ClosureCard{{}, "row" + std::to_string(i), log, extra};
                        })})});
        auto view = host(Container{{}, content, log, setsWidth}, {200, 200});
        view->graph().setInWindow(true);
        view->updateNow();
        // Two writes with an update after each give the container three runs, the first one during
        // hosting included.
        for (int tick = 1; tick <= 2; ++tick) {
            log->counts["container"].set(tick);
            view->updateNow();
        }
        EXPECT_EQ(log->evaluations["container"], 3);
        // The width goes from 20 to 21 to 22, so the reader runs for each value. In the plain case
        // it reads the default throughout and runs once.
        EXPECT_EQ(log->evaluations["reader"], setsWidth ? 3 : 1);
        EXPECT_EQ(log->evaluations["closure"], 1);
        EXPECT_EQ(log->evaluations["row0"], 1);
        EXPECT_EQ(log->evaluations["row2"], 1);

        // The counts are checked before this line because the fresh host adds to the same log. Its
        // first run also replaces the container's binding, so the write below goes to the fresh
        // tree and not to the old one.
        auto fresh = host(Container{{}, content, log, setsWidth}, {200, 200});
        fresh->graph().setInWindow(true);
        log->counts["container"].set(2);
        fresh->updateNow();
        // The fresh tree is brought to the same tick of 2, so a frame left stale by skipped
        // evaluation would show up as a difference.
        EXPECT_EQ(frames(*view), frames(*fresh));
        EXPECT_EQ(frames(*view)[0].size.width, setsWidth ? 23 : 2);
    }
}

struct ListKey {
    using Value = std::vector<int>;
    static Value defaultValue() { return {}; }
    // value holds what has been gathered so far and next yields the following contribution.
    // Appending keeps tree order: {1, 2} followed by {3} gives {1, 2, 3}.
    template <class Next> static void reduce(Value& value, Next next) {
        auto more = next();
        value.insert(value.end(), more.begin(), more.end());
    }
};

struct LastKey {
    using Value = int;
    static int defaultValue() { return -1; }
    // Overwrites without looking at the value, so a view that publishes nothing must not be fed in
    // as the default: that would turn a 7 back into -1.
    template <class Next> static void reduce(Value& value, Next next) { value = next(); }
};

TEST(DeclarativePreferences, ReducedInTreeOrder) {
    // The publishers sit at different depths: {1, 2} and 5 inside the row, then {3} and 7 beside
    // it, and a silent box last.
    auto view =
        host(VStack({HStack({box(1, 1).preference<ListKey>({1, 2}), box(1, 1).preference<LastKey>(5)}),
                     box(1, 1).preference<ListKey>({3}), box(1, 1).preference<LastKey>(7), box(1, 1)}),
             {50, 50});
    auto& root = *view->graph().root();
    EXPECT_EQ(reducePreference<ListKey>(root), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(reducePreference<LastKey>(root),
              7); // the last publisher wins; the silent box does not reset it

    auto silent = host(VStack({box(1, 1), box(2, 2)}), {50, 50});
    // With no publisher the result is the key's default.
    EXPECT_EQ(reducePreference<LastKey>(*silent->graph().root()), -1);
    EXPECT_TRUE(reducePreference<ListKey>(*silent->graph().root()).empty());
}

// Counts the walks for a preference that enter it, by key.
class WalkedNode;
// Wraps content and names its own node class, which is declared ahead because the node class in
// turn needs this type as its base's argument.
struct Walked : View<Walked> {
    AnyView content;
    std::shared_ptr<std::map<std::string, int>> walks;
    std::string name;
    using NodeType = WalkedNode;
};
class WalkedNode final : public SingleChildNode<Walked> {
public:
    using SingleChildNode::SingleChildNode;
    // Counts the visit and then passes it on to the base; without that call the walk would end
    // here and the values published by the content would be missing.
    void visitPreference(std::type_index key, PreferenceVisitor& visitor) override {
        // Any key other than ListKey is counted as " last", which is enough while these tests walk
        // with two keys only.
        ++(*value().walks)[value().name + (key == typeid(ListKey) ? " list" : " last")];
        Node::visitPreference(key, visitor);
    }
};

// A walk for one key enters only the subtrees that publish that key: a subtree holding writers
// of other keys alone is passed by, also once a writer of the key has left it, and the values
// are the same as a walk of every writer gives.
TEST(DeclarativePreferences, AWalkEntersOnlyTheSubtreesPublishingItsKey) {
    auto walks = std::make_shared<std::map<std::string, int>>();
    // The flag decides whether the subtree named "both" still has a writer for the list key. Its
    // LastKey writer stays in either case.
    auto tree = [walks](bool bothKeepsList) {
        AnyView both = bothKeepsList ? AnyView(VStack({box(1, 1).preference<ListKey>({2}), box(1, 1).preference<LastKey>(6)}))
                                     : AnyView(VStack({box(1, 1), box(1, 1).preference<LastKey>(6)}));
        return AnyView(VStack({Walked{{}, AnyView(box(1, 1).preference<LastKey>(5)), walks, "lastOnly"},
                               Walked{{}, AnyView(box(1, 1).preference<ListKey>({1})), walks, "listOnly"},
                               Walked{{}, both, walks, "both"}, Walked{{}, AnyView(box(1, 1)), walks, "silent"}}));
    };
    auto view = host(tree(true), {50, 50});
    auto& root = *view->graph().root();
    EXPECT_EQ(reducePreference<ListKey>(root), (std::vector<int>{1, 2}));
    EXPECT_EQ(reducePreference<LastKey>(root), 6);
    // Comparing the whole map also checks for absence: an entry exists only after a visit, so
    // "silent" and the two mismatched pairs must not appear at all.
    EXPECT_EQ(*walks, (std::map<std::string, int>{{"both last", 1}, {"both list", 1}, {"lastOnly last", 1},
                                                  {"listOnly list", 1}}));

    walks->clear();
    view->setRootView(tree(false));
    view->updateNow();
    // The root is fetched again after the update instead of using the reference taken from the
    // first tree.
    EXPECT_EQ(reducePreference<ListKey>(*view->graph().root()), (std::vector<int>{1}));
    EXPECT_EQ(reducePreference<LastKey>(*view->graph().root()), 6);
    EXPECT_EQ(*walks, (std::map<std::string, int>{{"both last", 1}, {"lastOnly last", 1}, {"listOnly list", 1}}));
}

struct Publisher : View<Publisher> {
    std::shared_ptr<Log> log;
    State<int> value{1, "value"};
    AnyView body() const {
        log->counts["value"] = value.binding();
        return box(10, 10).preference<LastKey>(value.get());
    }
};

TEST(DeclarativePreferences, DeliveredOneTurnAfterTheLayoutAndOnlyOnChange) {
    auto log = std::make_shared<Log>();
    std::vector<int> seen;
    // The executor is shared by the whole process, so work left by an earlier test is run off
    // before delivery is timed here.
    MainExecutor::shared().runUntilIdle();
    auto view = host(Publisher{{}, log}.onPreferenceChange<LastKey>([&](const int& v) { seen.push_back(v); }),
                     {50, 50});
    EXPECT_TRUE(seen.empty()); // never inside the layout
    // One turn has to be enough for the first delivery; the later steps use runUntilIdle because
    // there only the values matter.
    MainExecutor::shared().runPending();
    EXPECT_EQ(seen, (std::vector<int>{1}));

    view->updateNow();
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(seen, (std::vector<int>{1})); // nothing changed

    log->counts["value"].set(1); // re-evaluated, same value
    view->updateNow();
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(seen, (std::vector<int>{1}));

    log->counts["value"].set(2);
    view->updateNow();
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(DeclarativePreferences, SelfTriggeringChangeStopsAfterAFewRounds) {
    auto log = std::make_shared<Log>();
    int deliveries = 0;
    auto view = host(Publisher{{}, log}.onPreferenceChange<LastKey>([&](const int& v) {
        ++deliveries;
        // Closes the loop: a delivery of 1 writes 2, the next update publishes 2, and that is
        // delivered in turn.
        log->counts["value"].set(v + 1); // each delivery changes the value it reports
    }),
                     {50, 50});
    ::testing::internal::CaptureStderr();
    // A fixed number of turns keeps the test finite even if the chain were not stopped.
    for (int turn = 0; turn < 40; ++turn) {
        MainExecutor::shared().runUntilIdle();
        view->updateNow();
    }
    auto logged = ::testing::internal::GetCapturedStderr();
    EXPECT_LE(deliveries, ViewGraph::preferenceRoundLimit + 1);
    EXPECT_GE(view->graph().preferenceRoundLimitHits(), 1u);
    auto first = logged.find("kept re-triggering");
    // Has to be an ASSERT: npos + 1 wraps to 0, and the search below would then start from the
    // beginning and prove nothing.
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(logged.find("kept re-triggering", first + 1), std::string::npos); // logged once
}

struct AnchorKey {
    using Value = std::optional<Anchor<Rect>>;
    static Value defaultValue() { return std::nullopt; }
    template <class Next> static void reduce(Value& value, Next next) {
        // An empty contribution leaves the earlier anchor in place, so the last view that has an
        // anchor wins.
        if (auto n = next()) {
            value = n;
        }
    }
};

TEST(DeclarativePreferences, OverlayBuiltFromAnAnchorPreference) {
    auto content =
        HStack(VerticalAlignment::top, 0,
               {box(30, 30), box(20, 10).anchorPreference<AnchorKey>(
                                 [](Anchor<Rect> a) { return std::optional<Anchor<Rect>>(a); })})
            .overlayPreferenceValue<AnchorKey>([](const AnchorKey::Value& anchor) {
                return AnyView(GeometryReader([anchor](const GeometryProxy& proxy) {
                    // Without an anchor this is an empty rectangle. Otherwise the anchor is
                    // resolved into the reader's own coordinates, which the frame and offset below
                    // then reproduce.
                    Rect r = anchor ? proxy.resolve(*anchor) : Rect();
                    return AnyView(
                        Color::white().frame(r.size.width, r.size.height).offset(r.origin.x, r.origin.y));
                }));
            });
    // The host is exactly as large as the row, 30 + 20 wide and 30 high, so the row starts at the
    // origin and the second box at x = 30.
    auto view = host(content, {50, 30});
    auto f = frames(*view);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[2], Rect(30, 0, 20, 10)); // the overlay sits exactly on the anchored view
}

TEST(DeclarativeGeometry, ProxyFramesInLocalGlobalAndNamedSpaces) {
    std::map<std::string, Rect> seen;
    auto reader = GeometryReader([&](const GeometryProxy& g) {
        seen["local"] = g.frame(CoordinateSpace::local());
        seen["global"] = g.frame(CoordinateSpace::global());
        seen["named"] = g.frame(CoordinateSpace::named("card"));
        return AnyView(EmptyView{});
    });
    // The box above is 20 high and the reader is padded by 5, so it lies at (5, 25) in "card". The
    // outer padding of 3 leading and 7 on top is applied outside that space and counts only
    // globally: (8, 32). The host size of 103 by 67 fits this exactly.
    auto view =
        host(VStack(HorizontalAlignment::leading, 0, {box(100, 20), AnyView(reader).frame(40, 30).padding(5)})
                 .coordinateSpace("card")
                 .padding(EdgeInsets{7, 3, 0, 0}),
             {103, 67});
    EXPECT_EQ(seen["local"], Rect(0, 0, 40, 30));
    EXPECT_EQ(seen["global"], Rect(8, 32, 40, 30));
    EXPECT_EQ(seen["named"], Rect(5, 25, 40, 30));
}

TEST(DeclarativeReactions, OnChangeSkipsTheFirstAppearanceUnlessAsked) {
    std::vector<std::string> calls;
    auto make = [&](int v) {
        return AnyView(VStack({box(1, 1).onChange<int>(v,
                                                       [&](const int& a, const int& b) {
                                                           calls.push_back("plain " + std::to_string(a) +
                                                                           "->" + std::to_string(b));
                                                       }),
                               box(1, 1).onChange<int>(
                                   v,
                                   [&](const int& a, const int& b) {
                                       calls.push_back("initial " + std::to_string(a) + "->" +
                                                       std::to_string(b));
                                   },
                                   true)}));
    };
    auto view = host(make(1), {10, 10});
    // The handler that asks for an initial call has no earlier value and receives the current one
    // twice.
    EXPECT_EQ(calls, (std::vector<std::string>{"initial 1->1"}));
    view->setRootView(make(1));
    view->updateNow();
    // A new description carrying an equal value calls neither handler.
    EXPECT_EQ(calls.size(), 1u);
    view->setRootView(make(2));
    view->updateNow();
    EXPECT_EQ(calls, (std::vector<std::string>{"initial 1->1", "plain 1->2", "initial 1->2"}));
}

struct Tasked : View<Tasked> {
    int key;
    std::shared_ptr<std::vector<std::string>> log;
    // Not owned, so the clock must outlive the tasks that sleep on it; the test declares it before
    // the view, which is therefore destroyed first.
    core::Clock* clock;
    AnyView body() const {
        auto l = log;
        auto k = key;
        auto* c = clock;
        // A coroutine lambda keeps its captures in the closure object and not in the coroutine
        // frame, so the closure has to stay alive while the task sleeps.
        return box(1, 1).task(k, [l, k, c]() -> core::Task<void> {
            l->push_back("start " + std::to_string(k));
            try {
                // Sleeping on the given clock lets the test decide when the ten seconds have
                // passed. Cancellation arrives here as an exception, which the handler below
                // records.
                co_await core::sleepFor(std::chrono::seconds(10), *c);
                l->push_back("done " + std::to_string(k));
            } catch (const core::CancellationError&) {
                l->push_back("cancelled " + std::to_string(k));
            }
        });
    }
};

TEST(DeclarativeTasks, KeyedTaskRestartsOnANewValueAndStopsWhenTheViewLeaves) {
    core::ManualClock clock;
    auto log = std::make_shared<std::vector<std::string>>();
    auto view = host(Tasked{{}, 1, log, &clock}, {10, 10});
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(log->empty()); // not in a window: not appeared
    view->graph().setInWindow(true);
    view->updateNow();
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(*log, (std::vector<std::string>{"start 1"}));

    view->setRootView(Tasked{{}, 2, log, &clock});
    view->updateNow();
    MainExecutor::shared().runUntilIdle();
    // Moves no time forward, so task 2 is still asleep when the log is compared. The old task's
    // cancellation must be logged ahead of the new start.
    clock.advance(std::chrono::seconds(0));
    EXPECT_EQ(*log, (std::vector<std::string>{"start 1", "cancelled 1", "start 2"}));

    clock.advance(std::chrono::seconds(10));
    // Advancing makes the sleep due; running the executor then lets the task resume and write its
    // last entry.
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(log->back(), "done 2");

    view->setRootView(Tasked{{}, 3, log, &clock});
    view->updateNow();
    MainExecutor::shared().runUntilIdle();
    // Nothing of the old tree remains, so this cancels task 3 because its view left and not
    // because its key changed.
    view->setRootView(EmptyView{});
    view->updateNow();
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(log->back(), "cancelled 3");
}

TEST(DeclarativeEvaluation, BodySeesTheTransactionOfTheWrite) {
    struct Reads : View<Reads> {
        std::shared_ptr<Log> log;
        std::shared_ptr<std::vector<bool>> seen;
        State<int> value{0, "value"};
        AnyView body() const {
            // Records the transaction in force while the body runs, which shows whether the one
            // given with a write travels as far as the evaluation it causes.
            seen->push_back(currentTransaction().disablesAnimations);
            log->counts["value"] = value.binding();
            return box(1, 1);
        }
    };
    auto log = std::make_shared<Log>();
    auto seen = std::make_shared<std::vector<bool>>();
    auto view = host(Reads{{}, log, seen, {0, "value"}}, {5, 5});
    Transaction quiet;
    quiet.disablesAnimations = true;
    log->counts["value"].transaction(quiet).set(1);
    view->updateNow();
    // Written through the stored binding and not the one made with the quiet transaction, so the
    // setting must not carry over: the third entry is false again.
    log->counts["value"].set(2);
    view->updateNow();
    EXPECT_EQ(*seen, (std::vector<bool>{false, true, false}));
}

// A state outside any node (a view's description before it is mounted) has one value for all
// its copies, however they were made and whether or not it was read before: its box is made when
// first needed and then shared.
TEST(DeclarativeState, AStateOutsideANodeIsOneValueForAllItsCopies) {
    State<int> original{1, "n"};
    State<int> copied = original; // before anything read it
    EXPECT_EQ(copied.get(), 1);
    copied.set(2);
    EXPECT_EQ(original.get(), 2);
    // Has a value of its own until the assignment below, after which it refers to the same one as
    // original.
    State<int> assigned{0};
    assigned = original;
    assigned.set(3);
    EXPECT_EQ(copied.get(), 3);
    auto binding = original.binding();
    binding.set(4);
    EXPECT_EQ(*assigned, 4);
    EXPECT_EQ(State<int>(5).get(), 5) << "a new one starts at its initial value";
}

TEST(DeclarativeStateDeathTest, WriteOffTheMainThreadStopsNamingTheView) {
    auto log = std::make_shared<Log>();
    auto view = host(Counter{{}, "x", log}, {20, 20});
    // Copied out first, so the statement under test does nothing on the other thread but the
    // write.
    auto binding = log->counts["x"];
    // The statement runs in a child process, and the pattern is matched against its error output,
    // which has to name the view type and the reason.
    EXPECT_DEATH(
        {
            std::thread t([&] { binding.set(3); });
            t.join();
        },
        "Counter.*off the main thread");
}

TEST(DeclarativeChangeReport, NamesWhatChanged) {
    struct Reported : View<Reported> {
        std::shared_ptr<std::vector<std::string>> lines;
        std::shared_ptr<Log> log;
        State<bool> hovered{false, "hovered"};
        AnyView body() const {
            lines->push_back(changeReportLine("Reported"));
            // The log holds only int bindings, so the bool is wrapped: any value but 0 sets
            // hovered to true. The getter returns a constant and the body does not read hovered,
            // yet the write still runs it again.
            log->counts["hovered"] =
                Binding<int>::make([] { return 0; }, [h = hovered](const int& v) { h.set(v != 0); });
            return box(1, 1);
        }
    };
    auto lines = std::make_shared<std::vector<std::string>>();
    auto log = std::make_shared<Log>();
    auto view = host(Reported{{}, lines, log, {false, "hovered"}}, {5, 5});
    log->counts["hovered"].set(1);
    view->updateNow();
    view->setRootView(Reported{{}, lines, log, {false, "hovered"}});
    view->updateNow();
    // The first run reports a new node, the second the state that was written. The third comes
    // from a new description under the same identity, so only @self is named.
    EXPECT_EQ(*lines, (std::vector<std::string>{"Reported: @self, @identity changed.",
                                                "Reported: hovered changed.", "Reported: @self changed."}));
}

} // namespace
} // namespace platform::declarative::test
