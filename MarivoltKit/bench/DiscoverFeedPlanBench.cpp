// The Discover content and plan at the feed's limits, as the Discover page computes them on the
// main thread at every catalog change: 200 sections (180 wallpaper shelves of 200 items that
// overlap their neighbours by 50, 20 card shelves of 24 collections) on 20 pages, two thirds of
// them selected by the user's interests, one tag blocked. Beside it, in the same run, Python
// json.loads the same catalog and computes the same page selection, placement set, tag
// filtering, priorities, hero and seen sets; both answers are compared.
#include "MarivoltKit/DiscoverFeed/DiscoverFeedPlan.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

using namespace marivolt;
namespace v3 = marivolt::DiscoverCatalogV3;
namespace fd = platform::foundation;

namespace {

// A reference with short filler values, since the plan benchmarks hand over decoded values and no
// media is fetched here.
fd::Json mediaRef(const std::string& id) {
    return {{"id", id}, {"checksum", "sum"}, {"size", 4096}};
}

// The body depends only on the number, so two shelves that hold the same number hold the same
// wallpaper under the same id. That is what gives the seen sets duplicates to remove.
fd::Json item(int number) {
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

// The first two ids are the ones the Python plan ranks specially: discover_trending goes first and
// discover_new last, with all others between them in page order. Both fall on page 0, which lists
// no interests and is therefore selected for every user.
std::string sectionID(int index) {
    return index == 0   ? "discover_trending"
           : index == 1 ? "discover_new"
                        : "section-" + std::to_string(index);
}

// Both arrays start empty and only the one that fits the kind is filled, so a card section has no
// items and a wallpapers section has no collections.
fd::Json section(int index) {
    fd::Json s = {{"schema", v3::sectionSchema}, {"version", 3},
                  {"id", sectionID(index)},      {"title", "Shelf " + std::to_string(index)},
                  {"detail", nullptr},           {"afterOrdinaryShelfCount", nullptr},
                  {"items", fd::Json::array()},  {"collections", fd::Json::array()}};
    // Indexes 9, 19, up to 199 become card shelves, which is the last section of each page of ten.
    if (index % 10 == 9) {
        s["kind"] = s["style"] = "collectionCards";
        for (int c = 0; c < 24; ++c) {
            // The section index is part of the identifier, so collections stay distinct across
            // shelves: c9-0 and c19-0, for example.
            const std::string identifier = "c" + std::to_string(index) + "-" + std::to_string(c);
            s["collections"].push_back({{"identifier", identifier},
                                        {"recordName", "collection-" + identifier},
                                        {"title", "Collection"},
                                        {"description", ""},
                                        {"artworkSourceId", "art"},
                                        {"marivoltIds", {identifier + "-a", identifier + "-b"}},
                                        {"media",
                                         {{"thumbnail", mediaRef(identifier + "-t")},
                                          {"largeThumbnail", mediaRef(identifier + "-l")},
                                          {"preview", nullptr}}}});
        }
    } else {
        s["kind"] = "wallpapers";
        s["style"] = "regular";
        // Windows start 150 apart and are 200 long: section 2 holds 300 to 499 and section 3 holds
        // 450 to 649, sharing 450 to 499. A shelf next to a card section has no neighbour on that
        // side to share with. The highest number reached is 198 * 150 + 199 = 29899.
        for (int i = 0; i < 200; ++i)
            s["items"].push_back(item((index * 150 + i) % 30000));
    }
    return s;
}

// The same interest and blocked word are written as literals in the Python script. Change them in
// both places, or the two plans will be computed from different input and their counts may no
// longer agree.
const std::unordered_set<std::string> kInterests{"nature"};
const std::unordered_set<std::string> kBlocked{"rain"};

// Keeps the folder together with the decoded catalog, because catalog.json and the script have to
// exist for as long as Python may read them.
struct Fixture {
    fd::TemporaryDirectory folder{"plan-bench"};
    v3::Catalog catalog;
};

// Builds the catalog once and keeps it in two forms made from the same JSON values: decoded for
// the C++ plan and as catalog.json for Python. A change to the generated data thus reaches both
// sides at once. The benchmarks call this before their timed loops, so the building is not
// measured.
const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture out;
        fd::Json pages = fd::Json::array();
        fd::Json entries = fd::Json::array();
        fd::Json sections = fd::Json::object();
        for (int p = 0; p < 20; ++p) {
            fd::Json ids = fd::Json::array();
            for (int s = 0; s < 10; ++s) {
                const int index = p * 10 + s;
                const fd::Json body = section(index);
                ids.push_back(sectionID(index));
                // The checksum and size are filler and don't describe the body, which is decoded
                // directly from its JSON value below. The kind is read from the body so that the
                // entry can't disagree with it.
                entries.push_back({{"id", sectionID(index)},
                                   {"sha256", std::string(64, 'a')},
                                   {"bytes", 2},
                                   {"kind", body["kind"]}});
                out.catalog.sections.emplace(sectionID(index), v3::decodeSectionValue(body));
                // Keyed by id, since the script looks up each section that a page lists by that
                // id.
                sections[sectionID(index)] = body;
            }
            // Interests follow p % 3: none, "nature" or "space". With "nature" as the user's
            // interest, the 7 pages without interests and the 7 with "nature" are selected and the
            // 6 with "space" are not. That leaves 140 sections, 126 of them wallpaper shelves.
            pages.push_back({{"id", "page-" + std::to_string(p)},
                             {"title", ""},
                             {"symbol", ""},
                             {"localizedTitleKey", ""},
                             {"interests", p % 3 == 0   ? fd::Json::array()
                                           : p % 3 == 1 ? fd::Json{"nature"}
                                                        : fd::Json{"space"}},
                             {"sections", ids}});
        }
        // The hero is section-5, on page 0 and so selected, with items 750 to 949. Since 765 is a
        // multiple of 17 and blocked, Python's 20 hero items are 750 to 764 and 766 to 770.
        const fd::Json manifest = {{"schema", v3::manifestSchema},
                                   {"version", 3},
                                   {"hero", {{"section", "section-5"}, {"limit", 20}}},
                                   {"pages", pages},
                                   {"sections", entries}};
        out.catalog.manifest = v3::decodeManifestValue(manifest);
        out.catalog.revision = std::string(64, '0');
        const fd::Data file = fd::writeJsonData({{"manifest", manifest}, {"sections", sections}});
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any reader opens the file.
        std::ofstream(out.folder.path() / "catalog.json", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        return out;
    }();
    return f;
}

// Gives each benchmark the same interests and blocked words. The callback answers nullopt for
// every item, and the Python plan has no counterpart to it.
DiscoverFeedPlan planOf(const DiscoverCatalogContent& content) {
    return DiscoverFeedPlan::make(content, kInterests, kBlocked,
                                  [](const MarivoltCatalogItem&) { return std::nullopt; });
}

// Measures the first of the two stages alone, from decoded catalog to content, without JSON
// parsing.
void BM_DiscoverContentFromCatalog(benchmark::State& state) {
    const auto& catalog = fixture().catalog;
    for (auto _ : state)
        benchmark::DoNotOptimize(DiscoverCatalogContent::fromCatalog(catalog));
}
BENCHMARK(BM_DiscoverContentFromCatalog)->Unit(benchmark::kMillisecond);

void BM_DiscoverPlanFromContent(benchmark::State& state) {
    // Content is made once outside the loop, so only the second stage is timed.
    const auto content = DiscoverCatalogContent::fromCatalog(fixture().catalog);
    for (auto _ : state)
        benchmark::DoNotOptimize(planOf(content));
}
BENCHMARK(BM_DiscoverPlanFromContent)->Unit(benchmark::kMillisecond);

// Python's plan over the same catalog: the best of ten, after one json.load (timed apart).
const char* kPythonPlan = R"PY(
import json, sys, time
start = time.perf_counter()
cat = json.load(open(sys.argv[1]))
load = time.perf_counter() - start
interests, blocked = {"nature"}, {"rain"}
kinds = {"wallpapers", "collectionCards", "collectionWallpapers"}
def plan():
    placements, shelves = set(), []
    for page in cat["manifest"]["pages"]:
        wanted = set(page["interests"])
        if wanted and not (wanted & interests):
            continue
        for sid in page["sections"]:
            s = cat["sections"].get(sid)
            if s is None or s["kind"] not in kinds:
                continue
            pid = page["id"] + "|" + sid
            if pid in placements:
                raise ValueError(pid)
            placements.add(pid)
            if s["kind"] == "wallpapers":
                items = [i for i in s["items"] if not any(t.lower() in blocked for t in i["keywords"])]
                if items:
                    shelves.append((pid, s["id"], s["title"], items))
    priority = lambda sh: 0 if sh[1] == "discover_trending" else 2 if sh[1] == "discover_new" else 1
    ordered = sorted(shelves, key=priority)
    hero, heroShelf, limit = cat["manifest"]["hero"], None, 10
    if hero:
        heroShelf = next((sh for sh in shelves if sh[1] == hero["section"]), None)
        if heroShelf:
            limit = hero["limit"]
    if heroShelf is None and ordered:
        heroShelf = ordered[0]
    taken, heroItems = set(), []
    for i in (heroShelf[3] if heroShelf else []):
        if len(heroItems) >= limit:
            break
        if i["id"] not in taken:
            taken.add(i["id"])
            heroItems.append(i)
    seen, shown = set(taken), []
    for sh in ordered:
        new = [i for i in sh[3] if i["id"] not in seen and not seen.add(i["id"])]
        cut = new[:30 if sh[1] == "discover_new" else 20]
        if len(cut) >= 10:
            shown.append((sh[0], len(cut)))
    return len(heroItems), len(shelves), sum(n for _, n in shown), len(shown)
best = None
for _ in range(10):
    start = time.perf_counter()
    result = plan()
    t = time.perf_counter() - start
    best = t if best is None else min(best, t)
print(load, best, *result)
)PY";

// Times our content and plan, then runs the script once as a child process and reads its one line
// of output. The figures are published only after the counts of both plans agree, so a ratio is
// never reported for two different answers.
void BM_DiscoverContentAndPlanBesidePython(benchmark::State& state) {
    // Checked before the fixture is requested, so a machine without the interpreter doesn't build
    // the catalog for this benchmark.
    if (::access("/usr/bin/python3", X_OK) != 0) {
        state.SkipWithError("/usr/bin/python3 is not installed (scripts/setup installs it)");
        return;
    }
    const auto& f = fixture();
    const auto script = f.folder.path() / "plan.py";
    std::ofstream(script) << kPythonPlan;
    // A starting value far above any real run, so the first measured time replaces it.
    double ours = 1e9;
    // Declared outside the loop because the last plan is compared with Python's counts afterwards.
    DiscoverFeedPlan result;
    for (auto _ : state) {
        // Ten runs with the shortest kept, as the script does for its own plan. The benchmark is
        // registered with one iteration, so the repetition has to happen here.
        for (int run = 0; run < 10; ++run) {
            const auto start = std::chrono::steady_clock::now();
            // Both stages are inside the timed span. From the second run on, so is the replacement
            // of the previous plan.
            result = planOf(DiscoverCatalogContent::fromCatalog(f.catalog));
            ours = std::min(ours,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    const std::string command =
        "/usr/bin/python3 " + script.string() + " " + (f.folder.path() / "catalog.json").string();
    double load = 0, python = 0;
    long heroCount = 0, shelves = 0, shownItems = 0, shownShelves = 0;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    // The order must match the script's final print: load time, best plan time, hero items,
    // filtered shelves, shown items, shown shelves. Requiring all six fields turns a failed start,
    // a Python exception or partial output into a reported error; a null pipe stops the test
    // before fscanf is reached.
    const bool answered = pipe && std::fscanf(pipe, "%lf %lf %ld %ld %ld %ld", &load, &python, &heroCount,
                                              &shelves, &shownItems, &shownShelves) == 6;
    // Closed on both outcomes, and pclose also waits for the child to end.
    if (pipe)
        ::pclose(pipe);
    if (!answered) {
        state.SkipWithError("python3 did not answer");
        return;
    }
    // Python reports the shown items as one sum over its shelves, so ours are added up the same
    // way.
    std::size_t ourShownItems = 0;
    for (const auto& shelf : result.displayedShelves)
        ourShownItems += shelf.items.size();
    // Compares four counts, not the ids behind them. For this fixture Python arrives at 20 hero
    // items and 126 filtered shelves. All 126 are shown, 125 with 20 items and discover_new with
    // 30, which makes 2530 shown items.
    if (heroCount != static_cast<long>(result.heroItems.size()) ||
        shelves != static_cast<long>(result.filteredShelves.size()) ||
        shownItems != static_cast<long>(ourShownItems) ||
        shownShelves != static_cast<long>(result.displayedShelves.size())) {
        state.SkipWithError("Python's plan differs from ours");
        return;
    }
    // Times are held in seconds and shown in milliseconds.
    state.counters["marivolt_ms"] = ours * 1e3;
    state.counters["python_plan_ms"] = python * 1e3;
    state.counters["python_json_load_ms"] = load * 1e3;
    // Below 1 means our plan was faster. Python's load time is left out of the ratio because our
    // side also starts from a catalog already decoded.
    state.counters["time_vs_python_plan"] = ours / python;
    // The share of a 16 ms frame that the work takes: 8 ms would give 0.5, and a value above 1
    // means it doesn't fit in one frame.
    state.counters["frames_of_16ms"] = ours / 0.016;
    state.counters["displayed_shelves"] = static_cast<double>(shownShelves);
}
BENCHMARK(BM_DiscoverContentAndPlanBesidePython)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
