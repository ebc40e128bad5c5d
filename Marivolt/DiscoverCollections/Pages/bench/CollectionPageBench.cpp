// The collection page with 600 members, on the offscreen platform in a borderless 2560 x 1440
// window, over a thumbnail store of the default catalog's thumbnail files (the committed copy of
// one when the catalog is not built):
//
// - BM_CollectionPageScrollFrame: one scrolling frame (a 40-point wheel step, the update and the
//   paint) of the loaded page; beside it, in the same run, a QScrollArea holding the same 600
//   cards (a thumbnail label and a title label each, in the grid's columns) scrolled by as much
//   and rendered (`qscrollarea_ms`, `ratio`).
// - BM_CollectionMembersFromLocalEngine: loading the 600 members (12 batches of 50 names) through
//   the default member loader from a local cloud engine seeded in a temporary folder; beside it,
//   in the same run, the sqlite3 tool reading the same 600 records (name, type, archive) from the
//   engine's file with 12 SELECTs of 50 names (`sqlite3_ms`, `ratio`). `first_grid_ms` is the
//   time from a new page over that engine, pushed into a window already up, to its first painted
//   frame showing the grid (`first_frame_ms` the first painted frame, `loaded_ms` the members
//   published). With MARIVOLT_DISCOVER_PERF_MODE=noAtmosphere the same without the atmosphere.
//
//     build/Marivolt/DiscoverCollections/Pages/MarivoltDiscoverCollectionPagesBench
//
// Goals: 16.7 ms a frame; the first grid within 300 ms.

#include "Marivolt/BrowseScreen/MarivoltCardSurface.hpp"
#include "Marivolt/DiscoverCollections/Pages/DiscoverCollectionDetailView.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"

#include "Platform/cloud/Container.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/bench/RatioCounter.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using Clock = std::chrono::steady_clock;
using Names = std::vector<std::string>;

constexpr double kWidth = 2560, kHeight = 1440;
constexpr int kMembers = 600;

std::vector<std::filesystem::path> thumbnailFiles() {
    const auto seed = std::filesystem::path(MARIVOLT_BINARY_DIR) / "Resources/MarivoltCatalogSeed";
    std::ifstream in(seed / "records.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::filesystem::path> files;
    for (std::size_t at = text.find("-thumbnail\""); at != std::string::npos; at = text.find("-thumbnail\"", at + 1)) {
        if (text.compare(at - 6, 6, "-large") == 0)
            continue;
        const auto key = text.find("\"sha256\"", at);
        const auto open = text.find('"', text.find(':', key) + 1);
        const auto close = text.find('"', open + 1);
        files.push_back(seed / "assets" / text.substr(open + 1, close - open - 1));
    }
    if (files.empty())
        files.push_back(std::filesystem::path(MARIVOLT_SOURCE_DIR) / "MarivoltUI/tests/data/seed-ocean-bands-thumbnail.jpg");
    return files;
}

std::string memberName(int i) {
    return "member-" + std::to_string(i);
}

marivolt::MarivoltRecord member(int i) {
    marivolt::MarivoltRecord record(cloud::Record::make(marivolt::MarivoltRecord::recordType, cloud::RecordID(memberName(i))));
    record.setTitle("Wallpaper " + std::to_string(i));
    record.setThumbnail(cloud::Reference(cloud::RecordID("thumbnail-" + std::to_string(i))));
    record.setKeywords({"sea", "night"});
    return record;
}

marivolt::DiscoverCollection collection() {
    marivolt::DiscoverCollection c;
    c.id = "bench";
    c.recordID = "collection-bench";
    c.title = "Six Hundred Wallpapers";
    c.collectionDescription = "A long collection, for measuring.";
    for (int i = 0; i < kMembers; ++i)
        c.marivoltIDs.push_back(memberName(i));
    c.usesPreparedArtwork = true;
    return c;
}

void ensureApplication() {
    if (!ui::Application::exists()) {
        static int argc = 1;
        static char name[] = "MarivoltDiscoverCollectionPagesBench";
        static char* argv[] = {name, nullptr};
        ui::Application::make(argc, argv);
    }
}

void present(ui::Window& window) {
    const auto before = window.repaintStatistics().paints;
    for (int i = 0; i < 50 && window.repaintStatistics().paints == before; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    core::MainExecutor::shared().runUntilIdle();
}

marivolt::MarivoltThumbnailStore::Source storeSource(const std::vector<std::filesystem::path>& files) {
    return marivolt::MarivoltThumbnailStore::Source{
        [&files](const std::string& id) -> std::optional<platform::foundation::URL> {
            const int i = std::stoi(id.substr(id.find('-') + 1));
            return platform::foundation::URL::fileURL(files[std::size_t(i) % files.size()]);
        },
        [](std::string) -> core::Task<std::optional<platform::foundation::URL>> {
            return []() -> core::Task<std::optional<platform::foundation::URL>> { co_return std::nullopt; }();
        }};
}

// A page in a shown borderless window.
struct ShownPage {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
    ShownPage(AnyView page, marivolt::MarivoltThumbnailStore& store) {
        window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
        hosting = std::make_shared<declarative::HostingView>(page.environment<marivolt::MarivoltThumbnailStoreKey>(&store));
        hosting->setFrame({0, 0, kWidth, kHeight});
        window->contentView()->addSubview(hosting);
        window->orderFront();
        for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ~ShownPage() {
        hosting->setRootView(AnyView(declarative::EmptyView()));
        hosting->updateNow();
        window->close();
        core::MainExecutor::shared().runUntilIdle();
    }
    void frame() {
        hosting->updateNow();
        window->setNeedsDisplay();
        present(*window);
    }
};

marivolt::DiscoverCollectionPageServices pageServices(core::Clock& clock) {
    marivolt::DiscoverCollectionPageServices services;
    services.artwork.sources = marivolt::DiscoverCollectionArtworkSources::make(
        60, clock, [](Names) -> core::Task<marivolt::DiscoverRecordsByName> { co_return marivolt::DiscoverRecordsByName{}; });
    services.artwork.cache = marivolt::DiscoverCollectionCoverCache::make(
        [](marivolt::DiscoverCollectionCoverCache::Request) -> core::Task<marivolt::CardImage> { co_return marivolt::CardImage(); },
        clock);
    services.router = std::make_shared<marivolt::Router>(false);
    return services;
}

void BM_CollectionPageScrollFrame(benchmark::State& state) {
    ensureApplication();
    const auto files = thumbnailFiles();
    marivolt::MarivoltThumbnailStore store(storeSource(files));
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};

    std::map<std::string, marivolt::MarivoltRecord> records;
    for (int i = 0; i < kMembers; ++i)
        records.insert_or_assign(memberName(i), member(i));
    auto source = marivolt::DiscoverCollectionDataSource::make(
        collection(),
        [&records](Names names) -> core::Task<marivolt::DiscoverRecordsByName> {
            marivolt::DiscoverRecordsByName out;
            for (const auto& name : names)
                out.insert_or_assign(name, records.at(name));
            co_return out;
        },
        [](const marivolt::MarivoltRecord&) { return false; });
    ShownPage page(AnyView(marivolt::DiscoverCollectionDetailView(collection(), {}, [source] { return source; },
                                                                  pageServices(clock))),
                   store);
    for (int i = 0; i < 10 && source->items().size() < std::size_t(kMembers); ++i)
        page.frame();
    if (source->items().size() != std::size_t(kMembers)) {
        state.SkipWithError("the page did not load its members");
        return;
    }
    // The first screens' thumbnails decoded and faded in.
    for (int i = 0; i < 30; ++i) {
        clock.advance(std::chrono::milliseconds(100));
        page.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    int frame = 0;
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        ui::Event wheel;
        wheel.type = ui::Event::Type::scrollWheel;
        wheel.locationInWindow = {kWidth / 2, kHeight / 2};
        // 40 points a frame, back up again after 400 frames.
        wheel.scrollingDeltaY = (frame / 400) % 2 == 0 ? -1 : 1;
        ++frame;
        page.window->sendEvent(wheel);
        clock.advance(std::chrono::milliseconds(16));
        page.hosting->updateNow();
        present(*page.window);
    }
    const double oursSeconds = loopClock.stop(state);

    // Beside it: a QScrollArea of the same 600 cards in the grid's columns (the content width less
    // the margins, columns of at least 310 points 20 apart), each a scaled thumbnail and a title.
    const double gridWidth = kWidth - 32;
    const int columns = int((gridWidth + 20) / (310 + 20));
    const double tile = (gridWidth - 20 * (columns - 1)) / columns;
    std::vector<QPixmap> pixmaps;
    for (const auto& file : files) {
        auto image = platform::graphics::FileImage::byReferencing(file)->image();
        QImage picture = image ? ui::qt::wrap(*image).copy() : QImage(16, 9, QImage::Format_ARGB32_Premultiplied);
        pixmaps.push_back(QPixmap::fromImage(picture.scaled(int(tile), int(tile * 9 / 16), Qt::IgnoreAspectRatio,
                                                            Qt::SmoothTransformation)));
    }
    QScrollArea area;
    area.resize(int(kWidth), int(kHeight));
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setSpacing(20);
    grid->setContentsMargins(16, 320, 16, 94); // under a hero of 290 points and the note's room
    for (int i = 0; i < kMembers; ++i) {
        auto* cell = new QWidget;
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        auto* picture = new QLabel;
        picture->setPixmap(pixmaps[std::size_t(i) % pixmaps.size()]);
        picture->setFixedSize(int(tile), int(tile * 9 / 16));
        column->addWidget(picture);
        column->addWidget(new QLabel(QString::fromStdString("Wallpaper " + std::to_string(i))));
        grid->addWidget(cell, i / columns, i % columns);
    }
    area.setWidget(content);
    area.show();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QImage target(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    const int areaFrames = 240;
    const auto started = Clock::now();
    for (int f = 0; f < areaFrames; ++f) {
        auto* bar = area.verticalScrollBar();
        bar->setValue((f / 400) % 2 == 0 ? bar->value() + 40 : bar->value() - 40);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        area.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    const double floor = std::chrono::duration<double>(Clock::now() - started).count() / areaFrames;
    state.counters["qscrollarea_ms"] = floor * 1000;
    marivolt::bench::setRatio(state, oursSeconds, floor);
}
BENCHMARK(BM_CollectionPageScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(240);

// The engine of the process's cloud manager in a temporary folder, seeded once with the members.
const std::filesystem::path& seededEngine() {
    static platform::foundation::TemporaryDirectory folder("collection-page-bench");
    static bool seeded = false;
    if (!seeded) {
        seeded = true;
        cloud::ContainerSettings settings;
        settings.folder = folder.path();
        cloud::Container::setDefaultSettings(settings);
        cloud::Container::resetShared();
        auto& database = marivolt::CloudKitManager::shared().database();
        // The engine takes at most 400 records a request.
        for (int start = 0; start < kMembers; start += 300) {
            std::vector<cloud::RecordPtr> batch;
            for (int i = start; i < std::min(kMembers, start + 300); ++i)
                batch.push_back(member(i).record());
            database.modifyRecords(batch, {});
        }
    }
    static const std::filesystem::path file = folder.path() / (std::string(marivolt::CloudKitManager::containerIdentifier) + ".sqlite");
    return file;
}

void BM_CollectionMembersFromLocalEngine(benchmark::State& state) {
    ensureApplication();
    const auto& file = seededEngine();
    int batches = 0;
    const auto strict = marivolt::defaultMemberRecordLoader();
    auto counted = [&batches, strict](Names names) {
        ++batches;
        return strict(std::move(names));
    };
    marivolt::bench::LoopClock loopClock;
    for (auto _ : state) {
        batches = 0;
        auto source = marivolt::DiscoverCollectionDataSource::make(collection(), counted,
                                                                   [](const marivolt::MarivoltRecord&) { return false; });
        auto handle = core::spawnOnMain([source]() -> core::Task<void> { co_await source->load(); });
        core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, std::chrono::seconds(30));
        if (source->items().size() != std::size_t(kMembers)) {
            state.SkipWithError("the engine did not give every member");
            return;
        }
    }
    const double oursSeconds = loopClock.stop(state);
    state.counters["batches"] = batches;

    // Beside it: the sqlite3 tool reading the same records in 12 SELECTs of 50 names.
    platform::foundation::TemporaryDirectory scratch("collection-page-bench-sql");
    const auto script = scratch.path() / "members.sql";
    {
        std::ofstream sql(script);
        for (int batch = 0; batch < kMembers / 50; ++batch) {
            sql << "SELECT name, type, hex(archive) FROM records WHERE name IN (";
            for (int i = batch * 50; i < batch * 50 + 50; ++i)
                sql << (i > batch * 50 ? "," : "") << "'" << memberName(i) << "'";
            sql << ");\n";
        }
    }
    const std::string command = "sqlite3 -readonly '" + file.string() + "' < '" + script.string() + "' > /dev/null";
    const int runs = 10;
    const auto started = Clock::now();
    for (int i = 0; i < runs; ++i)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the sqlite3 tool failed");
            return;
        }
    const double tool = std::chrono::duration<double>(Clock::now() - started).count() / runs;
    state.counters["sqlite3_ms"] = tool * 1000;
    marivolt::bench::setRatio(state, oursSeconds, tool);

    // A new page over the engine: the time to its first painted frame with the grid.
    const auto files = thumbnailFiles();
    marivolt::MarivoltThumbnailStore store(storeSource(files));
    auto source = marivolt::DiscoverCollectionDataSource::make(collection(), strict,
                                                               [](const marivolt::MarivoltRecord&) { return false; });
    // The window is up already (as in the application); the page is pushed into it.
    ShownPage page(AnyView(declarative::EmptyView()), store);
    page.frame();
    const auto begun = Clock::now();
    page.hosting->setRootView(AnyView(marivolt::DiscoverCollectionDetailView(collection(), {}, [source] { return source; },
                                                                             pageServices(core::defaultClock())))
                                  .environment<marivolt::MarivoltThumbnailStoreKey>(&store));
    page.frame();
    state.counters["first_frame_ms"] = std::chrono::duration<double>(Clock::now() - begun).count() * 1000;
    for (int i = 0; i < 200 && source->items().size() < std::size_t(kMembers); ++i) {
        core::MainExecutor::shared().runUntil([&] { return source->items().size() == std::size_t(kMembers); },
                                              std::chrono::milliseconds(5));
        page.frame();
    }
    state.counters["loaded_ms"] = std::chrono::duration<double>(Clock::now() - begun).count() * 1000;
    page.frame();
    const double firstGrid = std::chrono::duration<double>(Clock::now() - begun).count();
    state.counters["first_grid_ms"] = firstGrid * 1000;
}
BENCHMARK(BM_CollectionMembersFromLocalEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
