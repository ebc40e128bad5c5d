// A page change of the onboarding kit at 2560 x 1440 (five pages, one playing a video), every
// frame of the 0.3 s slide timed alone (the clock's tick, the update and a full paint into an
// image), beside Qt's QPropertyAnimation sliding a QWidget strip of five equivalent pages painted
// the same way, in one run. Goal: every frame of the slide within 8 ms.

#include "PelwarnProduct/Onboarding/OnboardingView.hpp"
#include "PelwarnProduct/Resources/ResourceBundle.hpp"

#include "PelwarnFoundation/Bundle/DeclarativeLocalization.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

using namespace platform::declarative;
namespace ui = platform::ui;

namespace {

constexpr double kWidth = 2560, kHeight = 1440;
constexpr int kFrames = 18; // 0.3 s at 60 Hz

void ensureApplication() {
    if (!ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "PelwarnProductBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
        // The benchmark library's main returns with the application alive: it ends at exit,
        // before the static objects made before it, so that Qt gives back what it holds.
        pelwarn::installDeclarativeLocalization();
    }
    (void)pelwarn::resourceBundle(); // found beside the benchmark, before the main bundle moves
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::vector<pelwarn::OnboardingStep> fivePages() {
    std::vector<pelwarn::OnboardingStep> steps;
    // First a content page, whose button sits at the bottom; the slide brings in the video's page.
    steps.push_back(pelwarn::OnboardingStep::content(pelwarn::OnboardingCustomContentStep(
        std::nullopt, true, std::nullopt, true, [] { return AnyView(Text("Hello").font(Font::title2())); })));
    steps.push_back(pelwarn::OnboardingStep::intro(
        {pelwarn::OnboardingFeature("star.fill", "Living scenes", "Animated scenes on every display.",
                                    Color::purple()),
         pelwarn::OnboardingFeature("leaf.fill", "Light on power", "Pauses when unseen.", Color::green())}));
    steps.push_back(pelwarn::OnboardingStep::highlight(pelwarn::OnboardingHighlight(
        "Every screen", "Retina ready", "Scales to each display.", std::string("star.fill"),
        {Color::blue(), Color::purple()}, std::string("slide.mp4"), std::string("NEW"))));
    for (int i = 0; i < 1; ++i) {
        steps.push_back(pelwarn::OnboardingStep::custom(pelwarn::OnboardingCustomStep(
            "Pick a style", std::string("Appearance"), "Choose one.", std::nullopt, true, std::nullopt,
            [] { return AnyView(Color::gray().frame(240, 120)); })));
    }
    steps.push_back(pelwarn::OnboardingStep::content(
        pelwarn::OnboardingCustomContentStep(std::nullopt, true, std::nullopt, true,
                                             [] { return AnyView(Text("All set").font(Font::title2())); })));
    return steps;
}

void BM_OnboardingPageChange(benchmark::State& state) {
    ensureApplication();
    platform::foundation::TemporaryDirectory folder;
    const auto app = folder.path() / "Bench.app";
    std::filesystem::create_directories(app / "Contents/MacOS");
    std::filesystem::create_directories(app / "Contents/Resources");
    platform::foundation::Process::Configuration make;
    make.executable = "/usr/bin/ffmpeg";
    make.arguments = {"-v",
                      "error",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc=size=640x360:rate=30",
                      "-t",
                      "2",
                      "-pix_fmt",
                      "yuv420p",
                      "-c:v",
                      "libx264",
                      (app / "Contents/Resources/slide.mp4").string()};
    if (!platform::foundation::Process::run(make).termination.succeeded()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    pelwarn::Bundle::setMainBundlePathForTesting(app);

    auto configuration = pelwarn::OnboardingViewConfiguration::standard();
    configuration.size = {kWidth, kHeight};
    configuration.showsPageIndicator = true;

    std::vector<double> kit, qt, kitUpdate, kitPaint;
    std::vector<int> kitFrame; // each kit frame's place in its slide, 0 the first after the press
    for (auto _ : state) {
        // The kit: a new onboarding each round, the first page's button clicked.
        platform::core::ManualClock clock;
        platform::core::ScopedDefaultClock scoped(clock);
        auto hosting = std::make_shared<HostingView>(AnyView(
            pelwarn::OnboardingView("Marivolt", nullptr, fivePages(), {}, std::nullopt, configuration)));
        auto window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
        window->setContentView(hosting);
        hosting->setFrame({0, 0, kWidth, kHeight});
        hosting->updateNow();
        QImage target(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
        auto paint = [&] {
            QPainter p(&target);
            ui::Renderer::Options options;
            options.now = clock.now();
            ui::Renderer::renderView(p, *hosting, options);
        };
        paint();
        // Press the first page's "Next", 40 points of padding and half the button up from the bottom.
        if (auto* hit = hosting->hitTest({kWidth / 2, kHeight - 40 - 22})) {
            ui::Event e;
            e.clickCount = 1;
            e.locationInWindow = {kWidth / 2, kHeight - 40 - 22}; // a release elsewhere is no click
            e.type = ui::Event::Type::leftMouseDown;
            hit->mouseDown(e);
            e.type = ui::Event::Type::leftMouseUp;
            hit->mouseUp(e);
        }
        bool slid = false; // the press started the page change
        for (int frame = 0; frame < kFrames + 1; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            clock.advance(std::chrono::microseconds(16667));
            hosting->updateNow();
            const double updated = msSince(start);
            slid = slid || runningAnimationCount() > 0;
            paint();
            kit.push_back(msSince(start));
            kitUpdate.push_back(updated);
            kitPaint.push_back(kit.back() - updated);
            kitFrame.push_back(frame);
        }
        if (!slid) {
            state.SkipWithError("the press did not change the page: nothing was measured");
            return;
        }
        window->close();

        // Qt: a strip of five pages of the same content, slid by QPropertyAnimation.
        QWidget root;
        root.resize(int(kWidth), int(kHeight));
        QWidget strip(&root);
        auto* row = new QHBoxLayout(&strip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (int i = 0; i < 5; ++i) {
            auto* page = new QWidget;
            page->setFixedSize(int(kWidth), int(kHeight));
            auto* column = new QVBoxLayout(page);
            column->setContentsMargins(40, 40, 40, 40);
            auto* title = new QLabel(QString("Welcome to Marivolt %1").arg(i));
            title->setAlignment(Qt::AlignCenter);
            column->addWidget(title);
            auto* body = new QLabel("Let's start enhancing your Mac experience!");
            body->setAlignment(Qt::AlignCenter);
            column->addWidget(body, 1);
            column->addWidget(new QPushButton("Next"));
            row->addWidget(page);
        }
        strip.resize(int(kWidth) * 5, int(kHeight));
        QPropertyAnimation slide(&strip, "pos");
        slide.setDuration(300);
        slide.setStartValue(QPoint(0, 0));
        slide.setEndValue(QPoint(-int(kWidth), 0));
        slide.setEasingCurve(QEasingCurve::InOutCubic);
        slide.start();
        slide.pause();
        QImage qtTarget(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
        root.render(&qtTarget);
        for (int frame = 0; frame < kFrames + 1; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            slide.setCurrentTime(std::min(300, int((frame + 1) * 16.667)));
            root.render(&qtTarget);
            qt.push_back(msSince(start));
        }
    }
    pelwarn::Bundle::setMainBundlePathForTesting(std::nullopt);
    auto worst = [](std::vector<double> v) { return *std::max_element(v.begin(), v.end()); };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["kit_frame_max_ms"] = worst(kit);
    state.counters["kit_frame_median_ms"] = median(kit);
    // Where the worst frame's time went, and which frame of the slide it was.
    const auto worstAt = std::size_t(std::max_element(kit.begin(), kit.end()) - kit.begin());
    state.counters["kit_worst_frame"] = double(kitFrame[worstAt]);
    state.counters["kit_worst_update_ms"] = kitUpdate[worstAt];
    state.counters["kit_worst_paint_ms"] = kitPaint[worstAt];
    state.counters["qt_frame_max_ms"] = worst(qt);
    state.counters["qt_frame_median_ms"] = median(qt);
    state.counters["ratio_median"] = median(kit) / median(qt);
    state.counters["ratio_max"] = worst(kit) / worst(qt);
    state.counters["kit_frames_over_8ms"] =
        double(std::count_if(kit.begin(), kit.end(), [](double ms) { return ms > 8; }));
    state.counters["frames"] = double(kit.size());
}
BENCHMARK(BM_OnboardingPageChange)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
