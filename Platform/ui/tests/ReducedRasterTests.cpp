// A layer of reduced raster resolution makes its raster (it and its subtree) at its share of the
// resolution and scales it up smoothly as it is drawn: soft content looks as it does at full
// resolution, for a fraction of the pixels, and a kept raster is not scaled up again.

#include "Platform/ui/Layer.hpp"
#include "Platform/ui/RasterResolution.hpp"
#include "Platform/ui/RenderBands.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

std::shared_ptr<View> colored(Rect frame, Color color) {
    auto view = std::make_shared<View>(frame);
    view->layer()->setBackgroundColor(color);
    return view;
}

// Over a white root of 160 x 120 points: a group made at `share` of the resolution holding four
// bands of colour blurred by 40 points against their own edges (nothing in it finer than a few
// pixels), at `opacity`.
struct SoftScene {
    std::shared_ptr<View> root = colored(Rect(0, 0, 160, 120), Color::white());
    std::shared_ptr<View> group = std::make_shared<View>(Rect(0, 0, 160, 120));

    SoftScene(double share, double opacity, double minimum = 0) {
        auto blurred = std::make_shared<View>(Rect(0, 0, 160, 120));
        LayerFilters filters;
        filters.blurRadius = 40;
        filters.blurOpaque = true; // no fade at the edges, which a scaled-up raster holds flat for half a pixel
        blurred->layer()->setFilters(filters);
        const Color bands[] = {Color::sRGB(0.9, 0.2, 0.1), Color::sRGB(0.1, 0.7, 0.3), Color::sRGB(0.2, 0.3, 0.9),
                               Color::sRGB(0.9, 0.8, 0.1)};
        for (int i = 0; i < 4; ++i)
            blurred->addSubview(colored(Rect(40.0 * i, 0, 40, 120), bands[i]));
        group->addSubview(blurred);
        group->layer()->setRendersAsGroup(true); // a group at full resolution too
        setRasterResolution(*group->layer(), {share, minimum});
        group->layer()->setOpacity(opacity);
        root->addSubview(group);
    }
};

int largestDifference(const graphics::Image& a, const graphics::Image& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b),
                                std::abs(p.a - q.a)});
        }
    return largest;
}

TEST(ReducedRasters, SoftContentLooksTheSameFromASixteenthOfThePixels) {
    if (!reducesRasters())
        GTEST_SKIP() << "MARIVOLT_FULL_RESOLUTION_RASTERS is set";
    for (double scale : {1.0, 2.0})
        for (double opacity : {1.0, 0.6}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", opacity " << opacity);
            SoftScene full(1, opacity), reduced(0.25, opacity);
            Renderer::resetStatistics();
            const auto expected = Renderer::renderToImage(*full.root, scale);
            const auto fullPixels = Renderer::statistics().rasterPixels;
            Renderer::resetStatistics();
            const auto upscaled = rastersUpscaled();
            const auto picture = Renderer::renderToImage(*reduced.root, scale);
            EXPECT_EQ(rastersUpscaled() - upscaled, 1u);
            EXPECT_LE(Renderer::statistics().rasterPixels * 12, fullPixels)
                << "the group and the blurred layer inside it are made at a quarter in each direction";
            ASSERT_EQ(picture.width(), expected.width());
            // Within the pictures' golden tolerance (the blur made at a quarter of the pixels
            // rounds a little differently).
            EXPECT_LE(largestDifference(picture, expected), 6);
            // The edges of the raster are scaled up too: the picture reaches the group's corners.
            const auto corner = picture.pixel(picture.width() - 1, picture.height() - 1);
            const auto expectedCorner = expected.pixel(expected.width() - 1, expected.height() - 1);
            EXPECT_NEAR(corner.b, expectedCorner.b, 6);
        }
}

TEST(ReducedRasters, AGroupDrawnSmallKeepsItsMinimumPixelsPerPoint) {
    if (!reducesRasters())
        GTEST_SKIP() << "MARIVOLT_FULL_RESOLUTION_RASTERS is set";
    // At a quarter of a pixel per point a share of a quarter would leave 10 x 8 pixels; the
    // minimum of a quarter of a pixel per point keeps the raster at the drawn resolution.
    SoftScene full(1, 1), reduced(0.25, 1, 0.25);
    const auto expected = Renderer::renderToImage(*full.root, 0.25);
    const auto upscaled = rastersUpscaled();
    const auto picture = Renderer::renderToImage(*reduced.root, 0.25);
    EXPECT_EQ(rastersUpscaled() - upscaled, 0u);
    EXPECT_EQ(largestDifference(picture, expected), 0);
    // At one pixel per point the share rules: half a pixel per point, scaled up.
    SoftScene atOne(0.25, 1, 0.5);
    Renderer::renderToImage(*atOne.root, 1);
    EXPECT_EQ(rastersUpscaled() - upscaled, 1u);
}

TEST(ReducedRasters, AKeptRasterIsScaledUpOnceAndMadeAgainWhenItsContentChanges) {
    if (!reducesRasters())
        GTEST_SKIP() << "MARIVOLT_FULL_RESOLUTION_RASTERS is set";
    SoftScene scene(0.25, 1);
    const auto first = Renderer::renderToImage(*scene.root, 1);
    auto upscaled = rastersUpscaled();
    const auto again = Renderer::renderToImage(*scene.root, 1);
    EXPECT_EQ(rastersUpscaled() - upscaled, 0u) << "the raster and its scaled-up picture are kept";
    EXPECT_EQ(largestDifference(first, again), 0);

    scene.group->addSubview(colored(Rect(0, 60, 160, 60), Color::sRGB(0, 0, 0)));
    upscaled = rastersUpscaled();
    const auto changed = Renderer::renderToImage(*scene.root, 1);
    EXPECT_EQ(rastersUpscaled() - upscaled, 1u);
    EXPECT_LT(changed.pixel(80, 110).r, 10) << "the new content shows, not the kept picture";
}

TEST(ReducedRasters, AFadingGroupOfOneRasterStillMakesItsRasterReduced) {
    if (!reducesRasters())
        GTEST_SKIP() << "MARIVOLT_FULL_RESOLUTION_RASTERS is set";
    // A group only faded, holding one leaf through a plain view: at full resolution its leaf's
    // raster is drawn straight onto the root at the group's opacity. A reduced group is drawn as
    // a group, made at a quarter of the pixels and scaled up; a reduced view on the way down is
    // itself the one raster faded (scaled up once), with no raster of the group's size, and the
    // picture is byte for byte the group's, on whole pixels and between them.
    struct Case {
        bool groupReduced;
        double holderX;
    };
    for (const Case& c : {Case{true, 0}, Case{false, 0}, Case{false, 10.3}}) {
        SCOPED_TRACE(testing::Message() << (c.groupReduced ? "the group reduced" : "the view on the way down reduced")
                                        << " at x " << c.holderX);
        auto scene = [&](double share, bool asGroup) {
            auto root = colored(Rect(0, 0, 160, 120), Color::white());
            auto group = std::make_shared<View>(Rect(0, 0, 160, 120));
            group->layer()->setOpacity(0.6);
            group->layer()->setRendersAsGroup(asGroup);
            auto holder = std::make_shared<View>(Rect(c.holderX, 0, 160, 120));
            auto leaf = colored(Rect(0, 0, 160, 120), Color::sRGB(0.1, 0.7, 0.3));
            leaf->layer()->setCornerRadius(8); // a rounded background: a leaf with a raster
            holder->addSubview(leaf);
            group->addSubview(holder);
            root->addSubview(group);
            setRasterResolution(c.groupReduced ? *group->layer() : *holder->layer(), {share, 0});
            return root;
        };
        const auto full = scene(1, false), reduced = scene(0.25, false);
        const auto expected = Renderer::renderToImage(*full, 1);
        Renderer::resetStatistics();
        const auto upscaled = rastersUpscaled();
        const auto picture = Renderer::renderToImage(*reduced, 1);
        EXPECT_EQ(rastersUpscaled() - upscaled, 1u);
        EXPECT_EQ(Renderer::statistics().rasterPixels, 40u * 30u) << "one raster, of a quarter in each direction";
        // The flat colour inside, at the group's opacity (its rounded edges are scaled up).
        const auto p = picture.pixel(80, 60), q = expected.pixel(80, 60);
        EXPECT_NEAR(p.r, q.r, 2);
        EXPECT_NEAR(p.g, q.g, 2);
        EXPECT_NEAR(p.b, q.b, 2);
        if (!c.groupReduced) {
            const auto grouped = scene(0.25, true);
            EXPECT_EQ(largestDifference(picture, Renderer::renderToImage(*grouped, 1)), 0);
        }
    }
}

// A group at a quarter of the resolution, placed 12 points down a white root of `width` x
// `height` points, holding blurred bands of colour whose first band takes the colour of a `state`.
struct ChangingScene {
    std::shared_ptr<View> root;
    std::shared_ptr<View> group;
    std::shared_ptr<View> first;

    ChangingScene(double width, double height, double opacity, int state)
        : root(colored(Rect(0, 0, width, height), Color::white())),
          group(std::make_shared<View>(Rect(0, 12, width, height - 12))) {
        auto blurred = std::make_shared<View>(Rect(0, 0, width, height - 12));
        LayerFilters filters;
        filters.blurRadius = 40;
        filters.blurOpaque = true;
        blurred->layer()->setFilters(filters);
        const double band = width / 4;
        for (int i = 0; i < 4; ++i) {
            auto view = colored(Rect(band * i, 0, band, height - 12), Color::sRGB(0.2 * i, 0.7, 0.9 - 0.2 * i));
            if (i == 0)
                first = view;
            blurred->addSubview(view);
        }
        group->addSubview(blurred);
        setRasterResolution(*group->layer(), {0.25, 0});
        group->layer()->setOpacity(opacity);
        root->addSubview(group);
        set(state);
    }
    void set(int state) { first->layer()->setBackgroundColor(Color::sRGB(0.9, 0.1 + 0.3 * state, 0.2)); }
};

// Drawn through a painter clipped to `clip` (device pixels) over a grey picture, as a window's
// paint of its damage draws.
QImage drawnClipped(View& root, double scale, const QRegion& clip) {
    const auto b = root.bounds();
    QImage target(int(b.width() * scale), int(b.height() * scale), QImage::Format_ARGB32_Premultiplied);
    target.fill(QColor(90, 90, 90));
    QPainter painter(&target);
    painter.setClipRegion(clip);
    painter.scale(scale, scale);
    Renderer::renderView(painter, root, {});
    return target;
}

TEST(ReducedRasters, ARasterThatChangesAtEveryDrawingIsScaledUpAsDrawnToTheSamePixels) {
    if (!reducesRasters() || !scalesRastersAsDrawn())
        GTEST_SKIP() << "MARIVOLT_FULL_RESOLUTION_RASTERS or MARIVOLT_UPSCALE_WHOLE_RASTERS is set";
    struct Case {
        double width, height, scale, opacity;
        int threads; // 1: on the calling thread; 4: in bands of the parent's rows
    };
    const Case cases[] = {{160, 120, 1, 1, 1}, {160, 120, 2, 0.6, 1}, {1200, 400, 1, 0.6, 4},
                          {1200, 400, 2, 1, 4}, {1200, 401, 1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.scale << ", opacity "
                                        << c.opacity << ", " << c.threads << " threads");
        detail::setRenderThreads(c.threads);
        // Each state drawn by a scene of its own, whose first raster is scaled up whole.
        std::vector<graphics::Image> expected;
        for (int state = 0; state < 3; ++state) {
            ChangingScene fresh(c.width, c.height, c.opacity, state);
            expected.push_back(Renderer::renderToImage(*fresh.root, c.scale));
        }
        ChangingScene scene(c.width, c.height, c.opacity, 0);
        auto asDrawn = rastersScaledAsDrawn();
        EXPECT_EQ(largestDifference(Renderer::renderToImage(*scene.root, c.scale), expected[0]), 0);
        EXPECT_EQ(rastersScaledAsDrawn() - asDrawn, 0u) << "a layer's first raster is scaled up whole";
        for (int state : {1, 2}) {
            scene.set(state);
            asDrawn = rastersScaledAsDrawn();
            EXPECT_EQ(largestDifference(Renderer::renderToImage(*scene.root, c.scale), expected[std::size_t(state)]), 0);
            EXPECT_EQ(rastersScaledAsDrawn() - asDrawn, 1u) << "the last raster was drawn once: scaled up as drawn";
        }
        // Drawn again unchanged: scaled up whole once and kept, with the same pixels.
        auto upscaled = rastersUpscaled();
        asDrawn = rastersScaledAsDrawn();
        for (int again = 0; again < 2; ++again)
            EXPECT_EQ(largestDifference(Renderer::renderToImage(*scene.root, c.scale), expected[2]), 0);
        EXPECT_EQ(rastersUpscaled() - upscaled, 1u);
        EXPECT_EQ(rastersScaledAsDrawn() - asDrawn, 0u);

        // Through a clip (a window's damage): a band of rows, which the bands clip to, and two
        // rectangles, which they cannot (drawn on the calling thread, the rows scaled up in
        // bands); what lies outside is left as it was.
        const QRect rows(0, int(30 * c.scale), int(c.width * c.scale), int(50 * c.scale));
        const QRegion twoParts = QRegion(rows) + QRegion(int(10 * c.scale), int(90 * c.scale), int(60 * c.scale), int(15 * c.scale));
        for (const QRegion& clip : {QRegion(rows), twoParts}) {
            ChangingScene whole(c.width, c.height, c.opacity, 1);
            const QImage reference = drawnClipped(*whole.root, c.scale, clip);
            scene.set(0);
            Renderer::renderToImage(*scene.root, c.scale); // drawn once
            scene.set(1);
            asDrawn = rastersScaledAsDrawn();
            const QImage clipped = drawnClipped(*scene.root, c.scale, clip);
            EXPECT_EQ(rastersScaledAsDrawn() - asDrawn, 1u);
            EXPECT_TRUE(clipped == reference) << "the clipped drawing differs from one scaled up whole ("
                                              << clip.rectCount() << " rectangles)";
            EXPECT_EQ(clipped.pixel(5, rows.top() - 1), QColor(90, 90, 90).rgb());
            EXPECT_NE(clipped.pixel(5, rows.top() + 1), QColor(90, 90, 90).rgb());
        }
    }
    detail::setRenderThreads(0);
}

// Drawn over `target` (a grey picture when null) through a paint engine clipped to `clip`
// (device pixels), as a window's paint of what it repaints is.
QImage drawnUnderSystemClip(View& root, double scale, const QRegion& clip, const QImage& over = QImage()) {
    QImage target;
    if (over.isNull()) {
        const auto b = root.bounds();
        target = QImage(int(b.width() * scale), int(b.height() * scale), QImage::Format_ARGB32_Premultiplied);
        target.fill(QColor(90, 90, 90));
    } else {
        target = over.copy(); // its own pixels, so the painter draws through the engine clipped here
    }
    target.paintEngine()->setSystemClip(clip);
    {
        QPainter painter(&target);
        painter.scale(scale, scale);
        Renderer::renderView(painter, root, {});
    }
    target.paintEngine()->setSystemClip(QRegion());
    return target;
}

// A raster that changes at every drawing (scaled up as drawn), drawn again unchanged by a paint of
// a small part of it (a card's clip frame beside the window-wide hero atmosphere between two scroll
// steps): scaled up over that part's rows only, and not counted as drawn again, so the next raster
// of the layer is scaled up as drawn too; once such paints have reached as many rows as the raster
// has, it is scaled up whole and kept. Every picture is the one a fresh scene draws.
TEST(ReducedRasters, ARasterDrawnAgainOverAPartIsScaledUpOverThoseRowsToTheSamePixels) {
    if (!reducesRasters() || !scalesRastersAsDrawn())
        GTEST_SKIP() << "MARIVOLT_FULL_RESOLUTION_RASTERS or MARIVOLT_UPSCALE_WHOLE_RASTERS is set";
    struct Case {
        double scale;
        int threads;
    };
    for (const Case& c : {Case{1, 1}, Case{1, 4}, Case{2, 4}}) {
        SCOPED_TRACE(testing::Message() << "at " << c.scale << ", " << c.threads << " threads");
        detail::setRenderThreads(c.threads);
        detail::setScalesRepaintedPartsAsDrawn(std::nullopt);
        const double s = c.scale;
        const QRegion whole(0, 0, int(1200 * s), int(400 * s));
        // The small part: 60 x 40 points, a little off the group's pixel grid.
        const QRegion part(int(900 * s), int(203 * s), int(60 * s), int(40 * s));
        auto fresh = [&](int state, const QRegion& clip) {
            ChangingScene scene(1200, 400, 1, state);
            return drawnUnderSystemClip(*scene.root, s, clip);
        };
        ChangingScene scene(1200, 400, 1, 0);
        drawnUnderSystemClip(*scene.root, s, whole); // its first raster, scaled up whole
        scene.set(1);
        QImage shown = drawnUnderSystemClip(*scene.root, s, whole); // the next, drawn once: as drawn
        EXPECT_TRUE(shown == fresh(1, whole));

        // The part repainted, the raster unchanged: its rows alone scaled up as drawn.
        auto& counters = detail::rendererCounters();
        const QImage expectedOne = fresh(1, part);
        auto upscaled = rastersUpscaled(), asDrawn = rastersScaledAsDrawn();
        auto parts = counters.partsScaledAsDrawn, rows = counters.rowsScaledAsDrawn;
        EXPECT_TRUE(drawnUnderSystemClip(*scene.root, s, part) == expectedOne);
        EXPECT_EQ(counters.partsScaledAsDrawn - parts, 1u);
        EXPECT_EQ(rastersScaledAsDrawn() - asDrawn, 1u);
        EXPECT_EQ(rastersUpscaled() - upscaled, 1u);
        EXPECT_LE(counters.rowsScaledAsDrawn - rows, std::uint64_t(40 * s) + 1) << "the part's rows only";
        // Over the window's picture: the part as the fresh scene draws it, the rest as it was.
        const QImage expectedWhole = fresh(1, whole);
        parts = counters.partsScaledAsDrawn;
        shown = drawnUnderSystemClip(*scene.root, s, part, shown);
        EXPECT_TRUE(shown == expectedWhole);
        EXPECT_EQ(counters.partsScaledAsDrawn - parts, 1u);

        // The next raster, drawn whole, is still one of a layer that changes at every drawing.
        scene.set(2);
        const QImage expectedTwo = fresh(2, whole);
        asDrawn = rastersScaledAsDrawn();
        EXPECT_TRUE(drawnUnderSystemClip(*scene.root, s, whole) == expectedTwo);
        EXPECT_EQ(rastersScaledAsDrawn() - asDrawn, 1u);

        // Parts drawn again and again: scaled up as drawn until they have reached the raster's
        // rows, then once whole and kept.
        const QImage expectedPart = fresh(2, part);
        upscaled = rastersUpscaled();
        asDrawn = rastersScaledAsDrawn();
        int drawings = 0;
        while (rastersUpscaled() - upscaled == rastersScaledAsDrawn() - asDrawn && drawings < 100) {
            ASSERT_TRUE(drawnUnderSystemClip(*scene.root, s, part) == expectedPart) << "drawing " << drawings;
            ++drawings;
        }
        EXPECT_GE(drawings, 8) << "388 rows of the raster, 40 a part";
        EXPECT_LE(drawings, 12);
        upscaled = rastersUpscaled();
        for (int again = 0; again < 3; ++again)
            EXPECT_TRUE(drawnUnderSystemClip(*scene.root, s, part) == expectedPart);
        EXPECT_EQ(rastersUpscaled() - upscaled, 0u) << "kept scaled up";

        // A part of more than half of its rows (the hero's clip with a card settling back further
        // down): as drawn too, and the layer's next raster still one that changes at every
        // drawing. Under the old rule (at most half) the part scales the raster up whole and
        // the next raster is scaled up whole.
        const QRegion largePart(int(100 * s), int(30 * s), int(1000 * s), int(300 * s));
        for (bool onlySmall : {false, true}) {
            SCOPED_TRACE(onlySmall ? "only parts of at most half the rows" : "any part");
            detail::setScalesOnlySmallPartsAsDrawn(onlySmall);
            for (int state : {0, 1})
                scene.set(state), drawnUnderSystemClip(*scene.root, s, whole);
            const QImage expectedLarge = fresh(1, largePart);
            parts = counters.partsScaledAsDrawn;
            EXPECT_TRUE(drawnUnderSystemClip(*scene.root, s, largePart) == expectedLarge);
            EXPECT_EQ(counters.partsScaledAsDrawn - parts, onlySmall ? 0u : 1u);
            scene.set(2);
            asDrawn = rastersScaledAsDrawn();
            upscaled = rastersUpscaled();
            EXPECT_TRUE(drawnUnderSystemClip(*scene.root, s, whole) == expectedTwo);
            EXPECT_EQ(rastersScaledAsDrawn() - asDrawn, onlySmall ? 0u : 1u);
            EXPECT_EQ(rastersUpscaled() - upscaled, 1u);
            // A second such part reaches more rows than the raster has: scaled up whole and kept.
            if (!onlySmall) {
                const QImage expectedLargeTwo = fresh(2, largePart);
                EXPECT_TRUE(drawnUnderSystemClip(*scene.root, s, largePart) == expectedLargeTwo);
                parts = counters.partsScaledAsDrawn;
                upscaled = rastersUpscaled();
                EXPECT_TRUE(drawnUnderSystemClip(*scene.root, s, largePart) == expectedLargeTwo);
                EXPECT_EQ(counters.partsScaledAsDrawn - parts, 0u);
                EXPECT_EQ(rastersUpscaled() - upscaled, 1u);
                upscaled = rastersUpscaled();
                EXPECT_TRUE(drawnUnderSystemClip(*scene.root, s, largePart) == expectedLargeTwo);
                EXPECT_EQ(rastersUpscaled() - upscaled, 0u) << "kept scaled up";
            }
        }
        detail::setScalesOnlySmallPartsAsDrawn(std::nullopt);

        // The old way: the part repainted scales the unchanged raster up whole, the same picture.
        detail::setScalesRepaintedPartsAsDrawn(false);
        for (int state : {0, 1}) {
            scene.set(state);
            drawnUnderSystemClip(*scene.root, s, whole);
        }
        upscaled = rastersUpscaled();
        asDrawn = rastersScaledAsDrawn();
        const QImage expectedOld = fresh(1, part);
        upscaled = rastersUpscaled();
        EXPECT_TRUE(drawnUnderSystemClip(*scene.root, s, part) == expectedOld);
        EXPECT_EQ(rastersUpscaled() - upscaled, 1u);
        EXPECT_EQ(rastersScaledAsDrawn() - asDrawn, 0u);
    }
    detail::setScalesRepaintedPartsAsDrawn(std::nullopt);
    detail::setRenderThreads(0);
}

// A row of the scale-up is the same with every kernel, one channel (or pixel) at a time, eight
// channels (two pixels) at a time with SSE2 and (where the processor has it, as the renderer then
// uses) sixteen channels (four pixels) with AVX2: the widening of a source row for shares and
// widths that leave each wider kernel a tail, and the blend of two widened rows for every weight,
// channel values up to the largest a widened row holds.
TEST(ReducedRasters, ARowOfTheScaleUpIsTheSameWithEveryKernel) {
    std::uint32_t seed = 3;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<int> kernels{1};
    if (detail::blendsUpscaledRowsWithAvx2())
        kernels.push_back(2);
    struct Widening {
        int sourceWidth, width;
        double share;
    };
    for (const Widening& c : {Widening{640, 2560, 0.25}, Widening{37, 150, 0.25}, Widening{101, 202, 0.5},
                              Widening{3, 11, 0.25}, Widening{2, 7, 0.3}, Widening{1, 4, 0.25}}) {
        std::vector<std::uint8_t> row(4 * std::size_t(c.sourceWidth) + 8);
        for (auto& b : row)
            b = std::uint8_t(next() >> 24);
        std::vector<std::uint16_t> plain(4 * std::size_t(c.width));
        detail::widenRowWith(row.data(), c.sourceWidth, c.width, c.share, plain.data(), 0);
        for (int kernel : kernels) {
            std::vector<std::uint16_t> wide(plain.size(), 0xcdcd);
            detail::widenRowWith(row.data(), c.sourceWidth, c.width, c.share, wide.data(), kernel);
            EXPECT_EQ(wide, plain) << c.sourceWidth << " to " << c.width << ", kernel " << kernel;
        }
    }
    for (const std::size_t channels : {4u, 36u, 40u, 68u, 4u * 2560u + 12u}) {
        std::vector<std::uint16_t> upper(channels), lower(channels);
        for (std::size_t i = 0; i < channels; ++i) {
            // Mostly anything up to 255 * 256, and now and then either end.
            const std::uint32_t r = next() >> 16;
            upper[i] = std::uint16_t(r % 16 == 0 ? 0 : r % 16 == 1 ? 65280 : r % 65281);
            lower[i] = std::uint16_t((next() >> 16) % 65281);
        }
        for (std::uint32_t weight = 0; weight < 256; ++weight) {
            std::vector<std::uint8_t> plain(channels);
            detail::blendWidenedRowsWith(upper.data(), lower.data(), weight, plain.data(), channels, 0);
            for (int kernel : kernels) {
                std::vector<std::uint8_t> wide(channels, 0xcd);
                detail::blendWidenedRowsWith(upper.data(), lower.data(), weight, wide.data(), channels, kernel);
                ASSERT_EQ(wide, plain) << channels << " channels, weight " << weight << ", kernel " << kernel;
            }
        }
    }
}

} // namespace
} // namespace platform::ui
