// The about window: one window whose content is a fresh about view on every showAbout(), sized to
// the view; the version row with and without a build; pictures of the window's content.
#include "OnboardingSupport.hpp"

#include "PelwarnProduct/About/AboutWindowController.hpp"
#include "Platform/foundation/DateFormatter.hpp"
#include "Platform/foundation/Locale.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/WindowSupport.hpp"

#include <fstream>

namespace pelwarn {
namespace {

using namespace platform::declarative;
namespace ui = platform::ui;

class AboutWindowTest : public ::testing::Test {
protected:
    AboutWindowTest() { std::ofstream(folder.path() / "Acknowledgements.md") << "# Acknowledgements\n"; }
    AboutView::Content content(std::optional<std::string> build, bool document) const {
        AboutView::Content c;
        c.name = "Marivolt";
        c.info = Bundle::Info("com.pelwarn.Marivolt", "2.1", std::move(build));
        if (document)
            c.acknowledgements = folder.path() / "Acknowledgements.md";
        c.icon = icon;
        c.websiteURL = "https://marivolt.invalid/";
        c.openURL = [this](const std::string& url) { opened->push_back(url); };
        return c;
    }

    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    platform::foundation::TemporaryDirectory folder{"about"};
    // The application's own icon, as the bundle carries it.
    std::shared_ptr<const platform::graphics::Image> icon =
        std::make_shared<const platform::graphics::Image>(platform::graphics::decodeImage(
            platform::graphics::ImageSource::fromFile(MARIVOLT_SOURCE_DIR "/Marivolt/Resources/AppIcon.png")));
    std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
};

TEST_F(AboutWindowTest, EveryShowingPutsAFreshViewInTheSameCentredWindow) {
    AboutWindowController controller([this] { return content("210", true); });
    auto window = controller.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->styleMask(),
              ui::StyleMask::titled | ui::StyleMask::closable | ui::StyleMask::fullSizeContentView);
    EXPECT_EQ(window->titleVisibility.value(), ui::TitleVisibility::hidden);
    EXPECT_TRUE(window->titlebarAppearsTransparent());

    controller.showAbout();
    EXPECT_TRUE(window->isVisible());
    const auto first = window->contentView();
    const auto size = window->frame().size;
    EXPECT_GT(size.width, 260) << "the icon column and the texts";
    EXPECT_GT(size.height, 50) << "the panel above the 50-point row";
    controller.showAbout();
    EXPECT_EQ(controller.window(), window);
    EXPECT_NE(window->contentView(), first) << "a fresh view";
    EXPECT_EQ(window->frame().size, size);
    window->close();
}

// The Acknowledgements button through clicks on the window's content: one window, made on the
// first press, shown again (and re-centred) on every later one, also after it was closed.
TEST_F(AboutWindowTest, TheAcknowledgementsButtonKeepsOneWindow) {
    AboutWindowController controller([this] { return content("210", true); });
    controller.showAbout();
    auto hosting = std::dynamic_pointer_cast<HostingView>(controller.window()->contentView());
    ASSERT_TRUE(hosting);
    hosting->updateNow();
    const auto size = hosting->bounds().size;
    // The button stands left of "Visit Website" at the row's trailing end.
    const Point button{size.width - 199, size.height - 25};
    auto press = [&] {
        auto* hit = hosting->hitTest(button);
        ASSERT_NE(hit, nullptr);
        ui::Event e;
        e.clickCount = 1;
        e.locationInWindow = button;
        e.type = ui::Event::Type::leftMouseDown;
        hit->mouseDown(e);
        e.type = ui::Event::Type::leftMouseUp;
        hit->mouseUp(e);
        hosting->updateNow();
    };
    auto acknowledgements = [] {
        std::vector<ui::Window*> found;
        for (auto* window : ui::windowsupport::liveWindows())
            if (window->title() == "Acknowledgements")
                found.push_back(window);
        return found;
    };
    press();
    ASSERT_EQ(acknowledgements().size(), 1u);
    auto* window = acknowledgements()[0];
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->styleMask(),
              ui::StyleMask::titled | ui::StyleMask::closable | ui::StyleMask::miniaturizable);
    press();
    EXPECT_EQ(acknowledgements(), std::vector<ui::Window*>{window});
    window->orderOut();
    press();
    EXPECT_EQ(acknowledgements(), std::vector<ui::Window*>{window});
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(opened->empty());
    window->close();
    controller.window()->close();
}

// The whole window with its icon; without a build or without the document only the button row
// changes, so only the row is kept of those.
TEST_F(AboutWindowTest, Pictures) {
    struct Case {
        const char* name;
        std::optional<std::string> build;
        bool document;
        bool rowOnly;
    };
    const Case cases[] = {
        {"about-window", "210", true, false},
        {"about-window-no-build", std::nullopt, true, true},
        {"about-window-no-document", "210", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AboutWindowController controller([&] { return content(c.build, c.document); });
        controller.showAbout();
        auto& view = *controller.window()->contentView();
        if (auto* hosting = dynamic_cast<HostingView*>(&view))
            hosting->updateNow();
        // The whole window at 1 pixel per point keeps its picture small; the row at 2.
        auto picture = ui::Renderer::renderToImage(view, c.rowOnly ? 2 : 1);
        if (c.rowOnly)
            picture = picture.cropped({0, double(picture.height() - 2 * 50), double(picture.width()), 2 * 50});
        test::expectMatchesGolden(picture, c.name);
        controller.window()->close();
    }
}

// The icon stands in its 260-point column, scaled to fit 194 points, 20 points below the panel's
// top; with no icon the column keeps its place, empty.
TEST_F(AboutWindowTest, TheIconFillsItsColumnAndLeavesItsPlaceWhenMissing) {
    auto render = [&](bool withIcon) {
        auto c = content("210", true);
        if (!withIcon)
            c.icon = nullptr;
        AboutWindowController controller([&] { return c; });
        controller.showAbout();
        auto& view = *controller.window()->contentView();
        if (auto* hosting = dynamic_cast<HostingView*>(&view))
            hosting->updateNow();
        auto picture = ui::Renderer::renderToImage(view, 1);
        auto size = controller.window()->frame().size;
        controller.window()->close();
        return std::pair{picture, size};
    };
    const auto [with, size] = render(true);
    const auto [without, sizeWithout] = render(false);
    EXPECT_EQ(size, sizeWithout) << "the column keeps its place";
    const double top = ui::Window::titlebarHeight - AboutView::kTitlebarOffset + 20;
    const double left = (AboutView::kIconColumnWidth - 194) / 2;
    // The icon's middle is its sun (light and warm); without an icon the panel's grey shows.
    const auto sun = with.pixel(int(left + 97), int(top + 97 + 15));
    EXPECT_GT(sun.r, 200);
    EXPECT_GT(sun.r - sun.b, 40);
    const auto empty = without.pixel(int(left + 97), int(top + 97 + 15));
    EXPECT_LT(std::abs(int(empty.r) - int(empty.b)), 8);
    // Its sky reaches near the column's top and the dark foot near 194 points down.
    EXPECT_LT(with.pixel(int(left + 97), int(top + 20)).r, 120);
    EXPECT_LT(with.pixel(int(left + 97), int(top + 180)).r, 80);
    EXPECT_GT(without.pixel(int(left + 97), int(top + 180)).r, 150);
}

TEST(AboutView, TheCopyrightLineCarriesTheCurrentYear) {
    const auto line = AboutView::copyrightLine();
    const auto year = platform::foundation::DateFormatter("y", platform::foundation::Locale::current())
                          .string(platform::foundation::Date::now());
    EXPECT_NE(line.find(year), std::string::npos) << line;
    EXPECT_EQ(line.find("%@"), std::string::npos);
}

} // namespace
} // namespace pelwarn
