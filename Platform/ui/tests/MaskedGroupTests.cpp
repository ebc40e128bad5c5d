// A masked group draws only the part of its content that its mask lets through: the children
// wholly under the hidden part are skipped, the picture is the same, and a backdrop inside still
// blurs what the mask hides (a subtree with one is drawn whole).

#include "Platform/ui/Animation.hpp"
#include "Platform/ui/Path.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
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

// A 40 x 80 group masked to its lower half, over an opaque root of `below`.
struct MaskedGroup {
    std::shared_ptr<View> root;
    std::shared_ptr<View> group;

    MaskedGroup(Color below, double maskResolution) {
        root = colored(Rect(0, 0, 40, 80), below);
        group = std::make_shared<View>(Rect(0, 0, 40, 80));
        auto mask = Layer::make();
        mask->setFrame(Rect(0, 0, 40, 80));
        auto shown = Layer::make();
        shown->setFrame(Rect(0, 40, 40, 40));
        shown->setBackgroundColor(Color::black());
        mask->addSublayer(shown);
        group->layer()->setMask(mask);
        group->layer()->setMaskResolution(maskResolution);
        root->addSubview(group);
    }
};

TEST(MaskedGroups, DrawOnlyWhatTheMaskShows) {
    for (double resolution : {1.0, 0.25}) {
        SCOPED_TRACE(resolution);
        MaskedGroup m(Color::white(), resolution);
        // Four bands from top to bottom; the two upper ones lie under the hidden half.
        const Color bands[] = {Color::sRGB(1, 0, 0), Color::sRGB(0, 1, 0), Color::sRGB(0, 0, 1),
                               Color::sRGB(1, 1, 0)};
        for (int i = 0; i < 4; ++i)
            m.group->addSubview(colored(Rect(0, 20.0 * i, 40, 20), bands[i]));
        Renderer::resetStatistics();
        const auto image = Renderer::renderToImage(*m.root, 1);
        EXPECT_GE(Renderer::statistics().nodesCulled, 1u) << "the top band is not drawn";
        auto rgb = [&](int y) {
            const auto p = image.pixel(20, y);
            return std::array<int, 3>{p.r, p.g, p.b};
        };
        EXPECT_EQ(rgb(5), (std::array<int, 3>{255, 255, 255}));
        EXPECT_EQ(rgb(30), (std::array<int, 3>{255, 255, 255}));
        EXPECT_EQ(rgb(50), (std::array<int, 3>{0, 0, 255}));
        EXPECT_EQ(rgb(75), (std::array<int, 3>{255, 255, 0}));
    }
}

TEST(MaskedGroups, ABackdropInsideSeesWhatTheMaskHides) {
    MaskedGroup m(Color::black(), 1);
    m.group->addSubview(colored(Rect(0, 0, 40, 40), Color::sRGB(1, 0, 0)));
    auto material = std::make_shared<View>(Rect(0, 0, 40, 80));
    material->layer()->setBackdrop(Backdrop{16, 1, Color::clear()});
    m.group->addSubview(material);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const auto image = Renderer::renderToImage(*m.root, 1);
        // Just below the mask's edge the blur brings in the red the mask hides; far below, none.
        EXPECT_GT(image.pixel(20, 42).r, 60);
        EXPECT_LT(image.pixel(20, 79).r, 20);
        EXPECT_EQ(image.pixel(20, 20).r, 0) << "hidden by the mask";
    }
}

// A material inside a group masked to its bottom fifth blurs only that part and as far above it
// as its blur reaches: a fraction of the pixels, and the same picture where the mask shows it.
TEST(MaskedGroups, ABackdropInsideIsMadeOverThePartTheMaskShows) {
    auto scene = [](double shownFrom) {
        auto root = colored(Rect(0, 0, 40, 200), Color::black());
        auto group = std::make_shared<View>(Rect(0, 0, 40, 200));
        auto mask = Layer::make();
        mask->setFrame(Rect(0, 0, 40, 200));
        auto shown = Layer::make();
        shown->setFrame(Rect(0, shownFrom, 40, 200 - shownFrom));
        shown->setBackgroundColor(Color::black());
        mask->addSublayer(shown);
        group->layer()->setMask(mask);
        const Color bands[] = {Color::sRGB(1, 0, 0), Color::sRGB(0, 1, 0), Color::sRGB(0, 0, 1),
                               Color::sRGB(1, 1, 0), Color::sRGB(0, 1, 1)};
        for (int i = 0; i < 5; ++i)
            group->addSubview(colored(Rect(0, 40.0 * i, 40, 40), bands[i]));
        auto material = std::make_shared<View>(Rect(0, 0, 40, 200));
        material->layer()->setBackdrop(Backdrop{8, 1, Color::clear()});
        group->addSubview(material);
        root->addSubview(group);
        return root;
    };
    auto whole = scene(0);
    Renderer::resetStatistics();
    const auto reference = Renderer::renderToImage(*whole, 1);
    const auto fullPixels = Renderer::statistics().backdropPixels;
    ASSERT_EQ(fullPixels, 40u * 200u);

    auto band = scene(160);
    Renderer::resetStatistics();
    const auto image = Renderer::renderToImage(*band, 1);
    const auto made = Renderer::statistics().backdropsMade;
    ASSERT_GE(made, 1u);
    EXPECT_LT(Renderer::statistics().backdropPixels / made, fullPixels / 2);
    int largest = 0;
    for (int y = 160; y < 200; ++y)
        for (int x = 0; x < 40; ++x) {
            const auto p = reference.pixel(x, y), q = image.pixel(x, y);
            largest = std::max({largest, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    EXPECT_LE(largest, 2);
    EXPECT_EQ(image.pixel(20, 100).r, 0) << "hidden by the mask";
}

// The masked group's raster is clear outside the band its mask shows: only the band is drawn
// onto the root, at one pixel per point and at a fractional scale alike.
TEST(MaskedGroups, OnlyTheShownPartOfTheRasterIsDrawnOntoItsParent) {
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        auto root = colored(Rect(0, 0, 40, 200), Color::white());
        auto group = std::make_shared<View>(Rect(0, 0, 40, 200));
        auto mask = Layer::make();
        mask->setFrame(Rect(0, 0, 40, 200));
        auto shown = Layer::make();
        shown->setFrame(Rect(0, 160, 40, 40));
        shown->setBackgroundColor(Color::black());
        mask->addSublayer(shown);
        group->layer()->setMask(mask);
        group->layer()->setOpacity(0.5); // drawn through the painter's opacity
        group->addSubview(colored(Rect(0, 0, 40, 200), Color::sRGB(0, 0, 1)));
        root->addSubview(group);
        detail::rendererCounters() = {};
        const auto image = Renderer::renderToImage(*root, scale);
        const double rasterPixels = 40 * 200 * scale * scale;
        EXPECT_LT(double(detail::rendererCounters().rasterPixelsComposited), rasterPixels / 3);
        const auto inside = image.pixel(int(20 * scale), int(180 * scale));
        EXPECT_NEAR(inside.r, 128, 2);
        EXPECT_NEAR(inside.b, 255, 1);
        const auto outside = image.pixel(int(20 * scale), int(100 * scale));
        EXPECT_EQ(outside.r, 255);
        EXPECT_EQ(outside.b, 255);
    }
}

// A mask that lets every point of the bounds through (an opaque colour over all of them: a row's
// edge fades while neither shows) cuts no more than a clip: the node is drawn in place with its
// bounds clipped, so a change inside draws only the child that changed, not the whole group.
// A mask that fades anywhere, leaves part of the bounds out or is moving still makes a group.
TEST(MaskedGroups, AMaskShowingAllOfTheBoundsIsDrawnInPlace) {
    struct Case {
        std::string name;
        Rect maskFrame;   // in the group's bounds
        Color maskColor;  // the mask's one child, filling it
        bool animating;   // the mask's child fades in
        bool drawnInPlace;
    };
    const Case cases[] = {
        {"an opaque mask over the bounds", Rect(0, 0, 40, 80), Color::black(), false, true},
        {"a larger opaque mask", Rect(-5, -5, 50, 90), Color::black(), false, true},
        {"a half-transparent mask", Rect(0, 0, 40, 80), Color::sRGB(0, 0, 0, 0.5), false, false},
        {"a mask over part of the bounds", Rect(0, 0, 40, 60), Color::black(), false, false},
        {"a mask fading in", Rect(0, 0, 40, 80), Color::black(), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = colored(Rect(0, 0, 60, 100), Color::white());
        auto group = std::make_shared<View>(Rect(10, 10, 40, 80));
        auto maskView = std::make_shared<View>(c.maskFrame);
        auto fill = colored(Rect(0, 0, c.maskFrame.width(), c.maskFrame.height()), c.maskColor);
        maskView->addSubview(fill);
        if (c.animating) {
            auto fade = Animation::basic(LayerProperty::opacity, 1.0, 10.0, TimingFunction::linear());
            fade.from = 0.0;
            fill->layer()->addAnimation(fade, "fade");
        }
        group->addSubview(maskView);
        group->layer()->setMask(maskView->layer());
        // Past both sides of the group, and two leaves that keep rasters of their own.
        group->addSubview(colored(Rect(-8, 10, 56, 20), Color::sRGB(1, 0, 0)));
        auto leaf = [](Rect frame, Color color) {
            auto v = colored(frame, color);
            v->layer()->setCornerRadius(4);
            return v;
        };
        auto first = leaf(Rect(0, 40, 20, 20), Color::sRGB(0, 0, 1));
        group->addSubview(first);
        group->addSubview(leaf(Rect(20, 40, 20, 20), Color::sRGB(0, 1, 0)));
        root->addSubview(group);

        auto image = Renderer::renderToImage(*root, 2);
        auto at = [&](double x, double y) { return image.pixel(int(x * 2), int(y * 2)); };
        if (c.maskColor.alpha >= 1 && !c.animating) {
            EXPECT_EQ(at(30, 25).r, 255); // the wide child inside
            EXPECT_EQ(at(30, 25).g, 0);
            EXPECT_EQ(at(5, 25).g, 255) << "cut at the left edge";
            EXPECT_EQ(at(55, 25).g, 255) << "cut at the right edge";
            EXPECT_EQ(at(20, 60).b, 255);
        }
        first->layer()->setBackgroundColor(Color::sRGB(1, 0, 1));
        Renderer::resetStatistics();
        image = Renderer::renderToImage(*root, 2);
        const std::uint64_t leafPixels = 40 * 40, groupPixels = 80 * 160;
        if (c.drawnInPlace) {
            EXPECT_EQ(Renderer::statistics().rastersMade, 1u);
            EXPECT_EQ(Renderer::statistics().rasterPixels, leafPixels) << "only the leaf that changed";
        } else {
            EXPECT_GE(Renderer::statistics().rasterPixels, groupPixels) << "the group is drawn again";
        }
        if (c.maskColor.alpha >= 1 && !c.animating) {
            EXPECT_EQ(at(20, 60).r, 255);
            EXPECT_EQ(at(20, 60).b, 255);
            EXPECT_EQ(at(5, 25).g, 255);
        }
    }
}

TEST(MaskedGroups, RunsAMaskShowsOrHidesWholeGiveThePixelsOfMultiplyingEveryOne) {
    // Rows of a clip on fractional pixels, a soft band, isolated 0 and 255 among partial
    // coverage, runs just shorter and just longer than those taken whole, and rows ending in one.
    std::vector<std::vector<std::uint8_t>> rows;
    auto run = [](std::vector<std::uint8_t>& row, int count, std::uint8_t a) { row.insert(row.end(), std::size_t(count), a); };
    {
        std::vector<std::uint8_t> row{102};
        run(row, 500, 255);
        row.push_back(153);
        rows.push_back(row);
    }
    {
        std::vector<std::uint8_t> row;
        run(row, 40, 0);
        for (int i = 0; i < 60; ++i) {
            row.push_back(std::uint8_t(i * 4));
        }
        run(row, 40, 255);
        rows.push_back(row);
    }
    for (const int length : {1, 7, 8, 9}) {
        for (const std::uint8_t a : {std::uint8_t(0), std::uint8_t(255)}) {
            std::vector<std::uint8_t> row{9, 200, 17};
            run(row, length, a);
            row.push_back(33);
            run(row, length, a);
            rows.push_back(row);
        }
    }
    std::uint32_t seed = 5;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    {
        std::vector<std::uint8_t> row;
        for (int i = 0; i < 300; ++i) {
            const std::uint32_t r = next() >> 24;
            row.push_back(r < 60 ? 0 : r < 120 ? 255 : std::uint8_t(r));
        }
        rows.push_back(row);
    }
    for (const auto& alpha : rows) {
        std::vector<std::uint32_t> pixels(alpha.size());
        for (auto& px : pixels) {
            const std::uint32_t a = next() >> 24, c = a ? (next() >> 24) % (a + 1) : 0;
            px = a << 24 | c << 16 | (c / 2) << 8 | (a - c);
        }
        auto masked = pixels, multiplied = pixels;
        detail::maskPixelRow(masked.data(), alpha.data(), int(alpha.size()));
        detail::multiplyPixelRow(multiplied.data(), alpha.data(), int(alpha.size()));
        EXPECT_EQ(masked, multiplied) << "a row of " << alpha.size();
    }
}

// A mask whose rows are each of one alpha (a fade's vertical gradient) is applied a row at a
// time, its pixels neither read nor widened: the same pixels as applying it as any mask, at full
// size and drawn smaller (widened as it applies), over the whole image and over parts of it, in
// bands and not, and the same part found shown. A mask with one pixel off its row's alpha is not
// taken for one.
TEST(MaskedGroups, AMaskOfOneAlphaARowGivesThePixelsOfTheWholeMask) {
    std::uint32_t seed = 11;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    struct Case {
        int width, height;
        double share;
    };
    const Case cases[] = {{37, 23, 1}, {37, 23, 0.25}, {640, 360, 1}, {700, 400, 0.25}, {701, 403, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.share));
        QImage image(c.width, c.height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < c.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            for (int x = 0; x < c.width; ++x) {
                const std::uint32_t a = next() >> 24, r = a ? (next() >> 24) % (a + 1) : 0;
                row[x] = a << 24 | r << 16 | (r / 3) << 8 | (a - r);
            }
        }
        const int mw = std::max(1, int(std::ceil(c.width * c.share))), mh = std::max(1, int(std::ceil(c.height * c.share)));
        // Clear above, a ramp, a run of odd values, opaque below: a fade's rows and a few more.
        QImage mask(mw, mh, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < mh; ++y) {
            const int a = y < mh / 5 ? 0 : y < mh / 2 ? (y - mh / 5) * 255 / std::max(1, mh / 2 - mh / 5) : y < 3 * mh / 4 ? int(next() >> 24) : 255;
            auto* row = reinterpret_cast<std::uint32_t*>(mask.scanLine(y));
            std::fill(row, row + mw, std::uint32_t(a) << 24 | std::uint32_t(a) << 16 | std::uint32_t(a) << 8 | std::uint32_t(a));
        }
        const QRegion regions[] = {QRegion(image.rect()),
                                   QRegion(QRect(3, 2, c.width / 2, c.height / 3)) +
                                       QRegion(QRect(c.width / 3, c.height / 2, c.width / 2, c.height / 2))};
        for (const auto& region : regions) {
            QImage whole = image.copy(), byRows = image.copy();
            detail::applyMaskAtShare(whole, mask, c.share, region);
            ASSERT_TRUE(detail::applyMaskByRows(byRows, mask, c.share, region));
            EXPECT_TRUE(whole == byRows) << "rows of " << region.rectCount() << " rectangles";
            EXPECT_FALSE(whole == image) << "the mask cut nothing";
        }
        EXPECT_EQ(detail::maskShownPart(mask, c.share, image.size(), true),
                  detail::maskShownPart(mask, c.share, image.size(), false));
        // One pixel off its row's alpha, in a row the first look does not see.
        QImage off = mask.copy();
        reinterpret_cast<std::uint32_t*>(off.scanLine(mh / 2 + 1 < mh ? mh / 2 + 1 : 0))[mw - 1] = 0x80808080u;
        QImage untouched = image.copy();
        EXPECT_FALSE(detail::applyMaskByRows(untouched, off, c.share, QRegion(image.rect())));
        EXPECT_TRUE(untouched == image);
    }
}

// A kept clip outline is applied through the runs of it that cut (found once, when the outline is
// made), a mask of any other kind by reading all of it: both give the same pixels, over the
// whole image and over parts of it, for a rounded outline on fractional pixels and for a mask of
// scattered coverage.
TEST(MaskedGroups, AClipOutlineCutThroughItsRunsGivesWhatTheWholeMaskGives) {
    std::uint32_t seed = 11;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    const int w = 301, h = 203;
    QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const std::uint32_t a = next() >> 24, c = a ? (next() >> 24) % (a + 1) : 0;
            row[x] = a << 24 | c << 16 | (c / 2) << 8 | (a - c);
        }
    }
    QImage rounded(w, h, QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    {
        QPainter p(&rounded);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(3.4, 2.7, 290.2, 195.9), 41.5, 41.5);
        p.fillPath(path, Qt::black);
    }
    QImage scattered(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(scattered.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const std::uint32_t r = next() >> 24;
            const int a = r < 70 ? 0 : r < 160 ? 255 : int(r);
            row[x] = qRgba(0, 0, 0, a);
        }
    }
    const std::vector<std::pair<const char*, QRegion>> regions{
        {"all of it", QRegion(0, 0, w, h)},
        {"a corner and a band", QRegion(0, 0, 60, 50) + QRegion(100, 90, 201, 30)},
        {"past its edges", QRegion(-10, 150, 400, 100)},
    };
    for (const auto& [name, mask] : {std::pair{"rounded", rounded}, std::pair{"scattered", scattered}}) {
        for (const auto& [what, region] : regions) {
            QImage runs = picture.copy(), whole = picture.copy();
            detail::applyMaskThroughRuns(runs, mask, region);
            detail::applyMaskWhole(whole, mask, region);
            EXPECT_TRUE(runs == whole) << name << ", " << what;
            EXPECT_FALSE(runs == picture) << name << ", " << what << ": the mask cut nothing";
        }
    }
}

// A group clipped to a rounded outline and drawn again because its content changed (a rounded
// box around rows that change) reads only the rows its outline cuts, not every pixel of it.
TEST(MaskedGroups, AClippedGroupDrawnAgainReadsOnlyWhereItsOutlineCuts) {
    auto root = colored(Rect(0, 0, 400, 300), Color::white());
    auto box = std::make_shared<View>(Rect(10, 10, 380, 280));
    Path outline;
    outline.addRoundedRect(Rect(0, 0, 380, 280), CornerRadii::all(12), CornerStyle::continuous);
    box->layer()->setClipPath(outline);
    box->layer()->setOpacity(0.99); // a group of its own for certain
    auto fill = colored(Rect(0, 0, 380, 280), Color::sRGB(0.2, 0.3, 0.9));
    auto row = colored(Rect(20, 120, 340, 40), Color::sRGB(0.9, 0.5, 0.1));
    box->addSubview(fill);
    box->addSubview(row);
    root->addSubview(box);
    const double scale = 2;
    (void)Renderer::renderToImage(*root, scale);
    const double boxPixels = 380 * scale * 280 * scale;
    for (int step = 0; step < 3; ++step) {
        row->layer()->setBackgroundColor(step % 2 ? Color::sRGB(0.9, 0.5, 0.1) : Color::sRGB(0.1, 0.8, 0.3));
        Renderer::resetStatistics();
        const auto before = detail::rendererCounters().maskPixelsRead;
        const auto image = Renderer::renderToImage(*root, scale);
        const auto read = detail::rendererCounters().maskPixelsRead - before;
        EXPECT_GE(Renderer::statistics().rastersMade, 1u) << "step " << step << ": the box was not drawn again";
        EXPECT_GT(read, 0u) << "step " << step;
        EXPECT_LT(double(read), 0.1 * boxPixels) << "step " << step << ": the whole outline was read";
        // The corner is cut (the white root shows), the middle shows the row.
        const auto corner = image.pixel(int(10 * scale), int(10 * scale));
        EXPECT_EQ(corner.b, 255) << "step " << step;
        const auto middle = image.pixel(int(200 * scale), int(140 * scale));
        EXPECT_NE(middle.b, 255) << "step " << step;
    }
}

// A masked group made again because its content changed, in a picture (no window's paint to
// bring it up to date), keeps its mask: drawn again, it reads only what of the mask cuts, and
// shows what drawing every node afresh shows, also once the mask itself changes.
TEST(MaskedGroups, AMaskedGroupMadeAgainKeepsItsMask) {
    auto root = colored(Rect(0, 0, 400, 200), Color::white());
    auto group = std::make_shared<View>(Rect(10, 10, 380, 180));
    auto mask = Layer::make();
    mask->setFrame(Rect(0, 0, 380, 180));
    mask->setBackgroundColor(Color::black());
    mask->setCornerRadius(16);
    group->layer()->setMask(mask);
    auto row = colored(Rect(20, 60, 340, 60), Color::sRGB(0.9, 0.5, 0.1));
    group->addSubview(colored(Rect(0, 0, 380, 180), Color::sRGB(0.2, 0.3, 0.9)));
    group->addSubview(row);
    root->addSubview(group);
    const double scale = 2;
    Renderer::Options fresh;
    fresh.usesCaches = false;
    (void)Renderer::renderToImage(*root, scale);
    const double groupPixels = 380 * scale * 180 * scale;
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        row->layer()->setBackgroundColor(step % 2 ? Color::sRGB(0.9, 0.5, 0.1) : Color::sRGB(0.1, 0.8, 0.3));
        if (step == 3) {
            mask->setCornerRadius(40); // the mask's own change is drawn
        }
        Renderer::resetStatistics();
        const auto before = detail::rendererCounters().maskPixelsRead;
        const auto image = Renderer::renderToImage(*root, scale);
        const auto read = detail::rendererCounters().maskPixelsRead - before;
        EXPECT_GE(Renderer::statistics().rastersMade, 1u) << "the group was not made again";
        if (step < 3) {
            EXPECT_LT(double(read), 0.1 * groupPixels) << "the whole mask was read again";
        }
        EXPECT_TRUE(image == Renderer::renderToImage(*root, scale, std::nullopt, fresh))
            << "the kept mask shows otherwise than one drawn afresh";
    }
}

} // namespace
} // namespace platform::ui
