// Scrolling by shifting: when the content inside a clip view only moves, the window moves the
// pixels it already drew and draws the strip that comes in and what lies above. Each case here
// compares the shifted frame pixel for pixel with a full repaint of the same state, and the cases
// where shifted pixels would be wrong (what lies beneath does not move with the content, a move by
// a fraction of a pixel, a fading or rounded clip) are shown to repaint instead.

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/Label.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/RasterPool.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Point;
using graphics::Rect;

std::shared_ptr<graphics::Image> picture(int seed, int w = 120, int h = 80) {
    auto image = std::make_shared<graphics::Image>(w, h, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool stripe = (x / 9 + y / 13 + seed) % 3 == 0;
            image->setPixel(x, y,
                            {std::uint8_t(stripe ? 230 : x * 255 / w), std::uint8_t((y * 255 / h + seed * 50) % 256),
                             std::uint8_t(90 + seed * 17 % 150), 255});
        }
    }
    return image;
}

/// A mask opaque inside and fading to clear over `band` pixels at the top and bottom.
std::shared_ptr<graphics::Image> softEdges(int w, int h, int band) {
    auto image = std::make_shared<graphics::Image>(w, h, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < h; ++y) {
        const int edge = std::min(y, h - 1 - y);
        const auto alpha = std::uint8_t(edge >= band ? 255 : 255 * edge / band);
        for (int x = 0; x < w; ++x) {
            image->setPixel(x, y, {0, 0, 0, alpha});
        }
    }
    return image;
}

void settle() {
    for (int i = 0; i < 4; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

/// The pixels that differ by more than `tolerance` in a channel.
int differingPixels(const graphics::Image& a, const graphics::Image& b, int tolerance = 0) {
    if (a.width() != b.width() || a.height() != b.height() || a.width() == 0) {
        return a.width() * a.height() + 1;
    }
    int differing = 0;
    int worst = 0;
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            auto p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)}) >
                tolerance) {
                ++differing;
                worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    if (differing > 0) {
        ADD_FAILURE() << differing << " pixels differ (by up to " << worst << ") within " << x0 << "," << y0 << " - " << x1 << "," << y1;
    }
    return differing;
}

/// A page of one colour holding a clip view (the scroll view) with a long document of cards,
/// a bar with a material above the clip's top edge, and an indicator above the content inside
/// the clip that follows the scroll as a scroll indicator does.
class ScrollingPage : public ::testing::Test {
public:
    static constexpr double kWidth = 480, kHeight = 320;
    const Rect clipFrame{20, 30, 440, 270};
    std::shared_ptr<Window> window;
    std::shared_ptr<View> page, clip, document, bar, indicator;
    std::vector<std::shared_ptr<View>> cards;
    std::shared_ptr<View> swatch; // a view some steps add to the document
    Point startOffset;            // where the page is scrolled to when first shown

    void SetUp() override {
        window = Window::make(Rect(0, 0, kWidth, kHeight), StyleMask::borderless);
        window->setBackgroundColor(Color::sRGB(0.1, 0.1, 0.12, 1));
        page = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
        page->layer()->setBackgroundColor(Color::sRGB(0.93, 0.93, 0.95, 1));
        window->contentView()->addSubview(page);
        clip = std::make_shared<View>(clipFrame);
        clip->layer()->setMasksToBounds(true);
        page->addSubview(clip);
        document = std::make_shared<View>(Rect(0, 0, 440, 1400));
        clip->addSubview(document);
        for (int i = 0; i < 30; ++i) {
            // Three columns; a card: a picture, a caption band with a material and a title,
            // a soft shadow, so the cards' edges are antialiased and partly see-through.
            Rect frame(12 + (i % 3) * 142, 12 + (i / 3) * 130, 128, 110);
            auto card = std::make_shared<View>(frame);
            card->layer()->setShadowOpacity(0.3);
            card->layer()->setShadowRadius(6);
            card->layer()->setShadowOffset({0, 3});
            auto face = std::make_shared<View>(Rect(0, 0, 128, 110));
            // Two cards are rounded: their captions read through the corners to the page
            // beneath, so they are drawn again as they scroll; the others' captions blur only
            // their own picture and move with it.
            face->layer()->setCornerRadius(i == 4 || i == 13 ? 10 : 0);
            face->layer()->setMasksToBounds(true);
            auto thumb = std::make_shared<View>(Rect(0, 0, 128, 110));
            thumb->layer()->setContents(picture(i));
            thumb->layer()->setContentsGravity(ContentsGravity::resizeAspectFill);
            face->addSubview(thumb);
            auto band = std::make_shared<View>(Rect(0, 80, 128, 30));
            band->layer()->setBackdrop(Backdrop{12, 1.6, Color::sRGB(1, 1, 1, 0.3)});
            auto title = std::make_shared<Label>("Card " + std::to_string(i));
            title->setFrame(Rect(6, 6, 116, 18));
            band->addSubview(title);
            face->addSubview(band);
            card->addSubview(face);
            document->addSubview(card);
            cards.push_back(card);
        }
        indicator = std::make_shared<View>(Rect(430, 4, 6, 60));
        indicator->layer()->setBackgroundColor(Color::sRGB(0, 0, 0, 0.45));
        indicator->layer()->setCornerRadius(3);
        clip->addSubview(indicator);
        bar = std::make_shared<View>(Rect(0, 0, kWidth, 52));
        bar->layer()->setBackdrop(Backdrop{20, 1.8, Color::sRGB(0.95, 0.95, 0.95, 0.7)});
        auto label = std::make_shared<Label>("Title");
        label->setFrame(Rect(200, 16, 80, 20));
        bar->addSubview(label);
        page->addSubview(bar);
        scrollTo(startOffset);
        window->orderFront();
        for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settle();
    }
    void TearDown() override { window->close(); }

    /// Puts the clip inside a group of its size masked by `mask` (a view in the group, as a
    /// declarative mask is), in the clip's place.
    void maskClip(std::shared_ptr<graphics::Image> mask) {
        auto group = std::make_shared<View>(clipFrame);
        clip->removeFromSuperview();
        clip->setFrameOrigin({0, 0});
        group->addSubview(clip);
        auto maskView = std::make_shared<View>(Rect(0, 0, clipFrame.width(), clipFrame.height()));
        maskView->layer()->setContents(std::move(mask));
        group->addSubview(maskView);
        group->layer()->setMask(maskView->layer());
        page->addSubviewPositioned(group, false, bar.get());
    }

    /// Scrolls to `offset` as a scroll view does: the document moves and the indicator follows.
    void scrollTo(Point offset) {
        document->setFrameOrigin({-offset.x, -offset.y});
        indicator->setFrameOrigin({430, 4 + offset.y * 0.15});
    }

    /// What the window shows when it paints everything again from the rasters it kept: a kept
    /// raster that was brought up to date wrongly shows whole (a shifted paint shows it only
    /// where it drew).
    graphics::Image repaintFromKeptRasters() {
        window->setNeedsDisplay();
        settle();
        return window->grabScreenImage();
    }

    /// What a full repaint of the state now shows, left as the window's picture. The rasters of
    /// the views around the clip (the groups that may be brought up to date in place rather than
    /// drawn again) are dropped first, so one brought up to date wrongly shows.
    graphics::Image fullRepaint() {
        for (View* v = clip.get(); v; v = v->superview()) {
            v->layer()->discardRenderCache();
            if (auto mask = v->layer()->mask()) {
                mask->discardRenderCache();
            }
        }
        window->setNeedsDisplay();
        settle();
        return window->grabScreenImage();
    }
};

TEST_F(ScrollingPage, AShiftedFrameEqualsAFullRepaint) {
    // What the page holds besides the cards, each run through every step: things that draw
    // nothing, tint evenly or only change size still let the content shift.
    struct Arrangement {
        const char* name;
        std::function<void(ScrollingPage&)> arrange;
        std::function<void(ScrollingPage&, int)> everyStep; // during each step's frame
        // A group raster around the clip moves its pixels with the shift in most steps (not where
        // a card's caption reads beyond the group: its raster is then kept for no frame at all).
        bool groupMoves = false;
    };
    const std::vector<Arrangement> arrangements = {
        {"the page alone", nullptr, nullptr},
        {"a clear fill beneath the content",
         [](ScrollingPage& t) {
             auto fill = std::make_shared<View>(Rect(0, 0, 440, 270));
             fill->layer()->setBackgroundColor(Color::sRGB(1, 0, 0, 0));
             t.clip->addSubviewPositioned(fill, false, nullptr);
         },
         nullptr},
        {"a group of views of no colour beneath the content",
         [](ScrollingPage& t) {
             // A container that only holds focus or takes keys, with clear views inside.
             auto group = std::make_shared<View>(Rect(0, 0, 440, 270));
             auto inner = std::make_shared<View>(Rect(20, 20, 300, 200));
             inner->layer()->setBackgroundColor(Color::sRGB(0, 0, 1, 0));
             inner->addSubview(std::make_shared<View>(Rect(0, 0, 40, 40)));
             group->addSubview(inner);
             t.clip->addSubviewPositioned(group, false, nullptr);
         },
         nullptr},
        {"a translucent tint over the whole clip beneath the content",
         [](ScrollingPage& t) {
             auto tint = std::make_shared<View>(Rect(-10, -10, 460, 290));
             tint->layer()->setBackgroundColor(Color::sRGB(0.2, 0.4, 0.9, 0.35));
             t.clip->addSubviewPositioned(tint, false, nullptr);
         },
         nullptr},
        {"a soft-edged mask around the clip", [](ScrollingPage& t) { t.maskClip(softEdges(440, 270, 12)); },
         nullptr, true},
        {"a mask around the clip that lets everything through",
         [](ScrollingPage& t) { t.maskClip(softEdges(440, 270, 0)); }, nullptr},
        {"a soft-edged mask around a clip smaller than the group",
         [](ScrollingPage& t) {
             // The group reaches past the clip on every side: what lies there is drawn of the
             // damage alone while the clip's pixels move.
             t.maskClip(softEdges(440, 270, 12));
             auto group = t.clip->superview();
             group->setFrame(Rect(10, 20, 460, 290));
             group->subviews().back()->setFrame(Rect(0, 0, 460, 290));
             group->subviews().back()->layer()->setContents(softEdges(460, 290, 16));
             t.clip->setFrameOrigin({10, 10});
             auto frameLine = std::make_shared<View>(Rect(4, 4, 452, 3));
             frameLine->layer()->setBackgroundColor(Color::sRGB(0.3, 0.5, 0.2, 1));
             group->addSubviewPositioned(frameLine, false, nullptr);
         },
         [](ScrollingPage& t, int step) {
             // Outside the clip, inside the group, something changes on every other frame.
             auto group = t.clip->superview();
             group->subviews().front()->layer()->setBackgroundColor(
                 step % 2 ? Color::sRGB(0.3, 0.5, 0.2, 1) : Color::sRGB(0.7, 0.2, 0.5, 1));
         },
         false},
        {"the document's height corrected on every frame", nullptr,
         [](ScrollingPage& t, int step) { t.document->setFrameSize({440, 1400 + (step % 2 ? 37.5 : -21.25)}); }},
        {"a clear measuring view in the document resized on every frame",
         [](ScrollingPage& t) {
             auto measure = std::make_shared<View>(Rect(12, 12, 416, 1300));
             measure->layer()->setBackgroundColor(Color::sRGB(0, 0, 0, 0));
             t.document->addSubviewPositioned(measure, false, nullptr);
         },
         [](ScrollingPage& t, int step) {
             t.document->subviews()[0]->setFrameSize({416, 1300 + (step % 2 ? 11.5 : -7.0)});
         }},
    };
    struct Step {
        const char* name;
        Point offset;
        std::function<void(ScrollingPage&)> alsoChange; // during the same frame
    };
    const std::vector<Step> steps = {
        {"down one notch", {0, 40}, nullptr},
        {"down a little", {0, 43}, nullptr},
        {"down far", {0, 200}, nullptr},
        {"back up", {0, 163}, nullptr},
        {"sideways and down", {-7, 171}, nullptr},
        {"back to the edge", {0, 171}, nullptr},
        {"the hovered card lifts while scrolling",
         {0, 211},
         [](ScrollingPage& t) {
             auto& layer = *t.cards[7]->layer();
             layer.setTransform(graphics::AffineTransform::scale(1.06, 1.06));
             layer.setShadowOpacity(0.5);
             layer.setShadowRadius(14);
         }},
        {"the hovered card's picture changes while scrolling up",
         {0, 180},
         [](ScrollingPage& t) { t.cards[7]->subviews()[0]->subviews()[0]->layer()->setContents(picture(99)); }},
        {"the card leaves the pointer", {0, 150},
         [](ScrollingPage& t) {
             auto& layer = *t.cards[7]->layer();
             layer.setTransform(graphics::AffineTransform::identity());
             layer.setShadowOpacity(0.3);
             layer.setShadowRadius(6);
         }},
        {"a card goes, one comes", {0, 190},
         [](ScrollingPage& t) {
             t.cards[9]->removeFromSuperview();
             auto added = std::make_shared<View>(Rect(154, 400, 128, 110));
             added->layer()->setContents(picture(42));
             t.document->addSubview(added);
         }},
        {"a clear view comes into the document", {0, 230},
         [](ScrollingPage& t) {
             auto swatch = std::make_shared<View>(Rect(300, 260, 60, 40));
             swatch->layer()->setBackgroundColor(Color::sRGB(0, 0, 0, 0));
             t.document->addSubview(swatch);
             t.swatch = swatch;
         }},
        {"the clear view takes a colour", {0, 236},
         [](ScrollingPage& t) { t.swatch->layer()->setBackgroundColor(Color::sRGB(0.9, 0.1, 0.1, 1)); }},
        {"and loses it again", {0, 229},
         [](ScrollingPage& t) { t.swatch->layer()->setBackgroundColor(Color::sRGB(0.9, 0.1, 0.1, 0)); }},
    };
    const double clipArea = clipFrame.width() * clipFrame.height();
    for (const Arrangement& arrangement : arrangements) {
        SCOPED_TRACE(arrangement.name);
        TearDown();
        cards.clear();
        SetUp();
        if (arrangement.arrange) {
            arrangement.arrange(*this);
        }
        settle();
        int stepIndex = 0;
        std::uint64_t updatedSteps = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            window->resetRepaintStatistics();
            scrollTo(step.offset);
            if (step.alsoChange) {
                step.alsoChange(*this);
            }
            if (arrangement.everyStep) {
                arrangement.everyStep(*this, stepIndex);
            }
            ++stepIndex;
            const auto rastersBefore = Renderer::statistics();
            settle();
            const auto repaints = window->repaintStatistics();
            ASSERT_EQ(repaints.paints, 1u);
            EXPECT_EQ(repaints.shifts, 1u);
            EXPECT_GT(repaints.shiftedArea, 0);
            EXPECT_LT(repaints.lastArea, kWidth * kHeight);
            {
                // The group's raster brought up to date, not drawn again whole.
                const auto& rasters = Renderer::statistics();
                const auto updated = rasters.rastersUpdated - rastersBefore.rastersUpdated;
                EXPECT_LE(updated, 1u);
                if (updated == 1) {
                    ++updatedSteps;
                    EXPECT_LT(double(rasters.updatedPixels - rastersBefore.updatedPixels), clipArea);
                }
            }
            const auto shifted = window->grabScreenImage();
            EXPECT_EQ(differingPixels(shifted, repaintFromKeptRasters()), 0);
            EXPECT_EQ(differingPixels(shifted, fullRepaint()), 0);
        }
        if (arrangement.groupMoves) {
            EXPECT_GE(updatedSteps, 3u);
        }
        // A small steady step draws the strip that comes in, the bar and the indicator, not the
        // clip.
        window->resetRepaintStatistics();
        scrollTo({0, 194});
        if (arrangement.everyStep) {
            arrangement.everyStep(*this, stepIndex);
        }
        settle();
        EXPECT_EQ(window->repaintStatistics().shifts, 1u);
        EXPECT_LT(window->repaintStatistics().lastArea, clipArea / 2);
        const auto shifted = window->grabScreenImage();
        EXPECT_EQ(differingPixels(shifted, repaintFromKeptRasters()), 0);
        EXPECT_EQ(differingPixels(shifted, fullRepaint()), 0);
    }
}

// The mask around the clip is read for where it fades from a picture drawn into pooled memory,
// which holds whatever the raster it last served held: memory left opaque there must not make the
// faded rows read as wholly opaque (their shifted pixels would keep the fade of their old place).
TEST_F(ScrollingPage, ASoftEdgeReadFromMemoryThatHeldOpaquePixelsIsDrawnAgainWhereItFades) {
    for (const int band : {12, 40}) {
        SCOPED_TRACE(testing::Message() << "a band of " << band);
        TearDown();
        cards.clear();
        SetUp();
        maskClip(softEdges(440, 270, band));
        settle();
        detail::drainRasterPool();
        std::vector<QImage> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(detail::pooledRaster(QSize(440, 270)));
            held.back().fill(Qt::white);
            QPainter(&held.back()).fillRect(0, 0, 1, 1, Qt::black);
        }
        for (auto& image : held) {
            detail::recycleRaster(std::move(image));
        }
        window->resetRepaintStatistics();
        scrollTo({0, 40});
        settle();
        EXPECT_EQ(window->repaintStatistics().shifts, 1u);
        const auto shifted = window->grabScreenImage();
        EXPECT_EQ(differingPixels(shifted, fullRepaint()), 0);
    }
}

// Several moves before one paint (redraws that Qt paints once) add up to one shift.
TEST_F(ScrollingPage, MovesBetweenPaintsAddUp) {
    window->resetRepaintStatistics();
    for (double y : {10.0, 25.0, 19.0, 60.0}) {
        scrollTo({0, y});
        core::MainExecutor::shared().runUntilIdle(); // a redraw, no paint yet
    }
    settle();
    const auto repaints = window->repaintStatistics();
    EXPECT_EQ(repaints.paints, 1u);
    EXPECT_EQ(repaints.shifts, 1u);
    const auto shifted = window->grabScreenImage();
    EXPECT_EQ(differingPixels(shifted, repaintFromKeptRasters()), 0);
    EXPECT_EQ(differingPixels(shifted, fullRepaint()), 0);
}

// Where shifted pixels would show something stale, the clip is painted again whole, and the
// picture is still the full repaint's.
TEST_F(ScrollingPage, ScrollsThatMustNotShiftRepaint) {
    struct Case {
        const char* name;
        std::function<void(ScrollingPage&)> arrange;
        Point offset;
        bool groupDrawnWhole = false; // the masked group's raster is drawn again whole, not updated
        // A partial paint of a translucent page over a picture rounds a few pixels one level
        // away from a full one (so it does with the group updates off).
        int tolerance = 0;
    };
    const std::vector<Case> cases = {
        {"a picture beneath that stays", [](ScrollingPage& t) { t.page->layer()->setContents(picture(3, 480, 320)); },
         {0, 40}},
        {"a gradient inside the clip beneath the content",
         [](ScrollingPage& t) {
             auto glow = std::make_shared<View>(Rect(0, 0, 440, 270));
             glow->layer()->setContents(picture(5, 44, 27));
             glow->layer()->setOpacity(0.5);
             t.clip->addSubviewPositioned(glow, false, nullptr);
         },
         {0, 40}},
        {"a translucent page over the window's colour", [](ScrollingPage& t) {
             t.page->layer()->setBackgroundColor(Color::sRGB(0.93, 0.93, 0.95, 0.6));
             t.window->contentView()->layer()->setContents(picture(8, 48, 32));
         },
         {0, 40}, false, 1},
        {"half a pixel", [](ScrollingPage&) {}, {0, 40.5}},
        {"a fading page", [](ScrollingPage& t) { t.page->layer()->setOpacity(0.9); }, {0, 40}},
        {"a moving page", [](ScrollingPage& t) { t.page->setFrameOrigin({0, 0.25}); }, {0, 40}},
        {"a rounded clip", [](ScrollingPage& t) { t.clip->layer()->setCornerRadius(12); }, {0, 40}},
        {"a translucent tint beneath that covers part of the clip",
         [](ScrollingPage& t) {
             auto tint = std::make_shared<View>(Rect(0, 0, 440, 200));
             tint->layer()->setBackgroundColor(Color::sRGB(0.2, 0.4, 0.9, 0.35));
             t.clip->addSubviewPositioned(tint, false, nullptr);
         },
         {0, 40}},
        {"a clear fill beneath with a border",
         [](ScrollingPage& t) {
             auto fill = std::make_shared<View>(Rect(0, 0, 440, 270));
             fill->layer()->setBorderWidth(3);
             fill->layer()->setBorderColor(Color::sRGB(0.8, 0.2, 0.2, 1));
             t.clip->addSubviewPositioned(fill, false, nullptr);
         },
         {0, 40}},
        {"a translucent tint beneath with rounded corners",
         [](ScrollingPage& t) {
             auto tint = std::make_shared<View>(Rect(0, 0, 440, 270));
             tint->layer()->setBackgroundColor(Color::sRGB(0.2, 0.4, 0.9, 0.35));
             tint->layer()->setCornerRadius(16);
             t.clip->addSubviewPositioned(tint, false, nullptr);
         },
         {0, 40}},
        {"the document's bounds moving with it", [](ScrollingPage&) {}, {0, 40}},
        {"a mask around the clip that is fading",
         [](ScrollingPage& t) {
             t.maskClip(softEdges(440, 270, 12));
             t.clip->superview()->subviews().back()->layer()->setOpacity(0.5);
         },
         {0, 40}},
        {"a mask around the clip drawn as a layer of its own",
         [](ScrollingPage& t) {
             t.maskClip(softEdges(440, 270, 12));
             auto group = t.clip->superview();
             auto bare = Layer::make();
             bare->setContents(softEdges(440, 270, 12));
             bare->setFrame(Rect(0, 0, 440, 270));
             group->layer()->setMask(bare);
         },
         {0, 40}},
        {"a scaled page",
         [](ScrollingPage& t) { t.page->layer()->setTransform(graphics::AffineTransform::scale(0.98, 0.98)); },
         {0, 40}},
        // The move repaints where the cards were and are (the document draws nothing of its own),
        // which leaves part of the masked group as it was: its raster is brought up to date there.
        {"half a pixel inside a soft-edged mask", [](ScrollingPage& t) { t.maskClip(softEdges(440, 270, 12)); },
         {0, 40.5}},
        {"a soft-edged mask that animates (at a steady value)",
         [](ScrollingPage& t) {
             t.maskClip(softEdges(440, 270, 12));
             auto animation = Animation::basic(LayerProperty::opacity, 1.0, 30.0, TimingFunction::linear());
             animation.from = 1.0;
             t.clip->superview()->subviews().back()->layer()->addAnimation(animation, "steady");
         },
         {0, 40}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        cards.clear();
        SetUp();
        c.arrange(*this);
        settle();
        window->resetRepaintStatistics();
        scrollTo(c.offset);
        if (std::string(c.name) == "a moving page") {
            page->setFrameOrigin({0, 0});
        }
        if (std::string(c.name) == "the document's bounds moving with it") {
            document->setBoundsOrigin({0, 17});
        }
        const auto rastersBefore = Renderer::statistics();
        settle();
        EXPECT_EQ(window->repaintStatistics().shifts, 0u);
        EXPECT_GE(window->repaintStatistics().paints, 1u);
        if (c.groupDrawnWhole) {
            EXPECT_EQ(Renderer::statistics().rastersUpdated, rastersBefore.rastersUpdated);
        }
        // A group around the clip (a fading page) may still be brought up to date where the
        // damage says: painted again from its kept raster it shows what a full repaint does.
        const auto painted = window->grabScreenImage();
        const auto kept = repaintFromKeptRasters();
        EXPECT_EQ(differingPixels(painted, kept, c.tolerance), 0);
        const auto full = fullRepaint();
        EXPECT_EQ(differingPixels(painted, full, c.tolerance), 0);
    }
}

// A document that moves again with nothing beneath it changed takes where it drew from its last
// move, carried by the move, instead of walking its cards: a move that cannot shift (half a pixel)
// repaints exactly what it repaints when the cards are walked, with the same pixels.
TEST_F(ScrollingPage, AMoveAgainCarriesTheOldRectangleOfTheLastMove) {
    struct Seen {
        double area = 0;
        graphics::Rect bounds;
        graphics::Image picture;
    };
    auto halfPixelMove = [&](std::uint64_t carried) {
        window->resetRepaintStatistics();
        scrollTo({0, 120.5});
        settle();
        const auto& repaints = window->repaintStatistics();
        EXPECT_EQ(repaints.shifts, 0u);
        EXPECT_EQ(repaints.carriedMoves, carried);
        return Seen{repaints.lastArea, repaints.lastBounds, window->grabScreenImage()};
    };
    // The indicator moves inside the clip too: out of the way, the counts are the document's.
    indicator->removeFromSuperview();
    settle();
    // Scrolled by steps to 80, the last step carried from the one before.
    window->resetRepaintStatistics();
    scrollTo({0, 40});
    settle();
    EXPECT_EQ(window->repaintStatistics().carriedMoves, 0u);
    scrollTo({0, 80});
    settle();
    EXPECT_EQ(window->repaintStatistics().carriedMoves, 1u);
    EXPECT_EQ(window->repaintStatistics().shifts, 2u);
    const Seen carried = halfPixelMove(1);
    EXPECT_EQ(differingPixels(carried.picture, fullRepaint()), 0);
    // Shown at 80 to begin with: the same move finds the old rectangle by the walk.
    TearDown();
    cards.clear();
    startOffset = {0, 80};
    SetUp();
    indicator->removeFromSuperview();
    settle();
    const Seen walked = halfPixelMove(0);
    EXPECT_EQ(carried.area, walked.area);
    EXPECT_EQ(carried.bounds, walked.bounds);
    EXPECT_EQ(differingPixels(carried.picture, walked.picture), 0);
}

// What changes what the document draws, its size, or how it is placed in the window makes the next
// move walk the cards again; the picture is the full repaint's throughout.
TEST_F(ScrollingPage, AChangeBeneathOrAroundTheDocumentWalksItsCardsAgain) {
    struct Case {
        const char* name;
        std::function<void(ScrollingPage&)> change; // between the two moves
        Point second;                               // the second move's offset
    };
    const std::vector<Case> cases = {
        {"a card moved in the document",
         [](ScrollingPage& t) { t.cards[4]->setFrameOrigin({300, 20}); }, {0, 80.5}},
        {"a card hidden", [](ScrollingPage& t) { t.cards[1]->setHidden(true); }, {0, 80.5}},
        {"a card's shadow grown", [](ScrollingPage& t) { t.cards[0]->layer()->setShadowRadius(30); }, {0, 80}},
        {"a card added",
         [](ScrollingPage& t) {
             auto added = std::make_shared<View>(Rect(154, 80, 128, 110));
             added->layer()->setContents(picture(42));
             t.document->addSubview(added);
         },
         {0, 80.5}},
        {"the document resized", [](ScrollingPage& t) { t.document->setFrameSize({440, 1500}); }, {0, 80.5}},
        {"a card animating",
         [](ScrollingPage& t) {
             auto animation = Animation::basic(LayerProperty::opacity, 1.0, 30.0, TimingFunction::linear());
             animation.from = 0.5;
             t.cards[3]->layer()->addAnimation(animation, "fade");
         },
         {0, 80.5}},
        {"the page scaled", [](ScrollingPage& t) {
             t.page->layer()->setTransform(graphics::AffineTransform::scale(0.98, 0.98));
         },
         {0, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        cards.clear();
        SetUp();
        indicator->removeFromSuperview();
        scrollTo({0, 40});
        settle();
        c.change(*this);
        settle();
        window->resetRepaintStatistics();
        scrollTo(c.second);
        settle();
        EXPECT_EQ(window->repaintStatistics().carriedMoves, 0u);
        const auto painted = window->grabScreenImage();
        EXPECT_EQ(differingPixels(painted, fullRepaint()), 0);
    }
}

// A round in which the document scrolls (its pixels shifted) while cards inside it move, a new one
// comes in wrapped in a chain of plain views (each new, so each reports its change) and a view
// inside a moved card moves too: each change inside another is walked once, from the outermost
// changed layer that reports its whole subtree, and the document's shift is no such layer. The
// frame equals a full repaint, with the nested changes walked or not.
TEST_F(ScrollingPage, ChangesInsideChangedViewsDuringAShiftRepaintWhatAFullRepaintShows) {
    auto wrapped = [](Rect frame, int seed) {
        auto outer = std::make_shared<View>(frame);
        auto middle = std::make_shared<View>(Rect(0, 0, frame.width(), frame.height()));
        auto inner = std::make_shared<View>(Rect(0, 0, frame.width(), frame.height()));
        inner->layer()->setContents(picture(seed));
        inner->layer()->setContentsGravity(ContentsGravity::resizeAspectFill);
        inner->layer()->setShadowOpacity(0.4);
        inner->layer()->setShadowRadius(5);
        middle->addSubview(inner);
        outer->addSubview(middle);
        return outer;
    };
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "nested changes walked" : "only the outermost walked");
        detail::setReportsNestedChanges(nested);
        TearDown();
        cards.clear();
        SetUp();
        indicator->removeFromSuperview();
        scrollTo({0, 40});
        settle();
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            window->resetRepaintStatistics();
            scrollTo({0, 60.0 + 20 * round});
            // Moves of whole cards and of a view inside a moved card, a card in a new chain.
            cards[4 + round]->setFrameOrigin({cards[4 + round]->frame().origin.x + 71, 150.0 + 40 * round});
            auto& face = *cards[7 + round]->subviews().front();
            face.subviews().front()->setFrameOrigin({-12.0 - 4 * round, 6});
            cards[7 + round]->setFrameOrigin({20.0 + 30 * round, cards[7 + round]->frame().origin.y + 24});
            document->addSubview(wrapped(Rect(160.0 + 25 * round, 120.0 + 35 * round, 110, 90), 50 + round));
            settle();
            EXPECT_EQ(window->repaintStatistics().paints, 1u);
            EXPECT_EQ(window->repaintStatistics().shifts, 1u);
            const auto painted = window->grabScreenImage();
            EXPECT_EQ(differingPixels(painted, fullRepaint()), 0);
        }
    }
    detail::setReportsNestedChanges(std::nullopt);
}

} // namespace
} // namespace platform::ui
