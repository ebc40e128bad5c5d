// The sides a player edge extension makes from one decoded picture: mirrored outwards from the
// content's edges, sampled where the picture really lies over the content (aspect fill crops
// it), and opaque up to the content's edge (no transparent seam from the blur).

#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/PlayerEdgeExtensionView.hpp"
#include "Platform/ui/Renderer.hpp"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace platform::ui {
namespace {

using graphics::Image;
using graphics::PixelFormat;

// A BGRA picture whose pixel (x, y) is `colour(x, y)` (blue, green, red), opaque, placed at
// `destination` in a layer of `target` pixels (the destination's size when not given).
media::VideoFrame frameOf(int width, int height, graphics::Rect destination,
                          const std::function<std::array<std::uint8_t, 3>(int, int)>& colour,
                          std::optional<graphics::Size> target = std::nullopt) {
    auto image = std::make_shared<Image>(width, height, PixelFormat::BGRA8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto c = colour(x, y);
            std::uint8_t* px = image->mutableRow(y) + std::size_t(x) * 4;
            px[0] = c[0];
            px[1] = c[1];
            px[2] = c[2];
            px[3] = 255;
        }
    }
    media::VideoFrame frame;
    frame.image = image;
    frame.destination = destination;
    frame.targetSize = target.value_or(destination.size);
    return frame;
}

const std::uint8_t* at(const Image& image, int x, int y) {
    return image.row(y) + std::size_t(x) * 4;
}

TEST(PlayerEdgeExtension, AUniformPictureGivesOpaqueSidesOfItsColourUpToTheEdge) {
    const auto frame = frameOf(80, 40, {0, 0, 80, 40}, [](int, int) { return std::array<std::uint8_t, 3>{30, 120, 200}; });
    for (bool trailing : {false, true}) {
        const Image side = PlayerEdgeExtensionView::makeSide(frame, {80, 40}, 1, 24, trailing);
        ASSERT_EQ(side.width(), 6);  // 24 points in 4-point cells
        ASSERT_EQ(side.height(), 10);
        EXPECT_EQ(side.format(), PixelFormat::BGRA8Premultiplied);
        for (int y = 0; y < side.height(); ++y) {
            for (int x = 0; x < side.width(); ++x) {
                const auto* px = at(side, x, y);
                EXPECT_EQ(px[0], 30);
                EXPECT_EQ(px[1], 120);
                EXPECT_EQ(px[2], 200);
                EXPECT_EQ(px[3], 255) << "trailing " << trailing << " at " << x << ", " << y;
            }
        }
    }
}

TEST(PlayerEdgeExtension, EachSideMirrorsItsOwnEdgeOutwards) {
    // Red rises from left to right; blue marks the right half.
    const auto frame = frameOf(160, 40, {0, 0, 160, 40}, [](int x, int) {
        return std::array<std::uint8_t, 3>{std::uint8_t(x >= 80 ? 200 : 0), 0, std::uint8_t(x)};
    });
    const Image leading = PlayerEdgeExtensionView::makeSide(frame, {160, 40}, 1, 48, false);
    const Image trailing = PlayerEdgeExtensionView::makeSide(frame, {160, 40}, 1, 48, true);
    const int row = 5, last = leading.width() - 1;
    // Leading: its last column touches the content's left edge; further out lies deeper inside.
    EXPECT_LT(at(leading, last, row)[2], at(leading, 0, row)[2]);
    EXPECT_LT(at(leading, last, row)[2], 20);
    EXPECT_EQ(at(leading, last, row)[0], 0); // nothing of the right half
    // Trailing: its first column touches the right edge; further out lies deeper inside.
    EXPECT_GT(at(trailing, 0, row)[2], at(trailing, last, row)[2]);
    EXPECT_GT(at(trailing, 0, row)[2], 140);
    EXPECT_EQ(at(trailing, 0, row)[0], 200);
}

TEST(PlayerEdgeExtension, SidesAreSampledWhereTheCroppedPictureLies) {
    // Aspect fill: a 120-pixel picture over 80 points of content, its first 20 pixels cut off on
    // the left (green) and its last 20 on the right (blue); the shown part is red.
    const auto frame = frameOf(120, 40, {-20, 0, 120, 40}, [](int x, int) {
        if (x < 20)
            return std::array<std::uint8_t, 3>{0, 255, 0};
        if (x >= 100)
            return std::array<std::uint8_t, 3>{255, 0, 0};
        return std::array<std::uint8_t, 3>{0, 0, 255};
    }, graphics::Size{80, 40});
    for (bool trailing : {false, true}) {
        const Image side = PlayerEdgeExtensionView::makeSide(frame, {80, 40}, 1, 16, trailing);
        const int edge = trailing ? 0 : side.width() - 1;
        const auto* px = at(side, edge, 4);
        EXPECT_EQ(px[0], 0) << trailing;
        EXPECT_EQ(px[1], 0) << trailing;
        EXPECT_EQ(px[2], 255) << trailing;
    }
}

TEST(PlayerEdgeExtension, NothingToMakeASideOfGivesNone) {
    const auto frame = frameOf(8, 8, {0, 0, 8, 8}, [](int, int) { return std::array<std::uint8_t, 3>{1, 2, 3}; });
    EXPECT_TRUE(PlayerEdgeExtensionView::makeSide(media::VideoFrame{}, {8, 8}, 1, 8, false).isEmpty());
    EXPECT_TRUE(PlayerEdgeExtensionView::makeSide(frame, {8, 8}, 1, 0, false).isEmpty());
    EXPECT_TRUE(PlayerEdgeExtensionView::makeSide(frame, {0, 8}, 1, 8, true).isEmpty());
    EXPECT_TRUE(PlayerEdgeExtensionView::makeSide(frame, {8, 8}, 0, 8, true).isEmpty());
}

TEST(PlayerEdgeExtension, ColumnsOfASideAreThoseOfTheWholeSide) {
    // Made over a few columns (the part of a side that can show), a side has the pixels of
    // those columns of the whole side: the blur along the rows reads as far around them.
    const auto frame = frameOf(200, 60, {0, 0, 200, 60}, [](int x, int y) {
        return std::array<std::uint8_t, 3>{std::uint8_t(x * 7 + y), std::uint8_t(x * x), std::uint8_t(255 - x - 3 * y)};
    });
    const double width = 120; // 30 columns
    ASSERT_EQ(PlayerEdgeExtensionView::sideColumns(width), 30);
    struct Range {
        int from, to;
    };
    for (const bool trailing : {false, true}) {
        const Image whole = PlayerEdgeExtensionView::makeSide(frame, {200, 60}, 1, width, trailing);
        for (const Range r : {Range{0, 30}, Range{0, 1}, Range{3, 7}, Range{12, 20}, Range{28, 30}, Range{29, 40}}) {
            const Image part =
                PlayerEdgeExtensionView::makeSideColumns(frame, {200, 60}, 1, width, trailing, r.from, r.to);
            const int to = std::min(r.to, 30);
            ASSERT_EQ(part.width(), to - r.from);
            ASSERT_EQ(part.height(), whole.height());
            for (int y = 0; y < whole.height(); ++y) {
                EXPECT_EQ(std::memcmp(part.row(y), at(whole, r.from, y), std::size_t(part.width()) * 4), 0)
                    << "trailing " << trailing << ", columns " << r.from << " to " << to << ", row " << y;
            }
        }
        EXPECT_TRUE(PlayerEdgeExtensionView::makeSideColumns(frame, {200, 60}, 1, width, trailing, 5, 5).isEmpty());
    }
}

// Live content that notes what the renderer says of it can show.
class VisibleProbe final : public View {
public:
    using View::View;
    std::optional<graphics::Rect> seen;
    bool hasLiveContent() const override { return true; }
    void draw(GraphicsContext& context) override { seen = Renderer::visibleRect(context.painter()); }
};

TEST(PlayerEdgeExtension, TheRendererTellsWhatOfAGroupWiderThanTheImageCanShow) {
    // A 400 x 100 image at 2 pixels per point; a half-transparent group reaches 300 points past
    // its left edge and 300 past its right, drawn through a raster of all of it. What can show
    // is the image widened by a backdrop's reach (96 points), in the group's points.
    auto root = std::make_shared<View>(graphics::Rect(0, 0, 400, 100));
    auto group = std::make_shared<View>(graphics::Rect(-300, 0, 1000, 100));
    group->layer()->setOpacity(0.5);
    auto probe = std::make_shared<VisibleProbe>(graphics::Rect(0, 0, 1000, 100));
    probe->layer()->setBackgroundColor(graphics::Color::sRGB(1, 0, 0));
    group->addSubview(probe);
    root->addSubview(group);
    Renderer::renderToImage(*root, 2);
    ASSERT_TRUE(probe->seen);
    EXPECT_NEAR(probe->seen->origin.x, 300 - 96, 1e-6);
    EXPECT_NEAR(probe->seen->maxX(), 700 + 96, 1e-6);
    EXPECT_NEAR(probe->seen->origin.y, -96, 1e-6);

    // A shadow carries the group's pixels further: so much more of it can show.
    group->layer()->setShadowOpacity(1);
    group->layer()->setShadowRadius(20);
    probe->seen.reset();
    Renderer::renderToImage(*root, 2);
    ASSERT_TRUE(probe->seen);
    EXPECT_LT(probe->seen->origin.x, 300 - 96 - 30);
    EXPECT_GT(probe->seen->maxX(), 700 + 96 + 30);

    // Not while a tree is drawn: unknown.
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    EXPECT_FALSE(Renderer::visibleRect(painter));
}

} // namespace
} // namespace platform::ui
