// A value handed down a page of 240 cards (each a scheme-following rounded fill, a caption, a
// symbol-sized image, an accessibility label and a shadow, in rows of 12): the hosting view's
// environment changed and the page brought up to date (the update and the layout), beside Qt
// handing a palette down an equivalent widget tree (a frame per card with two labels inside) in
// the same run (`qt_us`, and `ratio` = this benchmark's time / Qt's).
// - BM_EnvironmentKeyNoCardReads: a key none of the cards reads (a tint further out, say) turned
//   over: what is left is the walk itself.
// - BM_EnvironmentColourScheme: the colour scheme turned over: every fill, caption and shadow is
//   made again and the cards laid out again.

#include "Platform/declarative/bench/BenchSupport.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform;
using namespace platform::declarative;
using bench::ensureApplication;

constexpr int kRows = 20, kColumns = 12;

struct UnreadKey {
    using Value = int;
    static int defaultValue() { return 0; }
};

AnyView page() {
    std::vector<AnyView> rows;
    for (int r = 0; r < kRows; ++r) {
        std::vector<AnyView> cards;
        for (int c = 0; c < kColumns; ++c) {
            const std::string title = "Wallpaper " + std::to_string(r * kColumns + c);
            AnyView caption = VStack(HorizontalAlignment::leading, 2,
                                     {AnyView(Text(title)), AnyView(Text("Collection").font(Font::system(11)))});
            AnyView card = ZStack({AnyView(RoundedRectangle(12).fill(
                                       Color::dynamic(graphics::Color::white(), graphics::Color::black()))),
                                   AnyView(HStack(VerticalAlignment::center, 6,
                                                  {AnyView(Color::dynamic(graphics::Color::sRGB(0.2, 0.4, 0.8),
                                                                          graphics::Color::sRGB(0.6, 0.7, 1))
                                                               .frame(16, 16)),
                                                   std::move(caption)}))})
                               .frame(180, 110);
            card = accessibilityLabel(std::move(card), LocalizedStringKey(title));
            cards.push_back(shadow(std::move(card), Color::black().opacity(0.3), 6, 0, 2));
        }
        rows.push_back(AnyView(HStack(VerticalAlignment::center, 12, std::move(cards))));
    }
    return AnyView(VStack(HorizontalAlignment::leading, 12, std::move(rows)));
}

struct Page {
    std::shared_ptr<HostingView> hosting = std::make_shared<HostingView>(page());
    EnvironmentValues environment;
    Page() {
        hosting->setFrame(Rect(0, 0, 2560, 2600));
        hosting->updateNow();
    }
    template <EnvironmentKey K> void set(typename K::Value value) {
        environment.set<K>(std::move(value));
        hosting->setEnvironment(environment);
        hosting->updateNow();
    }
};

/// Qt's palette handed down a widget tree of the same cards, microseconds a change.
double qtMicroseconds(int changes) {
    QWidget root;
    auto* column = new QVBoxLayout(&root);
    for (int r = 0; r < kRows; ++r) {
        auto* row = new QHBoxLayout;
        for (int c = 0; c < kColumns; ++c) {
            auto* card = new QFrame;
            card->setFixedSize(180, 110);
            auto* inside = new QVBoxLayout(card);
            inside->addWidget(new QLabel(QString("Wallpaper %1").arg(r * kColumns + c)));
            inside->addWidget(new QLabel("Collection"));
            card->setAccessibleName(QString("Wallpaper %1").arg(r * kColumns + c));
            row->addWidget(card);
        }
        column->addLayout(row);
    }
    root.resize(2560, 2600);
    root.ensurePolished();
    QPalette light = root.palette(), dark = light;
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < changes; ++i) {
        root.setPalette(i % 2 ? light : dark);
        QApplication::sendPostedEvents(); // the layouts' requests the change posted
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / changes;
}

template <class Change> void run(benchmark::State& state, Change change) {
    ensureApplication();
    Page shown;
    int i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        change(shown, ++i);
    }
    const double ours = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                        double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double qt = qtMicroseconds(int(std::max<benchmark::IterationCount>(state.iterations(), 50)));
    state.counters["qt_us"] = qt;
    state.counters["ratio"] = ours / qt;
}

void BM_EnvironmentKeyNoCardReads(benchmark::State& state) {
    run(state, [](Page& shown, int i) { shown.set<UnreadKey>(i); });
}
BENCHMARK(BM_EnvironmentKeyNoCardReads)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EnvironmentColourScheme(benchmark::State& state) {
    run(state, [](Page& shown, int i) { shown.set<ColorSchemeKey>(i % 2 ? ColorScheme::dark : ColorScheme::light); });
}
BENCHMARK(BM_EnvironmentColourScheme)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
