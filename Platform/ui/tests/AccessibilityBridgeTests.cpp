// The accessibility bridge as assistive technology meets it: every window of the application
// answers QAccessible with its views' elements, without its owner asking for it, and a window
// answers for itself alone.

#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace platform::ui;
using platform::graphics::Rect;

namespace {

// A window whose content holds one button element (label and identifier) inside a plain view.
struct LabelledWindow {
    std::shared_ptr<Window> window;
    std::shared_ptr<View> button;
    LabelledWindow(const std::string& label, const std::string& identifier) {
        window = Window::make(Rect{40, 40, 300, 200});
        auto plain = std::make_shared<View>(Rect{0, 0, 300, 200});
        button = std::make_shared<View>(Rect{20, 20, 80, 30});
        AccessibilityElement element;
        element.label = label;
        element.identifier = identifier;
        element.traits = accessibility::button;
        setAccessibilityElement(*button, element);
        plain->addSubview(button);
        window->contentView()->addSubview(plain);
    }
    ~LabelledWindow() {
        setAccessibilityElement(*button, std::nullopt);
        window->close();
    }
};

} // namespace

TEST(AccessibilityBridge, AWindowNeverExposedByItsOwnerAnswersWithItsElements) {
    LabelledWindow shown("Next items", "carousel-next");
    shown.window->orderFront();
    auto* root = accessibleInterface(*shown.window);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->role(), QAccessible::Window);
    ASSERT_EQ(root->childCount(), 1);
    auto* button = root->child(0);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), QString("Next items"));
    EXPECT_EQ(button->text(QAccessible::UserText), QString("carousel-next"));
    EXPECT_EQ(button->parent(), root);
}

TEST(AccessibilityBridge, EachWindowAnswersForItselfAfterAnotherHasGone) {
    {
        LabelledWindow gone("Previous items", "carousel-previous");
        gone.window->orderFront();
        ASSERT_NE(accessibleInterface(*gone.window), nullptr);
        EXPECT_EQ(accessibleInterface(*gone.window)->childCount(), 1);
    }
    // Windows made after it (one may take the surface's old address) name their own elements.
    for (int i = 0; i < 3; ++i) {
        LabelledWindow next("Next items " + std::to_string(i), "carousel-next");
        next.window->orderFront();
        auto* root = accessibleInterface(*next.window);
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->childCount(), 1) << i;
        EXPECT_EQ(root->child(0)->text(QAccessible::Name), QString::fromStdString("Next items " + std::to_string(i)));
    }
}
