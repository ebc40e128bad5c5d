// A change of the environment reaches the drawing nodes, effects and accessibility elements that
// read what changed, and passes by those that did not: they are neither drawn nor laid out again.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/ui/Accessibility.hpp"

#include <string>
#include <vector>

namespace platform::declarative::test {
namespace {

// A key no view below reads.
struct UnreadKey {
    using Value = int;
    static int defaultValue() { return 0; }
};

// Whether the card shows its picture in place of its caption (read by a body below the label).
struct PictureShownKey {
    using Value = bool;
    static bool defaultValue() { return false; }
};

struct CardFace : View<CardFace> {
    Environment<PictureShownKey> pictureShown;
    AnyView body() const {
        if (*pictureShown) {
            return AnyView(Color::dynamic(graphics::Color::sRGB(1, 0, 0), graphics::Color::sRGB(0, 0, 1)));
        }
        return AnyView(Text("Caption"));
    }
    bool operator==(const CardFace&) const = default;
};

// Four cards: a scheme-following fill behind a labelled face, a shadow around.
AnyView cards() {
    std::vector<AnyView> list;
    for (int i = 0; i < 4; ++i) {
        AnyView face = accessibilityLabel(AnyView(CardFace{}), LocalizedStringKey("Card " + std::to_string(i)));
        AnyView card = ZStack({AnyView(RoundedRectangle(6).fill(
                                   Color::dynamic(graphics::Color::white(), graphics::Color::black()))),
                               std::move(face)})
                           .frame(60, 30);
        list.push_back(shadow(std::move(card), Color::black().opacity(0.3), 2, 0, 1));
    }
    return AnyView(VStack(HorizontalAlignment::center, 4, std::move(list)));
}

struct Shown {
    std::shared_ptr<HostingView> hosting = host(cards(), {80, 150});
    Shown() = default;
    explicit Shown(std::shared_ptr<HostingView> view) : hosting(std::move(view)) {}
    EnvironmentValues environment;

    template <EnvironmentKey K> void set(typename K::Value value) {
        environment.set<K>(std::move(value));
        hosting->setEnvironment(environment);
        hosting->updateNow();
    }
    std::uint64_t placements() const { return hosting->graph().statistics().placements; }
    graphics::Image picture() const { return ui::Renderer::renderToImage(*hosting, 1); }
};

// The published label of the first card, wherever it now stands.
std::string firstLabel(const ui::View& view) {
    if (auto* element = ui::accessibilityElement(view); element && !element->label.empty()) {
        return element->label;
    }
    for (auto& child : view.subviews()) {
        if (auto label = firstLabel(*child); !label.empty()) {
            return label;
        }
    }
    return {};
}

TEST(EnvironmentReads, AKeyNothingReadsPassesTheDrawingByAndOneReadRedrawsIt) {
    Shown shown;
    const auto before = shown.picture();
    const auto placed = shown.placements();

    // Several changes of a key nothing reads: nothing placed again, the picture as it was.
    for (int value = 1; value <= 3; ++value) {
        shown.set<UnreadKey>(value);
    }
    EXPECT_EQ(shown.placements(), placed) << "a drawing laid out again for a key it never read";
    EXPECT_TRUE(shown.picture() == before);
    EXPECT_EQ(firstLabel(*shown.hosting), "Card 0");

    // The scheme, which the fills and the text's colour read: drawn again, in the dark.
    shown.set<ColorSchemeKey>(ColorScheme::dark);
    const auto dark = shown.picture();
    EXPECT_FALSE(dark == before);
    EXPECT_LT(dark.pixel(30, 2).r, 40) << "the card's fill follows the scheme";
    EXPECT_EQ(firstLabel(*shown.hosting), "Card 0");

    // Back to light after an unread change in between: the very first picture again.
    shown.set<UnreadKey>(9);
    shown.set<ColorSchemeKey>(ColorScheme::light);
    EXPECT_TRUE(shown.picture() == before);
}

TEST(EnvironmentReads, ALabelFollowsTheViewItDescribesWhenAChangeBelowReplacesIt) {
    Shown shown;
    ASSERT_EQ(firstLabel(*shown.hosting), "Card 0");
    // The face's body reads the key and puts a fill where the caption was: the label, which
    // reads nothing of it, must describe the new view, and leave the old one.
    shown.set<PictureShownKey>(true);
    EXPECT_EQ(firstLabel(*shown.hosting), "Card 0");
    EXPECT_GT(shown.picture().pixel(30, 12).r, 200) << "the face shows its fill";
    shown.set<PictureShownKey>(false);
    EXPECT_EQ(firstLabel(*shown.hosting), "Card 0");
}

// Four tiles of fills, a border, a caption and a symbol in the scheme's colours: their sizes are
// the same in either scheme.
AnyView tiles() {
    std::vector<AnyView> list;
    for (int i = 0; i < 4; ++i) {
        list.push_back(
            AnyView(ZStack({AnyView(RoundedRectangle(6).fill(
                                Color::dynamic(graphics::Color::white(), graphics::Color::black()))),
                            AnyView(Color::dynamic(graphics::Color::sRGB(1, 0, 0),
                                                   graphics::Color::sRGB(0, 0, 1)))
                                .padding(8),
                            AnyView(RoundedRectangle(6).strokeBorder(
                                Color::dynamic(graphics::Color::black(), graphics::Color::white()), 2)),
                            AnyView(Text("Tile " + std::to_string(i))).font(Font::system(8)),
                            AnyView(HStack(VerticalAlignment::center, 0,
                                           {AnyView(Spacer()), AnyView(Image::systemName("heart.fill"))}))
                                .font(Font::system(9))}))
                .frame(60, 30));
    }
    return AnyView(VStack(HorizontalAlignment::center, 4, std::move(list)));
}

TEST(EnvironmentReads, ASchemeOnlyTheDrawingsReadIsDrawnAgainInPlaceWithoutALayout) {
    Shown shown{host(tiles(), {80, 150})};
    const auto light = shown.picture();
    const auto placed = shown.placements();
    ASSERT_GT(light.pixel(21, 28).r, 200);
    ASSERT_GT(light.pixel(30, 14).g, 200);

    shown.set<ColorSchemeKey>(ColorScheme::dark);
    EXPECT_EQ(shown.placements(), placed) << "a fill laid out again for a colour its size does not depend on";
    const auto dark = shown.picture();
    EXPECT_GT(dark.pixel(21, 28).b, 200) << "the inner fill follows the scheme";
    EXPECT_LT(dark.pixel(30, 14).g, 40) << "the tile's fill follows the scheme";
    // The picture a window made in the dark from the start shows.
    auto fresh = host(tiles(), {80, 150});
    EnvironmentValues darkEnvironment;
    darkEnvironment.set<ColorSchemeKey>(ColorScheme::dark);
    fresh->setEnvironment(darkEnvironment);
    fresh->updateNow();
    EXPECT_TRUE(dark == ui::Renderer::renderToImage(*fresh, 1));

    shown.set<ColorSchemeKey>(ColorScheme::light);
    EXPECT_TRUE(shown.picture() == light);
}

// A text or a symbol a font of the environment sizes, over a band placed below it.
AnyView captionOverBand(bool symbol) {
    return AnyView(
               VStack(HorizontalAlignment::leading, 0,
                      {symbol ? AnyView(Image::systemName("heart.fill")) : AnyView(Text("Ag")).fixedSize(),
                       AnyView(Color(graphics::Color::sRGB(1, 0, 0))).frame(80, 10)}))
        .frame(80, 150, Alignment::top());
}

// The first row from the top where the band's red shows at x = 40.
int bandTop(const graphics::Image& picture) {
    for (int y = 0; y < picture.height(); ++y) {
        const auto p = picture.pixel(40, y);
        if (p.r > 200 && p.g < 60 && p.b < 60) {
            return y;
        }
    }
    return -1;
}

TEST(EnvironmentReads, AFontATextOrASymbolMeasuresWithLaysItOutAgain) {
    for (const bool symbol : {false, true}) {
        SCOPED_TRACE(symbol ? "a symbol" : "a text");
        Shown shown{host(captionOverBand(symbol), {80, 150})};
        const int small = bandTop(shown.picture());
        ASSERT_GT(small, 0);
        const auto placed = shown.placements();
        shown.set<FontKey>(Font::system(40));
        EXPECT_GT(shown.placements(), placed);
        EXPECT_GT(bandTop(shown.picture()), small + 15) << "the band stays under what grew";
    }
}

} // namespace
} // namespace platform::declarative::test
