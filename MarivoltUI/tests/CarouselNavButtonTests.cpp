// The carousel's navigation buttons: sizes, insets and identifiers, the focus border, glass on
// system 26 against the material with its shadow before, the hover growth (none with reduced
// motion) and the paging button's hover fade, as measured pictures and small golden ones.

#include "MarivoltUI/Hero/CarouselNavButton.hpp"
#include "MarivoltUI/tests/HeroCarouselFixture.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Renderer.hpp"

#include <typeinfo>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using declarative::Color;
using platform::graphics::Image;
using platform::system::OperatingSystemVersion;
using namespace std::chrono_literals;
using Direction = CarouselNavButton::Direction;
using Size = CarouselNavButton::Size;

namespace {

// The ground is not neutral: 0.55 blue against 0.45 red is about 25 of 255, so the tests that
// measure blue less red need limits clear of that.
AnyView onGrey(AnyView content, double width, double height) {
    return AnyView(declarative::ZStack({AnyView(Color::sRGB(0.45, 0.5, 0.55)), std::move(content)}))
        .frame(width, height);
}

// The leftmost and rightmost columns (in points) of row `y` that differ from the grey.
std::pair<double, double> inkedColumns(const Image& image, double y, double scale) {
    // The reference is the row's own first pixel, so column 0 must stay bare ground: content that
    // touches the left edge would be taken for the grey.
    const auto grey = image.pixel(0, int(y * scale));
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        const auto p = image.pixel(x, int(y * scale));
        // The three channel differences are summed, so a faint change of up to 12 in total still
        // counts as ground.
        if (std::abs(int(p.r) - grey.r) + std::abs(int(p.g) - grey.g) + std::abs(int(p.b) - grey.b) > 12) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    // The right edge is exclusive: columns 40 to 123 at scale 2 give 20 and 62, a width of 42. A
    // row with no ink gives -1 / scale and 0, not an empty range.
    return {first / scale, (last + 1) / scale};
}

// The view that draws a system symbol.
const ui::View* symbolView(const ui::View& view) {
    // The name from typeid may be mangled, so it is searched for the class name, not compared
    // whole. The result points into the tree and is good only while the caller holds the root
    // view.
    if (std::string(typeid(view).name()).find("SymbolDrawView") != std::string::npos)
        return &view;
    for (const auto& child : view.subviews())
        if (const auto* found = symbolView(*child))
            return found;
    return nullptr;
}

} // namespace

TEST(CarouselNavButton, SizesInsetsAndIdentifiers) {
    struct Case {
        Direction direction;
        Size size;
        double width, height; // with the inset
        std::string identifier, label;
    } cases[] = {
        {Direction::right, Size::compact, 26, 38, "carousel-next", "Next items"},
        {Direction::left, Size::compact, 26, 38, "carousel-previous", "Previous items"},
        {Direction::right, Size::regular, 42, 52, "carousel-next", "Next items"},
        {Direction::left, Size::regular, 42, 52, "carousel-previous", "Previous items"},
    };
    for (const auto& c : cases) {
        // The host is larger than every expected size, so a button that merely filled it would
        // fail.
        auto view = host(AnyView(CarouselNavButton(c.direction, c.size, [] {})), {100, 100});
        const auto fitting = view->sizeThatFits({});
        EXPECT_EQ(fitting.width, c.width) << c.identifier;
        EXPECT_EQ(fitting.height, c.height) << c.identifier;
        const auto* element = elementWithIdentifier(*view, c.identifier);
        ASSERT_NE(element, nullptr) << c.identifier;
        EXPECT_EQ(element->label, c.label);
    }
    // The chevron at the middle of the label: the compact right button's 20-point label in the
    // leading part, its 6-point inset trailing; the left one's the other way round.
    for (auto [direction, centre] : {std::pair{Direction::right, 10.0}, std::pair{Direction::left, 16.0}}) {
        // Hosted at exactly the button's size, so window coordinates are the button's own. The
        // centres follow: 20 / 2 = 10 for the right button, 6 + 20 / 2 = 16 for the left one, and
        // 38 / 2 = 19 down.
        auto view = host(AnyView(CarouselNavButton(direction, Size::compact, [] {})), {26, 38});
        const auto* chevron = symbolView(*view);
        ASSERT_NE(chevron, nullptr);
        const auto frame = chevron->convertRectToWindow(chevron->bounds());
        EXPECT_NEAR(frame.origin.x + frame.size.width / 2, centre, 0.5);
        EXPECT_NEAR(frame.origin.y + frame.size.height / 2, 19, 0.5);
    }
    for (auto [size, points] : {std::pair{Size::compact, 11.0}, std::pair{Size::regular, 14.0}}) {
        auto view = host(AnyView(CarouselNavButton(Direction::right, size, [] {})), {100, 100});
        const auto* chevron = symbolView(*view);
        ASSERT_NE(chevron, nullptr);
        EXPECT_EQ(chevron->frame().size.height, points);
    }
}

TEST(CarouselNavButton, MatchesGoldenPicturesOnBothSystemsFocusedAndNot) {
    struct Case {
        int system;
        bool focused;
        std::string name;
    } cases[] = {
        {26, false, "carousel-button-glass"},
        {26, true, "carousel-button-glass-focused"},
        {15, false, "carousel-button-material"},
        {15, true, "carousel-button-material-focused"},
    };
    for (const auto& c : cases) {
        // The override lasts for one iteration, so it must be made before the button and still be
        // alive when the picture is rendered.
        OperatingSystemVersion::ScopedOverride version(OperatingSystemVersion{c.system, 0, 0});
        CarouselNavButton button(Direction::right, Size::regular, [] {});
        // A constant binding holds the focus state at true with no window or key handling. Both
        // arms are AnyView because the conditional needs one type.
        AnyView shown =
            c.focused ? AnyView(button.focused(declarative::Binding<bool>::constant(true))) : AnyView(button);
        // Room below for the shadow before 26.
        const auto image = render(onGrey(shown.padding(8), 58, 68), {58, 68});
        expectMatchesGolden(image, c.name);
    }
}

TEST(CarouselNavButton, FocusBorderOnlyWhileFocused) {
    OperatingSystemVersion::ScopedOverride at15(OperatingSystemVersion{15, 0, 0});
    CarouselNavButton button(Direction::left, Size::regular, [] {});
    const auto accent = [](const Image& image) {
        // On the capsule's straight left side, half way down.
        return image.pixel(int((12 + 0.6) * kScale), int(26 * kScale));
    };
    const auto plain = render(onGrey(AnyView(button), 42, 52), {42, 52});
    const auto ringed =
        render(onGrey(AnyView(button.focused(declarative::Binding<bool>::constant(true))), 42, 52), {42, 52});
    // Blue less red tells the accent from the greyish ground and material; the gap between 120 and
    // 60 leaves room for blending at the edge.
    EXPECT_GT(int(accent(ringed).b) - int(accent(ringed).r), 120);
    EXPECT_LT(int(accent(plain).b) - int(accent(plain).r), 60);
}

TEST(CarouselNavButton, GrowsUnderThePointerUnlessMotionIsReduced) {
    OperatingSystemVersion::ScopedOverride at15(OperatingSystemVersion{15, 0, 0});
    for (bool reduce : {false, true}) {
        declarative::EnvironmentValues environment;
        environment.set<declarative::ReduceMotionKey>(reduce);
        // Declared before the window because the button's action holds a reference to it; it is
        // also fresh for each setting, so one click must give exactly 1.
        int presses = 0;
        CarouselWindow shown(
            onGrey(
                AnyView(CarouselNavButton(Direction::right, Size::regular, [&] { ++presses; })).padding(20),
                100, 100),
            {100, 100}, environment);
        const auto before = inkedColumns(ui::Renderer::renderToImage(*shown.hosting, kScale), 50, kScale);
        // The padded button is 82 points wide and centred in 100, so it starts at 9 + 20 = 29. Its
        // 30-point label, without the trailing 12-point inset, spans 29 to 59, with its middle at
        // 44.
        shown.hover(44, 50);
        shown.advance(600ms);
        const auto after = inkedColumns(ui::Renderer::renderToImage(*shown.hosting, kScale), 50, kScale);
        // A ratio of widths, so the scale cancels out: a 30-point label grows to 31.5, and the
        // tolerance of 0.02 is 0.6 points.
        const double grown = (after.second - after.first) / (before.second - before.first);
        if (reduce)
            EXPECT_NEAR(grown, 1.0, 0.02);
        else
            EXPECT_NEAR(grown, 1.05, 0.02);
        // The click comes while the pointer is still over the button, so the grown button has to
        // take it as well.
        shown.click(44, 50);
        EXPECT_EQ(presses, 1);
    }
}

TEST(PagingButton, HoverFadesInTheTintOverAFifteenthOfASecondAndAHalf) {
    CarouselWindow shown(
        onGrey(AnyView(PagingButton(PagingButton::Direction::left, [] {})).padding(20), 80, 100), {80, 100});
    // Measured in a host of its own, as the window's content includes the padding and the ground.
    const auto fitting =
        host(AnyView(PagingButton(PagingButton::Direction::left, [] {})), {100, 100})->sizeThatFits({});
    EXPECT_EQ(fitting.width, 21);
    EXPECT_EQ(fitting.height, 44);
    // A point inside the rounded rectangle, clear of the chevron.
    const auto sample = [&] {
        // Each call renders afresh. The 21 by 44 button spans 28 to 72 down the window, so y = 31
        // is 3 points below its top edge, while the pointer rests at its middle.
        return ui::Renderer::renderToImage(*shown.hosting, kScale).pixel(int(40 * kScale), int(31 * kScale));
    };
    const auto rest = sample();
    shown.hover(40, 50);
    shown.advance(64ms);
    const auto midway = sample();
    // This adds to the first 64 ms, so the last sample is taken 264 ms after the hover, with the
    // fade finished.
    shown.advance(200ms);
    const auto hovered = sample();
    const int restBlue = int(rest.b) - int(rest.r), midBlue = int(midway.b) - int(midway.r),
              fullBlue = int(hovered.b) - int(hovered.r);
    EXPECT_GT(fullBlue, 150); // the accent tint covers the material
    // The margins on both sides prove a fade: a tint that appeared at once would make midway equal
    // to hovered, and one that had not begun would leave it equal to rest.
    EXPECT_GT(midBlue, restBlue + 15);
    EXPECT_LT(midBlue, fullBlue - 15);
}
