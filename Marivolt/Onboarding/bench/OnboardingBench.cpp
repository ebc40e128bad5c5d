// Two measurements of the onboarding card, each beside the outside tool doing the same job, in one
// run:
//  - BM_CardPageChange: every frame of the card's page change (welcome to styles, 0.32 s) over a
//    2560 x 1440 window picture, timed alone (the clock's tick, the update and a full paint into an
//    image), beside plain QPainter drawing the same picture for each frame (the dimmed window, the
//    rounded card, the two pages' texts and artwork at their offsets, the button). Goal: 16 ms.
//  - BM_MovieLoopCpu: the iPhone-interest movie looping in its view for 20 s, the process's CPU
//    seconds per minute, beside `ffmpeg -re -stream_loop -1` decoding the same file at real time
//    for as long (the child's CPU from wait4).
// Run it under taskset -c 11-14 and note the load average beside the figures.

#include "Marivolt/Onboarding/IPhoneInterestArtworkView.hpp"
#include "Marivolt/Onboarding/IPhoneInterestLoopingVideoView.hpp"
#include "Marivolt/Onboarding/MarivoltOnboardingFlow.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Bundle/DeclarativeLocalization.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace platform::declarative;
namespace ui = platform::ui;

namespace {

constexpr double kWidth = 2560, kHeight = 1440;
// 19 steps of 16.667 ms reach 316.7 ms, just short of the 320 ms change; the 20th reaches 333.3 ms
// and shows it finished.
constexpr int kFrames = 20; // 0.32 s at 60 Hz, and a frame more
const std::filesystem::path kBundle = std::filesystem::path(MARIVOLT_BINARY_DIR) / "Marivolt.app";

// Both benchmarks call this first; only the first call creates the application, which they then
// share until the process exits.
void ensureApplication() {
    if (!ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Static because Qt needs `argc` and `argv` to stay valid for as long as its application
        // object lives.
        static int argc = 1;
        static char name[] = "MarivoltOnboardingBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
        std::atexit([] { ui::Application::end(); });
        pelwarn::installDeclarativeLocalization();
    }
}

// Real elapsed time, read from the steady clock, so the manual clock that drives the animations
// has no effect on it.
double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, since sorting the caller's vector would break the match between the per-frame
// lists. The input must not be empty; for an even count this is the upper of the two middle
// values, such as index 30 of 60.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double worst(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

// What QPainter draws for one frame: the window, its dimming, the card and the two pages at the
// strip's offset.
void paintPlain(QPainter& p, double offset) {
    p.fillRect(QRectF(0, 0, kWidth, kHeight), QColor(246, 245, 243));
    p.setPen(QColor(20, 20, 20));
    QFont large("Inter");
    large.setPixelSize(28);
    large.setBold(true);
    p.setFont(large);
    p.drawText(QPointF(220, 80), "Discover");
    // Six tiles a row: tile 7 is column 1 of row 1, at x = 600 and y = 400.
    for (int i = 0; i < 12; ++i)
        p.fillRect(QRectF(220 + (i % 6) * 380, 140 + (i / 6) * 260, 360, 220),
                   QColor(120 + i * 8, 140, 200 - i * 6));
    p.fillRect(QRectF(0, 0, kWidth, kHeight), QColor(0, 0, 0, 102));
    // The card is centred, with its top-left corner at (1025, 462.5).
    const QRectF card((kWidth - 510) / 2, (kHeight - 515) / 2, 510, 515);
    QPainterPath shape;
    shape.addRoundedRect(card, 20, 20);
    p.fillPath(shape, QColor(236, 236, 236));
    // Keeps the sliding pages inside the rounded card; without it the neighbouring page would show
    // over the dimmed window.
    p.setClipPath(shape);
    for (int page = 0; page < 2; ++page) {
        // At offset 0 the first page fills the card and the second lies 510 to its right; at
        // offset 510 the second fills it. Both are drawn for every frame, even when one is clipped
        // away entirely.
        const double x = card.x() + page * 510 - offset;
        // The gradient is given in picture coordinates, so it is rebuilt from `x` to travel with
        // its page.
        QLinearGradient glow(x + 60, card.y() + 30, x + 450, card.y() + 225);
        glow.setColorAt(0, QColor(237, 242, 252));
        glow.setColorAt(0.5, QColor(224, 232, 250));
        glow.setColorAt(1, QColor(245, 235, 252));
        p.setBrush(glow);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(x + 60, card.y() + 30, 390, 195));
        p.setPen(QColor(10, 10, 10));
        p.setFont(large);
        p.drawText(QRectF(x + 34, card.y() + 260, 442, 44), Qt::AlignCenter,
                   page == 0 ? "Welcome to Marivolt" : "Pick your style");
        QFont body("Inter");
        body.setPixelSize(16);
        p.setFont(body);
        p.drawText(
            QRectF(x + 60, card.y() + 310, 390, 60), Qt::AlignCenter | Qt::TextWordWrap,
            "Bring your Mac to life with beautiful animated wallpapers for your desktop and Lock Screen.");
        QPainterPath button;
        button.addRoundedRect(QRectF(x + 105, card.y() + 447, 300, 44), 10, 10);
        p.fillPath(button, QColor(10, 122, 255));
        p.setPen(Qt::white);
        p.drawText(QRectF(x + 105, card.y() + 447, 300, 44), Qt::AlignCenter,
                   page == 0 ? "Get Started" : "Continue");
    }
    p.setClipping(false);
}

// The window's content under the card: a title and rows of coloured tiles.
AnyView windowContent() {
    // The sizes, colours and spacings repeat those of `paintPlain`: 360 + 20 gives its column step
    // of 380 and 220 + 40 its row step of 260. Change both together, or the two sides no longer
    // draw comparable pictures.
    std::vector<AnyView> tiles;
    for (int i = 0; i < 12; ++i)
        tiles.push_back(
            AnyView(Color::sRGB((120 + i * 8) / 255.0, 140 / 255.0, (200 - i * 6) / 255.0)).frame(360, 220));
    std::vector<AnyView> rows{AnyView(Text("Discover").font(Font::system(28, FontWeight::bold)))};
    for (int r = 0; r < 2; ++r)
        rows.push_back(
            AnyView(HStack(VerticalAlignment::center, 20,
                           std::vector<AnyView>(tiles.begin() + r * 6, tiles.begin() + r * 6 + 6))));
    return AnyView(VStack(HorizontalAlignment::leading, 40, std::move(rows)))
        .frame(
            FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
        .padding(EdgeInsets{40, 220, 0, 0})
        .background(AnyView(Color::sRGB(246 / 255.0, 245 / 255.0, 243 / 255.0)));
}

// Each iteration mounts a fresh card, lets it settle, presses its button and times 20 frames of
// the change, then times 20 plain frames at matching offsets. Samples from all iterations are
// pooled, and the counters are worked out once at the end.
void BM_CardPageChange(benchmark::State& state) {
    ensureApplication();
    pelwarn::Bundle::setMainBundlePathForTesting(kBundle);
    // Declared before `suite`, so the folder outlives the defaults stored in it.
    platform::foundation::TemporaryDirectory folder;
    platform::foundation::UserDefaults suite("onboarding-bench", folder.path() / "bench.plist");
    // `card`, `cardUpdate`, `cardPaint` and `cardFrame` gain one entry each per frame, so one
    // index means the same frame in all four.
    std::vector<double> card, plain, cardUpdate, cardPaint, stillPaint;
    std::vector<int> cardFrame; // each frame's place in its change, 0 the first after the press
    for (auto _ : state) {
        // Animation time moves only when `advance` is called, so every run steps through the same
        // moments however long a frame takes to draw.
        platform::core::ManualClock clock;
        platform::core::ScopedDefaultClock scoped(clock);
        auto manager = std::make_shared<marivolt::OnboardingManager>(
            marivolt::OnboardingManager::CompletionKey("onboardingCompleted", 0, suite),
            marivolt::OnboardingManager::Interests{}, false);
        // Shared by the binding's two closures, so a selection written by the card is what it
        // reads next.
        auto interests = std::make_shared<std::unordered_set<marivolt::MarivoltInterest>>();
        auto binding = Binding<std::unordered_set<marivolt::MarivoltInterest>>::make(
            [interests] { return *interests; }, [interests](const auto& chosen) { *interests = chosen; });
        AnyView root = windowContent().overlay(AnyView(marivolt::MarivoltOnboardingOverlay(
                                                   manager, binding, [] {}, [](auto) {})),
                                               Alignment::center());
        auto hosting = std::make_shared<HostingView>(std::move(root));
        auto window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
        window->setContentView(hosting);
        hosting->setFrame({0, 0, kWidth, kHeight});
        QImage target(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
        auto paint = [&] {
            QPainter p(&target);
            ui::Renderer::Options options;
            // Draws at the manual clock's time, the one the animations are stepped by.
            options.now = clock.now();
            ui::Renderer::renderView(p, *hosting, options);
        };
        // Four rounds advance 800 ms of manual time in all, draining the queue and updating the
        // view before each step.
        for (int i = 0; i < 4; ++i) {
            platform::core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
            clock.advance(std::chrono::milliseconds(200)); // the card's spring settles
        }
        // Not timed, so work that only a first paint does stays out of the figures below.
        paint();
        // The same picture painted again with nothing changed: what every frame costs at least.
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            paint();
            stillPaint.push_back(msSince(start));
        }
        // "Get Started": centred, 24 points of padding and half the button up from the card's bottom.
        if (auto* hit = hosting->hitTest({kWidth / 2, kHeight / 2 + 515 / 2.0 - 24 - 22})) {
            ui::Event e;
            e.clickCount = 1;
            e.locationInWindow = {kWidth / 2, kHeight / 2 + 515 / 2.0 - 24 - 22}; // a release elsewhere is no click
            e.type = ui::Event::Type::leftMouseDown;
            hit->mouseDown(e);
            e.type = ui::Event::Type::leftMouseUp;
            hit->mouseUp(e);
        }
        bool slid = false; // the press started the page change
        for (int frame = 0; frame < kFrames; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            clock.advance(std::chrono::microseconds(16667));
            platform::core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
            // Covers the clock's step, the queued work and the view update. The paint share is
            // later taken as the frame's total less this.
            const double updated = msSince(start);
            // Remembered across frames, because the animation is over by the last one and a single
            // check at the end would find nothing running.
            slid = slid || runningAnimationCount() > 0;
            paint();
            card.push_back(msSince(start));
            cardUpdate.push_back(updated);
            cardPaint.push_back(card.back() - updated);
            cardFrame.push_back(frame);
        }
        // A press that missed would leave 20 frames of an unchanging card, whose times would pass
        // for those of a page change.
        if (!slid) {
            state.SkipWithError("the press did not change the page: nothing was measured");
            return;
        }
        window->close();

        QImage plainTarget(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
        for (int frame = 0; frame < kFrames; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            // The first frame is already one step in, at 16.667 / 320 = 0.052; the last would give
            // 1.04 and is held at 1.
            const double t = std::min(1.0, (frame + 1) * 16.667 / 320);
            // Quadratic ease-in-out: 0.25 gives 0.125, 0.75 gives 0.875, and the two halves meet
            // at 0.5.
            const double eased = t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
            QPainter p(&plainTarget);
            paintPlain(p, eased * 510);
            // Ends the painter before the time is read; the card's `paint` likewise finishes its
            // painter inside the timed span.
            p.end();
            plain.push_back(msSince(start));
        }
    }
    pelwarn::Bundle::setMainBundlePathForTesting(std::nullopt);
    state.counters["card_frame_median_ms"] = median(card);
    state.counters["card_frame_max_ms"] = worst(card);
    // Which frame of the change was the worst, and where its time went.
    const auto worstAt = std::size_t(std::max_element(card.begin(), card.end()) - card.begin());
    state.counters["card_worst_frame"] = double(cardFrame[worstAt]);
    state.counters["card_worst_update_ms"] = cardUpdate[worstAt];
    state.counters["card_worst_paint_ms"] = cardPaint[worstAt];
    state.counters["card_update_median_ms"] = median(cardUpdate);
    state.counters["card_paint_median_ms"] = median(cardPaint);
    state.counters["card_still_paint_median_ms"] = median(stillPaint);
    state.counters["qpainter_frame_median_ms"] = median(plain);
    state.counters["qpainter_frame_max_ms"] = worst(plain);
    // Above 1 the card takes longer than plain QPainter.
    state.counters["ratio_median"] = median(card) / median(plain);
    state.counters["ratio_max"] = worst(card) / worst(plain);
    state.counters["card_frames_over_16ms"] =
        double(std::count_if(card.begin(), card.end(), [](double ms) { return ms > 16; }));
}
// Three iterations give 60 frames on each side. The time the library reports spans the whole
// iteration, mounting and settling included, so the frame figures are in the counters.
BENCHMARK(BM_CardPageChange)->Iterations(3)->Unit(benchmark::kMillisecond);

// User and system time together: 1.6 s of user and 0.7 s of system time give 2.3.
double cpuSeconds(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Plays the movie in its view for 20 s of real time, then has ffmpeg decode the same file for as
// long, and scales the CPU time of each to seconds per minute.
void BM_MovieLoopCpu(benchmark::State& state) {
    ensureApplication();
    pelwarn::Bundle::setMainBundlePathForTesting(kBundle);
    const auto movie = kBundle / "Contents/Resources/iphone-interest.mov";
    if (!std::filesystem::exists(movie)) {
        state.SkipWithError("build the MarivoltOnboardingMedia target first");
        return;
    }
    constexpr double seconds = 20;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        {
            // The enclosing block releases the view and its window before ffmpeg starts, so the
            // two are measured one after the other.
            auto hosting = std::make_shared<HostingView>(AnyView(marivolt::IPhoneInterestArtworkView()));
            auto window = ui::Window::make({0, 0, 500, 250}, ui::StyleMask::borderless);
            window->setContentView(hosting);
            window->orderFront();
            hosting->setFrame({0, 0, 500, 250});
            hosting->updateNow();
            rusage before{}, after{};
            // Taken after mounting, so building the view is not counted. `RUSAGE_SELF` covers
            // every thread of this process, but not the ffmpeg child.
            getrusage(RUSAGE_SELF, &before);
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (std::chrono::steady_clock::now() < end) {
                platform::core::MainExecutor::shared().runUntilIdle();
                hosting->updateNow();
                // Allocating and painting this picture counts towards the view's CPU time.
                QImage frame(500, 250, QImage::Format_ARGB32_Premultiplied);
                QPainter p(&frame);
                ui::Renderer::renderView(p, *hosting, {});
                p.end();
                // Holds the loop to about 60 rounds a second at most; without the pause it would
                // spin and the figure would measure the spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
            getrusage(RUSAGE_SELF, &after);
            // 2 s of CPU over the 20 s becomes 6 s per minute.
            ours += (cpuSeconds(after) - cpuSeconds(before)) * 60 / seconds;
            window->close();
        }
        const pid_t child = fork();
        if (child == 0) {
            const std::string duration = std::to_string(int(seconds));
            // `-re` reads at the movie's own pace and `-stream_loop -1` repeats it without end, so
            // `-t` is what stops it. The null output discards the decoded frames.
            execlp("ffmpeg", "ffmpeg", "-v", "error", "-nostdin", "-re", "-stream_loop", "-1", "-i",
                   movie.c_str(), "-t", duration.c_str(), "-threads", "1", "-f", "null", "-",
                   static_cast<char*>(nullptr));
            // Reached only when `execlp` fails. `_exit` skips the exit handlers inherited from the
            // parent, among them the one that ends the application, and 127 then shows up as a
            // failure below.
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        // Reaps the child and fills `usage` with that child's CPU time alone.
        wait4(child, &status, 0, &usage);
        // Also catches an ffmpeg that could not be started or was ended by a signal, whose CPU
        // time would make the ratio meaningless.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        theirs += cpuSeconds(usage) * 60 / seconds;
    }
    pelwarn::Bundle::setMainBundlePathForTesting(std::nullopt);
    // The sums are averaged over the iterations; the ratio needs no such division because `n`
    // would cancel out.
    const double n = double(state.iterations());
    state.counters["view_cpu_s_per_min"] = ours / n;
    state.counters["ffmpeg_re_cpu_s_per_min"] = theirs / n;
    state.counters["ratio"] = ours / theirs;
}
// One iteration already takes about 40 s, 20 for the view and 20 for ffmpeg.
BENCHMARK(BM_MovieLoopCpu)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
