// The Library screen over 5,000 wallpapers of a real data store (their thumbnails the default
// catalog's, repeated) in a borderless 2560 x 1440 window on the offscreen platform, on a manual
// clock stepped 1/60 s a frame:
//   - ScrollFrame: the grid's scroll view moved by two wheel notches (80 points) a frame, so the
//     lazy grid builds the lines that come in and drops those that leave; the event, the update
//     and the window's paint;
//   - SearchKeystroke: one keystroke of the search (typing "cafe" and taking it back again), the
//     grid laid out anew for the matches and painted, then the pause after a key typed by hand,
//     in which the cards that left are freed (`deferred_free_ms`, in the key's time too);
//   - SearchKeystrokeEveryKeyChanges: the same over keys that each change the matches (numbers
//     typed into the field and taken back).
// Beside each, in the same run, Qt Widgets doing the same job over the same finished cards (each a
// label with the card's picture, drawn once beforehand) in a QGridLayout inside a QScrollArea: the
// same scroll distance and paint (`qt_scroll_area_ms`, `ratio`), and for a keystroke the matching
// labels laid out again and painted. Goal: 16.7 ms a frame.
//
//     build/Marivolt/LibraryScreen/MarivoltLibraryScreenViewBench
//
// MARIVOLT_BENCH_NO_QT=1 leaves the Qt Widgets side out (no `qt_scroll_area_ms`, no `ratio`), so
// that a profile of a run holds the screen's own work (the scroll area's layout is otherwise most
// of a keystroke run's samples).
//
// MARIVOLT_BENCH_KEY_TURNS=1 prints (to the standard error) a line for each key of the keystroke
// cases: the text before and after it, then for each of its frames (the key's own, then the turns
// until every line that shows is built) the update and paint times in milliseconds and what the
// lazy grid's placements did: cells built (`b`), cells kept from before moved to another frame
// (`m`, of which `o` out of sight), cells dropped (`d`), and the lines that show and of the
// margin the last placement left waiting (`w` visible/margin); then the renderer's nodes drawn
// (`n`), layers' rasters drawn anew (`r`) and kept rasters reused (`k`), the main thread's minor
// page faults in the frame (`f`) and the milliseconds of the frame's paint spent freeing what was
// dropped, in the pass after it (`x`). The frames of the key's pause (freeing, then the margin) are
// not among them.

#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Entities.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryView.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "MarivoltUI/Cards/CardItemView.hpp"
#include "MarivoltUI/Grids/UnifiedGridViewState.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/declarative/ImageDecoding.hpp"
#include "Platform/declarative/LazyGridTurns.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/RasterPool.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>

namespace {
// The allocations made by operator new on the calling thread (the main thread's count is printed
// for a key's update as `allocations_per_key`).
thread_local std::uint64_t allocationsOnThisThread = 0;
} // namespace

void* operator new(std::size_t size) {
    ++allocationsOnThisThread;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace marivolt;
namespace core = platform::core;
namespace dv = platform::declarative;
namespace ui = platform::ui;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kWidth = 2560, kHeight = 1440, kStep = 80;
constexpr int kCount = 5'000;
const char* kWords[] = {"Café", "Forest", "Harbour", "Night", "Aurora", "Dune", "Élan", "Lagoon"};
// A keystroke each: typing "cafe" and taking it back. Only two of the eight change what the grid
// shows: "c" matches every wallpaper (the descriptions' "scene"), as the empty text does, and
// "ca" to "cafe" the same 2,452.
const std::vector<std::string> kQueries = {"c", "ca", "caf", "cafe", "caf", "ca", "c", ""};
// A keystroke each, every one changing the matches (the numbers in the titles): 2,084 for "1"
// and "2", 199 for "12", "13", "21" and "23", all 5,000 for the empty text.
const std::vector<std::string> kChangingQueries = {"1", "12", "1", "13", "1", "", "2", "21", "2", "23", "2", ""};
const auto kFrame = std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(1.0 / 60));

// The string value after `key` at or past `from` (npos when there is none).
std::string stringAfter(const std::string& text, const std::string& key, std::size_t from, std::size_t* end) {
    const auto at = text.find('"' + key + '"', from);
    if (at == std::string::npos) {
        *end = std::string::npos;
        return {};
    }
    const auto open = text.find('"', text.find(':', at) + 1);
    const auto close = text.find('"', open + 1);
    *end = close;
    return text.substr(open + 1, close - open - 1);
}

// The default catalog's thumbnail files (the image of each wallpaper's "Thumbnail" record, the
// large ones left out), in the records' order. Only the thumbnail records themselves are read:
// the wallpapers' references to them carry no image, and the next digest after a reference is
// another record's (mostly a video's).
std::vector<fs::path> catalogThumbnails() {
    const auto seed = fs::path(MARIVOLT_BINARY_DIR) / "Resources/MarivoltCatalogSeed";
    std::ifstream in(seed / "records.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<fs::path> files;
    std::size_t at = 0;
    while (true) {
        const auto type = stringAfter(text, "recordType", at, &at);
        if (at == std::string::npos)
            break;
        if (type != "Thumbnail")
            continue;
        const auto name = stringAfter(text, "recordName", at, &at);
        const auto digest = stringAfter(text, "sha256", at, &at);
        if (at == std::string::npos)
            break;
        if (name.size() < 16 || name.compare(name.size() - 16, 16, "-large-thumbnail") != 0)
            files.push_back(seed / "assets" / digest);
    }
    return files;
}

// The name ending the library gives a thumbnail of that content.
const char* thumbnailExtension(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char head[12] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    return head[0] == 0xFF && head[1] == 0xD8 ? ".jpg" : ".heic";
}

void ensureApplication() {
    if (ui::Application::exists())
        return;
    static int argc = 1;
    static char name[] = "MarivoltLibraryScreenViewBench";
    static char* argv[] = {name, nullptr};
    ui::Application::make(argc, argv);
}

void present(ui::Window& window) {
    const auto before = window.repaintStatistics().paints;
    for (int i = 0; i < 50 && window.repaintStatistics().paints == before; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    core::MainExecutor::shared().runUntilIdle();
}

// The pause after a key typed by hand, in which the graph frees what its frames dropped a batch
// a turn of the event loop: here the batches are freed one after another and nothing else runs,
// so the next key finds the window's other work (the rasters made ahead, the pictures decoded
// meanwhile) as it would without the pause, and the time is the freeing's alone.
// MARIVOLT_BENCH_KEYS_BACK_TO_BACK=1 leaves the pause out, as for a key held down: what waits is
// freed by the passes after the next keys' paints.
bool keysBackToBack() {
    const char* value = std::getenv("MARIVOLT_BENCH_KEYS_BACK_TO_BACK");
    return value && *value && std::string(value) != "0";
}

void freeAsInAPause(dv::HostingView& hosting) {
    if (keysBackToBack())
        return;
    while (hosting.graph().releaseDroppedNodes(dv::ViewGraph::releaseBatchNodes)) {
    }
}

// The cells of the grid's margin that a change of its cells leaves for later turns, built as in
// the same pause: a display frame passes, the main executor's work runs (the grid's timer asks
// for the next batch) and the graph updates, until no lazy grid's margin waits. The window's paints
// are left for the next key, as above (the margin lies outside what shows). Then one pass makes the
// rasters of what came in ahead of need, with the budget of the pass that follows a paint: the
// pass after the key's paint made them where the margin was built with the key, and a window at
// rest makes them now. Timed and counted on their own (`deferred_build_ms`,
// `margin_cells_later_per_key`; the pass's rasters in `rasters_per_key`); the next key starts after
// them. Left out with the pause (MARIVOLT_BENCH_KEYS_BACK_TO_BACK=1): the next key's change of
// cells comes first.
void buildMarginAsInAPause(dv::HostingView& hosting, ui::Window& window, core::ManualClock& clock) {
    if (keysBackToBack() || hosting.graph().lazyMarginsWaiting() == 0)
        return;
    for (int turn = 0; turn < 600 && hosting.graph().lazyMarginsWaiting() > 0; ++turn) {
        clock.advance(kFrame);
        core::MainExecutor::shared().runUntilIdle();
        hosting.updateNow();
        core::MainExecutor::shared().runUntilIdle();
    }
    ui::Renderer::Options options;
    options.now = core::defaultClock().now();
    ui::Renderer::prepareAhead(hosting, window.surface()->devicePixelRatioF(),
                               ui::Renderer::kPreparedPixelsPerPass, options);
}

// The screen over the wallpapers, shown; everything in a temporary folder.
struct Screen {
    platform::foundation::TemporaryDirectory folder{"library-view-bench"};
    core::ManualClock clock;
    std::unique_ptr<core::ScopedDefaultClock> scoped;
    std::unique_ptr<CloudKitManager> cloud;
    std::unique_ptr<platform::foundation::UserDefaults> defaults;
    std::unique_ptr<AppPreferences> preferences;
    std::shared_ptr<ProfileManager> profileManager;
    std::shared_ptr<DataStore> store;
    std::shared_ptr<Library> library;
    std::shared_ptr<LibraryViewModel> viewModel;
    std::shared_ptr<LibraryScreenModel> model;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<dv::HostingView> hosting;
    std::vector<fs::path> files;
    std::vector<std::string> titles;

    Screen() {
        ensureApplication();
        files = catalogThumbnails();
        if (files.empty())
            return;
        platform::cloud::ContainerSettings settings;
        settings.folder = folder.path() / "cloud";
        fs::create_directories(settings.folder);
        settings.sleep = [](double) {};
        platform::cloud::Container::setDefaultSettings(settings);
        platform::cloud::Container::resetShared();
        cloud = std::make_unique<CloudKitManager>();
        defaults = std::make_unique<platform::foundation::UserDefaults>("library-view-bench", folder.path() / "d.plist");
        preferences = std::make_unique<AppPreferences>(*defaults);
        profileManager = std::make_shared<ProfileManager>(std::make_shared<LiveUserProfileCloudStore>(*cloud),
                                                          std::make_shared<ProfileSyncOutbox>(*defaults), false);
        store = std::make_shared<DataStore>(DataStore::StorageOption::custom(folder.path() / "store"), "Marivolt");
        library = std::make_shared<Library>(store);
        auto& context = *store->context();
        for (int i = 0; i < kCount; ++i) {
            auto m = Marivolt::make(context);
            const std::string id = "wallpaper-" + std::to_string(i);
            m->setIdentifier(id);
            titles.push_back(std::string(kWords[i % 8]) + " " + kWords[(i / 8) % 8] + " " + std::to_string(i));
            m->setTitle(titles.back());
            m->setDetails(i % 3 == 0 ? "Drawn at the CAFE by the sea" : "A quiet scene");
            m->setInsertedAt(platform::foundation::Date(800'000'000.0 + i));
            const auto& source = files[std::size_t(i) % files.size()];
            auto link = fs::path(library->thumbnailURL(id).path()).replace_extension(thumbnailExtension(source));
            fs::create_directories(link.parent_path());
            fs::create_symlink(source, link);
        }
        context.save();
        LibraryViewModel::Environment environment;
        environment.context = store->context();
        environment.database = &cloud->database();
        environment.profileManager = profileManager;
        environment.preferences = preferences.get();
        environment.installedSceneCapabilities = [] { return LibraryViewModel::Capabilities{}; };
        viewModel = LibraryViewModel::make(environment);
        viewModel->loadLibrary();
        core::MainExecutor::shared().runUntil([this] { return viewModel->items().size() == kCount; },
                                              std::chrono::seconds(60));

        scoped = std::make_unique<core::ScopedDefaultClock>(clock);
        LibraryView::Dependencies d;
        d.parts.viewModel = viewModel;
        d.parts.inspectorState = std::make_shared<LibraryInspectorState>(preferences.get());
        d.services.router = std::make_shared<Router>(false);
        d.services.library = library;
        d.services.showAlert = [](std::shared_ptr<ui::Alert>, std::function<void(long)>) {};
        d.onModelMade = [this](const std::shared_ptr<LibraryScreenModel>& made) { model = made; };
        window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
        hosting = std::make_shared<dv::HostingView>(dv::AnyView(LibraryView(std::move(d))));
        hosting->setFrame({0, 0, kWidth, kHeight});
        window->setContentView(hosting);
        window->orderFront();
        for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        hosting->updateNow();
        // The first screenful's thumbnails decoded and drawn.
        for (int i = 0; i < 30; ++i) {
            clock.advance(kFrame);
            window->setNeedsDisplay();
            present(*window);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Screen() {
        if (window)
            window->close();
        hosting.reset();
        window.reset();
        model.reset();
        core::MainExecutor::shared().runUntilIdle();
    }
};

// The screen and the Qt grid are made on first use and go in main, before the application ends:
// windows destroyed among the exit handlers find Qt's per-thread state gone (a crash in
// ~QWindow), and the screen's folder would stay behind.
std::unique_ptr<Screen>& shownScreen() {
    static std::unique_ptr<Screen> shown;
    return shown;
}

Screen& screen() {
    auto& shown = shownScreen();
    if (!shown)
        shown = std::make_unique<Screen>();
    return *shown;
}

// Qt Widgets over the same cards: each card drawn once as the grid draws it, then labels of
// those pictures in a grid layout inside a scroll area of the grid's size.
struct QtGrid {
    double columnWidth = 0, itemHeight = 0;
    int columns = 1;
    std::vector<QPixmap> finished;
    QScrollArea area;
    QWidget* content = nullptr;
    QGridLayout* layout = nullptr;
    std::vector<QLabel*> labels;

    explicit QtGrid(const Screen& s) {
        const double gridWidth = kWidth - LibraryScreenModel::inspectorWidth - 1;
        const double spacing = UnifiedGridViewRules::spacing;
        columns = UnifiedGridViewRules::columnCount(gridWidth - 40);
        columnWidth = (gridWidth - 40 - spacing * (columns - 1)) / columns;
        itemHeight = columnWidth / CardItemView::tileAspectRatio + 5 + CardItemView::titleLineHeight;
        for (std::size_t i = 0; i < s.files.size(); ++i) {
            auto card = dv::AnyView(CardItemView(platform::foundation::URL::fileURL(s.files[i]), s.titles[i], 6,
                                                 SceneCapabilities{},
                                                 [](bool) { return dv::AnyView(dv::EmptyView()); }))
                            .frame(columnWidth, itemHeight);
            auto view = std::make_shared<dv::HostingView>(card);
            view->setFrame({0, 0, columnWidth, itemHeight});
            auto shown = ui::Window::make({0, 0, columnWidth, itemHeight}, ui::StyleMask::borderless);
            shown->setContentView(view);
            view->updateNow();
            core::MainExecutor::shared().runUntilIdle();
            view->updateNow();
            auto picture = ui::Renderer::renderToImage(*view, 1);
            for (int k = 0; k < 200 && picture.pixel(int(columnWidth / 2), int(itemHeight / 3)).a < 255; ++k) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                core::MainExecutor::shared().runUntilIdle();
                view->updateNow();
                picture = ui::Renderer::renderToImage(*view, 1);
            }
            finished.push_back(QPixmap::fromImage(ui::qt::wrap(picture).copy()));
            shown->close();
        }
        area.resize(int(gridWidth), int(kHeight));
        content = new QWidget;
        layout = new QGridLayout(content);
        layout->setSpacing(int(spacing));
        layout->setContentsMargins(20, 86 + 52, 20, 36);
        for (int i = 0; i < kCount; ++i) {
            auto* label = new QLabel;
            label->setPixmap(finished[std::size_t(i) % finished.size()]);
            label->setFixedSize(int(columnWidth), int(itemHeight));
            labels.push_back(label);
        }
        place([](int) { return true; });
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.show();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    // The labels that pass, in order, in the grid's cells; the others hidden.
    template <class Keep> void place(Keep keep) {
        while (layout->count() > 0)
            delete layout->takeAt(0);
        int cell = 0;
        for (int i = 0; i < kCount; ++i) {
            if (!keep(i)) {
                labels[std::size_t(i)]->hide();
                continue;
            }
            labels[std::size_t(i)]->show();
            layout->addWidget(labels[std::size_t(i)], cell / columns, cell % columns);
            ++cell;
        }
        layout->activate();
    }

    // Runs what the Qt side left posted (the labels' show and hide events, the layout's and the
    // viewport's requests), so that it is charged to the Qt side and not to the screen's first
    // frame in the next benchmark, whose turns of the main executor would otherwise deliver it.
    static void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
};

bool keyTurnsPrinted() {
    const char* value = std::getenv("MARIVOLT_BENCH_KEY_TURNS");
    return value && *value && std::string(value) != "0";
}

// One frame of a key as MARIVOLT_BENCH_KEY_TURNS prints it.
struct TurnLog {
    dv::detail::LazyGridTurnCounts before = dv::detail::lazyGridTurnCounts();
    ui::Renderer::Statistics rendered = ui::Renderer::statistics();
    long faults = minorFaults();
    double released = 0;
    std::string text;
    static long minorFaults() {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    }
    void frame(double updateMs, double paintMs, double releasedSeconds) {
        const auto& now = dv::detail::lazyGridTurnCounts();
        const auto& drawn = ui::Renderer::statistics();
        const long faultsNow = minorFaults();
        char line[240];
        std::snprintf(line, sizeof line, " | %.1f+%.1f b%llu m%llu o%llu d%llu w%llu/%llu n%llu r%llu k%llu f%ld x%.1f", updateMs,
                      paintMs,
                      (unsigned long long)(now.cellsBuilt - before.cellsBuilt),
                      (unsigned long long)(now.keptCellsMoved - before.keptCellsMoved),
                      (unsigned long long)(now.keptCellsOutOfSight - before.keptCellsOutOfSight),
                      (unsigned long long)(now.cellsDropped - before.cellsDropped),
                      (unsigned long long)now.lastVisibleLinesLeft, (unsigned long long)now.lastMarginLinesLeft,
                      (unsigned long long)(drawn.nodesDrawn - rendered.nodesDrawn),
                      (unsigned long long)(drawn.rastersMade - rendered.rastersMade),
                      (unsigned long long)(drawn.rastersReused - rendered.rastersReused), faultsNow - faults,
                      (releasedSeconds - released) * 1000);
        text += line;
        faults = faultsNow;
        released = releasedSeconds;
        before = now;
        rendered = drawn;
    }
};

bool qtSideLeftOut() {
    const char* value = std::getenv("MARIVOLT_BENCH_NO_QT");
    return value && *value && std::string(value) != "0";
}

std::unique_ptr<QtGrid>& madeQtGrid() {
    static std::unique_ptr<QtGrid> grid;
    return grid;
}

QtGrid& qtGrid() {
    auto& grid = madeQtGrid();
    if (!grid)
        grid = std::make_unique<QtGrid>(screen());
    return *grid;
}

void BM_LibraryScrollFrame(benchmark::State& state) {
    auto& s = screen();
    if (s.files.empty() || !s.model) {
        state.SkipWithError("the default catalog is not built");
        return;
    }
    s.model->searchText = std::string();
    s.hosting->updateNow();
    present(*s.window);
    double direction = -1;
    int frames = 0;
    const auto repaintsBefore = s.window->repaintStatistics();
    const auto graphBefore = s.hosting->graph().statistics();
    // The frame's two halves: the event, the graph's update and what the main executor runs
    // before the paint (the cells coming in and going, their lookups and the updates these ask
    // for), then the paint.
    std::chrono::duration<double> updating{0};
    const auto decodesBefore = dv::detail::fileImageDecodesAsked();
    const auto pixelsBefore = dv::detail::fileImagePixelsDecoded();
    const auto reusedBefore = dv::detail::fileImageReductionsReused();
    const auto rastersBefore = ui::detail::rasterPoolStatistics();
    const auto scrollStarted = Clock::now();
    for (auto _ : state) {
        s.clock.advance(kFrame);
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.locationInWindow = {(kWidth - LibraryScreenModel::inspectorWidth) / 2, kHeight / 2};
        e.scrollingDeltaY = direction * kStep / 40; // two notches
        const auto frameStarted = Clock::now();
        s.window->sendEvent(e);
        s.hosting->updateNow();
        core::MainExecutor::shared().runUntilIdle(); // as present() begins
        updating += Clock::now() - frameStarted;
        present(*s.window);
        if (++frames % 120 == 0)
            direction = -direction; // down 9600 points, then back up
    }
    const double frameSeconds = frames ? std::chrono::duration<double>(Clock::now() - scrollStarted).count() / frames : 0;
    // The thumbnails decoded a frame (on the thread pool) and the pixels they gave, in thousands.
    state.counters["decodes_per_frame"] =
        frames ? double(dv::detail::fileImageDecodesAsked() - decodesBefore) / frames : 0;
    state.counters["decoded_kpixels_per_frame"] =
        frames ? double(dv::detail::fileImagePixelsDecoded() - pixelsBefore) / 1000 / frames : 0;
    // Of those, the ones taken from the reductions decoded before (cards scrolled back in).
    state.counters["reused_decodes_per_frame"] =
        frames ? double(dv::detail::fileImageReductionsReused() - reusedBefore) / frames : 0;
    state.counters["update_ms"] = frames ? updating.count() * 1000 / frames : 0;
    // The rasters the renderer took a frame, and of those the ones a dropped layer handed back
    // whole (their paint engines with them).
    const auto rasters = ui::detail::rasterPoolStatistics();
    state.counters["rasters_per_frame"] = frames ? double(rasters.taken - rastersBefore.taken) / frames : 0;
    state.counters["rasters_reused_per_frame"] = frames ? double(rasters.reused - rastersBefore.reused) / frames : 0;
    state.counters["rasters_reused_whole_per_frame"] =
        frames ? double(rasters.reusedWhole - rastersBefore.reusedWhole) / frames : 0;
    state.counters["raster_pool_mib"] = double(rasters.heldBytes) / (1 << 20);
    state.counters["raster_pool_images"] = double(rasters.keptImages);
    // The share of paints that shifted the grid's pixels, and the points drawn a paint.
    const auto& repaints = s.window->repaintStatistics();
    const double paints = double(repaints.paints - repaintsBefore.paints);
    state.counters["shifted_paints"] = paints > 0 ? double(repaints.shifts - repaintsBefore.shifts) / paints : 0;
    state.counters["drawn_points"] = paints > 0 ? (repaints.area - repaintsBefore.area) / paints : 0;
    // The nodes laid out a frame, and of those the ones placed before (cells that stay in view move
    // with the content and are not counted).
    const auto& graph = s.hosting->graph().statistics();
    state.counters["placed_per_frame"] = frames ? double(graph.placements - graphBefore.placements) / frames : 0;
    state.counters["placed_again_per_frame"] =
        frames ? double(graph.placementsAgain - graphBefore.placementsAgain) / frames : 0;
    // The views' bodies run a frame (the cells coming in, and any evaluated again).
    state.counters["bodies_per_frame"] =
        frames ? double(graph.bodyEvaluations - graphBefore.bodyEvaluations) / frames : 0;
    // The cells that left are freed after the paint (within present() here, as frames follow
    // one another without a pause): that time a frame, and the frame without it, which is what
    // a frame costs before it shows.
    const double releaseMs = frames ? (graph.releaseSeconds - graphBefore.releaseSeconds) * 1000 / frames : 0;
    state.counters["release_ms"] = releaseMs;
    state.counters["frame_before_release_ms"] = frameSeconds * 1000 - releaseMs;
    if (qtSideLeftOut())
        return;

    auto& qt = qtGrid();
    qt.place([](int) { return true; });
    auto* bar = qt.area.verticalScrollBar();
    bar->setValue(0);
    int qtDirection = 1;
    const auto started = Clock::now();
    for (int i = 0; i < frames; ++i) {
        bar->setValue(bar->value() + qtDirection * int(kStep));
        qt.area.viewport()->repaint();
        if ((i + 1) % 120 == 0)
            qtDirection = -qtDirection;
    }
    const double qtFrame = frames ? std::chrono::duration<double>(Clock::now() - started).count() / frames : 0;
    QtGrid::settle();
    state.counters["qt_scroll_area_ms"] = qtFrame * 1000;
    // The screen's frame over the scroll area's, a plain number.
    state.counters["ratio"] = qtFrame > 0 ? frameSeconds / qtFrame : 0;
}
BENCHMARK(BM_LibraryScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(240);

// A key's update: the search text set (timed on its own into `searching`), the graph's update and
// what the main executor runs before the paint. A function of its own, so that a profile can take
// the key's update alone (`valgrind --tool=callgrind --toggle-collect='*keyUpdate*'`).
[[gnu::noinline]] void keyUpdate(Screen& s, const std::string& query, std::chrono::duration<double>& searching) {
    const auto started = Clock::now();
    s.model->searchText = query;
    searching += Clock::now() - started;
    s.hosting->updateNow();
    core::MainExecutor::shared().runUntilIdle(); // as present() begins
}

void searchKeystrokes(benchmark::State& state, const std::vector<std::string>& queries) {
    auto& s = screen();
    if (s.files.empty() || !s.model) {
        state.SkipWithError("the default catalog is not built");
        return;
    }
    std::size_t next = 0;
    int keystrokes = 0;
    const auto graphBefore = s.hosting->graph().statistics();
    const auto rastersBefore = ui::detail::rasterPoolStatistics();
    const auto renderedBefore = ui::Renderer::statistics();
    const auto paintsBefore = s.window->repaintStatistics().paints;
    const auto decodesBefore = dv::detail::fileImageDecodesAsked();
    const auto atOnceBefore = dv::detail::fileImageReductionsShownAtOnce();
    const auto textLayoutsBefore = dv::textLayoutsMade();
    // A keystroke's two halves: the search text set (the filter and what follows it), the graph's
    // update and what the main executor runs before the paint; then the paint. After them the
    // pause a key typed by hand leaves, in which the cards that left are freed: timed on its own
    // (`deferred_free_ms`), and in the key's time, as the main thread does it all the same.
    std::chrono::duration<double> updating{0};
    // Of the update, setting the search text: the screen's handlers (the search's derivation,
    // the selection pruned, the inspector reconciled, the arrow keys' navigation).
    std::chrono::duration<double> searching{0};
    std::chrono::duration<double> painting{0};
    std::chrono::duration<double> idling{0};
    std::chrono::duration<double> building{0};
    double releaseInPaint = 0;
    std::uint64_t updateAllocations = 0;
    std::uint64_t nodesMadeInKey = 0, pausePaints = 0;
    // A change of the grid's cells shows its first lines in the key's frame and the other lines
    // that show on the next display frames (a frame of the manual clock a turn, each with its
    // update and paint): the key's slowest frame, the time until every line that shows is built
    // (the frames' work summed, the key's own included) and the frames it took.
    std::chrono::duration<double> completing{0};
    double slowestSum = 0, slowestMax = 0;
    std::uint64_t framesToComplete = 0;
    const auto typingStarted = Clock::now();
    const bool printTurns = keyTurnsPrinted();
    for (auto _ : state) {
        s.clock.advance(kFrame);
        std::optional<TurnLog> turns;
        if (printTurns) {
            turns.emplace();
            turns->released = s.hosting->graph().statistics().releaseSeconds;
            turns->text = "\"" + queries[(next + queries.size() - 1) % queries.size()] + "\" -> \"" + queries[next] + "\"";
        }
        const auto keyStarted = Clock::now();
        const auto allocationsBefore = allocationsOnThisThread;
        const auto nodesBefore = s.hosting->graph().statistics().nodesMade;
        keyUpdate(s, queries[next], searching);
        next = (next + 1) % queries.size();
        updateAllocations += allocationsOnThisThread - allocationsBefore;
        const auto paintStarted = Clock::now();
        updating += paintStarted - keyStarted;
        const double releasedBefore = s.hosting->graph().statistics().releaseSeconds;
        present(*s.window);
        const auto idleStarted = Clock::now();
        painting += idleStarted - paintStarted;
        releaseInPaint += s.hosting->graph().statistics().releaseSeconds - releasedBefore;
        nodesMadeInKey += s.hosting->graph().statistics().nodesMade - nodesBefore;
        std::chrono::duration<double> slowest = idleStarted - keyStarted;
        completing += idleStarted - keyStarted;
        ++framesToComplete;
        if (turns)
            turns->frame(std::chrono::duration<double>(paintStarted - keyStarted).count() * 1000,
                         std::chrono::duration<double>(idleStarted - paintStarted).count() * 1000,
                         s.hosting->graph().statistics().releaseSeconds);
        for (int turn = 0; turn < 600 && s.hosting->graph().lazyLinesWaitingToShow() > 0; ++turn) {
            s.clock.advance(kFrame);
            const auto turnStarted = Clock::now();
            core::MainExecutor::shared().runUntilIdle();
            s.hosting->updateNow();
            core::MainExecutor::shared().runUntilIdle();
            const auto turnPainted = Clock::now();
            present(*s.window);
            const std::chrono::duration<double> took = Clock::now() - turnStarted;
            if (turns)
                turns->frame(std::chrono::duration<double>(turnPainted - turnStarted).count() * 1000,
                             std::chrono::duration<double>(Clock::now() - turnPainted).count() * 1000,
                             s.hosting->graph().statistics().releaseSeconds);
            slowest = std::max(slowest, took);
            completing += took;
            ++framesToComplete;
        }
        slowestSum += slowest.count();
        slowestMax = std::max(slowestMax, slowest.count());
        const auto freeStarted = Clock::now();
        freeAsInAPause(*s.hosting);
        const auto buildStarted = Clock::now();
        idling += buildStarted - freeStarted;
        const auto paintsBeforePause = s.window->repaintStatistics().paints;
        buildMarginAsInAPause(*s.hosting, *s.window, s.clock);
        pausePaints += s.window->repaintStatistics().paints - paintsBeforePause;
        building += Clock::now() - buildStarted;
        ++keystrokes;
        if (turns)
            std::fprintf(stderr, "%s\n", turns->text.c_str());
    }
    const double keystrokeSeconds =
        keystrokes ? std::chrono::duration<double>(Clock::now() - typingStarted).count() / keystrokes : 0;
    const auto& graph = s.hosting->graph().statistics();
    const auto rasters = ui::detail::rasterPoolStatistics();
    auto perKeystroke = [&](double count) { return keystrokes ? count / keystrokes : 0; };
    state.counters["update_ms"] = perKeystroke(updating.count() * 1000);
    state.counters["search_set_ms"] = perKeystroke(searching.count() * 1000);
    state.counters["paint_ms"] = perKeystroke(painting.count() * 1000);
    // Of the paint, the freeing in the pass right after it; then the pause's freeing.
    state.counters["release_in_paint_ms"] = perKeystroke(releaseInPaint * 1000);
    state.counters["deferred_free_ms"] = perKeystroke(idling.count() * 1000);
    // The key shown: its update and its paint, before the pause.
    state.counters["key_shown_ms"] = perKeystroke((updating + painting).count() * 1000);
    // Every line that shows built and drawn: the frames' update and paint summed, the slowest
    // frame of a key (its mean over the keys, and the slowest of all), the frames a key took and
    // the cells that show built after the key's frame.
    state.counters["key_complete_ms"] = perKeystroke(completing.count() * 1000);
    state.counters["slowest_frame_ms"] = perKeystroke(slowestSum * 1000);
    state.counters["slowest_frame_max_ms"] = slowestMax * 1000;
    state.counters["frames_per_key"] = perKeystroke(double(framesToComplete));
    state.counters["visible_cells_later_per_key"] =
        perKeystroke(double(graph.visibleCellsBuiltLater - graphBefore.visibleCellsBuiltLater));
    // The grid's margin built in the pause (its turns' updates and paints), the cells it built
    // there, the paints it made, and the nodes made before the key showed.
    state.counters["deferred_build_ms"] = perKeystroke(building.count() * 1000);
    state.counters["margin_cells_per_key"] =
        perKeystroke(double(graph.marginCellsBuilt - graphBefore.marginCellsBuilt));
    state.counters["margin_cells_later_per_key"] =
        perKeystroke(double(graph.marginCellsBuiltLater - graphBefore.marginCellsBuiltLater));
    state.counters["pause_paints_per_key"] = perKeystroke(double(pausePaints));
    state.counters["nodes_made_in_key_per_key"] = perKeystroke(double(nodesMadeInKey));
    state.counters["allocations_per_key"] = perKeystroke(double(updateAllocations));
    state.counters["bodies_per_key"] = perKeystroke(double(graph.bodyEvaluations - graphBefore.bodyEvaluations));
    state.counters["nodes_made_per_key"] = perKeystroke(double(graph.nodesMade - graphBefore.nodesMade));
    state.counters["nodes_dropped_per_key"] = perKeystroke(double(graph.nodesDropped - graphBefore.nodesDropped));
    state.counters["placed_per_key"] = perKeystroke(double(graph.placements - graphBefore.placements));
    state.counters["rasters_per_key"] = perKeystroke(double(rasters.taken - rastersBefore.taken));
    // The renderer's nodes a key: drawn (composed from a kept raster, or drawn anew) and skipped
    // outside the paint's damage.
    const auto& rendered = ui::Renderer::statistics();
    state.counters["nodes_drawn_per_key"] = perKeystroke(double(rendered.nodesDrawn - renderedBefore.nodesDrawn));
    state.counters["nodes_culled_per_key"] = perKeystroke(double(rendered.nodesCulled - renderedBefore.nodesCulled));
    // The window's paints a key (a key whose cards' pictures come a frame later paints twice),
    // the thumbnails sent to the thread pool to decode, and those drawn at once from the kept
    // reductions in the paint that first drew their cards.
    state.counters["paints_per_key"] = perKeystroke(double(s.window->repaintStatistics().paints - paintsBefore));
    state.counters["decodes_per_key"] = perKeystroke(double(dv::detail::fileImageDecodesAsked() - decodesBefore));
    state.counters["kept_at_first_draw_per_key"] =
        perKeystroke(double(dv::detail::fileImageReductionsShownAtOnce() - atOnceBefore));
    // The texts shaped a key (the titles of cards coming in whose layout was not kept).
    state.counters["text_layouts_per_key"] = perKeystroke(double(dv::textLayoutsMade() - textLayoutsBefore));
    // The matches a keystroke, read outside the timing (the screen filters for itself).
    std::size_t shown = 0;
    for (int i = 0; i < keystrokes; ++i) {
        s.model->searchText = queries[std::size_t(i) % queries.size()];
        shown += s.model->filteredItems().size();
    }
    state.counters["shown_items"] = perKeystroke(double(shown));
    s.model->searchText = std::string();
    s.hosting->updateNow();
    if (qtSideLeftOut())
        return;

    // Qt: the labels whose title holds the query (case ignored, accents as they stand) laid out
    // again and painted.
    auto& qt = qtGrid();
    qt.area.verticalScrollBar()->setValue(0);
    std::vector<QString> texts;
    for (const auto& title : s.titles)
        texts.push_back(QString::fromStdString(title));
    next = 0;
    const auto started = Clock::now();
    for (int i = 0; i < keystrokes; ++i) {
        const QString query = QString::fromStdString(queries[next]);
        next = (next + 1) % queries.size();
        qt.place([&](int k) { return query.isEmpty() || texts[std::size_t(k)].contains(query, Qt::CaseInsensitive); });
        qt.area.viewport()->repaint();
    }
    const double qtKeystroke =
        keystrokes ? std::chrono::duration<double>(Clock::now() - started).count() / keystrokes : 0;
    qt.place([](int) { return true; });
    QtGrid::settle();
    state.counters["qt_scroll_area_ms"] = qtKeystroke * 1000;
    state.counters["ratio"] = qtKeystroke > 0 ? keystrokeSeconds / qtKeystroke : 0;
}
void BM_LibrarySearchKeystroke(benchmark::State& state) {
    searchKeystrokes(state, kQueries);
}
BENCHMARK(BM_LibrarySearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(48);

void BM_LibrarySearchKeystrokeEveryKeyChanges(benchmark::State& state) {
    searchKeystrokes(state, kChangingQueries);
}
BENCHMARK(BM_LibrarySearchKeystrokeEveryKeyChanges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(48);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The Qt grid, then the screen (its windows and its folder), then the application.
    madeQtGrid().reset();
    shownScreen().reset();
    ui::Application::end();
    return 0;
}
