// The editor screen at 2560 x 1440 points with an analysed 1080p video: the canvas (player card,
// details table, settings with the size rows) and the 270-point inspector. Each iteration is one
// published change of the encoder during a quality drag (`setQualityPercentage`, alternating 80
// and 85, which moves the target bit rate and the size estimate), the hosting view's update, and
// the drawing of what changed: the rows whose texts changed, found by their rectangles in the
// window (the size texts, the percentage, the slider). Beside it, in the same run, plain QPainter drawing the same picture whole (the canvas's
// cards, player frame, the table's and the settings' texts, the slider, the inspector's box and
// texts). The goal: one update and its damaged regions within 4 ms (a drag publishes about 30
// changes a second).
//
//     taskset -c 12-14 build/MarivoltEditor/MarivoltEditorBench --benchmark_filter=EditorScreen

#include "MarivoltEditor/Editor/MarivoltEditor.hpp"
#include "MarivoltEditor/Views/EditorAssetView.hpp"
#include "MarivoltEditor/Views/EditorInspectorView.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/bench/RatioCounter.hpp"
#include "Platform/declarative/Accessibility.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace {

namespace core = platform::core;
namespace dv = platform::declarative;
namespace ui = platform::ui;

constexpr double width = 2560, height = 1440, inspector = 270;

void ensureApplication() {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltEditorBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
        std::atexit([] { ui::Application::end(); });
    }
}

// The window rectangles of the views a quality change redraws: the size texts ("MB"), the
// percentage and the slider (its value in percent).
QRegion sizeRows(ui::View& root) {
    QRegion region;
    std::function<void(ui::View&)> look = [&](ui::View& v) {
        auto* e = ui::accessibilityElement(v);
        if (e && (e->label.find(" MB") != std::string::npos || e->label.find('%') != std::string::npos ||
                  e->value.find('%') != std::string::npos)) {
            auto r = ui::Renderer::windowRect(*v.layer());
            region += QRect(int(r.origin.x) - 2, int(r.origin.y) - 2, int(r.size.width) + 4, int(r.size.height) + 4);
        }
        for (const auto& child : v.subviews())
            look(*child);
    };
    look(root);
    return region;
}

// The same picture drawn whole with QPainter: rounded cards, the player frame, the texts.
void drawPlain(QPainter& p, std::int64_t estimate) {
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, 0, width, height), QColor(246, 245, 244));
    const double canvas = width - inspector;
    const double playerWidth = canvas - 40, playerHeight = std::min(playerWidth * 9 / 16, height * 0.6);
    QPainterPath card;
    card.addRoundedRect(QRectF(20, 72, playerWidth, playerHeight + 24), 16, 16);
    p.fillPath(card, QColor(0, 0, 0, 51));
    QPainterPath video;
    video.addRoundedRect(QRectF(32, 84, playerWidth - 24, playerHeight), 12, 12);
    p.fillPath(video, Qt::black);
    const double top = 72 + playerHeight + 24 + 20, half = (canvas - 60) / 2;
    for (int i = 0; i < 2; ++i) {
        QPainterPath panel;
        panel.addRoundedRect(QRectF(20 + i * (half + 20), top, half, 230), 16, 16);
        p.fillPath(panel, QColor(0, 0, 0, 51));
    }
    QFont font("Inter");
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    p.setFont(font);
    p.setPen(Qt::black);
    const char* rows[] = {"1920×1080", "30.0 fps", "15.5 Mbps", "avc1", "Audio", "0:06"};
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 2; ++c)
            p.drawText(QPointF(54 + c * half / 2, top + 60 + r * 18), rows[r]);
    font.setPixelSize(12);
    p.setFont(font);
    p.drawText(QPointF(40 + half + 20, top + 50), "Quality");
    p.drawText(QPointF(40 + half + 20, top + 110), "Current Size");
    p.drawText(QPointF(40 + half + 20, top + 130), "Estimated Size");
    p.drawText(QPointF(20 + 2 * half - 40, top + 130), QString::number(estimate / 1'000'000) + " MB");
    p.fillRect(QRectF(40 + half + 20, top + 70, half - 40, 4), QColor(0, 122, 255));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(20 + 2 * half - 30, top + 72), 10, 10);
    p.fillRect(QRectF(canvas, 0, inspector, height), QColor(236, 236, 236));
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(canvas + 20, 72, inspector - 40, (inspector - 40) * 9 / 16), 8, 8);
    p.fillPath(thumb, Qt::black);
    p.drawText(QPointF(canvas + 20, 230), "Title");
    p.drawText(QPointF(canvas + 20, 300), "Publish Marivolt");
}

void BM_EditorScreenQualityChange(benchmark::State& state) {
    ensureApplication();
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto editor = marivolt::MarivoltEditor::make();
    auto& source = *editor->videoEncoder()->sourceAsset();
    source.fileName = "Sunset Drive.mp4";
    source.width = 1920;
    source.height = 1080;
    source.frameRate = 30;
    source.bitrate = 15'500'000;
    source.duration = 6;
    source.fileSize = 11'700'000;
    source.codecType = "avc1";
    source.hasAudio = true;
    source.isAnalyzed = true;
    auto& output = *editor->videoEncoder()->outputInfo();
    output.width = 1920;
    output.height = 1080;
    output.frameRate = 30;
    editor->currentAsset = platform::media::URLAsset::make("file:///nonexistent/Sunset%20Drive.mp4");
    editor->videoEncoder()->setQualityPercentage(80);

    auto window = ui::Window::make({0, 0, width, height}, ui::StyleMask::borderless);
    dv::AnyView screen(dv::HStack(
        dv::VerticalAlignment::center, 0,
        {dv::AnyView(marivolt::EditorAssetView(editor, [] {}, inspector))
             .frame(dv::FlexibleFrame{.maxWidth = dv::infinity, .maxHeight = dv::infinity}),
         dv::AnyView(marivolt::EditorInspectorView(editor, std::nullopt, true)).frame(inspector, std::nullopt)}));
    auto hosting = std::make_shared<dv::HostingView>(screen);
    hosting->setFrame({0, 0, width, height});
    window->setContentView(hosting);
    for (int i = 0; i < 4; ++i) {
        core::MainExecutor::shared().runPending();
        hosting->updateNow();
    }
    QImage target(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    {
        // The first frame makes every raster.
        QPainter painter(&target);
        ui::Renderer::renderView(painter, *hosting, {});
    }

    const int plainFrames = 60;
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < plainFrames; ++i) {
        QPainter painter(&target);
        drawPlain(painter, 600'000'000 + i);
        benchmark::DoNotOptimize(target.constBits());
    }
    const double plain =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / plainFrames;

    double quality = 80;
    double damagedPixels = 0;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        quality = quality == 80 ? 85 : 80;
        QRegion before = sizeRows(*hosting);
        editor->videoEncoder()->setQualityPercentage(quality);
        hosting->updateNow();
        QRegion damage = before + sizeRows(*hosting);
        damagedPixels += double(damage.boundingRect().width()) * damage.boundingRect().height();
        QPainter painter(&target);
        painter.setClipRegion(damage);
        ui::Renderer::Options options;
        options.damage = &damage;
        ui::Renderer::renderView(painter, *hosting, options);
        benchmark::DoNotOptimize(target.constBits());
    }
    const double oursSeconds = loopClock.stop(state);
    state.counters["qpainter_ms"] = plain * 1000;
    state.counters["damaged_px"] = damagedPixels / double(std::max<std::int64_t>(1, state.iterations()));
    marivolt::bench::setRatio(state, oursSeconds, plain);
    window->close();
}
BENCHMARK(BM_EditorScreenQualityChange)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
