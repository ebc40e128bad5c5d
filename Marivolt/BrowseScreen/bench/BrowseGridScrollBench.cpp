// One scrolling frame of the browse screen's grid holding 5,000 wallpaper records, in a
// borderless 2560 x 1440 window on the offscreen platform: the records are appended page by page
// (60 a page) from a catalog of the benchmark's own that answers at once, through the screen's
// real data source; each timed frame scrolls the grid by 40 points with a wheel event, updates and
// paints the window. `append_ms` is the mean time of appending one 60-record page (the page
// published, the grid updated and painted), `append_max_ms` the slowest. Beside it, in the same
// run, plain QPainter drawing the visible tiles (the decoded thumbnails scaled into rounded
// tiles) and their titles into a QImage (`qpainter_ms`, `ratio`).
//
//     build/Marivolt/BrowseScreen/MarivoltBrowseScreenBench --benchmark_filter=BrowseGrid

#include "Marivolt/BrowseScreen/BrowseView.hpp"
#include "Marivolt/BrowseScreen/MarivoltCardSurface.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "Marivolt/Shell/Router.hpp"

#include "Platform/cloud/Record.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using Clock = std::chrono::steady_clock;

constexpr double kWidth = 2560, kHeight = 1440;
constexpr int kRecords = 5000;

// The default catalog's thumbnail files; the committed one when the catalog is not built.
std::vector<std::filesystem::path> thumbnailFiles() {
    const auto seed = std::filesystem::path(MARIVOLT_BINARY_DIR) / "Resources/MarivoltCatalogSeed";
    std::ifstream in(seed / "records.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::filesystem::path> files;
    for (std::size_t at = text.find("-thumbnail\""); at != std::string::npos;
         at = text.find("-thumbnail\"", at + 1)) {
        if (text.compare(at - 6, 6, "-large") == 0)
            continue;
        const auto key = text.find("\"sha256\"", at);
        const auto open = text.find('"', text.find(':', key) + 1);
        const auto close = text.find('"', open + 1);
        files.push_back(seed / "assets" / text.substr(open + 1, close - open - 1));
    }
    if (files.empty())
        files.push_back(std::filesystem::path(MARIVOLT_SOURCE_DIR) /
                        "MarivoltUI/tests/data/seed-ocean-bands-thumbnail.jpg");
    return files;
}

std::string titleOf(int i) {
    return "Wallpaper " + std::to_string(i);
}

// The catalog's pages from an offset cursor, answered at once.
class PagedCatalog : public marivolt::BrowseCatalogServices {
public:
    PagedCatalog() {
        for (int i = 0; i < kRecords; ++i) {
            marivolt::MarivoltRecord record(platform::cloud::Record::make(
                marivolt::MarivoltRecord::recordType, platform::cloud::RecordID("w" + std::to_string(i))));
            record.setTitle(titleOf(i));
            record.setThumbnail(
                platform::cloud::Reference(platform::cloud::RecordID("thumbnail-" + std::to_string(i))));
            records.push_back(record);
        }
    }
    core::Task<marivolt::BrowsePage> fetchPage(marivolt::BrowsePageRequest request,
                                               marivolt::CatalogService::SceneRuntimes) override {
        const std::size_t from = request.cursor ? std::stoul(request.cursor->query()->state().sealed) : 0;
        marivolt::BrowsePage page;
        for (std::size_t i = from; i < std::min(records.size(), from + std::size_t(request.limit)); ++i)
            page.records.push_back(records[i]);
        if (from + std::size_t(request.limit) < records.size()) {
            platform::cloud::QueryCursor::State state;
            state.sealed = std::to_string(from + std::size_t(request.limit));
            page.cursor = marivolt::MarivoltPaginationCursor(platform::cloud::QueryCursor(
                std::make_shared<const platform::cloud::QueryCursor::State>(state)));
        }
        co_return page;
    }
    std::vector<marivolt::MarivoltRecord> records;
};

void present(ui::Window& window) {
    const auto before = window.repaintStatistics().paints;
    for (int i = 0; i < 50 && window.repaintStatistics().paints == before; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    core::MainExecutor::shared().runUntilIdle();
}

void BM_BrowseGridScrollFrame(benchmark::State& state) {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltBrowseScreenBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
    const auto files = thumbnailFiles();
    marivolt::MarivoltThumbnailStore store(marivolt::MarivoltThumbnailStore::Source{
        [&files](const std::string& id) -> std::optional<platform::foundation::URL> {
            const int i = std::stoi(id.substr(id.find('-') + 1));
            return platform::foundation::URL::fileURL(files[std::size_t(i) % files.size()]);
        },
        [](std::string) -> core::Task<std::optional<platform::foundation::URL>> {
            return []() -> core::Task<std::optional<platform::foundation::URL>> { co_return std::nullopt; }();
        }});

    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    platform::foundation::TemporaryDirectory folder;
    marivolt::AppPreferences preferences{
        platform::foundation::UserDefaults("browse-bench", folder.path() / "defaults.plist")};
    auto catalog = std::make_shared<PagedCatalog>();
    marivolt::ImpressionLog impressions;
    std::shared_ptr<marivolt::BrowseDataSource> source;
    marivolt::BrowseViewDependencies deps;
    deps.source = {catalog, &preferences};
    deps.preferences = &preferences;
    deps.router = std::make_shared<marivolt::Router>(false);
    marivolt::BrowserSearchableModifier::Dependencies search;
    search.router = deps.router;
    search.suggestions = [](std::string, int) -> core::Task<std::vector<std::string>> {
        co_return std::vector<std::string>{};
    };
    search.clock = &clock;
    deps.search = search;
    deps.impressions = &impressions;
    deps.onSourceMade = [&source](const std::shared_ptr<marivolt::BrowseDataSource>& made) { source = made; };

    auto window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
    auto hosting = std::make_shared<declarative::HostingView>(
        AnyView(marivolt::BrowseView(std::nullopt, std::nullopt, std::nullopt,
                                     marivolt::BrowseSortOption::mostRecent, false, deps))
            .environment<marivolt::MarivoltThumbnailStoreKey>(&store));
    hosting->setFrame({0, 0, kWidth, kHeight});
    window->contentView()->addSubview(hosting);
    window->orderFront();
    for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 10 && !source; ++i) {
        hosting->updateNow();
        present(*window);
    }
    if (!source) {
        state.SkipWithError("the screen made no data source");
        return;
    }

    // Appending page by page, each page published, laid out and painted.
    double appending = 0, slowestAppend = 0;
    int appends = 0;
    while (source->items().size() < std::size_t(kRecords) && appends < 200) {
        const auto before = source->items().size();
        const auto begun = Clock::now();
        core::spawnOnMain([source]() -> core::Task<void> { co_await source->loadMore(); });
        core::MainExecutor::shared().runUntil([&] { return source->items().size() > before; },
                                              std::chrono::seconds(5));
        hosting->updateNow();
        window->setNeedsDisplay();
        present(*window);
        const double took = std::chrono::duration<double>(Clock::now() - begun).count();
        appending += took;
        slowestAppend = std::max(slowestAppend, took);
        ++appends;
        clock.advance(std::chrono::milliseconds(400));
    }
    state.counters["records"] = double(source->items().size());
    state.counters["append_ms"] = appends ? appending * 1000 / appends : 0;
    state.counters["append_max_ms"] = slowestAppend * 1000;

    // The thumbnails of the first screens decoded and faded in.
    for (int i = 0; i < 30; ++i) {
        clock.advance(std::chrono::milliseconds(100));
        hosting->updateNow();
        window->setNeedsDisplay();
        present(*window);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const auto repaintsBefore = window->repaintStatistics();
    int frame = 0;
    for (auto _ : state) {
        ui::Event wheel;
        wheel.type = ui::Event::Type::scrollWheel;
        wheel.locationInWindow = {kWidth / 2, kHeight / 2};
        // 40 points a frame, back up again after 400 frames.
        wheel.scrollingDeltaY = (frame / 400) % 2 == 0 ? -1 : 1;
        ++frame;
        window->sendEvent(wheel);
        clock.advance(std::chrono::milliseconds(16));
        hosting->updateNow();
        present(*window);
    }

    {
        // The share of paints that shifted the grid's pixels, and the points drawn a paint.
        const auto& repaints = window->repaintStatistics();
        const double paints = double(repaints.paints - repaintsBefore.paints);
        state.counters["shifted_paints"] = paints > 0 ? double(repaints.shifts - repaintsBefore.shifts) / paints : 0;
        state.counters["drawn_points"] = paints > 0 ? (repaints.area - repaintsBefore.area) / paints : 0;
    }

    // The floor: the visible tiles (as many as the grid's columns of at least 240 points and the
    // rows of the window show) and their titles, by QPainter.
    const int columns = int((kWidth - 20 + 10) / (240 + 10));
    const double tileWidth = (kWidth - 20 - 10 * (columns - 1)) / columns, tileHeight = tileWidth * 9 / 16;
    const int rows = int(kHeight / (tileHeight + 10)) + 2;
    std::vector<QImage> pictures;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto image = platform::graphics::FileImage::byReferencing(files[i])->image();
        pictures.push_back(image ? ui::qt::wrap(*image).copy() : QImage());
    }
    QImage target(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    QFont font;
    font.setPixelSize(12);
    const int floorFrames = 120;
    const auto started = Clock::now();
    for (int f = 0; f < floorFrames; ++f) {
        QPainter p(&target);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
        p.fillRect(target.rect(), QColor(236, 236, 236));
        p.setFont(font);
        const double scrolled = std::fmod(f * 40.0, tileHeight + 10);
        for (int i = 0; i < columns * rows; ++i) {
            const QRectF tile(10 + (i % columns) * (tileWidth + 10),
                              (i / columns) * (tileHeight + 10) - scrolled, tileWidth, tileHeight);
            QPainterPath rounded;
            rounded.addRoundedRect(tile, 14, 14);
            p.save();
            p.setClipPath(rounded);
            p.drawImage(tile, pictures[std::size_t(i) % pictures.size()]);
            p.restore();
            p.setPen(Qt::white);
            p.drawText(QRectF(tile.left() + 12, tile.bottom() - 26, tileWidth - 24, 18),
                       Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(titleOf(i)));
        }
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    const double floor = std::chrono::duration<double>(Clock::now() - started).count() / floorFrames;
    state.counters["qpainter_ms"] = floor * 1000;
    state.counters["ratio"] = benchmark::Counter(double(state.iterations()) * floor,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    hosting.reset();
    window->close();
    core::MainExecutor::shared().runUntilIdle();
}
BENCHMARK(BM_BrowseGridScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(240);

} // namespace
