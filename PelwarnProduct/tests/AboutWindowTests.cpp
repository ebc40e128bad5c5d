// The about window: one window whose content is a fresh about view on every showAbout(), sized to
// the view; the version row with and without a build; pictures of the window's content.
#include "OnboardingSupport.hpp"

#include "PelwarnProduct/About/AboutWindowController.hpp"
#include "Platform/foundation/DateFormatter.hpp"
#include "Platform/foundation/Locale.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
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
        c.websiteURL = "https://marivolt.invalid/";
        c.openURL = [this](const std::string& url) { opened->push_back(url); };
        return c;
    }

    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    platform::foundation::TemporaryDirectory folder{"about"};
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

TEST_F(AboutWindowTest, Pictures) {
    struct Case {
        const char* name;
        std::optional<std::string> build;
        bool document;
    };
    const Case cases[] = {
        {"about-window", "210", true},
        {"about-window-no-build", std::nullopt, true},
        {"about-window-no-document", "210", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AboutWindowController controller([&] { return content(c.build, c.document); });
        controller.showAbout();
        auto& view = *controller.window()->contentView();
        if (auto* hosting = dynamic_cast<HostingView*>(&view))
            hosting->updateNow();
        test::expectMatchesGolden(ui::Renderer::renderToImage(view, 2), c.name);
        controller.window()->close();
    }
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
