// Interaction exclusion in real offscreen windows: a marked bar over a grid excluding the points
// over it and not those beside it, its minimum and maximum edges, another window's marker, the
// marker's own hidden flag and opacity against a hidden ancestor, an empty marker, registration
// while in a window (once on re-adding) and removal on release, a click on the marked control
// reaching it, and the tracking view treating an excluded pointer as over no card.

#include "MarivoltUI/Promotion/CardPromotionInteractionExclusion.hpp"
#include "MarivoltUI/Promotion/CardPromotionTrackingNSView.hpp"

#include "MarivoltUI/Promotion/CardPromotionDiagnostics.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace marivolt;
namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using platform::graphics::Point;
using platform::graphics::Rect;

namespace {

auto& registry() {
    return CardPromotionInteractionExclusionRegistry::shared();
}

std::size_t registeredCount(const CardPromotionInteractionExclusionNSView* view) {
    auto all = registry().allObjects();
    return std::count_if(all.begin(), all.end(), [&](const auto& v) { return v.get() == view; });
}

// A 200 x 40 bar at (100, 200) in a 400 x 300 window: the marker lies in a panel at (100, 200).
struct MarkedBar {
    std::shared_ptr<ui::Window> window = ui::Window::make(Rect(0, 0, 400, 300));
    std::shared_ptr<ui::View> panel = std::make_shared<ui::View>(Rect(100, 200, 200, 40));
    std::shared_ptr<CardPromotionInteractionExclusionNSView> marker =
        std::make_shared<CardPromotionInteractionExclusionNSView>();

    MarkedBar() {
        marker->setFrame(Rect(0, 0, 200, 40));
        panel->addSubview(marker);
        window->contentView()->addSubview(panel);
    }
    ~MarkedBar() { window->close(); }
    bool excludes(double x, double y) const { return registry().contains(Point{x, y}, *window); }
};

TEST(CardPromotionExclusion, AMarkedBarExcludesThePointsOverItOnly) {
    MarkedBar bar;
    const struct {
        Point at;
        bool excluded;
    } cases[] = {
        {{150, 220}, true},     {{50, 220}, false},
        {{150, 150}, false},    {{100, 200}, true}, // the minimum edges count
        {{300, 220}, false},                        // the maximum x edge does not
        {{150, 240}, false},                        // nor the maximum y edge
        {{299.9, 239.9}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bar.excludes(c.at.x, c.at.y), c.excluded) << c.at.x << "," << c.at.y;
}

TEST(CardPromotionExclusion, OnlyTheMarkersOwnVisibilityAndItsWindowCount) {
    MarkedBar bar;
    auto other = ui::Window::make(Rect(0, 0, 400, 300));
    EXPECT_FALSE(registry().contains(Point{150, 220}, *other)) << "another window's marker";

    bar.marker->setHidden(true);
    EXPECT_FALSE(bar.excludes(150, 220)) << "hidden itself";
    bar.marker->setHidden(false);
    bar.marker->setAlphaValue(0);
    EXPECT_FALSE(bar.excludes(150, 220)) << "transparent";
    bar.marker->setAlphaValue(1);
    bar.panel->setHidden(true);
    EXPECT_TRUE(bar.excludes(150, 220)) << "a hidden ancestor does not count";
    bar.panel->setHidden(false);
    bar.marker->setFrame(Rect(0, 0, 200, 0));
    EXPECT_FALSE(bar.excludes(150, 200)) << "zero height";
    other->close();
}

TEST(CardPromotionExclusion, AMarkerIsRegisteredExactlyWhileInAWindowAndNeverKeptAlive) {
    MarkedBar bar;
    auto* marker = bar.marker.get();
    EXPECT_TRUE(marker->isRegistered());
    EXPECT_EQ(registeredCount(marker), 1u);
    bar.marker->removeFromSuperview();
    EXPECT_FALSE(marker->isRegistered());
    EXPECT_EQ(registeredCount(marker), 0u);
    bar.panel->addSubview(bar.marker);
    bar.marker->updateRegistration(); // the framework's update after the window move: no second entry
    EXPECT_EQ(registeredCount(marker), 1u);

    std::weak_ptr<CardPromotionInteractionExclusionNSView> weak = bar.marker;
    bar.marker->removeFromSuperview();
    bar.panel->addSubview(bar.marker);
    bar.marker.reset();
    EXPECT_FALSE(weak.expired()) << "the panel holds it";
    bar.panel->subviews().front()->removeFromSuperview();
    EXPECT_TRUE(weak.expired()) << "the registry does not";
    EXPECT_EQ(registeredCount(marker), 0u);
    EXPECT_FALSE(bar.excludes(150, 220));
}

TEST(CardPromotionExclusion, TheMarkedControlGetsItsClicksAndTheTrackingViewSeesNoCardUnderIt) {
    core::MainExecutor::shared().runUntilIdle();
    core::ManualClock clock;
    auto window = ui::Window::make(Rect(0, 0, 400, 300));
    int presses = 0;
    // A card under a floating bar marked in the declarative tree.
    auto root = declarative::AnyView(declarative::ZStack(
        declarative::Alignment::bottom(),
        {declarative::AnyView(declarative::Color::gray()).frame(400, 300),
         cardPromotionInteractionExcluded(
             declarative::AnyView(declarative::Button("Play", [&] { ++presses; })).frame(200, 40))}));
    auto hosting = std::make_shared<declarative::HostingView>(root);
    hosting->setFrame(Rect(0, 0, 400, 300));
    window->contentView()->addSubview(hosting);
    hosting->updateNow();
    ASSERT_TRUE(registry().contains(Point{200, 280}, *window));
    EXPECT_FALSE(registry().contains(Point{200, 250}, *window));

    auto diagnostics = CardPromotionDiagnostics::make(false, clock);
    auto tracking = std::make_shared<CardPromotionTrackingNSView>(clock, *diagnostics);
    tracking->setFrame(Rect(0, 0, 400, 300));
    window->contentView()->addSubview(tracking);
    std::vector<std::string> hovers;
    CardPromotionTrackingNSView::Inputs in;
    in.frames = {{CardPromotionID(std::string("card")), Rect(0, 0, 400, 300)}};
    in.isEnabled = true;
    in.onHoverChanged = [&](const std::optional<CardPromotionID>& id, const std::optional<Point>&) {
        hovers.push_back(id ? id->description() : "none");
    };
    in.onTap = [&](const CardPromotionID& id) { hovers.push_back("tap " + id.description()); };
    tracking->update(in);
    core::MainExecutor::shared().runUntilIdle();

    auto send = [&](ui::Event::Type type, double x, double y) {
        ui::Event e;
        e.type = type;
        e.locationInWindow = {x, y};
        window->sendEvent(e);
    };
    send(ui::Event::Type::mouseMoved, 200, 250);
    ASSERT_FALSE(hovers.empty());
    EXPECT_EQ(hovers.back(), "card");
    send(ui::Event::Type::mouseMoved, 200, 280); // over the bar: cleared at once
    EXPECT_EQ(hovers.back(), "none");
    send(ui::Event::Type::leftMouseDown, 200, 280);
    send(ui::Event::Type::leftMouseUp, 200, 280);
    core::MainExecutor::shared().runUntilIdle();
    hosting->updateNow();
    EXPECT_EQ(presses, 1) << "the click reaches the marked button";
    EXPECT_EQ(hovers.back(), "none") << "and taps no card";
    window->close();
}

} // namespace
