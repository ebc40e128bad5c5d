// Validation throughput of a whole Discover feed at the format's limits: a manifest of 200
// entries (wallpaper shelves of 200 items, card shelves of 24 collections, collection shelves of
// 100 members), every section document padded to just under 600,000 bytes, about 120 MB in all.
// The assembly hashes each document and reads it once into a document's nodes, which the rules and
// the typed decode read.
// Beside it, in the same run, Python does the least of that work over the same files: hashlib's
// SHA-256 of each document and two json.loads of it.
#include "MarivoltKit/DiscoverFeed/DiscoverFeedSections.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverFeedValidation.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/JsonDocument.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace marivolt::DiscoverCatalogV3;
namespace fd = platform::foundation;

namespace {

// Builds a synthetic feed near the size limits and times its assembly alone, beside Python, and
// stage by stage. Small builders make media references, items and collections; a section combines
// them, and a padding step stretches it towards the byte ceiling. The finished feed is kept both
// in memory, for the C++ code, and as files, for Python, so both sides work on the same bytes. It
// is a function-local static that the benchmarks request before their timed loops, because
// generating it is itself heavy work.
fd::Json mediaRef(const std::string& id) {
    return {{"id", id}, {"checksum", std::string(64, 'd')}, {"size", 4096}};
}

// The padding goes into the description as ASCII letters, so each one adds exactly one byte to the
// written JSON. The calculation in paddedSection depends on that.
fd::Json item(const std::string& id, std::size_t padding) {
    return {{"id", id},
            {"version", 4},
            {"title", "A title " + id},
            {"details", "4K · 30 s"},
            {"description", std::string(padding, 'x')},
            {"category", "nature"},
            {"tags", {"calm", "forest", "morning"}},
            {"keywords", {"tree", "fog"}},
            {"colors", {"#223344", "#aabbcc"}},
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
            {"link", {{"url", "https://example.com/" + id}, {"title", "Site"}}},
            {"authorId", "author-1"},
            {"media",
             {{"thumbnail", mediaRef(id + "-t")},
              {"largeThumbnail", mediaRef(id + "-lt")},
              {"preview", mediaRef(id + "-p")},
              {"largePreview", nullptr},
              {"video", mediaRef(id + "-v")}}}};
}

// As in item, the description takes the padding byte for byte. The members are identifiers only;
// their items, where a shelf has them, are added by the caller.
fd::Json collection(const std::string& identifier, const std::vector<std::string>& members,
                    std::size_t padding) {
    return {{"identifier", identifier},
            {"recordName", "collection-" + identifier},
            {"title", "Collection " + identifier},
            {"description", std::string(padding, 'y')},
            {"artworkSourceId", "art-" + identifier},
            {"marivoltIds", members},
            {"media",
             {{"thumbnail", mediaRef(identifier + "-thumb")},
              {"largeThumbnail", mediaRef(identifier + "-large")},
              {"preview", mediaRef(identifier + "-preview")}}}};
}

// Section `index`: four of five are wallpaper shelves, then card and collection shelves in turn.
fd::Json section(int index, std::size_t padding) {
    // The identifier must match the one that feed() puts in the manifest entry and in the page's
    // list for the same index.
    const std::string id = "section-" + std::to_string(index);
    fd::Json s = {{"schema", sectionSchema},
                  {"version", 3},
                  {"id", id},
                  {"title", "Shelf " + std::to_string(index)},
                  {"detail", nullptr},
                  {"afterOrdinaryShelfCount", nullptr},
                  {"items", fd::Json::array()},
                  {"collections", fd::Json::array()}};
    // The last digit of the index decides the kind: 4 gives cards, 9 gives a collection shelf, and
    // the others give wallpapers. Over 200 sections that is 160 wallpaper, 20 card and 20
    // collection shelves, and each page of ten has 8, 1 and 1 of them.
    if (index % 5 != 4) {
        s["kind"] = "wallpapers";
        // Section 0 gets the hero style because the manifest names section-0 as its hero.
        s["style"] = index == 0 ? "hero" : "regular";
        s["detail"] = {{"route", "/browse?category=nature&sort=mostRecent"}, {"title", "See all"}};
        for (int i = 0; i < 200; ++i)
            s["items"].push_back(item(id + "-wp-" + std::to_string(i), padding));
    } else if (index % 10 == 4) {
        s["kind"] = s["style"] = "collectionCards";
        for (int c = 0; c < 24; ++c) {
            const std::string identifier = "c" + std::to_string(index) + "-" + std::to_string(c);
            s["collections"].push_back(
                collection(identifier, {identifier + "-a", identifier + "-b"}, padding));
        }
    } else {
        s["kind"] = s["style"] = "collectionWallpapers";
        // Keeps the position below 100: section 9 gives 9, and section 109 gives 9 again.
        s["afterOrdinaryShelfCount"] = index % 100;
        std::vector<std::string> members;
        for (int i = 0; i < 100; ++i)
            members.push_back(id + "-member-" + std::to_string(i));
        // The collection lists the same 100 identifiers, in the same order, as the items added
        // below. Its own padding is 0 because paddedSection divides the spare bytes among the
        // items of this kind of shelf.
        s["collections"].push_back(collection("c" + std::to_string(index), members, 0));
        for (const auto& member : members)
            s["items"].push_back(item(member, padding));
    }
    return s;
}

// The body of section `index`, padded so that it is just under the ceiling.
fd::Data paddedSection(int index) {
    // Measures the section once without padding, then builds it again with the spare bytes shared
    // out. With a ceiling of 600,000 and a bare size of 239,000, a wallpaper shelf has 360,000
    // bytes to spare, or 1,800 for each of its 200 items. The division rounds down, so the result
    // stays at or below the target. The subtraction is unsigned and needs a bare size no larger
    // than the target.
    const fd::Json bare = section(index, 0);
    const std::size_t bareSize = fd::writeJsonData(bare).size();
    // Counts the elements that take padding: 24 collections on a card shelf, which has no items,
    // and otherwise the 200 or 100 items.
    const std::size_t elements = bare["items"].empty() ? bare["collections"].size() : bare["items"].size();
    const std::size_t target = maxSectionBytes - 1000;
    return fd::writeJsonData(section(index, (target - bareSize) / elements));
}

// The digest of a body is its key in the documents, its file name and the sha256 of its manifest
// entry. The total covers the section bodies and the manifest.
struct Feed {
    fd::TemporaryDirectory folder{"feed-bench"};
    fd::Data manifest;
    SectionDocuments documents;
    std::size_t totalBytes = 0;
};

// The static keeps the temporary folder alive until the process ends, so the files are still there
// when Python reads them.
const Feed& feed() {
    static const Feed feed = [] {
        Feed f;
        fd::Json pages = fd::Json::array();
        fd::Json entries = fd::Json::array();
        std::filesystem::create_directories(f.folder.path() / "sections");
        for (int p = 0; p < 20; ++p) {
            fd::Json sections = fd::Json::array();
            for (int s = 0; s < 10; ++s) {
                // Numbers the sections through all pages: page 3, position 4 is section 34, a card
                // shelf.
                const int index = p * 10 + s;
                const fd::Data body = paddedSection(index);
                // The digest is taken over the final padded bytes, and the same bytes are written
                // and stored. A change to the body after this line would break its match with the
                // entry.
                const std::string digest = sha256Hex(body);
                const std::string id = "section-" + std::to_string(index);
                sections.push_back(id);
                entries.push_back({{"id", id},
                                   {"sha256", digest},
                                   {"bytes", body.size()},
                                   {"kind", section(index, 0)["kind"]}});
                // The temporary stream closes at the end of the statement, so the file is complete
                // before anything reads it.
                std::ofstream(f.folder.path() / "sections" / (digest + ".json"), std::ios::binary)
                    .write(reinterpret_cast<const char*>(body.data()),
                           static_cast<std::streamsize>(body.size()));
                f.totalBytes += body.size();
                f.documents.emplace(digest, body);
            }
            pages.push_back({{"id", "page-" + std::to_string(p)},
                             {"title", "Page " + std::to_string(p)},
                             {"symbol", "sparkles"},
                             {"localizedTitleKey", "discover.page." + std::to_string(p)},
                             {"interests", {"animals", "nature", "space"}},
                             {"sections", sections}});
        }
        f.manifest = fd::writeJsonData({{"schema", manifestSchema},
                                        {"version", 3},
                                        {"hero", {{"section", "section-0"}, {"limit", 20}}},
                                        {"pages", pages},
                                        {"sections", entries}});
        std::ofstream(f.folder.path() / "catalog.json", std::ios::binary)
            .write(reinterpret_cast<const char*>(f.manifest.data()),
                   static_cast<std::streamsize>(f.manifest.size()));
        f.totalBytes += f.manifest.size();
        return f;
    }();
    return feed;
}

// The catalog is a temporary, so destroying it falls inside the measured time. The feed must exist
// before the first call, because it is requested after the clock has started.
double assemblySeconds() {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Catalog::make(feed().manifest, feed().documents));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Python's best of three passes over the same files: each document read, hashed and parsed twice.
double pythonSeconds() {
    // The shell gets the script in single quotes, so the Python code may use double quotes only.
    // The documents are loaded into memory before the clock starts, which leaves file reading out
    // of Python's time.
    const std::string command = "/usr/bin/python3 -c 'import glob, hashlib, json, sys, time\n"
                                "paths = [sys.argv[1] + \"/catalog.json\"] + sorted(glob.glob(sys.argv[1] + "
                                "\"/sections/*.json\"))\n"
                                "docs = [open(p, \"rb\").read() for p in paths]\n"
                                "best = None\n"
                                "for _ in range(3):\n"
                                "    start = time.perf_counter()\n"
                                "    for d in docs:\n"
                                "        hashlib.sha256(d).hexdigest(); json.loads(d); json.loads(d)\n"
                                "    t = time.perf_counter() - start\n"
                                "    best = t if best is None else min(best, t)\n"
                                "print(best)' " +
                                feed().folder.path().string();
    double seconds = 0;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    // A failed start or output that is not a number gives 0, which the caller takes as no answer.
    // The read waits until the script prints its result.
    if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1)
        seconds = 0;
    if (pipe != nullptr)
        ::pclose(pipe);
    return seconds;
}

void BM_AssembleFeedAtLimits(benchmark::State& state) {
    (void)feed();
    for (auto _ : state)
        benchmark::DoNotOptimize(Catalog::make(feed().manifest, feed().documents));
    // Bytes are counted with the manifest included, as the assembly reads it too.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed().totalBytes));
    state.counters["feed_MB"] = static_cast<double>(feed().totalBytes) / 1e6;
}
BENCHMARK(BM_AssembleFeedAtLimits)->Unit(benchmark::kMillisecond)->Iterations(3);

// One run of both, best of three each: the MB/s of our assembly and of Python's hashing and two
// parses, and how many times Python's time ours is.
void BM_AssembleFeedBesidePython(benchmark::State& state) {
    if (::access("/usr/bin/python3", X_OK) != 0) {
        state.SkipWithError("/usr/bin/python3 is not installed (scripts/setup installs it)");
        return;
    }
    (void)feed();
    double ours = 0;
    double python = 0;
    for (auto _ : state) {
        // The list runs the assembly three times and keeps the fastest, to match the best of three
        // that the script prints.
        ours = std::min({assemblySeconds(), assemblySeconds(), assemblySeconds()});
        python = pythonSeconds();
    }
    // Tested before the divisions below, since a Python time of 0 would make the rate and the
    // ratio meaningless.
    if (python <= 0) {
        state.SkipWithError("python3 did not answer");
        return;
    }
    const double megabytes = static_cast<double>(feed().totalBytes) / 1e6;
    state.counters["feed_MB"] = megabytes;
    state.counters["marivolt_MBps"] = megabytes / ours;
    state.counters["python_MBps"] = megabytes / python;
    // Below 1 means the assembly is faster: 0.5 s against 2 s gives 0.25, and for a feed of 120 MB
    // the rates would be 240 and 60 MB/s.
    state.counters["time_vs_python"] = ours / python;
}
BENCHMARK(BM_AssembleFeedBesidePython)->Unit(benchmark::kMillisecond)->Iterations(1);

// Where the assembly's time goes, stage by stage over every section of the feed (best of three
// each): the digest, then for each section in turn its reading into the document's nodes, the
// rules and the typed decode over them. Beside them, the way through `Json` values the assembly
// took before: the parse into values and freeing them.
void BM_AssemblyStages(benchmark::State& state) {
    const Feed& f = feed();
    const Manifest manifest = decodeManifest(f.manifest);
    const auto entries = manifest.supportedSectionEntries();
    using Clock = std::chrono::steady_clock;
    // Runs the work three times and returns the fastest time in milliseconds, despite the name.
    // The starting value of 1e9 seconds merely has to exceed a real run.
    const auto seconds = [](auto&& work) {
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            const auto start = Clock::now();
            work();
            best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        }
        return best * 1000;
    };
    for (auto _ : state) {
        state.counters["hash_ms"] = seconds([&] {
            for (const auto& entry : entries)
                verifySectionBody(f.documents.at(entry.sha256), entry);
        });
        // One document serves all sections in turn, so a section is checked and decoded before the
        // next one is read into it.
        fd::JsonDocument document;
        double read = 1e9, rules = 1e9, decode = 1e9;
        for (int round = 0; round < 3; ++round) {
            Clock::duration reading{}, checking{}, decoding{};
            for (const auto& entry : entries) {
                // Neighbouring stages share a clock reading, so no time falls between them. The
                // decoded value is a temporary, and its destruction counts as decoding.
                const auto start = Clock::now();
                const fd::JsonNode& object = jsonObject(document, f.documents.at(entry.sha256));
                const auto readDone = Clock::now();
                validateSectionObject(object, entry);
                const auto checked = Clock::now();
                benchmark::DoNotOptimize(decodeCheckedSectionValue(object, entry.id));
                reading += readDone - start;
                checking += checked - readDone;
                decoding += Clock::now() - checked;
            }
            const auto ms = [](Clock::duration d) {
                return std::chrono::duration<double, std::milli>(d).count();
            };
            // The minimum is taken for each stage separately, so the three figures may come from
            // different rounds and need not add up to the time of one round.
            read = std::min(read, ms(reading));
            rules = std::min(rules, ms(checking));
            decode = std::min(decode, ms(decoding));
        }
        state.counters["read_ms"] = read;
        state.counters["rules_ms"] = rules;
        state.counters["decode_ms"] = decode;

        // Sized beforehand so that the parse assigns into existing slots. From the second round
        // on, an assignment also frees the value of the round before, so the first round alone
        // times pure parsing.
        std::vector<fd::Json> objects(entries.size());
        state.counters["json_parse_ms"] = seconds([&] {
            for (std::size_t i = 0; i < entries.size(); ++i)
                objects[i] = jsonObject(f.documents.at(entries[i].sha256));
        });
        // Frees the values left by the last parsing round. This is a single measurement, not a
        // best of three, as the values are gone afterwards.
        const auto start = Clock::now();
        objects.clear();
        state.counters["json_free_ms"] =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
}
BENCHMARK(BM_AssemblyStages)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
