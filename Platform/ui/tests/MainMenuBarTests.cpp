// The application's main menu: its menu bar in the title bar of a window that shows it (beside the
// window buttons, which the content keeps clear of together with it), a click on a title opening
// that menu, key-downs no view took going to it before cancelOperation, and the actions its items
// send along the responder chain.
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/MenuBar.hpp"
#include "Platform/ui/Titlebar.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/tests/UiTestSupport.hpp"

#include <QApplication>

#include <algorithm>
#include <QMenu>

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

using graphics::Rect;
namespace Style = StyleMask;

constexpr std::uint32_t standardStyle =
    Style::titled | Style::closable | Style::miniaturizable | Style::resizable | Style::fullSizeContentView;

class CancellingWindow final : public Window {
public:
    CancellingWindow(Rect frame, std::uint32_t style) : Window(frame, style) {}
    void cancelOperation() override { ++cancels; }
    int cancels = 0;
};

std::shared_ptr<Menu> mainMenu(std::vector<std::string>& ran) {
    auto menu = std::make_shared<Menu>("MainMenu");
    for (const char* title : {"Demo", "File", "Help"}) {
        MenuItem top = MenuItem::command(title, {});
        top.submenu = std::make_shared<Menu>(title);
        menu->items.push_back(top);
    }
    menu->items[1].submenu->items = {MenuItem::command(
        "New", [&ran] { ran.push_back("new"); }, "n")};
    menu->items[2].submenu->items = {MenuItem::command("About", [&ran] { ran.push_back("about"); })};
    return menu;
}

Event key(std::uint16_t code, std::uint64_t flags) {
    Event e;
    e.type = Event::Type::keyDown;
    e.keyCode = code;
    e.modifierFlags = flags;
    return e;
}

Event mouse(Event::Type type, graphics::Point at) {
    Event e;
    e.type = type;
    e.locationInWindow = at;
    e.clickCount = type == Event::Type::leftMouseDown ? 1 : 0;
    return e;
}

class MainMenuBar : public ::testing::Test {
protected:
    ~MainMenuBar() override {
        Application::shared().setMainMenu(nullptr);
        for (auto& window : windows_)
            window->close();
        QApplication::processEvents();
    }
    std::shared_ptr<Window> make(bool showsMenu) {
        auto window = std::make_shared<CancellingWindow>(Rect{0, 0, 800, 500}, standardStyle);
        window->setShowsMainMenu(showsMenu);
        window->orderFront();
        windows_.push_back(window);
        return window;
    }
    std::vector<std::shared_ptr<Window>> windows_;
    std::vector<std::string> ran_;
};

TEST_F(MainMenuBar, SitsBesideTheButtonsOfTheWindowsThatShowIt) {
    auto with = make(true);
    auto without = make(false);
    const auto plainButtons = without->windowButtonsFrame();
    EXPECT_EQ(with->menuBarView(), nullptr) << "nothing before there is a main menu";

    Application::shared().setMainMenu(mainMenu(ran_));
    ASSERT_NE(with->menuBarView(), nullptr) << "made when the menu is set";
    EXPECT_EQ(without->menuBarView(), nullptr);
    auto* bar = with->menuBarView();
    const auto titles = bar->titleFrames();
    ASSERT_EQ(titles.size(), 3u);
    for (std::size_t i = 1; i < titles.size(); ++i)
        EXPECT_GE(titles[i].origin.x, titles[i - 1].origin.x + titles[i - 1].size.width) << "in a row";
    // After the buttons, inside the title bar; the reported frame covers both.
    const auto barFrame = bar->convertRectToWindow(bar->bounds());
    EXPECT_GT(barFrame.origin.x, plainButtons.origin.x + plainButtons.size.width);
    EXPECT_LE(barFrame.origin.y + barFrame.size.height, with->ownTitlebarHeight());
    const auto reported = with->windowButtonsFrame();
    EXPECT_EQ(reported.origin.x, plainButtons.origin.x);
    EXPECT_DOUBLE_EQ(reported.origin.x + reported.size.width, barFrame.origin.x + barFrame.size.width);
    EXPECT_EQ(without->windowButtonsFrame(), plainButtons);

    // Turned off, the bar goes and the buttons' frame is theirs again.
    with->setShowsMainMenu(false);
    EXPECT_EQ(with->menuBarView(), nullptr);
    EXPECT_EQ(with->windowButtonsFrame(), plainButtons);
}

TEST_F(MainMenuBar, ToolbarContentKeepsClearOfTheTitles) {
    // A toolbar row too wide for the room beside the menu titles (as a trailing group in a
    // narrow window): cut out where the titles are, never drawn under them, and a press there is
    // the title bar's.
    Application::shared().setMainMenu(mainMenu(ran_));
    auto window = make(true);
    auto* area = window->titlebarView();
    ASSERT_NE(area, nullptr);
    const double height = window->ownTitlebarHeight();
    auto row = std::make_shared<View>();
    row->layer()->setBackgroundColor(graphics::Color::sRGB(1, 0, 0));
    row->setFrame({0, 0, 800, height});
    area->addSubview(row);
    const auto buttons = window->windowButtonsFrame();
    const double boundary = buttons.origin.x + buttons.size.width;
    const auto titles = window->menuBarView()->titleFrames();
    ASSERT_FALSE(titles.empty());
    const auto last = window->menuBarView()->convertRectToWindow(titles.back());

    const auto image = window->renderImage(1);
    const auto isRed = [&](double x) {
        const auto p = test::px(image, int(x), int(height / 2));
        return p.r > 200 && p.g < 60 && p.b < 60;
    };
    for (double x : {last.origin.x + 2, last.origin.x + last.size.width / 2, boundary - 1})
        EXPECT_FALSE(isRed(x)) << "drawn over the titles at " << x;
    EXPECT_TRUE(isRed(boundary + WindowFrameView::toolbarClearance + 2)) << "the room beside them is the toolbar's";
    EXPECT_TRUE(isRed(790));
    // Under the window buttons content stays (a toolbar's material from the window's edge, with
    // the buttons drawn above it).
    const auto corner = test::px(image, 4, int(height / 2));
    EXPECT_TRUE(corner.r > 200 && corner.g < 60) << "beside the close button";
    // Presses: the hidden part is the title bar's, the room the row's.
    auto* root = window->titlebarView()->superview();
    while (root->superview())
        root = root->superview();
    EXPECT_NE(root->hitTest({boundary + 1, height / 2}), row.get());
    EXPECT_EQ(root->hitTest({boundary + WindowFrameView::toolbarClearance + 2, height / 2}), row.get());
}

TEST_F(MainMenuBar, OverATransparentTitleBarTheTitlesStandOnAPlate) {
    // A dark picture under a title bar that draws no background (as a page's hero): the dark
    // titles of the light appearance would vanish in it; they stand on a light plate instead.
    Application::shared().setMainMenu(mainMenu(ran_));
    auto window = make(true);
    auto content = std::make_shared<View>();
    content->layer()->setBackgroundColor(graphics::Color::sRGB(0.02, 0.05, 0.1));
    window->setContentView(content);
    window->setTitlebarAppearsTransparent(true);
    auto* bar = window->menuBarView();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->hasLegibilityPlate());
    const auto titles = bar->titleFrames();
    ASSERT_EQ(titles.size(), 3u);

    const auto brightness = [](const auto& p) { return (int(p.r) + int(p.g) + int(p.b)) / 3; };
    const auto image = window->renderImage(1);
    for (const auto& frame : titles) {
        const auto title = bar->convertRectToWindow(frame);
        // Above the letters, inside the title's row: the plate.
        const auto above = test::px(image, int(title.origin.x + title.size.width / 2), int(title.origin.y + 1));
        EXPECT_GT(brightness(above), 180) << "plate under the title at x " << title.origin.x;
        // The letters are dark on it.
        int darkest = 255;
        for (int x = int(title.origin.x); x < int(title.origin.x + title.size.width); ++x)
            darkest = std::min(darkest, brightness(test::px(image, x, int(title.origin.y + title.size.height / 2))));
        EXPECT_LT(darkest, 110) << "the title's letters read on the plate";
    }
    // Beyond the last title the picture shows through.
    const auto plate = bar->convertRectToWindow(bar->plateFrame());
    EXPECT_LT(brightness(test::px(image, int(plate.origin.x + plate.size.width + 6), int(plate.origin.y + 4))), 40);

    // An opaque bar has its own background: no plate.
    window->setTitlebarAppearsTransparent(false);
    EXPECT_FALSE(window->menuBarView()->hasLegibilityPlate());
    // A menu set while the bar is transparent gets the plate from the start.
    window->setTitlebarAppearsTransparent(true);
    Application::shared().setMainMenu(mainMenu(ran_));
    ASSERT_NE(window->menuBarView(), nullptr);
    EXPECT_TRUE(window->menuBarView()->hasLegibilityPlate());
}

TEST_F(MainMenuBar, AClickOnATitleOpensItsMenuBeneathIt) {
    Application::shared().setMainMenu(mainMenu(ran_));
    auto window = make(true);
    auto* bar = window->menuBarView();
    ASSERT_NE(bar, nullptr);
    const auto help = bar->convertRectToWindow(bar->titleFrames()[2]);
    const graphics::Point centre{help.origin.x + help.size.width / 2, help.origin.y + help.size.height / 2};
    window->sendEvent(mouse(Event::Type::leftMouseDown, centre));
    window->sendEvent(mouse(Event::Type::leftMouseUp, centre));
    QApplication::processEvents();
    auto helpMenu = Application::shared().mainMenu()->items[2].submenu;
    ASSERT_TRUE(helpMenu->isOpen());
    EXPECT_EQ(bar->openIndex(), std::optional<std::size_t>(2));
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->actions()[0]->text().toStdString(), "About");
    popup->actions()[0]->trigger();
    EXPECT_EQ(ran_, std::vector<std::string>{"about"});
    helpMenu->cancelTracking();
    QApplication::processEvents();
    EXPECT_EQ(bar->openIndex(), std::nullopt) << "the highlight goes with the menu";
}

TEST_F(MainMenuBar, KeyDownsGoToTheMainMenuBeforeCancelOperation) {
    Application::shared().setMainMenu(mainMenu(ran_));
    auto window = make(false); // the main menu answers in every window, shown or not
    auto& cancelling = static_cast<CancellingWindow&>(*window);
    window->sendEvent(key(KeyCode::escape, 0));
    EXPECT_EQ(cancelling.cancels, 1);
    window->sendEvent(key(45 /* n */, ModifierFlags::command));
    EXPECT_EQ(ran_, std::vector<std::string>{"new"});
    window->sendEvent(key(45, ModifierFlags::command | ModifierFlags::control));
    window->sendEvent(key(45, 0));
    EXPECT_EQ(ran_, std::vector<std::string>{"new"}) << "other modifiers are other keys";
    EXPECT_EQ(cancelling.cancels, 1);
}

TEST_F(MainMenuBar, ActionsGoToTheFocusedTextTheEventsWindowOrAHandler) {
    auto window = make(false);
    auto& application = Application::shared();
    EXPECT_FALSE(application.sendAction("createNewThing:")) << "nothing takes it yet";
    int created = 0;
    application.setActionHandler("createNewThing:", [&] { ++created; });
    EXPECT_TRUE(application.sendAction("createNewThing:"));
    EXPECT_EQ(created, 1);
    application.setActionHandler("createNewThing:", {});
    EXPECT_FALSE(application.sendAction("createNewThing:"));

    // A window action goes to the window of the key-down being handled.
    auto menu = std::make_shared<Menu>("MainMenu");
    MenuItem top = MenuItem::command("Window", {});
    top.submenu = std::make_shared<Menu>("Window");
    auto zoom = MenuItem::command(
        "Zoom", [] { Application::shared().sendAction("performZoom:"); }, "z");
    zoom.keyEquivalentModifiers = ModifierFlags::command | ModifierFlags::option;
    top.submenu->items = {zoom};
    menu->items = {top};
    application.setMainMenu(menu);
    EXPECT_FALSE(window->isZoomed());
    window->sendEvent(key(6 /* z */, ModifierFlags::command | ModifierFlags::option));
    EXPECT_TRUE(window->isZoomed());
}

} // namespace
} // namespace platform::ui
