// The toolbar model and its view, read from rendered pixels against small golden pictures: the
// background alone with the default inset, the leading inset moving everything, content cut at
// the toolbar's edges while the shadow band below stays, the background fading out on hide while
// the content stays; the window attachment that a freed toolbar leaves empty; and the toolbar
// window's configuration and the hosting view filling its title area below the buttons.

#include "PelwarnCore/Navigation/Toolbar.hpp"
#include "PelwarnCore/Navigation/ToolbarWindow.hpp"
#include "PelwarnCore/tests/ui/Pictures.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Toolbar.hpp"

#include <chrono>

using namespace pelwarn;
using namespace pelwarn::test;
using namespace std::chrono_literals;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
namespace core = platform::core;
using declarative::AnyView;
using declarative::Color;
using platform::graphics::Rect;
using platform::graphics::Rgba8;

namespace {

// A 200 x 40 toolbar at (20, 20) over a green backdrop of 240 x 80 points.
const Rgba8 backdropPx{51, 128, 77, 255};

AnyView scene(const std::shared_ptr<Toolbar::Model>& model) {
    return declarative::ZStack({Color::sRGB(0.2, 0.5, 0.3), AnyView(ToolbarView(model)).frame(200, 40)});
}

Rgba8 at(const platform::graphics::Image& image, double x, double y) {
    return image.pixel(int(x * kScale), int(y * kScale));
}

int distance(Rgba8 a, Rgba8 b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

bool darker(Rgba8 a, Rgba8 than) {
    return a.r + 3 < than.r && a.g + 3 < than.g && a.b + 3 < than.b;
}

AnyView redBox(double width, double height) {
    return Color::sRGB(1, 0, 0).frame(width, height);
}

TEST(PelwarnToolbar, ANewToolbarShowsOnlyItsBackgroundAtTheDefaultInset) {
    Toolbar toolbar;
    const auto& m = *toolbar.model();
    EXPECT_FALSE(m.leadingContent.get());
    EXPECT_FALSE(m.trailingContent.get());
    EXPECT_FALSE(m.isHidden.get());
    EXPECT_EQ(m.leading.get(), std::nullopt);
    EXPECT_EQ(toolbar.view(), toolbar.view()); // made once

    auto image = render(scene(toolbar.model()), {240, 80});
    expectMatchesGolden(image, "toolbar-new");
    EXPECT_EQ(at(image, 28, 40), backdropPx);                // the default inset of 16, beyond the band
    EXPECT_GT(distance(at(image, 40, 40), backdropPx), 150); // the titlebar material
    EXPECT_GT(distance(at(image, 210, 40), backdropPx), 150);
    // The shadow shows in the band just below the toolbar and never over the toolbar itself.
    EXPECT_TRUE(darker(at(image, 120, 61), backdropPx));
    EXPECT_EQ(at(image, 120, 66), backdropPx);
    EXPECT_GE(at(image, 120, 59.8).r, at(image, 120, 50).r + 2); // the bottom hairline
}

TEST(PelwarnToolbar, TheLeadingInsetMovesEverythingAndContentIsCutAtTheEdges) {
    Toolbar toolbar;
    toolbar.setLeading(80);
    toolbar.setLeadingContent([] { return redBox(30, 70); }); // taller than the toolbar
    toolbar.setTrailingContent([] { return Color::sRGB(0, 0, 1).frame(20, 20); });
    auto image = render(scene(toolbar.model()), {240, 80});
    expectMatchesGolden(image, "toolbar-leading-80");
    EXPECT_EQ(at(image, 92, 40), backdropPx); // background and content start 80 points in
    EXPECT_GT(distance(at(image, 101, 30), backdropPx), 150);
    EXPECT_EQ(at(image, 125, 40), (Rgba8{255, 0, 0, 255})); // leading content after 12 points
    EXPECT_EQ(at(image, 125, 21), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(at(image, 125, 58), (Rgba8{255, 0, 0, 255}));
    EXPECT_NE(at(image, 125, 18).r, 255);                   // cut at the top edge...
    EXPECT_TRUE(darker(at(image, 125, 61), backdropPx));    // ...and at the bottom, the band intact
    EXPECT_EQ(at(image, 195, 40), (Rgba8{0, 0, 255, 255})); // trailing content 12 points in

    // reset() empties both slots and shows the background; the inset stays. Each change is
    // published to the model's observers.
    int changes = 0;
    auto subscription =
        toolbar.model()->objectWillChange.eraseToAnyPublisher().sink([&](const auto&) { ++changes; });
    std::vector<bool> hiddenValues;
    auto hiddenSubscription =
        toolbar.model()->isHidden.publisher().sink([&](const bool& value) { hiddenValues.push_back(value); });
    toolbar.setHidden(true);
    toolbar.reset();
    EXPECT_EQ(changes, 4); // hidden, then the two slots and hidden again
    EXPECT_EQ(hiddenValues, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(toolbar.model()->leadingContent.get());
    EXPECT_FALSE(toolbar.model()->isHidden.get());
    EXPECT_EQ(toolbar.model()->leading.get(), std::optional<double>(80));
    auto after = render(scene(toolbar.model()), {240, 80});
    EXPECT_GT(distance(at(after, 125, 40), backdropPx), 150);
    EXPECT_NE(at(after, 125, 40).g, 0);
}

TEST(PelwarnToolbar, HidingFadesTheBackgroundOverAFifthOfASecondWhileContentStays) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    Toolbar toolbar;
    toolbar.setLeadingContent([] { return redBox(30, 20); });
    auto view = host(scene(toolbar.model()), {240, 80});
    auto shot = [&] { return ui::Renderer::renderToImage(*view, kScale); };
    const auto material = at(shot(), 150, 40);
    ASSERT_GT(distance(material, backdropPx), 150);

    toolbar.setHidden(true);
    view->updateNow();
    clock.advance(100ms);
    core::MainExecutor::shared().runUntilIdle();
    auto half = shot();
    EXPECT_GT(distance(at(half, 150, 40), backdropPx), 30);
    EXPECT_GT(distance(at(half, 150, 40), material), 30);
    EXPECT_EQ(at(half, 60, 40), (Rgba8{255, 0, 0, 255}));
    clock.advance(150ms);
    core::MainExecutor::shared().runUntilIdle();
    auto done = shot();
    EXPECT_EQ(at(done, 150, 40), backdropPx);
    EXPECT_EQ(at(done, 120, 61), backdropPx); // the shadow went with it
    EXPECT_EQ(at(done, 60, 40), (Rgba8{255, 0, 0, 255}));
}

TEST(PelwarnToolbar, TheAttachmentReadsAbsentOnceTheToolbarIsFreed) {
    auto window = ui::Window::make(Rect{0, 0, 300, 200});
    EXPECT_EQ(attachedToolbar(*window), nullptr);
    auto toolbar = std::make_shared<Toolbar>();
    setAttachedToolbar(*window, toolbar);
    EXPECT_EQ(attachedToolbar(*window), toolbar);
    EXPECT_EQ(toolbar.use_count(), 1); // the window keeps only the box
    auto other = std::make_shared<Toolbar>();
    setAttachedToolbar(*window, other);
    EXPECT_EQ(attachedToolbar(*window), other);
    other.reset();
    EXPECT_EQ(attachedToolbar(*window), nullptr);
    // A null toolbar removes the association.
    setAttachedToolbar(*window, toolbar);
    setAttachedToolbar(*window, nullptr);
    EXPECT_EQ(attachedToolbar(*window), nullptr);
}

TEST(PelwarnToolbarWindow, ConfiguredAtCreationWithItsToolbarFillingTheTitleArea) {
    namespace Style = ui::StyleMask;
    auto window = ToolbarWindow::make(Rect{40, 40, 500, 300}, Style::titled | Style::closable |
                                                                  Style::miniaturizable | Style::resizable);
    ASSERT_TRUE(window->toolbar());
    EXPECT_EQ(window->toolbar()->identifier(), "AppWindowToolbar");
    EXPECT_FALSE(window->toolbar()->showsBaselineSeparator());
    EXPECT_TRUE(window->styleMask() & Style::fullSizeContentView);
    EXPECT_EQ(window->toolbarStyle, ui::ToolbarStyle::unified);
    EXPECT_TRUE(window->titlebarAppearsTransparent());
    EXPECT_EQ(window->titleVisibility, ui::TitleVisibility::hidden);
    EXPECT_EQ(attachedToolbar(*window), window->toolbarView());
    EXPECT_EQ(window->contentView()->frame(), (Rect{0, 0, 500, 300})); // reaching the top edge

    auto* titlebar = window->titlebarView();
    ASSERT_NE(titlebar, nullptr);
    const auto& hosting = window->toolbarView()->view();
    EXPECT_EQ(hosting->superview(), titlebar);
    EXPECT_EQ(hosting->frame(), titlebar->bounds());
    EXPECT_EQ(titlebar->bounds().size, (platform::graphics::Size{500, ui::Window::unifiedTitlebarHeight}));
    window->setFrame(Rect{40, 40, 640, 300});
    EXPECT_EQ(hosting->frame(), titlebar->bounds());
    EXPECT_EQ(hosting->frame().size.width, 640);

    // The window buttons stay above the toolbar and take the clicks there.
    ui::View* root = titlebar;
    while (root->superview()) {
        root = root->superview();
    }
    auto* close = window->standardWindowButton(ui::WindowButton::close);
    auto r = close->convertRectToWindow(close->bounds());
    EXPECT_EQ(root->hitTest({r.midX(), r.midY()}), close);
    EXPECT_NE(root->hitTest({300, 20}), close);

    // A window with no title area of its own installs nothing and still works.
    auto plain = ToolbarWindow::make(Rect{0, 0, 200, 100}, Style::borderless);
    EXPECT_EQ(plain->titlebarView(), nullptr);
    EXPECT_EQ(plain->toolbarView()->view()->superview(), nullptr);
    EXPECT_EQ(attachedToolbar(*plain), plain->toolbarView());
}

} // namespace
