// The shared surface panel and the chips' hover protocol on the manual clock, in real windows of
// the offscreen platform: no panel under 180 ms of hovering, the panel kept while the pointer
// moves from the chip onto it, closing 250 ms after leaving both with the fade; the clamp at the
// screen's left edge; an update refreshing the card in place from its bottom-left corner; a late
// hide of a former owner; the panel hidden while the application is inactive; and a show during
// the fade-out keeping the panel.
#include "SurfaceFixtures.hpp"

#include "Marivolt/PlaybackControls/SurfacePicker.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"

namespace marivolt::testing {
namespace {

using namespace platform::declarative;
using namespace std::chrono_literals;

class SurfacePanelTest : public SurfaceTest {
protected:
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scopedClock{clock};
    std::shared_ptr<HostingView> hosting;

    void showPicker() { hosting = show(SurfacePicker(), {700, 54}); }
    void turn() {
        settle();
        hosting->updateNow();
        settle();
    }
    void advance(std::chrono::milliseconds ms) {
        clock.advance(ms);
        turn();
    }
    platform::graphics::Point chipCentre(const SurfaceID& surface) const {
        const auto title = manager->surfaceName(surface).title + ",";
        for (const auto& e : all(*hosting))
            if (e.label.rfind(title, 0) == 0) {
                const auto r = e.view->superview()->convertRectToWindow(e.view->frame());
                return {r.midX(), r.midY()};
            }
        ADD_FAILURE() << "no chip for " << surface.stringValue();
        return {};
    }
    void movePointer(platform::ui::Window& window, platform::graphics::Point at) {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::mouseMoved;
        e.locationInWindow = at;
        window.sendEvent(e);
        turn();
    }
    static SurfacePanel::Content card(const SurfaceID& surface, int items) {
        return [surface, items] { return SurfaceControls(surface, queueOf(items)); };
    }
    bool panelShown() const {
        const auto& panel = SurfacePanel::shared();
        return panel.window() && panel.window()->isVisible();
    }
};

TEST_F(SurfacePanelTest, HoverOpensAfter180msAndClosesAfterLeavingBothFor250ms) {
    connect(2);
    startWithApp(individualConfiguration({{1, 2}, {2, 3}}));
    showPicker();
    auto& panel = SurfacePanel::shared();
    const auto one = SurfaceID::desktop(displayID(1));
    auto& window = *windows.back();

    movePointer(window, chipCentre(one));
    advance(179ms);
    EXPECT_FALSE(panel.owner()) << "no panel before 180 ms";
    advance(1ms);
    ASSERT_TRUE(panel.owner());
    EXPECT_EQ(*panel.owner(), one);
    ASSERT_TRUE(panelShown());
    EXPECT_EQ(panel.window()->level(), platform::ui::WindowLevel::popUpMenu);
    EXPECT_EQ(panel.window()->collectionBehavior(), SurfacePanel::panelCollectionBehavior);

    // Off the chip and onto the panel within the wait: the panel stays.
    movePointer(window, {690, 27});
    advance(200ms);
    panel.hover()->mouseEntered(platform::ui::Event{});
    turn();
    advance(400ms);
    EXPECT_TRUE(panel.owner()) << "the pointer over the panel keeps it";

    // Off the panel too: 250 ms later the panel fades out over 0.12 s and is ordered out.
    panel.hover()->mouseExited(platform::ui::Event{});
    turn();
    advance(249ms);
    EXPECT_TRUE(panel.owner());
    advance(1ms);
    EXPECT_FALSE(panel.owner());
    EXPECT_TRUE(panelShown()) << "fading";
    advance(130ms);
    EXPECT_FALSE(panelShown());
    EXPECT_TRUE(panel.window()->parentWindow() == nullptr);
}

TEST_F(SurfacePanelTest, AShowWhoseTimerFiredBeforeItWasCancelledDoesNothing) {
    connect(2);
    startWithApp(individualConfiguration({{1, 2}, {2, 3}}));
    showPicker();
    auto& panel = SurfacePanel::shared();
    const auto one = SurfaceID::desktop(displayID(1));
    auto& window = *windows.back();
    auto send = [&](platform::graphics::Point at) {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::mouseMoved;
        e.locationInWindow = at;
        window.sendEvent(e);
    };

    // The first show's timer fires and posts its change; before that runs, the pointer leaves and
    // comes back, which starts the wait again.
    movePointer(window, chipCentre(one));
    clock.setDrainsMainExecutor(false);
    clock.advance(180ms);
    send({690, 27});
    send(chipCentre(one));
    clock.setDrainsMainExecutor(true);
    turn();
    EXPECT_FALSE(panel.owner()) << "the stale change opened the panel early";
    advance(179ms);
    EXPECT_FALSE(panel.owner());
    advance(1ms);
    EXPECT_TRUE(panel.owner());
}

TEST_F(SurfacePanelTest, AmongFourChipsTheHoveredOneShowsItsName) {
    connect(4);
    startWithApp(individualConfiguration({{1, 2}, {2, 2}, {3, 2}, {4, 2}}));
    showPicker();
    auto& window = *windows.back();
    const auto one = SurfaceID::desktop(displayID(1));
    const auto name = manager->surfaceName(one).shortTitle;
    auto nameShown = [&] {
        for (const auto& e : all(*hosting))
            if (e.label == name)
                return true;
        return false;
    };
    auto chipWidth = [&] {
        const auto title = manager->surfaceName(one).title + ",";
        for (const auto& e : all(*hosting))
            if (e.label.rfind(title, 0) == 0)
                return e.view->frame().width();
        return 0.0;
    };
    EXPECT_FALSE(nameShown());
    const double rest = chipWidth();
    movePointer(window, chipCentre(one));
    advance(300ms);
    EXPECT_TRUE(nameShown()) << "the hovered chip expands";
    EXPECT_GT(chipWidth(), rest + 8) << "the name and the trailing padding of 12";
    movePointer(window, {690, 27});
    advance(300ms); // the panel closes
    advance(300ms); // the name's leaving transition ends
    EXPECT_FALSE(nameShown());
}

TEST_F(SurfacePanelTest, ThePanelIsClampedInsideTheScreensLeftEdgeAndGrowsFromItsBottomLeft) {
    connect(1);
    startWithApp(individualConfiguration({{1, 2}}));
    auto window = platform::ui::Window::make(platform::graphics::Rect(0, 300, 400, 100),
                                             platform::ui::StyleMask::borderless);
    auto anchor = std::make_shared<platform::ui::View>();
    anchor->setFrame(platform::graphics::Rect(4, 40, 40, 30));
    auto content = std::make_shared<platform::ui::View>();
    content->setFrame(platform::graphics::Rect(0, 0, 400, 100));
    content->addSubview(anchor);
    window->setContentView(content);
    window->orderFront();
    windows.push_back(window);
    auto& panel = SurfacePanel::shared();
    const auto one = SurfaceID::desktop(displayID(1));

    panel.show(
        one, *anchor, [](bool) {}, card(one, 1));
    const auto frame = panel.window()->frame();
    ASSERT_TRUE(window->screen());
    EXPECT_DOUBLE_EQ(frame.minX(), window->screen()->visibleFrame().minX() + SurfacePanel::screenMargin);
    EXPECT_DOUBLE_EQ(frame.maxY(), 300 + 40 - SurfacePanel::gapAboveAnchor) << "10 points above the chip";
    EXPECT_DOUBLE_EQ(frame.width(), SurfaceControls::width);

    // The controls row comes: taller, the same bottom-left corner.
    panel.update(one, card(one, 3));
    const auto grown = panel.window()->frame();
    EXPECT_GT(grown.height(), frame.height());
    EXPECT_DOUBLE_EQ(grown.minX(), frame.minX());
    EXPECT_DOUBLE_EQ(grown.maxY(), frame.maxY());
    // Another surface's update changes nothing.
    panel.update(SurfaceID::desktops(), card(one, 1));
    EXPECT_EQ(panel.window()->frame(), grown);
}

TEST_F(SurfacePanelTest, ALateHideOfAFormerOwnerAndAShowDuringTheFade) {
    connect(2);
    startWithApp(individualConfiguration({{1, 2}, {2, 2}}));
    showPicker();
    auto& panel = SurfacePanel::shared();
    const auto a = SurfaceID::desktop(displayID(1)), b = SurfaceID::desktop(displayID(2));
    auto anchor = std::make_shared<platform::ui::View>();
    anchor->setFrame(platform::graphics::Rect(300, 10, 40, 30));
    hosting->addSubview(anchor);

    panel.show(
        a, *anchor, [](bool) {}, card(a, 2));
    panel.show(
        b, *anchor, [](bool) {}, card(b, 2));
    panel.hide(a);
    advance(200ms);
    ASSERT_TRUE(panel.owner());
    EXPECT_EQ(*panel.owner(), b);
    EXPECT_TRUE(panelShown());

    // Hidden while another application is active, back when this one is again.
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    center.post(platform::ui::Application::willResignActiveNotification);
    EXPECT_FALSE(panelShown());
    center.post(platform::ui::Application::didBecomeActiveNotification);
    EXPECT_TRUE(panelShown());

    panel.hide(b);
    advance(60ms);
    panel.show(
        b, *anchor, [](bool) {}, card(b, 2));
    advance(300ms);
    EXPECT_TRUE(panelShown()) << "the fade's end leaves a panel shown again";
    EXPECT_DOUBLE_EQ(panel.window()->presentedAlphaValue(), 1);
}

} // namespace
} // namespace marivolt::testing
