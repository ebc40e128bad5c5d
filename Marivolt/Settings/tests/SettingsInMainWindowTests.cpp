#include "Marivolt/Settings/SettingsView.hpp"
#include "Marivolt/Shell/Content/tests/ShellContentFixture.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Accessibility.hpp"

#include <gtest/gtest.h>

using namespace marivolt;

namespace {

bool showsText(const platform::ui::View& root, const std::string& text) {
    if (root.isHiddenOrHasHiddenAncestor())
        return false;
    if (auto* element = platform::ui::accessibilityElement(root); element && element->label == text)
        return true;
    for (const auto& child : root.subviews())
        if (showsText(*child, text))
            return true;
    return false;
}

// The topmost shown view below `root` whose accessibility label is `text`.
const platform::ui::View* findText(const platform::ui::View& root, const std::string& text) {
    if (root.isHiddenOrHasHiddenAncestor())
        return nullptr;
    if (auto* element = platform::ui::accessibilityElement(root); element && element->label == text)
        return &root;
    for (const auto& child : root.subviews())
        if (auto* found = findText(*child, text))
            return found;
    return nullptr;
}

platform::ui::Event mouse(platform::ui::Event::Type type, platform::graphics::Point at, int clicks = 1) {
    platform::ui::Event e;
    e.type = type;
    e.locationInWindow = at;
    e.clickCount = clicks;
    return e;
}

class SettingsInMainWindow : public marivolt::test::ShellContentTest {
protected:
    platform::foundation::TemporaryDirectory keys_{"settings-keys"};
    SharedSettings shared_{
        platform::foundation::UserDefaults("settings-group", keys_.path() / "group.plist")};
    std::shared_ptr<AerialClears> clears_ = std::make_shared<AerialClears>(AerialClears::Environment{});

    void installSettings() {
        AppNavigationSlots::shared().destinations[BrowserRoute::settings().ordinal()] =
            [this](const BrowserDestinationContent&) {
                SettingsView::Context context;
                context.router = router_;
                context.sharedSettings = &shared_;
                context.preferences = &preferences_;
                context.aerialClears = clears_;
                return platform::declarative::AnyView(SettingsView(context));
            };
    }
};

} // namespace

TEST_F(SettingsInMainWindow, TheSettingsRouteShowsThePage) {
    installSettings();
    window();
    router_->showDisplaySettings(std::nullopt);
    update();
    update();
    EXPECT_TRUE(showsText(page(), "Enable Lock Screen Support"));
    EXPECT_FALSE(router_->requestedSettingsTab.get());
}

// The tab control sits in the window's title bar; a click on a segment there chooses the tab
// (the bar used to take the press over to move the window, and the segment never saw its
// release), and neither that click nor a double click moves or zooms the window.
TEST_F(SettingsInMainWindow, ASegmentOfTheTabControlInTheTitleBarSwitchesTheTab) {
    installSettings();
    auto& controller = window();
    router_->showDisplaySettings(std::nullopt);
    update();
    update();
    auto& w = *controller.window();
    ASSERT_TRUE(w.titlebarView());
    const auto frame = w.frame();
    using T = platform::ui::Event::Type;
    for (const char* tab : {"Playback", "Content", "Displays"}) {
        const auto* segment = findText(*w.titlebarView(), tab);
        ASSERT_TRUE(segment) << tab << " in the title bar";
        const auto r = segment->superview()->convertRectToWindow(segment->frame());
        w.sendEvent(mouse(T::leftMouseDown, {r.midX(), r.midY()}));
        w.sendEvent(mouse(T::leftMouseDragged, {r.midX() + 2, r.midY()}));
        w.sendEvent(mouse(T::leftMouseUp, {r.midX() + 2, r.midY()}));
        update();
        update();
        EXPECT_TRUE(showsText(page(), tab)) << tab;
        EXPECT_EQ(w.frame(), frame) << "a press on a segment moves nothing";
    }
    EXPECT_FALSE(showsText(page(), "Pause playback on battery")) << "back on Displays";

    const auto* playback = findText(*w.titlebarView(), "Playback");
    ASSERT_TRUE(playback);
    const auto r = playback->superview()->convertRectToWindow(playback->frame());
    for (int clicks : {1, 2}) {
        w.sendEvent(mouse(T::leftMouseDown, {r.midX(), r.midY()}, clicks));
        w.sendEvent(mouse(T::leftMouseUp, {r.midX(), r.midY()}, clicks));
    }
    update();
    EXPECT_TRUE(showsText(page(), "Pause playback on battery"));
    EXPECT_FALSE(w.isZoomed()) << "a double click on a segment is no double click on the bar";
}
