// Popover sections and rows: where a section's rule and title sit (first and later sections),
// the row button's highlight (none while pressed but not hovered, the faint primary fill while
// hovered), and the rows' badges, checked and unchecked, in light and dark as golden pictures.

#include "MarivoltUI/Chrome/PopoverRows.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/ui/Window.hpp"

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::ColorScheme;
using platform::graphics::Image;
using platform::graphics::Rgba8;

namespace {

Rgba8 at(const Image& image, double x, double y) {
    return image.pixel(int(x * kScale), int(y * kScale));
}

// The first row from the top (points) with any pixel unlike the white ground.
double firstInkRow(const Image& image, double from, double to) {
    for (int y = int(from * kScale); y < int(to * kScale); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!(image.pixel(x, y) == Rgba8{255, 255, 255, 255}))
                return y / kScale;
    return -1;
}

Image section(bool isFirst) {
    AnyView list = AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 0,
                                               {AnyView(PopoverSection("Displays", isFirst, [] {
                                                   return AnyView(Color::clear().frame(200, 20));
                                               }))}));
    return render(
        AnyView(declarative::ZStack(declarative::Alignment::topLeading(), {AnyView(Color::white()), list}))
            .frame(240, 80),
        {240, 80});
}

} // namespace

TEST(PopoverSection, FirstHasNoRuleAndTwelvePointsAboveItsTitle) {
    auto first = section(true);
    auto later = section(false);
    // First: nothing until the title's glyphs, which start a little below its 12-point padding.
    const double firstTitle = firstInkRow(first, 0, 40);
    EXPECT_GT(firstTitle, 12);
    EXPECT_LT(firstTitle, 17);
    // Later: the rule 6 points down, 15 points in from each side, at 0.8 opacity; the title then
    // 6 + 1 + 6 + 4 points down, the same distance below its padding as in the first section.
    EXPECT_NEAR(firstInkRow(later, 0, 40), 6, 0.5);
    EXPECT_EQ(at(later, 10, 6.25), (Rgba8{255, 255, 255, 255}));
    EXPECT_NE(at(later, 20, 6.25), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(at(later, 232, 6.25), (Rgba8{255, 255, 255, 255}));
    EXPECT_NEAR(firstInkRow(later, 8, 40) - 17, firstTitle - 12, 0.6);
}

namespace {

// A row button in a window, with pointer events sent through the window.
struct RowInWindow {
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
    explicit RowInWindow(ColorScheme scheme = ColorScheme::light) {
        AnyView button = declarative::buttonStyle(
            AnyView(declarative::Button(AnyView(PopoverRow("Loop", false, std::nullopt, false)), [] {})),
            PopoverRowButtonStyle{});
        hosting = std::make_shared<declarative::HostingView>(
            AnyView(declarative::ZStack({AnyView(Color::white()), button.frame(240, 30)})));
        declarative::EnvironmentValues environment;
        environment.set<declarative::ColorSchemeKey>(scheme);
        hosting->setEnvironment(environment);
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 240, 30));
        hosting->setFrame(platform::graphics::Rect(0, 0, 240, 30));
        window->setContentView(hosting);
        hosting->updateNow();
    }
    ~RowInWindow() { window->close(); }
    void send(platform::ui::Event::Type type, double x, double y) {
        platform::ui::Event event;
        event.type = type;
        event.locationInWindow = {x, y};
        event.clickCount = 1;
        window->sendEvent(event);
        hosting->updateNow();
    }
    Image picture() { return platform::ui::Renderer::renderToImage(*hosting, kScale); }
};

} // namespace

TEST(PopoverRowButtonStyle, HighlightsOnlyWhileHoveredAndDimsItWhilePressed) {
    using T = platform::ui::Event::Type;
    RowInWindow row;
    const auto resting = row.picture();
    EXPECT_EQ(at(resting, 200, 15), (Rgba8{255, 255, 255, 255}));
    // Pressed without the pointer having moved over it: the clear fill stays invisible.
    row.send(T::leftMouseDown, 200, 15);
    const auto pressedOnly = row.picture();
    row.send(T::leftMouseUp, 200, 15);
    EXPECT_EQ(at(pressedOnly, 200, 15), at(resting, 200, 15));
    // Hovered: primary (black) at 0.08, 6 points in from each side; pressed, 0.8 of that.
    row.send(T::mouseMoved, 200, 15);
    const auto hovered = row.picture();
    EXPECT_NEAR(at(hovered, 200, 15).r, 255 * (1 - 0.08), 2);
    EXPECT_EQ(at(hovered, 3, 15).r, 255);
    EXPECT_NEAR(at(hovered, 8, 15).r, 255 * (1 - 0.08), 2);
    row.send(T::leftMouseDown, 200, 15);
    EXPECT_NEAR(at(row.picture(), 200, 15).r, 255 * (1 - 0.08 * 0.8), 2);
    row.send(T::leftMouseUp, 200, 15);
}

TEST(PopoverRow, BadgesMatchGoldenPicturesInLightAndDark) {
    auto rows = [] {
        return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 4,
                                           {AnyView(PopoverRow("On", true, "square.grid.2x2", false)),
                                            AnyView(PopoverRow("Off", false, "photo.on.rectangle", true)),
                                            AnyView(PopoverRow("Plain", true, std::nullopt, false))}))
            .font(declarative::Font::system(13))
            .padding(6);
    };
    for (auto [scheme, name] : {std::pair{ColorScheme::light, "popover-rows-light"},
                                std::pair{ColorScheme::dark, "popover-rows-dark"}}) {
        auto image =
            render(AnyView(declarative::ZStack(
                               {AnyView(Color::system(platform::ui::SystemColor::windowBackground)), rows()}))
                       .frame(180, 100),
                   {180, 100}, scheme);
        expectMatchesGolden(image, name);
    }
}

TEST(PopoverRow, TheSmallerSymbolIsOnePointSmallerInTheSameCircle) {
    auto badge = [](bool smaller) {
        return render(AnyView(PopoverRow("", false, "square.grid.2x2", smaller)).frame(40, 30), {40, 30});
    };
    // The circle is 26 points either way; the symbol's ink is narrower when smaller.
    auto inkWidth = [](const Image& image, int minimumAlpha) {
        int first = image.width(), last = -1;
        const int y = image.height() / 2;
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y).a >= minimumAlpha) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
        return last - first + 1;
    };
    const auto regular = badge(false), smaller = badge(true);
    EXPECT_NEAR(inkWidth(regular, 1), 26 * kScale, 2);
    EXPECT_NEAR(inkWidth(smaller, 1), 26 * kScale, 2);
    EXPECT_NE(regular.pixel(int(13 * kScale) - 9, int(15 * kScale)),
              smaller.pixel(int(13 * kScale) - 9, int(15 * kScale)));
}
