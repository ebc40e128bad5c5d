/*
 * Builds feed JSON that passes the validators, so a test can break one key and know what caused a
 * failure. The section builders start from a common header and fill its arrays with items and
 * collections. Feed gathers such sections, serialises them, records digest and byte count in an
 * entry, and writes the manifest that lists pages and entries. Call manifest() and documents()
 * after the last change to a Feed, since both are computed from its current state.
 */
#pragma once

// Valid Discover feed documents made in the tests: items, collections, the three kinds of section
// and a whole feed (a manifest with its section documents keyed by their digests).

#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Sha256.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marivolt::feedfixtures {

using platform::foundation::Data;
using platform::foundation::Json;

// The checksum is made from the id, so mediaRef("t") carries "sum-t". The size is passed through
// unchecked, which lets tests try 0 or -1.
inline Json mediaRef(const std::string& id, std::int64_t size = 1024) {
    return Json{{"id", id}, {"checksum", "sum-" + id}, {"size", size}};
}

// An item with every key present and valid.
inline Json feedItem(const std::string& id) {
    // The two null media keys are written out because a missing largeThumbnail is refused while
    // null is accepted.
    return Json{
        {"id", id},
        {"version", 2},
        {"title", "Title of " + id},
        {"details", "4K · 12 s"},
        {"description", "A wallpaper"},
        {"category", "nature"},
        {"tags", {"calm"}},
        {"keywords", {"forest"}},
        {"colors", {"#112233"}},
        {"width", 3840},
        {"height", 2160},
        {"duration", 12.5},
        {"fileSize", 123456789},
        {"bitrate", 20000000},
        {"type", "video"},
        {"contentRating", "everyone"},
        {"resolutionTier", "4K"},
        {"aspectRatio", 1.7778},
        {"motionLevel", "calm"},
        {"qualityScore", 80},
        {"appVersion", "1.0"},
        {"checksum", "sum"},
        {"sourceChecksum", "source"},
        {"thumbnailTimestamp", 3},
        {"link", {{"url", "https://example.com/" + id}, {"title", "Site"}}},
        {"authorId", "author"},
        {"media",
         {{"thumbnail", mediaRef(id + "-t")},
          {"largeThumbnail", nullptr},
          {"preview", mediaRef(id + "-p")},
          {"largePreview", nullptr},
          {"video", mediaRef(id + "-v")}}},
    };
}

inline Json feedCollection(const std::string& identifier, const std::vector<std::string>& members) {
    // The media ids contain the identifier ("calm-thumb", "calm-large"), so collections with
    // different identifiers share no artwork, which the rules forbid. recordName has to be
    // "collection-" followed by the identifier.
    return Json{
        {"identifier", identifier},
        {"recordName", "collection-" + identifier},
        {"title", "Collection " + identifier},
        {"description", ""},
        {"artworkSourceId", "art-" + identifier},
        {"marivoltIds", members},
        {"media",
         {{"thumbnail", mediaRef(identifier + "-thumb")},
          {"largeThumbnail", mediaRef(identifier + "-large")},
          {"preview", nullptr}}},
    };
}

inline Json sectionHeader(const std::string& id, const std::string& kind, const std::string& style) {
    // detail and afterOrdinaryShelfCount are null, not left out, because a missing key is refused.
    // items and collections start as empty arrays, so the one a kind doesn't use still has the
    // right type.
    return Json{{"schema", "marivolt.discover.section"},
                {"version", 3},
                {"id", id},
                {"kind", kind},
                {"style", style},
                {"title", "Shelf " + id},
                {"detail", nullptr},
                {"afterOrdinaryShelfCount", nullptr},
                {"items", Json::array()},
                {"collections", Json::array()}};
}

inline std::vector<std::string> numberedIDs(const std::string& prefix, int count) {
    std::vector<std::string> ids;
    // A count of 3 with prefix "c" gives c0, c1, c2; zero gives an empty list.
    for (int i = 0; i < count; ++i)
        ids.push_back(prefix + std::to_string(i));
    return ids;
}

inline Json wallpaperSection(const std::string& id, const std::vector<std::string>& itemIDs,
                             const std::string& style = "regular") {
    Json section = sectionHeader(id, "wallpapers", style);
    for (const auto& itemID : itemIDs)
        section["items"].push_back(feedItem(itemID));
    return section;
}

inline Json collectionCardsSection(const std::string& id, const std::vector<std::string>& identifiers) {
    Json section = sectionHeader(id, "collectionCards", "collectionCards");
    // A card gets one member, "calm-wp" for "calm", because an empty membership is refused. items
    // stays empty, as card sections may carry none.
    for (const auto& identifier : identifiers)
        section["collections"].push_back(feedCollection(identifier, {identifier + "-wp"}));
    return section;
}

inline Json collectionWallpapersSection(const std::string& id, const std::string& identifier,
                                        const std::vector<std::string>& members,
                                        std::optional<std::int64_t> afterOrdinaryShelfCount = std::nullopt) {
    Json section = sectionHeader(id, "collectionWallpapers", "collectionWallpapers");
    // Without a value the header's null stays, which is valid for this kind.
    if (afterOrdinaryShelfCount)
        section["afterOrdinaryShelfCount"] = *afterOrdinaryShelfCount;
    section["collections"].push_back(feedCollection(identifier, members));
    // Items are added in member order because validation requires them to follow marivoltIds
    // exactly.
    for (const auto& member : members)
        section["items"].push_back(feedItem(member));
    return section;
}

// The typed form of feedItem(id), edited first when `edit` is given.
inline DiscoverCatalogV3::Item typedFeedItem(const std::string& id,
                                             const std::function<void(Json&)>& edit = {}) {
    // The item is decoded inside a one-item section. edit sees its JSON before decoding, and the
    // result is a copy that outlives the decoded section.
    Json section = wallpaperSection("s", {id});
    if (edit)
        edit(section["items"][0]);
    return DiscoverCatalogV3::decodeSectionValue(section).items.at(0);
}

inline DiscoverCatalogV3::SectionEntry entryFor(const Json& section) {
    // Digest and size come from the same bytes, so the entry describes the section as it is now; a
    // later edit needs a new entry.
    const Data body = platform::foundation::writeJsonData(section);
    return {section["id"].get<std::string>(), platform::foundation::Sha256::hex(body),
            static_cast<std::int64_t>(body.size()), section["kind"].get<std::string>()};
}

// A feed under construction: pages naming sections, and the section documents.
struct Feed {
    struct PageSpec {
        std::string id;
        std::vector<std::string> interests;
        std::vector<std::string> sections;
    };
    std::vector<PageSpec> pages;
    // Entries in manifest order; the document is absent for entries whose body a test withholds
    // or for kinds without one.
    std::vector<std::pair<DiscoverCatalogV3::SectionEntry, std::optional<Data>>> entries;
    // Null is written to the manifest as it is and means that no hero is named.
    Json hero = nullptr;

    // Adds a section document and its entry, and names it on the page (made when new).
    Feed& add(const std::string& page, const Json& section) {
        // One serialisation feeds the digest, the byte count and the stored body, so the three
        // agree. Calling add() again for a second page would also append a second entry; to list
        // one section on two pages, push its id onto the other page's sections.
        const Data body = platform::foundation::writeJsonData(section);
        DiscoverCatalogV3::SectionEntry entry{
            section["id"].get<std::string>(), platform::foundation::Sha256::hex(body),
            static_cast<std::int64_t>(body.size()), section["kind"].get<std::string>()};
        // The page is named first because the move on the next line may leave entry.id empty.
        name(page, entry.id);
        entries.emplace_back(std::move(entry), body);
        return *this;
    }
    // An entry without a document (an unknown kind, say).
    Feed& addEntryOnly(const std::string& page, DiscoverCatalogV3::SectionEntry entry) {
        name(page, entry.id);
        entries.emplace_back(std::move(entry), std::nullopt);
        return *this;
    }
    Feed& withHero(const std::string& section, int limit) {
        // The section id is not looked up here, so the hero may be set before or after its section
        // is added.
        hero = Json{{"section", section}, {"limit", limit}};
        return *this;
    }
    Feed& withInterests(const std::string& page, std::vector<std::string> interests) {
        // Replaces earlier interests; a page not yet known is created without sections.
        pageNamed(page).interests = std::move(interests);
        return *this;
    }

    Json manifestObject() const {
        Json pagesJson = Json::array();
        for (const auto& p : pages)
            pagesJson.push_back({{"id", p.id},
                                 {"title", "Page " + p.id},
                                 {"symbol", "sparkles"},
                                 {"localizedTitleKey", "discover." + p.id},
                                 {"interests", p.interests},
                                 {"sections", p.sections}});
        // Entries without a body are listed here too; documents() is what leaves them out.
        Json sections = Json::array();
        for (const auto& [entry, body] : entries)
            sections.push_back(
                {{"id", entry.id}, {"sha256", entry.sha256}, {"bytes", entry.bytes}, {"kind", entry.kind}});
        return Json{{"schema", "marivolt.discover.catalog"},
                    {"version", 3},
                    {"hero", hero},
                    {"pages", pagesJson},
                    {"sections", sections}};
    }
    Data manifest() const { return platform::foundation::writeJsonData(manifestObject()); }
    DiscoverCatalogV3::SectionDocuments documents() const {
        DiscoverCatalogV3::SectionDocuments out;
        for (const auto& [entry, body] : entries)
            if (body)
                out.emplace(entry.sha256, *body);
        return out;
    }

private:
    // The reference points into pages and may dangle once another page is added, so callers use it
    // at once and don't keep it.
    PageSpec& pageNamed(const std::string& id) {
        for (auto& p : pages)
            if (p.id == id)
                return p;
        pages.push_back({id, {}, {}});
        return pages.back();
    }
    void name(const std::string& page, const std::string& section) {
        auto& p = pageNamed(page);
        p.sections.push_back(section);
    }
};

} // namespace marivolt::feedfixtures
