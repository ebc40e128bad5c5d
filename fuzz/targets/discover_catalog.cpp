// A whole feed assembled: the input is a mode byte, then the manifest and the section documents
// separated by NUL bytes (which no JSON document holds unescaped). The documents are keyed by
// their own digests. In mode 1 the target writes each document's digest and length into the
// manifest entry at the same position, so that the fuzzer reaches the section steps without
// having to find SHA-256 digests. The assembly answers with a catalog or a ValidationError; a
// catalog has the manifest's revision and one section per known entry, and is the same again.
// Its Discover content keeps every page, and its plan for a user of every interest refuses a
// placement exactly when two placement ids meet (the manifest names a section once per page,
// but ids are free text: page "a|b" with section "c" and page "a" with section "b|c" share
// "a|b|c"), and otherwise shows no wallpaper twice.
#include "MarivoltKit/DiscoverFeed/DiscoverFeedPlan.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverFeedValidation.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "fuzz/FuzzSupport.hpp"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

using namespace marivolt::DiscoverCatalogV3;
namespace fd = platform::foundation;

namespace {

std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto end = text.find('\0');
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return parts;
        text = text.substr(end + 1);
    }
}

// The manifest with entry i naming document i, when it parses as an object with a section list.
fd::Data namingDocuments(std::string_view manifest, const std::vector<fd::Data>& documents) {
    auto value = fd::tryParseJson(manifest);
    if (!value || !value->is_object() || !value->contains("sections") || !(*value)["sections"].is_array())
        return fd::Data::fromString(manifest);
    auto& entries = (*value)["sections"];
    for (std::size_t i = 0; i < entries.size() && i < documents.size(); ++i) {
        if (!entries[i].is_object())
            continue;
        entries[i]["sha256"] = fd::Sha256::hex(documents[i]);
        entries[i]["bytes"] = documents[i].size();
    }
    return fd::writeJsonData(*value);
}

void checkPlan(const Catalog& catalog) {
    const auto content = marivolt::DiscoverCatalogContent::fromCatalog(catalog);
    fuzz::check(content.pages.size() == catalog.manifest.pages.size(), "the content keeps every page");
    std::unordered_set<std::string> interests;
    for (const auto& page : catalog.manifest.pages)
        interests.insert(page.interests.begin(), page.interests.end());
    // Every page is kept for this user: the first placement id met a second time, if any.
    std::optional<std::string> collision;
    std::unordered_set<std::string> placements;
    for (const auto& page : content.pages)
        for (const auto& section : page.sections)
            if (std::string id = page.id + "|" + section.key; !placements.insert(id).second && !collision)
                collision = std::move(id);
    marivolt::DiscoverFeedPlan plan;
    try {
        plan = marivolt::DiscoverFeedPlan::make(content, interests, {}, nullptr);
    } catch (const marivolt::DiscoverFeedPlan::DuplicatePlacement& duplicate) {
        fuzz::check(collision && duplicate.placementID() == *collision,
                    "a plan refuses the first placement id that occurs twice, and only that");
        return;
    }
    fuzz::check(!collision, "a plan refuses a placement id that occurs twice");
    std::unordered_set<std::string> shown;
    for (const auto& item : plan.heroItems)
        fuzz::check(shown.insert(item.marivoltId).second, "the hero shows each wallpaper once");
    fuzz::check(plan.heroTitle.has_value() == !plan.heroItems.empty(),
                "a hero title exactly with hero items");
    for (const auto& shelf : plan.displayedShelves) {
        const std::size_t cut = shelf.identifier == std::string("discover_new") ? 30 : 20;
        fuzz::check(shelf.items.size() >= 10 && shelf.items.size() <= cut,
                    "a displayed shelf holds 10 to its cut");
        for (const auto& item : shelf.items)
            fuzz::check(shown.insert(item.marivoltId).second, "no wallpaper is displayed twice");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0)
        return 0;
    const auto parts = split(fuzz::text(bytes + 1, size - 1));
    std::vector<fd::Data> documents;
    SectionDocuments byDigest;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        documents.push_back(fd::Data::fromString(parts[i]));
        byDigest.emplace(fd::Sha256::hex(documents.back()), documents.back());
    }
    const fd::Data manifest =
        (bytes[0] & 1) ? namingDocuments(parts[0], documents) : fd::Data::fromString(parts[0]);

    Catalog catalog;
    try {
        catalog = Catalog::make(manifest, byDigest);
    } catch (const ValidationError&) {
        return 0;
    }
    fuzz::check(catalog.revision == fd::Sha256::hex(manifest), "the revision is the manifest's digest");
    fuzz::check(catalog.manifest == decodeManifest(manifest), "the catalog holds the manifest");
    const auto supported = catalog.manifest.supportedSectionEntries();
    fuzz::check(catalog.sections.size() == supported.size(), "one section per known entry");
    for (const SectionEntry& entry : supported) {
        const auto section = catalog.sections.find(entry.id);
        fuzz::check(section != catalog.sections.end() && section->second.id == entry.id &&
                        section->second.kind == entry.kind,
                    "each known entry has its section");
    }
    fuzz::check(Catalog::make(manifest, byDigest) == catalog, "assembling again gives the same catalog");
    checkPlan(catalog);
    return 0;
}
