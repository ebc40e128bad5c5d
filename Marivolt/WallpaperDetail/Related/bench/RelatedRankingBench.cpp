// The ranking of the related wallpapers for 200 candidates (80 from the detail screen, 120 found by
// the searches): every candidate's keywords and title normalised, scored against the wallpaper
// (shared keywords, shared title words, popularity, source position), ordered and cut to 30. Beside
// it, in the same run, Python 3 doing the same normalisation, scoring and order on the same records
// (`python_ms`, `ratio` = Python's time over ours); both must choose the same 30 (`same_order` 1).
// The goal is under 1 ms.
//
//     build/Marivolt/WallpaperDetail/Related/MarivoltRelatedMarivoltsBench
#include "Marivolt/WallpaperDetail/Related/RelatedMarivoltsViewModel.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace marivolt;
namespace fd = platform::foundation;
using Model = RelatedMarivoltsViewModel;

// Builds an in-memory record; nothing is saved to a database.
MarivoltRecord record(const std::string& name, const std::string& title, std::vector<std::string> keywords,
                      std::int64_t popularity) {
    MarivoltRecord wrapped(
        platform::cloud::Record::make(MarivoltRecord::recordType, platform::cloud::RecordID(name)));
    wrapped.setTitle(title);
    wrapped.setKeywords(std::move(keywords));
    wrapped.setPopularityScore(popularity);
    wrapped.setThumbnail(platform::cloud::Reference(platform::cloud::RecordID(name + "-thumbnail")));
    return wrapped;
}

// The catalog's shapes: keywords in mixed case with blanks, titles with punctuation and accents.
std::vector<Model::RelatedCandidate> candidates() {
    const std::vector<std::string> titles{"Ocean Bands", "Sea-Blue Waves",  "Aurora Drift",   "Café Tide",
                                          "Neon Grid",   "Deep Ocean Rift", "Rule 110 Tides", "Violet Mist"};
    const std::vector<std::vector<std::string>> keywords{
        {"Ocean ", "calm", "gradient"}, {"sea", "WAVES", "blue"},  {"aurora", "gradient", "calm"},
        {"tide", "café", "ocean"},      {"neon", "grid", "retro"}, {" deep", "ocean", "dark", "abyss"}};
    std::vector<Model::RelatedCandidate> out;
    // Titles repeat every 8 and keyword lists every 6, so a pair recurs after 24 candidates.
    // Popularity wraps at 1500 (i = 41 gives 1517 - 1500 = 17), and since 37 and 1500 share no
    // factor, all 200 values differ.
    for (int i = 0; i < 200; ++i) {
        auto r = record("candidate-" + std::to_string(i),
                        titles[std::size_t(i) % titles.size()] + " " + std::to_string(i),
                        keywords[std::size_t(i) % keywords.size()], (i * 37) % 1500);
        // Only the first 80 get a position, as if they came from the detail screen; the rest stand
        // for search results.
        std::optional<std::size_t> source;
        if (i < 80) {
            source = std::size_t(i);
        }
        out.push_back({Model::catalogItem(r), r, source});
    }
    return out;
}

std::vector<std::string> idsOf(const std::vector<MarivoltCatalogItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) {
        ids.push_back(item.marivoltId);
    }
    return ids;
}

// Scores one candidate as position, plus 5 per shared keyword, plus 1.5 per shared title word,
// plus a capped popularity part. Candidate 0, "Ocean Bands 0", gets 2.0 for its position, 10 for
// "ocean" and "calm", 1.5 for "ocean" in the title and 0 for popularity: 13.5. Ties fall to higher
// popularity, then to having a position, the lower position and input order. It prints the mean
// seconds of 500 runs on one line and the chosen names on the next, which runPython() reads in
// that order.
const char* kPython = R"(
import json, math, sys, time
data = json.load(open(sys.argv[1]))
target, candidates = data["target"], data["candidates"]
def normalized(keywords):
    out, seen = [], set()
    for k in keywords:
        k = k.strip().lower()
        if k and k not in seen:
            seen.add(k); out.append(k)
    return out
def title_words(title):
    words, word = set(), []
    for c in title.lower() + " ":
        if c.isalpha() or c.isnumeric():
            word.append(c)
        else:
            if len(word) >= 3: words.add("".join(word))
            word = []
    return words
def run():
    keys = set(normalized(target["keywords"]))
    words = title_words(target["title"])
    scored = []
    for order, c in enumerate(candidates):
        s = max(0.0, 2.0 - 0.03 * c["source"]) if c["source"] is not None else 0.0
        s += 5.0 * len(keys & set(normalized(c["keywords"])))
        s += 1.5 * len(words & title_words(c["title"]))
        s += 0.25 * min(10.0, math.log2(max(c["popularity"], 0) + 1))
        has = c["source"] is not None
        scored.append((-s, -c["popularity"], 0 if has else 1, c["source"] if has else 0, order, c["name"]))
    scored.sort()
    return [x[-1] for x in scored[:30]]
order = run()
n = 500
start = time.perf_counter()
for _ in range(n):
    run()
print((time.perf_counter() - start) / n)
print(json.dumps(order))
)";

// The time is for one ranking, not for all the repetitions, so it compares directly with the C++
// mean.
struct PythonRun {
    double seconds = 0;
    std::vector<std::string> order;
};

// Returns nothing when the interpreter is absent or the script fails. Each candidate must carry a
// record, because the loop dereferences it unchecked; candidates() always sets one.
std::optional<PythonRun> runPython(const MarivoltRecord& target,
                                   const std::vector<Model::RelatedCandidate>& all) {
    if (access("/usr/bin/python3", X_OK) != 0) {
        return std::nullopt;
    }
    fd::TemporaryDirectory folder;
    fd::Json list = fd::Json::array();
    for (const auto& c : all) {
        fd::Json item;
        item["name"] = c.item.marivoltId;
        item["title"] = c.record->title().value_or("");
        item["keywords"] = c.record->keywords();
        item["popularity"] = c.record->popularityScore();
        // A missing position becomes a JSON null, which Python reads as None. It must stay
        // distinct from 0, the best position.
        item["source"] = c.sourceIndex ? fd::Json(*c.sourceIndex) : fd::Json();
        list.push_back(item);
    }
    fd::Json data;
    data["target"]["title"] = target.title().value_or("");
    data["target"]["keywords"] = target.keywords();
    data["candidates"] = list;
    // Both streams are temporaries, destroyed at the end of their statements, so the files are
    // flushed and closed before Python opens them.
    std::ofstream(folder.path() / "data.json") << data.dump();
    std::ofstream(folder.path() / "rank.py") << kPython;
    fd::Process::Configuration configuration;
    configuration.executable = "/usr/bin/python3";
    configuration.arguments = {(folder.path() / "rank.py").string(), (folder.path() / "data.json").string()};
    const auto result = fd::Process::run(configuration);
    if (!result.termination.succeeded()) {
        return std::nullopt;
    }
    std::istringstream lines(result.output);
    PythonRun run;
    std::string orderLine;
    lines >> run.seconds;
    // Extracting the number leaves its newline behind; without dropping it, getline would return
    // an empty line instead of the names.
    lines.ignore();
    std::getline(lines, orderLine);
    run.order = fd::parseJson(orderLine).get<std::vector<std::string>>();
    return run;
}

void BM_RelatedRanking200(benchmark::State& state) {
    const auto target = record("self", "Deep Ocean Waves", {"Ocean", "calm ", "DEEP", "tide", "sea"}, 300);
    // Empty services suffice because loading is never started: only the ranking is called, and
    // make() does not look up the shared services.
    auto model = Model::make(target, {}, {});
    const auto all = candidates();
    // Ranked once outside the loop, to be compared with Python's choice.
    const auto ours = idsOf(model->rankedItems(all));
    double total = 0;
    std::int64_t iterations = 0;
    for (auto _ : state) {
        // rankedItems() takes its candidates by value, so each pass needs a fresh copy. It is made
        // before the clock starts and moved in, which keeps copying out of cpp_ms; the library's
        // own reported time still includes it.
        auto copy = all;
        const auto start = std::chrono::steady_clock::now();
        auto items = model->rankedItems(std::move(copy));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++iterations;
        benchmark::DoNotOptimize(items);
    }
    // Seconds summed over all passes become mean milliseconds: 0.4 s over 1000 passes gives 0.4.
    const double oursMs = total / static_cast<double>(iterations) * 1000;
    state.counters["cpp_ms"] = oursMs;
    // Python runs after the measured loop, on the same target and candidates. A ratio above 1
    // means the C++ ranking was faster.
    if (const auto python = runPython(target, all)) {
        state.counters["python_ms"] = python->seconds * 1000;
        state.counters["ratio"] = python->seconds * 1000 / oursMs;
        state.counters["same_order"] = python->order == ours ? 1 : 0;
    } else {
        // Marks the whole benchmark as failed, even though the C++ time was measured.
        state.SkipWithError("python3 is missing or its script failed");
    }
}
// The unit applies to the library's time columns; the counters above are already converted to
// milliseconds.
BENCHMARK(BM_RelatedRanking200)->Unit(benchmark::kMillisecond);

} // namespace
