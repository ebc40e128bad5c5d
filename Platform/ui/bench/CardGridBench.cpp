// The catalog grid: 500 cards of 244 x 153 points (corner radius 14, hairline borders, an
// 80-point caption band with two lines of text) over a blurred full-window background in a
// 2560 x 1600 window, one card hovered with the whole hover treatment (tilt with perspective,
// lift, light spot, highlighted border, soft shadow).
//
// Two frames, each measured three ways in the same run:
// - the window's own redraw (damage, culling and kept rasters);
// - the same tree with all three switched off (every node drawn afresh over the whole window);
// - the floor: plain QPainter copying the finished images (each card as drawn, the background)
//   to the same places over the same region.
// The hover frame moves the pointer over the hovered card; the scroll frame moves the grid.
//
// With --fps the executable instead opens the scene in a real window on the X server of DISPLAY
// (for instance under xvfb-run -s "-screen 0 2560x1600x24") and prints frames per second for
// hovering and scrolling, incremental and straightforward.

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Label.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Materials.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QRadialGradient>
#include <QRegion>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace platform;
using graphics::Color;
using graphics::Rect;

constexpr double kWidth = 2560, kHeight = 1600;
constexpr double kCardWidth = 244, kCardHeight = 153, kGap = 20, kMargin = 40;
constexpr int kCards = 500, kColumns = 9;
constexpr double kDegrees = std::numbers::pi / 180;

/// A thumbnail of the size the catalog delivers (larger than the card: it is scaled down).
std::shared_ptr<graphics::Image> thumbnail(int seed) {
    auto image = std::make_shared<graphics::Image>(480, 300, graphics::PixelFormat::BGRA8Premultiplied);
    for (int y = 0; y < image->height(); ++y) {
        auto* row = image->mutableRow(y);
        for (int x = 0; x < image->width(); ++x) {
            row[4 * x] = std::uint8_t((x + seed * 37) % 256);
            row[4 * x + 1] = std::uint8_t((y * 2 + seed * 11) % 256);
            row[4 * x + 2] = std::uint8_t(((x / 24 + y / 24 + seed) % 2) ? 200 : 60);
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

/// The page's atmosphere: a small picture blurred ahead and stretched over the window.
std::shared_ptr<graphics::Image> atmosphere() {
    QImage small(160, 100, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            small.setPixel(x, y, qRgb(30 + x / 2, 20 + y, 60 + (x + y) / 3));
        }
    }
    QImage blurred = small.scaled(40, 25, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .scaled(640, 400, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return std::make_shared<graphics::Image>(ui::qt::toImage(blurred));
}

ui::Path rounded(double width, double height, double radius) {
    ui::Path path;
    path.addRoundedRect(Rect(0, 0, width, height), ui::CornerRadii::all(radius), ui::CornerStyle::continuous);
    return path;
}

/// The specular light under the pointer, added onto the card.
class SpotView final : public ui::View {
public:
    graphics::Point centre{0.5, 0.5};
    double strength = 0.1;
    void draw(ui::GraphicsContext& context) override {
        auto& p = context.painter();
        auto b = bounds();
        QRadialGradient gradient(QPointF(centre.x * b.width(), centre.y * b.height()),
                                 0.6 * std::max(b.width(), b.height()));
        gradient.setColorAt(0, QColor(255, 255, 255, int(255 * strength)));
        gradient.setColorAt(1, QColor(255, 255, 255, 0));
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        p.fillRect(QRectF(0, 0, b.width(), b.height()), gradient);
    }
};

struct Scene {
    std::shared_ptr<ui::View> root;
    std::shared_ptr<ui::View> background;
    std::shared_ptr<ui::View> grid;
    std::vector<std::shared_ptr<ui::View>> faces;
    std::shared_ptr<SpotView> spot;
    int hovered = 0;
};

/// How a card's caption band is drawn: a plain translucent band, or the real card's ultra-thin
/// material (the thumbnail beneath blurred, saturated and tinted).
enum class Caption { band, material };

std::shared_ptr<ui::View> makeCard(Rect frame, int seed, Caption caption = Caption::band) {
    auto face = std::make_shared<ui::View>(frame);
    auto clip = std::make_shared<ui::View>(Rect(0, 0, frame.width(), frame.height()));
    clip->layer()->setClipPath(rounded(frame.width(), frame.height(), 14));
    clip->layer()->setCornerRadius(14);
    clip->layer()->setBorderWidth(0.5);
    clip->layer()->setBorderColor(Color::sRGB(1, 1, 1, 0.147059));
    static std::vector<std::shared_ptr<graphics::Image>> thumbnails = [] {
        std::vector<std::shared_ptr<graphics::Image>> all;
        for (int i = 0; i < 24; ++i) {
            all.push_back(thumbnail(i));
        }
        return all;
    }();
    auto picture = std::make_shared<ui::View>(clip->bounds());
    picture->layer()->setContents(thumbnails[std::size_t(seed) % thumbnails.size()]);
    picture->layer()->setContentsGravity(ui::ContentsGravity::resizeAspectFill);
    clip->addSubview(picture);
    auto band = std::make_shared<ui::View>(Rect(0, frame.height() - 80, frame.width(), 80));
    if (caption == Caption::material) {
        band->layer()->setBackdrop(ui::materialBackdrop(ui::MaterialKind::ultraThin, true));
    } else {
        band->layer()->setBackgroundColor(Color::sRGB(0.05, 0.05, 0.08, 0.55));
    }
    auto title = std::make_shared<ui::Label>("Wallpaper " + std::to_string(seed));
    title->setFont(ui::Font::system(14, ui::Font::Weight::semibold));
    title->setTextColor(Color::white());
    title->setFrame(Rect(12, 34, frame.width() - 24, 20));
    band->addSubview(title);
    auto subtitle = std::make_shared<ui::Label>("Nature · 4K · loop");
    subtitle->setFont(ui::Font::system(11));
    subtitle->setTextColor(Color::sRGB(1, 1, 1, 0.7));
    subtitle->setFrame(Rect(12, 56, frame.width() - 24, 16));
    band->addSubview(subtitle);
    clip->addSubview(band);
    face->addSubview(clip);
    return face;
}

/// The grid of `cards` in a window of kWidth x `height`; with `clipped` the grid scrolls inside a
/// clip view, as a scroll view holds it.
Scene makeScene(Caption caption = Caption::band, int cards = kCards, double height = kHeight,
                bool clipped = false) {
    Scene scene;
    scene.root = std::make_shared<ui::View>(Rect(0, 0, kWidth, height));
    scene.background = std::make_shared<ui::View>(scene.root->bounds());
    scene.background->layer()->setContents(atmosphere());
    scene.root->addSubview(scene.background);
    int rows = (cards + kColumns - 1) / kColumns;
    scene.grid = std::make_shared<ui::View>(Rect(0, 0, kWidth, kMargin * 2 + rows * (kCardHeight + kGap)));
    if (clipped) {
        auto clip = std::make_shared<ui::View>(scene.root->bounds());
        clip->layer()->setMasksToBounds(true);
        clip->addSubview(scene.grid);
        scene.root->addSubview(clip);
    } else {
        scene.root->addSubview(scene.grid);
    }
    for (int i = 0; i < cards; ++i) {
        Rect frame(kMargin + (i % kColumns) * (kCardWidth + kGap),
                   kMargin + (i / kColumns) * (kCardHeight + kGap), kCardWidth, kCardHeight);
        scene.faces.push_back(makeCard(frame, i, caption));
        scene.grid->addSubview(scene.faces.back());
    }
    // The hovered card, in the middle of the window: highlighted border, light spot, shadow.
    scene.hovered = 4 * kColumns + 4;
    auto& face = *scene.faces[std::size_t(scene.hovered)];
    face.subviews()[0]->layer()->setBorderColor(Color::sRGB(1, 1, 1, 0.247059));
    scene.spot = std::make_shared<SpotView>();
    scene.spot->setFrame(face.bounds());
    scene.spot->layer()->setClipPath(rounded(kCardWidth, kCardHeight, 14));
    face.addSubview(scene.spot);
    face.layer()->setShadowOpacity(0.45);
    face.layer()->setShadowRadius(28);
    face.layer()->setShadowOffset({0, 18});
    face.layer()->setTransform(graphics::AffineTransform::scale(1.05, 1.05));
    return scene;
}

/// The hover values for the pointer at (nx, ny) in -1...1 over the card.
void pointAt(Scene& scene, double nx, double ny) {
    auto& face = *scene.faces[std::size_t(scene.hovered)];
    face.layer()->setTransform3D({-ny * 10 * kDegrees, nx * 10 * kDegrees, 0.5});
    scene.spot->centre = {(nx + 1) / 2, (ny + 1) / 2};
    scene.spot->setNeedsDisplay();
}

void ensureApplication() {
    if (!ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "PlatformUiBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
}

/// Runs the display link's redraws and Qt's paints until the window has painted.
void present(ui::Window& window) {
    auto before = window.repaintStatistics().paints;
    for (int i = 0; i < 50 && window.repaintStatistics().paints == before; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

/// A window showing the scene, painted once.
std::shared_ptr<ui::Window> showScene(Scene& scene, bool incremental) {
    auto window = ui::Window::make(scene.root->frame(), ui::StyleMask::borderless);
    window->contentView()->addSubview(scene.root);
    window->setDrawsIncrementally(incremental);
    window->orderFront();
    for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    window->setNeedsDisplay();
    present(*window);
    return window;
}

/// The floor: the finished images (each card as drawn, with its shadow for the hovered one, and
/// the background at the window's size) copied with plain QPainter to the same places.
struct Floor {
    QImage target;
    QImage background;
    std::vector<QImage> cards;
    std::vector<QRectF> places; // in the grid's coordinates
    QImage hovered;
    QRectF hoveredPlace;

    explicit Floor(Scene& scene)
        : target(int(scene.root->frame().width()), int(scene.root->frame().height()),
                 QImage::Format_ARGB32_Premultiplied) {
        background = ui::qt::wrap(ui::Renderer::renderToImage(*scene.background)).copy();
        for (std::size_t i = 0; i < scene.faces.size(); ++i) {
            auto& face = *scene.faces[i];
            auto frame = face.frame();
            // The hovered card with room for its tilt, lift and shadow.
            double room = int(i) == scene.hovered ? 80 : 0;
            QRectF place(frame.origin.x - room, frame.origin.y - room, frame.width() + 2 * room,
                         frame.height() + 2 * room);
            QImage image(place.size().toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                                 QPainter::TextAntialiasing);
                p.translate(-place.x(), -place.y());
                ui::Renderer::Options options;
                options.usesCaches = false;
                ui::Renderer::renderView(p, face, options);
            }
            if (int(i) == scene.hovered) {
                hovered = image;
                hoveredPlace = place;
                cards.emplace_back();
                places.emplace_back();
            } else {
                cards.push_back(image);
                places.push_back(place);
            }
        }
    }

    /// Draws what falls into `region` with the grid scrolled by `offset`.
    void draw(const QRect& region, double offset) {
        QPainter p(&target);
        p.setClipRect(region);
        p.drawImage(0, 0, background);
        for (std::size_t i = 0; i < cards.size(); ++i) {
            if (cards[i].isNull()) {
                continue;
            }
            auto place = places[i].translated(0, offset);
            if (place.intersects(region)) {
                p.drawImage(place.topLeft(), cards[i]);
            }
        }
        auto place = hoveredPlace.translated(0, offset);
        if (place.intersects(region)) {
            p.drawImage(place.topLeft(), hovered);
        }
    }
};

/// Milliseconds per call of `frame(i)`: the best mean of a few batches, so a busy machine's
/// pauses weigh on no side more than on another.
template <class Frame> double bestOf(int batches, int frames, Frame frame) {
    double best = 1e300;
    int i = 0;
    for (int b = 0; b < batches; ++b) {
        auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            frame(i++);
        }
        best = std::min(
            best,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                frames);
    }
    return best;
}

/// Milliseconds per frame of the renderer drawing `root` into an image over `region`, after
/// `change(i)` each time.
template <class Change> double paintOnly(Scene& scene, const QRect& region, Change change) {
    QImage target(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    QRegion damage(region);
    return bestOf(5, 20, [&](int i) {
        change(i);
        scene.root->layoutSubtreeIfNeeded();
        QPainter p(&target);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
        p.setClipRegion(damage);
        ui::Renderer::Options options;
        options.damage = &damage;
        ui::Renderer::renderView(p, *scene.root, options);
    });
}

void BM_CardGridHoverFrame(benchmark::State& state) {
    ensureApplication();
    auto scene = makeScene();
    pointAt(scene, 0.3, -0.4);
    auto window = showScene(scene, true);
    int frame = 0;
    auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        double t = (frame++ % 16) / 16.0;
        pointAt(scene, std::cos(t * 2 * std::numbers::pi) * 0.8, std::sin(t * 2 * std::numbers::pi) * 0.8);
        present(*window);
    }
    double frameMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() /
        std::max<double>(1, double(state.iterations()));
    auto painted = window->repaintStatistics().lastBounds;
    QRect region(int(painted.origin.x), int(painted.origin.y), int(painted.size.width),
                 int(painted.size.height));
    // The renderer's own share: the same frames drawn into an image over the same region,
    // without the window system's repaint machinery (what the floor is measured with).
    double paintMs = paintOnly(scene, region, [&](int i) {
        double t = (i % 16) / 16.0;
        pointAt(scene, std::cos(t * 2 * std::numbers::pi) * 0.8, std::sin(t * 2 * std::numbers::pi) * 0.8);
    });
    window->close();

    // The straightforward path: the same tree, the same frames, drawn whole from scratch.
    auto plain = showScene(scene, false);
    double plainMs = bestOf(2, 6, [&](int i) {
        double t = (i % 16) / 16.0;
        pointAt(scene, std::cos(t * 2 * std::numbers::pi) * 0.8, std::sin(t * 2 * std::numbers::pi) * 0.8);
        present(*plain);
    });
    plain->close();

    // The floor over the region the window repainted.
    Floor floor(scene);
    double floorMs = bestOf(5, 100, [&](int) { floor.draw(region, 0); });

    state.counters["straightforward_ms"] = plainMs;
    state.counters["floor_ms"] = floorMs;
    state.counters["repainted_points"] = double(region.width()) * region.height();
    state.counters["frame_ms"] = frameMs;
    state.counters["paint_ms"] = paintMs;
    state.counters["ratio_straightforward"] = plainMs / frameMs; // times faster than drawing it all
    state.counters["ratio_floor"] = paintMs / floorMs;           // times the cost of copying the images
    state.SetLabel("2560x1600, 500 cards, the hovered card's pointer moving");
}

void BM_CardGridScrollFrame(benchmark::State& state) {
    ensureApplication();
    auto scene = makeScene();
    pointAt(scene, 0.3, -0.4);
    auto window = showScene(scene, true);
    int frame = 0;
    auto offsetAt = [](int i) { return -double((i * 9) % 700); };
    auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene.grid->setFrameOrigin({0, offsetAt(frame++)});
        present(*window);
    }
    double frameMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() /
        std::max<double>(1, double(state.iterations()));
    window->close();
    double paintMs = paintOnly(scene, QRect(0, 0, int(kWidth), int(kHeight)), [&](int i) {
        scene.grid->setFrameOrigin({0, offsetAt(i)});
    });

    auto plain = showScene(scene, false);
    double plainMs = bestOf(2, 6, [&](int i) {
        scene.grid->setFrameOrigin({0, offsetAt(i)});
        present(*plain);
    });
    plain->close();
    scene.grid->setFrameOrigin({0, 0});

    Floor floor(scene);
    double floorMs =
        bestOf(5, 20, [&](int i) { floor.draw(QRect(0, 0, int(kWidth), int(kHeight)), offsetAt(i)); });
    state.counters["straightforward_ms"] = plainMs;
    state.counters["floor_ms"] = floorMs;
    state.counters["frame_ms"] = frameMs;
    state.counters["paint_ms"] = paintMs;
    state.counters["ratio_straightforward"] = plainMs / frameMs; // times faster than drawing it all
    state.counters["ratio_floor"] = paintMs / floorMs;           // times the cost of copying the images
    state.SetLabel("2560x1600, 500 cards, the grid scrolling 9 points a frame");
}

/// The scroll offsets of one run: wheel notches of 40 points down the grid and back, then a
/// touchpad flick with momentum (its velocity decaying at 4.5 / s, sampled at 60 Hz) down and
/// one back up.
std::vector<double> scrollPath(double range) {
    std::vector<double> path;
    for (double y = 40; y <= range; y += 40) {
        path.push_back(y);
    }
    for (double y = path.empty() ? 0 : path.back() - 40; y >= 0; y -= 40) {
        path.push_back(y);
    }
    for (double direction : {1.0, -1.0}) {
        double y = path.back(), v = 2400;
        while (v > 50) {
            y = std::clamp(y + direction * v / 60, 0.0, range);
            path.push_back(y);
            v *= std::exp(-4.5 / 60);
        }
    }
    return path;
}

struct Distribution {
    double median, p90, p99;
};
Distribution distribution(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
    return {at(0.5), at(0.9), at(0.99)};
}

template <class Frame> std::vector<double> timeEach(std::size_t frames, Frame frame) {
    std::vector<double> ms;
    for (std::size_t i = 0; i < frames; ++i) {
        auto start = std::chrono::steady_clock::now();
        frame(i);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return ms;
}

/// The real card (ultra-thin caption material) against the same grid with a plain band and the
/// floor, in one run: 200 cards in a 2560 x 1440 clip view, scrolled by wheel notches and a
/// flick, every frame timed. A run's first pass draws every card for the first time, as a
/// catalog page does when it is scrolled through.
void BM_CardGridMaterialScroll(benchmark::State& state) {
    ensureApplication();
    constexpr int kGridCards = 200;
    constexpr double kGridHeight = 1440;
    struct Run {
        Distribution frame, paint;
        std::uint64_t backdrops = 0;
        std::size_t frames = 0;
    };
    auto run = [&](Caption caption) {
        auto scene = makeScene(caption, kGridCards, kGridHeight, true);
        auto path = scrollPath(scene.grid->frame().height() - kGridHeight);
        auto window = showScene(scene, true);
        ui::Renderer::resetStatistics();
        Run result;
        result.frames = path.size();
        result.frame = distribution(timeEach(path.size(), [&](std::size_t i) {
            scene.grid->setFrameOrigin({0, -path[i]});
            present(*window);
        }));
        result.backdrops = ui::Renderer::statistics().backdropsMade;
        window->close();
        // The renderer alone over the whole window (the scroll moves everything in the clip).
        QImage target(int(kWidth), int(kGridHeight), QImage::Format_ARGB32_Premultiplied);
        QRegion damage(target.rect());
        result.paint = distribution(timeEach(path.size(), [&](std::size_t i) {
            scene.grid->setFrameOrigin({0, -path[(i + 7) % path.size()]});
            scene.root->layoutSubtreeIfNeeded();
            QPainter p(&target);
            p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                             QPainter::TextAntialiasing);
            ui::Renderer::Options options;
            options.damage = &damage;
            ui::Renderer::renderView(p, *scene.root, options);
        }));
        return std::pair{result, std::move(scene)};
    };
    Run material{}, band{};
    Distribution floorTimes{};
    for (auto _ : state) {
        auto [m, materialScene] = run(Caption::material);
        auto [b, bandScene] = run(Caption::band);
        material = m;
        band = b;
        bandScene.grid->setFrameOrigin({0, 0});
        materialScene.grid->setFrameOrigin({0, 0});
        Floor floor(materialScene);
        auto path = scrollPath(materialScene.grid->frame().height() - kGridHeight);
        floorTimes = distribution(timeEach(path.size(), [&](std::size_t i) {
            floor.draw(QRect(0, 0, int(kWidth), int(kGridHeight)), -path[i]);
        }));
    }
    state.counters["frames"] = double(material.frames);
    state.counters["card_frame_median_ms"] = material.frame.median;
    state.counters["card_frame_p90_ms"] = material.frame.p90;
    state.counters["card_frame_p99_ms"] = material.frame.p99;
    state.counters["card_paint_median_ms"] = material.paint.median;
    state.counters["card_paint_p99_ms"] = material.paint.p99;
    state.counters["band_frame_median_ms"] = band.frame.median;
    state.counters["band_frame_p99_ms"] = band.frame.p99;
    state.counters["band_paint_median_ms"] = band.paint.median;
    state.counters["floor_median_ms"] = floorTimes.median;
    state.counters["floor_p99_ms"] = floorTimes.p99;
    state.counters["card_backdrops_made"] = double(material.backdrops);
    state.counters["ratio_band"] = material.frame.median / band.frame.median;  // goal: within 1.5
    state.counters["ratio_floor"] = material.paint.median / floorTimes.median; // goal: within 2
    state.SetLabel("2560x1440, 200 cards, ultra-thin caption material, wheel notches and a flick");
}

BENCHMARK(BM_CardGridHoverFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CardGridMaterialScroll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CardGridScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Frames per second in a real window: each frame is painted and handed to the X server, and
/// the server has taken it before the next one starts.
int runFramesPerSecond(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ui::Application::make(argc, argv);
    const ui::Application::Ending ending;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        std::fprintf(stderr, "--fps needs an X server (DISPLAY), for instance under xvfb-run\n");
        return 1;
    }
    auto roundTrip = [&] {
        auto* connection = x11->connection();
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    };
    auto measure = [&](bool incremental, bool scroll) {
        auto scene = makeScene();
        pointAt(scene, 0.3, -0.4);
        auto window = showScene(scene, incremental);
        roundTrip();
        constexpr int kFrames = 120;
        int frames = incremental ? kFrames : kFrames / 6;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            if (scroll) {
                scene.grid->setFrameOrigin({0, -double((i * 9) % 700)});
            } else {
                double t = (i % 16) / 16.0;
                pointAt(scene, std::cos(t * 2 * std::numbers::pi) * 0.8,
                        std::sin(t * 2 * std::numbers::pi) * 0.8);
            }
            present(*window);
            roundTrip();
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        window->close();
        return frames / seconds;
    };
    double hover = measure(true, false), hoverPlain = measure(false, false);
    double scroll = measure(true, true), scrollPlain = measure(false, true);
    std::printf("hover_fps %.1f straightforward_fps %.1f ratio %.1f\n", hover, hoverPlain,
                hover / hoverPlain);
    std::printf("scroll_fps %.1f straightforward_fps %.1f ratio %.1f\n", scroll, scrollPlain,
                scroll / scrollPlain);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fps") == 0) {
            return runFramesPerSecond(argc, argv);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The benchmarks made the application on first use; it ends before the static objects go.
    ui::Application::end();
    return 0;
}
