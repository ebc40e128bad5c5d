// Materials over a scrolling grid of cards, and rounded clips: a card's caption material blurs the
// card's own thumbnail and is made once, however far the grid scrolls, while a bar over the
// scrolling content or over a playing picture blurs anew on every frame; the pictures stay those
// of drawing everything afresh. A layer that masks to rounded bounds cuts its corners with
// partial coverage at 1x and 2x.

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Label.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Materials.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

void settle() {
    for (int i = 0; i < 4; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

/// A gradient picture with stripes; `alpha` below 255 makes it see-through.
std::shared_ptr<graphics::Image> picture(int seed, std::uint8_t alpha = 255) {
    auto image = std::make_shared<graphics::Image>(200, 124, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < image->height(); ++y) {
        for (int x = 0; x < image->width(); ++x) {
            bool stripe = (x / 10 + seed) % 3 == 0;
            image->setPixel(x, y,
                            {std::uint8_t(stripe ? 250 : x), std::uint8_t((y * 2 + seed * 30) % 256),
                             std::uint8_t(90 + seed * 13 % 120), alpha});
        }
    }
    return image;
}

/// Pictures that change without the tree knowing, each frame a new one (a playing video).
class PlayingLayer final : public Layer {
public:
    bool hasLiveContent() const override { return true; }
    std::shared_ptr<const graphics::Image> contentsToDraw() override { return frame_; }
    void nextFrame() {
        frame_ = picture(++count_);
        setNeedsDisplay();
    }

private:
    std::shared_ptr<const graphics::Image> frame_ = picture(0);
    int count_ = 0;
};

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

/// A window with a background picture, a clip view scrolling a grid of cards (rounded
/// thumbnail, caption band of the ultra-thin material with a title), a title bar of the bar
/// material over the grid, and a bar over a playing picture in a corner.
class MaterialGrid : public ::testing::Test {
protected:
    static constexpr double kWidth = 480, kHeight = 300;
    core::ManualClock clock;
    std::unique_ptr<core::ScopedDefaultClock> scopedClock;
    std::shared_ptr<Window> window;
    std::shared_ptr<View> document;
    std::vector<std::shared_ptr<View>> faces, pictures;
    std::shared_ptr<PlayingLayer> playing;

    void build(std::uint8_t thumbnailAlpha, double cardWidth = 100) {
        scopedClock = std::make_unique<core::ScopedDefaultClock>(clock);
        window = Window::make(Rect(0, 0, kWidth, kHeight), StyleMask::borderless);
        auto background = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
        background->layer()->setContents(picture(9));
        window->contentView()->addSubview(background);
        auto clip = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
        clip->layer()->setMasksToBounds(true);
        window->contentView()->addSubview(clip);
        document = std::make_shared<View>(Rect(0, 0, kWidth, 3 * kHeight));
        clip->addSubview(document);
        for (int i = 0; i < 24; ++i) {
            // Four columns of 100 x 62 cards, six rows: the lower ones lie below the window.
            Rect frame(16 + (i % 4) * 116, 16 + (i / 4) * 150, cardWidth, 62);
            auto face = std::make_shared<View>(frame);
            auto rounded = std::make_shared<View>(Rect(0, 0, cardWidth, 62));
            Path outline;
            outline.addRoundedRect(rounded->bounds(), CornerRadii::all(14), CornerStyle::continuous);
            rounded->layer()->setClipPath(outline);
            rounded->layer()->setBorderWidth(0.5);
            rounded->layer()->setBorderColor(Color::sRGB(1, 1, 1, 0.15));
            auto thumb = std::make_shared<View>(rounded->bounds());
            thumb->layer()->setContents(picture(i, thumbnailAlpha));
            thumb->layer()->setContentsGravity(ContentsGravity::resizeAspectFill);
            rounded->addSubview(thumb);
            auto band = std::make_shared<View>(Rect(0, 36, cardWidth, 26));
            band->layer()->setBackdrop(materialBackdrop(MaterialKind::ultraThin, false));
            auto title = std::make_shared<Label>("Card " + std::to_string(i));
            title->setTextColor(Color::black());
            title->setFrame(Rect(8, 4, 84, 18));
            band->addSubview(title);
            rounded->addSubview(band);
            face->addSubview(rounded);
            document->addSubview(face);
            faces.push_back(face);
            pictures.push_back(thumb);
        }
        auto titlebar = std::make_shared<View>(Rect(0, 0, kWidth, 28));
        titlebar->layer()->setBackdrop(materialBackdrop(MaterialKind::bar, false));
        window->contentView()->addSubview(titlebar);
        auto player = std::make_shared<View>(Rect(360, 230, 120, 70));
        playing = std::make_shared<PlayingLayer>();
        playing->setFrame(Rect(0, 0, 120, 70));
        player->layer()->addSublayer(playing);
        auto controls = std::make_shared<View>(Rect(0, 44, 120, 26));
        controls->layer()->setBackdrop(materialBackdrop(MaterialKind::thin, false));
        player->addSubview(controls);
        window->contentView()->addSubview(player);
        window->orderFront();
        for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settle();
    }
    void TearDown() override {
        if (window) {
            window->close();
        }
    }

    /// The cards that show in the window now.
    std::set<std::size_t> showing() const {
        std::set<std::size_t> shown;
        for (std::size_t i = 0; i < faces.size(); ++i) {
            auto r = Renderer::windowRect(*faces[i]->layer());
            if (r.maxY() > 0 && r.origin.y < kHeight) {
                shown.insert(i);
            }
        }
        return shown;
    }

    /// One frame: the grid at `offset`, the video a picture on, a sixtieth of a second later.
    void frame(double offset) {
        document->setFrameOrigin({0, -offset});
        playing->nextFrame();
        clock.advance(std::chrono::microseconds(16667));
        settle();
    }

    graphics::Image afresh() {
        Renderer::Options fresh;
        fresh.usesCaches = false;
        return Renderer::renderToImage(*window->contentView(), 1, window->backgroundColor(), fresh);
    }

    /// Down past two rows and back up: a caption is blurred when its card first shows, never
    /// again; the title bar (content moves under it) and the player's bar (a new picture under
    /// it) on every frame.
    void scrollDownAndBack() {
        std::set<std::size_t> drawn = showing();
        std::vector<double> offsets;
        for (int k = 1; k <= 11; ++k) {
            offsets.push_back(37.0 * k);
        }
        for (int k = 10; k >= 0; --k) {
            offsets.push_back(37.0 * k);
        }
        std::size_t cameIn = 0;
        for (double offset : offsets) {
            SCOPED_TRACE(offset);
            Renderer::resetStatistics();
            window->resetRepaintStatistics();
            frame(offset);
            ASSERT_EQ(window->repaintStatistics().paints, 1u);
            std::size_t incoming = 0;
            for (std::size_t i : showing()) {
                incoming += drawn.insert(i).second;
            }
            cameIn += incoming;
            EXPECT_EQ(Renderer::statistics().backdropsMade, 2 + incoming);
            if (incoming == 0) {
                // Only the two bars are drawn anew: every card that shows is copied from its raster,
                // its caption inside it.
                EXPECT_EQ(Renderer::statistics().rastersMade, 2u);
            }
        }
        EXPECT_GE(cameIn, 8u) << "the scroll brought rows in";
    }
};

TEST_F(MaterialGrid, CaptionsOfCardsOfAFractionalWidthAreMadeOncePerCardToo) {
    // The last column of each card's pixels lies partly outside its thumbnail: the caption
    // still blurs the card's own pixels there, not what scrolls past beneath the card.
    build(255, 100.6);
    scrollDownAndBack();
    frame(150);
    EXPECT_LE(differingPixels(window->grabScreenImage(), afresh(), 6), int(kWidth * kHeight * 0.002));
}

TEST_F(MaterialGrid, CaptionsAreMadeOncePerCardWhileTheBarsBlurAnewEachFrame) {
    build(255);
    scrollDownAndBack();

    // What the kept backdrops show is what blurring everything afresh shows.
    frame(150);
    EXPECT_LE(differingPixels(window->grabScreenImage(), afresh(), 6), int(kWidth * kHeight * 0.002));

    // A new thumbnail under a caption blurs that caption anew.
    Renderer::resetStatistics();
    pictures[5]->layer()->setContents(picture(40));
    frame(150);
    EXPECT_EQ(Renderer::statistics().backdropsMade, 2u + 1u);
    EXPECT_LE(differingPixels(window->grabScreenImage(), afresh(), 6), int(kWidth * kHeight * 0.002));
}

TEST_F(MaterialGrid, CaptionsOverSeeThroughThumbnailsFollowWhatMovesBeneathThem) {
    // The background shows through the thumbnails: under each caption it changes as the grid
    // moves, so every card that shows blurs anew.
    build(160);
    for (double offset : {37.0, 74.0}) {
        SCOPED_TRACE(offset);
        Renderer::resetStatistics();
        frame(offset);
        EXPECT_EQ(Renderer::statistics().backdropsMade, 2 + showing().size());
        EXPECT_LE(differingPixels(window->grabScreenImage(), afresh(), 6), int(kWidth * kHeight * 0.002));
    }
}

TEST(MaterialOverAnimation, BlursAnewOnEachFrameWhileWhatIsBeneathAnimatesThenKeepsItsBlur) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto window = Window::make(Rect(0, 0, 200, 120), StyleMask::borderless);
    auto square = std::make_shared<View>(Rect(20, 20, 60, 60));
    square->layer()->setBackgroundColor(Color::sRGB(0.9, 0.2, 0.1));
    window->contentView()->addSubview(square);
    auto bar = std::make_shared<View>(Rect(0, 50, 200, 40));
    bar->layer()->setBackdrop(materialBackdrop(MaterialKind::regular, false));
    window->contentView()->addSubview(bar);
    window->orderFront();
    for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    settle();
    Animation fade;
    fade.property = LayerProperty::opacity;
    fade.from = 1.0;
    fade.to = 0.2;
    fade.duration = 0.5;
    square->layer()->setOpacity(0.2);
    square->layer()->addAnimation(fade, "fade");
    settle();
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        Renderer::resetStatistics();
        clock.advance(std::chrono::milliseconds(100));
        settle();
        EXPECT_EQ(Renderer::statistics().backdropsMade, 1u);
    }
    clock.advance(std::chrono::milliseconds(300)); // the fade is over
    settle();
    Renderer::resetStatistics();
    window->setNeedsDisplay();
    settle();
    EXPECT_EQ(Renderer::statistics().backdropsMade, 0u);
    window->close();
}

/// The coverage of pixel (x, y) by the quarter circle of radius `r` pixels rounding the top-left
/// corner of a square, by 16 x 16 samples.
double cornerCoverage(int x, int y, double r) {
    int inside = 0;
    for (int sy = 0; sy < 16; ++sy) {
        for (int sx = 0; sx < 16; ++sx) {
            double px = x + (sx + 0.5) / 16, py = y + (sy + 0.5) / 16;
            double dx = std::max(0.0, r - px), dy = std::max(0.0, r - py);
            inside += dx * dx + dy * dy <= r * r;
        }
    }
    return inside / 256.0;
}

TEST(RoundedClip, MasksToBoundsCutsSmoothCornersAtOneAndTwoPixelsPerPoint) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto root = std::make_shared<View>(Rect(0, 0, 60, 60));
        auto card = std::make_shared<View>(Rect(0, 0, 60, 60));
        card->layer()->setMasksToBounds(true);
        card->layer()->setCornerRadius(16);
        // The content, not the layer, is cut: a picture and a fill.
        auto thumb = std::make_shared<View>(Rect(0, 0, 60, 30));
        auto white = std::make_shared<graphics::Image>(8, 8, graphics::PixelFormat::RGBA8);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                white->setPixel(x, y, {255, 255, 255, 255});
            }
        }
        thumb->layer()->setContents(white);
        card->addSubview(thumb);
        auto fill = std::make_shared<View>(Rect(0, 30, 60, 30));
        fill->layer()->setBackgroundColor(Color::white());
        card->addSubview(fill);
        root->addSubview(card);
        auto image = Renderer::renderToImage(*root, scale);
        double r = 16 * scale;
        int partial = 0;
        double worst = 0;
        for (int y = 0; y < int(r); ++y) {
            for (int x = 0; x < int(r); ++x) {
                double expected = cornerCoverage(x, y, r);
                double shown = image.pixel(x, y).a / 255.0;
                worst = std::max(worst, std::abs(shown - expected));
                partial += shown > 0.1 && shown < 0.9;
            }
        }
        // An aliased clip leaves every pixel all in or all out and misses by up to a whole one.
        EXPECT_GE(partial, int(r)) << "the arc's pixels are partly covered";
        EXPECT_LT(worst, 0.2);
        // Inside the corner's reach the content is whole, and the other corners are cut alike.
        EXPECT_EQ(image.pixel(int(r), int(r)).a, 255);
        int far = image.width() - 1;
        EXPECT_NEAR(image.pixel(far, far).a, image.pixel(0, 0).a, 2);
        EXPECT_NEAR(image.pixel(far - 3, 3).a / 255.0, cornerCoverage(3, 3, r), 0.2);
    }
}

TEST(RoundedClip, TheBorderLiesOverTheCutEdgeAndOnlySomeCornersRound) {
    auto root = std::make_shared<View>(Rect(0, 0, 60, 40));
    auto card = std::make_shared<View>(Rect(0, 0, 60, 40));
    card->layer()->setMasksToBounds(true);
    card->layer()->setCornerRadius(12);
    card->layer()->setMaskedCorners(Layer::minXMinYCorner | Layer::maxXMinYCorner); // the top ones
    card->layer()->setBorderWidth(2);
    card->layer()->setBorderColor(Color::sRGB(1, 0, 0));
    auto fill = std::make_shared<View>(card->bounds());
    fill->layer()->setBackgroundColor(Color::sRGB(0, 0, 1));
    card->addSubview(fill);
    root->addSubview(card);
    auto image = Renderer::renderToImage(*root, 2);
    EXPECT_EQ(image.pixel(0, 0).a, 0) << "a rounded top corner";
    EXPECT_EQ(image.pixel(0, 79).a, 255) << "a square bottom corner";
    // The border is drawn whole over the content along the edges, not cut thinner.
    auto edge = image.pixel(60, 1);
    EXPECT_EQ(edge.a, 255);
    EXPECT_GE(edge.r, 250);
    EXPECT_LE(edge.b, 5);
    auto inside = image.pixel(60, 40);
    EXPECT_EQ(inside.b, 255);
}

} // namespace
} // namespace platform::ui
