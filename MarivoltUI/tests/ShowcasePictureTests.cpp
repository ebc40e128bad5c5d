// The showcase as pictures: the whole page at each width of its scale table, no scroll
// indicator while it scrolls, the six patterns (golden pictures, and their geometry: fixed offsets
// that keep their size on a larger canvas, the neon lines' crossing, distinct stars), the card
// scale by page width and the row sizes it gives, the atmospheric block 16 points lower, light
// text on the editorial background in light appearance, the kicker in capitals, the empty
// collection card, and an artwork drawing its palette for a corrupt file and its picture else.

#include "MarivoltUI/Showcase/NewDiscoverArtwork.hpp"
#include "MarivoltUI/Showcase/NewDiscoverCards.hpp"
#include "MarivoltUI/Showcase/NewDiscoverDesignView.hpp"
#include "MarivoltUI/Showcase/NewDiscoverPattern.hpp"
#include "MarivoltUI/Showcase/NewDiscoverSampleContent.hpp"
#include "MarivoltUI/Showcase/NewDiscoverSections.hpp"
#include "MarivoltUI/tests/Pictures.hpp"
#include "MarivoltUI/tests/ShowcaseFixtures.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/declarative/Scroll.hpp"
#include "Platform/declarative/ScrollEnvironment.hpp"
#include "Platform/graphics/Resize.hpp"
#include "Platform/ui/Event.hpp"

#include <cmath>
#include <set>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::ColorScheme;
using platform::graphics::Image;
using platform::graphics::Rect;
using platform::graphics::Size;
using Kind = NewDiscoverPatternKind;

namespace {

const std::pair<Kind, const char*> kinds[] = {{Kind::softOrbits, "softOrbits"}, {Kind::rain, "rain"},
                                              {Kind::waves, "waves"},           {Kind::stars, "stars"},
                                              {Kind::field, "field"},           {Kind::neon, "neon"}};

NewDiscoverCard paletteCard(std::string kicker = "Editor's pick") {
    NewDiscoverCard card;
    card.title = "After hours";
    card.subtitle = "Neon streets.";
    card.kicker = std::move(kicker);
    card.colors = {Color::sRGB(0.9, 0.2, 0.5), Color::sRGB(0.5, 0.2, 0.9), Color::sRGB(0.1, 0.3, 0.9)};
    card.pattern = Kind::neon;
    return card;
}

int luminance(platform::graphics::Rgba8 p) {
    return (p.r * 3 + p.g * 6 + p.b) / 10;
}

bool samePixels(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.pixel(x, y) == b.pixel(x, y)))
                return false;
    return true;
}

double fittingHeight(AnyView view, double width, double scale) {
    auto hosted = host(view.environment<NewDiscoverCardScaleKey>(scale), Size{width, 2000});
    return hosted->sizeThatFits({width, std::nullopt}).height;
}

} // namespace

TEST(ShowcasePattern, MatchesGoldenPictures) {
    for (const auto& [kind, name] : kinds) {
        auto picture =
            render(AnyView(NewDiscoverPattern(kind)).background(AnyView(Color::black())), Size{400, 250});
        // The top-left quarter: small pictures; the geometry test holds the rest.
        expectMatchesGolden(picture.cropped(Rect(0, 0, 200 * kScale, 125 * kScale)),
                            std::string("showcase-pattern-") + name);
    }
}

TEST(ShowcasePattern, FixedOffsetsKeepTheirSizeOnALargerCanvas) {
    for (const auto& [w, h] : {std::pair{400.0, 250.0}, std::pair{800.0, 500.0}}) {
        SCOPED_TRACE(w);
        const auto rain = newDiscoverPatternMarks(Kind::rain, w, h);
        ASSERT_EQ(rain.size(), 38u);
        for (const auto& streak : rain) {
            EXPECT_DOUBLE_EQ(streak.points[1].x - streak.points[0].x, -14);
            EXPECT_DOUBLE_EQ(streak.points[1].y - streak.points[0].y, 46);
        }
        EXPECT_DOUBLE_EQ(rain[19].points[0].y, h / 2 + 13 * 4); // the second band starts at half height

        const auto waves = newDiscoverPatternMarks(Kind::waves, w, h);
        ASSERT_EQ(waves.size(), 7u);
        EXPECT_DOUBLE_EQ(waves[0].points[0].x, -20);
        EXPECT_DOUBLE_EQ(waves[0].points[3].x, w + 20);
        EXPECT_DOUBLE_EQ(waves[0].points[3].y - waves[0].points[0].y, 24);
        EXPECT_DOUBLE_EQ(waves[1].points[3].y - waves[1].points[0].y, -18);
        EXPECT_DOUBLE_EQ(waves[0].points[1].y - waves[0].points[0].y, -46);

        const auto field = newDiscoverPatternMarks(Kind::field, w, h);
        ASSERT_EQ(field.size(), 16u);
        EXPECT_DOUBLE_EQ(field[0].points[2].x - field[0].points[0].x, -36); // 18 x (0 - 2)
        EXPECT_DOUBLE_EQ(field[0].points[1].x - field[0].points[0].x, -28); // 28 x (0 - 1)

        const auto stars = newDiscoverPatternMarks(Kind::stars, w, h);
        ASSERT_EQ(stars.size(), 52u);
        std::set<std::pair<double, double>> places;
        for (std::size_t i = 0; i < stars.size(); ++i) {
            places.insert({stars[i].rect.origin.x, stars[i].rect.origin.y});
            EXPECT_DOUBLE_EQ(stars[i].rect.size.width, double(i % 3 + 1));
            EXPECT_TRUE(stars[i].filled);
        }
        EXPECT_EQ(places.size(), 52u);

        // Every neon line passes through (w / 1.45, h / 1.45) and ends between 0.55 w and w.
        const auto neon = newDiscoverPatternMarks(Kind::neon, w, h);
        ASSERT_EQ(neon.size(), 8u);
        for (const auto& line : neon) {
            const auto a = line.points[0], b = line.points[1];
            const double t = (h / 1.45 - a.y) / (b.y - a.y);
            EXPECT_NEAR(a.x + t * (b.x - a.x), w / 1.45, 1e-9);
            EXPECT_GE(b.x, 0.55 * w - 1e-9);
            EXPECT_LE(b.x, w);
        }
        EXPECT_EQ(newDiscoverPatternMarks(Kind::softOrbits, w, h).size(), 8u);
    }
}

TEST(ShowcasePage, CardScaleFollowsTheWidth) {
    struct Case {
        double width, rows, hero;
    } cases[] = {{600, 0.8, 0.8}, {720, 0.8, 0.8},   {900, 1.0, 1.0},
                 {990, 1.1, 1.1}, {1125, 1.1, 1.25}, {1600, 1.1, 1.25}};
    for (const auto& c : cases) {
        EXPECT_NEAR(NewDiscoverDesignView::cardScale(c.width), c.rows, 1e-12) << c.width;
        EXPECT_NEAR(NewDiscoverDesignView::heroCardScale(c.width), c.hero, 1e-12) << c.width;
    }
}

TEST(ShowcasePage, RowsGrowWithTheScale) {
    const auto content = makeNewDiscoverSampleContent({});
    const auto& space = content.sections[2].wallpapers;
    struct Row {
        const char* name;
        AnyView view;
        double height; // of a card before the scale
    } rows[] = {
        {"hero", AnyView(NewDiscoverHeroSection(content.heroItems)), 200},
        {"collections", AnyView(NewDiscoverCollectionSection(content.collections)), 390},
        {"shelf", AnyView(NewDiscoverWallpaperShelf(space, 240, 150)), 150},
        {"atmospheric", AnyView(NewDiscoverWallpaperShelf(space, 360, 225)), 225},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const double at1 = fittingHeight(row.view, 900, 1.0);
        EXPECT_NEAR(fittingHeight(row.view, 900, 0.8), at1 - 0.2 * row.height, 0.5);
        EXPECT_NEAR(fittingHeight(row.view, 900, 1.25), at1 + 0.25 * row.height, 0.5);
    }
    // The atmospheric cards: 288 x 180 at 0.8, 396 x 247.5 at 1.1; 2 points above and below.
    EXPECT_NEAR(fittingHeight(rows[3].view, 900, 0.8), 184, 0.5);
    EXPECT_NEAR(fittingHeight(rows[3].view, 900, 1.1), 251.5, 0.5);
    // An empty row keeps its insets; the title block above it stays.
    EXPECT_NEAR(fittingHeight(AnyView(NewDiscoverWallpaperShelf({}, 240, 150)), 900, 1), 4, 0.5);
    EXPECT_GT(fittingHeight(AnyView(NewDiscoverHeroSection({})), 900, 1), 40);
}

TEST(ShowcasePage, LaysOutAtItsMinimumWidthAndPlacesTheAtmosphericBlockLower) {
    useEmptyApplicationSupport();
    const NewDiscoverDesignView page;
    auto narrow = host(AnyView(page), Size{700, 800});
    EXPECT_NEAR(narrow->sizeThatFits({700, 800}).width, 720, 0.5);

    // Where the editorial background starts: below the hero, the collections and two shelves,
    // and 16 points more.
    const double width = 900;
    double above = 22 + fittingHeight(AnyView(NewDiscoverHeroSection(page.heroItems)), width - 80, 1) + 24 +
                   fittingHeight(AnyView(NewDiscoverCollectionSection(page.collections)), width, 1);
    for (int i = 0; i < 2; ++i)
        above +=
            fittingHeight(AnyView(NewDiscoverShelfSection(page.blocks[std::size_t(i)].section)), width, 1);
    const double expected = above + 16;
    ASSERT_LT(expected, 1750);
    auto picture = render(AnyView(page), Size{width, 1900});
    // The first row, from the top, whose left column is the background's near-black blue.
    int found = -1;
    for (int y = 0; y < picture.height(); ++y) {
        const auto p = picture.pixel(4, y);
        if (p.r < 20 && p.g < 20 && p.b < 40) {
            found = y;
            break;
        }
    }
    ASSERT_GE(found, 0);
    EXPECT_NEAR(found / kScale, expected, 1.0);
}

TEST(ShowcaseSections, AtmosphericTextStaysLightInLightAppearance) {
    const auto content = makeNewDiscoverSampleContent({});
    auto header = [&](ColorScheme scheme) {
        auto picture =
            render(AnyView(NewDiscoverAtmosphericSection(content.sections[2])), Size{900, 520}, scheme);
        return picture.cropped(Rect(0, 0, 600 * kScale, 150 * kScale));
    };
    const auto light = header(ColorScheme::light);
    int bright = 0;
    for (int y = 0; y < light.height(); ++y)
        for (int x = 0; x < light.width(); ++x)
            bright += luminance(light.pixel(x, y)) > 200;
    EXPECT_GT(bright, 400); // the title's white strokes
    EXPECT_TRUE(samePixels(light, header(ColorScheme::dark)));
    expectMatchesGolden(light.cropped(Rect(30, 56, 400, 160)), "showcase-atmospheric-header");

    // A plain shelf's header follows the appearance: its title is dark in light.
    auto shelf =
        render(AnyView(NewDiscoverShelfSection(content.sections[0])).background(AnyView(Color::white())),
               Size{900, 300}, ColorScheme::light);
    int dark = 0;
    for (int y = 36 * 2; y < 70 * 2; ++y)
        for (int x = 80; x < 400; ++x)
            dark += luminance(shelf.pixel(x, y)) < 60;
    EXPECT_GT(dark, 100);
}

TEST(ShowcaseCards, KickerInCapitalsAndEmptyCollection) {
    auto lower = render(AnyView(NewDiscoverFeaturedCard(paletteCard("editor's pick"))), Size{320, 200});
    auto upper = render(AnyView(NewDiscoverFeaturedCard(paletteCard("EDITOR'S PICK"))), Size{320, 200});
    auto other = render(AnyView(NewDiscoverFeaturedCard(paletteCard("Go somewhere new"))), Size{320, 200});
    EXPECT_TRUE(samePixels(lower, upper));
    EXPECT_FALSE(samePixels(lower, other));

    NewDiscoverCollection empty;
    empty.title = "Space Worlds";
    empty.count = 18;
    auto card =
        render(AnyView(NewDiscoverCollectionCard(empty)).background(AnyView(Color::sRGB(0.2, 0.3, 0.5))),
               Size{260, 390});
    expectMatchesGolden(card.cropped(Rect(0, 390 * kScale - 200, 260 * kScale, 200)),
                        "showcase-collection-empty");
    EXPECT_EQ(NewDiscoverCollectionCard::countLine(18), "18 wallpapers");
    EXPECT_EQ(NewDiscoverCollectionCard::accessibilityLabel("Space Worlds", 18),
              "Space Worlds, 18 wallpapers");
}

TEST(ShowcaseCards, ArtworkDrawsThePictureOrItsPaletteForACorruptFile) {
    platform::foundation::TemporaryDirectory folder("showcase-artwork");
    const auto corrupt = folder / "corrupt.png", green = folder / "green.png";
    writeBytes(corrupt, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 4, 5, 6, 7, 8});
    writeSolidPNG(green, 64, 40, 0, 200, 0);
    auto& cache = *NewDiscoverImageCache::shared();
    cache.image(corrupt);
    waitForDecode(cache, corrupt);
    EXPECT_NE(loaded(cache, green), nullptr);

    auto artwork = [](std::optional<std::filesystem::path> file) {
        auto card = paletteCard();
        card.imageURL = std::move(file);
        return render(AnyView(NewDiscoverArtwork(card, 16, NewDiscoverArtwork::ImageMode::fill, false)),
                      Size{200, 120});
    };
    const auto palette = artwork(std::nullopt);
    EXPECT_TRUE(samePixels(artwork(corrupt), palette));
    const auto picture = artwork(green);
    const auto centre = picture.pixel(200, 120);
    EXPECT_GT(centre.g, 150);
    EXPECT_LT(centre.r, 30);
    // Fitted over its own blurred copy: the whole picture, still green in the middle.
    auto card = paletteCard();
    card.imageURL = green;
    const auto fitted =
        render(AnyView(NewDiscoverArtwork(card, 16, NewDiscoverArtwork::ImageMode::fitOverBackground, false)),
               Size{200, 200});
    EXPECT_GT(fitted.pixel(200, 200).g, 150);
}

TEST(ShowcaseArtwork, BrightnessAddsToEachChannel) {
    struct Case {
        double grey, amount;
        int expected;
    } cases[] = {{0.5, -0.14, 92}, {0.5, 0.2, 179}, {0.05, -0.14, 0}, {0.9, 0.3, 255}, {0.5, 0, 128}};
    for (const auto& c : cases) {
        auto picture = render(declarative::brightness(AnyView(Color::sRGB(c.grey, c.grey, c.grey)), c.amount),
                              Size{10, 10});
        const auto p = picture.pixel(10, 10);
        EXPECT_NEAR(p.r, c.expected, 2) << c.grey << " " << c.amount;
        EXPECT_EQ(p.r, p.b);
        EXPECT_EQ(p.a, 255);
    }
}

TEST(ShowcaseCards, PaletteUntilThePictureIsDecodedThenThePicture) {
    platform::foundation::TemporaryDirectory folder("showcase-later");
    const auto blue = folder / "blue.png";
    writeSolidPNG(blue, 64, 40, 0, 0, 220);
    auto card = paletteCard();
    card.imageURL = blue;
    auto hosted = host(AnyView(NewDiscoverArtwork(card, 16, NewDiscoverArtwork::ImageMode::fill, false)),
                       Size{200, 120});
    const auto first = platform::ui::Renderer::renderToImage(*hosted, kScale);
    auto noPicture = paletteCard();
    EXPECT_TRUE(samePixels(
        first, render(AnyView(NewDiscoverArtwork(noPicture, 16, NewDiscoverArtwork::ImageMode::fill, false)),
                      Size{200, 120})));
    waitForDecode(*NewDiscoverImageCache::shared(), blue);
    hosted->updateNow();
    const auto later = platform::ui::Renderer::renderToImage(*hosted, kScale);
    EXPECT_GT(later.pixel(200, 120).b, 150);
    EXPECT_LT(later.pixel(200, 120).r, 30);
}

TEST(ShowcasePage, HeroCardsMeasureTheirScaleAtEachWidth) {
    useEmptyApplicationSupport();
    struct Case {
        double offered, laidOut, heroScale;
    } cases[] = {{700, 720, 0.8}, {900, 900, 1.0}, {990, 990, 1.1}, {1125, 1125, 1.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        // At least the page's minimum height: a lower host would centre the page vertically.
        auto picture = render(AnyView(NewDiscoverDesignView()), Size{c.offered, 780});
        // Along a line through the first featured card: its palette, then the gap after it.
        const int y = int(200 * kScale);
        int end = -1;
        for (int x = int(60 * kScale); x < picture.width(); ++x) {
            const auto p = picture.pixel(x, y);
            if (std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) < 40) {
                end = x;
                break;
            }
        }
        ASSERT_GT(end, 0);
        // A page wider than offered overflows both sides equally, as any centred content does.
        const double pageLeft = -(c.laidOut - c.offered) / 2;
        EXPECT_NEAR(end / kScale - pageLeft - 40, 320 * c.heroScale, 2);
    }
}

namespace {

// The scroll views inside a graph's nodes, outermost first.
void collectScrollNodes(declarative::Node& node, std::vector<declarative::ScrollNode*>& out) {
    if (auto* scroll = dynamic_cast<declarative::ScrollNode*>(&node))
        out.push_back(scroll);
    node.forEachChild([&](declarative::Node& child) { collectScrollNodes(child, out); });
}

// Pixels of `a` and `b` inside `area` (in pixels) that are not the same.
int differingIn(const Image& a, const Image& b, Rect area) {
    int n = 0;
    for (int y = int(area.minY()); y < int(area.maxY()); ++y)
        for (int x = int(area.minX()); x < int(area.maxX()); ++x)
            if (!(a.pixel(x, y) == b.pixel(x, y)))
                ++n;
    return n;
}

} // namespace

// The whole page, scrolled neither way, at the four widths of its scale table with an empty
// index (every card its palette), shrunk to a fifth so that each picture stays small.
TEST(ShowcasePage, WholePagePicturesAtEachWidth) {
    useEmptyApplicationSupport();
    for (const double width : {700.0, 900.0, 990.0, 1125.0}) {
        SCOPED_TRACE(width);
        auto hosted = host(AnyView(NewDiscoverDesignView()), Size{width, 2400});
        const auto full = platform::ui::Renderer::renderToImage(*hosted, 1);
        const auto small = platform::graphics::resized(full, full.width() / 5, full.height() / 5);
        expectMatchesGolden(small, "showcase-page-" + std::to_string(int(width)), 10, 0.01);
    }
}

// No scroller shows on the page, vertical or horizontal, even while it scrolls: a wheel turn
// down the page and one along the collection row leave the edges where knobs would be drawn
// exactly as they are once every knob would have gone. (The declarative layer's own tests show
// the knobs drawn while scrolling a page that keeps them.)
TEST(ShowcasePage, ShowsNoScrollIndicatorsWhileScrolling) {
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    useEmptyApplicationSupport();
    const double width = 900, height = 760;
    // The host asks for visible scrollers; the page's own choice holds inside it.
    auto hosted = host(declarative::scrollIndicators(AnyView(NewDiscoverDesignView()),
                                                     declarative::ScrollIndicatorVisibility::visible),
                       Size{width, height});
    std::vector<declarative::ScrollNode*> scrolls;
    collectScrollNodes(*hosted->graph().root(), scrolls);
    ASSERT_GE(scrolls.size(), 2u);
    auto wheel = [&](declarative::ScrollNode& scroll, double dx, double dy) {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::scrollWheel;
        e.scrollingDeltaX = dx;
        e.scrollingDeltaY = dy;
        e.hasPreciseScrollingDeltas = false;
        scroll.drawnView()->scrollWheel(e);
        hosted->updateNow();
    };
    // Down the page.
    auto& page = *scrolls.front();
    wheel(page, 0, -5);
    ASSERT_GT(page.contentOffset().y, 100);
    EXPECT_EQ(page.indicator(declarative::Axis::vertical), nullptr);
    const auto scrolling = platform::ui::Renderer::renderToImage(*hosted, kScale);
    clock.advance(std::chrono::seconds(3));
    declarative::stepAnimations();
    hosted->updateNow();
    const auto rested = platform::ui::Renderer::renderToImage(*hosted, kScale);
    EXPECT_EQ(differingIn(scrolling, rested, Rect((width - 10) * kScale, 0, 10 * kScale, height * kScale)), 0);

    // Along the first row below the page's top that scrolls sideways.
    collectScrollNodes(*hosted->graph().root(), scrolls = {});
    declarative::ScrollNode* row = nullptr;
    for (auto* s : scrolls)
        if (s != scrolls.front() && s->globalFrame().minY() >= 0 && s->globalFrame().maxY() <= height) {
            row = s;
            break;
        }
    ASSERT_NE(row, nullptr);
    wheel(*row, -5, 0);
    ASSERT_GT(row->contentOffset().x, 10);
    EXPECT_EQ(row->indicator(declarative::Axis::horizontal), nullptr);
    const auto sideways = platform::ui::Renderer::renderToImage(*hosted, kScale);
    clock.advance(std::chrono::seconds(3));
    declarative::stepAnimations();
    hosted->updateNow();
    const auto after = platform::ui::Renderer::renderToImage(*hosted, kScale);
    const auto f = row->globalFrame();
    EXPECT_EQ(differingIn(sideways, after, Rect(f.minX() * kScale, (f.maxY() - 10) * kScale, f.width() * kScale, 10 * kScale)), 0);
}
