// The menu bar in the main window's title bar and the open File menu as they are drawn on the
// offscreen platform, against small committed pictures (cropped, with a tolerance for the text's
// antialiasing).
#include "MenusFixture.hpp"

#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/MenuBar.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace marivolt::testing {
namespace {

namespace ui = platform::ui;

void expectGolden(const platform::graphics::Image& image, const std::string& name) {
    platform::graphics::testing::expectMatchesGoldenIn(std::filesystem::path(MARIVOLT_SOURCE_DIR) /
                                                           "Marivolt/Shell/Menus/tests/golden",
                                                       image, name, 24, 0.02);
}

TEST(MenuPictures, TheMenuBarAndTheOpenFileMenu) {
    platform::system::OperatingSystemVersion::ScopedOverride system{{26, 0, 0}};
    MenuManager::Environment environment;
    environment.bundleName = [] { return std::optional<std::string>("Marivolt"); };
    environment.hasSceneRuntime = [] { return true; };
    auto menu = MenuManager::installMainMenu(environment);
    namespace Style = ui::StyleMask;
    auto window = ui::Window::make(platform::graphics::Rect{0, 0, 900, 600},
                                   Style::titled | Style::closable | Style::miniaturizable |
                                       Style::resizable | Style::fullSizeContentView);
    window->toolbarStyle = ui::ToolbarStyle::unified;
    window->setShowsMainMenu(true);
    window->orderFront();
    QApplication::processEvents();
    auto* bar = window->menuBarView();
    ASSERT_NE(bar, nullptr);

    // The title bar from the window's leading edge to the end of the bar.
    const auto frame = bar->convertRectToWindow(bar->bounds());
    auto image = window->renderImage(1);
    expectGolden(image.cropped(platform::graphics::Rect(0, 0, frame.origin.x + frame.size.width + 8, 52)),
                 "menu-bar");

    ASSERT_TRUE(bar->openMenu(1));
    QApplication::processEvents();
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->title().toStdString(), "File");
    expectGolden(ui::qt::toImage(popup->grab().toImage()), "file-menu");
    menu->items[1].submenu->cancelTracking();
    QApplication::processEvents();
    window->close();
    ui::Application::shared().setMainMenu(nullptr);
}

} // namespace
} // namespace marivolt::testing
