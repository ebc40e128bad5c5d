// One frame of the feedback board at 2560 x 1440 with 200 topics while the aurora beats and a row
// is hovered with its hover animation running (the tick, the update and a full paint into an
// image), beside QPainter drawing the same background (three turned gradient bands at the board's
// opacity), headline and visible rows (rounded cards, arrow, count, title, summary, badges) into
// an image of the same size, in one run. Goal: a frame within 8 ms. Then the board hidden: one
// second of its clock must start no timer and ask for no frame.

#include "PelwarnProduct/Aurora/AuroraView.hpp"
#include "PelwarnProduct/Feedback/FeedbackManager.hpp"
#include "PelwarnProduct/Resources/ResourceBundle.hpp"
#include "PelwarnProduct/Views/FeedbackView.hpp"

#include "PelwarnFoundation/Bundle/DeclarativeLocalization.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/DisplayLink.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>

using namespace platform::declarative;
namespace ui = platform::ui;

namespace {

constexpr double kWidth = 2560, kHeight = 1440;
constexpr int kTopics = 200;
constexpr int kFrames = 30;

void ensureApplication() {
    if (!ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "PelwarnProductBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
        pelwarn::installDeclarativeLocalization();
    }
    (void)pelwarn::resourceBundle();
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

pelwarn::FeedbackState twoHundredTopics() {
    pelwarn::FeedbackState state;
    for (int i = 0; i < kTopics; ++i) {
        pelwarn::FeedbackTopic t;
        t.id = "t" + std::to_string(i);
        t.title = "Request number " + std::to_string(i);
        t.summary = i % 3 ? "Scenes that follow the time of day, warm in the morning." : "";
        t.status = pelwarn::FeedbackStatus::open;
        t.category = i % 2 ? pelwarn::FeedbackCategory::feature : pelwarn::FeedbackCategory::bug;
        t.itemCount = i % 7;
        t.voteCount = 1000 - i;
        state.topics.push_back(t);
    }
    return state;
}

// What a hand-written QPainter board draws for the same frame: the gradient, the headline and
// the rows that fit in the window.
void paintWithQt(QImage& target) {
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(target.rect(), Qt::white);
    // The aurora: three bands across the top, each a gradient clear - colour - clear turned a
    // quarter, at 0.35 opacity, fading out downwards as the board's mask does.
    p.save();
    p.setOpacity(0.35);
    const QColor colours[] = {QColor(175, 82, 222), QColor(0, 122, 255), QColor(175, 82, 222)};
    for (int b = 0; b < 3; ++b) {
        const double centre = kWidth * (0.2 + 0.3 * b);
        QLinearGradient band(centre - kWidth / 2, 0, centre + kWidth / 2, 0);
        QColor clear = colours[b];
        clear.setAlpha(0);
        band.setColorAt(0, clear);
        band.setColorAt(0.5, colours[b]);
        band.setColorAt(1, clear);
        p.fillRect(QRectF(0, 0, kWidth, 650), band);
    }
    p.restore();
    QLinearGradient fade(0, 0, 0, 650);
    fade.setColorAt(0, QColor(255, 255, 255, 0));
    fade.setColorAt(1, QColor(255, 255, 255, 255));
    p.fillRect(QRectF(0, 0, kWidth, 650), fade);
    QFont headline("Inter", 36, QFont::Bold);
    p.setFont(headline);
    p.setPen(Qt::black);
    p.drawText(QPointF(20, 90), "Be part of shaping your Marivolt experience.");
    QFont title("Inter", 15, QFont::DemiBold), small("Inter", 12), badge("Inter", 10, QFont::DemiBold);
    double y = 200;
    for (int i = 0; i < kTopics && y < kHeight; ++i) {
        const QRectF card(20, y, kWidth - 40, 86);
        QPainterPath path;
        path.addRoundedRect(card, 16, 16);
        p.fillPath(path, QColor(0, 0, 0, 11));
        p.setPen(QPen(QColor(0, 0, 0, 23), 1));
        p.drawPath(path);
        p.setFont(title);
        p.setPen(Qt::black);
        p.drawText(QPointF(34, y + 40), QString::number(1000 - i));
        p.drawText(QPointF(88, y + 28), QString("Request number %1").arg(i));
        p.setFont(small);
        p.setPen(Qt::gray);
        p.drawText(QPointF(88, y + 50), "Scenes that follow the time of day, warm in the morning.");
        p.drawText(QPointF(88, y + 70), QString("%1 requests").arg(i % 7));
        p.setFont(badge);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(kWidth - 140, y + 16, 60, 18), 4, 4);
        p.fillPath(pill, QColor(0, 122, 255, 38));
        p.setPen(QColor(0, 122, 255));
        p.drawText(QPointF(kWidth - 134, y + 29), "ACTIVE");
        y += 94;
    }
}

void BM_FeedbackBoardFrame(benchmark::State& state) {
    ensureApplication();
    platform::foundation::TemporaryDirectory folder("feedback-board-bench");
    platform::foundation::UserDefaults defaults("feedback-board-bench", folder.path() / "defaults.plist");
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped(clock);
    auto manager = std::make_shared<pelwarn::FeedbackManager>(pelwarn::FeedbackManager::Environment{
        &defaults, &clock, nullptr, [] { return std::optional<std::string>("bench"); }});
    manager->setState(twoHundredTopics());
    pelwarn::setProductDisplayName("Marivolt");
    auto hosting = std::make_shared<HostingView>(AnyView(pelwarn::FeedbackView(
        {Color::purple(), Color::blue()}, pelwarn::FeedbackBackground::vibrant, 20, {manager, &clock, {&clock, {}}})));
    auto window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
    window->setContentView(hosting);
    hosting->setFrame({0, 0, kWidth, kHeight});
    hosting->updateNow();
    QImage target(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    QImage qtTarget(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);

    std::vector<double> board, update, paint, qt;
    double resampled = 0;
    ui::Renderer::resetStatistics();
    bool inside = false;
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            // Every tenth frame the pointer moves onto or off the second row, so its hover
            // animation runs through the frames between.
            if (frame % 10 == 0) {
                inside = !inside;
                ui::Event e;
                e.type = ui::Event::Type::mouseMoved;
                e.locationInWindow = inside ? platform::graphics::Point{kWidth / 2, 330}
                                            : platform::graphics::Point{kWidth / 2, kHeight - 5};
                window->sendEvent(e);
            }
            const auto start = std::chrono::steady_clock::now();
            clock.advance(std::chrono::microseconds(16667));
            platform::core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
            update.push_back(msSince(start));
            const auto paintStart = std::chrono::steady_clock::now();
            {
                QPainter p(&target);
                ui::Renderer::Options options;
                options.now = clock.now();
                // As a window's paint draws: a card whose scale moves is drawn from its raster
                // resampled, and made sharp at the next frame once the scale holds (every frame
                // here draws the whole board, so that next frame comes anyway).
                options.sharpensLater = true;
                ui::Renderer::renderView(p, *hosting, options);
                resampled += double(ui::Renderer::takeResampledLayers().size());
            }
            paint.push_back(msSince(paintStart));
            board.push_back(msSince(start));
            const auto qtStart = std::chrono::steady_clock::now();
            paintWithQt(qtTarget);
            qt.push_back(msSince(qtStart));
        }
    }
    state.counters["board_frame_median_ms"] = median(board);
    state.counters["board_frame_max_ms"] = *std::max_element(board.begin(), board.end());
    state.counters["qt_frame_median_ms"] = median(qt);
    const auto stats = ui::Renderer::statistics();
    const double frames = double(board.size());
    state.counters["nodes_drawn_per_frame"] = double(stats.nodesDrawn) / frames;
    state.counters["rasters_made_per_frame"] = double(stats.rastersMade) / frames;
    state.counters["raster_pixels_per_frame"] = double(stats.rasterPixels) / frames;
    state.counters["rasters_resampled_per_frame"] = resampled / frames;
    state.counters["board_update_median_ms"] = median(update);
    state.counters["board_paint_median_ms"] = median(paint);
    state.counters["ratio_median"] = median(board) / median(qt);

    // Hidden: the aurora's beat and every animation stop, and a second of the clock costs nothing.
    const pelwarn::NSAuroraView* aurora = nullptr;
    std::function<void(ui::View&)> find = [&](ui::View& v) {
        if (auto* a = dynamic_cast<pelwarn::NSAuroraView*>(&v))
            aurora = a;
        for (auto& child : v.subviews())
            find(*child);
    };
    find(*hosting);
    state.counters["visible_aurora_timer"] = aurora && aurora->hasTimer();
    ui::Event away;
    away.type = ui::Event::Type::mouseMoved;
    away.locationInWindow = {kWidth / 2, kHeight - 5};
    window->sendEvent(away);
    clock.advance(std::chrono::seconds(1)); // the hover animation ends
    hosting->setHidden(true);
    platform::core::MainExecutor::shared().runUntilIdle();
    std::timespec cpuStart{}, cpuEnd{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuStart);
    for (int i = 0; i < 60; ++i) {
        clock.advance(std::chrono::microseconds(16667));
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
    state.counters["hidden_aurora_timer"] = aurora && aurora->hasTimer();
    state.counters["hidden_running_animations"] = ui::DisplayLink::shared().runningAnimations();
    state.counters["hidden_cpu_ms_per_s"] =
        double(cpuEnd.tv_sec - cpuStart.tv_sec) * 1e3 + double(cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e6;
    window->close();
}
BENCHMARK(BM_FeedbackBoardFrame)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
