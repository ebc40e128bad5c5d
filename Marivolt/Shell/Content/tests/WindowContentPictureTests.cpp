// The window's content as it is drawn, light and dark, against small committed pictures (2
// pixels per point, cropped to the part each case changes): the sidebar column shown and hidden
// (the aurora's inset and where the detail column starts), a status message over the window and
// the inspector column's background of 270 points beside the library.
#include "ShellContentFixture.hpp"

#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Renderer.hpp"

[[maybe_unused]] static auto* const applicationEnding =
    ::testing::AddGlobalTestEnvironment(new platform::ui::test::ApplicationEnding());

namespace marivolt::test {
namespace {

using namespace std::chrono_literals;

class WindowContentPictureTest : public ShellContentTest,
                                 public ::testing::WithParamInterface<declarative::ColorScheme> {
protected:
    void SetUp() override {
        // An opaque sidebar column, so that its width shows.
        AppNavigationSlots::shared().sidebar = [](std::shared_ptr<Router>, std::shared_ptr<ProfileManager>) {
            return AnyView(declarative::Color::dynamic(platform::graphics::Color(0.93, 0.93, 0.94, 1),
                                                       platform::graphics::Color(0.16, 0.16, 0.17, 1)))
                .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                  .maxHeight = declarative::infinity});
        };
    }
    // The content at 2 pixels per point, once every animation has finished; `crop` in points.
    platform::graphics::Image picture(Rect crop) {
        window();
        declarative::EnvironmentValues environment;
        environment.set<declarative::ColorSchemeKey>(GetParam());
        page().setEnvironment(environment);
        update();
        clock_.advance(2s);
        declarative::stepAnimations();
        update();
        auto image = platform::ui::Renderer::renderToImage(page(), 2);
        return image.cropped(
            Rect(crop.origin.x * 2, crop.origin.y * 2, crop.size.width * 2, crop.size.height * 2));
    }
    std::string name(const std::string& face) const {
        return face + (GetParam() == declarative::ColorScheme::dark ? "-dark" : "-light");
    }
    void expectGolden(const platform::graphics::Image& image, const std::string& face) {
        platform::graphics::testing::expectMatchesGoldenIn(std::filesystem::path(MARIVOLT_SOURCE_DIR) /
                                                               "Marivolt/Shell/Content/tests/golden",
                                                           image, name(face), 8, 0.004);
    }
};

// The sidebar's edge and the start of the Discover page's title.
constexpr Rect sidebarEdge{0, 56, 250, 48};

TEST_P(WindowContentPictureTest, SidebarShown) {
    expectGolden(picture(sidebarEdge), "sidebar-shown");
}

TEST_P(WindowContentPictureTest, SidebarHidden) {
    preferences_.showSidebar().set(false);
    expectGolden(picture(sidebarEdge), "sidebar-hidden");
}

TEST_P(WindowContentPictureTest, StatusMessageOverTheWindow) {
    services()->statusOverlay()->show("checkmark.circle.fill", 0.42f, "Saved to Library",
                                      StatusStyle::success, false);
    expectGolden(picture(Rect{370, 236, 240, 140}), "status-message");
}

// A draft's publish as the overlay shows it: started, part uploaded, done.
TEST_P(WindowContentPictureTest, PublishSequenceAtThreeInstants) {
    auto overlay = services()->statusOverlay();
    overlay->show("paperplane", 0.0f, "Publishing marivolt...", StatusStyle::info, false);
    expectGolden(picture(Rect{370, 236, 240, 140}), "publish-started");
    overlay->updateProgress(0.6f);
    expectGolden(picture(Rect{370, 236, 240, 140}), "publish-uploading");
    overlay->show("checkmark.circle.fill", std::nullopt, "Marivolt published successfully!", StatusStyle::success,
                  false);
    expectGolden(picture(Rect{370, 236, 240, 140}), "publish-done");
}

TEST_P(WindowContentPictureTest, InspectorBackgroundBesideTheLibrary) {
    router_->navigate(BrowserRoute::library());
    expectGolden(picture(Rect{670, 300, 80, 40}), "side-pane-background");
}

INSTANTIATE_TEST_SUITE_P(Appearances, WindowContentPictureTest,
                         ::testing::Values(declarative::ColorScheme::light, declarative::ColorScheme::dark),
                         [](const auto& info) {
                             return std::string(info.param == declarative::ColorScheme::dark ? "Dark"
                                                                                             : "Light");
                         });

} // namespace
} // namespace marivolt::test
