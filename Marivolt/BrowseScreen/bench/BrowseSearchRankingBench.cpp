// The browse data source's local work on one slice of 240 wallpapers for the two-word search
// "Neon City": the search terms made from the text, every record checked against the tokens (its
// title, category, tags and keywords normalised), the matches ranked by relevance. Beside it, in
// the same run, Python 3 doing the same job on the same records: unicodedata's decomposition with
// the non-spacing marks dropped, lower-casing, punctuation (category P) as spaces, the same prefix
// and substring tests and the same order (`python_ms`, `ratio` = Python's time over ours). Both
// must rank the slice alike (`same_order` is 1). The goal is under 2 ms per slice.
//
//     build/Marivolt/BrowseScreen/MarivoltBrowseScreenBench --benchmark_filter=BrowseSearch

#include "Marivolt/BrowseScreen/BrowseDataSource.hpp"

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

// Both rankers get this same text. The script makes the phrase "neon city" and the tokens "neon"
// and "city" from it. It needs a word of two or more letters, or `terms` returns None and `run`
// fails to unpack it, and at least two tokens, or `score` gives every record 0 and only names
// decide the order.
constexpr const char* kQuery = "Neon City";

// 240 wallpapers in the catalog's shapes: a third match both words somewhere (title, tag or
// keyword), some titles carry accents and punctuation so that both normalisation paths run.
std::vector<MarivoltRecord> slice() {
    // The dash in "Café—Neon Rain" counts as punctuation, so the script normalises the title to
    // "cafe neon rain" and "neon" begins a word there.
    const std::vector<std::string> titles{"Neon City Night", "Aurora Drift",      "Café—Neon Rain",
                                          "Mandelbrot Deep", "City of Lights",    "Rule Thirty",
                                          "Sunset Haze",     "Neon Grid (Retro)", "Forêt Noire"};
    // A phrase inside one tag scores 250 in the script when the title lacks it: record 1, "Aurora
    // Drift 1", gets its place from "neon city" here.
    const std::vector<std::vector<std::string>> tags{
        {"calm"}, {"retro", "neon city"}, {"pixel"}, {"fractal"}};
    // Hyphens split keywords into words, so "city-lights" meets the token "city". Record 10
    // ("Aurora Drift 10", tag "pixel") is kept through "neon" and "city-lights", yet scores 0,
    // because no single keyword holds the whole phrase.
    const std::vector<std::vector<std::string>> keywords{{"neon", "city-lights", "night"},
                                                         {"aurora", "gradient", "calm"},
                                                         {"cellular", "automaton", "pattern"},
                                                         {"neon", "grid", "retro"},
                                                         {"cityscape", "neon-signs", "rain"}};
    // As many entries as `keywords`, so a category always comes with the same keyword row. Titles,
    // tags and keywords together repeat after 180 records (9, 4 and 5 entries).
    const std::vector<std::string> categories{"abstract", "sci-fi", "movies-tv", "landscape", "gaming"};
    std::vector<MarivoltRecord> records;
    for (int i = 0; i < 240; ++i) {
        char name[32];
        // The zero padding makes text order equal number order, which matters because the script
        // breaks equal scores by name. The names must stay unique for the two orders to be
        // comparable.
        std::snprintf(name, sizeof name, "wallpaper-%03d", i);
        MarivoltRecord record(
            platform::cloud::Record::make(MarivoltRecord::recordType, platform::cloud::RecordID(name)));
        record.setTitle(titles[i % titles.size()] + " " + std::to_string(i));
        record.setCategoryIdentifier(categories[i % categories.size()]);
        record.setTags(tags[i % tags.size()]);
        record.setKeywords(keywords[i % keywords.size()]);
        records.push_back(record);
    }
    return records;
}

// Makes the terms anew on each call, so the timed work includes them, then filters before ranking.
// Returns record names, best first, the same form as the script's list.
std::vector<std::string> ranked(const BrowseDataSource& source, const std::vector<MarivoltRecord>& records) {
    const auto terms = searchTerms(std::string(kQuery));
    std::vector<std::string> names;
    for (const auto& record : source.rankedForSearch(source.keptByLocalFilters(records, terms), terms))
        names.push_back(record.recordID().recordName);
    return names;
}

// Prints two lines that `runPython` reads in this order: the mean seconds of one run, then the
// names as JSON. Loading the records and the first run stay outside the timing. Scores are negated
// so that an ascending sort puts the highest first, with equal scores in name order.
const char* kPython = R"(
import json, sys, time, unicodedata
records = json.load(open(sys.argv[1]))
query = sys.argv[2]
STOP = {"the", "and", "a", "of", "to", "in", "on", "for", "with", "by"}

def normalized(text):
    text = unicodedata.normalize("NFD", text)
    text = "".join(c for c in text if unicodedata.category(c) != "Mn")
    text = unicodedata.normalize("NFC", text).lower()
    text = "".join(" " if unicodedata.category(c).startswith("P") else c for c in text)
    return " ".join(text.split())

def terms(query):
    phrase = normalized(query)
    words = [w for w in phrase.split() if len(w) > 1]
    if not words:
        return None
    tokens = [w for w in words if w not in STOP] or words
    return phrase, list(dict.fromkeys(tokens))

def searchable(r):
    words = []
    for text in ([r["title"]] if r["title"] is not None else []) + ([r["category"]] if r["category"] is not None else []) + r["tags"] + r["keywords"]:
        words += normalized(text).split()
    return list(dict.fromkeys(words))

def every_token_begins(words, tokens):
    return all(any(w.startswith(t) for w in words) for t in tokens)

def score(r, phrase, tokens):
    if len(tokens) < 2:
        return 0
    title = normalized(r["title"] or "")
    tags = [normalized(t) for t in r["tags"]]
    if phrase in title: return 300
    if any(phrase in t for t in tags): return 250
    if any(phrase in normalized(k) for k in r["keywords"]): return 200
    if every_token_begins(title.split(), tokens): return 150
    tag_words = [w for t in tags for w in t.split()]
    if tag_words and every_token_begins(tag_words, tokens): return 100
    return 0

def run():
    phrase, tokens = terms(query)
    kept = [r for r in records if every_token_begins(searchable(r), tokens)]
    scored = [(-score(r, phrase, tokens), r["name"]) for r in kept]
    scored.sort()
    return [name for _, name in scored]

order = run()
n = 200
start = time.perf_counter()
for _ in range(n):
    run()
print((time.perf_counter() - start) / n)
print(json.dumps(order))
)";

// `seconds` is the mean for one ranking of the slice, not the total of the script's 200 runs.
struct PythonRun {
    double seconds = 0;
    std::vector<std::string> order;
};

// Gives nullopt when the interpreter can't be executed or the script ends in failure, which the
// caller reports as a skipped benchmark.
std::optional<PythonRun> runPython(const std::vector<MarivoltRecord>& records) {
    if (access("/usr/bin/python3", X_OK) != 0)
        return std::nullopt;
    fd::TemporaryDirectory folder;
    fd::Json list = fd::Json::array();
    for (const auto& record : records) {
        fd::Json item;
        item["name"] = record.recordID().recordName;
        // An absent title or category is still written, as null, since the script indexes both
        // keys directly and tests them for None.
        item["title"] = record.title() ? fd::Json(*record.title()) : fd::Json();
        item["category"] = record.categoryIdentifier() ? fd::Json(*record.categoryIdentifier()) : fd::Json();
        item["tags"] = record.tags();
        item["keywords"] = record.keywords();
        list.push_back(item);
    }
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before Python opens them.
    std::ofstream(folder.path() / "records.json") << list.dump();
    std::ofstream(folder.path() / "rank.py") << kPython;
    fd::Process::Configuration configuration;
    configuration.executable = "/usr/bin/python3";
    configuration.arguments = {(folder.path() / "rank.py").string(),
                               (folder.path() / "records.json").string(), kQuery};
    const auto result = fd::Process::run(configuration);
    if (!result.termination.succeeded())
        return std::nullopt;
    std::istringstream lines(result.output);
    PythonRun run;
    std::string orderLine;
    lines >> run.seconds;
    // `>>` stops before the newline. Without dropping it, `getline` would return an empty line
    // instead of the JSON list.
    lines.ignore();
    std::getline(lines, orderLine);
    run.order = fd::Json::parse(orderLine).get<std::vector<std::string>>();
    return run;
}

void BM_BrowseSearchSlice(benchmark::State& state) {
    fd::TemporaryDirectory folder;
    AppPreferences preferences(fd::UserDefaults("browse-bench", folder.path() / "defaults.plist"));
    // The source is handed the address of `preferences`, which is declared earlier and therefore
    // destroyed later.
    auto source = BrowseDataSource::make(std::string(kQuery), std::nullopt, {}, {}, {}, {}, {},
                                         BrowseSortOption::mostRecent, {nullptr, &preferences});
    const auto records = slice();
    // Ranked once before the loop, as the order to compare with Python's and the number of
    // matches.
    const auto ours = ranked(*source, records);
    double total = 0;
    std::int64_t iterations = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto names = ranked(*source, records);
        // Only the call to `ranked` lies between the two clock readings; `names` is freed after
        // them.
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++iterations;
        benchmark::DoNotOptimize(names);
    }
    // Seconds per slice turned into milliseconds: 0.3 s over 200 iterations gives 1.5.
    const double oursMs = total / static_cast<double>(iterations) * 1000;
    state.counters["matches"] = static_cast<double>(ours.size());
    state.counters["cpp_ms"] = oursMs;
    // Python starts only after the timed loop, so it doesn't compete with it. At 12 ms against our
    // 1.5 ms the ratio is 8; above 1 means ours is faster.
    if (const auto python = runPython(records)) {
        state.counters["python_ms"] = python->seconds * 1000;
        state.counters["ratio"] = python->seconds * 1000 / oursMs;
        // Equal only if both lists have the same length and the same name at each place, ties
        // included.
        state.counters["same_order"] = python->order == ours ? 1 : 0;
    } else {
        state.SkipWithError("python3 is missing or its script failed");
    }
}
BENCHMARK(BM_BrowseSearchSlice)->Unit(benchmark::kMillisecond);

} // namespace
