// One vertical scroll frame of the modern Discover frame at 2560 x 1440 pixels (1280 x 720 points
// at 2 pixels per point): the hero (media layer and title block) over the blurred atmosphere, the
// shelf atmosphere's canvas with its fade band and mask, and six shelves of placeholder cards,
// scrolled a few points further each frame through the reveal and back. Each frame is the
// scroll, the update and the drawing (or the window's paints): its wall time is the benchmark's
// time (the QPainter reference below is timed apart, outside it), and `frame_cpu_ms` the main
// thread's CPU time of it. Beside it, in the same run, plain QPainter draws what the shelf
// atmosphere draws per frame: the two 32 x 32 layers stretched over the frame (the second
// cross-faded in) under the same kind of gradient mask, at the same size (`ratio` = ours /
// QPainter in main-thread CPU, `real_ratio` in wall time). `raster_mpixels` is the raster pixels
// the renderer made anew per frame, in millions (a window-wide raster here is 3.7);
// `reveal_real_ms` and `past_reveal_real_ms` the mean wall time of the frames inside the hero's
// reveal and past it, `max_real_ms` and `p99_real_ms` the slowest frame and the 99th percentile.
// The frames are drawn into one image kept over the run, as a window draws
// into its backing store (see FrameOutput). The argument
// is the simulated system version (26 adds the background extension effect). The frame at rest
// is measured as the process's CPU time per second and the main-executor items per second while
// nothing changes.

#include "Marivolt/DiscoverHero/DiscoverHeroMediaLayer.hpp"
#include "Marivolt/DiscoverHero/DiscoverModernAtmosphericScroll.hpp"
#include "Marivolt/DiscoverHero/DiscoverModernLayout.hpp"
#include "Marivolt/DiscoverHero/DiscoverModernSectionHeader.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/RasterPool.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

namespace declarative = platform::declarative;
using declarative::AnyView;
using marivolt::DiscoverAtmosphereStore;
using marivolt::DiscoverHeroItem;
using marivolt::DiscoverHeroMediaStore;
using marivolt::DiscoverModernAtmosphericScroll;
using platform::core::MainExecutor;

double threadCpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void ensureApplication() {
    if (!platform::ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::setenv("QT_SCALE_FACTOR", "2", 0); // the window paints 2 pixels per point
        static int argc = 1;
        static char name[] = "MarivoltDiscoverHeroBench";
        static char* argv[] = {name, nullptr};
        platform::ui::Application::make(argc, argv);
    }
}

declarative::ScrollNode* findScroll(declarative::Node& node) {
    if (auto* s = dynamic_cast<declarative::ScrollNode*>(&node))
        return s;
    declarative::ScrollNode* found = nullptr;
    node.forEachChild([&](declarative::Node& child) {
        if (!found)
            found = findScroll(child);
    });
    return found;
}

// The shelves fade in with the surface in one of two ways: the whole page (its opacity follows
// the surface, as the component gallery's page does), or, as the Discover page builds its rows,
// only each row's band behind it.
enum class ShelfFade { wholePage, rowBands };

AnyView placeholderShelves(double width, ShelfFade fade) {
    using Kind = marivolt::DiscoverModernSectionKind;
    const Kind kinds[] = {Kind::collections, Kind::editorial, Kind::standard, Kind::newest, Kind::hero, Kind::standard};
    std::vector<AnyView> rows;
    int n = 0;
    for (Kind kind : kinds) {
        const marivolt::DiscoverModernShelfPresentation p{kind, "Shelf " + std::to_string(n++), std::string("A line under it"),
                                                          std::nullopt, kind == Kind::collections, width};
        std::vector<AnyView> cards;
        for (int c = 0; c < 6; ++c)
            cards.push_back(AnyView(declarative::RoundedRectangle(10, declarative::RoundedCornerStyle::continuous))
                                .foregroundColor(declarative::Color::hierarchical(3))
                                .frame(p.cardWidth(), p.cardHeight()));
        AnyView row = AnyView(declarative::VStack(
            declarative::HorizontalAlignment::leading, 12,
            {AnyView(marivolt::DiscoverModernSectionHeader(p, true, [] {})),
             AnyView(declarative::HStack(declarative::VerticalAlignment::top, 16, std::move(cards)))}));
        if (fade == ShelfFade::rowBands) {
            const AnyView band = AnyView(marivolt::DiscoverModernSectionAtmosphereBand{});
            row = row.background(
                AnyView(marivolt::DiscoverShelfSurface([band](double surface) { return band.opacity(surface); })));
        }
        rows.push_back(std::move(row));
    }
    AnyView page = AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 36, std::move(rows))).padding(40);
    if (fade == ShelfFade::rowBands)
        return page;
    page = page.background(AnyView(marivolt::DiscoverModernSectionAtmosphereBand{}));
    return AnyView(marivolt::DiscoverShelfSurface(
        [page](double surface) { return page.opacity(0.35 + 0.65 * surface); }));
}

// Three hero items with 1280 x 720 thumbnails, a media store over them, the frame in a window.
struct ShownFrame {
    platform::foundation::TemporaryDirectory folder{"modern-frame-bench"};
    std::vector<DiscoverHeroItem> items;
    std::shared_ptr<DiscoverHeroMediaStore> store;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;

    explicit ShownFrame(ShelfFade fade = ShelfFade::wholePage) {
        std::map<std::string, DiscoverHeroMediaStore::Image> thumbnails;
        for (int i = 0; i < 3; ++i) {
            platform::graphics::Image image(1280, 720, platform::graphics::PixelFormat::RGBA8);
            for (int y = 0; y < 720; ++y)
                for (int x = 0; x < 1280; ++x)
                    image.setPixel(x, y, {std::uint8_t(60 + 60 * i + x / 16), std::uint8_t(80 + y / 8),
                                          std::uint8_t(200 - 50 * i), 255});
            const auto bytes = platform::graphics::encodePNG(image);
            const auto path = folder.path() / ("t" + std::to_string(i) + ".png");
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            auto file = platform::graphics::FileImage::byReferencing(path);
            file->image();
            thumbnails["t" + std::to_string(i)] = file;
            marivolt::MarivoltCatalogItem entry;
            entry.marivoltId = "i" + std::to_string(i);
            entry.thumbnailId = "t" + std::to_string(i);
            entry.title = "Hero " + std::to_string(i);
            items.emplace_back(entry, std::nullopt);
        }
        DiscoverHeroMediaStore::MediaSource source;
        source.cachedThumbnail = [thumbnails](const std::string& id) -> DiscoverHeroMediaStore::Image {
            auto found = thumbnails.find(id);
            return found == thumbnails.end() ? nullptr : found->second;
        };
        source.loadThumbnail = [](std::string) -> platform::core::Task<DiscoverHeroMediaStore::Image> { co_return nullptr; };
        source.cachedPreviewURL = [](const std::string&) { return std::optional<platform::foundation::URL>(); };
        source.fetchCatalogMedia = [](std::string, std::string, std::string,
                                      std::string) -> platform::core::Task<std::optional<platform::foundation::URL>> {
            co_return std::nullopt;
        };
        store = DiscoverHeroMediaStore::make(source);
        auto heroItems = items;
        auto media = store;
        auto hero = [heroItems, media](const DiscoverModernAtmosphericScroll::Context& context) {
            auto report = context.updateHeroPageProgress;
            return AnyView(marivolt::DiscoverHeroView(
                heroItems, std::string("Featured"), std::nullopt, media, [](const marivolt::MarivoltCatalogItem&) {},
                [](bool) {}, [report](double page) { report(page); }, true, [](const marivolt::MarivoltCatalogItem&) {}));
        };
        auto heroMedia = [heroItems, media](const DiscoverModernAtmosphericScroll::Context& context) {
            return AnyView(marivolt::DiscoverHeroPagingMediaLayer(heroItems, context.fractionalPage, media, std::nullopt));
        };
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 1280, 720), platform::ui::StyleMask::titled);
        hosting = std::make_shared<declarative::HostingView>(
            AnyView(DiscoverModernAtmosphericScroll(items, std::nullopt, store, hero, heroMedia,
                                                    [fade](double width) { return placeholderShelves(width, fade); })));
        hosting->setFrame({0, 0, 1280, 720});
        window->setContentView(hosting);
        // Until the atmosphere's material and the decoded pictures are in.
        for (int k = 0; k < 40; ++k) {
            MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(50));
            hosting->updateNow();
            platform::ui::Renderer::renderToImage(*hosting, 2);
        }
        // At rest, the window makes ahead what is about to show, the views hidden by opacity
        // with it, pass after pass until a pass makes nothing.
        // As many passes as the window makes at rest.
        int k = 0;
        while (k < platform::ui::Renderer::kPreparationPassesAtRest && prepareAhead(true) > 0) {
            ++k;
        }
    }
    // One pass of what the window makes ahead of need after a paint (at 2 pixels per point);
    // `atRest`, the pass it makes once no paint followed for a while.
    std::uint64_t prepareAhead(bool atRest = false) {
        return platform::ui::Renderer::prepareAhead(*hosting, 2, platform::ui::Renderer::kPreparedPixelsPerPass, {},
                                                    atRest);
    }
    ~ShownFrame() {
        window->close();
        store->reset();
        MainExecutor::shared().runUntilIdle();
    }
    declarative::ScrollNode& scroll() { return *findScroll(*hosting->graph().root()); }
};

// The shelf atmosphere's layers in plain QPainter: two 32 x 32 bitmaps stretched over the frame
// (the second at 25 %), a dark veil, under a vertical gradient mask from transparent to opaque.
struct PainterLayers {
    QImage a{32, 32, QImage::Format_ARGB32_Premultiplied};
    QImage b{32, 32, QImage::Format_ARGB32_Premultiplied};
    QImage target{2560, 1440, QImage::Format_ARGB32_Premultiplied};
    PainterLayers() {
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                a.setPixel(x, y, qRgb(120 + 3 * x, 60 + 2 * y, 90));
                b.setPixel(x, y, qRgb(40, 100 + 3 * y, 160 + x));
            }
    }
    void frame(double fadeTop) {
        target.fill(Qt::transparent);
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF all(0, 0, 2560, 1440);
        p.drawImage(all, a);
        p.setOpacity(0.25);
        p.drawImage(all, b);
        p.setOpacity(1);
        p.fillRect(all, QColor(0, 0, 0, 140));
        QLinearGradient mask(0, fadeTop, 0, fadeTop + 192);
        mask.setColorAt(0, QColor(0, 0, 0, 0));
        mask.setColorAt(1, QColor(0, 0, 0, 255));
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(all, mask);
    }
};

// The scroll frames of a benchmark, each timed alone (its wall time is the iteration's time, set
// by hand) and followed, outside that time, by the QPainter reference for the same offset.
struct ScrollFrames {
    benchmark::State& state;
    PainterLayers painter;
    double ours = 0, reference = 0, oursReal = 0, referenceReal = 0;
    double offset = 0, step = 7;
    // The frames inside the hero's reveal (its first 220 points, where the shelves fade in) and
    // past it, apart: the two cost differently.
    static constexpr double revealDistance = 220;
    struct Part {
        double real = 0;
        int frames = 0;
        double mean() const { return frames > 0 ? real / frames : 0; }
    } inReveal, pastReveal;
    // Every frame's wall time, for the slowest frame and the 99th percentile (a mean hides the
    // one frame that misses its deadline); MARIVOLT_BENCH_FRAME_LOG=1 prints them by offset.
    struct FrameTime {
        double offset, ms;
        std::uint64_t rasters, pixels, backdrops;
        std::uint64_t allocated; // rasters on memory the pool did not have (allocated and faulted in)
        double prepareMs = 0;    // the pass making rasters ahead after it
        std::uint64_t prepared = 0, preparedPixels = 0; // the rasters that pass made, and their pixels
    };
    std::vector<FrameTime> frameTimes;
    // What runs after each frame outside its time (the window's pass making rasters ahead).
    std::function<void()> prepare;
    double prepareReal = 0, prepareMax = 0;

    explicit ScrollFrames(benchmark::State& s) : state(s) { platform::ui::Renderer::resetStatistics(); }

    // Scrolls 7 points further (between 0 and 600 and back) and times `frame` there.
    template <typename Frame>
    void next(Frame&& frame) {
        // MARIVOLT_BENCH_CROSSINGS=1: every frame crosses the colour scheme's switch (offsets 98
        // and 105 in turn, the surface opacity either side of 0.45), to time and profile the
        // crossing over many frames rather than one a run.
        static const bool crossings = platform::foundation::environmentSwitch("MARIVOLT_BENCH_CROSSINGS");
        if (crossings) {
            offset = offset == 105 ? 98 : 105;
        } else {
            offset += step;
            if (offset > 600 || offset < 0) {
                step = -step;
                offset += 2 * step;
            }
        }
        static const bool rasterLog = platform::foundation::environmentSwitch("MARIVOLT_RASTER_LOG");
        if (rasterLog) { // the renderer's lines for the rasters this frame makes follow
            std::fprintf(stderr, "frame to %.0f:\n", offset);
        }
        const auto before = platform::ui::Renderer::statistics();
        const auto poolBefore = platform::ui::detail::rasterPoolStatistics();
        auto start = std::chrono::steady_clock::now();
        double t = threadCpuMilliseconds();
        frame(offset);
        ours += threadCpuMilliseconds() - t;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        oursReal += took.count() * 1e3;
        auto& part = offset < revealDistance ? inReveal : pastReveal;
        part.real += took.count() * 1e3;
        ++part.frames;
        const auto& after = platform::ui::Renderer::statistics();
        const auto poolAfter = platform::ui::detail::rasterPoolStatistics();
        frameTimes.push_back({offset, took.count() * 1e3, after.rastersMade - before.rastersMade,
                              after.rasterPixels - before.rasterPixels, after.backdropsMade - before.backdropsMade,
                              (poolAfter.taken - poolAfter.reused) - (poolBefore.taken - poolBefore.reused)});
        if (prepare) {
            // After the frame, as the window's paint posts it: timed apart (it runs between frames).
            const auto madeBefore = platform::ui::Renderer::statistics();
            start = std::chrono::steady_clock::now();
            prepare();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            prepareReal += ms;
            prepareMax = std::max(prepareMax, ms);
            const auto& madeAfter = platform::ui::Renderer::statistics();
            frameTimes.back().prepareMs = ms;
            frameTimes.back().prepared = madeAfter.rastersMade - madeBefore.rastersMade;
            frameTimes.back().preparedPixels = madeAfter.rasterPixels - madeBefore.rasterPixels;
        }
        start = std::chrono::steady_clock::now();
        t = threadCpuMilliseconds();
        painter.frame(600 - offset);
        benchmark::DoNotOptimize(painter.target);
        reference += threadCpuMilliseconds() - t;
        referenceReal += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    ~ScrollFrames() {
        const double n = double(std::max<std::int64_t>(state.iterations(), 1));
        state.counters["frame_cpu_ms"] = ours / n;
        state.counters["qpainter_layers_ms"] = reference / n;
        state.counters["qpainter_layers_real_ms"] = referenceReal / n;
        state.counters["ratio"] = reference > 0 ? ours / reference : 0;
        state.counters["real_ratio"] = referenceReal > 0 ? oursReal / referenceReal : 0;
        state.counters["raster_mpixels"] = double(platform::ui::Renderer::statistics().rasterPixels) / 1e6 / n;
        state.counters["prepare_real_ms"] = prepareReal / n;
        state.counters["prepare_max_ms"] = prepareMax;
        state.counters["reveal_real_ms"] = inReveal.mean();
        state.counters["past_reveal_real_ms"] = pastReveal.mean();
        std::vector<double> times;
        for (const auto& f : frameTimes)
            times.push_back(f.ms);
        std::sort(times.begin(), times.end());
        if (!times.empty()) {
            state.counters["max_real_ms"] = times.back();
            // The frame below which 99 % of the frames lie (with 120 frames, the second slowest).
            const auto rank = std::size_t(std::ceil(0.99 * double(times.size()))) - 1;
            state.counters["p99_real_ms"] = times[std::min(rank, times.size() - 1)];
        }
        if (platform::foundation::environmentSwitch("MARIVOLT_BENCH_FRAME_LOG"))
            for (const auto& f : frameTimes)
                std::fprintf(stderr,
                             "frame at %.0f: %.2f ms, %llu rasters made (%.2f M pixels), %llu backdrops, %llu rasters "
                             "on new memory; then %.2f ms making ahead (%llu rasters, %.2f M pixels)\n",
                             f.offset, f.ms, (unsigned long long)f.rasters, double(f.pixels) / 1e6,
                             (unsigned long long)f.backdrops, (unsigned long long)f.allocated, f.prepareMs,
                             (unsigned long long)f.prepared, double(f.preparedPixels) / 1e6);
    }
};

// Where a scroll frame is drawn: one image kept for the whole run, as a window's backing store
// is. The window's paint fills its background only when the content does not cover it, then
// draws the tree over the whole of it; this does the same (clearing to transparent, as
// renderToImage's picture starts), with the options and scale that Renderer::renderToImage uses. renderToImage itself makes a new 14.7 MB picture for every
// frame (a fresh allocation zeroed and faulted in page by page, then freed), which no frame of
// the application pays; MARIVOLT_BENCH_RENDER_TO_IMAGE=1 draws each frame through it again.
struct FrameOutput {
    QImage target;

    // The kept image at the window's size. A window's backing store is made (and its memory
    // touched) when the window is shown, not at its first scroll frame: `ready` makes it before
    // the timed frames, so the first of them does not pay for a 14.7 MB allocation faulted in
    // page by page. MARIVOLT_BENCH_OUTPUT_IN_FIRST_FRAME=1 makes it in the first frame again.
    void ready(ShownFrame& shown) {
        if (!platform::foundation::environmentSwitch("MARIVOLT_BENCH_OUTPUT_IN_FIRST_FRAME")) {
            fit(shown).fill(Qt::transparent);
            QPainter engine(&target); // its paint engine made, as a shown window's is
        }
    }

    QImage& fit(ShownFrame& shown) {
        auto& view = *shown.hosting;
        view.layoutSubtreeIfNeeded();
        const auto frame = view.frame();
        const int w = int(std::ceil(frame.width() * 2)), h = int(std::ceil(frame.height() * 2));
        if (target.width() != w || target.height() != h)
            target = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        return target;
    }

    void draw(ShownFrame& shown) {
        if (platform::foundation::environmentSwitch("MARIVOLT_BENCH_RENDER_TO_IMAGE")) {
            auto image = platform::ui::Renderer::renderToImage(*shown.hosting, 2);
            benchmark::DoNotOptimize(image);
            return;
        }
        auto& view = *shown.hosting;
        fit(shown);
        const auto frame = view.frame();
        platform::ui::Renderer::Options options;
        QPainter p(&target);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        if (!platform::ui::Renderer::coversOpaquely(view, options.now)) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(target.rect(), Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        p.scale(2, 2);
        p.translate(-frame.origin.x, -frame.origin.y);
        const QRegion inside(target.rect());
        options.damage = &inside;
        platform::ui::Renderer::renderView(p, view, options);
        p.end();
        benchmark::DoNotOptimize(target);
    }
};

// Scroll frames of `shown` drawn at 2 pixels per point into the kept output.
void frameScroll(benchmark::State& state, ShownFrame& shown) {
    // MARIVOLT_BENCH_FRAME_CHECK=1: after each frame, outside its time, prints a digest of its
    // picture and how many of its pixels differ from the same state drawn afresh without any
    // kept raster (to hold a change to the renderer to the pictures it drew before).
    std::function<void(const QImage&, double)> check;
    if (platform::foundation::environmentSwitch("MARIVOLT_BENCH_FRAME_CHECK")) {
        check = [&shown](const QImage& picture, double offset) {
            std::uint64_t digest = 1469598103934665603ull;
            for (int y = 0; y < picture.height(); ++y) {
                const uchar* row = picture.constScanLine(y);
                for (int x = 0; x < picture.width() * 4; ++x) {
                    digest = (digest ^ row[x]) * 1099511628211ull;
                }
            }
            platform::ui::Renderer::Options fresh;
            fresh.usesCaches = false;
            const auto afresh = platform::ui::Renderer::renderToImage(*shown.hosting, 2, std::nullopt, fresh);
            long differing = 0;
            int most = 0;
            for (int y = 0; y < picture.height() && y < afresh.height(); ++y) {
                const uchar* a = picture.constScanLine(y);
                const std::uint8_t* b = afresh.row(y);
                for (int x = 0; x < picture.width() * 4; x += 4) {
                    int d = 0;
                    for (int c = 0; c < 4; ++c) {
                        d = std::max(d, std::abs(int(a[x + c]) - int(b[x + c])));
                    }
                    differing += d > 0;
                    most = std::max(most, d);
                }
            }
            std::fprintf(stderr, "picture at %.0f: digest %016llx, %ld pixels differ from one drawn afresh (by up to %d)\n",
                         offset, (unsigned long long)digest, differing, most);
            // MARIVOLT_BENCH_FRAME_COMPARE=FOLDER: each picture is written there as frame-N.raw when
            // that file is not there yet, and otherwise compared with it, to set two builds' or two
            // switches' pictures side by side pixel by pixel.
            static int index = 0;
            if (const char* folder = std::getenv("MARIVOLT_BENCH_FRAME_COMPARE"); folder && *folder) {
                const std::string path = std::string(folder) + "/frame-" + std::to_string(index) + ".raw";
                const auto bytes = std::size_t(picture.bytesPerLine()) * std::size_t(picture.height());
                std::ifstream in(path, std::ios::binary);
                if (!in) {
                    std::ofstream out(path, std::ios::binary);
                    out.write(reinterpret_cast<const char*>(picture.constBits()), std::streamsize(bytes));
                    if (!out) {
                        std::fprintf(stderr, "picture at %.0f: could not be written to %s\n", offset, path.c_str());
                    }
                } else {
                    std::vector<uchar> kept(bytes);
                    in.read(reinterpret_cast<char*>(kept.data()), std::streamsize(bytes));
                    if (!in) {
                        std::fprintf(stderr, "picture at %.0f: %s is not a picture of this size\n", offset, path.c_str());
                    }
                    long apart = 0;
                    int most = 0;
                    for (std::size_t i = 0; i + 3 < bytes && in; i += 4) {
                        int d = 0;
                        for (int c = 0; c < 4; ++c) {
                            d = std::max(d, std::abs(int(picture.constBits()[i + c]) - int(kept[i + c])));
                        }
                        apart += d > 0;
                        most = std::max(most, d);
                    }
                    std::fprintf(stderr, "picture at %.0f against %s: %ld pixels differ (by up to %d)\n", offset,
                                 path.c_str(), apart, most);
                }
            }
            ++index;
        };
    }
    ScrollFrames frames(state);
    frames.prepare = [&shown] { shown.prepareAhead(); };
    FrameOutput output;
    output.ready(shown);
    for (auto _ : state) {
        frames.next([&](double offset) {
            shown.scroll().setContentOffset({0, offset});
            for (int k = 0; k < 2; ++k) { // the reveal the geometry report writes is a second update
                MainExecutor::shared().runPending();
                shown.hosting->updateNow();
            }
            output.draw(shown);
        });
        if (check) {
            check(output.target, frames.offset);
        }
    }
}

// The argument is the simulated system version: from 26 on the shelf atmosphere's canvas gets
// the background extension effect; before, it does not.
void BM_ModernScrollFrame(benchmark::State& state) {
    ensureApplication();
    platform::system::OperatingSystemVersion::ScopedOverride version({int(state.range(0)), 0, 0});
    ShownFrame shown;
    frameScroll(state, shown);
}
BENCHMARK(BM_ModernScrollFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(120)->Arg(25)->Arg(26);

// The same frames with the shelves faded in as the Discover page fades its rows: only the band
// behind each row follows the surface, not the whole page (system version 26).
void BM_ModernScrollFrameRowBands(benchmark::State& state) {
    ensureApplication();
    platform::system::OperatingSystemVersion::ScopedOverride version({26, 0, 0});
    ShownFrame shown(ShelfFade::rowBands);
    frameScroll(state, shown);
}
BENCHMARK(BM_ModernScrollFrameRowBands)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(120);

// The same scroll frames through the window's own paint (its layers keep their rasters between
// frames, as on screen), at 2 pixels per point: the scroll, the update and the paint.
void BM_ModernScrollFramePainted(benchmark::State& state) {
    ensureApplication();
    platform::system::OperatingSystemVersion::ScopedOverride version({int(state.range(0)), 0, 0});
    ShownFrame shown;
    shown.window->orderFront();
    auto present = [&] {
        const auto before = shown.window->repaintStatistics().paints;
        for (int i = 0; i < 50 && shown.window->repaintStatistics().paints == before; ++i) {
            MainExecutor::shared().runPending();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        MainExecutor::shared().runPending(); // the geometry report of this frame
    };
    for (int k = 0; k < 10; ++k) {
        shown.window->setNeedsDisplay();
        present();
    }
    ScrollFrames frames(state);
    for (auto _ : state) {
        frames.next([&](double offset) {
            shown.scroll().setContentOffset({0, offset});
            shown.hosting->updateNow();
            present();
            shown.hosting->updateNow(); // the reveal the geometry report wrote
            present();
        });
    }
}
BENCHMARK(BM_ModernScrollFramePainted)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(120)->Arg(25)->Arg(26);

void BM_ModernFrameAtRest(benchmark::State& state) {
    ensureApplication();
    ShownFrame shown;
    shown.scroll().setContentOffset({0, 220});
    for (int k = 0; k < 10; ++k) {
        MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(50));
        shown.hosting->updateNow();
    }
    double cpu = 0, seconds = 0;
    long items = 0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            items += long(MainExecutor::shared().runUntilIdle());
        }
        cpu += cpuSeconds() - before;
        seconds += 1;
    }
    state.counters["idle_cpu_ms_per_s"] = seconds > 0 ? 1000 * cpu / seconds : 0;
    state.counters["main_executor_items_per_s"] = seconds > 0 ? double(items) / seconds : 0;
}
BENCHMARK(BM_ModernFrameAtRest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
