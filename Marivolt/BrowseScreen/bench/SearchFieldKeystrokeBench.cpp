// One keystroke in the search field with its completion panel showing ten rows, on the offscreen
// platform: the key reaches the line edit (model write, highlight reset, panel placement), the
// owner answers with ten suggestions (panel relayout) and the panel's list is drawn at 2 pixels
// per point. Beside it, in the same run, a plain QLineEdit with a QCompleter popup over the same
// ten strings doing the same: a key typed, the popup filtered and shown, its list grabbed
// (`qcompleter_ms`, `ratio` = ours / theirs); `draw_ms` is the part spent drawing the list. The
// goal is under 4 ms a keystroke.
//
//     build/Marivolt/BrowseScreen/MarivoltBrowseScreenBench --benchmark_filter=SearchField

#include "Marivolt/BrowseScreen/SearchField.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringListModel>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

namespace ui = platform::ui;
namespace gfx = platform::graphics;
using Clock = std::chrono::steady_clock;

const std::vector<std::string>& tenSuggestions() {
    static const std::vector<std::string> words{"sunset",  "sunrise",      "sun",          "sunflower",
                                                "sundown", "sunlit beach", "sunny meadow", "sunbeam",
                                                "sunspot", "sunday"};
    return words;
}

void ensureApplication() {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltBrowseScreenBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
}

void sendKey(QWidget* target, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// The plain Qt form of one keystroke, in seconds (the mean of `rounds`).
double qcompleterKeystroke(int rounds) {
    QStringList list;
    for (const auto& s : tenSuggestions()) {
        list << QString::fromStdString(s);
    }
    QWidget window;
    window.resize(400, 200);
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(20, 30, 240, 28);
    QStringListModel model(list);
    QCompleter completer(&model);
    completer.setCaseSensitivity(Qt::CaseInsensitive);
    completer.setCompletionMode(QCompleter::PopupCompletion);
    edit->setCompleter(&completer);
    window.show();
    edit->setFocus();
    QApplication::processEvents();
    double sum = 0;
    for (int r = 0; r < rounds; ++r) {
        edit->setText("s");
        auto start = Clock::now();
        sendKey(edit, Qt::Key_U, "u");
        completer.setCompletionPrefix(edit->text());
        completer.complete();
        auto picture = completer.popup()->grab();
        benchmark::DoNotOptimize(picture);
        QApplication::processEvents();
        sum += std::chrono::duration<double>(Clock::now() - start).count();
    }
    completer.popup()->hide();
    return rounds ? sum / rounds : 0;
}

void BM_SearchFieldKeystroke(benchmark::State& state) {
    ensureApplication();
    auto window = ui::Window::make(gfx::Rect(100, 80, 400, 200));
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 400, 200));
    window->setContentView(root);
    auto model = marivolt::SearchFieldModel::make();
    auto field = marivolt::SearchField::make(model);
    field->setFrame(gfx::Rect(20, 30, 240, 28));
    root->addSubview(field);
    window->makeKeyAndOrderFront();
    QApplication::processEvents();
    field->textField()->takeKeyboardFocus();
    auto* edit = field->textField()->widget();
    const auto& words = tenSuggestions();
    double total = 0, drawing = 0;
    ui::Renderer::resetStatistics();
    for (auto _ : state) {
        state.PauseTiming();
        field->textField()->setStringValue("s");
        model->suggestions = std::vector<std::string>{};
        model->highlightedSuggestion = words[3];
        platform::core::MainExecutor::shared().runUntilIdle();
        state.ResumeTiming();
        auto start = Clock::now();
        sendKey(edit, Qt::Key_U, "u");
        model->suggestions = words;
        platform::core::MainExecutor::shared().runUntilIdle();
        auto drawStart = Clock::now();
        auto picture = ui::Renderer::renderToImage(*field->hostingView(), 2);
        benchmark::DoNotOptimize(picture);
        auto end = Clock::now();
        total += std::chrono::duration<double>(end - start).count();
        drawing += std::chrono::duration<double>(end - drawStart).count();
    }
    const auto stats = ui::Renderer::statistics();
    const double n = state.iterations() ? double(state.iterations()) : 1;
    const double ours = state.iterations() ? total / double(state.iterations()) : 0;
    // What one keystroke's drawing made anew: rasters (and their pixels) and blurred backdrops.
    state.counters["rasters_made"] = double(stats.rastersMade) / n;
    state.counters["raster_kpixels"] = double(stats.rasterPixels) / n / 1000;
    state.counters["backdrops_made"] = double(stats.backdropsMade) / n;
    const double theirs = qcompleterKeystroke(200);
    state.counters["keystroke_ms"] = ours * 1000;
    // The part spent drawing the list (material and ten rows) at 2 pixels per point.
    state.counters["draw_ms"] = state.iterations() ? drawing * 1000 / double(state.iterations()) : 0;
    state.counters["qcompleter_ms"] = theirs * 1000;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["panel_rows"] = double(model->suggestions.get().size());
    field.reset();
    window->close();
}

} // namespace

BENCHMARK(BM_SearchFieldKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);
