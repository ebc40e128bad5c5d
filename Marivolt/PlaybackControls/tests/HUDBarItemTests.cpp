// The HUD bar items' look from rendered pixels on Qt's offscreen platform: the background opacity
// of each state in light and dark read back from a pixel beside the icon (over white in light,
// where the grey darkens, and black in dark, where it lightens), the pictures against small
// committed ones, and the real item under the pointer: a press shows the pressed look, a click on
// an item without an action changes nothing else.
#include "Golden.hpp"
#include "PlaybackFixtures.hpp"

#include "Marivolt/PlaybackControls/HUDBarItem.hpp"
#include "Marivolt/PlaybackControls/HUDBarStyleModifier.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Renderer.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace marivolt::testing {
namespace {

using namespace platform::declarative;
namespace graphics = platform::graphics;

constexpr double kScale = 2;

struct State {
    const char* name;
    bool hovered, pressed, selected, highlighted;
};

const std::vector<State> states = {
    {"rest", false, false, false, false},         {"hovered", true, false, false, false},
    {"pressed", false, true, false, false},       {"selected", false, false, true, false},
    {"highlighted", false, false, false, true},   {"selected-highlighted", false, false, true, true},
    {"pressed-selected", true, true, true, true},
};

AnyView icon() {
    return AnyView(Image::systemName("play.fill")).font(Font::system(14)).frame(28, 28);
}

// The item over the appearance's backdrop (white in light, black in dark).
graphics::Image render(AnyView item, bool dark) {
    auto content = ZStack({AnyView(dark ? Color::black() : Color::white()), item})
                       .environment<ColorSchemeKey>(dark ? ColorScheme::dark : ColorScheme::light);
    auto view = std::make_shared<HostingView>(content);
    view->setFrame(graphics::Rect(0, 0, 28, 28));
    view->updateNow();
    return platform::ui::Renderer::renderToImage(*view, kScale);
}

// The background's opacity from the pixel above the icon: the grey (0.88 light, 0.45 dark)
// blended onto white darkens it to 1 - 0.12 a, onto black lightens it to 0.45 a.
double opacityAt(const graphics::Image& image, bool dark) {
    const auto p = image.pixel(int(14 * kScale), int(3 * kScale));
    const double level = p.g / 255.0;
    return dark ? level / 0.45 : (1 - level) / 0.12;
}

TEST(HUDBarStyle, BackgroundOpacityByStateAndAppearanceFromPixels) {
    struct Expected {
        double dark, light;
    };
    const std::vector<Expected> table = {{0, 0},       {0.25, 0.75}, {0.5, 0.75}, {0.2, 0.75},
                                         {0.15, 0.15}, {0.55, 0.75}, {0.5, 0.75}};
    for (std::size_t i = 0; i < states.size(); ++i) {
        const auto& s = states[i];
        for (bool dark : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (dark ? " dark" : " light"));
            auto item = icon().modifier(HUDBarStyleModifier(s.hovered, s.pressed, s.selected, s.highlighted));
            const auto image = render(item, dark);
            EXPECT_NEAR(opacityAt(image, dark), dark ? table[i].dark : table[i].light, dark ? 0.02 : 0.05);
            expectMatchesGolden(image, std::string("hud-") + s.name + (dark ? "-dark" : "-light"));
        }
    }
}

TEST(HUDBarStyle, APressedItemShowsTheHeaderTextColour) {
    // The icon's centre: pressed, the header text colour (white in dark); at rest, the primary
    // colour at 0.9 (white at 0.9 over black).
    auto centre = [](const graphics::Image& image) {
        return image.pixel(int(14 * kScale), int(14 * kScale)).g;
    };
    const auto pressed = render(icon().modifier(HUDBarStyleModifier(false, true, false, false)), true);
    const auto rest = render(icon().modifier(HUDBarStyleModifier(false, false, false, false)), true);
    EXPECT_GE(centre(pressed), 250);
    EXPECT_NEAR(centre(rest), 0.9 * 255, 6);
}

TEST(HUDBarStyle, OlderSystemsRoundTheCornersLess) {
    // A corner pixel just inside the newer radius of 6 but outside the older one of 5: drawn
    // only by the older look.
    auto selected = [] { return icon().modifier(HUDBarStyleModifier(false, false, true, false)); };
    const auto newer = render(selected(), false);
    graphics::Image older;
    {
        platform::system::OperatingSystemVersion::ScopedOverride os({15, 0, 0});
        older = render(selected(), false);
    }
    const int at = int(1.6 * kScale);
    EXPECT_GT(newer.pixel(at, at).g, older.pixel(at, at).g);
}

class HUDBarItemTest : public PlaybackTest {};

TEST_F(HUDBarItemTest, AClickWithoutAnActionChangesOnlyThePressedState) {
    auto hosting = show(ZStack({AnyView(Color::white()), AnyView(HUDBarButtonItem(icon(), false, nullptr))})
                            .environment<ColorSchemeKey>(ColorScheme::light),
                        {28, 28});
    auto& window = *windows.back();
    auto send = [&](platform::ui::Event::Type type) {
        platform::ui::Event e;
        e.type = type;
        e.locationInWindow = {14, 14};
        e.clickCount = 1;
        window.sendEvent(e);
        settle();
        hosting->updateNow();
        return platform::ui::Renderer::renderToImage(*hosting, kScale);
    };
    EXPECT_NEAR(opacityAt(platform::ui::Renderer::renderToImage(*hosting, kScale), false), 0, 0.05);
    // The pointer comes over the item, presses and lets go.
    const auto hovered = send(platform::ui::Event::Type::mouseMoved);
    EXPECT_NEAR(opacityAt(hovered, false), 0.75, 0.05);
    const auto pressed = send(platform::ui::Event::Type::leftMouseDown);
    EXPECT_NEAR(opacityAt(pressed, false), 0.75, 0.05);
    const auto released = send(platform::ui::Event::Type::leftMouseUp);
    for (int y = 0; y < hovered.height(); ++y)
        for (int x = 0; x < hovered.width(); ++x)
            ASSERT_NEAR(released.pixel(x, y).g, hovered.pixel(x, y).g, 2) << x << "," << y;
}

} // namespace
} // namespace marivolt::testing
