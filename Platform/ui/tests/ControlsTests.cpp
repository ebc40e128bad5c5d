#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/ui/Controls.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/StatusItem.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QRegion>
#include <QWidget>

namespace platform::ui {
namespace {

using graphics::Rect;

TEST(Controls, HostedWidgetsFollowTheirViewAndDrawIntoRenderedImages) {
    auto window = Window::make(Rect(0, 0, 300, 200), StyleMask::titled);
    auto panel = std::make_shared<View>(Rect(50, 40, 200, 100));
    auto button = std::make_shared<Button>("Press");
    button->setFrame(Rect(10, 20, 100, 30));
    int presses = 0;
    button->action = [&] { ++presses; };
    panel->addSubview(button);
    window->contentView()->addSubview(panel);

    // The widget is a child of the window's surface, at the view's place in the window.
    EXPECT_EQ(button->widget()->parentWidget(), window->surface());
    EXPECT_EQ(button->widget()->geometry(), QRect(60, 60, 100, 30));
    panel->setHidden(true);
    button->syncWidget();
    EXPECT_TRUE(button->widget()->isHidden());
    panel->setHidden(false);

    button->performClick();
    EXPECT_EQ(presses, 1);
    button->setEnabled(false);
    button->performClick();
    EXPECT_EQ(presses, 1); // a disabled button does nothing

    // Rendering the tree draws the widget (its bezel and title) where the view is.
    auto image = Renderer::renderToImage(*window->contentView(), 1, graphics::Color::white());
    int drawn = 0;
    for (int y = 60; y < 90; ++y)
        for (int x = 60; x < 160; ++x)
            drawn += image.pixel(x, y) != graphics::Rgba8{255, 255, 255, 255};
    EXPECT_GT(drawn, 100);

    // Leaving the window takes the widget off the surface.
    button->removeFromSuperview();
    EXPECT_EQ(button->widget()->parentWidget(), nullptr);
}

// The widget sits above everything the surface draws, so a clipping ancestor (a toolbar row cut
// at its room, a scroll view) cuts it by a mask: the part the ancestor shows stays, the rest lets
// what lies beside it (a title bar control) show and take its clicks.
TEST(Controls, AClippingAncestorCutsAHostedWidgetToWhatItShows) {
    auto window = Window::make(Rect(0, 0, 400, 200), StyleMask::titled);
    auto room = std::make_shared<View>(Rect(100, 40, 150, 60));
    room->layer()->setMasksToBounds(true);
    auto row = std::make_shared<View>(Rect(-80, 0, 230, 60)); // wider than its room, cut at its start
    auto field = std::make_shared<TextField>();
    field->setFrame(Rect(20, 10, 200, 28));
    row->addSubview(field);
    room->addSubview(row);
    window->contentView()->addSubview(room);
    field->syncWidget();
    // The field spans 40..240 in the window; the room shows 100..250 of it.
    EXPECT_EQ(field->widget()->geometry(), QRect(40, 50, 200, 28));
    EXPECT_EQ(field->widget()->mask(), QRegion(QRect(60, 0, 140, 28)));
    EXPECT_TRUE(field->widget()->isVisibleTo(window->surface()));

    row->setFrame(Rect(-300, 0, 230, 60)); // wholly before the room: nothing of it shows
    field->syncWidget();
    EXPECT_TRUE(field->widget()->isHidden());

    room->setFrame(Rect(100, 40, 300, 60)); // a room wide enough for all of it: no mask
    row->setFrame(Rect(0, 0, 230, 60));
    field->syncWidget();
    EXPECT_TRUE(field->widget()->isVisibleTo(window->surface()));
    EXPECT_TRUE(field->widget()->mask().isEmpty());
    window->close();
}

TEST(Controls, TextFieldAndSliderReportUserChanges) {
    TextField field("start");
    std::vector<std::string> edits, submits;
    field.onChange = [&](const std::string& t) { edits.push_back(t); };
    field.onSubmit = [&](const std::string& t) { submits.push_back(t); };
    auto* edit = static_cast<QLineEdit*>(field.widget());
    edit->setFocus();
    edit->end(false);
    edit->insert("!");                    // as typed: reported
    field.setStringValue("programmatic"); // set by code: not reported
    emit edit->returnPressed();
    EXPECT_EQ(edits, std::vector<std::string>{"start!"});
    EXPECT_EQ(submits, std::vector<std::string>{"programmatic"});

    Slider slider(10, 20, 15);
    EXPECT_NEAR(slider.doubleValue(), 15, 1e-3);
    slider.setDoubleValue(99); // clamped to the range
    EXPECT_NEAR(slider.doubleValue(), 20, 1e-3);
    Slider flat(5, 5, 5);
    EXPECT_EQ(flat.doubleValue(), 5);
}

TEST(Controls, MenusRunEnabledCommandsOnly) {
    auto menu = std::make_shared<Menu>("Agent");
    int paused = 0;
    menu->items = {MenuItem::sectionHeader("Wallpaper"),
                   MenuItem::command("Pause Wallpaper", [&] { ++paused; }), MenuItem::separator(),
                   MenuItem::command("CPU: --", nullptr)};
    EXPECT_FALSE(menu->performActionForItem(0)); // header
    EXPECT_TRUE(menu->performActionForItem(1));
    EXPECT_FALSE(menu->performActionForItem(3)); // no action: disabled
    EXPECT_FALSE(menu->performActionForItem(9));
    EXPECT_EQ(paused, 1);
    auto* q = menu->qmenu();
    ASSERT_NE(q, nullptr);
    int commands = 0, enabled = 0;
    for (auto* action : q->actions()) {
        if (!action->isSeparator() && !action->text().isEmpty() && action->text() != "Wallpaper") {
            ++commands;
            enabled += action->isEnabled();
        }
    }
    EXPECT_EQ(commands, 2);
    EXPECT_EQ(enabled, 1);

    StatusItem item;
    std::vector<StatusItem::Click> clicks;
    item.onClick = [&](StatusItem::Click c, std::uint64_t) { clicks.push_back(c); };
    item.setToolTip("Marivolt");
    item.setMenu(menu);
    int opened = 0;
    menu->menuWillOpen = [&] { ++opened; };
    item.performClick(StatusItem::Click::left);
    EXPECT_EQ(opened, 0); // a plain left click is the owner's (it opens a panel), not the menu's
    item.performClick(StatusItem::Click::left, ModifierFlags::control);
    EXPECT_EQ(opened, 1); // a control-click shows the menu
    menu->cancelTracking();
    EXPECT_EQ(clicks, (std::vector<StatusItem::Click>{StatusItem::Click::left, StatusItem::Click::left}));
    EXPECT_EQ(item.toolTip(), "Marivolt");
}

TEST(Controls, AlertAnswersWithThePressedButton) {
    auto window = Window::make(Rect(0, 0, 300, 200), StyleMask::titled);
    Alert alert;
    alert.messageText = "Remove the wallpaper?";
    alert.addButton("Remove");
    alert.addButton("Cancel");
    std::vector<long> answers;
    alert.beginSheetModal(window.get(), [&](long r) { answers.push_back(r); });
    EXPECT_TRUE(alert.isShown());
    alert.pressButton(1);
    EXPECT_EQ(answers, std::vector<long>{ModalResponse::secondButton});
    EXPECT_FALSE(alert.isShown());
}

} // namespace
} // namespace platform::ui
