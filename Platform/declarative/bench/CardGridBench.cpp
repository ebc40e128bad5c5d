// The catalog's card grid as the screens draw it, scrolled in a borderless 2560 x 1440 window:
// a ScrollView over a LazyVGrid (adaptive columns of at least 244 points, 20 apart) of 200
// cards, each an aspect-filled 480 x 300 thumbnail clipped to continuous corners of radius 14,
// a 0.5-point inside border, and a caption band of two texts (the title cut to one line) over
// the ultra-thin material.
//
// Every frame is timed alone (the event, the update and the window's paint), first 60 wheel
// notches down and back up, then touchpad flicks down and up with their momentum, on a manual
// clock stepped 1/60 s a frame. The frame-time distribution (median, p90, p99) is printed for
// three drawings of the same scroll, in one run:
// - the real card;
// - the same tree with a plain translucent band in place of the material;
// - the floor: plain QPainter drawing the same pixels into an image of the window's size, each
//   card from a prepared image of it as the real tree draws it, at the offsets the real run
//   scrolled to, drawn twice:
//   - alone: its frames one after another in a loop of their own, after the other runs, as a
//     plain QPainter program drawing these frames would run (its window-sized image and the
//     cards' images stay warm in the processor's cache from frame to frame). This is the floor
//     the goal is judged against (`ratio_floor`);
//   - beside each frame: in a second run of the real card, each of its frames drawn right after
//     the real card's frame of that offset (and timed apart from it), so the two see the
//     machine's load of the same moment, and each meets the caches the other just left
//     (`ratio_floor_beside`, that run's real card over this floor).
// The real card and the plain band are timed alone, as the floor alone is: a real frame drawn
// with the floor's frames between them finds its window's pixels pushed out of the cache by the
// floor's, which no application frame meets. `ratio_plain` and `ratio_floor` are the real card's
// median over theirs, `ratio_beside_floor_alone` that of the real card drawn beside the floor
// over the floor alone (how earlier runs were judged); `p99_frames` the real card's p99 in 60 Hz
// frames. The table also gives the event and update share of the
// frames (building the lines that come in, layout); the rest is the paint and the rasters made
// ahead of need.
// `backdrops_per_frame` counts the material backdrops the renderer made, `kept_strokes_per_frame`
// the strokes (the cards' borders) drawn from a kept raster of them, `carried_moves_per_frame`
// the document's moves whose old rectangle was carried from its last move rather than found by a
// walk of the cards; a line tells what the
// slowest 2 % of the real card's frames did and how many frames took longer than 16.7 ms.
//
// BM_MountCardLine builds the line of 9 such cards that comes in while scrolling (mounted and
// laid out, then drawn), against the 16.7 ms of one frame.

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/declarative/bench/BenchSupport.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform;
using namespace platform::declarative;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kWidth = 2560, kHeight = 1440;
constexpr int kCards = 200, kColumns = 9;
constexpr double kSpacing = 20, kCardHeight = 166;
constexpr double kFrameMs = 1000.0 / 60;
const auto kFrame =
    std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(1.0 / 60));

using Thumbnails = std::vector<std::shared_ptr<const graphics::Image>>;

/// Thumbnails of the size the catalog delivers (larger than a card: drawn scaled down).
const Thumbnails& thumbnails() {
    static const Thumbnails all = [] {
        Thumbnails out;
        for (int seed = 0; seed < 24; ++seed) {
            auto image =
                std::make_shared<graphics::Image>(480, 300, graphics::PixelFormat::BGRA8Premultiplied);
            for (int y = 0; y < image->height(); ++y) {
                auto* row = image->mutableRow(y);
                for (int x = 0; x < image->width(); ++x) {
                    row[4 * x] = std::uint8_t((x + seed * 37) % 256);
                    row[4 * x + 1] = std::uint8_t((y * 2 + seed * 11) % 256);
                    row[4 * x + 2] = std::uint8_t(((x / 24 + y / 24 + seed) % 2) ? 200 : 60);
                    row[4 * x + 3] = 255;
                }
            }
            out.push_back(std::move(image));
        }
        return out;
    }();
    return all;
}

/// The wallpaper card: thumbnail, continuous corners, inside border, captioned by two texts
/// over the ultra-thin material (or, `material` false, over a plain translucent band).
struct CaptionCard : View<CaptionCard> {
    int index = 0;
    std::shared_ptr<const graphics::Image> thumbnail;
    bool material = true;

    AnyView body() const {
        auto caption =
            VStack(HorizontalAlignment::leading, 2,
                   {Text("Wallpaper " + std::to_string(index) + " · northern lights over the fjord at night")
                        .font(Font::system(14, FontWeight::medium))
                        .lineLimit(1),
                    Text("Nature · 4K · loop")
                        .font(Font::system(11))
                        .foregroundColor(Color(graphics::Color::sRGB(1, 1, 1, 0.7)))})
                .padding(12)
                .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()});
        AnyView band = material ? materialBackground(caption, Material::ultraThin)
                                : caption.background(Color(graphics::Color::sRGB(0.05, 0.05, 0.08, 0.55)));
        return Color::clear()
            .background(Image(thumbnail).resizable().aspectRatio(ContentMode::fill))
            .overlay(band.environment<ForegroundColorKey>(Color::white()), Alignment::bottom())
            .clipShape(RoundedRectangle(14, RoundedCornerStyle::continuous))
            .overlay(RoundedRectangle(14).strokeBorder(Color::white().opacity(0.147059), 0.5));
    }
    bool operator==(const CaptionCard&) const = default;
};

AnyView card(int i, bool material) {
    return CaptionCard{{}, i, thumbnails()[std::size_t(i) % thumbnails().size()], material}.frame(
        std::nullopt, kCardHeight);
}

AnyView cardGrid(bool material, std::shared_ptr<double> offset) {
    std::vector<int> indices(kCards);
    for (int i = 0; i < kCards; ++i) {
        indices[std::size_t(i)] = i;
    }
    return ScrollView(LazyVGrid({GridItem{GridItemSize::adaptive(244), kSpacing, {}}},
                                HorizontalAlignment::center, kSpacing,
                                {ForEach(
                                    indices, [](int i) { return i; },
                                    [material](int i) { return card(i, material); })}))
        .onScrollGeometryChange(
            [offset](const ScrollGeometry&, const ScrollGeometry& now) { *offset = now.contentOffset.y; });
}

/// Runs the main executor and Qt's events until the window has painted.
void present(ui::Window& window) {
    auto before = window.repaintStatistics().paints;
    for (int i = 0; i < 50 && window.repaintStatistics().paints == before; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    core::MainExecutor::shared().runUntilIdle(); // the geometry report of this frame
}

struct Distribution {
    double median = 0, p90 = 0, p99 = 0;
};

Distribution distributionOf(std::vector<double> ms) {
    if (ms.empty()) {
        return {};
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
    return {at(0.5), at(0.9), at(0.99)};
}

struct Run {
    std::vector<double> wheel, flick; // frame times, ms
    std::vector<double> updates;      // the event and the update of each frame (the rest paints)
    std::vector<double> offsets;      // the offset each frame showed
    std::vector<double> made;         // the backdrops made in each frame (its paint and ahead)
    std::vector<double> prepared;     // the rasters made ahead of need in each frame
    std::uint64_t backdrops = 0;
    std::uint64_t strokesKept = 0; // strokes drawn from a kept raster
    double paintedArea = 0;        // points, all frames
    std::uint64_t carriedMoves = 0; // document moves whose old rectangle needed no walk of the cards
    // Nodes laid out over the scroll, and of those the ones laid out before (the cells that
    // stay only move with the content, so these are the path to the grid and little else).
    std::uint64_t placements = 0, placementsAgain = 0;
};

/// The floor: the window's pixels drawn with plain QPainter from prepared images, every frame
/// the whole window at the offset the real run shows in that frame.
class Floor {
public:
    Floor() {
        for (int i = 0; i < kCards; ++i) {
            auto view = std::make_shared<HostingView>(card(i, true));
            view->setFrame(Rect(0, 0, columnWidth, kCardHeight));
            view->updateNow();
            cards_.push_back(ui::qt::wrap(ui::Renderer::renderToImage(*view, 1)).copy());
        }
    }

    /// Draws one frame at `offset` and records how long it took.
    void frame(double offset) {
        auto start = Clock::now();
        QPainter p(&target_);
        p.fillRect(target_.rect(), QColor(236, 236, 236));
        for (int i = 0; i < kCards; ++i) {
            QPointF at((i % kColumns) * (columnWidth + kSpacing), (i / kColumns) * (kCardHeight + kSpacing) - offset);
            if (at.y() + kCardHeight > 0 && at.y() < kHeight) {
                p.drawImage(at, cards_[std::size_t(i)]);
            }
        }
        p.end();
        benchmark::DoNotOptimize(target_.constBits());
        frames_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    const std::vector<double>& frames() const { return frames_; }

    /// Draws the frames of `offsets` one after another and returns their times alone.
    std::vector<double> alone(const std::vector<double>& offsets) {
        std::vector<double> beside;
        beside.swap(frames_);
        for (double offset : offsets) {
            frame(offset);
        }
        beside.swap(frames_);
        return beside;
    }

private:
    static constexpr double columnWidth = (kWidth - kSpacing * (kColumns - 1)) / kColumns;
    std::vector<QImage> cards_;
    QImage target_{int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied};
    std::vector<double> frames_;
};

/// The scroll: wheel notches down and up, then a flick down and one up, each decelerating on
/// the clock until it rests. With a floor, each frame is followed by the floor's drawing of the
/// same offset, so both see the same moment's load on the machine.
Run scrollGrid(bool material, Floor* floor = nullptr) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto offset = std::make_shared<double>(0);
    auto window = ui::Window::make(Rect(0, 0, kWidth, kHeight), ui::StyleMask::borderless);
    auto hosting = std::make_shared<HostingView>(cardGrid(material, offset));
    hosting->setFrame(Rect(0, 0, kWidth, kHeight));
    window->contentView()->addSubview(hosting);
    window->orderFront();
    for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    window->setNeedsDisplay();
    present(*window);

    Run run;
    const auto graphBefore = hosting->graph().statistics();
    ui::Renderer::resetStatistics();
    window->resetRepaintStatistics();
    const auto strokesBefore = detail::strokeRasterStatistics();
    auto frame = [&](std::vector<double>& into, auto&& action) {
        auto before = ui::Renderer::statistics();
        auto start = Clock::now();
        clock.advance(kFrame);
        action();
        hosting->updateNow();
        run.updates.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        present(*window);
        into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        run.offsets.push_back(*offset);
        const auto& after = ui::Renderer::statistics();
        run.made.push_back(double(after.backdropsMade - before.backdropsMade));
        run.prepared.push_back(double(after.rastersPrepared - before.rastersPrepared));
        if (floor) {
            floor->frame(*offset);
        }
    };
    auto& clip = *hosting->subviews().at(0);
    auto wheel = [&](double notches) {
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.scrollingDeltaY = notches;
        clip.scrollWheel(e);
    };
    for (int i = 0; i < 60; ++i) {
        frame(run.wheel, [&] { wheel(-1); });
    }
    for (int i = 0; i < 60; ++i) {
        frame(run.wheel, [&] { wheel(1); });
    }
    // A two-finger flick: 30 points a frame for 8 frames, released, then the momentum.
    auto flick = [&](double dy) {
        using P = ui::Event::Phase;
        auto send = [&](double delta, P phase) {
            ui::Event e;
            e.type = ui::Event::Type::scrollWheel;
            e.scrollingDeltaY = delta;
            e.hasPreciseScrollingDeltas = true;
            e.phase = phase;
            clip.scrollWheel(e);
        };
        frame(run.flick, [&] { send(dy, P::began); });
        for (int i = 0; i < 7; ++i) {
            frame(run.flick, [&] { send(dy, P::changed); });
        }
        frame(run.flick, [&] { send(0, P::ended); });
        for (int i = 0; i < 240; ++i) {
            double before = *offset;
            frame(run.flick, [] {});
            if (*offset == before) {
                break;
            }
        }
    };
    flick(-30);
    flick(30);
    run.backdrops = ui::Renderer::statistics().backdropsMade;
    run.strokesKept = detail::strokeRasterStatistics().drawn - strokesBefore.drawn;
    run.paintedArea = window->repaintStatistics().area;
    run.carriedMoves = window->repaintStatistics().carriedMoves;
    run.placements = hosting->graph().statistics().placements - graphBefore.placements;
    run.placementsAgain = hosting->graph().statistics().placementsAgain - graphBefore.placementsAgain;
    window->close();
    return run;
}

void BM_CardGridScrollFrames(benchmark::State& state) {
    bench::ensureApplication();
    Run real, plain, realBeside;
    std::vector<double> floor, floorBeside;
    for (auto _ : state) {
        Floor floors;
        // The real card and the plain band each alone, as the floor alone is drawn; then the real
        // card once more with the floor drawn after each of its frames.
        real = scrollGrid(true);
        plain = scrollGrid(false);
        realBeside = scrollGrid(true, &floors);
        floorBeside = floors.frames();
        floor = floors.alone(real.offsets);
    }
    auto all = [](const Run& r) {
        auto v = r.wheel;
        v.insert(v.end(), r.flick.begin(), r.flick.end());
        return v;
    };
    auto r = distributionOf(all(real)), b = distributionOf(all(plain)), f = distributionOf(floor),
         fb = distributionOf(floorBeside), rb = distributionOf(all(realBeside));
    auto put = [&](const char* name, const Distribution& d) {
        state.counters[std::string(name) + "_median_ms"] = d.median;
        state.counters[std::string(name) + "_p90_ms"] = d.p90;
        state.counters[std::string(name) + "_p99_ms"] = d.p99;
    };
    put("real", r);
    put("plain", b);
    put("floor", f);
    put("floor_beside", fb);
    put("real_beside", rb);
    state.counters["ratio_plain"] = r.median / b.median;
    state.counters["ratio_floor"] = r.median / f.median;
    state.counters["ratio_floor_beside"] = rb.median / fb.median;
    // The real card drawn beside the floor against the floor alone (how earlier runs judged it).
    state.counters["ratio_beside_floor_alone"] = rb.median / f.median;
    state.counters["p99_frames"] = r.p99 / kFrameMs;
    const double frames = double(real.offsets.size());
    state.counters["backdrops_per_frame"] = double(real.backdrops) / frames;
    state.counters["painted_points_per_frame"] = real.paintedArea / frames;
    state.counters["kept_strokes_per_frame"] = double(real.strokesKept) / frames;
    state.counters["carried_moves_per_frame"] = double(real.carriedMoves) / frames;
    state.counters["placed_per_frame"] = double(real.placements) / frames;
    state.counters["placed_again_per_frame"] = double(real.placementsAgain) / frames;
    state.counters["update_median_ms"] = distributionOf(real.updates).median;

    std::printf("\n%-34s %8s %8s %8s\n", "frame times (ms)", "median", "p90", "p99");
    auto row = [](const char* name, const Distribution& d) {
        std::printf("%-34s %8.2f %8.2f %8.2f\n", name, d.median, d.p90, d.p99);
    };
    row("real card, wheel notches", distributionOf(real.wheel));
    row("real card, flick with momentum", distributionOf(real.flick));
    row("real card, all frames", r);
    row("plain band, wheel notches", distributionOf(plain.wheel));
    row("plain band, flick with momentum", distributionOf(plain.flick));
    row("plain band, all frames", b);
    row("floor alone (QPainter, prepared)", f);
    row("floor beside each real frame", fb);
    row("real card, the floor beside it", rb);
    row("real card, event and update only", distributionOf(real.updates));
    row("plain band, event and update only", distributionOf(plain.updates));
    // What the slowest frames of the real card did (the wheel's frames first, then the flick's,
    // as the per-frame records run).
    {
        auto times = all(real);
        std::vector<std::size_t> order(times.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return times[a] > times[b]; });
        std::size_t worst = std::max<std::size_t>(1, order.size() / 50), over = 0;
        double ms = 0, update = 0, made = 0, prepared = 0;
        for (std::size_t k = 0; k < worst; ++k) {
            std::size_t i = order[k];
            ms += times[i];
            update += real.updates[i];
            made += real.made[i];
            prepared += real.prepared[i];
        }
        for (double t : times) {
            over += t > kFrameMs;
        }
        double n = double(worst);
        std::printf("slowest %zu frames of the real card: %.2f ms, %.2f of it event and update, %.1f "
                    "backdrops made, %.1f rasters made ahead; %zu of %zu frames over 16.7 ms\n",
                    worst, ms / n, update / n, made / n, prepared / n, over, times.size());
        state.counters["frames_over_16ms"] = double(over);
    }
    std::printf("real / plain %.2f, real / floor alone %.2f, real beside / floor beside %.2f, real beside / "
                "floor alone %.2f (medians); "
                "real p99 %.2f frames of 60 Hz; %zu frames, %.2f backdrops and %.0f painted points "
                "a frame\n\n",
                r.median / b.median, r.median / f.median, rb.median / fb.median, rb.median / f.median,
                r.p99 / kFrameMs,
                real.offsets.size(),
                double(real.backdrops) / frames, real.paintedArea / frames);
}
BENCHMARK(BM_CardGridScrollFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MountCardLine(benchmark::State& state) {
    bench::ensureApplication();
    const double columnWidth = (kWidth - kSpacing * (kColumns - 1)) / kColumns;
    double build = 0, draw = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::vector<AnyView> line;
        for (int i = 0; i < kColumns; ++i) {
            // Other titles every run: nothing laid out before helps.
            line.push_back(card(int(runs) * kColumns + i, true).frame(columnWidth, kCardHeight));
        }
        auto view = std::make_shared<HostingView>(AnyView(HStack(VerticalAlignment::center, kSpacing, line)));
        view->setFrame(Rect(0, 0, kWidth, kCardHeight));
        view->updateNow();
        auto built = Clock::now();
        benchmark::DoNotOptimize(ui::Renderer::renderToImage(*view, 1).width());
        auto drawn = Clock::now();
        build += std::chrono::duration<double, std::milli>(built - start).count();
        draw += std::chrono::duration<double, std::milli>(drawn - built).count();
        ++runs;
    }
    state.counters["build_ms"] = build / double(runs);
    state.counters["draw_ms"] = draw / double(runs);
    state.counters["frames"] = (build + draw) / double(runs) / kFrameMs; // of one 60 Hz frame
}
BENCHMARK(BM_MountCardLine)->Unit(benchmark::kMillisecond);

} // namespace
