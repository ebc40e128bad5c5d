// One frame of the feedback board at 2560 x 1440 with 200 topics, a row hovered and its hover
// animation running (the tick, the update and a full paint into an image), beside QPainter
// drawing the same background, headline and visible rows (rounded cards, arrow, count, title,
// summary, badges) into an image of the same size, in one run. Goal: a frame within 8 ms.

#include "PelwarnProduct/Feedback/FeedbackManager.hpp"
#include "PelwarnProduct/Resources/ResourceBundle.hpp"
#include "PelwarnProduct/Views/FeedbackView.hpp"

#include "PelwarnFoundation/Bundle/DeclarativeLocalization.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Application.hpp"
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
        std::atexit([] { ui::Application::end(); });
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
    QLinearGradient band(0, 0, kWidth, 650);
    band.setColorAt(0, QColor(175, 82, 222, 90));
    band.setColorAt(1, QColor(0, 122, 255, 90));
    p.fillRect(QRectF(0, 0, kWidth, 650), band);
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

    std::vector<double> board, qt;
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
            {
                QPainter p(&target);
                ui::Renderer::Options options;
                options.now = clock.now();
                ui::Renderer::renderView(p, *hosting, options);
            }
            board.push_back(msSince(start));
            const auto qtStart = std::chrono::steady_clock::now();
            paintWithQt(qtTarget);
            qt.push_back(msSince(qtStart));
        }
    }
    state.counters["board_frame_median_ms"] = median(board);
    state.counters["board_frame_max_ms"] = *std::max_element(board.begin(), board.end());
    state.counters["qt_frame_median_ms"] = median(qt);
    state.counters["ratio_median"] = median(board) / median(qt);
    window->close();
}
BENCHMARK(BM_FeedbackBoardFrame)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
