// Effects become group views; state objects live as long as their identity.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/ui/Renderer.hpp"

namespace platform::declarative::test {
namespace {

TEST(DeclarativeEffects, GroupViewsCarryOpacityTransformVisibilityAndOrder) {
    auto view =
        host(ZStack({box(40, 40).opacity(0.5).zIndex(2), box(20, 20).scaleEffect(2, UnitPoint::topLeading()),
                     box(30, 30).rotationEffect(Angle::degrees(90)).hidden()}),
             {40, 40});
    auto& subviews = view->subviews();
    ASSERT_EQ(subviews.size(), 3u);
    // zIndex 2 draws last, above its later siblings.
    auto* faded = subviews[2].get();
    EXPECT_EQ(faded->layer()->opacity(), 0.5);
    EXPECT_EQ(faded->frame(), Rect(0, 0, 40, 40));
    auto* scaled = subviews[0].get();
    EXPECT_EQ(scaled->layer()->transform(), graphics::AffineTransform::scale(2, 2));
    EXPECT_EQ(scaled->layer()->anchorPoint(), (Point{0, 0}));
    auto* hidden = subviews[1].get();
    EXPECT_TRUE(hidden->isHidden());
    EXPECT_EQ(hidden->frame(), Rect(5, 5, 30, 30)); // still takes its space
    // Each effect is a group of its own: the rotation is the hidden group's content.
    ASSERT_EQ(hidden->subviews().size(), 1u);
    EXPECT_NEAR(hidden->subviews()[0]->layer()->transform().b, 1, 1e-12);
}

// Cells a few modifiers deep, as a grid's are: putting their drawn views in order asks no
// z-index while the graph holds no `zIndex` modifier (each node's answer is 0; asked, every node
// of a chain asked the chain below it again), and the order still follows a `zIndex` that comes
// and goes.
TEST(DeclarativeEffects, DrawingOrderReadsZIndexOnlyWhileTheGraphHoldsOne) {
    auto cell = [](double side, std::optional<double> z) {
        AnyView deep = box(side, side).padding(1).padding(1).frame(40, 40).padding(1).onAppear([] {});
        return z ? deep.zIndex(*z) : deep;
    };
    auto grid = [&](std::optional<double> firstZ, int count = 40) {
        std::vector<AnyView> cells;
        for (int i = 0; i < count; ++i) {
            cells.push_back(cell(10 + (i % 4), i == 0 ? firstZ : std::nullopt).id(i));
        }
        return AnyView(ZStack(std::move(cells)));
    };
    auto view = host(grid(std::nullopt), {44, 44});
    auto& graph = view->graph();
    ASSERT_EQ(view->subviews().size(), 40u);
    EXPECT_EQ(graph.statistics().orderZIndexReads, 0u) << "no zIndex modifier, yet z-indexes were read";
    EXPECT_EQ(view->subviews().front()->frame().size.width, 10);

    // The first cell raised: drawn last.
    view->setRootView(grid(1));
    view->updateNow();
    ASSERT_EQ(view->subviews().size(), 40u);
    EXPECT_EQ(view->subviews().back()->frame().size.width, 10);
    EXPECT_EQ(view->subviews().front()->frame().size.width, 11);
    EXPECT_GT(graph.statistics().orderZIndexReads, 0u);

    // Gone again: back in its place; a cell fewer, ordered again, reads nothing.
    view->setRootView(grid(std::nullopt));
    view->updateNow();
    ASSERT_EQ(view->subviews().size(), 40u);
    EXPECT_EQ(view->subviews().front()->frame().size.width, 10);
    const auto reads = graph.statistics().orderZIndexReads;
    view->setRootView(grid(std::nullopt, 39));
    view->updateNow();
    ASSERT_EQ(view->subviews().size(), 39u);
    EXPECT_EQ(graph.statistics().orderZIndexReads, reads);
}

TEST(DeclarativeEffects, HitTestingFollowsContentShapeAndAllowsHitTesting) {
    auto view =
        host(HStack(VerticalAlignment::top, 0,
                    {box(40, 40).contentShape(AnyShape(Circle())), box(40, 40).allowsHitTesting(false)}),
             {80, 40});
    auto* round = view->subviews()[0].get();
    EXPECT_NE(view->hitTest({20, 20}), nullptr);
    EXPECT_EQ(round->hitTest({1, 1}), nullptr); // outside the circle, inside the square
    EXPECT_NE(round->hitTest({20, 20}), nullptr);
    EXPECT_EQ(view->subviews()[1]->hitTest({60, 20}), nullptr);
}

// An effect over content that fills only part of it leaves the rest to the views beneath (a
// bar's row across a window over the columns' rows), and so does a clear spacer in it; a content
// shape claims the whole outline.
TEST(DeclarativeEffects, AnEffectsEmptySpaceLeavesClicksToTheViewsBeneath) {
    auto row = [] {
        return AnyView(HStack(VerticalAlignment::top, 0,
                              {box(20, 40), Color::clear().frame(30, 40), AnyView(Spacer(0.0))}))
            .frame(80, 40);
    };
    for (bool claimed : {false, true}) {
        SCOPED_TRACE(claimed ? "with a content shape" : "without");
        AnyView top = row().opacity(0.9);
        if (claimed)
            top = top.contentShape(AnyShape(Rectangle()));
        auto view = host(ZStack({box(80, 40), top}), {80, 40});
        ASSERT_EQ(view->subviews().size(), 2u);
        auto* beneath = view->subviews()[0].get();
        auto* group = view->subviews()[1].get();
        auto* own = view->hitTest({10, 20});
        ASSERT_TRUE(own);
        EXPECT_NE(own, group);
        EXPECT_TRUE(own->isDescendant(group)) << "the content takes its own";
        EXPECT_EQ(view->hitTest({35, 20}), claimed ? group : beneath) << "the clear spacer";
        EXPECT_EQ(view->hitTest({70, 20}), claimed ? group : beneath) << "the empty rest";
    }
}

TEST(DeclarativeEffects, ClipShapeSetsTheLayersClipPath) {
    auto view = host(box(40, 20).clipShape(AnyShape(Capsule())), {40, 20});
    auto& clip = view->subviews()[0]->layer()->clipPath();
    ASSERT_TRUE(clip.has_value());
    EXPECT_TRUE(clip->contains({20, 10}));
    EXPECT_FALSE(clip->contains({0.5, 0.5}));
}

struct Counted : reactive::ObservableObject {
    static inline int made = 0;
    Counted() { ++made; }
    reactive::Published<int> value{*this, 0};
};

struct Owner : View<Owner> {
    int input;
    std::shared_ptr<std::vector<std::shared_ptr<Counted>>> seen;
    StateObject<Counted> model{[] { return std::make_shared<Counted>(); }};
    Owner(int i, std::shared_ptr<std::vector<std::shared_ptr<Counted>>> s) : input(i), seen(std::move(s)) {}
    AnyView body() const {
        seen->push_back(model.object());
        return box(10.0 + model->value.get(), 10);
    }
};

TEST(DeclarativeStateObjects, MadeOncePerIdentityAndObserved) {
    Counted::made = 0;
    auto seen = std::make_shared<std::vector<std::shared_ptr<Counted>>>();
    auto view = host(Owner(1, seen), {50, 50});
    view->setRootView(Owner(2, seen));
    view->updateNow();
    ASSERT_EQ(seen->size(), 2u);
    EXPECT_EQ((*seen)[0], (*seen)[1]);
    EXPECT_EQ(Counted::made, 1);

    (*seen)[0]->value = 5;
    core::MainExecutor::shared().runUntilIdle();
    view->updateNow();
    EXPECT_EQ(seen->size(), 3u);
    EXPECT_EQ(view->subviews()[0]->frame().size.width, 15);

    view->setRootView(AnyView(Owner(2, seen)).id(1));
    view->updateNow();
    EXPECT_EQ(Counted::made, 2); // a new identity gets a new object
}

TEST(DeclarativeEnvironment, TransformEnvironmentAndForegroundColor) {
    struct Count {
        using Value = int;
        static int defaultValue() { return 1; }
    };
    struct Show : View<Show> {
        Environment<Count> count;
        AnyView body() const { return box(double(count.get()) * 10, 10); }
    };
    auto view = host(AnyView(Show{}).transformEnvironment<Count>([](int& v) { v += 2; }), {50, 50});
    EXPECT_EQ(view->subviews()[0]->frame().size.width, 30);

    auto text = host(AnyView(Rectangle()).frame(5, 5).foregroundColor(Color::sRGB(1, 0, 0)), {5, 5});
    auto image = ui::Renderer::renderToImage(*text, 1);
    EXPECT_EQ(image.pixel(2, 2), (graphics::Rgba8{255, 0, 0, 255}));
}

// A card tilted both ways is two nested groups, each turned in depth about one axis; a turn about z
// is the plane rotation. The tilt animates like the other effects.
struct Tilter : View<Tilter> {
    std::shared_ptr<std::function<void()>> toggle;
    State<bool> tilted{false, "tilted"};
    AnyView body() const {
        auto t = tilted;
        *toggle = [t] { t.set(!*t); };
        double x = *tilted ? 12 : 0;
        double y = *tilted ? -8 : 0;
        return box(100, 60)
            .rotation3DEffect(Angle::degrees(x), {1, 0, 0}, UnitPoint::center(), 0.5)
            .rotation3DEffect(Angle::degrees(y), {0, 1, 0}, UnitPoint::center(), 0.5);
    }
};

TEST(DeclarativeEffects, RotationsInDepthSetTheLayersPerspectiveTransformAndAnimate) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto toggle = std::make_shared<std::function<void()>>();
    auto view = host(Tilter{{}, toggle}, {100, 60});
    auto& outer = *view->subviews().at(0);
    ASSERT_EQ(outer.subviews().size(), 1u);
    auto& inner = *outer.subviews()[0];
    EXPECT_TRUE(outer.layer()->transform3D().isIdentity());
    EXPECT_DOUBLE_EQ(outer.layer()->transform3D().perspective, 0.5);

    withAnimation(Animation::linear(1), [&] { (*toggle)(); });
    view->updateNow();
    clock.advance(std::chrono::milliseconds(250));
    EXPECT_NEAR(inner.layer()->transform3D().rotationX, Angle::degrees(3).radians, 1e-6);
    EXPECT_NEAR(outer.layer()->transform3D().rotationY, Angle::degrees(-2).radians, 1e-6);
    clock.advance(std::chrono::seconds(1));
    EXPECT_NEAR(inner.layer()->transform3D().rotationX, Angle::degrees(12).radians, 1e-12);
    EXPECT_DOUBLE_EQ(inner.layer()->transform3D().rotationY, 0);
    EXPECT_NEAR(outer.layer()->transform3D().rotationY, Angle::degrees(-8).radians, 1e-12);
    EXPECT_EQ(inner.layer()->anchorPoint(), (Point{0.5, 0.5}));

    // About z it is the plane rotation, drawn as rotationEffect draws it.
    auto flat = host(box(40, 40).rotation3DEffect(Angle::degrees(90), {0, 0, 2}), {40, 40});
    auto& turned = *flat->subviews().at(0);
    EXPECT_TRUE(turned.layer()->transform3D().isIdentity());
    EXPECT_NEAR(turned.layer()->transform().b, 1, 1e-12);
}

} // namespace
} // namespace platform::declarative::test
