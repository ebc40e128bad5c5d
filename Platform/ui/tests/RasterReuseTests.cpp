// Rasters remade at every frame reuse the memory of the ones they replace, which still holds the
// old pixels: a masked group and a group under an opaque material clear only the part that shows
// or that the material does not cover (and a material's capture of what lies beneath, nothing,
// when the picture beneath covers it), and their pictures are the same as over cleared memory.

#include "Platform/ui/Layer.hpp"
#include "Platform/ui/RasterPool.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"

#include <QImage>
#include <QSize>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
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

// Leaves only rasters of `size` filled with `pixel` in the pool: a raster made next comes from
// that memory, which shows (opaque magenta) where it is read without being cleared, or stands for
// a new raster cleared whole (transparent).
void leavePool(QSize size, QRgb pixel) {
    detail::drainRasterPool();
    std::vector<QImage> left;
    for (int i = 0; i < 4; ++i) {
        left.push_back(detail::pooledRaster(size));
        left.back().fill(pixel);
    }
}
constexpr QRgb kMagenta = 0xffff00ff;

bool sameImages(const graphics::Image& a, const graphics::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a) {
                ADD_FAILURE() << "pixel " << x << "," << y << " differs";
                return false;
            }
        }
    }
    return true;
}

TEST(RasterPool, MemoryDroppedOnAnyThreadIsReusedAndThePoolStaysBounded) {
    detail::drainRasterPool();
    const auto before = detail::rasterPoolStatistics();
    const QSize size(512, 256);
    const uchar* first = nullptr;
    {
        QImage image = detail::pooledRaster(size);
        first = image.constBits();
        // The last copy goes on another thread.
        std::thread([moved = std::move(image)]() mutable { moved = QImage(); }).join();
    }
    EXPECT_EQ(detail::rasterPoolStatistics().heldBytes, std::size_t(512) * 256 * 4);
    QImage again = detail::pooledRaster(size);
    EXPECT_EQ(again.constBits(), first);
    EXPECT_EQ(detail::rasterPoolStatistics().reused, before.reused + 1);
    EXPECT_EQ(again.size(), size);
    EXPECT_EQ(again.bytesPerLine(), 512 * 4);
    // A copy written to detaches; the pool's memory goes back only when both are gone.
    QImage copy = again;
    copy.fill(Qt::white);
    EXPECT_NE(copy.constBits(), first);
    again = QImage();
    EXPECT_EQ(detail::rasterPoolStatistics().heldBytes, std::size_t(512) * 256 * 4);

    // More memory dropped than the pool keeps (never written to, so never faulted in): the
    // oldest is freed.
    {
        std::vector<QImage> many;
        const std::size_t count = detail::kRasterPoolBytes / (std::size_t(8) << 20) + 4;
        for (std::size_t i = 0; i < count; ++i) {
            many.push_back(detail::pooledRaster(QSize(2048, 1024))); // 8 MiB each
        }
    }
    EXPECT_LE(detail::rasterPoolStatistics().heldBytes, detail::kRasterPoolBytes);
    detail::drainRasterPool();
    EXPECT_EQ(detail::rasterPoolStatistics().heldBytes, 0u);
}

// Memory a window left in the pool when it stopped drawing goes back to the system once it has
// waited the idle limit, with nothing else drawn to trigger it; memory reused in time stays.
TEST(RasterPool, MemoryNotReusedWithinTheIdleLimitIsFreed) {
    detail::drainRasterPool();
    detail::setRasterPoolIdleLimit(std::chrono::milliseconds(50));
    { QImage dropped = detail::pooledRaster(QSize(256, 256)); }
    EXPECT_GT(detail::rasterPoolStatistics().heldBytes, 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (detail::rasterPoolStatistics().heldBytes != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(detail::rasterPoolStatistics().heldBytes, 0u);

    // With the usual limit, memory dropped and taken again at once is reused, not freed.
    detail::setRasterPoolIdleLimit(detail::kRasterPoolIdle);
    const auto before = detail::rasterPoolStatistics();
    { QImage dropped = detail::pooledRaster(QSize(256, 256)); }
    QImage again = detail::pooledRaster(QSize(256, 256));
    EXPECT_EQ(detail::rasterPoolStatistics().reused, before.reused + 1);
    again = QImage();
    detail::drainRasterPool();
}

// A 200 x 200 group of four coloured bands, masked to a band of 20 rows, over a grey root; a
// band's colour changes at every frame, so the group's raster is made again each time.
struct MaskedBand {
    std::shared_ptr<View> root = colored(Rect(0, 0, 200, 200), Color::sRGB(0.5, 0.5, 0.5));
    std::shared_ptr<View> group = std::make_shared<View>(Rect(0, 0, 200, 200));
    std::shared_ptr<View> changing;

    MaskedBand() {
        auto mask = Layer::make();
        mask->setFrame(Rect(0, 0, 200, 200));
        auto shown = Layer::make();
        shown->setFrame(Rect(0, 90, 200, 20));
        shown->setBackgroundColor(Color::black());
        mask->addSublayer(shown);
        group->layer()->setMask(mask);
        for (int i = 0; i < 4; ++i) {
            auto band = colored(Rect(0, 50.0 * i, 200, 50), Color::sRGB(0.2 * i, 0.9 - 0.2 * i, 0.4, 0.8));
            group->addSubview(band);
            if (i == 1) {
                changing = band;
            }
        }
        root->addSubview(group);
    }
};

TEST(RasterReuse, AMaskedGroupMadeAgainIsClearedOnlyWhereItsMaskShows) {
    MaskedBand m;
    Renderer::renderToImage(*m.root);
    const double greens[] = {0.1, 0.6, 0.3};
    for (double green : greens) {
        SCOPED_TRACE(green);
        // The picture made on cleared memory, then on soiled memory.
        m.changing->layer()->setBackgroundColor(Color::sRGB(0.3, green, 0.8, 0.8));
        leavePool(QSize(200, 200), 0);
        const auto clean = Renderer::renderToImage(*m.root);
        m.changing->layer()->setBackgroundColor(Color::sRGB(0.3, green, 0.81, 0.8));
        Renderer::renderToImage(*m.root);
        m.changing->layer()->setBackgroundColor(Color::sRGB(0.3, green, 0.8, 0.8));
        leavePool(QSize(200, 200), kMagenta);
        detail::rendererCounters() = {};
        const auto soiled = Renderer::renderToImage(*m.root);
        EXPECT_TRUE(sameImages(clean, soiled));
        // The 20 rows of the band and a few around them, not the 200 of the whole raster.
        const auto cleared = detail::rendererCounters().rasterPixelsCleared;
        EXPECT_GE(cleared, 200u * 20) << cleared;
        EXPECT_LE(cleared, 200u * 30) << cleared;
    }
}

// A 160 x 120 material over a root of coloured stripes, with a translucent box inside; the box
// and a stripe beneath change at every frame, so the backdrop is made again each time.
struct Material {
    std::shared_ptr<View> root = colored(Rect(0, 0, 160, 120), Color::white());
    std::shared_ptr<View> material = std::make_shared<View>(Rect(0, 0, 160, 120));
    std::shared_ptr<View> box = colored(Rect(30, 30, 60, 40), Color::sRGB(0, 0, 1, 0.5));
    std::shared_ptr<View> stripe; // beneath the material

    Material() {
        for (int i = 0; i < 8; ++i) {
            root->addSubview(colored(Rect(20.0 * i, 0, 10, 120), Color::sRGB(0.1 * i, 0.2, 0.7)));
        }
        stripe = root->subviews()[3];
        material->layer()->setBackdrop(Backdrop{10, 1.5, Color::sRGB(1, 1, 1, 0.2)});
        material->addSubview(box);
        root->addSubview(material);
    }
};

TEST(RasterReuse, AGroupUnderAnOpaqueMaterialClearsNothingTheMaterialCovers) {
    Material m;
    Renderer::renderToImage(*m.root);
    const double reds[] = {0.2, 0.7};
    for (double red : reds) {
        SCOPED_TRACE(red);
        auto frame = [&](double shade) {
            m.box->layer()->setBackgroundColor(Color::sRGB(red, shade, 1, 0.5));
            m.stripe->layer()->setBackgroundColor(Color::sRGB(1, shade, red));
        };
        frame(0);
        leavePool(QSize(160, 120), 0);
        const auto clean = Renderer::renderToImage(*m.root);
        frame(0.5);
        Renderer::renderToImage(*m.root);
        frame(0);
        leavePool(QSize(160, 120), kMagenta);
        detail::rendererCounters() = {};
        Renderer::resetStatistics();
        const auto soiled = Renderer::renderToImage(*m.root);
        EXPECT_TRUE(sameImages(clean, soiled));
        EXPECT_EQ(Renderer::statistics().backdropsMade, 1u);
        // The material's raster clears nothing: its backdrop covers all of it; nor does the
        // capture of what lies beneath, the picture being drawn covering all of it.
        EXPECT_EQ(detail::rendererCounters().rasterPixelsCleared, 0u);
    }
}

} // namespace
} // namespace platform::ui
