// Layout constraints: equalities between a view's anchors and its superview's (or a constant)
// placing the view in the superview's layout pass, per axis; conflicts reported once with the
// later constraint losing; installation on the common view and removal with the view.
#include "Platform/ui/LayoutConstraint.hpp"
#include "Platform/ui/View.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace platform::ui {
namespace {

using graphics::Rect;

// Checks layout constraints by activating them between a child and its container, running the
// container's layout pass and comparing the child's frame with numbers worked out by hand. Every
// test builds its own views here, a 300 by 200 container and a 40 by 20 child at (5, 5), so
// installed constraints don't carry over. Later tests change the container's size, deactivate
// constraints or remove the child, then look at the lists of installed constraints that the views
// keep.
struct Fixture {
    std::shared_ptr<View> container = std::make_shared<View>(Rect{0, 0, 300, 200});
    std::shared_ptr<View> child = std::make_shared<View>(Rect{5, 5, 40, 20});
    Fixture() {
        container->addSubview(child);
        // Needed for the constraints to count: with translation left on, the child would keep to
        // its frame and mask.
        child->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    Rect laidOut() {
        container->layoutSubtreeIfNeeded();
        return child->frame();
    }
};

TEST(LayoutConstraint, AnchorSetsPlaceTheViewOnEachAxis) {
    using Make = std::function<std::vector<std::shared_ptr<LayoutConstraint>>(View & c, View & s)>;
    struct Case {
        const char* name;
        Make make;
        Rect expected;
    };
    const Case cases[] = {
        {"edges",
         [](View& c, View& s) {
             // All four edges are tied, so the child's own 40 by 20 size gives way to the
             // container's 300 by 200.
             return std::vector{c.topAnchor().constraintEqualTo(s.topAnchor()),
                                c.leftAnchor().constraintEqualTo(s.leftAnchor()),
                                c.rightAnchor().constraintEqualTo(s.rightAnchor()),
                                c.bottomAnchor().constraintEqualTo(s.bottomAnchor())};
         },
         Rect{0, 0, 300, 200}},
        {"insets with leading and trailing",
         [](View& c, View& s) {
             // Left is 10 and right is 300 - 10 = 290, which gives a width of 280; the trailing
             // inset is negative because it is added to the superview's edge.
             return std::vector{c.leadingAnchor().constraintEqualTo(s.leadingAnchor(), 10),
                                c.trailingAnchor().constraintEqualTo(s.trailingAnchor(), -10),
                                c.topAnchor().constraintEqualTo(s.topAnchor(), 4),
                                c.heightAnchor().constraintEqualToConstant(30)};
         },
         Rect{10, 4, 280, 30}},
        {"centred keeps its size",
         [](View& c, View& s) {
             // Only the centres are tied, so the size stays: x = (300 - 40) / 2 = 130 and y = (200
             // - 20) / 2 = 90.
             return std::vector{c.centerXAnchor().constraintEqualTo(s.centerXAnchor()),
                                c.centerYAnchor().constraintEqualTo(s.centerYAnchor())};
         },
         Rect{130, 90, 40, 20}},
        {"width of the superview, centre and bottom",
         [](View& c, View& s) {
             // Width is 300 - 100 = 200, so centring puts x at 150 - 100 = 50; the height stays
             // 20, so the bottom edge puts y at 180.
             return std::vector{c.widthAnchor().constraintEqualTo(s.widthAnchor(), -100),
                                c.centerXAnchor().constraintEqualTo(s.centerXAnchor()),
                                c.bottomAnchor().constraintEqualTo(s.bottomAnchor())};
         },
         Rect{50, 180, 200, 20}},
        {"superview first",
         [](View& c, View& s) {
             // The constant belongs to the second anchor: 300 = right + 20, so the child's right
             // is 280 and x is 280 - 50 = 230. Nothing constrains the vertical axis, so y stays 5.
             return std::vector{s.rightAnchor().constraintEqualTo(c.rightAnchor(), 20),
                                c.widthAnchor().constraintEqualToConstant(50)};
         },
         Rect{230, 5, 50, 20}},
    };
    for (const auto& test : cases) {
        Fixture f;
        LayoutConstraint::activate(test.make(*f.child, *f.container));
        EXPECT_EQ(f.laidOut(), test.expected) << test.name;
    }
}

TEST(LayoutConstraint, FollowsTheSuperviewAndLeavesTranslatedViewsAlone) {
    Fixture f;
    auto fixed = std::make_shared<View>(Rect{1, 2, 3, 4});
    fixed->setAutoresizingMask(View::widthSizable);
    f.container->addSubview(fixed);
    // Order matters here: left and right already settle the horizontal axis when the width of 999
    // comes, so the width is the one to lose. No constraint gives y, which stays 5.
    LayoutConstraint::activate({f.child->leftAnchor().constraintEqualTo(f.container->leftAnchor()),
                                f.child->rightAnchor().constraintEqualTo(f.container->rightAnchor()),
                                f.child->widthAnchor().constraintEqualToConstant(999) /* conflict */,
                                f.child->heightAnchor().constraintEqualToConstant(20)});
    EXPECT_EQ(f.laidOut(), (Rect{0, 5, 300, 20})) << "the later, conflicting width loses";
    f.container->setFrameSize({500, 400});
    EXPECT_EQ(f.laidOut(), (Rect{0, 5, 500, 20}));
    // The container grew from 300 to 500, and the flexible width takes all 200 of it: 3 + 200 =
    // 203.
    EXPECT_EQ(fixed->frame(), (Rect{1, 2, 203, 4})) << "a translated view keeps to its mask";

    // The constraint on the superview holds its relation; deactivating one gives the axis back.
    auto& installed = f.container->constraints();
    // Left and right, in the order they were activated; the next step relies on the right edge
    // being last.
    ASSERT_EQ(installed.size(), 2u);
    // The width that lost is still installed, which is why it can take over later.
    EXPECT_EQ(f.child->constraints().size(), 2u) << "the constants sit on the view itself";
    installed.back()->setActive(false);
    f.container->setFrameSize({600, 400});
    EXPECT_EQ(f.laidOut(), (Rect{0, 5, 999, 20})) << "without the right edge the width that lost holds";

    // A view with translation on ignores constraints, and its mask applies again.
    f.child->setTranslatesAutoresizingMaskIntoConstraints(true);
    f.child->setFrame({7, 7, 7, 7});
    // Asks for a new pass, so the frame is checked after a layout in which the left and width
    // constraints are still installed.
    f.container->setNeedsLayout();
    EXPECT_EQ(f.laidOut(), (Rect{7, 7, 7, 7}));
}

TEST(LayoutConstraint, InstallationAndRemoval) {
    Fixture f;
    auto stranger = std::make_shared<View>();
    auto orphan = f.child->topAnchor().constraintEqualTo(stranger->topAnchor());
    orphan->setActive(true);
    EXPECT_FALSE(orphan->isActive()) << "items without a common view cannot be installed";

    auto edge = f.child->topAnchor().constraintEqualTo(f.container->topAnchor(), 3);
    // Never activated: the comparison looks at the relation, not at whether it is installed.
    auto twin = f.child->topAnchor().constraintEqualTo(f.container->topAnchor(), 3);
    edge->setActive(true);
    EXPECT_EQ(edge->installedOn(), f.container);
    EXPECT_TRUE(edge->sameRelation(*twin));
    EXPECT_FALSE(edge->sameRelation(*f.child->topAnchor().constraintEqualTo(f.container->topAnchor(), 4)));
    EXPECT_EQ(f.laidOut().origin.y, 3);

    // The test's own reference keeps the constraint alive past the removal, so its state can still
    // be asked for.
    f.child->removeFromSuperview();
    EXPECT_FALSE(edge->isActive()) << "constraints to the tree it left go with the view";
    EXPECT_TRUE(f.container->constraints().empty());
}

TEST(LayoutConstraint, DeactivatingThroughTheViewsOwnListIsSafe) {
    // The home view's list holds the only reference to each constraint here: deactivating one
    // reached through that list must not free it while it is still being removed, and
    // deactivating the list itself must not walk a list that shrinks under it.
    struct Case {
        const char* name;
        std::function<void(View&)> deactivate;
        // How many constraints the container should still hold afterwards.
        size_t left;
    };
    const Case cases[] = {
        {"one, through the list", [](View& home) { home.constraints().front()->setActive(false); }, 1},
        {"the list itself", [](View& home) { LayoutConstraint::deactivate(home.constraints()); }, 0},
    };
    for (const auto& c : cases) {
        Fixture f;
        // The temporary list is gone after this statement, leaving the container's list as sole
        // owner.
        LayoutConstraint::activate({f.child->topAnchor().constraintEqualTo(f.container->topAnchor(), 3),
                                    f.child->leftAnchor().constraintEqualTo(f.container->leftAnchor(), 6)});
        ASSERT_EQ(f.container->constraints().size(), 2u);
        // Weak, so that the test does not itself keep the constraint alive and hide an early
        // release.
        std::weak_ptr<LayoutConstraint> first = f.container->constraints().front();
        c.deactivate(*f.container);
        EXPECT_TRUE(first.expired()) << c.name << ": nothing else holds a deactivated constraint";
        EXPECT_EQ(f.container->constraints().size(), c.left) << c.name;
        // The survivor must be untouched by its neighbour's removal; when the whole list was
        // deactivated, the loop has nothing to visit.
        for (const auto& left : f.container->constraints()) {
            EXPECT_TRUE(left->isActive()) << c.name;
        }
    }
}

} // namespace
} // namespace platform::ui
