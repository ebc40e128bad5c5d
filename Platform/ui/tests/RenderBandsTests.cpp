// The renderer's large pixel operations run in bands on several threads: every band exactly once,
// nested and concurrent use without waiting, and the pictures byte for byte those of the
// single-threaded renderer (MARIVOLT_RENDER_THREADS=1), for operations just below and above the
// size that is handed out, odd row counts included.

#include "Platform/ui/BoxBlur.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/RasterPool.hpp"
#include "Platform/ui/RasterResolution.hpp"
#include "Platform/ui/RenderBands.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"

#include <QImage>
#include <QPainterPath>
#include <QPainter>
#include <QRegion>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;

// The threads for the test's scope, the default restored after.
struct Threads {
    explicit Threads(int n) { detail::setRenderThreads(n); }
    ~Threads() { detail::setRenderThreads(0); }
};

QImage noise(int w, int h, unsigned seed, bool opaque = false) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = opaque ? 255 : int(random() % 256);
            row[x] = qRgba(int(random() % unsigned(a + 1)), int(random() % unsigned(a + 1)),
                           int(random() % unsigned(a + 1)), a);
        }
    }
    return image;
}

std::shared_ptr<const graphics::Image> noiseContents(int w, int h, unsigned seed, bool opaque = false) {
    const QImage q = noise(w, h, seed, opaque);
    auto image = std::make_shared<graphics::Image>(w, h, graphics::PixelFormat::BGRA8Premultiplied);
    for (int y = 0; y < h; ++y) {
        std::memcpy(image->mutableRow(y), q.constScanLine(y), std::size_t(w) * 4);
    }
    return image;
}

/// A view at `frame` showing a picture of noise of its size.
std::shared_ptr<View> noiseView(Rect frame, unsigned seed, bool opaque) {
    auto view = std::make_shared<View>(frame);
    view->layer()->setContents(noiseContents(int(frame.width()), int(frame.height()), seed, opaque));
    return view;
}

bool sameBytes(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.width()) * 4) != 0) {
            ADD_FAILURE() << "row " << y << " differs";
            return false;
        }
    }
    return true;
}

bool sameBytes(const graphics::Image& a, const graphics::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), std::size_t(a.width()) * 4) != 0) {
            ADD_FAILURE() << "row " << y << " differs";
            return false;
        }
    }
    return true;
}

TEST(RenderBands, EveryBandRunsOnceAndWorkInsideABandRunsInline) {
    Threads threads(4);
    for (int count : {1, 2, 7, 999, 1440}) {
        for (int align : {1, 4}) {
            std::vector<std::atomic<int>> visits(static_cast<std::size_t>(count));
            std::atomic<int> nestedElsewhere{0}, misaligned{0};
            detail::forBands(count, detail::kBandedPixels * 4, align, [&](int from, int to) {
                if (from % align != 0 || (to % align != 0 && to != count)) {
                    ++misaligned;
                }
                for (int i = from; i < to; ++i) {
                    ++visits[std::size_t(i)];
                }
                // Asked for from inside a band, the pool runs the work right here, in one band.
                const auto here = std::this_thread::get_id();
                std::atomic<int> calls{0}; // (work of one band may run in bands itself)
                detail::forBands(64, detail::kBandedPixels * 4, 1, [&](int f, int t) {
                    ++calls;
                    if (std::this_thread::get_id() != here || f != 0 || t != 64) {
                        ++nestedElsewhere;
                    }
                });
                if (calls != 1) {
                    ++nestedElsewhere;
                }
            });
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(visits[std::size_t(i)].load(), 1) << "count " << count << " align " << align << " at " << i;
            }
            if (count / align >= 2) { // (work of one band runs as one call, and what it asks for may be cut up)
                EXPECT_EQ(nestedElsewhere.load(), 0) << "count " << count << " align " << align;
            }
            EXPECT_EQ(misaligned.load(), 0);
        }
    }
}

TEST(RenderBands, SmallWorkAndOneThreadStayOnTheCallingThread) {
    const auto here = std::this_thread::get_id();
    auto onlyHere = [&](std::uint64_t pixels) {
        std::atomic<bool> elsewhere{false};
        std::atomic<int> calls{0};
        detail::forBands(1000, pixels, 1, [&](int, int) {
            ++calls;
            if (std::this_thread::get_id() != here) {
                elsewhere = true;
            }
        });
        return calls == 1 && !elsewhere;
    };
    {
        Threads threads(4);
        EXPECT_TRUE(onlyHere(detail::kBandedPixels - 1));
        EXPECT_FALSE(onlyHere(detail::kBandedPixels));
    }
    {
        Threads threads(1);
        EXPECT_TRUE(onlyHere(detail::kBandedPixels * 16));
    }
}

// Sizes about the threshold, which operations reach at their own weights (a mask at 64 Ki
// pixels: 255 x 255 just below, 257 x 257 just above; a composite at 128 Ki: 361 x 361 and
// 363 x 363; a clear at 256 Ki: 511 x 511 and 513 x 513), odd row counts, a tall and a wide one.
const std::vector<QSize> kSizes = {{255, 255}, {257, 257}, {361, 361}, {363, 363},
                                   {511, 511}, {513, 513}, {1283, 101}, {97, 1401}};

// Each pixel operation the renderer runs in bands, on one thread and on four, over the same input.
TEST(RenderBands, PixelOperationsGiveTheSameBytesOnOneThreadAndOnFour) {
    struct Operation {
        std::string name;
        std::function<void(QImage&)> apply;
    };
    const std::vector<Operation> operations = {
        {"clear", [](QImage& i) { detail::fillPixels(i, i.rect(), 0); }},
        {"fill a part", [](QImage& i) { detail::fillPixels(i, i.rect().adjusted(3, 5, -7, -2), 0x80402010u); }},
        {"mask", [](QImage& i) { detail::applyMaskWhole(i, noise(i.width(), i.height(), 7), QRegion(i.rect())); }},
        {"mask runs",
         [](QImage& i) {
             // A mask of long runs of 0 and 255 with ramps between, over two rectangles.
             QImage mask(i.size(), QImage::Format_ARGB32_Premultiplied);
             for (int y = 0; y < mask.height(); ++y) {
                 auto* row = reinterpret_cast<QRgb*>(mask.scanLine(y));
                 for (int x = 0; x < mask.width(); ++x) {
                     const int a = (x + y) % 97 < 40 ? 0 : (x + y) % 97 < 70 ? 255 : ((x * 7 + y) % 256);
                     row[x] = qRgba(0, 0, 0, a);
                 }
             }
             QRegion region(QRect(0, 0, i.width(), i.height() / 2 + 1));
             region += QRect(i.width() / 3, 0, i.width() / 3, i.height());
             detail::applyMaskThroughRuns(i, mask, region);
         }},
        {"blur", [](QImage& i) { detail::boxBlurImage(i, 6.5, false); }},
        {"blur clamped, wide", [](QImage& i) { detail::boxBlurImage(i, 90, true); }},
        {"composite with opacity",
         [](QImage& i) {
             const QImage top = noise(i.width() - 3, i.height() - 2, 11);
             QPainter p(&i);
             p.setOpacity(0.63);
             p.translate(2, 1);
             auto draw = [&](QPainter& q) { q.drawImage(QPointF(0, 0), top); };
             if (!detail::drawInBands(p, QRectF(QPointF(0, 0), QSizeF(top.size())), draw)) {
                 draw(p);
             }
         }},
    };
    for (const QSize size : kSizes) {
        for (const auto& operation : operations) {
            QImage one = noise(size.width(), size.height(), 3), four = one;
            {
                Threads threads(1);
                operation.apply(one);
            }
            {
                Threads threads(4);
                operation.apply(four);
            }
            EXPECT_TRUE(sameBytes(one, four)) << operation.name << " at " << size.width() << " x " << size.height();
        }
    }
}

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The blend modes, opacity, clips, painter scales (1, 1.5 and 2) and placements of a raster drawn
// pixel for pixel: in bands where the clip holds the drawing or is one rectangle on whole pixels,
// left to the caller where it cuts into it otherwise. Each band draws in the device's own
// coordinates, so a drawing on a fraction or on half a pixel rounds as it does drawn whole.
// `draw` through `p` in bands when `bands` and the bands take it, else whole; whether in bands.
template <typename Draw>
bool drawnInBandsOrWhole(QPainter& p, const QRectF& target, bool bands, Draw&& draw) {
    const bool banded = bands && detail::drawInBands(p, target, draw);
    if (!banded) {
        draw(p);
    }
    return banded;
}

struct WholeAndInBands {
    QImage whole, banded;
    bool inBands = false;
};

// `paint(image, bands)` over two copies of `base`: drawn whole, and in bands on four threads.
template <typename Paint>
WholeAndInBands paintWholeAndInBands(const QImage& base, Paint&& paint) {
    WholeAndInBands out{base, base};
    paint(out.whole, false);
    Threads threads(4);
    out.inBands = paint(out.banded, true);
    return out;
}

TEST(RenderBands, ACompositeInBandsEqualsOneDrawnWhole) {
    const QImage source = noise(480, 360, 21);
    const std::vector<QPainter::CompositionMode> modes = {
        QPainter::CompositionMode_SourceOver, QPainter::CompositionMode_Source,   QPainter::CompositionMode_Multiply,
        QPainter::CompositionMode_Screen,     QPainter::CompositionMode_Overlay,  QPainter::CompositionMode_Darken,
        QPainter::CompositionMode_Lighten,    QPainter::CompositionMode_Difference, QPainter::CompositionMode_Plus};
    struct Clip {
        std::string name;
        std::function<void(QPainter&)> set; // in the painter's coordinates, before the drawing's place
        bool banded;
    };
    const std::vector<Clip> clips = {
        {"none", [](QPainter&) {}, true},
        {"a rectangle around it", [](QPainter& p) { p.setClipRect(QRect(0, 0, 520, 400)); }, true},
        {"a region around it",
         [](QPainter& p) { p.setClipRegion(QRegion(QRect(0, 0, 520, 220)) + QRegion(QRect(0, 220, 505, 180))); }, true},
        {"a rounded outline around it", [](QPainter& p) { p.setClipPath(roundedRect(QRectF(0, 0, 520, 400), 9)); }, true},
        // Whole pixels: each band clips to the same rectangle.
        {"a rectangle cutting it", [](QPainter& p) { p.setClipRect(QRect(40, 30, 460, 360)); }, true},
        {"a rectangle on fractions cutting it", [](QPainter& p) { p.setClipRect(QRectF(40.3, 30.6, 460, 360)); }, false},
        {"a region cutting it",
         [](QPainter& p) { p.setClipRegion(QRegion(QRect(0, 0, 520, 100)) + QRegion(QRect(30, 100, 200, 50))); }, false},
        {"a rounded outline cutting it", [](QPainter& p) { p.setClipPath(roundedRect(QRectF(0, 0, 520, 400), 60)); }, false},
    };
    const double scales[] = {1.0, 1.5, 2.0};
    const QImage bases[] = {noise(520, 400, 5), noise(780, 600, 6), noise(1040, 800, 7)};
    // Placed on whole pixels, on a fraction and on half a pixel (which the painter rounds away from
    // zero: a band whose own painter started below it would round it the other way).
    for (const double dy : {7.0, 7.3, 7.5}) {
    for (const auto mode : modes) {
        for (const double opacity : {1.0, 0.41}) {
            for (const auto& clip : clips) {
                for (std::size_t k = 0; k < std::size(scales); ++k) {
                    const double scale = scales[k];
                    QImage placed = source;
                    placed.setDevicePixelRatio(scale);
                    const QImage& base = bases[k];
                    const QRectF target(0, 0, placed.width() / scale, placed.height() / scale);
                    auto paint = [&](QImage& device, bool bands) {
                        QPainter p(&device);
                        p.setCompositionMode(mode);
                        p.setOpacity(opacity);
                        p.scale(scale, scale);
                        clip.set(p);
                        p.translate(13, dy);
                        return drawnInBandsOrWhole(p, target, bands,
                                                   [&](QPainter& q) { q.drawImage(QPointF(0, 0), placed); });
                    };
                    const auto [whole, banded, inBands] = paintWholeAndInBands(base, paint);
                    const std::string name = clip.name + ", mode " + std::to_string(int(mode)) +
                                             ", opacity " + std::to_string(opacity) + ", scale " + std::to_string(scale) +
                                             ", at y " + std::to_string(dy);
                    EXPECT_EQ(inBands, clip.banded) << name;
                    EXPECT_TRUE(sameBytes(whole, banded)) << name;
                }
            }
        }
    }
    }
}

// A backdrop is scaled back up into its raster in bands: an image stretched smoothly (up, down,
// or up one way and down the other) onto a rectangle of whole device pixels, under no transform or
// a translation by whole pixels, inside the device or reaching past its edges, gives in bands the
// bytes it gives drawn whole, put in place (source) or over what lies there (source over).
TEST(RenderBands, AnImageStretchedOntoWholePixelsInBandsEqualsOneDrawnWhole) {
    const QSize sources[] = {{1, 1}, {427, 68}, {683, 94}, {160, 20}, {2000, 600}};
    const QRect targets[] = {{0, 0, 2560, 407}, {0, 3, 2560, 410}, {-30, -40, 2700, 500}, {7, 11, 1301, 257}};
    const QImage base = noise(2560, 420, 299);
    unsigned seed = 300;
    for (const QSize size : sources) {
        const QImage source = noise(size.width(), size.height(), seed++);
        for (const QRect& target : targets) {
            for (const auto mode : {QPainter::CompositionMode_Source, QPainter::CompositionMode_SourceOver}) {
                for (const int shift : {0, 5}) {
                    auto paint = [&](QImage& device, bool bands) {
                        QPainter p(&device);
                        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
                        p.setCompositionMode(mode);
                        p.translate(shift, -shift);
                        const QRectF onto(target);
                        return drawnInBandsOrWhole(p, onto, bands, [&](QPainter& q) { q.drawImage(onto, source); });
                    };
                    const auto [whole, banded, inBands] = paintWholeAndInBands(base, paint);
                    SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height() << " onto " << target.x()
                                                    << " " << target.y() << " " << target.width() << " x "
                                                    << target.height() << ", mode " << int(mode) << ", moved by " << shift);
                    EXPECT_TRUE(inBands);
                    EXPECT_TRUE(sameBytes(whole, banded));
                }
            }
        }
    }
}

// A small picture stretched smoothly over a canvas under the painter's scale (a 32 x 32
// material filling a window-wide canvas at 2 pixels per point, cut to the canvas's frame): where
// the stretched picture lands on whole device pixels, it is drawn in bands with the bytes it
// has drawn whole, for pictures opaque or not, at several scales and places, at an opacity, put
// in place or over what lies there, cut or not by a clip on whole pixels; elsewhere (edges on
// fractions of a device pixel, a turn, no smoothing) it is left to the caller.
TEST(RenderBands, AnImageStretchedUnderAScaleOntoWholeDevicePixelsInBandsEqualsOneDrawnWhole) {
    struct Case {
        const char* name;
        double scale;
        QRectF target;          // in points
        std::optional<QRectF> clip; // in points
        bool banded;
    };
    const Case cases[] = {
        {"filling its frame at 2, cut to it", 2, QRectF(0, -150, 500, 500), QRectF(0, 0, 500, 300), true},
        {"on half points at 2", 2, QRectF(0.5, -149.5, 499, 501), QRectF(0.5, 0.5, 480, 290), true},
        {"uncut at 2, past the device's edges", 2, QRectF(-20, -30, 560, 400), std::nullopt, true},
        {"at 1.5, its clip on whole device pixels", 1.5, QRectF(2, 4, 310, 210), QRectF(2, 4, 300, 200), true},
        {"at 1", 1, QRectF(-10, 3, 700, 500), std::nullopt, true},
        {"on a quarter point at 2", 2, QRectF(0.25, -150, 500, 500), QRectF(0, 0, 500, 300), false},
        {"a height on fractions of a device pixel", 1.5, QRectF(2, 4, 300, 200.5), std::nullopt, false},
    };
    const QImage sources[] = {noise(32, 32, 501, true), noise(32, 32, 502), noise(7, 5, 503, true), noise(1, 1, 504, true)};
    const QImage base = noise(1000, 600, 505);
    for (const Case& c : cases) {
        for (std::size_t k = 0; k < std::size(sources); ++k) {
            for (const auto mode : {QPainter::CompositionMode_SourceOver, QPainter::CompositionMode_Source}) {
                for (const double opacity : {1.0, 0.37}) {
                    for (const bool antialiased : {true, false}) {
                        auto paint = [&](QImage& device, bool bands) {
                            QPainter p(&device);
                            p.setRenderHint(QPainter::SmoothPixmapTransform);
                            p.setRenderHint(QPainter::Antialiasing, antialiased);
                            p.setCompositionMode(mode);
                            p.setOpacity(opacity);
                            p.scale(c.scale, c.scale);
                            if (c.clip) {
                                p.setClipRect(*c.clip);
                            }
                            const bool banded = bands && detail::drawStretchedImageInBands(p, c.target, sources[k]);
                            if (!banded) {
                                p.drawImage(c.target, sources[k]);
                            }
                            return banded;
                        };
                        const auto [whole, banded, inBands] = paintWholeAndInBands(base, paint);
                        SCOPED_TRACE(testing::Message() << c.name << ", picture " << k << ", mode " << int(mode)
                                                        << ", opacity " << opacity << ", antialiased " << antialiased);
                        EXPECT_EQ(inBands, c.banded);
                        EXPECT_TRUE(sameBytes(whole, banded));
                    }
                }
            }
        }
    }
    // Turned, mirrored or sampled at the nearest pixel: not taken.
    QImage device = base;
    QPainter p(&device);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(2, 2);
    p.rotate(90);
    EXPECT_FALSE(detail::drawStretchedImageInBands(p, QRectF(0, -500, 300, 500), sources[0]));
    p.resetTransform();
    p.scale(-2, 2);
    EXPECT_FALSE(detail::drawStretchedImageInBands(p, QRectF(-500, 0, 500, 300), sources[0]));
    p.resetTransform();
    p.scale(2, 2);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    EXPECT_FALSE(detail::drawStretchedImageInBands(p, QRectF(0, 0, 500, 300), sources[0]));
}

// A backdrop's capture draws the surfaces beneath it whole, scaled where the capture's pixels
// are not theirs (the window beneath a material inside a group at a quarter of its resolution):
// a whole image drawn under a scale, down or up, from whole or fractional places, gives in bands
// the bytes it gives drawn whole, put in place or over what lies there.
TEST(RenderBands, AnImageDrawnWholeUnderAScaleInBandsEqualsOneDrawnWhole) {
    const QImage source = noise(2560, 1440, 401, true);
    const QImage base = noise(640, 300, 402);
    struct Scale {
        double x, y, dx, dy;
    };
    const Scale scales[] = {{0.25, 0.25, 0, -89},  {0.25, 0.25, -3.5, -40.25}, {1.0 / 3, 1.0 / 3, 0, -7},
                            {0.37, 0.41, -11.3, -2.7}, {1.6, 1.6, -100.4, -33.2}, {0.5, 2, 0, -250}};
    for (const Scale& scale : scales) {
        for (const auto mode : {QPainter::CompositionMode_Source, QPainter::CompositionMode_SourceOver}) {
            auto paint = [&](QImage& device, bool bands) {
                QPainter p(&device);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.setCompositionMode(mode);
                p.setWorldTransform(QTransform::fromScale(scale.x, scale.y) *
                                    QTransform::fromTranslate(scale.dx, scale.dy));
                return drawnInBandsOrWhole(p, QRectF(source.rect()), bands,
                                           [&](QPainter& q) { q.drawImage(QPointF(0, 0), source); });
            };
            const auto [whole, banded, inBands] = paintWholeAndInBands(base, paint);
            SCOPED_TRACE(testing::Message() << "scale " << scale.x << " x " << scale.y << " from " << scale.dx << ", "
                                            << scale.dy << ", mode " << int(mode));
            EXPECT_TRUE(inBands);
            EXPECT_TRUE(sameBytes(whole, banded));
        }
    }
}

// The renderer copies a raster whose pixels land on whole device pixels under a painter scaling
// by the raster's own scale of 2 (a picture rendered at 2 pixels per point), where it drew it
// stretched and smoothly before: the two give the same bytes for every blend mode and opacity,
// for the whole raster and a part of it, placed on whole points and on half points.
TEST(RenderBands, ARasterCopiedPixelForPixelAtScaleTwoIsItsSmoothDraw) {
    QImage raster = noise(300, 220, 91);
    raster.setDevicePixelRatio(2);
    const QImage base = noise(800, 600, 92);
    const QPainter::CompositionMode modes[] = {
        QPainter::CompositionMode_SourceOver, QPainter::CompositionMode_Source,     QPainter::CompositionMode_Multiply,
        QPainter::CompositionMode_Screen,     QPainter::CompositionMode_Overlay,    QPainter::CompositionMode_Darken,
        QPainter::CompositionMode_Lighten,    QPainter::CompositionMode_Difference, QPainter::CompositionMode_Plus,
        QPainter::CompositionMode_DestinationIn, QPainter::CompositionMode_DestinationOut};
    const QRect parts[] = {QRect(0, 0, 300, 220), QRect(31, 40, 200, 121)};
    for (const auto mode : modes) {
        for (const double opacity : {1.0, 0.41, 0.999}) {
            for (const QPointF at : {QPointF(0, 0), QPointF(7, 13), QPointF(7.5, 13.5), QPointF(-3.5, 101.5)}) {
                for (const QRect& part : parts) {
                    auto paint = [&](bool copy) {
                        QImage device = base;
                        QPainter p(&device);
                        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
                        p.setCompositionMode(mode);
                        p.setOpacity(opacity);
                        p.scale(2, 2);
                        p.setClipRect(QRectF(10, 10, 250, 180));
                        const QPointF origin = at + QPointF(part.x() / 2.0, part.y() / 2.0);
                        if (copy) {
                            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
                            p.drawImage(origin, raster, QRectF(part));
                        } else {
                            p.drawImage(QRectF(origin, QSizeF(part.width() / 2.0, part.height() / 2.0)), raster, QRectF(part));
                        }
                        p.end();
                        return device;
                    };
                    EXPECT_TRUE(sameBytes(paint(false), paint(true)))
                        << "mode " << int(mode) << ", opacity " << opacity << ", at " << at.x() << ", " << at.y()
                        << ", part " << part.width() << " x " << part.height();
                }
            }
        }
    }
}

// A raster as large as the image under a clip of the image's own bounds (a window-wide layer in
// the window's clip) is drawn in bands; a clip a fraction inside the image's edge is not ignored.
TEST(RenderBands, AClipReachingTheImagesEdgesLetsAWholeImageDrawingBeBanded) {
    const QImage source = noise(600, 400, 41), base = noise(600, 400, 42);
    struct Case {
        QRectF clip;
        bool banded;
    };
    for (const Case c : {Case{QRectF(0, 0, 600, 400), true}, Case{QRectF(-5, -5, 700, 500), true},
                         Case{QRectF(0.4, 0, 599.6, 400), false}, Case{QRectF(0, 0, 600, 399.5), false}}) {
        auto paint = [&](QImage& device, bool bands) {
            QPainter p(&device);
            p.setOpacity(0.8);
            p.setClipRect(c.clip);
            auto draw = [&](QPainter& q) { q.drawImage(QPointF(0, 0), source); };
            const bool banded = bands && detail::drawInBands(p, QRectF(source.rect()), draw);
            if (!banded) {
                draw(p);
            }
            return banded;
        };
        QImage whole = base, banded = base;
        paint(whole, false);
        Threads threads(4);
        EXPECT_EQ(paint(banded, true), c.banded) << c.clip.left() << " " << c.clip.width() << " " << c.clip.height();
        EXPECT_TRUE(sameBytes(whole, banded));
    }
}

// A tree with what the renderer composes: groups with opacity and each blend mode, full and
// reduced masks, a clip outline, the filters, a material over a noisy picture; at sizes about
// the threshold.
std::shared_ptr<View> scene(int w, int h) {
    auto root = std::make_shared<View>(Rect(0, 0, w, h));
    root->layer()->setContents(noiseContents(w, h, 1, true));
    auto add = [&](Rect frame, unsigned seed) {
        auto v = std::make_shared<View>(frame);
        v->layer()->setContents(noiseContents(int(frame.width()), int(frame.height()), seed));
        root->addSubview(v);
        return v;
    };
    const double cw = w / 3.0, ch = h / 3.0;
    const BlendMode modes[] = {BlendMode::multiply, BlendMode::screen,     BlendMode::overlay,
                               BlendMode::darken,   BlendMode::difference, BlendMode::plusLighter,
                               BlendMode::plusDarker};
    for (int i = 0; i < 7; ++i) {
        auto v = add(Rect((i % 3) * cw + 1, (i / 3) * ch + 2, cw, ch), 10 + unsigned(i));
        v->layer()->setBlendMode(modes[i]);
        v->layer()->setOpacity(0.55 + 0.05 * i);
    }
    // A window-wide group with opacity and a soft mask at half resolution.
    auto wide = add(Rect(0, 0, w, h), 30);
    wide->layer()->setOpacity(0.7);
    auto mask = Layer::make();
    mask->setFrame(Rect(0, 0, w, h));
    mask->setContents(noiseContents(w / 4, h / 4, 31));
    wide->layer()->setMask(mask);
    wide->layer()->setMaskResolution(0.5);
    // A full-size mask with a gap, over a group with filters.
    auto filtered = add(Rect(3, 5, w - 9, h - 11), 40);
    LayerFilters filters;
    filters.blurRadius = 9;
    filters.saturation = 1.7;
    filters.brightness = 0.08;
    filters.colorMultiply = Color::sRGB(0.9, 0.8, 1, 0.9);
    filtered->layer()->setFilters(filters);
    auto cut = Layer::make();
    cut->setFrame(Rect(0, 0, w - 9, h - 11));
    cut->setBackgroundColor(Color::black());
    cut->setCornerRadius(40);
    filtered->layer()->setMask(cut);
    // A clip outline, a luminance mask and a material.
    auto rounded = add(Rect(w / 4.0, h / 4.0, w / 2.0, h / 2.0), 50);
    rounded->layer()->setCornerRadius(23);
    rounded->layer()->setMasksToBounds(true);
    rounded->layer()->setOpacity(0.9);
    auto luminance = add(Rect(0, h / 2.0, w, h / 2.0), 60);
    LayerFilters toAlpha;
    toAlpha.luminanceToAlpha = true;
    luminance->layer()->setFilters(toAlpha);
    auto material = std::make_shared<View>(Rect(7, 9, w - 20, h / 2.0 + 3));
    Backdrop backdrop;
    backdrop.blurRadius = 20;
    backdrop.tint = Color::sRGB(1, 1, 1, 0.3);
    material->layer()->setBackdrop(backdrop);
    root->addSubview(material);
    return root;
}

TEST(RenderBands, ASceneRenderedOnOneThreadAndOnFourIsTheSame) {
    for (const QSize size : {QSize(363, 363), QSize(361, 359), QSize(1280, 721)}) {
        for (const double scale : {1.0, 2.0}) {
            graphics::Image one, four;
            {
                Threads threads(1);
                one = Renderer::renderToImage(*scene(size.width(), size.height()), scale, Color::sRGB(0.2, 0.3, 0.4));
            }
            {
                Threads threads(4);
                four = Renderer::renderToImage(*scene(size.width(), size.height()), scale, Color::sRGB(0.2, 0.3, 0.4));
            }
            ASSERT_GT(one.width(), 0);
            EXPECT_TRUE(sameBytes(one, four)) << size.width() << " x " << size.height() << " at " << scale;
        }
    }
}

// A plain background colour over whole device pixels (a window-wide base colour, opaque or not,
// under translucent drawing) is filled in bands with the bytes of one thread; a rounded one, or
// one on fractions of a device pixel, is filled whole, with the same bytes.
TEST(RenderBands, APlainBackgroundFilledInBandsEqualsOneFilledOnOneThread) {
    struct Case {
        const char* name;
        Rect frame;
        double scale;
        Color colour;
        double radius;
        bool inBands;
    };
    const Case cases[] = {
        {"opaque, window-wide at 2", Rect(0, 0, 640, 360), 2, Color::sRGB(0.93, 0.94, 0.95), 0, true},
        {"translucent, on half points at 2", Rect(0.5, 3.5, 600, 300.5), 2, Color::sRGB(0.2, 0.4, 0.9, 0.37), 0, true},
        {"opaque at 1.5", Rect(2, 4, 600, 300), 1.5, Color::sRGB(0.1, 0.7, 0.3), 0, true},
        {"on a fraction of a device pixel at 1.5", Rect(2, 4, 600, 300.5), 1.5, Color::sRGB(0.1, 0.7, 0.3, 0.8), 0, false},
        {"rounded", Rect(0, 0, 640, 360), 2, Color::sRGB(0.5, 0.2, 0.1), 24, false},
    };
    for (const Case& c : cases) {
        auto render = [&](int threads) {
            Threads scope(threads);
            auto root = std::make_shared<View>(Rect(0, 0, 640, 360));
            root->layer()->setContents(noiseContents(64, 36, 901));
            root->layer()->setContentsGravity(ContentsGravity::resize);
            auto fill = std::make_shared<View>(c.frame);
            fill->layer()->setBackgroundColor(c.colour);
            fill->layer()->setCornerRadius(c.radius);
            root->addSubview(fill);
            const auto before = detail::rendererCounters().backgroundsFilledInBands;
            auto image = Renderer::renderToImage(*root, c.scale);
            return std::make_pair(image, detail::rendererCounters().backgroundsFilledInBands - before);
        };
        const auto [one, onOne] = render(1);
        const auto [four, onFour] = render(4);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(onOne, 0u);
        EXPECT_EQ(onFour > 0, c.inBands);
        EXPECT_TRUE(sameBytes(one, four));
    }
}

// Rows of small translucent rasters overlapping one another at fractional places, each too small
// to be handed out alone: composited together in bands they give the bytes composited one by one
// (on one thread), and they were batched.
TEST(RenderBands, SmallRastersCompositedTogetherInBandsEqualThoseCompositedOneByOne) {
    auto scene = [](double scale) {
        auto root = std::make_shared<View>(Rect(0, 0, 900, 640));
        root->layer()->setContents(noiseContents(int(900 * scale), int(640 * scale), 701, true));
        for (int i = 0; i < 24; ++i) {
            // Copied pixel for pixel: at 2 pixels a point only from half points.
            const double x = scale == 1 ? 11.3 + (i % 6) * 131.7 : 11.5 + (i % 6) * 131.5;
            const double y = scale == 1 ? 7.6 + (i / 6) * 141.45 : 7.5 + (i / 6) * 141.5;
            auto card = std::make_shared<View>(Rect(x, y, 170, 190));
            card->layer()->setContents(noiseContents(int(170 * scale), int(190 * scale), 710 + unsigned(i)));
            card->layer()->setOpacity(0.55 + 0.015 * i);
            root->addSubview(card);
        }
        return root;
    };
    for (const double scale : {1.0, 2.0}) {
        graphics::Image one, four;
        std::uint64_t batches = 0;
        {
            Threads threads(1);
            auto root = scene(scale);
            Renderer::renderToImage(*root, scale, Color::sRGB(0.2, 0.3, 0.4));
            one = Renderer::renderToImage(*root, scale, Color::sRGB(0.2, 0.3, 0.4));
        }
        {
            Threads threads(4);
            auto root = scene(scale);
            Renderer::renderToImage(*root, scale, Color::sRGB(0.2, 0.3, 0.4));
            const auto before = detail::rendererCounters().compositeBatches;
            four = Renderer::renderToImage(*root, scale, Color::sRGB(0.2, 0.3, 0.4));
            batches = detail::rendererCounters().compositeBatches - before;
        }
        ASSERT_GT(one.width(), 0);
        EXPECT_EQ(batches, detail::CompositeBatch::off() ? 0u : 1u) << "at " << scale;
        EXPECT_TRUE(sameBytes(one, four)) << "at " << scale;
    }
}

// A material's capture of what lies beneath it: the window scaled onto it (inside a group at a
// quarter of the resolution) drawn in bands, and the one surface a capture averaged down would
// copy read where it lies; either way the picture is the one captured as before, and a capture of
// two surfaces is still made of both.
TEST(RenderBands, ABackdropCapturedInBandsOrInPlaceGivesThePictureCapturedAsBefore) {
    if (!reducesRasters())
        GTEST_SKIP() << "MARIVOLT_FULL_RESOLUTION_RASTERS is set";
    constexpr double w = 2560, h = 1440;
    auto material = [](Rect frame, double blur) {
        auto view = std::make_shared<View>(frame);
        Backdrop backdrop;
        backdrop.blurRadius = blur;
        backdrop.saturation = 1.4;
        backdrop.tint = Color::sRGB(0.1, 0.1, 0.2, 0.3);
        view->layer()->setBackdrop(backdrop);
        return view;
    };
    struct Case {
        const char* name;
        std::function<std::shared_ptr<View>()> scene;
        bool scaledInBands, reducedInPlace;
    };
    const Case cases[] = {
        {"a material in a group at a quarter over the window",
         [&] {
             auto root = noiseView(Rect(0, 0, w, h), 501, true);
             auto group = std::make_shared<View>(Rect(0, 0, w, h));
             setRasterResolution(*group->layer(), {0.25, 0});
             group->addSubview(noiseView(Rect(40, 30, 600, 400), 502, false));
             group->addSubview(material(Rect(0, 400, w, 1040), 36));
             root->addSubview(group);
             return root;
         },
         true, false},
        {"a band of material reduced by six over the window",
         [&] {
             auto root = noiseView(Rect(0, 0, w, h), 503, true);
             root->addSubview(material(Rect(0, 801, w, 186), 36));
             return root;
         },
         false, true},
        {"a material reduced by six over a group that drew beneath it",
         [&] {
             auto root = noiseView(Rect(0, 0, w, h), 504, true);
             auto group = std::make_shared<View>(Rect(0, 0, w, h));
             group->layer()->setOpacity(0.9);
             group->addSubview(noiseView(Rect(100, 600, 900, 300), 505, false));
             group->addSubview(material(Rect(0, 700, w, 200), 36));
             root->addSubview(group);
             return root;
         },
         false, false},
    };
    Threads threads(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto render = [&](bool asBefore, std::uint64_t& scaled, std::uint64_t& inPlace) {
            detail::setCapturesBackdropsAsBefore(asBefore);
            const auto before = detail::rendererCounters();
            auto picture = Renderer::renderToImage(*c.scene(), 1, Color::sRGB(0.2, 0.3, 0.4));
            scaled = detail::rendererCounters().capturesScaledInBands - before.capturesScaledInBands;
            inPlace = detail::rendererCounters().capturesReducedInPlace - before.capturesReducedInPlace;
            detail::setCapturesBackdropsAsBefore(std::nullopt);
            return picture;
        };
        std::uint64_t scaledBefore = 0, inPlaceBefore = 0, scaled = 0, inPlace = 0;
        const auto expected = render(true, scaledBefore, inPlaceBefore);
        const auto picture = render(false, scaled, inPlace);
        EXPECT_EQ(scaledBefore + inPlaceBefore, 0u);
        EXPECT_EQ(scaled > 0, c.scaledInBands);
        EXPECT_EQ(inPlace > 0, c.reducedInPlace);
        ASSERT_GT(picture.width(), 0);
        EXPECT_TRUE(sameBytes(expected, picture));
    }
}

// A material inside a group of reduced resolution over a window of one colour and a still, as the
// hero's atmosphere is: what the group drew before the material (a translucent picture, and
// another inside a group of its own at a fractional place) is drawn onto the capture in the bands
// that fill or sample the window's rows, and the finished backdrop, laid pixel for pixel, is copied
// into the material's raster; the picture is the one made with each surface in bands of its own
// and the backdrop drawn into its raster in bands, over capture memory left opaque magenta. Shares
// of a quarter and a third, a group a fraction of a pixel down, nothing drawn before the material,
// and a reduced backdrop (not copied), on one thread and on four.
TEST(RenderBands, ABackdropWhoseCaptureDrawsEverySurfaceInTheFirstOnesBandsIsTheSame) {
    if (!reducesRasters())
        GTEST_SKIP() << "MARIVOLT_FULL_RESOLUTION_RASTERS is set";
    constexpr double w = 1280, h = 720;
    auto colored = [](Rect frame, Color color) {
        auto view = std::make_shared<View>(frame);
        view->layer()->setBackgroundColor(color);
        return view;
    };
    struct Case {
        const char* name;
        double share, blur;
        Rect group, material;
        int before; // pictures beneath the material in the group: 0, 1, or 2 (the second, with the
                    // material, in a translucent group of its own at a fractional place)
        bool later, copied; // the later surfaces drawn in the first one's bands; the backdrop copied
    };
    const Case cases[] = {
        {"a picture beneath, at a quarter", 0.25, 36, Rect(0, 0, w, h), Rect(0, 160, w, 560), 1, true, true},
        {"two groups beneath, at a third, a fraction down", 1.0 / 3, 30, Rect(0, 0.5, w, h - 0.5),
         Rect(0, 120, w - 120, 400), 2, true, true},
        {"nothing beneath but the window", 0.25, 36, Rect(0, 0, w, h), Rect(0, 100, w, 500), 0, false, true},
        {"a backdrop reduced by two", 0.5, 48, Rect(0, 0, w, h), Rect(0, 200, w, 400), 1, true, false},
    };
    for (const int n : {1, 4}) {
        Threads threads(n);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(n) + " threads");
            auto scene = [&] {
                auto root = colored(Rect(0, 0, w, h), Color::sRGB(0.12, 0.1, 0.16));
                root->addSubview(noiseView(Rect(0, 0, w, 301), 701, true));
                auto group = std::make_shared<View>(c.group);
                setRasterResolution(*group->layer(), {c.share, 0});
                if (c.before >= 1) {
                    group->addSubview(noiseView(Rect(40, 30, 900, 420), 702, false));
                }
                View* holder = group.get();
                if (c.before >= 2) {
                    auto inner = std::make_shared<View>(Rect(60.25, 90.5, w - 120, h - 180));
                    inner->layer()->setOpacity(0.8);
                    inner->addSubview(noiseView(Rect(100, 200, 300, 300), 704, false));
                    group->addSubview(inner);
                    holder = inner.get();
                }
                auto material = std::make_shared<View>(c.material);
                Backdrop backdrop;
                backdrop.blurRadius = c.blur;
                backdrop.saturation = 1.4;
                backdrop.tint = Color::sRGB(0.1, 0.1, 0.2, 0.3);
                material->layer()->setBackdrop(backdrop);
                holder->addSubview(material);
                root->addSubview(group);
                return root;
            };
            auto render = [&](bool apart, std::uint64_t& later, std::uint64_t& copied) {
                detail::setBackdropPassesApart(apart);
                detail::drainRasterPool();
                std::vector<QImage> left;
                const QSize capture(int(std::ceil(c.material.width() * c.share)),
                                    int(std::ceil(c.material.height() * c.share)));
                for (const QSize size : {capture, capture + QSize(0, 1), capture + QSize(1, 1)}) {
                    left.push_back(detail::pooledRaster(size));
                    left.back().fill(0xffff00ffu);
                }
                left.clear();
                const auto before = detail::rendererCounters();
                auto drawn = Renderer::renderToImage(*scene(), 1, Color::sRGB(0, 0, 0, 0));
                later = detail::rendererCounters().captureSurfacesDrawnInFirstBands - before.captureSurfacesDrawnInFirstBands;
                copied = detail::rendererCounters().backdropsCopiedIntoRasters - before.backdropsCopiedIntoRasters;
                detail::setBackdropPassesApart(std::nullopt);
                return drawn;
            };
            std::uint64_t laterApart = 0, copiedApart = 0, later = 0, copied = 0;
            const auto expected = render(true, laterApart, copiedApart);
            const auto drawn = render(false, later, copied);
            EXPECT_EQ(laterApart + copiedApart, 0u);
            EXPECT_EQ(later > 0, c.later) << later;
            EXPECT_EQ(copied > 0, c.copied) << copied;
            ASSERT_GT(drawn.width(), 0);
            EXPECT_TRUE(sameBytes(expected, drawn));
        }
    }
    detail::drainRasterPool();
}

// The window scaled onto a material's capture inside a group of reduced resolution, as on the
// hero page: a fill colour with a still across some of its rows. The capture's rows whose sampled
// source rows are all the fill colour are filled with it, the rest sampled; the picture is the one
// sampled over every row, drawn over capture memory left opaque magenta. Lone pixels at the edges
// of the sampled columns and rows (and just past them) find a span that reads too little; a
// translucent fill, a fraction of a pixel's offset and a share of a third find a wrong colour or
// place; a window with no flat row and one all flat bound it.
TEST(RenderBands, AScaledCaptureFillsOnlyTheRowsWhoseSourceRowsAreOneColour) {
    if (!reducesRasters())
        GTEST_SKIP() << "MARIVOLT_FULL_RESOLUTION_RASTERS is set";
    constexpr double w = 1280, h = 720;
    const Color fill = Color::sRGB(0.12, 0.1, 0.16);
    auto colored = [](Rect frame, Color color) {
        auto view = std::make_shared<View>(frame);
        view->layer()->setBackgroundColor(color);
        return view;
    };
    auto still = [](Rect frame, unsigned seed) {
        auto view = std::make_shared<View>(frame);
        view->layer()->setContents(noiseContents(int(frame.width()), int(frame.height()), seed, true));
        return view;
    };
    struct Case {
        const char* name;
        Color window;
        std::function<void(View&)> content; // what lies on the window beside its fill
        double share;
        Rect group, material;
        bool fills; // some rows are filled
    };
    const Case cases[] = {
        {"a still across the top", fill, [&](View& root) { root.addSubview(still(Rect(0, 0, w, 301), 601)); },
         0.25, Rect(0, 0, w, h), Rect(0, 160, w, 560), true},
        {"a translucent fill, a still in the middle", Color::sRGB(0.3, 0.2, 0.5, 0.6),
         [&](View& root) { root.addSubview(still(Rect(100, 350, 600, 77), 602)); }, 0.25, Rect(0, 0, w, h),
         Rect(0, 0, w, h), true},
        {"lone pixels at the edges of the sampled span",
         fill,
         [&](View& root) {
             const double xs[] = {0, 1, 2, w - 3, w - 2, w - 1};
             for (int i = 0; i < 6; ++i) {
                 for (int k = 0; k < 4; ++k) {
                     root.addSubview(colored(Rect(xs[i], 200 + 40 * i + 9 * k + k, 1, 1), Color::sRGB(0.9, 0.8, 0.1)));
                 }
             }
         },
         0.25, Rect(0, 0, w, h), Rect(0, 100, w, 500), true},
        {"a group a fraction of a pixel down, at a third", fill,
         [&](View& root) { root.addSubview(still(Rect(0, 0, w, 250), 603)); }, 1.0 / 3, Rect(0, 0.5, w, h - 0.5),
         Rect(0, 120, w, 500), true},
        {"no flat row", fill, [&](View& root) { root.addSubview(still(Rect(0, 0, w, h), 604)); }, 0.25,
         Rect(0, 0, w, h), Rect(0, 100, w, 500), false},
        {"all flat", fill, [](View&) {}, 0.25, Rect(0, 0, w, h), Rect(0, 100, w, 500), true},
    };
    Threads threads(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = [&] {
            auto root = colored(Rect(0, 0, w, h), c.window);
            c.content(*root);
            auto group = std::make_shared<View>(c.group);
            setRasterResolution(*group->layer(), {c.share, 0});
            auto material = std::make_shared<View>(c.material);
            Backdrop backdrop;
            backdrop.blurRadius = 24;
            backdrop.saturation = 1.6;
            backdrop.tint = Color::sRGB(0.1, 0.1, 0.2, 0.3);
            material->layer()->setBackdrop(backdrop);
            group->addSubview(material);
            root->addSubview(group);
            return root;
        };
        auto render = [&](bool sampledWhole, std::uint64_t& filled) {
            detail::setScalesFlatCaptureRows(sampledWhole);
            // The capture comes from memory left magenta.
            detail::drainRasterPool();
            std::vector<QImage> left;
            const QSize capture(int(std::ceil(c.material.width() * c.share)),
                                int(std::ceil(c.material.height() * c.share)));
            for (const QSize size : {capture, capture + QSize(0, 1), capture + QSize(1, 1)}) {
                left.push_back(detail::pooledRaster(size));
                left.back().fill(0xffff00ffu);
            }
            left.clear();
            const auto before = detail::rendererCounters().captureRowsFilled;
            auto picture = Renderer::renderToImage(*scene(), 1, Color::sRGB(0, 0, 0, 0));
            filled = detail::rendererCounters().captureRowsFilled - before;
            detail::setScalesFlatCaptureRows(std::nullopt);
            return picture;
        };
        std::uint64_t filledBefore = 0, filled = 0;
        const auto expected = render(true, filledBefore);
        const auto picture = render(false, filled);
        EXPECT_EQ(filledBefore, 0u);
        EXPECT_EQ(filled > 0, c.fills) << filled;
        ASSERT_GT(picture.width(), 0);
        EXPECT_TRUE(sameBytes(expected, picture));
    }
    detail::drainRasterPool();
}

// A backdrop's blur, saturation and tint done in bands of rows, each band whole on one thread from
// the source rows within the blur's reach, against the finish pass by pass over the whole image:
// narrow and wide blurs (a reach past the image's height among them), bands meeting at odd rows,
// a part of the rows (the rest of the image left alone), one thread and four.
TEST(RenderBands, ABackdropFinishedInBandsOfRowsEqualsOneFinishedPassByPass) {
    struct Case {
        const char* name;
        int width, height;
        double sigma, saturation;
        QColor tint;
        int from, to; // the rows finished
    };
    const QColor tint = QColor::fromRgbF(0.1f, 0.1f, 0.2f, 0.3f);
    const Case cases[] = {
        {"the atmosphere's material, whole", 640, 360, 4.5, 1.8, tint, 0, 360},
        {"its rows that saw a change", 640, 360, 4.5, 1.8, tint, 121, 233},
        {"from the top", 640, 271, 4.5, 1.4, tint, 0, 97},
        {"to the bottom", 640, 271, 4.5, 1.4, tint, 150, 271},
        {"odd rows, no tint, no saturation", 1001, 257, 2.5, 1, QColor(Qt::transparent), 3, 254},
        {"a wide blur reaching past the image", 700, 190, 40, 1.8, tint, 0, 190},
        {"a blur wider than 128 pixels a box", 500, 400, 90, 1.2, tint, 20, 380},
        {"no blur", 640, 300, 0.2, 1.8, tint, 10, 290},
        {"a few rows", 640, 7, 4.5, 1.8, tint, 2, 5},
    };
    for (const int n : {1, 4}) {
        Threads threads(n);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(n) + " threads");
            const QImage source = noise(c.width, c.height, unsigned(c.width * 7 + c.from));
            QImage expected = source.copy();
            detail::finishBackdropInPasses(expected, c.sigma, c.saturation, c.tint);
            QImage made(c.width, c.height, QImage::Format_ARGB32_Premultiplied);
            made.fill(qRgba(1, 2, 3, 4)); // rows left out keep it
            const auto before = detail::rendererCounters().backdropsFinishedInBands;
            detail::finishBackdropRows(made, source, c.from, c.to, c.sigma, c.saturation, c.tint);
            EXPECT_EQ(detail::rendererCounters().backdropsFinishedInBands, before + 1);
            QImage wanted = expected.copy();
            for (int y = 0; y < c.height; ++y) {
                if (y < c.from || y >= c.to) {
                    std::fill_n(reinterpret_cast<QRgb*>(wanted.scanLine(y)), c.width, qRgba(1, 2, 3, 4));
                }
            }
            EXPECT_TRUE(sameBytes(wanted, made));
        }
    }
}

// Operations handed out back to back, some bands slow (a thread held up in one) and most bodies
// tiny, so the pool's threads come late to operations already over and to new ones: every band of
// every operation runs exactly once, none runs for an operation it does not belong to, and a
// thread that wakes late claims nothing.
TEST(RenderBands, OperationsBackToBackEachRunEveryBandOnce) {
    Threads threads(4);
    constexpr int kOperations = 4000;
    std::vector<std::atomic<int>> visits(64);
    int wrong = 0;
    const auto before = detail::bandHandOffs().operations;
    for (int op = 0; op < kOperations; ++op) {
        const int count = 8 + op % 57;
        for (int i = 0; i < count; ++i) {
            visits[std::size_t(i)].store(0, std::memory_order_relaxed);
        }
        std::atomic<int> current{op};
        std::atomic<int> strays{0};
        detail::forBands(count, detail::kBandedPixels * 4, 1, [&](int from, int to) {
            if (current.load() != op) {
                ++strays;
            }
            for (int i = from; i < to; ++i) {
                visits[std::size_t(i)].fetch_add(1);
            }
            if (op % 97 == 0 && from == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        current.store(-1);
        for (int i = 0; i < count; ++i) {
            if (visits[std::size_t(i)].load() != 1) {
                ++wrong;
            }
        }
        wrong += strays.load();
        if (wrong > 0) {
            FAIL() << "operation " << op << " of " << count << " rows: " << wrong << " wrong";
        }
    }
    EXPECT_EQ(detail::bandHandOffs().operations - before, std::uint64_t(kOperations)) << "each one handed off";
}

// Two threads handing large operations to the pool at once: each gets its own result (one of them
// may run inline while the other holds the pool), and neither waits on the other forever.
TEST(RenderBands, ThePoolServesTwoThreadsAtOnce) {
    Threads threads(4);
    const QImage input = noise(900, 333, 77);
    QImage expected = input;
    detail::boxBlurImage(expected, 7, false);
    QImage expectedComposite = noise(900, 333, 78);
    {
        QPainter p(&expectedComposite);
        p.setOpacity(0.5);
        p.drawImage(QPointF(0, 0), input);
    }
    std::atomic<int> wrong{0};
    auto run = [&] {
        for (int i = 0; i < 12; ++i) {
            QImage blurred = input;
            detail::boxBlurImage(blurred, 7, false);
            QImage composite = noise(900, 333, 78);
            {
                QPainter p(&composite);
                p.setOpacity(0.5);
                auto draw = [&](QPainter& q) { q.drawImage(QPointF(0, 0), input); };
                if (!detail::drawInBands(p, QRectF(input.rect()), draw)) {
                    draw(p);
                }
            }
            std::atomic<int> rows{0};
            detail::forBands(333, detail::kBandedPixels, 1, [&](int from, int to) { rows += to - from; });
            if (blurred != expected || composite != expectedComposite || rows != 333) {
                ++wrong;
            }
        }
    };
    std::thread a(run), b(run);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace platform::ui
