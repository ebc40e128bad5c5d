// MARIVOLT_POISON_RASTERS: every raster the pool hands out is filled with a colour no picture uses,
// so drawing that composes over memory it never cleared or drew shows it. Groups of every kind that
// clear what they read draw their usual pictures over poisoned memory; a view that says it paints
// every pixel and does not leaves the poison in the window, which its paint finds and counts.

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/RasterPool.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <QWindow>

#include "Platform/ui/tests/UiTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {
namespace {

using test::sameImages;

using graphics::Color;
using graphics::Rect;

struct Poisoning {
    explicit Poisoning(bool on) { detail::setPoisonsRasters(on); }
    ~Poisoning() { detail::setPoisonsRasters(std::nullopt); }
};

std::shared_ptr<View> coloredPoisonView(Rect frame, Color color) {
    auto view = std::make_shared<View>(frame);
    view->layer()->setBackgroundColor(color);
    return view;
}

std::uint64_t poisonIn(const graphics::Image& image) {
    std::uint64_t n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const auto p = image.pixel(x, y);
            const std::uint32_t poison = detail::rasterPoison();
            n += p.a == 255 && p.r == ((poison >> 16) & 0xFF) && p.g == ((poison >> 8) & 0xFF) && p.b == (poison & 0xFF);
        }
    }
    return n;
}

// A view that says it paints all of its bounds opaquely and paints only its left half: the
// renderer takes its raster for covered and does not clear it.
class HalfPaintedView : public View {
public:
    using View::View;
    void draw(GraphicsContext& context) override {
        context.fillRect(Rect(0, 0, bounds().width() / 2, bounds().height()), Color::sRGB(0.2, 0.5, 0.3));
    }
    bool isOpaque() const override { return true; }
};

TEST(RasterPoison, EveryRasterThePoolHandsOutIsPoisonedUnderTheSwitch) {
    const QSize size(300, 200); // above the block class floor: pooled by class
    const QRect all(QPoint(0, 0), size);
    Poisoning on(true);
    detail::drainRasterPool();
    const auto expected = std::uint64_t(size.width()) * std::uint64_t(size.height());
    { // memory allocated anew
        QImage fresh = detail::pooledRaster(size);
        EXPECT_EQ(detail::poisonedPixels(fresh, all), expected);
        fresh.fill(0xff102030);
    }
    { // the block that raster left in the pool, its old pixels under the poison
        QImage reused = detail::pooledRaster(size);
        EXPECT_EQ(detail::poisonedPixels(reused, all), expected);
        reused.fill(0xff102030);
        detail::recycleRaster(std::move(reused));
    }
    const auto whole = detail::rasterPoolStatistics().reusedWhole;
    QImage kept = detail::pooledRaster(size); // handed back whole, with its paint engine
    EXPECT_GT(detail::rasterPoolStatistics().reusedWhole, whole);
    EXPECT_EQ(detail::poisonedPixels(kept, all), expected);
    EXPECT_EQ(detail::poisonedPixels(kept, QRect(10, 10, 5, 4)), 20u);
    kept.fill(0);
    EXPECT_EQ(detail::poisonedPixels(kept, all), 0u);
    detail::drainRasterPool();
}

// Groups whose rasters are made over poisoned memory clear or cover all they read: no poison in
// their pictures, which are those drawn without it, at one and two pixels per point.
TEST(RasterPoison, GroupsDrawnOverPoisonedMemoryDrawTheirCleanPictures) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<View>()> tree;
    };
    const std::vector<Case> cases = {
        {"a group of a translucent panel and a gap",
         [] {
             auto root = coloredPoisonView(Rect(0, 0, 160, 100), Color::white());
             auto group = std::make_shared<View>(Rect(10, 10, 140, 80));
             group->layer()->setRendersAsGroup(true);
             group->addSubview(coloredPoisonView(Rect(0, 0, 70, 80), Color::sRGB(0.1, 0.3, 0.9, 0.6)));
             root->addSubview(group);
             return root;
         }},
        {"a faded rounded group",
         [] {
             auto root = coloredPoisonView(Rect(0, 0, 160, 100), Color::white());
             auto group = std::make_shared<View>(Rect(10, 10, 140, 80));
             group->layer()->setOpacity(0.7);
             group->layer()->setCornerRadius(12);
             group->layer()->setMasksToBounds(true);
             group->addSubview(coloredPoisonView(Rect(0, 0, 140, 30), Color::sRGB(0.9, 0.3, 0.1)));
             root->addSubview(group);
             return root;
         }},
        {"a group masked to a band",
         [] {
             auto root = coloredPoisonView(Rect(0, 0, 160, 100), Color::sRGB(0.5, 0.5, 0.5));
             auto group = std::make_shared<View>(Rect(0, 0, 160, 100));
             auto mask = Layer::make();
             mask->setFrame(Rect(0, 0, 160, 100));
             auto shown = Layer::make();
             shown->setFrame(Rect(0, 40, 160, 20));
             shown->setBackgroundColor(Color::black());
             mask->addSublayer(shown);
             group->layer()->setMask(mask);
             group->addSubview(coloredPoisonView(Rect(0, 0, 160, 50), Color::sRGB(0.2, 0.8, 0.4, 0.8)));
             root->addSubview(group);
             return root;
         }},
        {"a material over stripes",
         [] {
             auto root = coloredPoisonView(Rect(0, 0, 160, 100), Color::white());
             for (int i = 0; i < 8; ++i) {
                 root->addSubview(coloredPoisonView(Rect(20.0 * i, 0, 10, 100), Color::sRGB(0.1 * i, 0.2, 0.7)));
             }
             auto material = std::make_shared<View>(Rect(20, 10, 120, 80));
             material->layer()->setBackdrop(Backdrop{10, 1.5, Color::sRGB(1, 1, 1, 0.2)});
             material->addSubview(coloredPoisonView(Rect(10, 10, 40, 30), Color::sRGB(0, 0, 1, 0.5)));
             root->addSubview(material);
             return root;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(scale);
            detail::drainRasterPool();
            graphics::Image clean;
            {
                Poisoning off(false);
                clean = Renderer::renderToImage(*c.tree(), scale);
            }
            Poisoning on(true);
            detail::drainRasterPool();
            const auto first = Renderer::renderToImage(*c.tree(), scale);
            EXPECT_EQ(poisonIn(first), 0u);
            EXPECT_TRUE(sameImages(clean, first));
            // Again over the memory (and the whole rasters) the first left in the pool.
            const auto again = Renderer::renderToImage(*c.tree(), scale);
            EXPECT_EQ(poisonIn(again), 0u);
            EXPECT_TRUE(sameImages(clean, again));
        }
    }
    detail::drainRasterPool();
}

void settlePoison() {
    for (int i = 0; i < 4; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// A window's paint scans what it drew for the poison: none for honest content, and the right half
// of a group whose view claims to paint all of it, as counted pixels and a paint that showed them.
TEST(RasterPoison, AWindowsPaintCountsThePoisonItShows) {
    struct Case {
        const char* name;
        bool halfPainted;
        std::uint64_t expected;
    };
    for (const Case c : {Case{"a group drawn whole", false, 0}, Case{"a group whose view paints half", true, 100 * 80}}) {
        SCOPED_TRACE(c.name);
        Poisoning on(true);
        detail::drainRasterPool();
        auto window = Window::make({0, 0, 300, 200}, StyleMask::borderless);
        auto root = coloredPoisonView(Rect(0, 0, 300, 200), Color::white());
        std::shared_ptr<View> content = c.halfPainted ? std::make_shared<HalfPaintedView>(Rect(50, 50, 200, 80))
                                                      : coloredPoisonView(Rect(50, 50, 200, 80), Color::sRGB(0.2, 0.5, 0.3));
        content->layer()->setRendersAsGroup(true);
        root->addSubview(content);
        window->contentView()->addSubview(root);
        detail::rendererCounters() = {};
        window->orderFront();
        for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settlePoison();
        const auto counters = detail::rendererCounters();
        // Each paint that drew the group counts its poisoned half again.
        EXPECT_EQ(counters.poisonedPaints > 0, c.expected > 0);
        EXPECT_EQ(counters.poisonedPixelsShown, c.expected * counters.poisonedPaints);
        window->close();
        settlePoison();
    }
    detail::drainRasterPool();
}

} // namespace
} // namespace platform::ui
