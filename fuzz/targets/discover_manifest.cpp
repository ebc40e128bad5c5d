// Discover feed manifests (downloaded, or read back from the feed's copy on disk): any bytes give a
// manifest that keeps to the feed's rules or a ValidationError, never another failure.
#include "MarivoltKit/DiscoverFeed/DiscoverFeedValidation.hpp"
#include "fuzz/FuzzSupport.hpp"

#include <unordered_set>

using namespace marivolt::DiscoverCatalogV3;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto input = fuzz::data(bytes, size);
    Manifest manifest;
    try {
        manifest = decodeManifest(input);
    } catch (const ValidationError& error) {
        fuzz::check(!ValidationError::rawValue(error.code()).empty(), "a refusal names its rule");
        fuzz::check(error.code() != ValidationError::Code::manifestSize || size > maxManifestBytes,
                    "only an oversized manifest fails on its size");
        return 0;
    }
    fuzz::check(size <= maxManifestBytes, "an accepted manifest keeps to the size ceiling");
    fuzz::check(manifest.schema == manifestSchema && manifest.version == schemaVersion, "schema and version");
    fuzz::check(!manifest.pages.empty() && manifest.pages.size() <= maxPages, "page count");
    fuzz::check(!manifest.sections.empty() && manifest.sections.size() <= maxSectionEntries, "entry count");
    std::unordered_set<std::string> ids;
    for (const auto& entry : manifest.sections) {
        fuzz::check(ids.insert(entry.id).second, "entry ids are unique");
        fuzz::check(entry.bytes >= 2 && entry.bytes <= static_cast<std::int64_t>(maxSectionBytes),
                    "entry size");
        fuzz::check(entry.sha256.size() == 64, "entry digest");
    }
    if (manifest.hero) {
        fuzz::check(ids.contains(manifest.hero->section), "the hero names an entry");
        fuzz::check(manifest.hero->limit >= 1 && manifest.hero->limit <= 20, "hero limit");
    }
    // The pipeline is a pure function of its bytes.
    const Manifest again = decodeManifest(input);
    fuzz::check(again == manifest && std::hash<Manifest>{}(again) == std::hash<Manifest>{}(manifest),
                "decoding is deterministic");
    return 0;
}
