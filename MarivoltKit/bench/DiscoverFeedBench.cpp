// The Discover feed's documents at their ceilings: the manifest pipeline on a manifest of about
// 60 KiB, and the typed decode of a section of 200 items, each beside a bare parse of the same
// bytes (the floor: the pipeline parses the manifest twice, once for the rules and once typed).
#include "MarivoltKit/DiscoverFeed/DiscoverFeedValidation.hpp"

#include "Platform/foundation/Json.hpp"

#include <benchmark/benchmark.h>

using namespace marivolt::DiscoverCatalogV3;
namespace fd = platform::foundation;

namespace {

// Builds the document once, in a function-local static, and gives the same bytes to both manifest
// benchmarks, so their times and byte rates can be set side by side. The loops make 32 pages of 6
// sections, 192 in all, and each id goes both into its page's list and into the manifest's table
// of sections, so no page names a section that the table lacks.
const fd::Data& manifestBytes() {
    static const fd::Data bytes = [] {
        fd::Json pages = fd::Json::array();
        fd::Json entries = fd::Json::array();
        for (int p = 0; p < 32; ++p) {
            fd::Json sections = fd::Json::array();
            for (int s = 0; s < 6; ++s) {
                // Numbering runs on across pages, which keeps ids unique: page 0 holds section-0
                // to section-5, and page 31 with s = 5 ends at 31 * 6 + 5 = 191.
                const std::string id = "section-" + std::to_string(p * 6 + s);
                sections.push_back(id);
                // The kind depends on s alone: s = 0 and s = 3 give cards, so each page has 2 card
                // sections and 4 of wallpapers, 64 and 128 over the whole manifest.
                entries.push_back({{"id", id},
                                   {"sha256", std::string(64, 'c')},
                                   {"bytes", 250000},
                                   {"kind", s % 3 == 0 ? "collectionCards" : "wallpapers"}});
            }
            pages.push_back({{"id", "page-" + std::to_string(p)},
                             {"title", "Page title " + std::to_string(p)},
                             {"symbol", "sparkles"},
                             {"localizedTitleKey", "discover.page." + std::to_string(p)},
                             {"interests", {"animals", "cities", "nature", "space", "water"}},
                             {"sections", sections}});
        }
        // The hero names section-1, which is page 0 with s = 1 and so a wallpapers section present
        // in the table. A change to the id scheme or to the kind rule above has to keep this
        // reference valid.
        fd::Json manifest = {{"schema", manifestSchema},
                             {"version", 3},
                             {"hero", {{"section", "section-1"}, {"limit", 12}}},
                             {"pages", pages},
                             {"sections", entries}};
        // Pretty printing adds line breaks and indentation to the bytes, and the parser has to
        // step over them in both manifest benchmarks.
        return fd::writeJsonData(manifest, {.prettyPrinted = true});
    }();
    return bytes;
}

// Built once like the manifest, but written compactly. Everything sits in one wallpapers section,
// and its collections array is present but empty.
const fd::Data& sectionBytes() {
    static const fd::Data bytes = [] {
        // Makes one media reference. The caller adds a suffix to the item id, so wallpaper-7 gets
        // wallpaper-7-t, -lt, -p and -v, and no two references in the section share an id.
        auto ref = [](const std::string& id) {
            return fd::Json{{"id", id}, {"checksum", std::string(64, 'd')}, {"size", 4096}};
        };
        fd::Json items = fd::Json::array();
        for (int i = 0; i < 200; ++i) {
            const std::string id = "wallpaper-" + std::to_string(i);
            // Each item fills all four media slots and carries a 300-character description, so the
            // typed decode has many strings to copy out per item. The link is an explicit null,
            // which keeps the key in the document without a value.
            items.push_back({{"id", id},
                             {"version", 4},
                             {"title", "A title " + id},
                             {"details", "4K · 30 s"},
                             {"description", std::string(300, 'x')},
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
                             {"resolutionTier", "4k"},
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
                              {{"thumbnail", ref(id + "-t")},
                               {"largeThumbnail", ref(id + "-lt")},
                               {"preview", ref(id + "-p")},
                               {"video", ref(id + "-v")}}}});
        }
        // The id given here must stay equal to the one BM_DecodeSection passes to
        // decodeCheckedSection.
        fd::Json section = {{"schema", sectionSchema}, {"version", 3},
                            {"id", "shelf"},           {"kind", "wallpapers"},
                            {"style", "shelf"},        {"title", "Forests"},
                            {"items", items},          {"collections", fd::Json::array()}};
        return fd::writeJsonData(section);
    }();
    return bytes;
}

// The result goes through DoNotOptimize so that the compiler can't drop the decode as unused work.
// Subtracting the time of BM_ParseManifestOnly shows what the rules and the typed pass add to one
// parse.
void BM_DecodeManifest(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeManifest(manifestBytes()));
    // Total bytes are iterations times document size, from which the library reports a rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manifestBytes().size()));
}
BENCHMARK(BM_DecodeManifest)->Unit(benchmark::kMicrosecond);

void BM_ParseManifestOnly(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fd::parseJson(manifestBytes()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manifestBytes().size()));
}
BENCHMARK(BM_ParseManifestOnly)->Unit(benchmark::kMicrosecond);

// Times the decode from raw bytes to the typed section, so its figure includes the parse that
// BM_ParseSectionOnly measures alone.
void BM_DecodeSection(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeCheckedSection(sectionBytes(), "shelf"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sectionBytes().size()));
}
BENCHMARK(BM_DecodeSection)->Unit(benchmark::kMicrosecond);

void BM_ParseSectionOnly(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fd::parseJson(sectionBytes()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sectionBytes().size()));
}
BENCHMARK(BM_ParseSectionOnly)->Unit(benchmark::kMicrosecond);

} // namespace
