// Panels: a non-activating panel becomes key while the application stays inactive, Escape
// reaches its cancel, a panel that never becomes key takes no focus, and panels are borderless,
// translucent tool windows with a shadow.
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

using graphics::Rect;

TEST(Panels, NonActivatingPanelBecomesKeyWhileTheApplicationStaysInactive) {
    QApplication::processEvents();
    if (Application::shared().isActive()) {
        GTEST_SKIP() << "a window of an earlier test in this process activated the application";
    }
    auto panel = Panel::make(Rect{100, 30, 340, 300});
    int cancels = 0;
    panel->onCancel = [&] { ++cancels; };
    panel->makeKeyAndOrderFront();
    QApplication::processEvents();
    EXPECT_TRUE(panel->isKeyWindow());
    EXPECT_FALSE(Application::shared().isActive());

    Event esc;
    esc.type = Event::Type::keyDown;
    esc.keyCode = KeyCode::escape;
    panel->sendEvent(esc);
    EXPECT_EQ(cancels, 1);

    // An ordinary window taking the focus activates the application.
    auto window = Window::make(Rect{500, 30, 200, 100});
    window->makeKeyAndOrderFront();
    QApplication::processEvents();
    EXPECT_TRUE(Application::shared().isActive());
    window->close();
    panel->close();
}

TEST(Panels, StyleAndKeyRules) {
    auto panel = Panel::make(Rect{0, 0, 200, 100});
    EXPECT_TRUE(panel->canBecomeKey());
    EXPECT_FALSE(panel->canBecomeMain());
    EXPECT_FALSE(panel->isOpaque());
    EXPECT_TRUE(panel->hasShadow());
    auto flags = panel->surface()->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(panel->surface()->testAttribute(Qt::WA_ShowWithoutActivating));

    panel->setFloatingPanel(true);
    EXPECT_TRUE(panel->isFloatingPanel());
    EXPECT_TRUE(panel->surface()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // A panel that never becomes key (a completion list under a search field) asks the window
    // system not to focus it, and is never the key window (the offscreen platform focuses every
    // window it shows regardless, so the focus itself is not checked here).
    auto window = Window::make(Rect{300, 0, 200, 100});
    window->makeKeyAndOrderFront();
    QApplication::processEvents();
    auto list = Panel::make(Rect{300, 100, 200, 150}, StyleMask::borderless);
    list->setBecomesKey(false);
    EXPECT_TRUE(list->surface()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    list->makeKeyAndOrderFront();
    QApplication::processEvents();
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(list->isKeyWindow());
    list->close();
    window->close();
    panel->close();
}

} // namespace
} // namespace platform::ui
