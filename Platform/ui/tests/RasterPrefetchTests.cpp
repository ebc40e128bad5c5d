// Rasters made before they show: the cards within a clip view's prefetch margin get their kept
// rasters and caption blurs ahead of time, a budget of pixels at a time, so scrolling them in
// draws nothing anew; nothing beyond the margin is made, what could not be kept is not made
// again and again, and the picture is the one drawn from scratch.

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

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

std::shared_ptr<graphics::Image> picture(int seed, std::uint8_t alpha) {
    auto image = std::make_shared<graphics::Image>(160, 100, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < image->height(); ++y) {
        for (int x = 0; x < image->width(); ++x) {
            bool stripe = (x / 9 + seed) % 3 == 0;
            image->setPixel(x, y,
                            {std::uint8_t(stripe ? 240 : x), std::uint8_t((y * 2 + seed * 40) % 256),
                             std::uint8_t(70 + seed * 19 % 150), alpha});
        }
    }
    return image;
}

int differingPixels(const graphics::Image& a, const graphics::Image& b, int tolerance) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return a.width() * a.height() + 1;
    }
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            auto p = a.pixel(x, y), q = b.pixel(x, y);
            differing += std::abs(p.r - q.r) > tolerance || std::abs(p.g - q.g) > tolerance ||
                         std::abs(p.b - q.b) > tolerance || std::abs(p.a - q.a) > tolerance;
        }
    }
    return differing;
}

/// A fixture's root view, drawn with the renderer's caches (as a window draws) or afresh.
class DrawsRoot : public ::testing::Test {
protected:
    std::shared_ptr<View> root;

    graphics::Image draw() { return Renderer::renderToImage(*root, 1, Color::white()); }
    // The root as a borderless window's content, once the window is exposed.
    std::shared_ptr<Window> shownInWindow() {
        const auto frame = root->frame();
        auto window = Window::make(Rect(0, 0, frame.width(), frame.height()), StyleMask::borderless);
        window->contentView()->addSubview(root);
        window->orderFront();
        for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return window;
    }
    graphics::Image afresh() {
        Renderer::Options fresh;
        fresh.usesCaches = false;
        return Renderer::renderToImage(*root, 1, Color::white(), fresh);
    }
};

/// A 400 x 240 view over a background picture with a clip view of the same size that prepares
/// 100 points around it, scrolling rows of three cards (rounded thumbnail, a caption of the
/// ultra-thin material with a title) 120 points apart: rows 0 and 1 show, row 2 (at 256) lies
/// in the margin, rows 3 and on beyond it.
class Prefetch : public DrawsRoot {
protected:
    static constexpr double kWidth = 400, kHeight = 240, kRowPitch = 120;
    std::shared_ptr<View> clip, document;
    std::vector<std::shared_ptr<View>> cards;

    void build(std::uint8_t thumbnailAlpha = 255, double cardWidth = 110.5) {
        root = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
        auto background = std::make_shared<View>(root->bounds());
        background->layer()->setContents(picture(11, 255));
        root->addSubview(background);
        clip = std::make_shared<View>(root->bounds());
        clip->layer()->setMasksToBounds(true);
        clip->setPrefetchMargin(100);
        root->addSubview(clip);
        document = std::make_shared<View>(Rect(0, 0, kWidth, 6 * kRowPitch));
        clip->addSubview(document);
        for (int i = 0; i < 18; ++i) {
            Rect frame(16 + (i % 3) * 126.25, 16 + (i / 3) * kRowPitch, cardWidth, 70);
            auto card = std::make_shared<View>(frame);
            Path outline;
            outline.addRoundedRect(Rect(0, 0, cardWidth, 70), CornerRadii::all(12), CornerStyle::continuous);
            card->layer()->setClipPath(outline);
            auto thumb = std::make_shared<View>(Rect(0, 0, cardWidth, 70));
            thumb->layer()->setContents(picture(i, thumbnailAlpha));
            thumb->layer()->setContentsGravity(ContentsGravity::resizeAspectFill);
            card->addSubview(thumb);
            auto band = std::make_shared<View>(Rect(0, 44, cardWidth, 26));
            band->layer()->setBackdrop(materialBackdrop(MaterialKind::ultraThin, false));
            auto title = std::make_shared<Label>("Card " + std::to_string(i));
            title->setTextColor(Color::black());
            title->setFrame(Rect(8, 4, 90, 18));
            band->addSubview(title);
            card->addSubview(band);
            document->addSubview(card);
            cards.push_back(card);
        }
    }

    std::uint64_t prepare(std::uint64_t budget) {
        return Renderer::prepareAhead(*root, 1, budget, Renderer::Options{});
    }
};

TEST_F(Prefetch, TheRowInTheMarginIsMadeAheadAndScrollsInWithNothingMadeAnew) {
    build();
    draw();
    Renderer::resetStatistics();
    EXPECT_GT(prepare(1 << 30), 0u);
    // Row 2 only, one caption per card; rows 3 and on lie beyond the margin.
    EXPECT_EQ(Renderer::statistics().rastersPrepared, 3u);
    EXPECT_EQ(Renderer::statistics().backdropsMade, 3u);
    Renderer::resetStatistics();
    EXPECT_EQ(prepare(1 << 30), 0u) << "made already";
    EXPECT_EQ(Renderer::statistics().rastersMade, 0u);

    // Row 2 scrolls in (and row 0 half out): drawn from what was made ahead.
    document->setFrameOrigin({0, -100});
    Renderer::resetStatistics();
    auto shown = draw();
    EXPECT_EQ(Renderer::statistics().backdropsMade, 0u);
    EXPECT_EQ(Renderer::statistics().rastersMade, 0u);
    EXPECT_GT(Renderer::statistics().rastersReused, 0u);
    EXPECT_LE(differingPixels(shown, afresh(), 2), int(kWidth * kHeight * 0.001));

    // The margin moved on: row 3 (at 376, 276 in the clip) is made now, row 4 not yet.
    Renderer::resetStatistics();
    prepare(1 << 30);
    EXPECT_EQ(Renderer::statistics().rastersPrepared, 3u);
}

// Another tree outside any window with a prefetch margin of its own (a second drawing made
// offscreen, as a bench or a thumbnail renderer does) is not under this root: the pass leaves
// it alone and makes this root's margin as before.
TEST_F(Prefetch, AClipOfAnotherTreeOutsideAnyWindowIsLeftAlone) {
    auto otherRoot = std::make_shared<View>(Rect(0, 0, 200, 100));
    auto otherClip = std::make_shared<View>(Rect(0, 0, 200, 100));
    otherClip->layer()->setMasksToBounds(true);
    otherClip->setPrefetchMargin(50);
    otherRoot->addSubview(otherClip);
    auto otherCard = std::make_shared<View>(Rect(10, 120, 80, 40));
    Path outline;
    outline.addRoundedRect(Rect(0, 0, 80, 40), CornerRadii::all(8), CornerStyle::continuous);
    otherCard->layer()->setClipPath(outline);
    auto otherThumb = std::make_shared<View>(Rect(0, 0, 80, 40));
    otherThumb->layer()->setContents(picture(3, 255));
    otherCard->addSubview(otherThumb);
    otherClip->addSubview(otherCard);
    build();
    draw();
    Renderer::resetStatistics();
    EXPECT_GT(prepare(1 << 30), 0u);
    EXPECT_EQ(Renderer::statistics().rastersPrepared, 3u) << "row 2 of this root only";
    // And the other way round: the other root's pass leaves this root's clip alone.
    Renderer::resetStatistics();
    Renderer::prepareAhead(*otherRoot, 1, 1 << 30, Renderer::Options{});
    EXPECT_EQ(Renderer::statistics().rastersPrepared, 1u) << "the other root's card in its margin";
}

TEST_F(Prefetch, EachPassSpendsItsBudgetAndTheFirstNodeAlways) {
    build();
    draw();
    // A budget of one card's pixels at a time: one card per pass, whatever its size.
    for (std::uint64_t budget : {std::uint64_t(1), std::uint64_t(111 * 70)}) {
        SCOPED_TRACE(budget);
        for (auto& card : cards) {
            card->layer()->discardRenderCache();
        }
        for (int pass = 0; pass < 3; ++pass) {
            Renderer::resetStatistics();
            const auto spent = prepare(budget);
            // The card's own raster and the caption's inside it: every raster the pass made.
            EXPECT_EQ(spent, Renderer::statistics().rasterPixels);
            EXPECT_GT(spent, std::uint64_t(111 * 70));
            EXPECT_EQ(Renderer::statistics().rastersPrepared, 1u);
        }
        Renderer::resetStatistics();
        EXPECT_EQ(prepare(budget), 0u) << "the row is made";
    }
}

// A pass is charged the rasters made inside the nodes it makes ahead (a card's caption inside
// the card's raster), not only each node's own: a budget of two cards' own rasters makes one
// card and its caption a pass, where counting the cards' rasters alone made two cards and
// their captions, more than the budget.
TEST_F(Prefetch, APassIsChargedTheRastersMadeInsideTheNodesItMakes) {
    build();
    draw();
    const std::uint64_t twoCards = 2 * 111 * 70;
    for (int pass = 0; pass < 3; ++pass) {
        Renderer::resetStatistics();
        const auto spent = prepare(twoCards);
        EXPECT_EQ(Renderer::statistics().rastersPrepared, 1u);
        EXPECT_EQ(spent, Renderer::statistics().rasterPixels);
        EXPECT_LE(spent, twoCards);
    }
    Renderer::resetStatistics();
    EXPECT_EQ(prepare(twoCards), 0u) << "the row is made";
}

TEST_F(Prefetch, ACardThatReadsWhatLiesOutsideItIsNotMadeAheadOverAndOver) {
    // See-through thumbnails: the captions blur the background through them, which only the
    // real drawing has, so nothing of those cards is kept from a pass ahead of need.
    build(150);
    draw();
    Renderer::resetStatistics();
    prepare(1 << 30);
    EXPECT_EQ(Renderer::statistics().rastersPrepared, 0u);
    Renderer::resetStatistics();
    EXPECT_EQ(prepare(1 << 30), 0u) << "tried once while nothing changes";
    EXPECT_EQ(Renderer::statistics().backdropsMade, 0u);

    document->setFrameOrigin({0, -100});
    Renderer::resetStatistics();
    auto shown = draw();
    EXPECT_EQ(Renderer::statistics().backdropsMade, 6u) << "rows 1 and 2, blurred over what is there now";
    EXPECT_LE(differingPixels(shown, afresh(), 2), int(kWidth * kHeight * 0.001));
}

TEST_F(Prefetch, ACardKnownToReadWhatLiesBeneathItIsNotMadeAheadWhenItChanges) {
    // See-through thumbnails: drawn once where they show, the cards of row 2 are known to blur
    // what lies beneath them. Changed back in the margin, a pass would make them over its
    // stand-in surface, keep nothing, and cost the next frame as much.
    build(150);
    document->setFrameOrigin({0, -100}); // row 2 shows
    draw();
    document->setFrameOrigin({0, 0}); // and lies in the margin again
    draw();
    for (int i = 6; i < 9; ++i) {
        cards[std::size_t(i)]->subviews()[1]->layer()->setBackgroundColor(Color::sRGB(1, 1, 1, 0.1));
    }
    Renderer::resetStatistics();
    EXPECT_EQ(prepare(1 << 30), 0u);
    EXPECT_EQ(Renderer::statistics().rastersMade, 0u);
    EXPECT_EQ(Renderer::statistics().backdropsMade, 0u);
    // Scrolled in, they are drawn as they are now.
    document->setFrameOrigin({0, -100});
    auto shown = draw();
    EXPECT_LE(differingPixels(shown, afresh(), 2), int(kWidth * kHeight * 0.001));
}

void settle() {
    for (int i = 0; i < 4; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

TEST_F(Prefetch, AWindowMakesTheRowsAboutToComeInAfterEachPaint) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    build();
    auto window = shownInWindow();
    settle();
    // Down a row in steps of 30 points: every card that comes in was made a frame or more
    // before, so the frames blur only the captions of cards entering the margin.
    for (int step = 1; step <= 8; ++step) {
        SCOPED_TRACE(step);
        Renderer::resetStatistics();
        window->resetRepaintStatistics();
        document->setFrameOrigin({0, -30.0 * step});
        clock.advance(std::chrono::microseconds(16667));
        settle();
        ASSERT_EQ(window->repaintStatistics().paints, 1u);
        EXPECT_EQ(Renderer::statistics().backdropsMade, Renderer::statistics().rastersPrepared);
    }
    EXPECT_LE(differingPixels(window->grabScreenImage(), afresh(), 2), int(kWidth * kHeight * 0.001));
    window->close();
}

} // namespace
} // namespace platform::ui

namespace platform::ui {
namespace {

/// A 400 x 240 view over a background picture with a panel hidden at opacity 0 (a group of a
/// picture and a title, as a page's shelf canvas waits for its reveal) and, inside it, a
/// caption of its own raster: the panel fades in with nothing else changing.
class HiddenPrefetch : public DrawsRoot {
public:
    static constexpr double kWidth = 400, kHeight = 240;
    std::shared_ptr<View> panel, caption;
    std::shared_ptr<Label> title;

    void build(Rect panelFrame = Rect(20, 30, 300, 160)) {
        root = std::make_shared<View>(Rect(0, 0, kWidth, kHeight));
        auto background = std::make_shared<View>(root->bounds());
        background->layer()->setContents(picture(11, 255));
        root->addSubview(background);
        panel = std::make_shared<View>(panelFrame);
        panel->layer()->setRendersAsGroup(true);
        panel->layer()->setOpacity(0);
        auto thumb = std::make_shared<View>(Rect(0, 0, 300, 160));
        thumb->layer()->setContents(picture(3, 255));
        thumb->layer()->setContentsGravity(ContentsGravity::resizeAspectFill);
        panel->addSubview(thumb);
        caption = std::make_shared<View>(Rect(10, 110, 200, 40));
        caption->layer()->setRendersAsGroup(true);
        caption->layer()->setBackgroundColor(Color(0.1, 0.2, 0.6, 0.8));
        title = std::make_shared<Label>("Hidden");
        title->setTextColor(Color::white());
        title->setFrame(Rect(8, 8, 150, 20));
        caption->addSubview(title);
        panel->addSubview(caption);
        root->addSubview(panel);
    }

    std::uint64_t prepare(std::uint64_t budget = 1 << 30) {
        return Renderer::prepareAhead(*root, 1, budget, Renderer::Options{}, true);
    }
};

TEST_F(HiddenPrefetch, AViewHiddenByOpacityIsMadeAheadOnceAndFadesInWithNothingMadeAnew) {
    build();
    draw();
    Renderer::resetStatistics();
    EXPECT_GT(prepare(), 0u);
    EXPECT_EQ(Renderer::statistics().hiddenPreparations, 1u);
    EXPECT_EQ(Renderer::statistics().rastersPrepared, 1u) << "the panel, its caption made inside it";
    Renderer::resetStatistics();
    EXPECT_EQ(prepare(), 0u) << "made already: the passes stop";
    EXPECT_EQ(Renderer::statistics().rastersMade, 0u);

    // Each step of the fade shows what was made ahead: the same pixels as drawn from scratch.
    for (double opacity : {0.05, 0.5, 0.999}) {
        SCOPED_TRACE(opacity);
        panel->layer()->setOpacity(opacity);
        Renderer::resetStatistics();
        auto shown = draw();
        EXPECT_EQ(Renderer::statistics().rastersMade, 0u);
        EXPECT_EQ(differingPixels(shown, afresh(), 1), 0);
    }
}

TEST_F(HiddenPrefetch, AWindowAtRestMakesTheHiddenPanelAheadAndThenDoesNothing) {
    build();
    auto window = shownInWindow();
    auto rest = [](int ms) {
        core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(ms));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        core::MainExecutor::shared().runUntilIdle();
    };
    rest(50);
    Renderer::resetStatistics();
    rest(400);
    EXPECT_EQ(Renderer::statistics().hiddenPreparations, 1u);
    // Resting on, nothing more is made and nothing is queued.
    Renderer::resetStatistics();
    rest(400);
    EXPECT_EQ(Renderer::statistics().rastersMade, 0u);
    EXPECT_FALSE(core::MainExecutor::shared().hasPending());

    window->resetRepaintStatistics();
    panel->layer()->setOpacity(0.5);
    rest(50);
    ASSERT_GE(window->repaintStatistics().paints, 1u);
    EXPECT_EQ(Renderer::statistics().rastersMade, 0u) << "the fade's first frame shows what was made";
    EXPECT_LE(differingPixels(window->grabScreenImage(), afresh(), 1), 0);
    window->close();
}

/// A view showing live pictures (a video's), each new picture a change of its contents.
class LivePictureView final : public View {
public:
    using View::View;
    bool hasLiveContent() const override { return true; }
};

TEST_F(HiddenPrefetch, AWindowWhoseOnlyChangesAreLivePicturesIsAtRest) {
    // A video playing in the page keeps the window painting at its frame rate; what else shows
    // is still, so the window is at rest and the hidden panel is made. A still view changing as
    // often (an animation of the page's own) keeps it from resting, as any paint did before.
    struct Case {
        const char* what;
        bool live;
        std::uint64_t hiddenPreparations;
    };
    const Case cases[] = {{"a playing video", true, 1}, {"a still view changing", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        std::shared_ptr<View> changing =
            c.live ? std::shared_ptr<View>(std::make_shared<LivePictureView>(Rect(330, 20, 60, 40)))
                   : std::make_shared<View>(Rect(330, 20, 60, 40));
        root->addSubview(changing);
        auto window = shownInWindow();
        Renderer::resetStatistics();
        window->resetRepaintStatistics();
        for (int frame = 0; frame < 24; ++frame) {
            if (c.live) {
                changing->layer()->setContents(picture(frame % 4, 255));
            } else {
                changing->layer()->setBackgroundColor(Color(0.1 * (frame % 4), 0.4, 0.5, 1));
            }
            core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(40));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        EXPECT_GE(window->repaintStatistics().paints, 12u) << "the changes painted as they came";
        EXPECT_EQ(Renderer::statistics().hiddenPreparations, c.hiddenPreparations);
        window->close();
    }
}

TEST_F(HiddenPrefetch, WhatChangesAfterItWasMadeAheadShowsAsItIsNow) {
    // The caption's text, the panel's picture, the panel's size: each after the pass, before
    // the fade; what shows is what is there now, not what was made ahead.
    const std::vector<std::function<void(HiddenPrefetch&)>> changes = {
        [](HiddenPrefetch& f) { f.title->setStringValue("Shown now"); },
        [](HiddenPrefetch& f) { f.panel->subviews().front()->layer()->setContents(picture(7, 255)); },
        [](HiddenPrefetch& f) { f.caption->layer()->setBackgroundColor(Color(0.7, 0.1, 0.1, 0.9)); },
        [](HiddenPrefetch& f) { f.panel->setFrame(Rect(20, 30, 240, 150)); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        build();
        draw();
        ASSERT_GT(prepare(), 0u);
        changes[i](*this);
        panel->layer()->setOpacity(0.5);
        EXPECT_EQ(differingPixels(draw(), afresh(), 1), 0);
    }
}

// A hidden caption of the material, its backdrop its own: what lies beneath it on the stand-in
// surface a pass draws onto is new at each pass, so the caption's raster made ahead is never the
// one a later pass could reuse. It is made once; the passes, the margin's after a paint and those
// at rest, end, and the main queue runs idle (before, each pass made the caption again and
// counted it as progress, and the queue never emptied).
TEST_F(HiddenPrefetch, ARasterThatNoPassCanReuseIsMadeOnceAndThePassesEnd) {
    auto withGlass = [this] {
        build();
        auto glass = std::make_shared<View>(Rect(150, 20, 200, 60));
        glass->layer()->setBackdrop(materialBackdrop(MaterialKind::ultraThin, false));
        glass->layer()->setOpacity(0);
        auto label = std::make_shared<Label>("Glass");
        label->setTextColor(Color::black());
        label->setFrame(Rect(8, 8, 150, 20));
        glass->addSubview(label);
        root->addSubview(glass);
        return glass;
    };
    auto glass = withGlass();
    draw();
    Renderer::resetStatistics();
    int passes = 0;
    while (passes < 50 && prepare(1) > 0) {
        ++passes;
    }
    EXPECT_LE(passes, 3);
    glass->layer()->setOpacity(0.5);
    panel->layer()->setOpacity(0.5);
    EXPECT_LE(differingPixels(draw(), afresh(), 1), 0);

    withGlass();
    auto window = shownInWindow();
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 6; ++round) {
        // Long enough for the window to count as at rest and start its passes.
        core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(200));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_LT(core::MainExecutor::shared().runUntilIdle(2000), 2000u) << "the passes never end";
    }
    EXPECT_FALSE(core::MainExecutor::shared().hasPending());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    window->close();
}

TEST_F(HiddenPrefetch, OnlyWhatLiesInTheWindowIsMadeAheadAndWithinTheByteLimit) {
    // Outside the root's frame: made when it comes in, not ahead.
    build(Rect(20, 300, 300, 160));
    draw();
    Renderer::resetStatistics();
    EXPECT_EQ(prepare(), 0u);
    EXPECT_EQ(Renderer::statistics().hiddenPreparations, 0u);

    // Hidden views of 64 MB each (4096 x 4096 pixels at 8 pixels per point): three fill the
    // limit, the fourth waits for one of them to show or go.
    build();
    std::vector<std::shared_ptr<View>> large;
    for (int i = 0; i < 4; ++i) {
        auto view = std::make_shared<View>(Rect(0, 0, 512, 512));
        view->layer()->setRendersAsGroup(true);
        view->layer()->setOpacity(0);
        view->layer()->setBackgroundColor(Color(0.2 * i, 0.5, 0.3, 1));
        root->addSubview(view);
        large.push_back(view);
    }
    Renderer::resetStatistics();
    for (int pass = 0; pass < 10 && Renderer::prepareAhead(*root, 8, 1, Renderer::Options{}, true) > 0; ++pass) {
    }
    // The panel (its picture and caption) and three of the four.
    EXPECT_EQ(Renderer::statistics().hiddenPreparations, 4u);
    large[0]->removeFromSuperview();
    large[0].reset();
    Renderer::resetStatistics();
    for (int pass = 0; pass < 10 && Renderer::prepareAhead(*root, 8, 1, Renderer::Options{}, true) > 0; ++pass) {
    }
    EXPECT_EQ(Renderer::statistics().hiddenPreparations, 1u) << "the fourth, now that one went";
    EXPECT_EQ(Renderer::statistics().rasterPixels, 4096u * 4096u);
}

} // namespace
} // namespace platform::ui
