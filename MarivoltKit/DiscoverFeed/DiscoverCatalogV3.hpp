#pragma once

// The Discover feed's two documents (the manifest and the section documents), their value types,
// the constants of the format and the typed decode. Decoding checks presence and JSON kinds only;
// the content rules are DiscoverFeedValidation.hpp's.

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/JsonFwd.hpp"
#include "Platform/foundation/JsonDocument.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace marivolt::DiscoverCatalogV3 {

inline constexpr std::string_view manifestSchema = "marivolt.discover.catalog";
inline constexpr std::string_view sectionSchema = "marivolt.discover.section";
inline constexpr std::int64_t schemaVersion = 3;
inline constexpr std::size_t maxManifestBytes = 65536;
inline constexpr std::size_t maxSectionBytes = 600000;
inline constexpr std::size_t maxPages = 32;
inline constexpr std::size_t maxSectionEntries = 200;
inline constexpr std::size_t maxItemsPerSection = 200;
inline constexpr std::size_t maxCollectionsPerSection = 24;
inline constexpr std::size_t maxCollectionMembers = 100;

enum class Kind { wallpapers, collectionCards, collectionWallpapers };
inline constexpr std::array<Kind, 3> allKinds{Kind::wallpapers, Kind::collectionCards,
                                              Kind::collectionWallpapers};
std::string_view rawValue(Kind kind) noexcept;
// Exact, case-sensitive match of a raw value; nullopt for any other text.
std::optional<Kind> kindFromRawValue(std::string_view raw) noexcept;

struct Hero {
    std::string section;
    std::int64_t limit = 0;
    bool operator==(const Hero&) const = default;
};

struct Page {
    std::string id;
    std::string title;
    std::string symbol;
    std::string localizedTitleKey;
    std::vector<std::string> interests;
    std::vector<std::string> sections;
    bool operator==(const Page&) const = default;
};

struct SectionEntry {
    std::string id;
    std::string sha256;
    std::int64_t bytes = 0;
    std::string kind;
    // The kind as a Kind; nullopt when it is not one of the three raw values.
    std::optional<Kind> sectionKind() const noexcept { return kindFromRawValue(kind); }
    bool operator==(const SectionEntry&) const = default;
};

struct Manifest {
    std::string schema;
    std::int64_t version = 0;
    std::optional<Hero> hero;
    std::vector<Page> pages;
    std::vector<SectionEntry> sections;
    // `sections` without the entries of unknown kinds, in document order.
    std::vector<SectionEntry> supportedSectionEntries() const;
    bool operator==(const Manifest&) const = default;
};

struct Detail {
    std::string route;
    std::string title;
    bool operator==(const Detail&) const = default;
};

struct Link {
    std::string url;
    std::optional<std::string> title;
    bool operator==(const Link&) const = default;
};

struct MediaRef {
    std::string id;
    std::string checksum;
    std::int64_t size = 0;
    bool operator==(const MediaRef&) const = default;
};

struct ItemMedia {
    MediaRef thumbnail;
    std::optional<MediaRef> largeThumbnail;
    std::optional<MediaRef> preview;
    std::optional<MediaRef> largePreview;
    MediaRef video;
    bool operator==(const ItemMedia&) const = default;
};

struct Item {
    std::string id;
    std::int64_t version = 0;
    std::string title;
    std::string details;
    std::string description;
    std::optional<std::string> category;
    std::vector<std::string> tags;
    std::vector<std::string> keywords;
    std::vector<std::string> colors;
    std::int64_t width = 0;
    std::int64_t height = 0;
    double duration = 0;
    std::int64_t fileSize = 0;
    std::int64_t bitrate = 0;
    std::string type;
    std::string contentRating;
    std::optional<std::string> resolutionTier;
    std::optional<double> aspectRatio;
    std::optional<std::string> motionLevel;
    std::optional<std::int64_t> qualityScore;
    std::string appVersion;
    std::string checksum;
    std::string sourceChecksum;
    double thumbnailTimestamp = 0;
    std::optional<Link> link;
    std::optional<std::string> authorId;
    ItemMedia media;
    bool operator==(const Item&) const = default;
};

struct CollectionMedia {
    MediaRef thumbnail;
    MediaRef largeThumbnail;
    std::optional<MediaRef> preview;
    bool operator==(const CollectionMedia&) const = default;
};

struct Collection {
    std::string identifier;
    std::string recordName;
    std::string title;
    std::string description;
    std::string artworkSourceId;
    std::vector<std::string> marivoltIds;
    CollectionMedia media;
    bool operator==(const Collection&) const = default;
};

struct Section {
    std::string schema;
    std::int64_t version = 0;
    std::string id;
    std::string kind;
    std::string style;
    std::string title;
    std::optional<Detail> detail;
    std::optional<std::int64_t> afterOrdinaryShelfCount;
    std::vector<Item> items;
    std::vector<Collection> collections;
    bool operator==(const Section&) const = default;
};

// Section documents by the digest text ("sha256") of their manifest entry.
using SectionDocuments = std::unordered_map<std::string, platform::foundation::Data>;

// One complete validated feed, only ever assembled, never decoded. The sections map compares
// (and hashes) independently of its order.
struct Catalog {
    std::string revision; // lower-case hex SHA-256 of the manifest's bytes
    Manifest manifest;
    std::unordered_map<std::string, Section> sections; // by section id
    bool operator==(const Catalog&) const = default;

    // Assembles a feed: the manifest pipeline, then for every entry of a known kind, in manifest
    // order, its document (missing: sectionHash "missing section <id>"), the body test, the parse,
    // the section rules and the typed decode. The first failure throws its ValidationError
    // (DiscoverFeedValidation.hpp); documents no entry names are ignored. Pure.
    static Catalog make(const platform::foundation::Data& manifestData, const SectionDocuments& sectionData);
};

// The lower-case hexadecimal SHA-256 of the bytes (64 characters): a catalog's revision.
std::string sha256Hex(const platform::foundation::Data& bytes);

// ---- typed decode ---------------------------------------------------------------------------

// A decoding failure: what went wrong and where, as the keys and array positions (in decimal)
// from the document root to the failing value; for a missing key the key itself ends the path.
class DecodingError : public std::runtime_error {
public:
    DecodingError(std::vector<std::string> path, const std::string& message)
        : std::runtime_error(message), path_(std::move(path)) {}
    const std::vector<std::string>& path() const noexcept { return path_; }

private:
    std::vector<std::string> path_;
};

// Decodes a whole document. Throws DecodingError (an empty path when the bytes are not JSON).
Manifest decodeManifestDocument(const platform::foundation::Data& bytes);
Section decodeSectionDocument(const platform::foundation::Data& bytes);
// The same from an already parsed value.
Manifest decodeManifestValue(const platform::foundation::Json& value);
Section decodeSectionValue(const platform::foundation::Json& value);
// The same, taking the strings out of a value the caller gives up rather than copying them.
Section decodeSectionValue(platform::foundation::Json&& value);
// The same from a document's node (its texts copied into the section).
Section decodeSectionValue(const platform::foundation::JsonNode& value);

} // namespace marivolt::DiscoverCatalogV3

// Hashes are memberwise, in declaration order, like equality.
#define MARIVOLT_DISCOVER_HASH(Type)                                                                         \
    template <> struct std::hash<marivolt::DiscoverCatalogV3::Type> {                                        \
        std::size_t operator()(const marivolt::DiscoverCatalogV3::Type& value) const noexcept;               \
    };
MARIVOLT_DISCOVER_HASH(Hero)
MARIVOLT_DISCOVER_HASH(Page)
MARIVOLT_DISCOVER_HASH(SectionEntry)
MARIVOLT_DISCOVER_HASH(Manifest)
MARIVOLT_DISCOVER_HASH(Detail)
MARIVOLT_DISCOVER_HASH(Link)
MARIVOLT_DISCOVER_HASH(MediaRef)
MARIVOLT_DISCOVER_HASH(ItemMedia)
MARIVOLT_DISCOVER_HASH(Item)
MARIVOLT_DISCOVER_HASH(CollectionMedia)
MARIVOLT_DISCOVER_HASH(Collection)
MARIVOLT_DISCOVER_HASH(Section)
MARIVOLT_DISCOVER_HASH(Catalog)
#undef MARIVOLT_DISCOVER_HASH
