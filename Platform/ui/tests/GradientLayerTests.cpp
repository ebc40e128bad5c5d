#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/DisplayLink.hpp"
#include "Platform/ui/GradientLayer.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace platform::ui {
namespace {

using namespace std::chrono_literals;

class GradientLayerTest : public ::testing::Test {
protected:
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    void step(std::chrono::milliseconds ms) { clock.advance(ms); }
    void TearDown() override { core::MainExecutor::shared().runUntilIdle(); }

    static PointAnimation kept(std::string keyPath, graphics::Point from, graphics::Point to, double duration,
                               std::variant<TimingFunction, Spring> curve = TimingFunction::linear()) {
        PointAnimation a;
        a.keyPath = std::move(keyPath);
        a.from = from;
        a.to = to;
        a.duration = duration;
        a.curve = curve;
        a.removedOnCompletion = false;
        a.fillMode = PointAnimation::FillMode::forwards;
        return a;
    }
};

TEST_F(GradientLayerTest, LocalTimeFollowsSpeedOffsetAndBeginTimeDownTheTree) {
    auto root = Layer::make();
    auto child = Layer::make();
    root->addSublayer(child);
    const double now = Layer::currentMediaTime();
    EXPECT_DOUBLE_EQ(child->convertTime(now), now);
    root->setSpeed(2);
    root->setBeginTime(now - 1);
    child->setTimeOffset(5);
    // root: (now - (now - 1)) * 2 = 2; child: 2 + 5.
    EXPECT_NEAR(root->convertTime(now), 2, 1e-9);
    EXPECT_NEAR(child->convertTime(now), 7, 1e-9);
    EXPECT_DOUBLE_EQ(child->effectiveSpeed(), 2);
    root->setSpeed(0);
    EXPECT_DOUBLE_EQ(child->effectiveSpeed(), 0);
    EXPECT_NEAR(child->convertTime(now + 100), 5, 1e-9); // frozen at the child's offset
}

TEST_F(GradientLayerTest, AKeptAnimationHoldsWhereItStoppedAndAnUnkeptOneGivesBackTheModel) {
    auto layer = GradientLayer::make();
    layer->setColors({graphics::Color::white(), graphics::Color::black()});
    layer->setStartPoint({0, 0});
    ASSERT_TRUE(layer->addPointAnimation(kept("startPoint", {0, 0}, {0, 1}, 1), "kept"));
    auto gone = kept("endPoint", {1, 1}, {0, 0}, 0.5);
    gone.removedOnCompletion = true;
    ASSERT_TRUE(layer->addPointAnimation(gone, "gone"));
    step(250ms);
    EXPECT_NEAR(layer->presentationPoints().start.y, 0.25, 1e-6);
    EXPECT_NEAR(layer->presentationPoints().end.x, 0.5, 1e-6);
    EXPECT_TRUE(layer->hasAnimations());
    step(1000ms);
    EXPECT_NEAR(layer->presentationPoints().start.y, 1, 1e-6);
    EXPECT_EQ(layer->presentationPoints().end, layer->endPoint()); // the model again
    EXPECT_FALSE(layer->hasAnimations());
    EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"kept"});
    // A spring cut off at its duration holds the value it had reached then, not its target.
    auto spring = kept("startPoint", {0, 0}, {0, 1}, 0.2, Spring{1, 100, 2, 0});
    layer->addPointAnimation(spring, "kept");
    step(1000ms);
    EXPECT_NEAR(layer->presentationPoints().start.y, (Spring{1, 100, 2}.valueAt(0.2)), 1e-6);
    EXPECT_FALSE(layer->addPointAnimation(kept("colors", {}, {}, 1), "x")); // unknown key path
    layer->removeAllAnimations();
    EXPECT_TRUE(layer->animationKeys().empty());
    EXPECT_EQ(layer->presentationPoints().start, (graphics::Point{0, 0}));
}

TEST_F(GradientLayerTest, FreezingTheParentsTimeStopsTheAnimationAndThawingContinuesWithoutAJump) {
    auto container = Layer::make();
    auto band = GradientLayer::make();
    band->setColors({graphics::Color::white(), graphics::Color::black()});
    container->addSublayer(band);
    const int before = DisplayLink::shared().runningAnimations();
    band->addPointAnimation(kept("startPoint", {0, 0}, {0, 1}, 2), "move");
    EXPECT_EQ(DisplayLink::shared().runningAnimations(), before + 1);
    step(500ms);
    // Pause as a view does: freeze the container's time where it is.
    const double t = container->convertTime(Layer::currentMediaTime());
    container->setSpeed(0);
    container->setTimeOffset(t);
    const double frozen = band->presentationPoints().start.y;
    EXPECT_NEAR(frozen, 0.25, 1e-6);
    EXPECT_FALSE(band->hasAnimations()); // nothing moves: no frames
    EXPECT_EQ(DisplayLink::shared().runningAnimations(), before);
    step(5000ms);
    EXPECT_NEAR(band->presentationPoints().start.y, frozen, 1e-9);
    // Resume from the frozen time.
    const double p = container->timeOffset();
    container->setSpeed(1);
    container->setTimeOffset(0);
    container->setBeginTime(0);
    container->setBeginTime(container->convertTime(Layer::currentMediaTime()) - p);
    EXPECT_NEAR(band->presentationPoints().start.y, frozen, 1e-9);
    EXPECT_TRUE(band->hasAnimations());
    step(500ms);
    EXPECT_NEAR(band->presentationPoints().start.y, 0.5, 1e-6);
    step(2000ms);
    EXPECT_NEAR(band->presentationPoints().start.y, 1, 1e-6);
    EXPECT_EQ(DisplayLink::shared().runningAnimations(), before);
}

TEST_F(GradientLayerTest, SizableSublayersFollowTheirSuperlayer) {
    auto container = Layer::make();
    container->setFrame({0, 0, 100, 50});
    auto both = Layer::make();
    both->setAutoresizingMask(Layer::widthSizable | Layer::heightSizable);
    both->setFrame({0, 0, 100, 50});
    auto fixed = Layer::make();
    fixed->setFrame({10, 10, 20, 20});
    auto wide = Layer::make();
    wide->setAutoresizingMask(Layer::widthSizable);
    wide->setFrame({0, 0, 10, 10});
    for (auto& l : {both, fixed, wide})
        container->addSublayer(l);
    container->setFrame({0, 0, 300, 80});
    EXPECT_EQ(both->frame(), graphics::Rect(0, 0, 300, 80));
    EXPECT_EQ(fixed->frame(), graphics::Rect(10, 10, 20, 20));
    EXPECT_EQ(wide->frame(), graphics::Rect(0, 0, 210, 10));
}

TEST_F(GradientLayerTest, DrawsItsStopsAlongTheAxisAndRedrawsWhileItsPointsMove) {
    auto view = std::make_shared<View>(graphics::Rect{0, 0, 40, 100});
    auto band = GradientLayer::make();
    band->setFrame({0, 0, 40, 100});
    const auto red = graphics::Color::sRGB(1, 0, 0);
    band->setColors({graphics::Color::sRGB(1, 0, 0, 0), red, graphics::Color::sRGB(1, 0, 0, 0)});
    band->setStartPoint({0, 0});
    band->setEndPoint({0, 1});
    view->layer()->addSublayer(band);
    auto image = Renderer::renderToImage(*view, 1, graphics::Color::white());
    auto at = [&](int y) { return image.pixel(20, y); };
    EXPECT_GT(at(2).g, 240);  // transparent end: the white shows
    EXPECT_LT(at(50).g, 15);  // the colour in the middle
    EXPECT_GT(at(50).r, 240);
    EXPECT_GT(at(97).g, 240);
    EXPECT_NEAR(at(25).g, 128, 20); // half way
    // Moving the axis down by half a unit puts the colour at the bottom edge.
    band->addPointAnimation(kept("startPoint", {0, 0}, {0, 0.5}, 1), "s");
    band->addPointAnimation(kept("endPoint", {0, 1}, {0, 1.5}, 1), "e");
    step(1000ms);
    core::MainExecutor::shared().runUntilIdle();
    image = Renderer::renderToImage(*view, 1, graphics::Color::white());
    EXPECT_GT(at(25).g, 240);
    EXPECT_LT(at(97).g, 30);
}

// A band turned a quarter (an aurora's) is drawn from its strip straight onto the device pixels:
// the same ramp as its axis gives, evenly across, constant along the turned band, at 1 and 2
// pixels per point.
TEST_F(GradientLayerTest, AQuarterTurnedBandDrawsItsRampEvenlyAcross) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto view = std::make_shared<View>(graphics::Rect{0, 0, 100, 100});
        auto band = GradientLayer::make();
        band->setFrame({0, 0, 100, 100});
        band->setContentsScale(scale);
        band->setColors({graphics::Color::sRGB(1, 0, 0), graphics::Color::sRGB(0, 0, 1)});
        band->setStartPoint({0, 0});
        band->setEndPoint({0, 1});
        band->setTransform(graphics::AffineTransform::rotation(1.5707963267948966));
        view->layer()->addSublayer(band);
        auto image = Renderer::renderToImage(*view, scale, graphics::Color::white());
        const int n = int(100 * scale);
        int previous = -1;
        const bool rising = image.pixel(n - 1, n / 2).r > image.pixel(0, n / 2).r;
        for (int x = 0; x < n; ++x) {
            const auto top = image.pixel(x, int(10 * scale));
            const auto bottom = image.pixel(x, int(90 * scale));
            EXPECT_EQ(top.r, bottom.r) << x;
            EXPECT_NEAR(top.r + top.b, 255, 3) << x;
            if (previous >= 0) {
                EXPECT_TRUE(rising ? top.r >= previous : top.r <= previous) << "monotonic at " << x;
            }
            const double along = (x + 0.5) / n;
            EXPECT_NEAR(top.r, 255 * (rising ? along : 1 - along), 4) << x;
            previous = top.r;
        }
    }
}

// Quarter-turned bands (two stacked, so drawn straight onto the device as one row) seen through a
// clip that starts part way along them (a holder that masks to its bounds): inside the clip every
// pixel is the one the unclipped bands show there, outside it nothing is drawn, at one and two
// pixels a point.
TEST_F(GradientLayerTest, AClippedQuarterTurnedBandShowsTheSamePixelsInsideTheClip) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto addBands = [](Layer& to, graphics::Rect frame) {
            for (auto top : {graphics::Color::sRGB(0, 0, 1), graphics::Color::sRGB(0, 1, 0, 0.1)}) {
                auto band = GradientLayer::make();
                band->setFrame(frame);
                band->setColors({graphics::Color::sRGB(1, 0, 0), top});
                band->setStartPoint({0, 0});
                band->setEndPoint({0, 1});
                band->setTransform(graphics::AffineTransform::rotation(1.5707963267948966));
                to.addSublayer(band);
            }
        };
        auto open = std::make_shared<View>(graphics::Rect{0, 0, 100, 100});
        addBands(*open->layer(), {0, 0, 100, 100});
        auto clipped = std::make_shared<View>(graphics::Rect{0, 0, 100, 100});
        auto holder = Layer::make();
        holder->setFrame({30, 10, 50, 60});
        holder->setMasksToBounds(true);
        addBands(*holder, {-30, -10, 100, 100});
        clipped->layer()->addSublayer(holder);
        const auto whole = Renderer::renderToImage(*open, scale, graphics::Color::white());
        const auto cut = Renderer::renderToImage(*clipped, scale, graphics::Color::white());
        int wrongInside = 0, drawnOutside = 0;
        for (int y = 0; y < cut.height(); ++y) {
            for (int x = 0; x < cut.width(); ++x) {
                const double px = (x + 0.5) / scale, py = (y + 0.5) / scale;
                const auto a = cut.pixel(x, y), b = whole.pixel(x, y);
                if (px > 31 && px < 79 && py > 11 && py < 69) {
                    wrongInside += std::abs(a.r - b.r) > 1 || std::abs(a.b - b.b) > 1;
                } else if (px < 29 || px > 81 || py < 9 || py > 71) {
                    drawnOutside += a.r != 255 || a.g != 255 || a.b != 255;
                }
            }
        }
        EXPECT_EQ(wrongInside, 0);
        EXPECT_EQ(drawnOutside, 0);
        EXPECT_GT(std::abs(cut.pixel(int(35 * scale), int(40 * scale)).r - cut.pixel(int(75 * scale), int(40 * scale)).r), 100)
            << "the ramp shows inside";
    }
}

// Bands stacked in one place are drawn as one strip composed of theirs: the picture is the one the
// same bands give drawn one by one (each wrapped in a layer of its own, so none is composed with
// another), also when a half-transparent band in the middle is drawn on its own, and again after
// the middle band alone changes colour (the first band's kept raster does not show the old one).
TEST_F(GradientLayerTest, StackedBandsDrawnAsOneMatchTheBandsDrawnOneByOne) {
    const std::vector<graphics::Color> hues = {graphics::Color::sRGB(1, 0.36, 0.6), graphics::Color::sRGB(1, 0.82, 0.32),
                                               graphics::Color::sRGB(0.24, 0.84, 0.79)};
    const auto blue = graphics::Color::sRGB(0.2, 0.3, 0.95);
    const double centres[] = {0.3, 0.55, 0.8};
    auto ramp = [](graphics::Color c) {
        auto clear = c;
        clear.alpha = 0;
        return std::vector<graphics::Color>{clear, c, clear};
    };
    struct Scene {
        std::shared_ptr<View> view;
        std::vector<std::shared_ptr<GradientLayer>> bands;
    };
    auto scene = [&](bool wrapped, bool halfInTheMiddle) {
        Scene out{std::make_shared<View>(graphics::Rect{0, 0, 120, 80}), {}};
        for (std::size_t i = 0; i < hues.size(); ++i) {
            auto band = GradientLayer::make();
            band->setFrame({0, 0, 120, 80});
            band->setColors(ramp(hues[i]));
            band->setStartPoint({0, centres[i] - 0.5});
            band->setEndPoint({0, centres[i] + 0.5});
            band->setTransform(graphics::AffineTransform::rotation(1.5707963267948966));
            if (halfInTheMiddle && i == 1) {
                band->setOpacity(0.5);
            }
            if (wrapped) {
                auto holder = Layer::make();
                holder->setFrame({0, 0, 120, 80});
                holder->addSublayer(band);
                out.view->layer()->addSublayer(holder);
            } else {
                out.view->layer()->addSublayer(band);
            }
            out.bands.push_back(band);
        }
        return out;
    };
    auto picture = [](Scene& s) { return Renderer::renderToImage(*s.view, 2, graphics::Color::sRGB(0.1, 0.1, 0.1)); };
    auto expectSame = [](const graphics::Image& together, const graphics::Image& apart) {
        ASSERT_EQ(together.width(), apart.width());
        int worst = 0;
        double total = 0;
        int count = 0;
        for (int y = 0; y < together.height(); y += 3) {
            for (int x = 0; x < together.width(); ++x) {
                const auto a = together.pixel(x, y), b = apart.pixel(x, y);
                for (int d : {std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) {
                    worst = std::max(worst, d);
                    total += d;
                    ++count;
                }
            }
        }
        // Drawn one by one, every band's blend rounds to 8 bits on its own.
        EXPECT_LE(worst, 4);
        EXPECT_LT(total / count, 1.0);
    };
    for (bool halfInTheMiddle : {false, true}) {
        SCOPED_TRACE(halfInTheMiddle ? "a half-transparent middle band" : "plain bands");
        auto together = scene(false, halfInTheMiddle);
        auto apart = scene(true, halfInTheMiddle);
        const auto first = picture(together);
        expectSame(first, picture(apart));
        EXPECT_GT(first.pixel(120, 80).r, 60) << "the bands show";
        picture(together); // drawn again unchanged: rasters kept
        together.bands[1]->setColors(ramp(blue));
        apart.bands[1]->setColors(ramp(blue));
        const auto changed = picture(together);
        expectSame(changed, picture(apart));
        EXPECT_GT(std::abs(changed.pixel(132, 80).b - first.pixel(132, 80).b), 20) << "the middle band turned blue";
    }
}

} // namespace
} // namespace platform::ui
