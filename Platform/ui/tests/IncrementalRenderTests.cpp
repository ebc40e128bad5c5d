// Damage, culling, kept rasters and perspective: what a window repaints when one card of a grid
// hovers, whether the result is the picture a full repaint gives, when layer rasters are kept and
// when they are drawn anew, and a tilted card against a small committed picture. Set
// MARIVOLT_UPDATE_GOLDEN=1 to write the picture anew after an intended change.

#include "Platform/core/MainExecutor.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Label.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/RasterTwins.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <QRadialGradient>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

constexpr double kDegrees = std::numbers::pi / 180;

Path rounded(graphics::Size size, double radius) {
    Path path;
    path.addRoundedRect(Rect(0, 0, size.width, size.height), CornerRadii::all(radius),
                        CornerStyle::continuous);
    return path;
}

/// A picture with a gradient and a stripe, so scaling and tilting show.
std::shared_ptr<graphics::Image> thumbnail(int seed) {
    auto image = std::make_shared<graphics::Image>(320, 200, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            bool stripe = (x / 20 + seed) % 4 == 0;
            image->setPixel(x, y,
                            {std::uint8_t(stripe ? 240 : (x * 255 / 320)),
                             std::uint8_t((y * 255 / 200 + seed * 40) % 256),
                             std::uint8_t(120 + seed * 9 % 100), 255});
        }
    }
    return image;
}

/// The light under the pointer: a white radial gradient added onto the card.
class SpotView final : public View {
public:
    graphics::Point centre{0.5, 0.5};
    double strength = 0;
    void draw(GraphicsContext& context) override {
        if (strength <= 0) {
            return;
        }
        auto& p = context.painter();
        auto b = bounds();
        QRadialGradient gradient(QPointF(centre.x * b.width(), centre.y * b.height()),
                                 0.6 * std::max(b.width(), b.height()));
        gradient.setColorAt(0, QColor(255, 255, 255, int(255 * strength)));
        gradient.setColorAt(1, QColor(255, 255, 255, 0));
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        p.fillRect(QRectF(0, 0, b.width(), b.height()), gradient);
    }
};

/// A card as the grids draw it: a face that tilts, lifts and casts a shadow, holding the rounded
/// clip of thumbnail and caption band with its hairline border, and the light spot above.
struct Card {
    std::shared_ptr<View> face;
    std::shared_ptr<View> clip;
    std::shared_ptr<View> picture;
    std::shared_ptr<Label> title;
    std::shared_ptr<SpotView> spot;
};

Card makeCard(Rect frame, int seed) {
    Card card;
    auto size = frame.size;
    card.face = std::make_shared<View>(frame);
    card.clip = std::make_shared<View>(Rect(0, 0, size.width, size.height));
    card.clip->layer()->setClipPath(rounded(size, 14));
    card.clip->layer()->setCornerRadius(14);
    card.clip->layer()->setBorderWidth(0.5);
    card.clip->layer()->setBorderColor(Color::sRGB(1, 1, 1, 0.147059));
    card.picture = std::make_shared<View>(Rect(0, 0, size.width, size.height));
    card.picture->layer()->setContents(thumbnail(seed));
    card.picture->layer()->setContentsGravity(ContentsGravity::resizeAspectFill);
    card.clip->addSubview(card.picture);
    auto band = std::make_shared<View>(Rect(0, size.height - 30, size.width, 30));
    band->layer()->setBackgroundColor(Color::sRGB(0, 0, 0, 0.4));
    card.title = std::make_shared<Label>("Card " + std::to_string(seed));
    card.title->setTextColor(Color::white());
    card.title->setFrame(Rect(8, 6, size.width - 16, 18));
    band->addSubview(card.title);
    card.clip->addSubview(band);
    card.face->addSubview(card.clip);
    card.spot = std::make_shared<SpotView>();
    card.spot->setFrame(Rect(0, 0, size.width, size.height));
    card.spot->layer()->setClipPath(rounded(size, 14));
    card.face->addSubview(card.spot);
    return card;
}

/// The hover treatment at one moment: `amount` 0 at rest to 1 fully hovered, the pointer at
/// (nx, ny) in -1...1.
void hover(Card& card, double amount, double nx, double ny) {
    auto& layer = *card.face->layer();
    layer.setTransform3D({-(ny * 10 * kDegrees) * amount, nx * 10 * kDegrees * amount, 0.5});
    double lift = 1 + 0.05 * amount;
    layer.setTransform(graphics::AffineTransform::scale(lift, lift));
    layer.setShadowOpacity(0.45 * amount);
    layer.setShadowRadius(28 * amount);
    layer.setShadowOffset({0, 18 * amount});
    card.spot->centre = {(nx + 1) / 2, (ny + 1) / 2};
    card.spot->strength = 0.1 * amount;
    card.spot->setNeedsDisplay();
}

void settle() {
    for (int i = 0; i < 4; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

/// Counts channels that differ by more than `tolerance` (premultiplied).
int differingPixels(const graphics::Image& a, const graphics::Image& b, int tolerance) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return a.width() * a.height() + 1;
    }
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            auto p = a.pixel(x, y), q = b.pixel(x, y);
            auto pm = [](graphics::Rgba8 v, int c) { return (c == 3 ? 255 : (&v.r)[c]) * v.a / 255; };
            for (int c = 0; c < 4; ++c) {
                if (std::abs(pm(p, c) - pm(q, c)) > tolerance) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return differing;
}

/// A window with a blurred-looking background and a grid of cards, some of them scrolled out of
/// the window.
class CardGridWindow : public ::testing::Test {
protected:
    static constexpr double kWidth = 480, kHeight = 300;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> content;
    std::vector<Card> cards;

    void SetUp() override {
        window = Window::make(Rect(0, 0, kWidth, kHeight), StyleMask::borderless);
        auto background = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
        background->layer()->setContents(thumbnail(7));
        window->contentView()->addSubview(background);
        content = std::make_shared<View>(Rect(0, 0, kWidth, 3 * kHeight));
        window->contentView()->addSubview(content);
        for (int i = 0; i < 24; ++i) {
            // Four columns of 100 x 62 cards, six rows: the lower ones lie below the window.
            Rect frame(16 + (i % 4) * 116, 16 + (i / 4) * 150, 100, 62);
            cards.push_back(makeCard(frame, i));
            content->addSubview(cards.back().face);
        }
        window->orderFront();
        for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settle();
    }
    void TearDown() override { window->close(); }
};

TEST_F(CardGridWindow, AHoverRepaintsOnlyItsCardAndEqualsAFullRepaint) {
    Card& card = cards[5];
    const double windowArea = kWidth * kHeight;
    // Entering, the pointer moving across the card, and leaving again.
    struct Frame {
        double amount, nx, ny;
    };
    const Frame frames[] = {{0.3, -1, -1}, {0.7, -0.6, -0.8}, {1, 0, 0},   {1, 0.5, 0.2},
                            {1, 1, 1},     {0.6, 1, 1},       {0.2, 1, 1}, {0, 0, 0}};
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.amount);
        auto before = Renderer::windowRect(*card.face->layer());
        window->resetRepaintStatistics();
        Renderer::resetStatistics();
        hover(card, f.amount, f.nx, f.ny);
        settle();
        auto after = Renderer::windowRect(*card.face->layer());
        auto expected = before.unionWith(after).insetBy(-3, -3);
        const auto& repaints = window->repaintStatistics();
        ASSERT_EQ(repaints.paints, 1u);
        EXPECT_TRUE(expected.contains(repaints.lastBounds))
            << "painted " << repaints.lastBounds.origin.x << "," << repaints.lastBounds.origin.y << " "
            << repaints.lastBounds.size.width << "x" << repaints.lastBounds.size.height;
        EXPECT_LT(repaints.lastArea, windowArea / 4);
        // Cards away from the hovered one are not even looked into.
        EXPECT_GT(Renderer::statistics().nodesCulled, 10u);
        EXPECT_LT(Renderer::statistics().nodesDrawn, 40u);
    }

    auto incremental = window->grabScreenImage();
    window->resetRepaintStatistics();
    window->setNeedsDisplay();
    settle();
    EXPECT_EQ(window->repaintStatistics().lastArea, windowArea);
    auto full = window->grabScreenImage();
    ASSERT_EQ(incremental.width(), int(kWidth));
    EXPECT_EQ(differingPixels(incremental, full, 0), 0);

    // And the kept rasters show what drawing everything afresh shows.
    Renderer::Options fresh;
    fresh.usesCaches = false;
    auto scratch = Renderer::renderToImage(*window->contentView(), 1, window->backgroundColor(), fresh);
    EXPECT_LE(differingPixels(incremental, scratch, 12), int(windowArea * 0.01));
}

// A relayout as a search keystroke makes it: cards wrapped in a chain of plain views (as a
// grid's cells hold them, every view of the chain new, so each reports its change and each walks
// down to the same drawn views), new ones coming in where others were and the rest moving to other
// places, one of them lifting with a shadow at the same time. The window repaints only those
// places, and what it shows equals a full repaint of it.
TEST_F(CardGridWindow, NewCardsInChainsAndMovedCardsRepaintWhatAFullRepaintShows) {
    auto wrapped = [&](Rect frame, int seed) {
        auto outer = std::make_shared<View>(frame);
        auto middle = std::make_shared<View>(Rect(0, 0, frame.width(), frame.height()));
        auto inner = std::make_shared<View>(Rect(0, 0, frame.width(), frame.height()));
        Card card = makeCard(Rect(0, 0, frame.width(), frame.height()), seed);
        inner->addSubview(card.face);
        middle->addSubview(inner);
        outer->addSubview(middle);
        return outer;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Every other card of the first three rows goes; the others shift by one place.
        std::vector<std::shared_ptr<View>> shown;
        for (const auto& child : content->subviews()) {
            shown.push_back(child);
        }
        for (std::size_t i = 0; i < shown.size() && i < 12; ++i) {
            const Rect frame = shown[i]->frame();
            if (i % 2 == 0) {
                shown[i]->removeFromSuperview();
                content->addSubview(wrapped(frame, 40 + 12 * round + int(i)));
            } else {
                shown[i]->setFrameOrigin({frame.origin.x + (frame.origin.x > 300 ? -348 : 116), frame.origin.y});
            }
        }
        auto& lifted = *content->subviews().back()->layer();
        lifted.setShadowColor(Color::sRGB(0, 0, 0));
        lifted.setShadowOpacity(0.4);
        lifted.setShadowRadius(10 + 6 * round);
        window->resetRepaintStatistics();
        settle();
        EXPECT_EQ(window->repaintStatistics().paints, 1u);
        EXPECT_LT(window->repaintStatistics().lastArea, kWidth * kHeight * 0.9);
        auto incremental = window->grabScreenImage();
        window->setNeedsDisplay();
        settle();
        EXPECT_EQ(differingPixels(incremental, window->grabScreenImage(), 0), 0);
    }
}

TEST_F(CardGridWindow, ScrollingRepaintsTheWindowAndDrawsOnlyWhatShows) {
    content->setFrameOrigin({0, -40}); // a third row comes into the window
    settle();
    Renderer::resetStatistics();
    // The content draws nothing of its own: its move repaints where its cards were and are
    // (a point of slack around each), not the window; the cards below the window are skipped
    // without drawing, and those that show were kept.
    double cardsArea = 0;
    for (const Card& card : cards) {
        const auto before = Renderer::windowRect(*card.face->layer()).insetBy(-1, -1);
        const auto after = before.offsetBy(0, -20);
        for (const auto& r : {before, after}) {
            const auto shown = r.intersection(Rect(0, 0, kWidth, kHeight));
            cardsArea += shown.isEmpty() ? 0 : shown.width() * shown.height();
        }
    }
    window->resetRepaintStatistics();
    content->setFrameOrigin({0, -60});
    settle();
    EXPECT_GT(window->repaintStatistics().lastArea, 0);
    EXPECT_LE(window->repaintStatistics().lastArea, cardsArea);
    EXPECT_LT(window->repaintStatistics().lastArea, kWidth * kHeight);
    EXPECT_GE(Renderer::statistics().nodesCulled, 8u);
    EXPECT_EQ(Renderer::statistics().rastersMade, 0u);
    auto scrolled = window->grabScreenImage();
    Renderer::Options fresh;
    fresh.usesCaches = false;
    auto scratch = Renderer::renderToImage(*window->contentView(), 1, window->backgroundColor(), fresh);
    EXPECT_LE(differingPixels(scrolled, scratch, 12), int(kWidth * kHeight * 0.01));

    // A card removed leaves no trace; one added shows.
    cards[0].face->removeFromSuperview();
    settle();
    EXPECT_LT(window->repaintStatistics().lastArea, kWidth * kHeight / 4);
    auto removed = window->grabScreenImage();
    window->setNeedsDisplay();
    settle();
    EXPECT_EQ(differingPixels(removed, window->grabScreenImage(), 0), 0);
}

TEST_F(CardGridWindow, ALayerAnimationRepaintsWhereItMovesUntilItEnds) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto& layer = *cards[1].face->layer();
    auto slide = graphics::AffineTransform::translation(90, 40);
    layer.setTransform(slide);
    Animation move;
    move.property = LayerProperty::transform;
    move.from = graphics::AffineTransform();
    move.to = slide;
    move.duration = 0.5;
    layer.addAnimation(move, "slide");
    settle();
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        auto before = Renderer::windowRect(layer);
        window->resetRepaintStatistics();
        clock.advance(std::chrono::milliseconds(100));
        settle();
        auto after = Renderer::windowRect(layer);
        const auto& repaints = window->repaintStatistics();
        ASSERT_GE(repaints.paints, 1u);
        EXPECT_TRUE(before.unionWith(after).insetBy(-3, -3).contains(repaints.lastBounds));
        EXPECT_LT(repaints.lastArea, kWidth * kHeight / 4);
    }
    // Ended: nothing repaints any more.
    EXPECT_FALSE(layer.hasAnimations());
    window->resetRepaintStatistics();
    clock.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_EQ(window->repaintStatistics().paints, 0u);
    auto moved = window->grabScreenImage();
    window->setNeedsDisplay();
    settle();
    EXPECT_EQ(differingPixels(moved, window->grabScreenImage(), 0), 0);
}

/// Counts the rasters a render makes and reuses.
struct Counts {
    std::uint64_t made, reused, shadowsMade;
};
Counts renderCounting(View& root, double scale = 1) {
    Renderer::resetStatistics();
    Renderer::renderToImage(root, scale);
    auto& s = Renderer::statistics();
    return {s.rastersMade, s.rastersReused, s.shadowsMade};
}

TEST(LayerRasters, KeptAcrossTransformsOpacityAndShadowsAndMadeAgainForNewContent) {
    auto root = std::make_shared<View>(Rect(0, 0, 200, 140));
    Card card = makeCard(Rect(20, 20, 120, 80), 3);
    root->addSubview(card.face);
    hover(card, 1, 0.3, -0.2);
    // Rasters: the face (shadowed), the clip and the light spot (clipped); the picture and the
    // title draw straight into the clip's raster, which is kept, while nothing else redraws it.
    auto first = renderCounting(*root);
    EXPECT_EQ(first.made, 3u);
    EXPECT_EQ(first.shadowsMade, 1u);
    auto again = renderCounting(*root);
    EXPECT_EQ(again.made, 0u);
    EXPECT_EQ(again.reused, 1u); // the face's raster serves, nothing inside it is looked at
    EXPECT_EQ(again.shadowsMade, 0u);

    struct Case {
        const char* what;
        std::function<void()> change;
        std::uint64_t made, shadowsMade;
    };
    const Case cases[] = {
        {"turned", [&] { card.face->layer()->setTransform(graphics::AffineTransform::rotation(0.2)); }, 0, 0},
        {"tilted",
         [&] {
             card.face->layer()->setTransform3D({0.1, -0.15, 0.5});
         },
         0, 0},
        {"faded", [&] { card.face->layer()->setOpacity(0.6); }, 0, 0},
        {"moved",
         [&] {
             card.face->setFrameOrigin({30, 24});
         },
         0, 0},
        {"shadow darker", [&] { card.face->layer()->setShadowOpacity(0.2); }, 0, 0},
        {"shadow wider", [&] { card.face->layer()->setShadowRadius(12); }, 0, 1},
        // New content: every raster that holds it (clip, face) is drawn again; where the
        // face's outline stays, so does its shadow. A leaf drawn again unchanged (the picture
        // when the title changes, then the title) takes a raster of its own from then on.
        {"title", [&] { card.title->setStringValue("Renamed"); }, 3, 0},
        {"picture", [&] { card.picture->layer()->setContents(thumbnail(9)); }, 4, 0},
        // The spot lies over the corners' soft edges too: the outline's alpha moves.
        {"light spot", [&] { hover(card, 1, -0.5, 0.5); }, 2, 1},
        {"border", [&] { card.clip->layer()->setBorderColor(Color::white()); }, 2, 0},
        {"resized", [&] { card.face->setFrame(Rect(30, 24, 110, 70)); }, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        auto counts = renderCounting(*root);
        EXPECT_EQ(counts.made, c.made);
        EXPECT_EQ(counts.shadowsMade, c.shadowsMade);
    }
    // At another scale everything is drawn anew, once, and shows what drawing afresh shows.
    EXPECT_EQ(renderCounting(*root, 2).made, 5u);
    EXPECT_EQ(renderCounting(*root, 2).made, 0u);
    Renderer::Options fresh;
    fresh.usesCaches = false;
    auto kept = Renderer::renderToImage(*root, 2);
    auto scratch = Renderer::renderToImage(*root, 2, std::nullopt, fresh);
    EXPECT_LE(differingPixels(kept, scratch, 12), int(kept.width() * kept.height() * 0.01));
}

TEST(LayerRasters, AnimatedOrLiveContentIsNeverServedStale) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto root = std::make_shared<View>(Rect(0, 0, 60, 40));
    auto group = std::make_shared<View>(Rect(0, 0, 60, 40));
    group->layer()->setOpacity(0.99); // a group: kept as one raster
    auto square = std::make_shared<View>(Rect(0, 0, 60, 40));
    square->layer()->setBackgroundColor(Color::sRGB(1, 0, 0));
    square->layer()->setCornerRadius(4);
    group->addSubview(square);
    root->addSubview(group);
    Renderer::renderToImage(*root);

    // A layer animation inside the raster moves without telling anyone.
    Animation fade;
    fade.property = LayerProperty::opacity;
    fade.from = 1.0;
    fade.to = 0.0;
    fade.duration = 1;
    square->layer()->addAnimation(fade, "fade");
    clock.advance(std::chrono::milliseconds(250));
    auto early = Renderer::renderToImage(*root);
    clock.advance(std::chrono::milliseconds(500));
    auto late = Renderer::renderToImage(*root);
    EXPECT_GT(early.pixel(30, 20).a, late.pixel(30, 20).a + 60);
    square->layer()->removeAllAnimations();
    core::MainExecutor::shared().runUntilIdle();
}

/// Compares with the committed picture: each channel within `tolerance`, at most a small share
/// of pixels outside it.
void expectMatchesGolden(const graphics::Image& image, const std::string& name) {
    auto path = std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Platform/ui/tests/golden" / (name + ".png");
    if (std::getenv("MARIVOLT_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(path.parent_path());
        auto bytes = graphics::encodePNG(image);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden picture " << path;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto golden = graphics::decodeImage(bytes);
    EXPECT_LE(differingPixels(image, golden, 8), int(0.003 * image.width() * image.height())) << name;
}

TEST(Perspective, ACardTiltedAboutBothAxesMatchesItsPicture) {
    auto root = std::make_shared<View>(Rect(0, 0, 160, 110));
    root->layer()->setBackgroundColor(Color::sRGB(0.1, 0.1, 0.12));
    Card card = makeCard(Rect(30, 24, 100, 62), 2);
    root->addSubview(card.face);
    // The pointer at the top-right corner: the top edge and the right edge move away.
    hover(card, 1, 1, -1);
    expectMatchesGolden(Renderer::renderToImage(*root, 1), "tilted-card");

    // The far edges are shorter: compare the face's covered height near its left and right
    // edges, and its covered width near its top and bottom (without background or shadow).
    root->layer()->setBackgroundColor(Color::clear());
    card.face->layer()->setShadowOpacity(0);
    auto image = Renderer::renderToImage(*root, 1);
    auto covered = [&](bool column, int at) {
        int count = 0;
        for (int i = 0; i < (column ? image.height() : image.width()); ++i) {
            if ((column ? image.pixel(at, i) : image.pixel(i, at)).a > 128) {
                ++count;
            }
        }
        return count;
    };
    EXPECT_GT(covered(true, 34), covered(true, 126) + 2);  // left taller than right
    EXPECT_GT(covered(false, 80), covered(false, 28) + 2); // bottom wider than top
}

TEST(Perspective, TheProjectionKeepsTheAnchorAndShrinksTheFarSide) {
    // 10 degrees about y with the eye one card length away: the right edge recedes and shrinks,
    // the left comes closer and grows; a flat projection only narrows.
    Transform3D tilt{0, 10 * kDegrees, 1};
    double m[9];
    tilt.matrix(100, 60, m);
    auto project = [&](double x, double y) {
        double w = x * m[2] + y * m[5] + m[8];
        return std::pair{(x * m[0] + y * m[3] + m[6]) / w, (x * m[1] + y * m[4] + m[7]) / w};
    };
    EXPECT_DOUBLE_EQ(project(0, 0).first, 0);
    auto right = project(50, 30), left = project(-50, 30);
    EXPECT_LT(right.second, 30);
    EXPECT_GT(left.second, 30);
    EXPECT_LT(right.first, 50);
    Transform3D flat{0, 10 * kDegrees, 0};
    flat.matrix(100, 60, m);
    EXPECT_DOUBLE_EQ(project(50, 30).second, 30);
    EXPECT_NEAR(project(50, 30).first, 50 * std::cos(10 * kDegrees), 1e-9);
}

// A leaf too large to keep as a raster (a rounded background as long as a grid of thousands of
// cards) is drawn in place over the part that is repainted: no raster of its size is made and
// copied on each paint, and the pixels are those of the fill.
TEST(IncrementalRender, ALeafTooLargeToKeepIsDrawnInPlace) {
    auto root = std::make_shared<View>(Rect(0, 0, 2600, 40000));
    auto fill = std::make_shared<View>(Rect(0, 0, 2600, 40000));
    fill->layer()->setBackgroundColor(Color::sRGB(1, 0, 0));
    fill->layer()->setCornerRadius(8);
    root->addSubview(fill);
    QImage target(200, 100, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    for (int paint = 0; paint < 2; ++paint) {
        detail::rendererCounters() = {};
        const auto made = Renderer::statistics().rastersMade;
        {
            QPainter p(&target);
            p.translate(-1000, -20000);
            const QRegion damage(QRect(1000, 20000, 200, 100));
            Renderer::Options options;
            options.damage = &damage;
            Renderer::renderView(p, *root, options);
        }
        EXPECT_EQ(Renderer::statistics().rastersMade, made);
        EXPECT_LT(detail::rendererCounters().rasterPixelsComposited, 1'000'000u);
        const QRgb middle = target.pixel(100, 50);
        EXPECT_EQ(qRed(middle), 255);
        EXPECT_EQ(qGreen(middle), 0);
        EXPECT_EQ(qAlpha(middle), 255);
    }
}

// Subviews put in another order repaint only where a view went past another, and the window then
// shows what a full repaint shows; the same order again repaints nothing.
TEST_F(CardGridWindow, ReorderedSubviewsRepaintWhereTheyCross) {
    auto red = std::make_shared<View>(Rect(300, 150, 60, 60));
    red->layer()->setBackgroundColor(Color::sRGB(1, 0, 0));
    auto blue = std::make_shared<View>(Rect(330, 180, 60, 60));
    blue->layer()->setBackgroundColor(Color::sRGB(0, 0, 1));
    auto& root = *window->contentView();
    root.addSubview(red);
    root.addSubview(blue);
    settle();
    EXPECT_EQ(window->grabScreenImage().pixel(345, 195).b, 255);
    std::vector<View*> order;
    for (auto& v : root.subviews()) {
        order.push_back(v.get());
    }
    window->resetRepaintStatistics();
    ASSERT_TRUE(root.setSubviewOrder(order));
    settle();
    EXPECT_EQ(window->repaintStatistics().paints, 0u);
    std::swap(order[order.size() - 1], order[order.size() - 2]); // red above blue
    ASSERT_TRUE(root.setSubviewOrder(order));
    settle();
    ASSERT_EQ(window->repaintStatistics().paints, 1u);
    EXPECT_TRUE(Rect(297, 147, 66, 66).contains(window->repaintStatistics().lastBounds));
    auto reordered = window->grabScreenImage();
    EXPECT_EQ(reordered.pixel(345, 195).r, 255);
    EXPECT_EQ(reordered.pixel(345, 195).b, 0);
    window->setNeedsDisplay();
    settle();
    EXPECT_EQ(differingPixels(reordered, window->grabScreenImage(), 0), 0);
}

// A paint of the whole window that comes before the redraw of the changes waiting (the window
// system's expose after a resize, which Qt delivers before the next frame) draws them as they
// stand: the redraw after it paints nothing again. A partial paint leaves them to the redraw, and
// a change after the whole paint is still drawn; each shows what a full repaint shows.
TEST_F(CardGridWindow, AWholePaintBeforeTheRedrawLeavesItNothingToPaintAgain) {
    auto matchesAFullRepaint = [&] {
        auto incremental = window->grabScreenImage();
        Renderer::Options fresh;
        fresh.usesCaches = false;
        auto scratch = Renderer::renderToImage(*window->contentView(), 1, window->backgroundColor(), fresh);
        EXPECT_EQ(differingPixels(incremental, scratch, 6), 0);
    };
    // Laid out again at another width: every card moves and one changes colour.
    auto relayout = [&](double step) {
        for (std::size_t i = 0; i < cards.size(); ++i) {
            auto f = cards[i].face->frame();
            cards[i].face->setFrame(Rect(f.origin.x + step * double(i % 4 + 1), f.origin.y, f.width(), f.height()));
        }
        cards[0].face->layer()->setBackgroundColor(Color::sRGB(0.1 * step, 0.6, 0.2, 1));
    };
    struct Case {
        const char* what;
        QRect exposed;
        std::uint64_t paints; // the expose's and the redraw's
    };
    const Case cases[] = {
        {"the whole window exposed", QRect(0, 0, int(kWidth), int(kHeight)), 1},
        {"a corner exposed", QRect(0, 0, 40, 40), 2},
    };
    double step = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->resetRepaintStatistics();
        relayout(step++);
        window->surface()->repaint(c.exposed);
        settle();
        EXPECT_EQ(window->repaintStatistics().paints, c.paints);
        matchesAFullRepaint();
    }
    // After the whole paint, a card changed again is drawn by the next redraw.
    relayout(step++);
    window->surface()->repaint();
    cards[3].face->layer()->setBackgroundColor(Color::sRGB(0.9, 0.1, 0.1, 1));
    window->resetRepaintStatistics();
    settle();
    ASSERT_EQ(window->repaintStatistics().paints, 1u);
    EXPECT_LT(window->repaintStatistics().lastArea, kWidth * kHeight / 4);
    matchesAFullRepaint();
}

// Views that joined at the end and belong in front of the others (a line of cells coming in at
// the top of a grid scrolled up) repaint only themselves, not every view they now lie beneath; a
// view taken from the middle to the end repaints where it was and is, and the window shows what a
// full repaint shows after each.
TEST_F(CardGridWindow, ReorderedSubviewsRepaintOnlyTheViewsThatMoved) {
    auto& root = *window->contentView();
    std::vector<std::shared_ptr<View>> tiles;
    for (int i = 0; i < 12; ++i) {
        auto tile = std::make_shared<View>(Rect(40 + 70 * (i % 6), 100 + 70 * (i / 6), 60, 60));
        tile->layer()->setBackgroundColor(Color::sRGB(0.1 * (i % 6), 0.5, 1 - 0.08 * i));
        root.addSubview(tile);
        tiles.push_back(tile);
    }
    // Two newcomers overlapping the first tile, added last (on top of everything).
    auto early = std::make_shared<View>(Rect(20, 80, 50, 50));
    early->layer()->setBackgroundColor(Color::sRGB(1, 0, 0));
    auto earlier = std::make_shared<View>(Rect(30, 90, 30, 30));
    earlier->layer()->setBackgroundColor(Color::sRGB(0, 1, 0));
    root.addSubview(earlier);
    root.addSubview(early);
    settle();
    struct Case {
        const char* what;
        std::vector<View*> order; // the content's subviews from the bottom, the window's own first
        Rect repaintedWithin;
    };
    std::vector<View*> own;
    for (auto& v : root.subviews()) {
        if (std::find(tiles.begin(), tiles.end(), v) == tiles.end() && v != early && v != earlier) {
            own.push_back(v.get());
        }
    }
    auto with = [&](std::vector<View*> mine) {
        auto order = own;
        order.insert(order.end(), mine.begin(), mine.end());
        return order;
    };
    std::vector<View*> newcomersFirst{early.get(), earlier.get()};
    for (auto& tile : tiles) {
        newcomersFirst.push_back(tile.get());
    }
    auto middleLast = newcomersFirst;
    std::rotate(middleLast.begin() + 4, middleLast.begin() + 5, middleLast.end()); // tiles[2] to the end
    const std::vector<Case> cases{
        {"two newcomers brought beneath twelve tiles", with(newcomersFirst), Rect(17, 77, 56, 56)},
        {"one tile from the middle to the top", with(middleLast), Rect(177, 97, 66, 66)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window->resetRepaintStatistics();
        ASSERT_TRUE(root.setSubviewOrder(c.order));
        settle();
        ASSERT_EQ(window->repaintStatistics().paints, 1u);
        EXPECT_TRUE(c.repaintedWithin.contains(window->repaintStatistics().lastBounds));
        auto reordered = window->grabScreenImage();
        window->setNeedsDisplay();
        settle();
        EXPECT_EQ(differingPixels(reordered, window->grabScreenImage(), 0), 0);
    }
    // Beneath the first tile now, the red newcomer shows only outside it.
    EXPECT_EQ(window->grabScreenImage().pixel(45, 105).r, 0);
    EXPECT_EQ(window->grabScreenImage().pixel(25, 85).r, 255);
}

} // namespace
/// A page-wide tinted material over a picture, with a card above it and a swatch inside it: what
/// changes above the material repaints only itself, what changes beneath repaints the material
/// whole, and each shows what a full repaint shows.
TEST(MaterialDamage, OnlyWhatChangesBeneathAMaterialRepaintsAllOfIt) {
    constexpr double kWidth = 320, kHeight = 200;
    auto window = Window::make(Rect(0, 0, kWidth, kHeight), StyleMask::borderless);
    auto background = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
    background->layer()->setContents(thumbnail(3));
    window->contentView()->addSubview(background);
    auto material = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
    Backdrop tint;
    tint.blurRadius = 16;
    tint.tint = Color::sRGB(0.1, 0.1, 0.3, 0.4);
    material->layer()->setBackdrop(tint);
    window->contentView()->addSubview(material);
    auto swatch = std::make_shared<View>(Rect(200, 120, 40, 30));
    swatch->layer()->setBackgroundColor(Color::sRGB(0.9, 0.2, 0.2, 1));
    material->addSubview(swatch);
    auto card = std::make_shared<View>(Rect(40, 40, 60, 40));
    card->layer()->setBackgroundColor(Color::sRGB(0.2, 0.8, 0.3, 1));
    card->layer()->setCornerRadius(6);
    window->contentView()->addSubview(card);
    window->orderFront();
    for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    settle();
    const double windowArea = kWidth * kHeight;

    struct Case {
        const char* name;
        std::function<void(int)> change;
        bool beneath;
    };
    const Case cases[] = {
        {"a card above the material",
         [&](int step) { card->layer()->setBackgroundColor(Color::sRGB(0.2, 0.8, 0.1 * step, 1)); }, false},
        {"a card above moving", [&](int step) { card->setFrameOrigin({40.0 + 10 * step, 40}); }, false},
        {"a view inside the material",
         [&](int step) { swatch->layer()->setBackgroundColor(Color::sRGB(0.9, 0.1 * step, 0.2, 1)); }, false},
        {"the picture beneath", [&](int step) { background->layer()->setContents(thumbnail(4 + step)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int step = 1; step <= 3; ++step) {
            window->resetRepaintStatistics();
            c.change(step);
            settle();
            const auto& repaints = window->repaintStatistics();
            ASSERT_GE(repaints.paints, 1u);
            if (c.beneath) {
                EXPECT_EQ(repaints.lastArea, windowArea);
            } else {
                EXPECT_LT(repaints.lastArea, windowArea / 4);
            }
            auto incremental = window->grabScreenImage();
            Renderer::Options fresh;
            fresh.usesCaches = false;
            auto scratch = Renderer::renderToImage(*window->contentView(), 1, window->backgroundColor(), fresh);
            ASSERT_EQ(incremental.width(), int(kWidth));
            EXPECT_LE(differingPixels(incremental, scratch, 6), 0) << "step " << step;
        }
    }
    window->close();
}

/// A window-wide material beneath the page (drawn first), a picture over it with a smaller
/// material over the picture, and a card beside them: the smaller material drawn again whole for
/// the picture's change, the card's layer animation or a card taken away leaves the window-wide
/// material's backdrop as it was, so none repaints the window; each shows what a full repaint
/// shows.
TEST(MaterialDamage, WhatIsDrawnAboveAWindowWideMaterialLeavesItAlone) {
    constexpr double kWidth = 320, kHeight = 200;
    auto window = Window::make(Rect(0, 0, kWidth, kHeight), StyleMask::borderless);
    auto under = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
    Backdrop wide;
    wide.blurRadius = 12;
    wide.tint = Color::sRGB(0.3, 0.3, 0.35, 0.8);
    under->layer()->setBackdrop(wide);
    window->contentView()->addSubview(under);
    auto picture = std::make_shared<View>(Rect(0, 0, 200, 100));
    picture->layer()->setContents(thumbnail(3));
    window->contentView()->addSubview(picture);
    auto tint = std::make_shared<View>(Rect(0, 0, 240, 120)); // reaching past the picture
    Backdrop small;
    small.blurRadius = 16;
    small.tint = Color::sRGB(0.1, 0.1, 0.3, 0.4);
    tint->layer()->setBackdrop(small);
    window->contentView()->addSubview(tint);
    auto card = std::make_shared<View>(Rect(220, 130, 60, 40));
    card->layer()->setBackgroundColor(Color::sRGB(0.2, 0.8, 0.3, 1));
    window->contentView()->addSubview(card);
    window->orderFront();
    for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    settle();
    const double windowArea = kWidth * kHeight;
    auto matchesAFullRepaint = [&](int step) {
        auto incremental = window->grabScreenImage();
        Renderer::Options fresh;
        fresh.usesCaches = false;
        auto scratch = Renderer::renderToImage(*window->contentView(), 1, window->backgroundColor(), fresh);
        ASSERT_EQ(incremental.width(), int(kWidth));
        EXPECT_LE(differingPixels(incremental, scratch, 6), 0) << "step " << step;
    };

    // The picture beneath the small material: the small material whole, not the window.
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE("the picture beneath the small material");
        window->resetRepaintStatistics();
        picture->layer()->setContents(thumbnail(4 + step));
        settle();
        ASSERT_GE(window->repaintStatistics().paints, 1u);
        EXPECT_LT(window->repaintStatistics().lastArea, windowArea / 2);
        EXPECT_TRUE(Rect(-2, -2, 244, 124).contains(window->repaintStatistics().lastBounds));
        matchesAFullRepaint(step);
    }

    // The card sliding by a layer animation: where it was and is, not the window.
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto slide = graphics::AffineTransform::translation(-40, 10);
    card->layer()->setTransform(slide);
    Animation move;
    move.property = LayerProperty::transform;
    move.from = graphics::AffineTransform();
    move.to = slide;
    move.duration = 0.4;
    card->layer()->addAnimation(move, "slide");
    settle();
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE("the card's animation");
        window->resetRepaintStatistics();
        clock.advance(std::chrono::milliseconds(100));
        settle();
        ASSERT_GE(window->repaintStatistics().paints, 1u);
        EXPECT_LT(window->repaintStatistics().lastArea, windowArea / 4);
        matchesAFullRepaint(step);
    }
    card->layer()->removeAllAnimations();
    settle();

    // A card of a row above it taken away and freed before the window redraws: where it was,
    // judged by the row it was drawn in, not the window.
    auto row = std::make_shared<View>(Rect(220, 10, 90, 60));
    window->contentView()->addSubview(row);
    auto gone = std::make_shared<View>(Rect(10, 10, 50, 30));
    gone->layer()->setBackgroundColor(Color::sRGB(0.9, 0.6, 0.1, 1));
    row->addSubview(gone);
    settle();
    window->resetRepaintStatistics();
    gone->removeFromSuperview();
    gone.reset();
    settle();
    ASSERT_GE(window->repaintStatistics().paints, 1u);
    EXPECT_LT(window->repaintStatistics().lastArea, windowArea / 4);
    matchesAFullRepaint(0);

    // A card whose face showed a new picture and which was then taken away, both freed before the
    // window redraws (a lifted card's preview, then the card): the face's damage is placed by
    // what the card was drawn in as it left. Above the window-wide material that is the row: the
    // card's place, not the window. Beneath the small material (a row drawn before it) that
    // material is drawn again whole, and the picture is still a full repaint's.
    auto beneathTint = std::make_shared<View>(Rect(20, 20, 80, 60));
    window->contentView()->addSubviewPositioned(beneathTint, false, tint.get());
    struct Nested {
        const char* name;
        View* row;
        Rect card;
        bool cardLeaves; // the card taken away with its face, or the face alone
        double largestArea;
        Rect within;
    };
    const Nested nested[] = {
        {"above the window-wide material", row.get(), Rect(20, 10, 50, 30), true, windowArea / 4, Rect(230, 10, 80, 60)},
        {"beneath the small material", beneathTint.get(), Rect(10, 10, 50, 30), true, windowArea / 2,
         Rect(-2, -2, 244, 124)},
        {"the face alone, beneath the small material", beneathTint.get(), Rect(10, 10, 50, 30), false,
         windowArea / 2, Rect(-2, -2, 244, 124)},
    };
    for (const auto& n : nested) {
        SCOPED_TRACE(n.name);
        auto card = std::make_shared<View>(n.card);
        card->layer()->setBackgroundColor(Color::sRGB(0.3, 0.3, 0.9, 1));
        auto face = std::make_shared<View>(Rect(5, 5, 30, 20));
        face->layer()->setContents(thumbnail(8));
        card->addSubview(face);
        n.row->addSubview(card);
        settle();
        window->resetRepaintStatistics();
        const auto merged = detail::rendererCounters().backdropSourcesMerged;
        face->layer()->setContents(thumbnail(9));
        (n.cardLeaves ? card : face)->removeFromSuperview();
        face.reset();
        if (n.cardLeaves) {
            card.reset();
        }
        settle();
        ASSERT_GE(window->repaintStatistics().paints, 1u);
        EXPECT_LT(window->repaintStatistics().lastArea, n.largestArea);
        EXPECT_TRUE(n.within.contains(window->repaintStatistics().lastBounds))
            << window->repaintStatistics().lastBounds.origin.x << "," << window->repaintStatistics().lastBounds.origin.y
            << " " << window->repaintStatistics().lastBounds.width() << "x"
            << window->repaintStatistics().lastBounds.height();
        // Beneath the material, it is drawn again only as far as its blur carries from where the
        // card was (what it read of the rest came from its kept source).
        EXPECT_EQ(detail::rendererCounters().backdropSourcesMerged, merged + (n.row == beneathTint.get() ? 1 : 0));
        matchesAFullRepaint(1);
        if (card) {
            card->removeFromSuperview();
            settle();
        }
    }
    window->close();
}

namespace {

/// A window over a picture with a window-wide overlay above it that draws nothing itself and
/// holds, through a plain row, one small pill at its bottom (a loading indicator placed over a
/// page), and beside it a clip view whose document holds a card.
class OverlayWindow : public ::testing::Test {
protected:
    static constexpr double kWidth = 320, kHeight = 200;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> overlay, row, pill, clip, document;

    void SetUp() override {
        window = Window::make(Rect(0, 0, kWidth, kHeight), StyleMask::borderless);
        auto background = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
        background->layer()->setBackgroundColor(Color::sRGB(0.15, 0.2, 0.3, 1));
        window->contentView()->addSubview(background);
        clip = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
        clip->layer()->setMasksToBounds(true);
        background->addSubview(clip);
        document = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
        clip->addSubview(document);
        auto card = std::make_shared<View>(Rect(20, 20, 120, 80));
        card->layer()->setContents(thumbnail(2));
        document->addSubview(card);
        overlay = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
        window->contentView()->addSubview(overlay);
        row = std::make_shared<View>(Rect(0, kHeight - 40, kWidth, 40));
        overlay->addSubview(row);
        pill = std::make_shared<View>(Rect(130, 8, 60, 24));
        pill->layer()->setBackgroundColor(Color::sRGB(0.9, 0.9, 0.95, 0.8));
        pill->layer()->setCornerRadius(12);
        row->addSubview(pill);
        window->orderFront();
        for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settle();
    }
    void TearDown() override { window->close(); }

    /// The picture the window shows equals the one a full repaint gives, pixel for pixel.
    void expectFullRepaintPicture() {
        auto incremental = window->grabScreenImage();
        window->setNeedsDisplay();
        settle();
        ASSERT_EQ(window->repaintStatistics().lastArea, kWidth * kHeight);
        EXPECT_EQ(differingPixels(incremental, window->grabScreenImage(), 0), 0);
    }
};

/// A window's backing store at 2 pixels per point that `root` is painted into under each paint's
/// damage, keeping what the paints before left, as a window paints it; compared with `root` drawn
/// whole afresh with every kept raster discarded.
class BackingAtTwoPixelsPerPoint {
public:
    BackingAtTwoPixelsPerPoint(View& root, int width, int height)
        : root_(root), backing_(width, height, QImage::Format_ARGB32_Premultiplied) {
        backing_.setDevicePixelRatio(2);
        backing_.fill(Qt::transparent);
    }
    void paint(std::uint64_t serial, const QRegion& damage) {
        Renderer::Options options;
        options.damage = &damage;
        const Renderer::Options::Paint current{&window_, serial, backing_.width(), backing_.height(), nullptr};
        options.paint = &current;
        painted(backing_, [&](QPainter& p) {
            p.setClipRegion(damage);
            Renderer::renderView(p, root_, options);
        });
    }
    int differingFromAFreshDrawing() {
        std::function<void(View&)> discard = [&](View& view) {
            view.layer()->discardRenderCache();
            for (const auto& sub : view.subviews()) {
                discard(*sub);
            }
        };
        discard(root_);
        QImage whole(backing_.width(), backing_.height(), QImage::Format_ARGB32_Premultiplied);
        whole.setDevicePixelRatio(2);
        whole.fill(Qt::transparent);
        painted(whole, [&](QPainter& p) { Renderer::renderView(p, root_, Renderer::Options{}); });
        int differing = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                differing += backing_.pixel(x, y) != whole.pixel(x, y);
            }
        }
        return differing;
    }

private:
    static void painted(QImage& image, const std::function<void(QPainter&)>& draw) {
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        draw(p);
    }
    View& root_;
    QImage backing_;
    const int window_ = 0;
};

// A window's paint at 2 pixels per point brings a kept group raster up to date where its damage
// says: the raster (finished at the scale it was made at) is drawn into again in raster pixels,
// and the picture is the one a full repaint without kept rasters gives.
TEST(IncrementalRender, AGroupBroughtUpToDateAtTwoPixelsPerPointEqualsAFullRepaint) {
    auto root = std::make_shared<View>(Rect(0, 0, 200, 100));
    root->layer()->setBackgroundColor(Color::white());
    auto group = std::make_shared<View>(Rect(20, 10, 140, 60));
    group->layer()->setOpacity(0.8); // two overlapping boxes: drawn through one raster
    auto left = std::make_shared<View>(Rect(0, 0, 80, 60));
    left->layer()->setBackgroundColor(Color::sRGB(0.9, 0.1, 0.1));
    auto right = std::make_shared<View>(Rect(60, 10, 80, 40));
    right->layer()->setBackgroundColor(Color::sRGB(0.1, 0.2, 0.9));
    group->addSubview(left);
    group->addSubview(right);
    root->addSubview(group);

    BackingAtTwoPixelsPerPoint backing(*root, 400, 200);
    auto paint = [&](std::uint64_t serial, const QRegion& damage) { backing.paint(serial, damage); };
    paint(1, QRegion(0, 0, 200, 100));
    left->layer()->setBackgroundColor(Color::sRGB(0.1, 0.8, 0.2));
    Renderer::resetStatistics();
    paint(2, QRegion(20, 10, 80, 60));
    EXPECT_EQ(Renderer::statistics().rastersUpdated, 1u);

    EXPECT_EQ(backing.differingFromAFreshDrawing(), 0);
}

// Two groups given one twin key share one raster's pixels: the second takes the first's kept
// raster as its own without copying it. Brought up to date in place at the next paint (its
// content changed where the damage says), the first is drawn into a copy of its own, and the
// second goes on showing the picture it was made with: the window's picture after a full
// repaint from the kept rasters equals one drawn afresh, and so it does with the pixels copied
// (MARIVOLT_COPY_RASTER_TWINS=1).
TEST(IncrementalRender, TwinGroupsSharingPixelsKeepTheirOwnPicturesWhenOneIsBroughtUpToDate) {
    for (const bool copies : {false, true}) {
        SCOPED_TRACE(copies ? "twins copied" : "twins shared");
        if (copies) {
            ::setenv("MARIVOLT_COPY_RASTER_TWINS", "1", 1);
        } else {
            ::unsetenv("MARIVOLT_COPY_RASTER_TWINS");
        }
        auto root = std::make_shared<View>(Rect(0, 0, 200, 200));
        root->layer()->setBackgroundColor(Color::white());
        std::vector<std::shared_ptr<View>> lefts, groups;
        for (int i = 0; i < 2; ++i) {
            auto group = std::make_shared<View>(Rect(20, 10 + 110 * i, 140, 60));
            group->layer()->setOpacity(0.8); // two overlapping boxes: drawn through one raster
            auto left = std::make_shared<View>(Rect(0, 0, 80, 60));
            left->layer()->setBackgroundColor(Color::sRGB(0.9, 0.1, 0.1));
            auto right = std::make_shared<View>(Rect(60, 10, 80, 40));
            right->layer()->setBackgroundColor(Color::sRGB(0.1, 0.2, 0.9));
            group->addSubview(left);
            group->addSubview(right);
            root->addSubview(group);
            setRasterTwin(*group->layer(), 7);
            lefts.push_back(left);
            groups.push_back(group);
        }
        BackingAtTwoPixelsPerPoint backing(*root, 400, 400);
        auto paint = [&](std::uint64_t serial, const QRegion& damage) { backing.paint(serial, damage); };
        paint(1, QRegion(0, 0, 200, 200));
        // Both made again with a new picture under a new key: the second takes the first's.
        for (auto& left : lefts) {
            left->layer()->setBackgroundColor(Color::sRGB(0.2, 0.7, 0.9));
        }
        for (auto& group : groups) {
            setRasterTwin(*group->layer(), 8);
        }
        detail::rendererCounters() = {};
        paint(2, QRegion(0, 0, 200, 200));
        EXPECT_EQ(detail::rendererCounters().rastersCopiedFromTwins, 1u);
        // The first alone changes now (no longer a twin), in part, within the damage.
        setRasterTwin(*groups[0]->layer(), 0);
        lefts[0]->layer()->setBackgroundColor(Color::sRGB(0.1, 0.8, 0.2));
        Renderer::resetStatistics();
        paint(3, QRegion(20, 10, 80, 60));
        EXPECT_EQ(Renderer::statistics().rastersUpdated, 1u);
        paint(4, QRegion(0, 0, 200, 200));

        EXPECT_EQ(backing.differingFromAFreshDrawing(), 0);
    }
    ::unsetenv("MARIVOLT_COPY_RASTER_TWINS");
}

} // namespace

/// A window-wide layer behind a page, seen only through a clip below a header (a fixed
/// atmosphere under the shelves): a change of all its colours at once (a colour-scheme change)
/// repaints the window, but the clip lets only its lower part show. Its raster, drawn at the paint
/// before, is kept whole for the next: what the clip hides must be drawn again too, or the rows
/// the clip uncovers as the header scrolls away show the old colours.
TEST(IncrementalRender, AGroupSeenThroughAClipIsKeptWholeWhereTheClipHidesIt) {
    constexpr double kWidth = 240, kHeight = 200, kHeader = 90;
    auto window = Window::make(Rect(0, 0, kWidth, kHeight), StyleMask::borderless);
    window->contentView()->layer()->setBackgroundColor(Color::white());
    // A page strip's rectangular clip: drawn in place, its children drawn only where it shows.
    auto clip = std::make_shared<View>(Rect(0, kHeader, kWidth, kHeight - kHeader));
    auto clipToBounds = [&] {
        Path outline;
        outline.addRect(Rect(0, 0, clip->frame().size.width, clip->frame().size.height));
        clip->layer()->setClipPath(outline);
    };
    clipToBounds();
    window->contentView()->addSubview(clip);
    // Held where it is in the window whatever the clip's frame: its frame inside the clip
    // starts the clip's offset above it.
    auto atmosphere = std::make_shared<View>(Rect(0, -kHeader, kWidth, kHeight));
    atmosphere->layer()->setOpacity(0.9); // drawn through a raster of its own
    auto fill = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
    fill->layer()->setBackgroundColor(Color::sRGB(0.02, 0.2, 0.16)); // the dark scheme's teal
    auto glow = std::make_shared<View>(Rect(30, 20, 120, 150));
    glow->layer()->setBackgroundColor(Color::sRGB(0.1, 0.5, 0.4));
    atmosphere->addSubview(fill);
    atmosphere->addSubview(glow);
    clip->addSubview(atmosphere);
    auto header = std::make_shared<View>(Rect(0, 0, kWidth, kHeader));
    header->layer()->setBackgroundColor(Color::sRGB(0.3, 0.3, 0.35));
    window->contentView()->addSubview(header);
    window->orderFront();
    for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    settle();
    auto matchesAFullRepaint = [&](const char* step) {
        auto incremental = window->grabScreenImage();
        Renderer::Options fresh;
        fresh.usesCaches = false;
        auto scratch = Renderer::renderToImage(*window->contentView(), 1, window->backgroundColor(), fresh);
        ASSERT_EQ(incremental.width(), int(kWidth));
        EXPECT_EQ(differingPixels(incremental, scratch, 2), 0) << step;
    };

    // Drawn again at a paint of the window (a step of its glow), its raster is whole at that
    // paint; at the next, all of its colours change.
    glow->layer()->setBackgroundColor(Color::sRGB(0.1, 0.55, 0.45));
    settle();
    window->resetRepaintStatistics();
    fill->layer()->setBackgroundColor(Color::sRGB(0.75, 0.9, 0.88)); // the light scheme
    glow->layer()->setBackgroundColor(Color::sRGB(0.85, 0.95, 0.9));
    settle();
    ASSERT_GE(window->repaintStatistics().paints, 1u);
    matchesAFullRepaint("the colours changed");

    // The header scrolls away and the clip grows upwards over the atmosphere, which stays.
    for (double top : {60.0, 20.0, 0.0}) {
        clip->setFrame(Rect(0, top, kWidth, kHeight - top));
        clipToBounds();
        atmosphere->setFrameOrigin({0, -top});
        header->setFrame(Rect(0, 0, kWidth, top));
        settle();
        matchesAFullRepaint(top == 0 ? "the clip over all of the window" : "the clip growing");
    }
    window->close();
}

/// A view that draws nothing itself, taken away, hidden, moved or resized, repaints where what it
/// holds was and is, not its whole frame.
TEST_F(OverlayWindow, AWindowWideOverlayRepaintsOnlyWhatItHolds) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"hidden", [&] { overlay->setHidden(true); }},
        {"shown again", [&] { overlay->setHidden(false); }},
        {"moved", [&] { overlay->setFrameOrigin({0, -10}); }},
        {"resized", [&] { overlay->setFrameSize({kWidth, kHeight - 30}); }},
        {"its row moved", [&] { row->setFrameOrigin({12, kHeight - 60}); }},
        {"taken away", [&] { overlay->removeFromSuperview(); }},
        {"put back", [&] { window->contentView()->addSubview(overlay); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = Renderer::windowRect(*pill->layer());
        window->resetRepaintStatistics();
        c.change();
        settle();
        const auto after = Renderer::windowRect(*pill->layer());
        const auto& repaints = window->repaintStatistics();
        ASSERT_EQ(repaints.paints, 1u);
        const auto expected = (before.isEmpty() ? after : after.isEmpty() ? before : before.unionWith(after))
                                  .insetBy(-2, -2);
        EXPECT_TRUE(expected.contains(repaints.lastBounds))
            << "painted " << repaints.lastBounds.origin.x << "," << repaints.lastBounds.origin.y << " "
            << repaints.lastBounds.size.width << "x" << repaints.lastBounds.size.height;
        EXPECT_LE(repaints.lastArea, 2 * 64.0 * 28);
        expectFullRepaintPicture();
    }
}

/// A scroll view's document that grows while its top part shows (a page appended below) repaints
/// only the card that comes into the shown part, not the clip.
TEST_F(OverlayWindow, AGrowingDocumentRepaintsOnlyWhatComesIntoView) {
    overlay->setHidden(true);
    settle();
    auto shown = std::make_shared<View>(Rect(160, 150, 120, 80)); // its top part shows
    shown->layer()->setContents(thumbnail(5));
    auto below = std::make_shared<View>(Rect(20, 260, 120, 80)); // below the clip
    below->layer()->setContents(thumbnail(6));
    window->resetRepaintStatistics();
    document->setFrameSize({kWidth, 2 * kHeight});
    document->addSubview(shown);
    document->addSubview(below);
    settle();
    const auto& repaints = window->repaintStatistics();
    ASSERT_EQ(repaints.paints, 1u);
    EXPECT_TRUE(Rect(158, 148, 124, 54).contains(repaints.lastBounds))
        << "painted " << repaints.lastBounds.origin.x << "," << repaints.lastBounds.origin.y << " "
        << repaints.lastBounds.size.width << "x" << repaints.lastBounds.size.height;
    expectFullRepaintPicture();
}

} // namespace platform::ui

namespace platform::ui {
namespace {

// One round of many changes (a grid relaid out after a search: thousands of rectangles) repaints
// every one of them and nothing far from them: a tile left out shows its old colour, a tile
// painted for nothing shows in the area. Counts odd and even, one and all of them, as the
// rectangles are united in pairs.
TEST(IncrementalRender, EveryChangeOfARoundIsRepaintedAndOnlyThose) {
    constexpr int kColumns = 24, kRows = 16, kTile = 12, kPitch = 20;
    constexpr double kWidth = kColumns * kPitch, kHeight = kRows * kPitch;
    auto window = Window::make(Rect(0, 0, kWidth, kHeight), StyleMask::borderless);
    window->contentView()->layer()->setBackgroundColor(Color::sRGB(1, 1, 1));
    std::vector<std::shared_ptr<View>> tiles;
    for (int i = 0; i < kColumns * kRows; ++i) {
        auto tile = std::make_shared<View>(Rect((i % kColumns) * kPitch + 4, (i / kColumns) * kPitch + 4, kTile, kTile));
        tile->layer()->setBackgroundColor(Color::sRGB(0, 0, 1));
        window->contentView()->addSubview(tile);
        tiles.push_back(tile);
    }
    window->orderFront();
    for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    settle();
    std::vector<int> red(tiles.size(), 0);
    const int all = int(tiles.size());
    int round = 0;
    for (int count : {1, 2, 3, 7, 64, 129, all}) {
        SCOPED_TRACE(count);
        ++round;
        // Spread over the window: every seventh tile from a place of its own each round.
        for (int k = 0; k < count; ++k) {
            const int i = count == all ? k : (round * 13 + k * 7) % all;
            red[i] = round;
            tiles[i]->layer()->setBackgroundColor(Color::sRGB(1, round % 2 ? 0 : 0.5, 0));
            // And moved a little, so where it was is to be drawn again as well.
            const auto frame = tiles[i]->frame();
            tiles[i]->setFrameOrigin({frame.origin.x + (round % 2 ? 3 : -3), frame.origin.y});
        }
        window->resetRepaintStatistics();
        settle();
        ASSERT_EQ(window->repaintStatistics().paints, 1u);
        // Where a changed tile was and is, with a point of slack on each side (whole pixels, the
        // far edge's included), at most.
        int changed = 0;
        for (int r : red) {
            changed += r == round;
        }
        const double slackTile = (kTile + 6.0) * (kTile + 3.0);
        EXPECT_LE(window->repaintStatistics().lastArea, changed * slackTile);
        EXPECT_GE(window->repaintStatistics().lastArea, changed * double(kTile) * kTile);
        auto incremental = window->grabScreenImage();
        ASSERT_EQ(incremental.width(), int(kWidth));
        for (int i = 0; i < all; ++i) {
            const auto at = tiles[i]->frame();
            const auto p = incremental.pixel(int(at.origin.x) + kTile / 2, int(at.origin.y) + kTile / 2);
            const bool shownRed = p.r > 200 && p.b < 50;
            ASSERT_EQ(shownRed, red[i] > 0) << "tile " << i;
            if (red[i] > 0) {
                ASSERT_EQ(int(p.g) < 64, red[i] % 2 == 1) << "tile " << i << " keeps an older colour";
            }
        }
        window->setNeedsDisplay();
        settle();
        EXPECT_EQ(differingPixels(incremental, window->grabScreenImage(), 0), 0);
    }
    window->close();
}

/// Orders `window` front, waits until it is shown and lets it paint.
void showAndSettle(Window& window) {
    window.orderFront();
    for (int i = 0; i < 20 && !window.surface()->windowHandle()->isExposed(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    settle();
}

/// The pixels of what `window` shows that differ (by more than 2 levels) from its content drawn
/// afresh without any kept raster.
int differingFromAFreshRepaint(Window& window) {
    auto incremental = window.grabScreenImage();
    Renderer::Options fresh;
    fresh.usesCaches = false;
    auto scratch = Renderer::renderToImage(*window.contentView(), 1, window.backgroundColor(), fresh);
    if (incremental.width() != scratch.width() || incremental.height() != scratch.height()) {
        ADD_FAILURE() << "the window shows " << incremental.width() << "x" << incremental.height();
        return -1;
    }
    return differingPixels(incremental, scratch, 2);
}

/// A change inside a layer that spreads what it holds past its bounds (a shadow cast from its
/// pixels, edges mirrored beside it) changes that spread too, also where it lies outside the
/// change: a clip's shadow follows the strip it holds as the strip shrinks, fades or moves, and
/// the mirrored edge follows the edge's colour.
TEST(IncrementalRender, AChangeInsideAShadowOrAnEdgeExtensionRepaintsWhatItSpreads) {
    constexpr double kWidth = 320, kHeight = 240;
    struct Case {
        const char* name;
        bool shadow;
        std::function<void(View& strip)> change;
    };
    const std::vector<Case> cases{
        {"the strip shrinks", true, [](View& strip) { strip.setFrame(Rect(0, 0, 160, 30)); }},
        {"the strip fades", true, [](View& strip) { strip.layer()->setBackgroundColor(Color::sRGB(0.8, 0.2, 0.1, 0.2)); }},
        {"the strip moves", true, [](View& strip) { strip.setFrame(Rect(40, 40, 160, 80)); }},
        {"the strip is taken away", true, [](View& strip) { strip.removeFromSuperview(); }},
        {"the edge changes colour", false,
         [](View& strip) { strip.layer()->setBackgroundColor(Color::sRGB(0.1, 0.2, 0.9)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = Window::make(Rect(0, 0, kWidth, kHeight), StyleMask::borderless);
        window->contentView()->layer()->setBackgroundColor(Color::white());
        // The clip draws nothing itself: its shadow and its mirrored edges are the strip's.
        auto clip = std::make_shared<View>(Rect(60, 50, 200, 120));
        clip->layer()->setMasksToBounds(true);
        if (c.shadow) {
            clip->layer()->setShadowOpacity(0.9);
            clip->layer()->setShadowRadius(16);
            clip->layer()->setShadowOffset({0, 10});
            clip->layer()->setShadowColor(Color::black());
        } else {
            clip->layer()->setEdgeExtension(40);
        }
        auto strip = std::make_shared<View>(Rect(0, 0, 160, 80));
        strip->layer()->setBackgroundColor(Color::sRGB(0.8, 0.2, 0.1));
        clip->addSubview(strip);
        window->contentView()->addSubview(clip);
        showAndSettle(*window);
        window->resetRepaintStatistics();
        c.change(*strip);
        settle();
        ASSERT_GE(window->repaintStatistics().paints, 1u);
        EXPECT_EQ(differingFromAFreshRepaint(*window), 0);
        window->close();
    }
}

/// A playing video that fills its bounds, inside a card that casts a shadow: a new frame where
/// it was keeps the shadow (it covers the same pixels), so only the video is repainted; a move
/// changes where the shadow is cast from, and repaints it.
class OpaqueFrames final : public View {
public:
    using View::View;
    int frame = 0;
    bool hasLiveContent() const override { return true; }
    bool isOpaque() const override { return true; }
    void draw(GraphicsContext& context) override {
        auto b = bounds();
        context.painter().fillRect(QRectF(0, 0, b.width(), b.height()), QColor(40 + 50 * (frame % 4), 90, 160));
    }
};

TEST(IncrementalRender, AVideosNextFrameInsideAShadowRepaintsOnlyTheVideoAndAMoveItsShadow) {
    constexpr double kWidth = 320, kHeight = 240;
    auto window = Window::make(Rect(0, 0, kWidth, kHeight), StyleMask::borderless);
    window->contentView()->layer()->setBackgroundColor(Color::white());
    auto card = std::make_shared<View>(Rect(60, 50, 200, 120));
    card->layer()->setMasksToBounds(true);
    card->layer()->setShadowOpacity(0.9);
    card->layer()->setShadowRadius(16);
    card->layer()->setShadowOffset({0, 10});
    auto video = std::make_shared<OpaqueFrames>(Rect(0, 0, 160, 90));
    card->addSubview(video);
    window->contentView()->addSubview(card);
    showAndSettle(*window);
    auto matchesAFullRepaint = [&](const char* step) { EXPECT_EQ(differingFromAFreshRepaint(*window), 0) << step; };
    for (int i = 1; i <= 3; ++i) {
        window->resetRepaintStatistics();
        video->frame = i;
        video->setNeedsDisplay();
        settle();
        ASSERT_EQ(window->repaintStatistics().paints, 1u);
        // The video's rectangle with a point of slack on each side.
        EXPECT_LE(window->repaintStatistics().lastArea, 163.0 * 93.0) << "frame " << i;
        matchesAFullRepaint("the next frame");
    }
    window->resetRepaintStatistics();
    video->setFrame(Rect(30, 20, 160, 90));
    settle();
    matchesAFullRepaint("the video moved");
    window->resetRepaintStatistics();
    video->setFrame(Rect(30, 20, 100, 60));
    video->frame = 0;
    video->setNeedsDisplay();
    settle();
    matchesAFullRepaint("the video shrank and showed a frame");
    window->close();
}

} // namespace
} // namespace platform::ui
