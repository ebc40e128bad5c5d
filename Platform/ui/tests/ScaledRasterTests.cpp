// Rasters under a scale that moves (an ancestor's zoom animating, a hovered card growing by 1 %):
// a group drawn in a window's paint is drawn from its raster resampled while the scale moves a
// little, and made again at its scale, sharp, once the scale holds; a leaf is drawn in place
// until it is drawn twice at one scale. Pictures made for a test (no window) are made at the
// scale they are drawn at, as before.

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/Label.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

struct WorstDifference {
    int worst = 0;
};

WorstDifference difference(const QImage& a, const QImage& b) {
    WorstDifference d;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int channels[] = {std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                    std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))};
            for (int c : channels) {
                d.worst = std::max(d.worst, c);
            }
        }
    }
    return d;
}

/// The largest difference between the means of a channel over the same 4 x 4 block of `a` and
/// `b`: a picture resampled by a fraction of a pixel keeps its means, one placed or sized a
/// pixel off does not.
int blockDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int by = 0; by + 4 <= a.height(); by += 4) {
        for (int bx = 0; bx + 4 <= a.width(); bx += 4) {
            int sa[4] = {}, sb[4] = {};
            for (int y = by; y < by + 4; ++y) {
                for (int x = bx; x < bx + 4; ++x) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                    sa[0] += qRed(p), sa[1] += qGreen(p), sa[2] += qBlue(p), sa[3] += qAlpha(p);
                    sb[0] += qRed(q), sb[1] += qGreen(q), sb[2] += qBlue(q), sb[3] += qAlpha(q);
                }
            }
            for (int c = 0; c < 4; ++c) {
                worst = std::max(worst, std::abs(sa[c] - sb[c]) / 16);
            }
        }
    }
    return worst;
}

/// A zoom view holding a card: a group (its shadow) with a rounded face, a title and a badge.
struct ZoomedCard {
    std::shared_ptr<View> root, zoom, card, face, badge;
    std::shared_ptr<Label> title;

    ZoomedCard() {
        root = std::make_shared<View>(Rect(0, 0, 240, 140));
        root->layer()->setBackgroundColor(Color::sRGB(0.15, 0.15, 0.2)); // the white card's edges show
        // Zoomed about its centre, which lies on a whole pixel: at 1.01 and 1.05 the card's
        // corner does too, so a raster made there is placed pixel for pixel.
        zoom = std::make_shared<View>(Rect(20, 20, 200, 200));
        card = std::make_shared<View>(Rect(0, 0, 200, 100));
        card->layer()->setShadowOpacity(0.3);
        card->layer()->setShadowRadius(6);
        card->layer()->setShadowOffset({0, 2});
        face = std::make_shared<View>(Rect(0, 0, 200, 100));
        face->layer()->setBackgroundColor(Color::sRGB(1, 1, 1));
        face->layer()->setCornerRadius(14);
        face->layer()->setBorderWidth(1);
        face->layer()->setBorderColor(Color::sRGB(0, 0, 0, 0.1));
        title = std::make_shared<Label>("Scenes that follow the day");
        title->setTextColor(Color::sRGB(0.1, 0.1, 0.1));
        title->setFrame(Rect(14, 14, 170, 20));
        badge = std::make_shared<View>(Rect(14, 60, 60, 18));
        badge->layer()->setBackgroundColor(Color::sRGB(0, 0.48, 1, 0.15));
        badge->layer()->setCornerRadius(4);
        face->addSubview(title);
        face->addSubview(badge);
        card->addSubview(face);
        zoom->addSubview(card);
        root->addSubview(zoom);
    }
    void setZoom(double scale) { zoom->layer()->setTransform(graphics::AffineTransform::scale(scale, scale)); }
};

QImage draw(View& root, const Renderer::Options& options) {
    QImage image(240, 140, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    Renderer::renderView(p, root, options);
    return image;
}

QImage drawFresh(View& root) {
    Renderer::Options fresh;
    fresh.usesCaches = false;
    return draw(root, fresh);
}

TEST(ScaledRasters, AGroupIsResampledWhileItsScaleMovesAndMadeSharpWhenItHolds) {
    ZoomedCard scene;
    Renderer::Options windowPaint;
    windowPaint.sharpensLater = true;
    const QImage unzoomed = drawFresh(*scene.root);

    struct Step {
        const char* name;
        double zoom;
        std::uint64_t made;      // rasters made (the card's; its leaves draw into it)
        std::uint64_t resampled; // the card drawn from a raster made at another scale
    };
    const Step steps[] = {
        {"first drawing", 1.0, 1, 0},
        {"growing", 1.002, 0, 1},
        {"growing on", 1.006, 0, 1},
        {"at its end", 1.01, 0, 1},
        {"held: made sharp", 1.01, 1, 0},
        {"still", 1.01, 0, 0},
        {"shrinking back", 1.004, 0, 1},
        {"back where the raster was made", 1.01, 0, 0},
        {"a jump beyond the limit", 1.05, 1, 0},
        {"the jump held", 1.05, 0, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        scene.setZoom(step.zoom);
        Renderer::resetStatistics();
        const QImage image = draw(*scene.root, windowPaint);
        const auto stats = Renderer::statistics();
        EXPECT_EQ(stats.rastersMade, step.made);
        EXPECT_EQ(stats.rastersResampled, step.resampled);
        const auto layers = Renderer::takeResampledLayers();
        ASSERT_EQ(layers.size(), step.resampled);
        if (step.resampled > 0) {
            EXPECT_EQ(layers.front().lock().get(), scene.card->layer().get());
        }
        if (step.resampled == 0) {
            // Made at the scale it is drawn at: the picture of a drawing with nothing kept.
            EXPECT_LE(difference(image, drawFresh(*scene.root)).worst, 2);
        } else {
            // Resampled by less than 1 %: the card lies and shows where it would, only its
            // edges and text a little softer (the means over small blocks hold; at 1.01 the
            // picture the raster was made for is well beyond that).
            const QImage fresh = drawFresh(*scene.root);
            EXPECT_LE(blockDifference(image, fresh), 40);
            if (step.zoom == 1.01) {
                EXPECT_GT(blockDifference(unzoomed, fresh), 60);
            }
        }
    }
}

TEST(ScaledRasters, AChangeInsideWhileTheScaleMovesMakesTheRasterAgain) {
    ZoomedCard scene;
    Renderer::Options windowPaint;
    windowPaint.sharpensLater = true;
    scene.setZoom(1.0);
    draw(*scene.root, windowPaint);
    scene.setZoom(1.003);
    draw(*scene.root, windowPaint);
    ASSERT_EQ(Renderer::takeResampledLayers().size(), 1u);

    // The badge turns red while the card grows on: the kept raster no longer shows the card.
    scene.badge->layer()->setBackgroundColor(Color::sRGB(1, 0, 0));
    scene.setZoom(1.006);
    Renderer::resetStatistics();
    const QImage image = draw(*scene.root, windowPaint);
    EXPECT_EQ(Renderer::statistics().rastersMade, 1u);
    EXPECT_EQ(Renderer::statistics().rastersResampled, 0u);
    EXPECT_TRUE(Renderer::takeResampledLayers().empty());
    EXPECT_LE(difference(image, drawFresh(*scene.root)).worst, 2);
    const QRgb badge = image.pixel(20 + 40, 20 + 69);
    EXPECT_GT(qRed(badge), 200);
    EXPECT_LT(qGreen(badge), 60);
}

TEST(ScaledRasters, AGroupWhoseContentMovesKeepsItsRasterScaleWhileItShrinks) {
    // The badge animates (to the opacity it has, so every drawing shows the same card): the
    // card's raster is made again at every drawing. While the zoom shrinks it is made at the
    // scale of its last raster and drawn from it scaled down, with the shadow it had (of the
    // same outline at that scale). The title and the badge lie on whole pixels at every zoom
    // below, so a raster made at the scale drawn gives a drawing's pixels.
    ZoomedCard scene;
    scene.title->setFrame(Rect(20, 20, 160, 20));
    scene.badge->setFrame(Rect(20, 60, 60, 20));
    scene.badge->layer()->addAnimation(Animation::basic(LayerProperty::opacity, 1.0, 100), "pulse");
    Renderer::Options windowPaint;
    windowPaint.sharpensLater = true;

    struct Step {
        const char* name;
        double zoom;
        bool held; // made at the scale of the last raster, drawn scaled down
    };
    const Step steps[] = {
        {"first drawing", 1.25, false},
        {"the scale holds", 1.25, false},
        {"shrinking", 1.2, true},
        {"shrinking on", 1.05, true},
        {"at its end", 1.0, true},
        {"held: made at its scale", 1.0, false},
        {"a drop beyond the limit", 0.7, false},
        {"growing is made at each scale", 0.75, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        scene.setZoom(step.zoom);
        Renderer::resetStatistics();
        const QImage image = draw(*scene.root, windowPaint);
        const auto stats = Renderer::statistics();
        EXPECT_GE(stats.rastersMade, 1u) << "its content moves: made at every drawing";
        EXPECT_EQ(stats.rastersResampled, 0u);
        const auto layers = Renderer::takeResampledLayers();
        ASSERT_EQ(layers.size(), step.held ? 1u : 0u);
        const QImage fresh = drawFresh(*scene.root);
        if (step.held) {
            EXPECT_EQ(layers.front().lock().get(), scene.card->layer().get());
            EXPECT_EQ(stats.shadowsMade, 0u) << "the shadow of the raster's scale, kept";
            // Drawn smaller from a larger raster (by up to a fifth here): where it would lie,
            // its text a little softer.
            EXPECT_LE(blockDifference(image, fresh), 48);
        } else {
            EXPECT_LE(difference(image, fresh).worst, 2);
        }
    }
}

TEST(ScaledRasters, PicturesOutsideAWindowsPaintAreMadeAtTheScaleTheyAreDrawnAt) {
    ZoomedCard scene;
    for (double zoom : {1.0, 1.002, 1.006, 1.01}) {
        SCOPED_TRACE(zoom);
        scene.setZoom(zoom);
        Renderer::resetStatistics();
        draw(*scene.root, Renderer::Options{});
        // The card is made again at each new scale (its leaves with it, or with rasters of
        // their own once drawn twice at one version, as before); nothing is resampled.
        EXPECT_EQ(Renderer::statistics().rastersResampled, 0u);
        EXPECT_GE(Renderer::statistics().rastersMade, 1u);
        EXPECT_EQ(Renderer::statistics().rastersReused, 0u);
        EXPECT_TRUE(Renderer::takeResampledLayers().empty());
    }
}

TEST(ScaledRasters, ALeafUnderAMovingScaleIsDrawnInPlaceUntilItsScaleHolds) {
    // Leaves of their own, outside any group: a badge and a title under the zoom.
    auto root = std::make_shared<View>(Rect(0, 0, 240, 140));
    auto zoom = std::make_shared<View>(Rect(20, 20, 200, 200)); // as the card's: whole pixels at 1.01
    auto badge = std::make_shared<View>(Rect(0, 0, 80, 30));
    badge->layer()->setBackgroundColor(Color::sRGB(0.2, 0.5, 0.9, 0.8));
    badge->layer()->setCornerRadius(6);
    auto title = std::make_shared<Label>("Request number 7");
    title->setFrame(Rect(0, 100, 160, 20));
    zoom->addSubview(badge);
    zoom->addSubview(title);
    root->addSubview(zoom);
    Renderer::Options windowPaint;
    windowPaint.sharpensLater = true;

    struct Step {
        const char* name;
        double zoom;
        std::uint64_t made, reused;
    };
    const Step steps[] = {
        {"first drawing", 1.0, 2, 0},  {"growing", 1.003, 0, 0},        {"growing on", 1.007, 0, 0},
        {"at its end", 1.01, 0, 0},    {"held", 1.01, 2, 0},            {"still", 1.01, 0, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        zoom->layer()->setTransform(graphics::AffineTransform::scale(step.zoom, step.zoom));
        Renderer::resetStatistics();
        const QImage image = draw(*root, windowPaint);
        EXPECT_EQ(Renderer::statistics().rastersMade, step.made);
        EXPECT_EQ(Renderer::statistics().rastersReused, step.reused);
        EXPECT_LE(difference(image, drawFresh(*root)).worst, 2);
    }
}

/// Runs the main executor and Qt's events until `done` holds or five seconds pass.
bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(ScaledRasters, AWindowDrawsAResampledCardAgainAndItComesOutSharp) {
    ZoomedCard scene;
    auto window = Window::make(Rect(0, 0, 240, 140), StyleMask::borderless);
    struct Closing {
        std::shared_ptr<Window> window;
        ~Closing() { window->close(); }
    } closing{window};
    window->contentView()->addSubview(scene.root);
    window->orderFront();
    ASSERT_TRUE(waitUntil([&] { return window->surface()->windowHandle()->isExposed(); }));
    // The card's raster made at 1.
    ASSERT_TRUE(waitUntil([&] { return window->repaintStatistics().paints > 0; }));

    // One step of a zoom, then nothing more: the window's paint draws the card resampled and
    // draws it again by itself at the next frame, where the scale held, sharp.
    window->resetRepaintStatistics();
    Renderer::resetStatistics();
    scene.setZoom(1.01);
    ASSERT_TRUE(waitUntil([&] { return Renderer::statistics().rastersMade >= 1; }))
        << Renderer::statistics().rastersResampled << " resampled, " << Renderer::statistics().rastersReused
        << " reused in " << window->repaintStatistics().paints << " paints";
    EXPECT_EQ(Renderer::statistics().rastersResampled, 1u);
    EXPECT_GE(window->repaintStatistics().paints, 2u);
    // The second paint covered the card, not the window.
    const auto cardRect = Renderer::windowRect(*scene.card->layer()).insetBy(-3, -3);
    EXPECT_TRUE(cardRect.contains(window->repaintStatistics().lastBounds));

    // What shows is what a drawing with nothing kept gives.
    const auto shown = window->grabScreenImage();
    ASSERT_EQ(shown.width(), 240);
    QImage fresh(240, 140, QImage::Format_ARGB32_Premultiplied);
    fresh.fill(Qt::transparent);
    {
        QPainter p(&fresh);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        Renderer::Options options;
        options.usesCaches = false;
        Renderer::renderView(p, *window->contentView(), options);
    }
    int worst = 0;
    for (int y = 0; y < 140; ++y) {
        const auto* q = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
        for (int x = 0; x < 240; ++x) {
            const auto px = shown.pixel(x, y);
            worst = std::max({worst, std::abs(px.r - qRed(q[x])), std::abs(px.g - qGreen(q[x])),
                              std::abs(px.b - qBlue(q[x]))});
        }
    }
    EXPECT_LE(worst, 2);
}

} // namespace
} // namespace platform::ui
