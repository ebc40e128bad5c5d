// Presenting the Discover page through its view model, as the main thread does at every catalog
// change: a new feed revision delivered, converted into Discover content, planned and published
// (sections, entries and their index, collections and their artwork sources, hero items, routes).
// Two catalogs: the feed at its limits, as the feed plan's benchmark builds it (200 sections on 20
// pages: 180 wallpaper shelves of 200 items overlapping their neighbours by 50, 20 card shelves of
// 24 collections; two thirds of the pages selected by the user's interest, one tag blocked), and
// the build's default catalog. Beside the large one, in the same run, Python presents the same
// JSON (bench/present_reference.py: the same conversion, selection, filtering, hero, de-duplication
// and arrangement); both answers are compared and the ratio reported. Goals: the default catalog
// within 4 ms of main-thread time, the large one within 100 ms.
#include "Marivolt/Discover/DiscoverViewModel.hpp"

#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionArtworkSources.hpp"
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Loader.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Store.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Transport.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Published.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>

using namespace marivolt;
namespace v3 = marivolt::DiscoverCatalogV3;
namespace fd = platform::foundation;
namespace core = platform::core;
using namespace std::chrono_literals;

namespace {

// ---- The large catalog (the feed plan benchmark's) ----

fd::Json mediaRef(const std::string& id) {
    return {{"id", id}, {"checksum", "sum"}, {"size", 4096}};
}

// The number decides all that varies: id, title, keywords and media ids. Two shelves given the
// same number therefore carry the same wallpaper, which is what gives de-duplication its work.
// Multiples of 17 have the keyword "Rain", the tag Page blocks in lower case; among the numbers 0
// to 199 these are twelve, from 0 to 187.
fd::Json feedItem(int number) {
    const std::string id = "wp-" + std::to_string(number);
    return {{"id", id},
            {"version", 3},
            {"title", "Title " + id},
            {"details", "4K · 30 s"},
            {"description", "A calm wallpaper of slow water and fog over a forest."},
            {"category", "nature"},
            {"tags", {"calm", "forest"}},
            {"keywords", number % 17 == 0 ? fd::Json{"Rain", "calm"} : fd::Json{"calm", "forest"}},
            {"colors", {"#223344"}},
            {"width", 3840},
            {"height", 2160},
            {"duration", 30.0},
            {"fileSize", 250000000},
            {"bitrate", 40000000},
            {"type", "video"},
            {"contentRating", "everyone"},
            {"resolutionTier", "4K"},
            {"aspectRatio", 1.7778},
            {"motionLevel", "calm"},
            {"qualityScore", 90},
            {"appVersion", "2.1"},
            {"checksum", std::string(64, 'e')},
            {"sourceChecksum", std::string(64, 'f')},
            {"thumbnailTimestamp", 4.5},
            {"link", nullptr},
            {"authorId", "author-1"},
            {"media",
             {{"thumbnail", mediaRef(id + "-t")},
              {"largeThumbnail", nullptr},
              {"preview", mediaRef(id + "-p")},
              {"largePreview", nullptr},
              {"video", mediaRef(id + "-v")}}}};
}

// The section body, the manifest's entry, the page's list and the catalog's map all take their id
// from here, so they agree. Index 2 gives "section-2"; the first two have names of their own.
std::string sectionID(int index) {
    return index == 0   ? "discover_trending"
           : index == 1 ? "discover_new"
                        : "section-" + std::to_string(index);
}

// The index alone decides the kind: 9, 19 and so on up to 199 become card shelves, the others
// wallpaper shelves. Both lists start out empty and only the one that fits the kind is filled.
fd::Json feedSection(int index) {
    fd::Json s = {{"schema", v3::sectionSchema}, {"version", 3},
                  {"id", sectionID(index)},      {"title", "Shelf " + std::to_string(index)},
                  {"detail", nullptr},           {"afterOrdinaryShelfCount", nullptr},
                  {"items", fd::Json::array()},  {"collections", fd::Json::array()}};
    if (index % 10 == 9) {
        s["kind"] = s["style"] = "collectionCards";
        for (int c = 0; c < 24; ++c) {
            // The shelf's index is part of the identifier, so cards, artwork and member ids are
            // distinct over the whole catalog: card 3 of shelf 19 is "c19-3", with the members
            // "c19-3-a" and "c19-3-b".
            const std::string identifier = "c" + std::to_string(index) + "-" + std::to_string(c);
            s["collections"].push_back({{"identifier", identifier},
                                        {"recordName", "collection-" + identifier},
                                        {"title", "Collection"},
                                        {"description", ""},
                                        {"artworkSourceId", "art-" + identifier},
                                        {"marivoltIds", {identifier + "-a", identifier + "-b"}},
                                        {"media",
                                         {{"thumbnail", mediaRef(identifier + "-t")},
                                          {"largeThumbnail", mediaRef(identifier + "-l")},
                                          {"preview", nullptr}}}});
        }
    } else {
        s["kind"] = "wallpapers";
        s["style"] = "regular";
        // Shelf 0 holds the numbers 0 to 199 and shelf 1 holds 150 to 349, so they share 150 to
        // 199. Shelves 8 and 10 share nothing, as the card shelf 9 lies between them (1399 is
        // followed by 1500). The highest number, in shelf 198, is 29899, so the remainder changes
        // nothing at 200 sections.
        for (int i = 0; i < 200; ++i)
            s["items"].push_back(feedItem((index * 150 + i) % 30000));
    }
    return s;
}

// The decoded catalog for the view model, together with the folder holding the same data as JSON
// for the Python run.
struct LargeCatalog {
    fd::TemporaryDirectory folder{"discover-present-bench"};
    v3::Catalog catalog;
};

// Built on the first call and then shared. The benchmarks ask for it before their loops, so
// building it is not part of a measured iteration.
const LargeCatalog& largeCatalog() {
    static const LargeCatalog made = [] {
        LargeCatalog out;
        fd::Json pages = fd::Json::array();
        fd::Json entries = fd::Json::array();
        fd::Json sections = fd::Json::object();
        for (int p = 0; p < 20; ++p) {
            fd::Json ids = fd::Json::array();
            for (int s = 0; s < 10; ++s) {
                // Page 3, for example, holds the sections 30 to 39, the last of them a card shelf.
                const int index = p * 10 + s;
                const fd::Json body = feedSection(index);
                ids.push_back(sectionID(index));
                entries.push_back({{"id", sectionID(index)},
                                   {"sha256", std::string(64, 'a')},
                                   {"bytes", 2},
                                   {"kind", body["kind"]}});
                // One body feeds both sides: decoded for the view model, and kept as JSON for the
                // file Python reads. A change to the generator therefore reaches both.
                out.catalog.sections.emplace(sectionID(index), v3::decodeSectionValue(body));
                sections[sectionID(index)] = body;
            }
            // Pages 0, 3 and so on to 18 name no interest (seven pages), 1, 4 and so on to 19 name
            // "nature" (seven), and the remaining six name "space". Page publishes "nature" as the
            // user's interest.
            pages.push_back({{"id", "page-" + std::to_string(p)},
                             {"title", ""},
                             {"symbol", ""},
                             {"localizedTitleKey", ""},
                             {"interests", p % 3 == 0   ? fd::Json::array()
                                           : p % 3 == 1 ? fd::Json{"nature"}
                                                        : fd::Json{"space"}},
                             {"sections", ids}});
        }
        // The hero draws on section-5, which must be a wallpaper shelf to have items to offer; 5
        // is one, since it doesn't end in 9.
        const fd::Json manifest = {{"schema", v3::manifestSchema},
                                   {"version", 3},
                                   {"hero", {{"section", "section-5"}, {"limit", 20}}},
                                   {"pages", pages},
                                   {"sections", entries}};
        out.catalog.manifest = v3::decodeManifestValue(manifest);
        out.catalog.revision = std::string(64, '0');
        const fd::Data file = fd::writeJsonData({{"manifest", manifest}, {"sections", sections}});
        // The stream is a temporary, so it is flushed and closed at the end of this statement, and
        // the file is complete before anyone can read it.
        std::ofstream(out.folder.path() / "catalog.json", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        return out;
    }();
    return made;
}

// The build's default catalog, read through the feed loader as the application reads it.
const v3::Catalog& defaultCatalog() {
    static const v3::Catalog read = [] {
        // The loader's store is a fresh temporary folder, so no feed cached by an earlier run can
        // take the place of the one in the build's resources. The catalog is returned by value and
        // doesn't need the folder afterwards.
        fd::TemporaryDirectory store("discover-present-bench-feed");
        const auto feed =
            std::filesystem::path(MARIVOLT_BINARY_DIR) / "Resources" / DefaultCatalog::kFeedFolderName;
        auto loader = DiscoverCatalogV3Loader::make(DiscoverCatalogV3Endpoint::local(feed),
                                                    DiscoverCatalogV3Store(store.path()),
                                                    DiscoverCatalogV3Transport::localFetch(feed), 4);
        auto handle = core::spawnOnMain([loader]() -> core::Task<DiscoverCatalogV3Loader::Resolution> {
            auto resolve = loader->resolve();
            co_return co_await resolve;
        });
        // No application loop runs here, so the main executor is driven by hand until the task is
        // done, for 30 seconds at most.
        core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 30s);
        const auto resolution = handle.result();
        // The outcome's catalog goes first, then the resolution's own; one of the two has to be
        // present.
        return resolution.outcome ? resolution.outcome->catalog : *resolution.catalog;
    }();
    return read;
}

// ---- The page's services ----

class BenchCatalogSource final : public DiscoverCatalogSource, public platform::reactive::ObservableObject {
public:
    // Each getter and its publisher below are backed by the same field, so a read and a
    // subscription can't disagree.
    platform::reactive::Published<bool> syncing{*this, false};
    platform::reactive::Published<std::exception_ptr> syncError{*this, nullptr};
    // True from the start: the view model sees a source whose cache check is already over.
    platform::reactive::Published<bool> checked{*this, true};
    // Empty until Page::present assigns a catalog; that assignment is how a delivery is made in
    // these benchmarks.
    platform::reactive::Published<std::optional<v3::Catalog>> v3{*this, std::nullopt};

    bool isSyncingCatalog() const override { return syncing.get(); }
    platform::reactive::AnyPublisher<bool> isSyncingCatalogPublisher() const override {
        return syncing.publisher();
    }
    std::exception_ptr catalogSyncError() const override { return syncError.get(); }
    platform::reactive::AnyPublisher<std::exception_ptr> catalogSyncErrorPublisher() const override {
        return syncError.publisher();
    }
    bool hasCheckedDiscoverV3Cache() const override { return checked.get(); }
    platform::reactive::AnyPublisher<bool> hasCheckedDiscoverV3CachePublisher() const override {
        return checked.publisher();
    }
    std::optional<v3::Catalog> discoverCatalogV3() const override { return v3.get(); }
    platform::reactive::AnyPublisher<std::optional<v3::Catalog>> discoverCatalogV3Publisher() const override {
        return v3.publisher();
    }
    // Completes without doing anything, so a synchronization requested by the view model can't add
    // a delivery to the measured ones.
    core::Task<void> synchronizeCatalog(bool) override { co_return; }
};

// Everything one view model needs, with real stores in a temporary folder. The order of the
// members matters: the folder comes before the store and the defaults that lie in it, and the
// model comes after its services, so it is destroyed before them.
struct Page {
    fd::TemporaryDirectory folder{"discover-present-bench-page"};
    std::shared_ptr<DataStore> store =
        std::make_shared<DataStore>(DataStore::StorageOption::custom(folder.path() / "Store"), "Marivolt");
    fd::UserDefaults suite{"discover-present-bench", folder.path() / "defaults.plist"};
    AppPreferences preferences{suite};
    std::shared_ptr<BenchCatalogSource> source = std::make_shared<BenchCatalogSource>();
    std::shared_ptr<ProfileManager> profile = std::make_shared<ProfileManager>(nullptr, nullptr, false);
    // A manual clock that nothing here advances, so time doesn't move for the artwork sources
    // during a run.
    core::ManualClock clock;
    // The loader given here answers every request with no records, so artwork lookups finish
    // without reaching a server.
    std::shared_ptr<DiscoverCollectionArtworkSources> artwork = DiscoverCollectionArtworkSources::make(
        60, clock, [](std::vector<std::string>) -> core::Task<DiscoverRecordsByName> {
            co_return DiscoverRecordsByName{};
        });
    std::shared_ptr<DiscoverViewModel> model;
    int revision = 0;

    // The user's interests and blocked tags as the large benchmark has them, or none.
    explicit Page(bool large) {
        if (large) {
            // The interest and the blocked tag are also passed to the Python script on its command
            // line; both places have to change together.
            profile->publishInterests({*MarivoltInterest::fromRawValue("nature")});
            preferences.enableTagBlocking().set(true);
            preferences.blockedTags().set({"rain"});
        }
        DiscoverViewModel::Services services;
        services.catalog = source;
        services.profileManager = profile;
        services.router = std::make_shared<Router>(false);
        services.context = store->context();
        // The preferences and the artwork sources are passed as plain pointers to what this Page
        // owns, so the model must not be used beyond the Page's life.
        services.preferences = &preferences;
        services.artworkSources = artwork.get();
        model = DiscoverViewModel::make(services);
        // Work queued by setting up the model is finished here, so it isn't charged to the first
        // presentation.
        core::MainExecutor::shared().runUntilIdle();
    }
    // One new revision of the catalog delivered and presented; the main thread's CPU seconds.
    double present(v3::Catalog catalog) {
        // The callers pass the same catalog again and again; a new revision, "revision-1",
        // "revision-2" and so on, makes each delivery a change. The parameter is a copy made
        // before the clock is read, so copying it isn't measured here.
        catalog.revision = "revision-" + std::to_string(++revision);
        // This clock counts the CPU time of the calling thread alone: neither waiting nor work on
        // other threads is included.
        timespec start{}, end{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        source->v3 = std::move(catalog);
        // Part of the measured span, so that work the delivery queues on the main executor is
        // counted too.
        core::MainExecutor::shared().runUntilIdle();
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        // The replaced revision is freed on the pool; revisions arrive far apart, so the next
        // one is not delivered while that still runs (within ten seconds).
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The end time has already been taken, so this wait adds nothing to the result.
        while (DiscoverViewModel::releasesPending() > 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The nanosecond difference may be negative and still adds up: from 2 s 900,000,000 ns to
        // 3 s 100,000,000 ns is 1 - 0.8 = 0.2 seconds.
        return double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    }
};

// Counts a wallpaper once for each shelf that shows it. The sum is compared with Python's, so a
// difference in filtering or de-duplication that changes the number of items shows up.
std::size_t displayedItems(const DiscoverViewModel& model) {
    std::size_t n = 0;
    for (const auto& section : model.sections())
        n += section.items.size();
    return n;
}

void BM_DiscoverPresentDefaultCatalog(benchmark::State& state) {
    const auto& catalog = defaultCatalog();
    Page page(false);
    // Starts far above any real time, so the first run replaces it.
    double best = 1e9;
    for (auto _ : state) {
        const double cpu = page.present(catalog);
        best = std::min(best, cpu);
        // The reported time is the CPU time from present, not the wall time of the loop body,
        // which also holds the catalog's copy and the wait for the release. UseManualTime below
        // makes the library use this value.
        state.SetIterationTime(cpu);
    }
    state.counters["main_cpu_ms_best"] = best * 1e3;
    // The goal is only reported beside the best time; a slower run doesn't fail.
    state.counters["goal_ms"] = 4;
    state.counters["shelves"] = double(page.model->sections().size());
    state.counters["hero_items"] = double(page.model->heroItems().size());
}
BENCHMARK(BM_DiscoverPresentDefaultCatalog)->Unit(benchmark::kMillisecond)->UseManualTime();

// As above, but with the large catalog and a page that has an interest and a blocked tag, so
// selection and filtering take part.
void BM_DiscoverPresentLargeCatalog(benchmark::State& state) {
    const auto& catalog = largeCatalog().catalog;
    Page page(true);
    double best = 1e9;
    for (auto _ : state) {
        const double cpu = page.present(catalog);
        best = std::min(best, cpu);
        state.SetIterationTime(cpu);
    }
    state.counters["main_cpu_ms_best"] = best * 1e3;
    state.counters["goal_ms"] = 100;
    state.counters["shelves"] = double(page.model->sections().size());
}
// The count is fixed at ten, because an iteration costs more than its reported time: the copy and
// the wait for the release come on top.
BENCHMARK(BM_DiscoverPresentLargeCatalog)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Presents the large catalog here and in Python, and reports the ratio only when both pages agree
// in six counts. Each obstacle on the way (no interpreter, no answer, a different page) ends in a
// skip with its reason instead of a number.
void BM_DiscoverPresentLargeCatalogBesidePython(benchmark::State& state) {
    if (::access("/usr/bin/python3", X_OK) != 0) {
        state.SkipWithError("/usr/bin/python3 is not installed (scripts/setup installs it)");
        return;
    }
    const auto& large = largeCatalog();
    Page page(true);
    double ours = 1e9;
    // The registration asks for one iteration, which makes ten presentations and keeps the
    // fastest. The time the library prints covers all ten with their waits; the counters carry the
    // figures to compare.
    for (auto _ : state)
        for (int run = 0; run < 10; ++run)
            ours = std::min(ours, page.present(large.catalog));
    const auto script =
        std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/Discover/bench/present_reference.py";
    const std::string command = "/usr/bin/python3 " + script.string() + " " +
                                (large.folder.path() / "catalog.json").string() + " nature rain";
    double load = 0, python = 0;
    long hero = 0, shelves = 0, items = 0, entries = 0, collections = 0, routes = 0;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    // The script has to print exactly this order: two times in seconds, then six counts. Fewer
    // than eight readable numbers count as no answer, and a pipe that failed to open isn't read at
    // all.
    const bool answered = pipe && std::fscanf(pipe, "%lf %lf %ld %ld %ld %ld %ld %ld", &load, &python, &hero,
                                              &shelves, &items, &entries, &collections, &routes) == 8;
    if (pipe)
        ::pclose(pipe);
    if (!answered) {
        state.SkipWithError("python3 did not answer");
        return;
    }
    const auto& model = *page.model;
    // Only totals are compared, not contents. They show that both sides did the same amount of
    // work, without which the ratio would mean little.
    if (hero != long(model.heroItems().size()) || shelves != long(model.sections().size()) ||
        items != long(displayedItems(model)) || entries != long(model.modernEntries().size()) ||
        collections != long(model.collections().size()) || routes != long(model.sectionToRouteMap().size())) {
        state.SkipWithError("Python's page differs from ours");
        return;
    }
    state.counters["marivolt_main_cpu_ms"] = ours * 1e3;
    state.counters["python_present_ms"] = python * 1e3;
    // Python's time for parsing the file is shown separately and isn't part of the ratio.
    state.counters["python_json_load_ms"] = load * 1e3;
    // Below 1 means faster than Python: 0.05 s here against 0.2 s there gives 0.25.
    state.counters["time_vs_python"] = ours / python;
    state.counters["shelves"] = double(shelves);
    state.counters["collections"] = double(collections);
}
BENCHMARK(BM_DiscoverPresentLargeCatalogBesidePython)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

namespace {

// The parts of one presentation of the large catalog: copying the feed catalog (as a delivery
// does), converting it into content, and planning and publishing that content.
void BM_DiscoverPresentLargeCatalogParts(benchmark::State& state) {
    const auto& catalog = largeCatalog().catalog;
    Page page(true);
    // The same per-thread clock as in Page::present, as seconds in one number so that the marks
    // below can be subtracted.
    auto cpu = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    };
    double copy = 1e9, convert = 1e9, present = 1e9;
    for (auto _ : state) {
        double t0 = cpu();
        // The copy is itself one of the measured parts, so it must stay although the catalog could
        // be converted directly.
        std::optional<v3::Catalog> copied = catalog;
        double t1 = cpu();
        const auto content = DiscoverCatalogContent::fromCatalog(*copied);
        double t2 = cpu();
        // The content goes straight to the view model, past the catalog source and its publisher.
        // The main executor isn't run here, so work that is only queued doesn't count.
        page.model->present(content);
        double t3 = cpu();
        // Each part keeps its own minimum, possibly from different iterations, so the three
        // needn't add up to the time of any one iteration.
        copy = std::min(copy, t1 - t0);
        convert = std::min(convert, t2 - t1);
        present = std::min(present, t3 - t2);
        // The whole span from the copy to the end of the presentation. The copy and the content
        // are freed when the loop body ends, after the last mark, and so aren't counted.
        state.SetIterationTime(t3 - t0);
    }
    state.counters["copy_ms"] = copy * 1e3;
    state.counters["convert_ms"] = convert * 1e3;
    state.counters["plan_and_publish_ms"] = present * 1e3;
}
BENCHMARK(BM_DiscoverPresentLargeCatalogParts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
