// Rasters remade at every frame reuse the memory of the ones they replace, which still holds the
// old pixels: a masked group and a group under an opaque material clear only the part that shows
// or that the material does not cover (and a material's capture of what lies beneath, nothing,
// when the picture beneath covers it), and their pictures are the same as over cleared memory.
// Rasters kept and drawn again skip their clear margins, one of a single opaque colour is drawn as
// a fill of it, and a group fading a single raster draws that raster at its opacity: the same
// pictures, fewer pixels composited or read. A group for its clip whose one drawing is a fading
// child keeps its raster for the whole fade and is drawn from it at the child's opacity.

#include "Platform/ui/GradientLayer.hpp"
#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Path.hpp"
#include "Platform/ui/RasterPool.hpp"
#include "Platform/ui/RasterTwins.hpp"
#include "Platform/ui/RenderBands.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QSize>

#include "Platform/ui/tests/UiTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace platform::ui {
namespace {

using test::sameImages;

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

    // Memory dropped while the pool already holds some (the trimmer is not woken for it) is
    // freed in its turn too.
    { QImage first = detail::pooledRaster(QSize(256, 256)); }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    { QImage second = detail::pooledRaster(QSize(128, 256)); }
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (detail::rasterPoolStatistics().heldBytes != 0 && std::chrono::steady_clock::now() < later) {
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

// Page faults taken by the calling thread so far.
long threadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// A large raster made on new memory comes with its pages faulted in, across the band threads
// where there are several: the drawing that then fills it (here a fill on this thread) no longer
// takes a fault per page. 5120 x 2880 (a window-wide raster on a 5K screen, 59 MB) is past the
// size the allocator keeps in its heap, so the memory is new to the process at every run; small
// rasters are left to fault as they are drawn.
TEST(RasterPool, ALargeRasterOnNewMemoryComesWithItsPagesFaultedIn) {
    for (const int threads : {1, 5}) {
        SCOPED_TRACE(threads);
        detail::setRenderThreads(threads);
        detail::drainRasterPool();
        QImage large = detail::pooledRaster(QSize(5120, 2880));
        const long before = threadMinorFaults();
        large.fill(Qt::transparent);
        // 14,400 faults when the fill meets the pages first.
        EXPECT_LT(threadMinorFaults() - before, 100) << "faults writing it";
        large = QImage();
        detail::drainRasterPool();
    }
    detail::setRenderThreads(0);
}

// A raster a layer hands back whole keeps the paint engine Qt made for it: the next raster of its
// size is that image, engine and memory, with the metadata of a new one; one still shared, one
// over memory not the pool's, or one carrying metadata is dropped as before; kept images count
// against the pool's bytes and its idle limit.
TEST(RasterPool, ARasterHandedBackWholeIsTakenAgainWithItsPaintEngine) {
    // Its old pixels are what is looked at: not poisoned, whatever MARIVOLT_POISON_RASTERS says.
    detail::setPoisonsRasters(false);
    struct Restore {
        ~Restore() { detail::setPoisonsRasters(std::nullopt); }
    } restore;
    detail::drainRasterPool();
    const QSize size(320, 180);
    const auto bytes = detail::blockBytesFor(std::size_t(320) * 180 * 4);
    auto drawn = [&] {
        QImage image = detail::pooledRaster(size);
        image.fill(kMagenta);
        QPainter(&image).fillRect(0, 0, 10, 10, Qt::red);
        image.setDevicePixelRatio(2); // as a group's raster is left
        return image;
    };
    QImage image = drawn();
    const QPaintEngine* engine = image.paintEngine();
    const uchar* bits = image.constBits();
    const qint64 key = image.cacheKey();
    const auto before = detail::rasterPoolStatistics();
    detail::recycleRaster(std::move(image));
    EXPECT_EQ(detail::rasterPoolStatistics().keptImages, 1u);
    EXPECT_EQ(detail::rasterPoolStatistics().heldBytes, bytes);
    QImage again = detail::pooledRaster(size);
    EXPECT_EQ(detail::rasterPoolStatistics().reusedWhole, before.reusedWhole + 1);
    EXPECT_EQ(again.constBits(), bits);
    EXPECT_EQ(again.paintEngine(), engine);
    EXPECT_EQ(again.devicePixelRatio(), 1.0);
    EXPECT_NE(again.cacheKey(), key);
    EXPECT_EQ(detail::rasterPoolStatistics().heldBytes, 0u);
    // Drawn into again, at one pixel per point.
    {
        QPainter painter(&again);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(0, 0, 20, 20, Qt::transparent);
    }
    EXPECT_EQ(again.pixel(15, 15), 0u);
    EXPECT_EQ(again.pixel(25, 25), kMagenta);

    struct Case {
        const char* name;
        std::function<QImage()> make;
        std::size_t heldAfter; // bytes in the pool once it is handed back and gone
    };
    QImage copy;
    const Case cases[] = {
        {"still shared", [&] { QImage i = drawn(); copy = i; return i; }, 0},
        {"not the pool's memory", [] { return QImage(320, 180, QImage::Format_ARGB32_Premultiplied); }, 0},
        {"with text", [&] { QImage i = drawn(); i.setText("k", "v"); return i; }, bytes},
        {"another format", [] { return QImage(320, 180, QImage::Format_RGB32); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        detail::drainRasterPool();
        QImage dropped = c.make();
        detail::recycleRaster(std::move(dropped));
        EXPECT_TRUE(dropped.isNull());
        EXPECT_EQ(detail::rasterPoolStatistics().keptImages, 0u);
        // Pool memory dropped goes back as memory (the shared one once its copy goes).
        EXPECT_EQ(detail::rasterPoolStatistics().heldBytes, c.heldAfter);
    }

    // More handed back than the pool holds: the oldest goes, memory and engine; what is left
    // stays within the limit.
    detail::drainRasterPool();
    {
        std::vector<QImage> many;
        const std::size_t count = detail::kRasterPoolBytes / (std::size_t(8) << 20) + 4;
        for (std::size_t i = 0; i < count; ++i) {
            many.push_back(detail::pooledRaster(QSize(2048, 1024))); // 8 MiB each
            QPainter(&many.back()).fillRect(0, 0, 1, 1, Qt::red);
        }
        for (auto& raster : many) {
            detail::recycleRaster(std::move(raster));
        }
    }
    const auto full = detail::rasterPoolStatistics();
    EXPECT_LE(full.heldBytes, detail::kRasterPoolBytes);
    EXPECT_EQ(full.keptImages, detail::kRasterPoolBytes / (std::size_t(8) << 20));
    detail::drainRasterPool();
    EXPECT_EQ(detail::rasterPoolStatistics().heldBytes, 0u);
    EXPECT_EQ(detail::rasterPoolStatistics().keptImages, 0u);

    // Kept images not taken within the idle limit are freed by the pool's own thread.
    detail::setRasterPoolIdleLimit(std::chrono::milliseconds(50));
    detail::recycleRaster(drawn());
    EXPECT_EQ(detail::rasterPoolStatistics().keptImages, 1u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (detail::rasterPoolStatistics().heldBytes != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(detail::rasterPoolStatistics().heldBytes, 0u);
    EXPECT_EQ(detail::rasterPoolStatistics().keptImages, 0u);
    detail::setRasterPoolIdleLimit(detail::kRasterPoolIdle);
}

// A white root with a rounded group at 60 % of a band of `band` and a half-transparent square.
std::shared_ptr<View> fadedGroupTree(Color band) {
    auto root = colored(Rect(0, 0, 120, 80), Color::white());
    auto group = std::make_shared<View>(Rect(10, 10, 100, 60));
    group->layer()->setOpacity(0.6);
    group->layer()->setCornerRadius(8);
    group->layer()->setMasksToBounds(true);
    group->addSubview(colored(Rect(0, 0, 100, 30), band));
    group->addSubview(colored(Rect(20, 20, 40, 40), Color::sRGB(0, 0, 1, 0.5)));
    root->addSubview(group);
    return root;
}

// A group drawn where a dropped layer's group of the same size was (a card scrolling in where one
// left) is drawn into that layer's raster, a kept group made again whole into the raster it
// replaces, and the picture is the one drawn on new memory, at one and two pixels per point.
TEST(RasterReuse, AGroupDrawnIntoADroppedLayersRasterDrawsTheSamePicture) {
    const auto tree = fadedGroupTree;
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        detail::drainRasterPool();
        const auto clean = Renderer::renderToImage(*tree(Color::sRGB(0.9, 0.3, 0.1)), scale);
        {
            auto gone = tree(Color::sRGB(1, 0, 1));
            Renderer::renderToImage(*gone, scale);
        }
        const auto before = detail::rasterPoolStatistics();
        EXPECT_GT(before.keptImages, 0u);
        const auto again = Renderer::renderToImage(*tree(Color::sRGB(0.9, 0.3, 0.1)), scale);
        EXPECT_GT(detail::rasterPoolStatistics().reusedWhole, before.reusedWhole);
        EXPECT_TRUE(sameImages(clean, again));

        // One group drawn again at every frame, its band changing: each new raster is the one it
        // replaced, handed back whole, and the picture is the one a new tree draws on new memory.
        auto changing = tree(Color::sRGB(0.1, 0.1, 0.1));
        auto band = changing->subviews()[0]->subviews()[0];
        Renderer::renderToImage(*changing, scale);
        for (double red : {0.2, 0.5, 0.8}) {
            SCOPED_TRACE(red);
            const Color color = Color::sRGB(red, 0.6, 1 - red);
            detail::drainRasterPool();
            const auto fresh = Renderer::renderToImage(*tree(color), scale);
            // With nothing spare in the pool, the group's new raster is drawn into the one it
            // replaces, handed back first: none is allocated anew.
            detail::drainRasterPool();
            const auto drained = detail::rasterPoolStatistics();
            band->layer()->setBackgroundColor(Color::sRGB(1, 0, 1));
            Renderer::renderToImage(*changing, scale);
            const auto replaced = detail::rasterPoolStatistics();
            EXPECT_GT(replaced.taken, drained.taken);
            EXPECT_EQ(replaced.taken - replaced.reused, drained.taken - drained.reused) << "a raster allocated anew";
            const auto reusedBefore = detail::rasterPoolStatistics().reusedWhole;
            band->layer()->setBackgroundColor(color);
            const auto drawn = Renderer::renderToImage(*changing, scale);
            EXPECT_GT(detail::rasterPoolStatistics().reusedWhole, reusedBefore);
            EXPECT_TRUE(sameImages(fresh, drawn));
        }
    }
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

// A kept raster drawn again unchanged is drawn onto its parent only over the part that is not
// clear (a pixel to spare): the picture is the same as the first one, drawn whole, at one pixel
// per point and at a fractional scale, placed on whole pixels or between them, at full opacity
// or through the painter's; a raster that is clear everywhere costs a pixel.
TEST(RasterReuse, AKeptRasterDrawnAgainSkipsItsClearMargins) {
    struct Case {
        double scale;
        double x;
        double opacity;
        bool clear; // the group draws nothing
    };
    for (const Case c : {Case{1, 0, 1, false}, Case{1, 10.3, 0.6, false}, Case{1.5, 0, 1, false},
                         Case{1.5, 10.3, 0.6, false}, Case{1, 0, 1, true}, Case{1.5, 0.5, 0.6, true}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " x " << c.x << " opacity " << c.opacity
                                        << (c.clear ? " clear" : ""));
        auto root = colored(Rect(0, 0, 900, 500), Color::sRGB(0.2, 0.4, 0.6));
        auto group = std::make_shared<View>(Rect(c.x, 0, 800, 400));
        group->layer()->setRendersAsGroup(true);
        group->layer()->setOpacity(c.opacity);
        if (!c.clear) {
            group->addSubview(colored(Rect(300.25, 120, 90, 60), Color::sRGB(1, 0.5, 0, 0.8)));
            group->addSubview(colored(Rect(350, 150, 40.5, 80), Color::sRGB(0, 1, 0.5, 1)));
        }
        root->addSubview(group);
        const double groupPixels = 800 * 400 * c.scale * c.scale;
        detail::rendererCounters() = {};
        const auto first = Renderer::renderToImage(*root, c.scale);
        EXPECT_GE(double(detail::rendererCounters().rasterPixelsComposited), groupPixels);
        detail::rendererCounters() = {};
        const auto again = Renderer::renderToImage(*root, c.scale);
        const double composited = double(detail::rendererCounters().rasterPixelsComposited);
        if (c.clear) {
            EXPECT_LE(composited, 1);
        } else {
            EXPECT_LT(composited, groupPixels / 8);
        }
        EXPECT_TRUE(sameImages(first, again));
    }
}

// A kept raster of one opaque colour throughout, drawn again at full opacity onto whole device
// pixels, is drawn as a fill of that colour: byte for byte the picture of its first drawing, at
// one and two pixels per point. Resampled (at one and a half), placed between pixels, faded,
// translucent or of more than one colour it is drawn as a raster, with the same picture.
TEST(RasterReuse, AKeptRasterOfOneOpaqueColourIsDrawnAsAFill) {
    struct Case {
        double scale;
        double x;
        double opacity;
        Color colour;
        bool spot; // a second colour in one corner
        bool filled;
    };
    const Color opaque = Color::sRGB(0.3, 0.1, 0.5), translucent = Color::sRGB(0.3, 0.1, 0.5, 0.8);
    for (const Case& c : {Case{1, 0, 1, opaque, false, true}, Case{1.5, 10, 1, opaque, false, false},
                         Case{2, 10.5, 1, opaque, false, true}, Case{1, 10.3, 1, opaque, false, false},
                         Case{1, 0, 0.6, opaque, false, false}, Case{1, 0, 1, translucent, false, false},
                         Case{1, 0, 1, opaque, true, false}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " x " << c.x << " opacity " << c.opacity
                                        << " alpha " << c.colour.alpha << (c.spot ? " spot" : ""));
        auto root = colored(Rect(0, 0, 900, 500), Color::sRGB(0.2, 0.4, 0.6));
        auto group = std::make_shared<View>(Rect(c.x, 20, 800, 400));
        group->layer()->setRendersAsGroup(true);
        group->layer()->setOpacity(c.opacity);
        group->addSubview(colored(Rect(0, 0, 800, 400), c.colour));
        if (c.spot) {
            group->addSubview(colored(Rect(790, 390, 10, 10), Color::sRGB(1, 1, 1)));
        }
        root->addSubview(group);
        const auto first = Renderer::renderToImage(*root, c.scale);
        detail::rendererCounters() = {};
        const auto again = Renderer::renderToImage(*root, c.scale);
        EXPECT_EQ(detail::rendererCounters().rastersFilled, c.filled ? 1u : 0u);
        EXPECT_TRUE(sameImages(first, again));
    }
}

// A group made only for its opacity whose drawing is one leaf's raster (through plain views that
// place it) is drawn by compositing that raster at the group's opacity, clipped to the group: the
// picture is byte for byte the one of the same tree drawn as a group once the leaf keeps its
// raster inside the group's (from the group's second drawing on), for places on whole pixels,
// between them and on half a pixel, a child reaching out of the group, at one pixel per point and
// at two and a half (straight onto the parent under a scale only where the leaf lands on whole
// device pixels). Two children, which may overlap, keep the group's raster.
TEST(RasterReuse, AFadingGroupOfOneRasterIsTheRasterDrawnAtItsOpacity) {
    struct Case {
        double scale;
        double x;         // of the plain view holding the leaf, in the group
        double opacity;
        bool twoChildren;
        bool direct; // drawn without a raster of the group's own
        int clip = 0; // the holder clipped to its bounds: 1 by masksToBounds, 2 by a clip path
        double y = 12.25;
    };
    for (const Case c : {Case{1, 0, 0.6, false, true}, Case{1, 10.3, 0.45, false, true},
                         Case{1, -30.7, 0.8, false, true}, Case{1, 20.5, 0.6, false, false},
                         Case{2, 10.3, 0.6, false, false}, Case{1, 10.3, 0.6, true, false},
                         Case{1, -30.7, 0.6, false, true, 1}, Case{1, 10.3, 0.6, false, true, 2},
                         Case{1, 10, 0.6, false, true, 2}, Case{2, 10.5, 0.6, false, true, 0, 12.5},
                         Case{2, -30, 0.45, false, true, 1, 12}, Case{2, 10.5, 0.6, false, false},
                         Case{2, 10.25, 0.6, false, false, 0, 12.5}, Case{1.5, 10, 0.6, false, true, 0, 12},
                         Case{2, 10.5, 0.6, true, false, 0, 12.5}}) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " x " << c.x << " y " << c.y << " opacity " << c.opacity
                                        << (c.twoChildren ? " two children" : "") << " clip " << c.clip);
        auto tree = [&](bool asGroup) {
            auto root = colored(Rect(0, 0, 600, 300), Color::sRGB(0.2, 0.4, 0.6));
            auto group = std::make_shared<View>(Rect(40, 20, 500, 250));
            group->layer()->setOpacity(c.opacity);
            group->layer()->setRendersAsGroup(asGroup);
            auto holder = std::make_shared<View>(Rect(c.x, c.y, 520, 200));
            if (c.clip == 1) {
                holder->layer()->setMasksToBounds(true);
            } else if (c.clip == 2) {
                Path outline;
                outline.addRect(Rect(0, 0, 520, 200));
                holder->layer()->setClipPath(outline);
            }
            auto leaf = colored(Rect(0, 0, 520, 200), Color::sRGB(1, 0.5, 0, 0.9));
            leaf->layer()->setCornerRadius(24); // a rounded background: a leaf with a raster
            holder->addSubview(leaf);
            group->addSubview(holder);
            if (c.twoChildren) {
                group->addSubview(colored(Rect(100, 50, 200, 100), Color::sRGB(0, 1, 0.5, 0.7)));
            }
            root->addSubview(group);
            return root;
        };
        const auto grouped = tree(true);
        const auto faded = tree(false);
        Renderer::renderToImage(*grouped, c.scale);
        grouped->subviews()[0]->setNeedsDisplay(); // the group drawn again, the leaf unchanged
        const auto reference = Renderer::renderToImage(*grouped, c.scale);
        if (!c.direct) { // a group as well: its leaf likewise drawn in place at first
            Renderer::renderToImage(*faded, c.scale);
            faded->subviews()[0]->setNeedsDisplay();
        }
        for (int pass = 0; pass < 2; ++pass) { // the leaf's raster made, then reused
            SCOPED_TRACE(pass);
            detail::rendererCounters() = {};
            const auto image = Renderer::renderToImage(*faded, c.scale);
            const double groupPixels = 500 * 250 * c.scale * c.scale;
            if (c.direct) {
                EXPECT_LT(double(detail::rendererCounters().rasterPixelsComposited), groupPixels);
            } else if (pass == 0) { // (drawn again, the group's raster skips its clear margins)
                EXPECT_GE(double(detail::rendererCounters().rasterPixelsComposited), groupPixels);
            }
            EXPECT_TRUE(sameImages(reference, image));
        }
    }
}

// A group made only for its opacity whose one drawing is a node that blends (a card's white
// border lightening the picture beneath it) is drawn as that node's raster composited plainly at
// the group's opacity: inside the group's cleared raster the blend met clear pixels only, which
// every separable mode turns into a copy. The picture is byte for byte the one of the same tree
// drawn as a group, for each mode, a blend node that draws a translucent gradient and a border (so
// every level of alpha meets the mode), placed on whole pixels and off them, at one and two pixels
// per point, and filling a group of a fractional size (a card's, 140.6 x 87.875: the group's
// raster ends at the whole pixel past its bounds, and so does the clip in its place); plus-darker
// keeps the group (its blend is made by hand), and so does a blend node at an opacity of its own.
TEST(RasterReuse, AFadingGroupOfOneBlendingRasterIsThatRasterDrawnPlainlyAtItsOpacity) {
    struct Case {
        BlendMode mode;
        double scale;
        double x;
        bool direct;           // drawn without a raster of the group's own
        double ownOpacity = 1; // of the blending node
        Rect group = Rect(30, 30, 300, 160);
        bool fills = false; // the blending node has the group's bounds (else it lies inside them)
    };
    const Rect card(30, 30, 140.6, 87.875);
    const std::vector<Case> cases{
        {BlendMode::lighten, 1, 10, true},      {BlendMode::lighten, 1, 10.3, true},
        {BlendMode::lighten, 2, 10.5, true},    {BlendMode::darken, 1, 10, true},
        {BlendMode::multiply, 1, -12.3, true},  {BlendMode::screen, 2, 7, true},
        {BlendMode::overlay, 1, 10, true},      {BlendMode::difference, 1, 10.3, true},
        {BlendMode::plusLighter, 2, 10, true},  {BlendMode::plusDarker, 1, 10, false},
        {BlendMode::lighten, 1, 10, false, 0.7},
        {BlendMode::lighten, 1, 0, true, 1, card, true},
        {BlendMode::lighten, 1, 0, true, 1, Rect(30, 30, 140.4, 87.2), true},
        {BlendMode::lighten, 1, 60.2, true, 1, card},
        {BlendMode::lighten, 2, 0, false, 1, card, true}, // off whole device pixels at two a point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " scale " << c.scale << " x " << c.x
                                        << " own opacity " << c.ownOpacity << " group " << c.group.width() << "x"
                                        << c.group.height() << (c.fills ? " filled" : ""));
        auto tree = [&](bool asGroup) {
            auto root = colored(Rect(0, 0, 400, 220), Color::sRGB(0.2, 0.4, 0.6));
            auto picture = colored(Rect(20, 20, 360, 180), Color::sRGB(0.9, 0.6, 0.1));
            root->addSubview(picture);
            auto group = std::make_shared<View>(c.group);
            group->layer()->setOpacity(0.12 + 0.5 * (c.mode == BlendMode::darken));
            group->layer()->setRendersAsGroup(asGroup);
            const Rect frame = c.fills ? Rect(0, 0, c.group.width(), c.group.height())
                                       : Rect(c.x, 8, c.group.width() - 40, c.group.height() - 20);
            auto blending = std::make_shared<View>(frame);
            blending->layer()->setBlendMode(c.mode);
            blending->layer()->setOpacity(c.ownOpacity);
            auto gradient = GradientLayer::make();
            gradient->setFrame(Rect(0, 0, frame.width(), frame.height()));
            gradient->setColors({Color::sRGB(1, 1, 1, 0), Color::sRGB(0.3, 0.9, 0.7, 1)});
            blending->layer()->addSublayer(gradient);
            auto border = std::make_shared<View>(Rect(0, 0, frame.width(), frame.height()));
            border->layer()->setCornerRadius(12);
            border->layer()->setBorderWidth(0.5);
            border->layer()->setBorderColor(Color::sRGB(1, 1, 1));
            blending->addSubview(border);
            group->addSubview(blending);
            root->addSubview(group);
            return root;
        };
        const auto grouped = tree(true);
        const auto plain = tree(false);
        Renderer::renderToImage(*grouped, c.scale);
        grouped->subviews()[1]->setNeedsDisplay(); // the group drawn again, its content unchanged
        detail::rendererCounters() = {};
        const auto reference = Renderer::renderToImage(*grouped, c.scale);
        const double compositedAsGroup = double(detail::rendererCounters().rasterPixelsComposited);
        Renderer::renderToImage(*plain, c.scale);
        plain->subviews()[1]->setNeedsDisplay();
        detail::rendererCounters() = {};
        const auto image = Renderer::renderToImage(*plain, c.scale);
        const double composited = double(detail::rendererCounters().rasterPixelsComposited);
        const double groupPixels =
            std::floor(c.group.width() * c.scale) * std::floor(c.group.height() * c.scale);
        if (c.direct) { // the blending raster alone, not the group's after it
            EXPECT_LE(composited, compositedAsGroup - groupPixels);
        } else {
            EXPECT_EQ(composited, compositedAsGroup);
        }
        EXPECT_TRUE(sameImages(reference, image));
    }
}

// Two groups given one twin key (the two parts of one canvas: one faded under a clip, one placed
// elsewhere) draw one picture: made again together, the second is a copy of the first's raster,
// and the image is byte for byte the one of the same trees without keys, at one and two pixels per
// point. A twin whose own drawing changed while it was not drawn (hidden) is not copied from: its
// raster shows the old picture. A twin of another size is drawn.
TEST(RasterReuse, GroupsGivenOneTwinKeyDrawTheirPictureOnceAndShowWhatEachWouldDraw) {
    struct Twins {
        std::shared_ptr<View> root = colored(Rect(0, 0, 400, 300), Color::sRGB(0.2, 0.4, 0.6));
        std::shared_ptr<View> clip = std::make_shared<View>(Rect(0, 0, 400, 120));
        std::vector<std::shared_ptr<View>> groups, spots;
        Twins(bool keyed, double secondWidth) {
            clip->layer()->setMasksToBounds(true);
            root->addSubview(clip);
            for (int i = 0; i < 2; ++i) {
                auto group = std::make_shared<View>(Rect(0, i == 0 ? -40 : 130, i == 0 ? 300 : secondWidth, 160));
                group->layer()->setRendersAsGroup(true);
                group->layer()->setOpacity(i == 0 ? 0.7 : 1);
                group->addSubview(colored(Rect(0, 0, group->frame().width(), 160), Color::sRGB(0.9, 0.9, 0.8)));
                auto spot = colored(Rect(30, 20, 120.5, 90), Color::sRGB(1, 0.3, 0.1, 0.8));
                spot->layer()->setCornerRadius(30);
                group->addSubview(spot);
                (i == 0 ? *clip : *root).addSubview(group);
                groups.push_back(group);
                spots.push_back(spot);
            }
            key(keyed ? 11 : 0);
        }
        void key(std::uint64_t k) {
            for (auto& g : groups) {
                setRasterTwin(*g->layer(), k);
            }
        }
        void paint(const Color& colour) {
            for (auto& spot : spots) {
                spot->layer()->setBackgroundColor(colour);
            }
        }
    };
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        Twins keyed(true, 300), plain(false, 300);
        Renderer::renderToImage(*keyed.root, scale);
        Renderer::renderToImage(*plain.root, scale);
        const Color colours[] = {Color::sRGB(0.1, 0.8, 0.3, 0.9), Color::sRGB(0.5, 0.2, 0.9, 0.6)};
        std::uint64_t k = 12;
        for (const Color& colour : colours) {
            keyed.paint(colour);
            keyed.key(k++);
            plain.paint(colour);
            detail::rendererCounters() = {};
            const auto image = Renderer::renderToImage(*keyed.root, scale);
            EXPECT_EQ(detail::rendererCounters().rastersCopiedFromTwins, 1u);
            EXPECT_TRUE(sameImages(image, Renderer::renderToImage(*plain.root, scale)));
        }
        // The first twin hidden while the picture changes: its raster is the old one.
        keyed.groups[0]->setHidden(true);
        plain.groups[0]->setHidden(true);
        Renderer::renderToImage(*keyed.root, scale);
        keyed.paint(Color::sRGB(0.9, 0.1, 0.1));
        keyed.key(k++);
        plain.paint(Color::sRGB(0.9, 0.1, 0.1));
        detail::rendererCounters() = {};
        EXPECT_TRUE(sameImages(Renderer::renderToImage(*keyed.root, scale), Renderer::renderToImage(*plain.root, scale)));
        EXPECT_EQ(detail::rendererCounters().rastersCopiedFromTwins, 0u);
        // Of another size: drawn.
        Twins wider(true, 320), widerPlain(false, 320);
        Renderer::renderToImage(*wider.root, scale);
        wider.paint(colours[0]);
        wider.key(40);
        widerPlain.paint(colours[0]);
        detail::rendererCounters() = {};
        EXPECT_TRUE(sameImages(Renderer::renderToImage(*wider.root, scale), Renderer::renderToImage(*widerPlain.root, scale)));
        EXPECT_EQ(detail::rendererCounters().rastersCopiedFromTwins, 0u);
    }
}

// A material over a root of 24 stripes, an opaque bar beneath it that moves, and, when masked, a
// group around the material whose mask shows it from `maskTop` down (the material's backdrop is
// then made over that part and its blur's reach).
struct MaterialOverBar {
    std::shared_ptr<View> root = colored(Rect(0, 0, 160, 240), Color::white());
    std::shared_ptr<View> bar = colored(Rect(0, 0, 160, 16), Color::sRGB(0.9, 0.2, 0.1));
    std::shared_ptr<View> material = std::make_shared<View>(Rect(0, 0, 160, 240));
    std::shared_ptr<Layer> shown;

    MaterialOverBar(double blur, bool masked) {
        for (int i = 0; i < 24; ++i) {
            root->addSubview(colored(Rect(0, 10.0 * i, 160, 10),
                                     Color::sRGB(0.04 * i, 0.5 + 0.02 * (i % 5), 0.9 - 0.03 * i)));
        }
        root->addSubview(bar);
        material->layer()->setBackdrop(Backdrop{blur, 1.4, Color::sRGB(1, 1, 1, 0.3)});
        if (!masked) {
            root->addSubview(material);
            return;
        }
        auto group = std::make_shared<View>(Rect(0, 0, 160, 240));
        auto mask = Layer::make();
        mask->setFrame(Rect(0, 0, 160, 240));
        shown = Layer::make();
        shown->setBackgroundColor(Color::black());
        mask->addSublayer(shown);
        group->layer()->setMask(mask);
        group->addSubview(material);
        root->addSubview(group);
    }
    void place(double barTop, double maskTop) {
        bar->setFrame(Rect(0, barTop, 160, 16));
        if (shown) {
            shown->setFrame(Rect(0, maskTop, 160, 240 - maskTop));
        }
    }
};

// A backdrop whose pixels beneath changed in a few rows (the bar moved) is blurred again only over
// the rows within its blur's reach of them, the rest kept from the last one: the picture is the
// same as a scene drawn afresh in the same state, for blurs reduced before blurring and not, at
// one and two pixels per point, with the change at the edges and where the backdrop's region
// itself moves (under a mask that moves).
TEST(RasterReuse, ABackdropIsBlurredAgainOnlyWhereItCanShowWhatChangedBeneath) {
    struct Case {
        const char* name;
        double blur, scale;
        bool masked;
        double barFrom, barTo, maskFrom, maskTo;
        bool updates; // blurred again only in part
    };
    const Case cases[] = {
        {"bar moves in the middle", 10, 1, false, 100, 108, 0, 0, true},
        {"bar moves at two pixels per point", 10, 2, false, 100, 94, 0, 0, true},
        {"bar moves to the top edge", 10, 1, false, 20, 0, 0, 0, true},
        {"bar moves to the bottom edge", 10, 1, false, 200, 224, 0, 0, true},
        {"bar moves under a wide blur, reduced first", 40, 1, false, 120, 110, 0, 0, false},
        {"bar moves a fraction of a point", 10, 1, false, 100, 100.4, 0, 0, true},
        {"mask and bar move together", 10, 1, true, 90, 80, 70, 60, false},
        {"mask moves, the bar stays", 10, 1, true, 180, 180, 60, 40, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialOverBar moved(c.blur, c.masked);
        moved.place(c.barFrom, c.maskFrom);
        Renderer::renderToImage(*moved.root, c.scale);
        moved.place(c.barTo, c.maskTo);
        detail::rendererCounters() = {};
        const auto again = Renderer::renderToImage(*moved.root, c.scale);
        MaterialOverBar fresh(c.blur, c.masked);
        fresh.place(c.barTo, c.maskTo);
        EXPECT_TRUE(sameImages(Renderer::renderToImage(*fresh.root, c.scale), again));
        if (c.updates) {
            // The bar's rows and the blur's reach twice around them, not the whole height.
            EXPECT_EQ(detail::rendererCounters().backdropsUpdated, 1u);
            EXPECT_LT(detail::rendererCounters().backdropRowsBlurred, std::uint64_t(240 * c.scale * 3 / 4));
        }
    }
}


// A card's face: a group for its rounded clip alone, holding a picture that fades in (a plain
// view at `opacity` over two leaves, wider than the face, at `pictureX`) and a sibling that draws
// nothing unless `siblingColour` gives it a background. `holderOpacity` fades the card as a whole;
// `faceOpacity` fades the face itself; `multiply` blends the picture; `groupOfItsOwn` makes the
// face a group of its own as well (the picture then fades inside its raster, as it always did).
struct FadingFace {
    double opacity = 0.5;
    double pictureX = -13.45;
    Color leafColour = Color::sRGB(1, 0.5, 0, 0.9);
    double stripeY = 40;
    Color siblingColour = Color::clear();
    double radius = 14;
    double holderOpacity = 1;
    double faceOpacity = 1;
    bool multiply = false;
    bool groupOfItsOwn = false;
    bool pictureHidden = false;
    bool gradientAbove = false; // a bare gradient layer over the picture, in the face

    std::shared_ptr<View> make() const {
        auto root = colored(Rect(0, 0, 600, 300), Color::sRGB(0.2, 0.4, 0.6));
        auto holder = std::make_shared<View>(Rect(20, 10, 560, 280));
        holder->layer()->setOpacity(holderOpacity);
        auto face = std::make_shared<View>(Rect(30, 20, 242, 151));
        Path outline;
        outline.addRoundedRect(Rect(0, 0, 242, 151), CornerRadii::all(radius), CornerStyle::continuous);
        face->layer()->setClipPath(outline);
        face->layer()->setOpacity(faceOpacity);
        face->layer()->setRendersAsGroup(groupOfItsOwn);
        auto picture = std::make_shared<View>(Rect(pictureX, 0, 269, 151));
        picture->layer()->setOpacity(opacity);
        picture->setHidden(pictureHidden);
        if (multiply) {
            picture->layer()->setBlendMode(BlendMode::multiply);
        }
        auto leaf = colored(Rect(0, 0, 269, 151), leafColour);
        leaf->layer()->setCornerRadius(8); // a rounded background: a leaf with a raster
        picture->addSubview(leaf);
        picture->addSubview(colored(Rect(30, stripeY, 150, 30.5), Color::sRGB(0.1, 0.9, 0.3, 0.8)));
        face->addSubview(picture);
        face->addSubview(colored(Rect(0, 0, 242, 151), siblingColour));
        if (gradientAbove) {
            auto gradient = GradientLayer::make();
            gradient->setFrame(Rect(0, 90, 242, 61));
            gradient->setColors({Color::sRGB(0, 0, 0, 0), Color::sRGB(0, 0, 0, 0.6)});
            face->layer()->addSublayer(gradient);
        }
        holder->addSubview(face);
        root->addSubview(holder);
        return root;
    }
    static View& face(View& root) { return *root.subviews()[0]->subviews()[0]; }
    static View& picture(View& root) { return *face(root).subviews()[0]; }
};

// The largest difference of a channel between two pictures of one size, and how many pixels differ
// where `edge` (of their size) is neither clear nor opaque and elsewhere.
struct Difference {
    int most = 0;
    int onEdge = 0;
    int elsewhere = 0;
};
Difference difference(const graphics::Image& a, const graphics::Image& b, const QImage& edge) {
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            const int most = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
            d.most = std::max(d.most, most);
            const int coverage = qAlpha(edge.pixel(x, y));
            if (most > 0) {
                ++(coverage > 0 && coverage < 255 ? d.onEdge : d.elsewhere);
            }
        }
    }
    return d;
}

// The face's outline of the tree `root` where its pictures lie, at `scale`.
QImage outlineOf(View& root, double scale) {
    QImage edge(int(600 * scale), int(300 * scale), QImage::Format_ARGB32_Premultiplied);
    edge.fill(Qt::transparent);
    QPainter painter(&edge);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.translate(50, 30);
    painter.fillPath(FadingFace::face(root).layer()->clipPath()->toQt(), Qt::black);
    return edge;
}

TEST(RasterReuse, AClippedGroupFadingOneChildKeepsItsRasterAndShowsThePixelsOfOneMadeAtEachOpacity) {
    for (const double scale : {1.0, 2.0}) {
        for (const double x : {-13.45, 0.0}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " picture at " << x);
            FadingFace look;
            look.pictureX = x;
            look.opacity = 0.1;
            const auto kept = look.make();
            const QImage edge = outlineOf(*kept, scale);
            int step = 0;
            for (const double opacity : {0.1, 0.3, 0.55, 0.8, 0.97}) {
                SCOPED_TRACE(testing::Message() << "opacity " << opacity);
                FadingFace::picture(*kept).layer()->setOpacity(opacity);
                const auto before = Renderer::statistics();
                const auto image = Renderer::renderToImage(*kept, scale);
                if (step++ > 0) {
                    // Only the picture's opacity moved: the face is its kept raster at it.
                    EXPECT_EQ(Renderer::statistics().rastersMade, before.rastersMade);
                    EXPECT_GT(Renderer::statistics().rastersReused, before.rastersReused);
                }
                look.opacity = opacity;
                EXPECT_TRUE(sameImages(Renderer::renderToImage(*look.make(), scale), image));
                // The picture faded inside the face's raster: the same bytes but on the outline's
                // antialiased edge, where coverage and opacity round in the other order (a level
                // of the face's pixel, two at most once over the opaque ground).
                auto inside = look;
                inside.groupOfItsOwn = true;
                const auto d = difference(Renderer::renderToImage(*inside.make(), scale), image, edge);
                EXPECT_LE(d.most, 2);
                EXPECT_EQ(d.elsewhere, 0);
            }
        }
    }
}

// When the picture reaches full opacity the face keeps the raster of its fade: a face is drawn
// the same way at rest and while its picture fades, so the fade's end makes nothing again, and a
// face that has just finished fading shows the bytes of one made at rest. At rest the picture is
// a raster of its own in the face, as a picture that is a group of its own would be (off whole
// pixels its raster lies on whole pixels, as any group's); a picture whose content reaches
// outside its bounds (which a raster of its own would cut), or one that is a leaf (a raster more
// at every face made), is drawn in the face at rest, as before.
TEST(RasterReuse, AClippedGroupWhoseFadeEndsKeepsItsRasterAndShowsThePixelsOfOneMadeAtRest) {
    struct Case {
        const char* what;
        std::function<void(View&)> shape; // applied to every tree of the case
        bool keeps;                      // the face's raster of the fade is kept at its end
        bool pictureAsGroup;             // in the face drawn in place, the picture a group of its own
    };
    const std::vector<Case> cases{
        {"a picture wider than the face, off whole pixels", [](View&) {}, true, true},
        {"a picture wider than the face, on whole pixels",
         [](View& root) { FadingFace::picture(root).setFrame(Rect(-14, 0, 269, 151)); }, true, false},
        {"a picture that covers part of the face",
         [](View& root) { FadingFace::picture(root).setFrame(Rect(20, 10, 269, 151)); }, true, false},
        {"a picture whose content reaches outside it",
         [](View& root) { FadingFace::picture(root).setFrame(Rect(20, 10, 150, 100)); }, false, false},
        {"a picture that is a leaf of its own",
         [](View& root) {
             auto& picture = FadingFace::picture(root);
             while (!picture.subviews().empty()) {
                 picture.subviews().back()->removeFromSuperview();
             }
             picture.layer()->setBackgroundColor(Color::sRGB(1, 0.5, 0, 0.9));
             picture.layer()->setCornerRadius(8);
         },
         false, false},
    };
    for (const double scale : {1.0, 2.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " at scale " << scale);
            FadingFace look;
            look.opacity = 0.4;
            const auto kept = look.make();
            c.shape(*kept);
            Renderer::renderToImage(*kept, scale);
            FadingFace::picture(*kept).layer()->setOpacity(0.8);
            Renderer::renderToImage(*kept, scale);
            FadingFace::picture(*kept).layer()->setOpacity(1);
            const auto before = Renderer::statistics();
            const auto image = Renderer::renderToImage(*kept, scale);
            if (c.keeps) {
                EXPECT_EQ(Renderer::statistics().rastersMade, before.rastersMade);
            }
            look.opacity = 1;
            const auto fresh = look.make();
            c.shape(*fresh);
            EXPECT_TRUE(sameImages(Renderer::renderToImage(*fresh, scale), image));
            // Against the picture drawn in the face's raster: the same bytes inside and outside
            // the outline, one or two levels apart on its antialiased edge.
            auto inside = look;
            inside.groupOfItsOwn = true;
            const auto drawnInside = inside.make();
            c.shape(*drawnInside);
            FadingFace::picture(*drawnInside).layer()->setRendersAsGroup(c.pictureAsGroup);
            const QImage edge = outlineOf(*kept, scale);
            const auto d = difference(Renderer::renderToImage(*drawnInside, scale), image, edge);
            EXPECT_EQ(d.elsewhere, 0);
            EXPECT_LE(d.most, 2);
            if (!c.keeps) {
                EXPECT_EQ(d.most, 0);
            }
        }
    }
}

// A picture taken out of a face and replaced by one built the same way with another colour (as a
// colour scheme's change builds a transition's container anew) is drawn anew, even when the new
// picture's layer is made in the memory the old one's left, with the same drawing version: what
// the face's kept raster is keyed by tells the two layers apart by more than their address.
TEST(RasterReuse, APictureReplacedByOneBuiltAlikeInTheSameMemoryIsDrawnAnew) {
    FadingFace look;
    look.opacity = 1; // at rest: the face keeps one raster of its picture
    const auto kept = look.make();
    Renderer::renderToImage(*kept, 1);
    Renderer::renderToImage(*kept, 1);
    auto& face = FadingFace::face(*kept);
    const Layer* oldLayer = FadingFace::picture(*kept).layer().get();
    const auto oldVersion = FadingFace::picture(*kept).layer()->drawingVersion();
    const auto sibling = face.subviews()[1];
    const Color newColour = Color::sRGB(0.2, 0.3, 0.95, 0.9);
    FadingFace::picture(*kept).removeFromSuperview(); // its last owner: freed here
    // Layers are made until one lands in the old picture's memory; that one is let go last, so
    // the next layer made (the new picture's) takes the same memory again.
    std::vector<std::shared_ptr<Layer>> spare;
    for (int i = 0; i < 256 && (spare.empty() || spare.back().get() != oldLayer); ++i) {
        spare.push_back(Layer::make());
    }
    ASSERT_EQ(spare.back().get(), oldLayer) << "no layer made took the old picture's memory";
    spare.back().reset();
    auto picture = std::make_shared<View>(Rect(look.pictureX, 0, 269, 151));
    ASSERT_EQ(picture->layer().get(), oldLayer) << "the new picture's layer is not in the old one's memory";
    picture->layer()->setOpacity(look.opacity);
    picture->setHidden(false);
    auto leaf = colored(Rect(0, 0, 269, 151), newColour);
    leaf->layer()->setCornerRadius(8);
    picture->addSubview(leaf);
    picture->addSubview(colored(Rect(30, look.stripeY, 150, 30.5), Color::sRGB(0.1, 0.9, 0.3, 0.8)));
    spare.clear();
    ASSERT_EQ(picture->layer()->drawingVersion(), oldVersion) << "built alike, so the same version";
    face.addSubviewPositioned(picture, false, sibling.get());
    const auto image = Renderer::renderToImage(*kept, 1);
    look.leafColour = newColour;
    EXPECT_TRUE(sameImages(Renderer::renderToImage(*look.make(), 1), image));
}

TEST(RasterReuse, AChangeInAFadingClippedGroupIsDrawnAndOtherGroupsFadeAsBefore) {
    struct Case {
        const char* what;
        std::function<void(View&, FadingFace&)> change; // on the kept tree, and the same on its look
    };
    const std::vector<Case> cases{
        {"the picture's colour",
         [](View& root, FadingFace& look) {
             look.leafColour = Color::sRGB(0.3, 0.2, 0.9, 1);
             FadingFace::picture(root).subviews()[0]->layer()->setBackgroundColor(look.leafColour);
         }},
        {"a leaf inside the picture moved",
         [](View& root, FadingFace& look) {
             look.stripeY = 70;
             FadingFace::picture(root).subviews()[1]->setFrame(Rect(30, 70, 150, 30.5));
         }},
        {"the picture moved",
         [](View& root, FadingFace& look) {
             look.pictureX = -20;
             FadingFace::picture(root).setFrame(Rect(-20, 0, 269, 151));
         }},
        {"the sibling given a colour",
         [](View& root, FadingFace& look) {
             look.siblingColour = Color::sRGB(0, 0, 0, 0.3);
             FadingFace::face(root).subviews()[1]->layer()->setBackgroundColor(look.siblingColour);
         }},
        {"the outline changed",
         [](View& root, FadingFace& look) {
             look.radius = 30;
             Path outline;
             outline.addRoundedRect(Rect(0, 0, 242, 151), CornerRadii::all(30), CornerStyle::continuous);
             FadingFace::face(root).layer()->setClipPath(outline);
         }},
        {"the picture hidden",
         [](View& root, FadingFace& look) {
             look.pictureHidden = true;
             FadingFace::picture(root).setHidden(true);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FadingFace look;
        look.opacity = 0.2;
        const auto kept = look.make();
        int step = 0;
        for (const double opacity : {0.2, 0.4, 0.6, 0.8}) {
            SCOPED_TRACE(testing::Message() << "opacity " << opacity);
            FadingFace::picture(*kept).layer()->setOpacity(opacity);
            look.opacity = opacity;
            if (++step == 3) {
                c.change(*kept, look);
            }
            const auto image = Renderer::renderToImage(*kept, 1);
            EXPECT_TRUE(sameImages(Renderer::renderToImage(*look.make(), 1), image));
        }
    }
    // A face that itself fades, a picture that blends, a card faded as a whole, a face that draws
    // more than the picture (a gradient layer of its own): the picture fades inside the face's
    // raster as before, the same bytes as a face that is a group of its own.
    struct Other {
        const char* what;
        FadingFace look;
    };
    FadingFace faded, blended, whole, shaded;
    faded.faceOpacity = 0.8;
    blended.multiply = true;
    whole.holderOpacity = 0.7;
    shaded.gradientAbove = true;
    for (const auto& [what, base] : {Other{"the face faded", faded}, Other{"the picture multiplied", blended},
                                     Other{"the card faded", whole}, Other{"a gradient layer over the picture", shaded}}) {
        SCOPED_TRACE(what);
        auto look = base;
        const auto kept = look.make();
        for (const double opacity : {0.25, 0.5, 0.75}) {
            SCOPED_TRACE(testing::Message() << "opacity " << opacity);
            FadingFace::picture(*kept).layer()->setOpacity(opacity);
            look.opacity = opacity;
            const auto image = Renderer::renderToImage(*kept, 1);
            auto inside = look;
            inside.groupOfItsOwn = true;
            EXPECT_TRUE(sameImages(Renderer::renderToImage(*inside.make(), 1), image));
        }
    }
}


// A plain fill that the subview drawn right after it hides whole (a window-wide base colour under
// an opaque picture stretched over it) is left out. The picture is byte for byte the one of the same
// tree with an empty view between the two, which draws the fill, at one, one and a half and two
// pixels per point, drawn afresh without kept rasters and drawn again from them after a change. Where
// the fill shows anywhere it is drawn: its far edge between pixels (the cover blends over its
// partly covered last column), the cover a fraction short of it, at partial opacity, rounded,
// clipped inside its bounds, or painting only part of its bounds, and a cover with a backdrop; a
// cover clipped to its bounds hides the fill only where those bounds reach the picture's edges
// (inside the picture, drawn over in place, Qt leaves a corner pixel of such a clip a level short
// of opaque).
TEST(RasterReuse, APlainFillHiddenWholeByTheNextSubviewIsLeftOutWithTheSameBytes) {
    class OpaquePicture final : public View { // says it paints its bounds opaquely, and does
    public:
        using View::View;
        bool isOpaque() const override { return true; }
        void draw(GraphicsContext& context) override {
            const auto b = bounds();
            QLinearGradient g(0, 0, b.width(), b.height());
            g.setColorAt(0, QColor(200, 40, 30));
            g.setColorAt(1, QColor(20, 90, 220));
            context.painter().fillRect(QRectF(0, 0, b.width(), b.height()), g);
        }
    };
    enum class Cover { picture, colour, roundedColour, clippedPicture, clippedInside, halfPicture, backdrop };
    struct Case {
        std::string what;
        Rect fill, cover;
        Cover kind = Cover::picture;
        double opacity = 1;
        bool hides = true; // the fill shows nowhere (on whole device pixels)
    };
    const Rect frame(10, 12, 240, 300);
    const std::vector<Case> cases = {
        {"an opaque picture over the fill exactly", frame, frame},
        {"an opaque picture larger than the fill", frame, Rect(0, 0, 300, 360)},
        {"an opaque colour over the fill", frame, frame, Cover::colour},
        {"a picture clipped to its bounds over the whole picture", Rect(0, 0, 300, 360), Rect(0, 0, 300, 360),
         Cover::clippedPicture},
        {"a picture clipped to its bounds inside the picture", frame, frame, Cover::clippedPicture, 1, false},
        {"the fill's far edge between pixels", Rect(10, 12, 240.25, 300), Rect(10, 12, 240.25, 300), Cover::picture,
         1, false},
        {"the fill's origin between pixels", Rect(10.3, 12, 240, 300), Rect(0, 0, 300, 360), Cover::picture, 1, false},
        {"the cover a fraction short of the fill", frame, Rect(10.25, 12, 239.75, 300), Cover::picture, 1, false},
        {"the cover at partial opacity", frame, frame, Cover::picture, 0.9, false},
        {"the cover rounded", frame, frame, Cover::roundedColour, 1, false},
        {"the cover clipped inside its bounds", frame, frame, Cover::clippedInside, 1, false},
        {"the cover painting half of its bounds", frame, frame, Cover::halfPicture, 1, false},
        {"the cover reading what lies beneath", frame, frame, Cover::backdrop, 1, false},
    };
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
    for (const Case& c : cases) {
        for (double scale : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(c.what + " at " + std::to_string(scale));
            auto tree = [&](bool between) {
                auto root = colored(Rect(0, 0, 300, 360), Color::sRGB(0.2, 0.4, 0.6));
                root->addSubview(colored(c.fill, Color::sRGB(0.95, 0.9, 0.1)));
                if (between) {
                    root->addSubview(std::make_shared<View>(Rect(0, 0, 0, 0)));
                }
                const Rect inside(0, 0, c.cover.width(), c.cover.height());
                std::shared_ptr<View> cover;
                switch (c.kind) {
                case Cover::picture:
                    cover = std::make_shared<OpaquePicture>(c.cover);
                    break;
                case Cover::colour:
                case Cover::roundedColour:
                    cover = colored(c.cover, Color::sRGB(0.1, 0.6, 0.3));
                    if (c.kind == Cover::roundedColour) {
                        cover->layer()->setCornerRadius(16);
                    }
                    break;
                case Cover::clippedPicture:
                case Cover::clippedInside: {
                    cover = std::make_shared<View>(c.cover);
                    Path outline;
                    outline.addRect(c.kind == Cover::clippedPicture ? inside : inside.insetBy(3, 3));
                    cover->layer()->setClipPath(outline);
                    cover->addSubview(std::make_shared<OpaquePicture>(Rect(-20, -30, c.cover.width() + 40, c.cover.height() + 60)));
                    break;
                }
                case Cover::halfPicture:
                    cover = std::make_shared<View>(c.cover);
                    cover->addSubview(std::make_shared<OpaquePicture>(Rect(0, 0, c.cover.width() / 2, c.cover.height())));
                    break;
                case Cover::backdrop: {
                    cover = std::make_shared<View>(c.cover);
                    auto reader = std::make_shared<View>(inside);
                    Backdrop backdrop;
                    backdrop.blurRadius = 6;
                    reader->layer()->setBackdrop(backdrop);
                    cover->addSubview(reader);
                    cover->addSubview(std::make_shared<OpaquePicture>(inside));
                    break;
                }
                }
                cover->layer()->setOpacity(c.opacity);
                root->addSubview(cover);
                return root;
            };
            const auto drawn = tree(true);
            const auto leftOut = tree(false);
            const bool expected = c.hides && whole(c.fill.origin.x * scale) && whole(c.fill.origin.y * scale) &&
                                  whole(c.fill.maxX() * scale) && whole(c.fill.maxY() * scale);
            Renderer::Options fresh;
            fresh.usesCaches = false;
            for (int round = 0; round < 3; ++round) { // afresh, made and kept, drawn again after a change
                SCOPED_TRACE(round == 0 ? "afresh" : round == 1 ? "made" : "drawn again");
                const auto reference = round == 0 ? Renderer::renderToImage(*drawn, scale, std::nullopt, fresh)
                                                  : Renderer::renderToImage(*drawn, scale);
                const auto before = detail::rendererCounters().coveredFillsLeftOut;
                const auto image = round == 0 ? Renderer::renderToImage(*leftOut, scale, std::nullopt, fresh)
                                              : Renderer::renderToImage(*leftOut, scale);
                EXPECT_TRUE(sameImages(reference, image));
                EXPECT_EQ(detail::rendererCounters().coveredFillsLeftOut - before, expected ? 1u : 0u);
                drawn->setNeedsDisplay();
                leftOut->setNeedsDisplay();
            }
        }
    }
}

// A leaf whose one drawing is an outline filled with one colour is filled in Qt's source mode into
// its raster cleared whole, and the picture is byte for byte the one of the same leaf blended as
// before (a view drawing the same, not saying it fills one colour): rectangles and rounded
// rectangles on whole and fractional places and sizes, at one, one and a half and two pixels per
// point, opaque, translucent and faint colours, with and without antialiasing, made and made again
// after a change. A leaf whose layer draws something of its own beneath the fill (a background, a
// border) or clips it keeps the blend, which reads what lies beneath.
TEST(RasterReuse, AOneColourLeafIsFilledInPlaceOfItsClearRasterWithTheBytesOfTheBlend) {
    class Shape final : public View {
    public:
        Shape(Rect frame, QColor colour, double radius, bool antialiased, bool saysOneColour)
            : View(frame), colour_(colour), radius_(radius), antialiased_(antialiased), says_(saysOneColour) {}
        bool fillsOneColour() const override { return says_; }
        void draw(GraphicsContext& context) override {
            auto& p = context.painter();
            p.save();
            p.setRenderHint(QPainter::Antialiasing, antialiased_);
            const auto b = bounds();
            QPainterPath path;
            if (radius_ > 0) {
                path.addRoundedRect(QRectF(0, 0, b.width(), b.height()), radius_, radius_);
            } else {
                path.addRect(QRectF(0, 0, b.width(), b.height()));
            }
            p.fillPath(path, colour_);
            p.restore();
        }

    private:
        QColor colour_;
        double radius_;
        bool antialiased_, says_;
    };
    enum class Own { nothing, background, border, clip };
    struct Case {
        double scale;
        Rect frame;
        QColor colour;
        double radius;
        bool antialiased;
        Own own = Own::nothing;
    };
    std::vector<Case> cases;
    for (double scale : {1.0, 1.5, 2.0}) {
        for (const Rect& frame : {Rect(10, 12, 240, 300), Rect(10.5, 12.25, 240.3, 299.7), Rect(7.333, 3.1, 201.3, 77.7)}) {
            for (const QColor& colour : {QColor(238, 240, 245), QColor(26, 179, 77, 115), QColor(255, 255, 255, 8),
                                         QColor(0, 0, 0, 26), QColor(200, 30, 90, 252)}) {
                for (double radius : {0.0, 10.0, 37.5}) {
                    for (bool antialiased : {true, false}) {
                        cases.push_back({scale, frame, colour, radius, antialiased});
                    }
                }
            }
        }
        for (Own own : {Own::background, Own::border, Own::clip}) {
            cases.push_back({scale, Rect(10.5, 12.25, 240.3, 299.7), QColor(26, 179, 77, 115), 37.5, true, own});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " frame " << c.frame.origin.x << "," << c.frame.origin.y
                                        << " " << c.frame.width() << "x" << c.frame.height() << " colour "
                                        << c.colour.name(QColor::HexArgb).toStdString() << " radius " << c.radius
                                        << (c.antialiased ? " antialiased" : "") << " own " << int(c.own));
        auto tree = [&](bool says) {
            auto root = colored(Rect(0, 0, 300, 360), Color::sRGB(0.2, 0.4, 0.6));
            auto gradient = GradientLayer::make();
            gradient->setFrame(Rect(0, 0, 300, 360));
            gradient->setColors({Color::sRGB(1, 0.2, 0.1, 0.8), Color::sRGB(0.1, 0.9, 0.7, 0.3)});
            root->layer()->addSublayer(gradient);
            auto shape = std::make_shared<Shape>(c.frame, c.colour, c.radius, c.antialiased, says);
            switch (c.own) {
            case Own::nothing:
                break;
            case Own::background:
                shape->layer()->setBackgroundColor(Color::sRGB(0.9, 0.1, 0.1, 0.5));
                break;
            case Own::border:
                shape->layer()->setBorderWidth(3);
                shape->layer()->setBorderColor(Color::sRGB(0.1, 0.1, 0.9, 0.7));
                break;
            case Own::clip: {
                Path outline;
                outline.addRect(Rect(4.5, 6.25, c.frame.width() / 2, c.frame.height() / 2));
                shape->layer()->setClipPath(outline);
                break;
            }
            }
            root->addSubview(shape);
            return std::pair{root, shape};
        };
        const auto [blendedRoot, blended] = tree(false);
        const auto [filledRoot, filled] = tree(true);
        for (int round = 0; round < 2; ++round) { // made, then made again after a change
            SCOPED_TRACE(round == 0 ? "made" : "made again");
            const auto reference = Renderer::renderToImage(*blendedRoot, c.scale);
            const auto before = detail::rendererCounters().oneColourFillsOverClear;
            const auto image = Renderer::renderToImage(*filledRoot, c.scale);
            EXPECT_TRUE(sameImages(reference, image));
            EXPECT_EQ(detail::rendererCounters().oneColourFillsOverClear - before, c.own == Own::nothing ? 1u : 0u);
            blended->setNeedsDisplay();
            filled->setNeedsDisplay();
        }
    }
}

} // namespace
} // namespace platform::ui

namespace platform::ui {
namespace {

// A raster of another size whose memory falls in the same class as a dropped one's (a band a few
// rows shorter or taller than the last frame's) is drawn into that memory, whether it came back as
// memory or as an image handed back whole; one past the class is not. Classes waste at most an
// eighth, and small rasters keep their exact size.
TEST(RasterPool, ARasterOfASizeInTheSameClassTakesTheMemoryADroppedOneLeft) {
    struct Case {
        const char* name;
        QSize dropped, taken;
        bool whole; // handed back whole (recycleRaster) rather than dropped
        bool reused;
    };
    const Case cases[] = {
        {"two rows shorter", {2560, 192}, {2560, 190}, false, true},
        {"two rows shorter, handed back whole", {2560, 192}, {2560, 190}, true, true},
        {"six rows taller", {2560, 180}, {2560, 186}, false, true},
        {"six rows taller, handed back whole", {2560, 180}, {2560, 186}, true, true},
        {"a quarter taller", {2560, 192}, {2560, 240}, false, false},
        {"a quarter taller, handed back whole", {2560, 192}, {2560, 240}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        detail::drainRasterPool();
        const uchar* bits = nullptr;
        {
            QImage image = detail::pooledRaster(c.dropped);
            QPainter(&image).fillRect(0, 0, 1, 1, Qt::red); // an engine, for an image kept whole
            bits = image.constBits();
            if (c.whole) {
                detail::recycleRaster(std::move(image));
                EXPECT_EQ(detail::rasterPoolStatistics().keptImages, 1u);
            }
        }
        const auto before = detail::rasterPoolStatistics();
        QImage taken = detail::pooledRaster(c.taken);
        const auto after = detail::rasterPoolStatistics();
        EXPECT_EQ(taken.size(), c.taken);
        EXPECT_EQ(taken.bytesPerLine(), qsizetype(c.taken.width()) * 4);
        EXPECT_EQ(after.reused - before.reused, c.reused ? 1u : 0u);
        EXPECT_EQ(taken.constBits() == bits, c.reused);
        EXPECT_EQ(after.reusedWhole, before.reusedWhole); // its memory, not the other image
        // Drawn over whole: every row of the memory is the raster's.
        taken.fill(Qt::blue);
        EXPECT_EQ(taken.pixel(c.taken.width() - 1, c.taken.height() - 1), QColor(Qt::blue).rgba());
        taken = QImage();
        const std::size_t held = detail::rasterPoolStatistics().heldBytes;
        const std::size_t expected =
            detail::blockBytesFor(std::size_t(c.taken.width()) * std::size_t(c.taken.height()) * 4) +
            (c.reused ? 0 : detail::blockBytesFor(std::size_t(c.dropped.width()) * std::size_t(c.dropped.height()) * 4));
        EXPECT_EQ(held, expected);
    }
    detail::drainRasterPool();
    for (std::size_t bytes : {std::size_t(4), std::size_t(64) << 10, std::size_t(65537), std::size_t(2560) * 190 * 4,
                              std::size_t(5073) * 4109 * 4}) {
        SCOPED_TRACE(bytes);
        const std::size_t block = detail::blockBytesFor(bytes);
        EXPECT_GE(block, bytes);
        EXPECT_LE(block, bytes + bytes / 8);
        if (bytes <= detail::kRasterBlockClassFloor) {
            EXPECT_EQ(block, bytes);
        }
    }
}

// A 100 x 60 group at 60 % over a white root (a group for its opacity), drawn from memory left
// opaque magenta by the rasters before it: the group's raster is left uncleared only where its
// content paints it opaquely, or its own background (translucent too) fills all of it first:
// an opaque box inside it is left as it is painted, an opaque background ending between pixels
// leaves that column to clear, and rounded corners clear it whole. Every picture is the one drawn
// on cleared memory. Under the switch that clears before a background, a translucent background
// is cleared first again.
TEST(RasterReuse, ARasterIsLeftUnclearedOnlyWhereItsContentCoversItOpaquely) {
    struct Case {
        const char* name;
        double width;           // the group's, in points
        Color background;       // the group's own
        bool coveringSubview;   // an opaque subview over all of the group
        double cornerRadius;
        bool uncleared;         // the group's raster is not cleared
        bool byItsFill = false; // only because its background's fill replaces the old pixels
        bool lastColumnOnly = false; // only the column its bound ends in is cleared
    };
    const Color opaque = Color::sRGB(0.2, 0.5, 0.9), translucent = Color::sRGB(0.2, 0.5, 0.9, 0.5);
    const Color none = Color::sRGB(0, 0, 0, 0);
    const Case cases[] = {
        {"opaque background", 100, opaque, false, 0, true},
        {"an opaque subview over all of it", 100, none, true, 0, true},
        {"translucent background", 100, translucent, false, 0, true, true},
        {"nearly clear background", 100, Color::sRGB(0.9, 0.1, 0.4, 0.01), false, 0, true, true},
        {"no background, a box in part", 100, none, false, 0, false},
        {"rounded corners", 100, opaque, false, 8, false},
        {"translucent, rounded corners", 100, translucent, false, 8, false},
        {"between pixels", 100.25, opaque, false, 0, false, false, true},
        {"translucent, between pixels", 100.25, translucent, false, 0, false},
    };
    for (const auto& c : cases) {
        for (double scale : {1.0, 2.0}) {
          for (bool clearsFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale) +
                         (clearsFirst ? ", cleared before a background" : ""));
            detail::setClearsBeforeBackground(clearsFirst);
            auto tree = [&] {
                auto root = colored(Rect(0, 0, 120, 80), Color::white());
                auto group = colored(Rect(10, 10, c.width, 60), c.background);
                group->layer()->setOpacity(0.6);
                group->layer()->setCornerRadius(c.cornerRadius);
                if (c.cornerRadius > 0) {
                    group->layer()->setMasksToBounds(true);
                }
                if (c.coveringSubview) {
                    group->addSubview(colored(Rect(0, 0, c.width, 60), Color::sRGB(0.9, 0.8, 0.1)));
                }
                group->addSubview(colored(Rect(20, 20, 40, 30), Color::sRGB(0.8, 0.1, 0.1, 0.5)));
                group->addSubview(colored(Rect(50, 5, 20, 20), Color::sRGB(0.1, 0.7, 0.2)));
                root->addSubview(group);
                return root;
            };
            const QSize pixels(int(std::ceil(c.width * scale)), int(std::ceil(60 * scale)));
            leavePool(pixels, 0);
            const auto clean = Renderer::renderToImage(*tree(), scale);
            leavePool(pixels, kMagenta);
            detail::rendererCounters() = {};
            const auto soiled = Renderer::renderToImage(*tree(), scale);
            EXPECT_TRUE(sameImages(clean, soiled));
            const auto cleared = detail::rendererCounters().rasterPixelsCleared;
            if (c.uncleared && !(c.byItsFill && clearsFirst)) {
                EXPECT_EQ(cleared, 0u);
            } else if (c.lastColumnOnly) {
                // Covered opaquely but for the column its bound ends in.
                EXPECT_EQ(cleared, std::uint64_t(pixels.height()));
            } else if (c.cornerRadius > 0) {
                EXPECT_GE(cleared, std::uint64_t(pixels.width()) * std::uint64_t(pixels.height()));
            } else {
                // All but the opaque green box, which paints over its own pixels.
                const auto box = std::uint64_t(std::lround(20 * scale)) * std::uint64_t(std::lround(20 * scale));
                EXPECT_EQ(cleared, std::uint64_t(pixels.width()) * std::uint64_t(pixels.height()) - box);
            }
          }
        }
    }
    detail::setClearsBeforeBackground(std::nullopt);
    detail::drainRasterPool();
}

// Paints its bounds with a colour in draw(), and says it covers them only when asked at a scale
// (as a picture looked up for its size does), not through isOpaque().
class CoveringPicture final : public View {
public:
    CoveringPicture(Rect frame, Color colour) : View(frame), colour_(colour) {}
    bool coversBoundsOpaquely(double) override { return colour_.alpha >= 1; }
    void draw(GraphicsContext& context) override {
        const auto b = bounds();
        auto& p = context.painter();
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRectF(0, 0, b.width(), b.height()),
                   QColor::fromRgbF(float(colour_.red), float(colour_.green), float(colour_.blue), float(colour_.alpha)));
    }

private:
    Color colour_;
};

// A card's face: a group clipped to a rounded outline whose content covers it opaquely (a
// picture stretched over it, found only as it draws, or a plain fill), at whole and fractional
// sizes and at one, one and a half and two pixels per point, drawn over a pool of opaque
// magenta. The clip cuts the finished raster, so only the column and row a bound ends in (painted
// in part) are cleared, and a picture over part of it leaves that part uncleared; a rounded
// corner of its own or a translucent picture clears it whole. Every picture is the one drawn over cleared memory, and
// under the switch every such raster is cleared whole again.
TEST(RasterReuse, AClippedRasterCoveredOpaquelyIsClearedOnlyWhereItsBoundsEndBetweenPixels) {
    struct Case {
        const char* name;
        graphics::Size size;    // the face's, in points
        bool picture;           // a picture over all of it (otherwise an opaque background)
        Color colour;           // the picture's, or the background's
        double cornerRadius;    // the face's own (rounding its background)
        bool covered;           // left uncleared but where its bounds end between pixels
        bool overPart = false;  // the picture over the left half only
    };
    const Color opaque = Color::sRGB(0.2, 0.5, 0.9), translucent = Color::sRGB(0.2, 0.5, 0.9, 0.7);
    const Case cases[] = {
        {"a picture, whole pixels", {120, 75}, true, opaque, 0, true},
        {"a picture between pixels", {140.6, 87.875}, true, opaque, 0, true},
        {"a background between pixels", {140.6, 87.875}, false, opaque, 0, true},
        {"a translucent picture", {140.6, 87.875}, true, translucent, 0, false},
        {"a picture in a face with rounded corners", {120, 75}, true, opaque, 6, false},
        {"a picture over part of it", {120, 75}, true, opaque, 0, false, true},
    };
    for (const auto& c : cases) {
        for (double scale : {1.0, 1.5, 2.0}) {
            for (bool asBefore : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale) + (asBefore ? ", the old rule" : ""));
                detail::setClearsPartlyCoveredRasters(asBefore);
                auto tree = [&] {
                    auto root = colored(Rect(0, 0, 200, 130), Color::white());
                    auto face = std::make_shared<View>(Rect(10.25, 9.5, c.size.width, c.size.height));
                    Path outline;
                    outline.addRoundedRect(Rect(0, 0, c.size.width, c.size.height), CornerRadii::all(9),
                                           CornerStyle::continuous);
                    face->layer()->setClipPath(outline);
                    if (c.cornerRadius > 0) {
                        face->layer()->setCornerRadius(c.cornerRadius);
                        face->layer()->setMasksToBounds(true);
                    }
                    if (!c.picture) {
                        face->layer()->setBackgroundColor(c.colour);
                    } else {
                        const double width = c.overPart ? c.size.width / 2 : c.size.width;
                        face->addSubview(std::make_shared<CoveringPicture>(Rect(0, 0, width, c.size.height), c.colour));
                    }
                    face->addSubview(colored(Rect(20, 10, 30, 20), Color::sRGB(0.8, 0.1, 0.1, 0.5)));
                    root->addSubview(face);
                    return root;
                };
                const QSize pixels(int(std::ceil(c.size.width * scale - 1e-9)),
                                   int(std::ceil(c.size.height * scale - 1e-9)));
                leavePool(pixels, 0);
                const auto clean = Renderer::renderToImage(*tree(), scale);
                leavePool(pixels, kMagenta);
                detail::rendererCounters() = {};
                const auto soiled = Renderer::renderToImage(*tree(), scale);
                EXPECT_TRUE(sameImages(clean, soiled));
                const auto cleared = detail::rendererCounters().rasterPixelsCleared;
                const std::uint64_t all = std::uint64_t(pixels.width()) * std::uint64_t(pixels.height());
                if ((c.covered || c.overPart) && !asBefore) {
                    // All but the whole pixels the picture covers.
                    const double coveredWidth = c.overPart ? c.size.width / 2 : c.size.width;
                    const int w = int(std::floor(coveredWidth * scale + 1e-6));
                    const int h = int(std::floor(c.size.height * scale + 1e-6));
                    EXPECT_EQ(cleared, all - std::uint64_t(w) * std::uint64_t(h));
                } else {
                    EXPECT_GE(cleared, all);
                }
            }
        }
    }
    detail::setClearsPartlyCoveredRasters(std::nullopt);
    detail::drainRasterPool();
}

// A view of a class of its own that draws nothing itself and whose layer is a plain colour (a
// grid's document-long background) is drawn in place where it lands on whole device pixels: no
// raster is made for it, and the picture is byte for byte the one of the same colour drawn through
// a raster of its own (a view class that draws), opaque and translucent, over a gradient and
// inside a fading group, at one, one and a half and two pixels per point. Off whole pixels (a
// fractional origin, or a far edge between pixels on the picture, at a fractional size or a scale
// that puts it there) it keeps its raster, which rounds its rectangle out, and the picture is again
// the raster path's; a far edge between pixels beyond the picture (a document's bottom far below
// the window) writes no pixel either way, and the fill is drawn in place.
TEST(RasterReuse, APlainColourViewOnWholePixelsIsDrawnInPlaceWithTheRasterPathsBytes) {
    class PlainFill final : public View {
    public:
        using View::View;
        bool drawsOwnContent() const override { return false; }
    };
    class DrawingFill final : public View { // drawsOwnContent() true: today's raster of its own
    public:
        using View::View;
    };
    struct Case {
        double scale;
        Rect frame;
        Color colour;
        bool inFadingGroup = false;
    };
    const Color opaque = Color::sRGB(0.93, 0.94, 0.96);
    const Color translucent = Color::sRGB(0.1, 0.7, 0.3, 0.45);
    std::vector<Case> cases;
    for (double scale : {1.0, 1.5, 2.0}) {
        for (const Rect& frame : {Rect(10, 12, 240, 300), Rect(10.5, 12, 240, 300), Rect(10, 12.25, 240, 300),
                                  Rect(10, 12, 240.5, 300), Rect(10, 12, 240, 299.75), Rect(7.333, 3.1, 201.3, 77.7),
                                  Rect(-20, -30, 400, 1200), Rect(10, 12, 240, 500.3), Rect(10, 12, 350.7, 300),
                                  Rect(10, 12, 240, 188.25), Rect(-20, 12, 400.4, 1200.6)}) {
            for (const Color& colour : {opaque, translucent}) {
                cases.push_back({scale, frame, colour});
            }
        }
        cases.push_back({scale, Rect(10, 12, 240, 300), translucent, true});
        cases.push_back({scale, Rect(10.5, 12, 240, 300), opaque, true});
    }
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6; };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " frame " << c.frame.origin.x << "," << c.frame.origin.y
                                        << " " << c.frame.width() << "x" << c.frame.height() << " alpha "
                                        << c.colour.alpha << (c.inFadingGroup ? " in a fading group" : ""));
        auto tree = [&](bool plain) {
            auto root = colored(Rect(0, 0, 300, 360), Color::sRGB(0.2, 0.4, 0.6));
            auto gradient = GradientLayer::make();
            gradient->setFrame(Rect(0, 0, 300, 360));
            gradient->setColors({Color::sRGB(1, 0.2, 0.1, 0.8), Color::sRGB(0.1, 0.9, 0.7, 0.3)});
            root->layer()->addSublayer(gradient);
            std::shared_ptr<View> fill = plain ? std::shared_ptr<View>(std::make_shared<PlainFill>(c.frame))
                                               : std::shared_ptr<View>(std::make_shared<DrawingFill>(c.frame));
            fill->layer()->setBackgroundColor(c.colour);
            if (c.inFadingGroup) {
                auto group = std::make_shared<View>(Rect(0, 0, 300, 360));
                group->layer()->setOpacity(0.6);
                group->addSubview(fill);
                group->addSubview(colored(Rect(40, 40, 30, 30), opaque)); // a group of two drawings
                root->addSubview(group);
            } else {
                root->addSubview(fill);
            }
            return root;
        };
        const auto throughRaster = tree(false);
        const auto inPlace = tree(true);
        for (int round = 0; round < 2; ++round) { // made, then drawn again from what was kept
            SCOPED_TRACE(round == 0 ? "first drawing" : "drawn again");
            const auto madeBefore = Renderer::statistics().rastersMade;
            const auto reference = Renderer::renderToImage(*throughRaster, c.scale);
            const auto madeThroughRaster = Renderer::statistics().rastersMade - madeBefore;
            const auto image = Renderer::renderToImage(*inPlace, c.scale);
            const auto madeInPlace = Renderer::statistics().rastersMade - madeBefore - madeThroughRaster;
            EXPECT_TRUE(sameImages(reference, image));
            const Rect& f = c.frame;
            // A far edge between pixels counts only where it lies on the picture (300 x 360 points).
            const bool onWholePixels =
                whole(f.origin.x * c.scale) && whole(f.origin.y * c.scale) &&
                (whole(f.maxX() * c.scale) || std::floor(f.maxX() * c.scale) >= 300 * c.scale) &&
                (whole(f.maxY() * c.scale) || std::floor(f.maxY() * c.scale) >= 360 * c.scale);
            if (round == 0 && !c.inFadingGroup) { // the fill's raster alone is left out
                EXPECT_EQ(madeInPlace + (onWholePixels ? 1u : 0u), madeThroughRaster);
            }
            throughRaster->setNeedsDisplay();
            inPlace->setNeedsDisplay();
        }
    }
}

// A group made for its shadow whose one drawing is a child kept as a group only because it renders
// as one (a card: the shadow group around the compositing group of the face and its lightening
// border) draws that child in place into its own raster, with no raster of the child's: the
// picture is byte for byte the one of the same tree with an empty second child beside it (which
// keeps the child's raster and its copy), at one, one and a half and two pixels per point, over
// whole and fractional card sizes and places, with the child placed inside the group on whole
// pixels, off them (kept as before) and drawing past its own bounds (cut where its raster would
// end), made and then drawn again after a change inside.
TEST(RasterReuse, AShadowGroupDrawsItsOneCompositingGroupChildIntoItsOwnRasterWithTheSameBytes) {
    struct Case {
        double scale;
        Rect card;
        graphics::Point inner; // the compositing group's place in the shadow group
        bool intoGroup;        // drawn in place into the shadow group's raster
        bool reachesOut = false;
    };
    const std::vector<Case> cases{
        {1, Rect(20, 20, 140.6, 87.875), {0, 0}, true},      {1.5, Rect(20, 20, 140.6, 87.875), {0, 0}, true},
        {2, Rect(20, 20, 140.6, 87.875), {0, 0}, true},      {1, Rect(20.5, 13.25, 140, 88), {0, 0}, true},
        {2, Rect(20.25, 13, 141, 87.5), {3, 2}, true},       {1, Rect(20, 20, 140.6, 87.875), {0.5, 0}, false},
        {1.5, Rect(20, 20, 140.6, 87.875), {1, 0}, false},   {1, Rect(20, 20, 140.6, 87.875), {0, 0}, true, true},
        {2, Rect(20, 20, 140.6, 87.875), {2, 1}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " card " << c.card.origin.x << "," << c.card.origin.y
                                        << " " << c.card.width() << "x" << c.card.height() << " inner " << c.inner.x
                                        << "," << c.inner.y << (c.reachesOut ? " reaching out" : ""));
        std::vector<std::shared_ptr<View>> faces;
        auto tree = [&](bool emptySibling) {
            auto root = colored(Rect(0, 0, 220, 150), Color::sRGB(0.2, 0.4, 0.6));
            auto shadow = std::make_shared<View>(c.card);
            shadow->layer()->setShadowOpacity(0.4);
            shadow->layer()->setShadowRadius(6);
            shadow->layer()->setShadowOffset({0, 3});
            shadow->layer()->setShadowColor(Color::sRGB(0, 0, 0));
            auto compositing = std::make_shared<View>(Rect(c.inner.x, c.inner.y, c.card.width(), c.card.height()));
            compositing->layer()->setRendersAsGroup(true);
            auto face = std::make_shared<View>(Rect(0, 0, c.card.width(), c.card.height()));
            face->layer()->setCornerRadius(10);
            face->layer()->setMasksToBounds(true);
            face->layer()->setBackgroundColor(Color::sRGB(0.8, 0.3, 0.2));
            auto gradient = GradientLayer::make();
            gradient->setFrame(Rect(0, 0, c.card.width(), c.card.height()));
            gradient->setColors({Color::sRGB(0.1, 0.2, 0.9, 0.9), Color::sRGB(0.9, 0.9, 0.1, 0.4)});
            face->layer()->addSublayer(gradient);
            compositing->addSubview(face);
            auto border = std::make_shared<View>(Rect(0, 0, c.card.width(), c.card.height()));
            border->layer()->setCornerRadius(10);
            border->layer()->setBorderWidth(1);
            border->layer()->setBorderColor(Color::sRGB(1, 1, 1));
            border->layer()->setBlendMode(BlendMode::lighten);
            border->layer()->setOpacity(0.5);
            compositing->addSubview(border);
            if (c.reachesOut) { // past the compositing group's bounds, which its raster cuts
                compositing->addSubview(colored(Rect(c.card.width() - 10, -6, 30, 20), Color::sRGB(0.3, 1, 0.4, 0.8)));
            }
            shadow->addSubview(compositing);
            if (emptySibling) {
                shadow->addSubview(std::make_shared<View>(Rect(4, 4, 10, 10))); // draws nothing
            }
            root->addSubview(shadow);
            faces.push_back(face);
            return root;
        };
        const auto reference = tree(true);
        const auto cut = tree(false);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "made" : "after a change inside");
            if (round == 1) {
                for (auto& face : faces) {
                    face->layer()->setBackgroundColor(Color::sRGB(0.7, 0.5, 0.2));
                }
            }
            const auto expected = Renderer::renderToImage(*reference, c.scale);
            const auto before = detail::rendererCounters().groupChildrenDrawnIntoGroups;
            const auto image = Renderer::renderToImage(*cut, c.scale);
            EXPECT_EQ(detail::rendererCounters().groupChildrenDrawnIntoGroups - before, c.intoGroup ? 1u : 0u);
            EXPECT_TRUE(sameImages(expected, image));
        }
    }
}

// A card as the grids make it: a shadow group holding a compositing group of a face clipped to a
// rounded outline, with a picture over all of it (off whole pixels, as an aspect fill places it),
// and a border lightened over it, drawn over a pool of opaque magenta at whole and fractional
// sizes and one, one and a half and two pixels per point. The face's outline covers the shadow
// group's raster but for its corners and last column and row, which alone are cleared; a face
// placed off whole pixels, a picture over part of it or a material in the card clears the group
// whole (the border's raster is cleared whole throughout). Every picture is the one drawn over
// cleared memory, and the old rule clears every raster whole.
TEST(RasterReuse, AShadowGroupIsClearedOnlyWhereItsClippedFaceDoesNotCoverIt) {
    struct Case {
        const char* name;
        graphics::Size card;
        double faceX = 0;       // the face's place in the compositing group
        bool wholePicture = true;
        bool material = false;
        bool covered = true;    // the shadow group cleared at its corners and edges only
    };
    const Case cases[] = {
        {"whole pixels", {140, 88}},
        {"between pixels", {140.6, 87.875}},
        {"the face off whole pixels", {140.6, 87.875}, 0.25, true, false, false},
        {"a picture over part of the face", {140.6, 87.875}, 0, false, false, false},
        {"a material in the card", {140.6, 87.875}, 0, true, true, false},
    };
    for (const auto& c : cases) {
        for (double scale : {1.0, 1.5, 2.0}) {
            for (bool asBefore : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale) + (asBefore ? ", the old rule" : ""));
                detail::setClearsPartlyCoveredRasters(asBefore);
                auto tree = [&] {
                    auto root = colored(Rect(0, 0, 200, 130), Color::sRGB(0.95, 0.95, 0.97));
                    auto shadow = std::make_shared<View>(Rect(20, 14.5, c.card.width, c.card.height));
                    shadow->layer()->setShadowOpacity(0.2);
                    shadow->layer()->setShadowRadius(4);
                    shadow->layer()->setShadowOffset({0, 5});
                    shadow->layer()->setShadowColor(Color::sRGB(0, 0, 0));
                    auto compositing = std::make_shared<View>(Rect(0, 0, c.card.width, c.card.height));
                    compositing->layer()->setRendersAsGroup(true);
                    auto face = std::make_shared<View>(Rect(c.faceX, 0, c.card.width, c.card.height));
                    Path outline;
                    outline.addRoundedRect(Rect(0, 0, c.card.width, c.card.height), CornerRadii::all(9),
                                           CornerStyle::continuous);
                    face->layer()->setClipPath(outline);
                    const double pictureWidth = c.wholePicture ? c.card.width * 1.111 : c.card.width / 2;
                    face->addSubview(std::make_shared<CoveringPicture>(
                        Rect(c.wholePicture ? -c.card.width * 0.0555 : 0, 0, pictureWidth, c.card.height),
                        Color::sRGB(0.3, 0.6, 0.2)));
                    face->addSubview(colored(Rect(10, 10, 40, 20), Color::sRGB(0.9, 0.1, 0.1, 0.5)));
                    if (c.material) {
                        auto frost = std::make_shared<View>(Rect(0, c.card.height / 2, c.card.width, c.card.height / 2));
                        frost->layer()->setBackdrop(Backdrop{4, 1, Color::clear()});
                        face->addSubview(frost);
                    }
                    compositing->addSubview(face);
                    auto border = std::make_shared<View>(Rect(0, 0, c.card.width, c.card.height));
                    border->layer()->setCornerRadius(9);
                    border->layer()->setBorderWidth(0.5);
                    border->layer()->setBorderColor(Color::sRGB(1, 1, 1));
                    border->layer()->setBlendMode(BlendMode::lighten);
                    border->layer()->setOpacity(0.12);
                    compositing->addSubview(border);
                    shadow->addSubview(compositing);
                    root->addSubview(shadow);
                    return root;
                };
                const QSize pixels(int(std::ceil(c.card.width * scale)), int(std::ceil(c.card.height * scale)));
                leavePool(pixels, 0);
                const auto clean = Renderer::renderToImage(*tree(), scale);
                leavePool(pixels, kMagenta);
                detail::rendererCounters() = {};
                const auto soiled = Renderer::renderToImage(*tree(), scale);
                EXPECT_TRUE(sameImages(clean, soiled));
                const auto cleared = detail::rendererCounters().rasterPixelsCleared;
                const std::uint64_t all = std::uint64_t(pixels.width()) * std::uint64_t(pixels.height());
                if (c.covered && !asBefore) {
                    // The border's raster whole, and the face's edges and the shadow group's
                    // corners and edges: far less than a raster more.
                    EXPECT_LT(cleared, all + all / 4);
                } else {
                    EXPECT_GE(cleared, 2 * all); // the border and the shadow group whole, at least
                }
            }
        }
    }
    detail::setClearsPartlyCoveredRasters(std::nullopt);
    detail::drainRasterPool();
}

} // namespace
} // namespace platform::ui
