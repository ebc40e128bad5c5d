// The toolkit's animation presets and transitions through rendered frames on the manual clock,
// and its geometry readers inside a hosting view.

#include "PelwarnCore/Declarative/Animations.hpp"
#include "PelwarnCore/Declarative/GeometryReaders.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace pelwarn;
namespace declarative = platform::declarative;
namespace core = platform::core;
using declarative::AnyView;
using declarative::Color;
using platform::graphics::Rect;
using platform::graphics::Size;
using namespace std::chrono_literals;

namespace {

// Renders animation presets, transitions and geometry readers in hosting views and reads back
// positions, opacity, blur and measured rectangles. This helper sizes the host and updates it
// once, so bodies have run and subviews exist when it returns. The transition tests flip a state
// inside a linear animation and move a manual clock, so halfway values can be worked out by hand.
// The geometry tests instead let queued work and updates alternate until the measurements have
// reached their bindings.
std::shared_ptr<declarative::HostingView> host(AnyView root, Size size) {
    auto view = std::make_shared<declarative::HostingView>(std::move(root));
    view->setFrame(Rect(0, 0, size.width, size.height));
    view->updateNow();
    return view;
}

// ---- Presets and transitions -------------------------------------------------------------------

TEST(PelwarnAnimations, PresetsAreSharedValuesOfTheirTimings) {
    // Compares addresses: both calls must return the one shared object, not equal copies.
    EXPECT_EQ(&quickEaseInOut(), &quickEaseInOut());
    EXPECT_EQ(quickEaseInOut(), declarative::Animation::easeInOut(0.2));
    EXPECT_EQ(briskEaseInOut(), declarative::Animation::easeInOut(0.15));
    EXPECT_EQ(instantEaseInOut(), declarative::Animation::easeInOut(0.1));
    EXPECT_EQ(smoothSpring(), declarative::Animation::spring(0.3, 0.7, 0));
    EXPECT_EQ(snappySpring(), declarative::Animation::spring(0.2, 0.9, 0));
    EXPECT_EQ(snappySpring(), snappySpring());
    EXPECT_NE(smoothSpring(), snappySpring());
}

struct Shown : declarative::View<Shown> {
    // A slot that body fills with a function for changing the state, which gives the test a way in
    // from outside the view.
    std::shared_ptr<std::function<void(bool)>> show;
    declarative::AnyTransition transition;
    declarative::State<bool> visible{false, "visible"};
    AnyView body() const {
        // The closure takes its own copy of the state, so it does not depend on this view value
        // still existing when the test calls it. The copy writes to the same state.
        auto v = visible;
        *show = [v](bool on) { v.set(on); };
        return declarative::ZStack(
            declarative::Alignment::topLeading(),
            {Color::black().frame(500, 100),
             declarative::If(*visible, Color::white().frame(100, 50).transition(transition))});
    }
};

struct TransitionFixture : ::testing::Test {
    core::ManualClock clock;
    // Comes after the clock it refers to, so it is destroyed first and never outlives it.
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<std::function<void(bool)>> show = std::make_shared<std::function<void(bool)>>();
    std::shared_ptr<declarative::HostingView> view;

    // Starts over with a new hosting view. Its first update runs body, which points the shared
    // slot at the new view's state.
    void make(declarative::AnyTransition t) { view = host(Shown{{}, show, std::move(t)}, {500, 100}); }
    void set(bool on) {
        // Linear over one second, so 500 ms is exactly half of the change. That is where the
        // tests' midpoint values come from.
        declarative::withAnimation(declarative::Animation::linear(1), [&] { (*show)(on); });
        view->updateNow();
    }
    // The black base is always the first subview, so a second one is the conditional content. It
    // stays there while it animates out, and null means it is absent.
    platform::ui::View* inserted() {
        return view->subviews().size() > 1 ? view->subviews().back().get() : nullptr;
    }
    // Where the inserted content stands: the transition's own translation plus its content's
    // frame inside it.
    double x() {
        auto* v = inserted();
        double x = v->layer()->transform().tx + v->frame().origin.x;
        // A std::function, because a lambda held in auto could not call itself by name.
        std::function<const platform::ui::View*(const platform::ui::View*)> leaf =
            [&](const platform::ui::View* at) -> const platform::ui::View* {
            if (at->subviews().empty()) {
                return at;
            }
            // Adds the first child's offset at each level. A shift therefore counts wherever it
            // was applied, as a layer translation or as a frame origin.
            x += at->subviews().front()->frame().origin.x;
            return leaf(at->subviews().front().get());
        };
        // Called for what it adds to x. The view it returns is not needed.
        leaf(v);
        return x;
    }
    void finish() {
        // Slightly more than the one second animation, so it is over. The executor then carries
        // out work due at its end, such as removing content that has left.
        clock.advance(1100ms);
        core::MainExecutor::shared().runUntilIdle();
    }
};

TEST_F(TransitionFixture, SlideFollowsTheBindingReadAtEachFrame) {
    // Shared with the binding's closures, so the test can turn the direction round after the
    // transition has been made.
    auto forward = std::make_shared<bool>(false);
    make(slide(declarative::Binding<bool>::make([forward] { return *forward; },
                                                [forward](const bool& v) { *forward = v; })));
    // Backwards: in from the left (-400), out towards the right (+400).
    set(true);
    ASSERT_NE(inserted(), nullptr);
    EXPECT_NEAR(x(), -400, 0.5);
    EXPECT_NEAR(inserted()->layer()->opacity(), 0, 1e-3);
    clock.advance(500ms);
    // Half of the way from -400 to 0.
    EXPECT_NEAR(x(), -200, 1);
    finish();
    EXPECT_NEAR(x(), 0, 0.5);
    set(false);
    clock.advance(500ms);
    // The binding still holds false, so the content leaves to the right, and halfway to 400 is
    // 200.
    EXPECT_NEAR(x(), 200, 1);
    finish();
    // Content that has left stays in the tree until its animation ends, and must be gone after
    // that.
    EXPECT_EQ(inserted(), nullptr);

    // Writing the binding before the insertion flips the direction.
    *forward = true;
    set(true);
    // With true in the binding the start is on the right, at 400. Leaving then goes to the left,
    // with -200 halfway.
    EXPECT_NEAR(x(), 400, 0.5);
    finish();
    set(false);
    clock.advance(500ms);
    EXPECT_NEAR(x(), -200, 1);
    finish();
}

TEST_F(TransitionFixture, MoveThroughLeavesByTheOppositeEdge) {
    // Entry and exit use opposite edges, so x goes from negative to 0 and on to positive. The sign
    // is what matters here, not the distance.
    make(moveThrough(declarative::edgeLeading));
    set(true);
    EXPECT_LT(x(), -50); // in from the leading edge
    finish();
    EXPECT_NEAR(x(), 0, 0.5);
    set(false);
    clock.advance(500ms);
    EXPECT_GT(x(), 0); // out towards the trailing one
    finish();

    // For contrast, this transition uses the same edge both ways, so x turns negative again on
    // leaving while the opacity falls from 1 to 0.
    make(moveAndFade(declarative::edgeLeading));
    set(true);
    finish();
    set(false);
    clock.advance(500ms);
    EXPECT_LT(x(), 0); // back out where it came from
    EXPECT_NEAR(inserted()->layer()->opacity(), 0.5, 1e-3);
    finish();
}

// The blur radius shown by the effect layer inside a view, 0 when none.
double blurRadius(const platform::ui::View& v) {
    // Looks at the view itself before its children and returns the first radius above 0. A view
    // may have no layer, hence the null check.
    if (v.layer() && v.layer()->filters().blurRadius > 0) {
        return v.layer()->filters().blurRadius;
    }
    for (const auto& child : v.subviews()) {
        if (double r = blurRadius(*child); r > 0) {
            return r;
        }
    }
    return 0;
}

TEST_F(TransitionFixture, BlurTransitionClearsFromRadiusTen) {
    make(blurTransition());
    set(true);
    ASSERT_NE(inserted(), nullptr);
    EXPECT_NEAR(blurRadius(*inserted()), 10, 1e-6);
    clock.advance(500ms);
    // Half of a second into the linear change, the radius has gone from 10 to 5.
    EXPECT_NEAR(blurRadius(*inserted()), 5, 0.1);
    finish();
    // The content is still in the tree at this point, and its effect has gone down to no blur at
    // all.
    EXPECT_EQ(blurRadius(*inserted()), 0);
    set(false);
    clock.advance(500ms);
    // Leaving runs the other way, from 0 towards 10, so the halfway value is again 5.
    EXPECT_NEAR(blurRadius(*inserted()), 5, 0.1);
    finish();
}

TEST(PelwarnAnimations, ModifiersAtRest) {
    // A zero-width slide stays in place whatever the binding holds; a blur is never opaque.
    for (bool forward : {true, false}) {
        auto view = host(declarative::ZStack(declarative::Alignment::topLeading(),
                                             {Color::black().frame(300, 100),
                                              Color::white().frame(50, 50).modifier(SlideModifier{
                                                  0, declarative::Binding<bool>::constant(forward)})}),
                         {300, 100});
        // Stops before the second subview is read below if the stack did not produce both.
        ASSERT_EQ(view->subviews().size(), 2u);
        EXPECT_EQ(view->subviews()[1]->frame(), Rect(0, 0, 50, 50));
        auto moved = host(Color::white().frame(50, 50).modifier(
                              SlideModifier{30, declarative::Binding<bool>::constant(forward)}),
                          {50, 50});
        // The width is the offset and the binding gives its sign: 30 when true, -30 when false.
        EXPECT_EQ(moved->subviews()[0]->frame().origin.x, forward ? 30 : -30);
    }
    auto blurred = host(Color::white().frame(50, 50).modifier(BlurModifier{4}), {50, 50});
    ASSERT_FALSE(blurred->subviews().empty());
    EXPECT_EQ(blurred->subviews()[0]->layer()->filters().blurRadius, 4);
    EXPECT_FALSE(blurred->subviews()[0]->layer()->filters().blurOpaque);
    EXPECT_EQ(oppositeEdge(declarative::edgeTop), declarative::edgeBottom);
    EXPECT_EQ(oppositeEdge(declarative::edgeTrailing), declarative::edgeLeading);
}

// ---- Geometry readers ------------------------------------------------------------------------------

template <class T> struct Box {
    std::shared_ptr<T> value = std::make_shared<T>();
    // Counts writes made through the binding, equal values included. This is how the tests notice
    // needless updates.
    std::shared_ptr<int> writes = std::make_shared<int>(0);
    declarative::Binding<T> binding() const {
        auto v = value;
        auto w = writes;
        return declarative::Binding<T>::make([v] { return *v; },
                                             [v, w](const T& next) {
                                                 *v = next;
                                                 ++*w;
                                             });
    }
};

void settle(declarative::HostingView& view) {
    // A measurement writes to a binding, which can call for another update, so queued work and
    // updates alternate. The fixed four rounds also end when a measurement keeps changing.
    for (int i = 0; i < 4; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        view.updateNow();
    }
}

TEST(PelwarnGeometryReaders, MeasurementsReachTheirBindings) {
    Box<double> widest;
    Box<Size> size;
    // Both readers write to the same binding. The inner content is 60 wide and the frame around it
    // just 40, so the test can tell the larger value from the outermost one.
    auto inner = bindGeometry(Color::black().frame(60, 20), widest.binding(),
                              [](const declarative::GeometryProxy& p) { return p.size().width; });
    auto outer = bindGeometry(declarative::VStack({inner}).frame(40, 80), widest.binding(),
                              [](const declarative::GeometryProxy& p) { return p.size().width; });
    // The size reader has a binding of its own and sits beside the other two, so it must not be
    // affected by them.
    auto view = host(declarative::VStack({outer, bindSize(Color::black().frame(120, 80), size.binding())}),
                     {400, 400});
    settle(*view);
    EXPECT_EQ(*widest.value, 60); // the inner view's larger value wins
    EXPECT_EQ(*size.value, Size(120, 80));
}

struct Tracked : declarative::View<Tracked> {
    UUID id;
    declarative::Binding<RectsByID> rects;
    bool frameInWindow = false;
    AnyView body() const {
        AnyView measured = Color::black().frame(120, 80);
        // The two readers differ in the coordinates they report. The padding is 40 at the top and
        // 50 at the leading side, so the frame starts at (50, 40) in the window, while the bounds
        // start at (0, 0).
        measured = frameInWindow ? trackFrame(measured, id, rects, declarative::CoordinateSpace::global())
                                 : trackBounds(measured, id, rects);
        return declarative::ZStack(
            declarative::Alignment::topLeading(),
            {Color::clear().frame(400, 300), measured.padding(declarative::EdgeInsets{40, 50, 0, 0})});
    }
};

TEST(PelwarnGeometryReaders, BoundsAndFramesFiledUnderTheirIdentifiers) {
    struct Case {
        bool frameInWindow;
        Rect expected;
    } cases[] = {{false, Rect(0, 0, 120, 80)}, {true, Rect(50, 40, 120, 80)}};
    for (const auto& c : cases) {
        Box<RectsByID> rects;
        // Two identifiers: one for the view under test and one for an entry that was there before,
        // which the update must leave alone.
        UUID id, other;
        (*rects.value)[other] = Rect(1, 2, 3, 4);
        auto view = host(Tracked{{}, id, rects.binding(), c.frameInWindow}, {400, 300});
        settle(*view);
        EXPECT_EQ(rects.value->at(id), c.expected);
        EXPECT_EQ(rects.value->at(other), Rect(1, 2, 3, 4)); // other entries kept
        EXPECT_EQ(*rects.writes, 1);                         // one update for one change
        // Runs further updates with nothing changed. A reader that wrote the same rectangle again
        // would raise the count above 1.
        settle(*view);
        EXPECT_EQ(*rects.writes, 1); // nothing more while nothing changes
    }
}

// Content that publishes one record, or none once told to.
struct Publishing : declarative::View<Publishing> {
    UUID id;
    declarative::Binding<RectsByID> rects;
    // Filled by body during the first update, so it can be called once the host has been made.
    std::shared_ptr<std::function<void(bool)>> toggle;
    declarative::State<bool> publishing{true, "publishing"};
    AnyView body() const {
        auto p = publishing;
        *toggle = [p](bool on) { p.set(on); };
        IdentifiableBoundsPreferenceKey::Value list;
        // When switched off, the content still sets the preference, but with an empty list. That
        // is the case in which the stored entry has to be removed.
        if (*publishing) {
            list.push_back({id, Rect(5, 6, 7, 8)});
        }
        return storeFirstBounds(
            Color::black().frame(10, 10).preference<IdentifiableBoundsPreferenceKey>(list), id, rects);
    }
};

TEST(PelwarnGeometryReaders, AnEmptyListRemovesTheEntry) {
    Box<RectsByID> rects;
    UUID id;
    auto toggle = std::make_shared<std::function<void(bool)>>();
    auto view = host(Publishing{{}, id, rects.binding(), toggle}, {100, 100});
    settle(*view);
    // Stops here if the entry was not stored, since at() would throw on a missing key.
    ASSERT_EQ(rects.value->count(id), 1u);
    EXPECT_EQ(rects.value->at(id), Rect(5, 6, 7, 8));
    (*toggle)(false);
    settle(*view);
    EXPECT_EQ(rects.value->count(id), 0u);
    // One write stored the rectangle and one removed it. The repeated updates in between added
    // none.
    EXPECT_EQ(*rects.writes, 2);
}

TEST(PelwarnGeometryReaders, ApplyIfAndExpand) {
    int conditions = 0, transforms = 0;
    // Makes a condition that counts its calls. The value is captured by copy because it is a
    // parameter and gone once the outer lambda returns, while the counter is a local that lives
    // on.
    auto condition = [&](bool value) {
        return [&conditions, value] {
            ++conditions;
            return value;
        };
    };
    auto transform = [&](AnyView v) {
        ++transforms;
        return v.frame(20, 20);
    };
    auto off = host(applyIf(Color::black().frame(10, 10), condition(false), transform), {100, 100});
    EXPECT_EQ(transforms, 0);
    // Building and hosting the view together evaluate the condition once.
    EXPECT_EQ(conditions, 1);
    EXPECT_EQ(off->subviews()[0]->frame().size, Size(10, 10));
    auto on = host(applyIf(Color::black().frame(10, 10).fixedSize(), condition(true), transform), {100, 100});
    EXPECT_EQ(transforms, 1);
    EXPECT_EQ(conditions, 2);
    // A second closure gives the alternative for a false condition. The first must then stay
    // uncalled, so its count remains 1.
    auto otherwise = host(applyIf(Color::black().frame(10, 10), condition(false), transform,
                                  [](AnyView v) { return v.padding(5); }),
                          {100, 100});
    EXPECT_EQ(transforms, 1);
    // Works on plain values too: 3 comes back unchanged when the condition is false and doubled to
    // 6 when it is true.
    EXPECT_EQ(applyIfSameType(3, condition(false), [](int v) { return v * 2; }), 3);
    EXPECT_EQ(applyIfSameType(3, condition(true), [](int v) { return v * 2; }), 6);

    struct Expand {
        std::vector<declarative::Axis> axes;
        Size expected;
    } cases[] = {{{}, Size(30, 20)},
                 {{declarative::Axis::horizontal}, Size(200, 20)},
                 {{declarative::Axis::horizontal, declarative::Axis::vertical}, Size(200, 100)}};
    for (const auto& c : cases) {
        // The background goes on after expand, so the subview measured below has the expanded size
        // and not the 30 by 20 of the content. Axes that are not listed keep their size, as in 200
        // by 20.
        auto view = host(expand(Color::black().frame(30, 20), c.axes).background(Color::white()), {200, 100});
        ASSERT_FALSE(view->subviews().empty());
        EXPECT_EQ(view->subviews()[0]->frame().size, c.expected) << c.axes.size() << " axes";
    }
}

TEST(PelwarnGeometryReaders, PreferenceKeysCombine) {
    using BoundsList = IdentifiableBoundsPreferenceKey::Value;
    UUID a, b;
    BoundsList combined{{a, Rect(0, 0, 1, 1)}};
    // Reducing appends the next list to the first, so a comes before b. Code that takes the first
    // record depends on that order.
    IdentifiableBoundsPreferenceKey::reduce(combined, [&] { return BoundsList{{b, Rect(0, 0, 2, 2)}}; });
    ASSERT_EQ(combined.size(), 2u);
    EXPECT_EQ(combined[1].id, b);
    double dimension = 10;
    DimensionPreferenceKey::reduce(dimension, [] { return 20.0; });
    EXPECT_EQ(dimension, 20);
    double larger = 30;
    // Keeps the larger value, so 30 stays when 20 arrives. That rule is why the 60 wide inner view
    // won over its 40 wide frame earlier.
    GeometryPreference::reduce(larger, [] { return 20.0; });
    EXPECT_EQ(larger, 30);
    EXPECT_EQ(SizePreferenceKey::defaultValue(), Size());
    // The identifiers match and the heights differ by half a point, so equality has to compare the
    // rectangle as well.
    EXPECT_NE((IdentifiableBoundsPreferenceData{a, Rect(0, 0, 1, 1)}),
              (IdentifiableBoundsPreferenceData{a, Rect(0, 0, 1, 1.5)}));
    declarative::EnvironmentValues environment;
    // With nothing set, the environment gives back an empty function. Code that uses it should
    // test it first, because calling an empty std::function throws.
    EXPECT_FALSE(dismissSheet(environment));
    bool dismissed = false;
    setDismissSheet(environment, [&] { dismissed = true; });
    dismissSheet(environment)();
    EXPECT_TRUE(dismissed);
}

} // namespace
