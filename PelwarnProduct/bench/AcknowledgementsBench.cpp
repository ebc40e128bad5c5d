// The acknowledgements document (60 libraries, each with a licence text of some 1,600 characters,
// and a table of all of them) at 2560 x 1440: the first frame (reading the Markdown, laying it
// out at the width and painting the window into an image) and a scroll frame (painting the
// laid-out document one screen further down), for MarkdownText's view and for Qt's QTextBrowser
// showing the same Markdown, in one run. Goal: the first frame within 50 ms, a scroll frame
// within 8 ms.

#include "Platform/declarative/MarkdownText.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/GraphicsContext.hpp"

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTextBrowser>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

namespace ui = platform::ui;

// Each figure is the best of kRounds rounds, which damps noise from the rest of the machine.
constexpr int kWidth = 2560, kHeight = 1440, kRounds = 5;

void ensureApplication() {
    // The 0 passed to setenv keeps a platform already chosen in the environment. The variable has
    // to be set before the application is made, since Qt reads it at that point.
    if (!ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Static because Qt's application object goes on referring to argc and argv after this
        // call has returned.
        static int argc = 1;
        static char name[] = "PelwarnProductBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
}

std::string document() {
    std::string licence;
    for (int i = 0; i < 8; ++i)
        licence +=
            "Permission is hereby granted, free of charge, to any person obtaining a copy of this software "
            "and associated documentation files, to deal in the Software without restriction. ";
    std::string text =
        "# Acknowledgements\n\nMarivolt is built on these libraries.\n\n| Library | Licence |\n|---|---|\n";
    for (int i = 0; i < 60; ++i)
        text += "| library-" + std::to_string(i) + " | MIT |\n";
    // The leading newline leaves a blank line that closes the table, or the licence before it,
    // ahead of the next heading.
    for (int i = 0; i < 60; ++i)
        text += "\n## library-" + std::to_string(i) + "\n\n*Copyright the library-" + std::to_string(i) +
                " authors.*\n\n" + licence + "\n";
    return text;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_AcknowledgementsFrames(benchmark::State& state) {
    ensureApplication();
    // Built outside the timed parts, so neither side pays for making the text.
    const auto markdown = document();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // Larger than any real reading, so the first round replaces them.
    double ownFirst = 1e9, ownScroll = 1e9, qtFirst = 1e9, qtScroll = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            {
                auto start = std::chrono::steady_clock::now();
                // A new view each round, so no parsed text or layout carries over and the first
                // frame is paid in full.
                platform::declarative::MarkdownTextView view;
                view.setMarkdown(markdown);
                // The frame takes the height of the whole document, not of the window; the
                // painter's clip is what limits drawing to one screen.
                const double height = view.heightForWidth(kWidth);
                view.setFrame({0, 0, double(kWidth), height});
                {
                    QPainter painter(&image);
                    painter.setClipRect(0, 0, kWidth, kHeight);
                    ui::GraphicsContext context(painter);
                    view.draw(context);
                }
                // Read after the painter's scope has closed, so finishing the painting is counted
                // too.
                ownFirst = std::min(ownFirst, msSince(start));
                start = std::chrono::steady_clock::now();
                {
                    QPainter painter(&image);
                    // Moves the document up one screen. The clip is set after it and so is in
                    // document coordinates: rows 1440 to 2880 land on image rows 0 to 1440.
                    painter.translate(0, -kHeight);
                    painter.setClipRect(0, kHeight, kWidth, kHeight);
                    ui::GraphicsContext context(painter);
                    view.draw(context);
                }
                ownScroll = std::min(ownScroll, msSince(start));
            }
            {
                auto start = std::chrono::steady_clock::now();
                QTextBrowser browser;
                browser.setOpenLinks(false);
                browser.resize(kWidth, kHeight);
                // The conversion to QString falls within Qt's first-frame time.
                browser.setMarkdown(QString::fromStdString(markdown));
                browser.render(&image);
                qtFirst = std::min(qtFirst, msSince(start));
                // Scrolled before the clock restarts, so the second reading covers the render
                // alone, like the scroll frame above.
                browser.verticalScrollBar()->setValue(kHeight);
                start = std::chrono::steady_clock::now();
                browser.render(&image);
                qtScroll = std::min(qtScroll, msSince(start));
            }
        }
    }
    benchmark::DoNotOptimize(image.bits());
    state.counters["own_first_ms"] = ownFirst;
    state.counters["own_scroll_ms"] = ownScroll;
    state.counters["qt_first_ms"] = qtFirst;
    state.counters["qt_scroll_ms"] = qtScroll;
    // Below 1 means the own view was quicker than Qt's.
    state.counters["ratio_first"] = ownFirst / qtFirst;
    state.counters["ratio_scroll"] = ownScroll / qtScroll;
}
// One iteration is enough because the rounds repeat inside it. The counters carry the results; the
// time the library reports covers both sides together.
BENCHMARK(BM_AcknowledgementsFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
