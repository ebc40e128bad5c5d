/*
 * Reads JSON into the feed's value types and hashes those types. A decode starts with an empty
 * path and hands the root to a Reader; for a struct, the Reader wraps the value in an Object and
 * calls the matching fields overload, which asks for keys in turn and goes back through Reader for
 * their values. The levels share one path, pushed before a nested read and popped after it, so a
 * failure can name its place. The field lists are templates over the JSON source, so parsed values
 * and flat document nodes follow the same route.
 */
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3.hpp"

#include "Platform/foundation/Json.hpp"

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace marivolt::DiscoverCatalogV3 {

using platform::foundation::Json;

std::string_view rawValue(Kind kind) noexcept {
    switch (kind) {
    case Kind::wallpapers:
        return "wallpapers";
    case Kind::collectionCards:
        return "collectionCards";
    case Kind::collectionWallpapers:
        return "collectionWallpapers";
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast.
    return {};
}

// Compares against rawValue for the members of allKinds, so the spellings live in one place. A new
// kind must be added to both, or its text is treated as unknown here.
std::optional<Kind> kindFromRawValue(std::string_view raw) noexcept {
    for (Kind kind : allKinds)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

std::vector<SectionEntry> Manifest::supportedSectionEntries() const {
    std::vector<SectionEntry> out;
    for (const auto& entry : sections)
        if (entry.sectionKind())
            out.push_back(entry);
    return out;
}

// ---- the typed reader -----------------------------------------------------------------------

namespace {

// Where the reader is: keys (the literals of the field lists) and array positions, spelled out
// only when a failure names them, so that reading a field costs no allocation.
struct Step {
    // The constructors are implicit so that a key or an index can be pushed straight onto a Path.
    // A null key marks an array position. Key text is not copied, so it must outlive the path.
    Step(const char* key) : key(key) {}
    Step(std::size_t index) : index(index) {}
    const char* key = nullptr;
    std::size_t index = 0;
};
using Path = std::vector<Step>;

// Copies the steps into owned strings, because the path itself goes away as the stack unwinds. A
// bad title in the third page gives "pages", "2", "title".
[[noreturn]] void fail(const Path& path, const std::string& message) {
    std::vector<std::string> spelled;
    spelled.reserve(path.size());
    for (const Step& step : path)
        spelled.push_back(step.key ? std::string(step.key) : std::to_string(step.index));
    throw DecodingError(std::move(spelled), message);
}

template <class J> class Object;
template <class O> void fields(O& o, Hero& v);
template <class O> void fields(O& o, Page& v);
template <class O> void fields(O& o, SectionEntry& v);
template <class O> void fields(O& o, Manifest& v);
template <class O> void fields(O& o, Detail& v);
template <class O> void fields(O& o, Link& v);
template <class O> void fields(O& o, MediaRef& v);
template <class O> void fields(O& o, ItemMedia& v);
template <class O> void fields(O& o, Item& v);
template <class O> void fields(O& o, CollectionMedia& v);
template <class O> void fields(O& o, Collection& v);
template <class O> void fields(O& o, Section& v);

template <class V> std::string mismatch(std::string_view expected, const V& found) {
    return "expected " + std::string(expected) + ", found " + platform::foundation::jsonTypeName(found);
}

template <class T> struct Reader;

template <class J>
constexpr bool isNode = std::is_same_v<std::remove_const_t<J>, platform::foundation::JsonNode>;

// A value read from a document the caller gives up (J not const) hands its strings over; a
// document's node is copied from.
template <> struct Reader<std::string> {
    template <class J> static std::string read(J& v, Path& path) {
        if (!v.is_string())
            fail(path, mismatch("a string", v));
        // J picks the branch: a const Json is copied from, a non-const one is moved from. A
        // moved-from string has unspecified contents, so a field list must not read the same key
        // twice.
        if constexpr (isNode<J>)
            return std::string(v.text());
        else if constexpr (std::is_const_v<J>)
            return v.template get<std::string>();
        else
            return std::move(v.template get_ref<std::string&>());
    }
};

// Integers take a whole JSON number that fits 64 bits, also when it is written as a real
// ("version": 3.0), as the validation rules accept such a number as an integer.
template <> struct Reader<std::int64_t> {
    template <class J> static std::int64_t read(const J& v, Path& path) {
        // Unsigned values are tested first so that one above the signed maximum is refused before
        // the cast: 9223372036854775807 passes, 9223372036854775808 fails.
        if (v.is_number_unsigned()) {
            const auto u = v.template get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                fail(path, "integer out of 64-bit range");
            return static_cast<std::int64_t>(u);
        }
        if (v.is_number_integer())
            return v.template get<std::int64_t>();
        if (v.is_number_float()) {
            const double d = v.template get<double>();
            // The bounds are uneven because 2^63 is exact as a double but one past the largest
            // int64, while -2^63 is the smallest int64. So 3.0 reads as 3, 3.5 fails, and the cast
            // below stays in range, outside which it would be undefined.
            constexpr double limit = 9223372036854775808.0; // 2^63
            if (!std::isfinite(d) || std::trunc(d) != d || d < -limit || d >= limit)
                fail(path, "number is not a 64-bit integer");
            return static_cast<std::int64_t>(d);
        }
        fail(path, mismatch("an integer", v));
    }
};

template <> struct Reader<double> {
    template <class J> static double read(const J& v, Path& path) {
        if (!v.is_number())
            fail(path, mismatch("a number", v));
        return v.template get<double>();
    }
};

template <class T> struct Reader<std::vector<T>> {
    template <class J> static std::vector<T> read(J& v, Path& path) {
        if (!v.is_array())
            fail(path, mismatch("an array", v));
        std::vector<T> out;
        out.reserve(v.size());
        std::size_t index = 0;
        for (auto& element : v) {
            // The position is on the path while its element is read, so an error in the first
            // element names 0. A throw skips the pop, which needs no cleanup because the path
            // belongs to the decode call being unwound.
            path.push_back(index++);
            out.push_back(Reader<T>::read(element, path));
            path.pop_back();
        }
        return out;
    }
};

// One object level: its fields are read in the order the type lists them; keys it does not
// ask for are ignored.
template <class J> class Object {
public:
    // find relies on this check, as it uses the value as a member table without testing again. The
    // object keeps references to the value and the path, so both must outlive it.
    Object(J& value, Path& path) : value_(value), path_(path) {
        if (!value.is_object())
            fail(path, mismatch("an object", value));
    }

    // The key goes on the path before the two tests, so a missing or null member is named in the
    // error. Null is refused here with its own message.
    template <class T> void required(const char* key, T& out) {
        J* found = find(key);
        path_.push_back(key);
        if (!found)
            fail(path_, "missing key");
        if (found->is_null())
            fail(path_, "missing value");
        out = Reader<T>::read(*found, path_);
        path_.pop_back();
    }

    // Absent and null both give nullopt, but a present value of the wrong kind still fails instead
    // of being dropped.
    template <class T> void optional(const char* key, std::optional<T>& out) {
        J* found = find(key);
        if (!found || found->is_null()) {
            out.reset();
            return;
        }
        path_.push_back(key);
        out = Reader<T>::read(*found, path_);
        path_.pop_back();
    }

private:
    // Documents usually list the members in the order the fields are read, so the search starts
    // after the member found last and goes round once.
    J* find(std::string_view key) {
        if constexpr (isNode<J>) {
            const std::size_t count = value_.size();
            const auto* members = value_.begin();
            for (std::size_t step = 0; step < count; ++step) {
                // With five members and next_ at 3, the steps visit 3, 4, 0, 1, 2. One subtraction
                // is enough because next_ stays below the count.
                const std::size_t at = next_ + step < count ? next_ + step : next_ + step - count;
                if (members[at].key() == key) {
                    next_ = at + 1 == count ? 0 : at + 1;
                    return &members[at];
                }
            }
            // A miss costs a full round but leaves next_ alone, so an absent optional key does not
            // disturb the next lookup.
            return nullptr;
        } else {
            using Members = std::conditional_t<std::is_const_v<J>, const Json::object_t, Json::object_t>;
            auto& members = value_.template get_ref<Members&>();
            const std::size_t count = members.size();
            for (std::size_t step = 0; step < count; ++step) {
                const std::size_t at = next_ + step < count ? next_ + step : next_ + step - count;
                // Adding an offset to begin() needs random-access iterators, so this depends on
                // Json keeping its members in a sequence and not in a tree.
                auto& member = *(members.begin() + static_cast<std::ptrdiff_t>(at));
                if (std::string_view(member.first) == key) {
                    next_ = at + 1 == count ? 0 : at + 1;
                    return &member.second;
                }
            }
            return nullptr;
        }
    }

    J& value_;
    Path& path_;
    std::size_t next_ = 0;
};

// The general case, for structs: the type of out selects the fields overload, so a new struct
// needs one of its own. A failure throws out of fields, so a partly filled value is never
// returned.
template <class T> struct Reader {
    template <class J> static T read(J& v, Path& path) {
        Object<J> object(v, path);
        T out;
        fields(object, out);
        return out;
    }
};

// The order of a field list decides which failure is reported when there are several: with both
// keys missing, the error names "section".
template <class O> void fields(O& o, Hero& v) {
    o.required("section", v.section);
    o.required("limit", v.limit);
}

template <class O> void fields(O& o, Page& v) {
    o.required("id", v.id);
    o.required("title", v.title);
    o.required("symbol", v.symbol);
    o.required("localizedTitleKey", v.localizedTitleKey);
    o.required("interests", v.interests);
    o.required("sections", v.sections);
}

// The kind stays text here, so an entry of an unknown kind still decodes and is filtered out later
// by supportedSectionEntries.
template <class O> void fields(O& o, SectionEntry& v) {
    o.required("id", v.id);
    o.required("sha256", v.sha256);
    o.required("bytes", v.bytes);
    o.required("kind", v.kind);
}

// Schema and version are read but not compared with the format's constants, so a manifest of
// another version decodes if its shape fits.
template <class O> void fields(O& o, Manifest& v) {
    o.required("schema", v.schema);
    o.required("version", v.version);
    o.optional("hero", v.hero);
    o.required("pages", v.pages);
    o.required("sections", v.sections);
}

template <class O> void fields(O& o, Detail& v) {
    o.required("route", v.route);
    o.required("title", v.title);
}

template <class O> void fields(O& o, Link& v) {
    o.required("url", v.url);
    o.optional("title", v.title);
}

template <class O> void fields(O& o, MediaRef& v) {
    o.required("id", v.id);
    o.required("checksum", v.checksum);
    o.required("size", v.size);
}

template <class O> void fields(O& o, ItemMedia& v) {
    o.required("thumbnail", v.thumbnail);
    o.optional("largeThumbnail", v.largeThumbnail);
    o.optional("preview", v.preview);
    o.optional("largePreview", v.largePreview);
    o.required("video", v.video);
}

// The type of the member selects the Reader: a width of 1920.5 fails, while a duration of 12.5 is
// read.
template <class O> void fields(O& o, Item& v) {
    o.required("id", v.id);
    o.required("version", v.version);
    o.required("title", v.title);
    o.required("details", v.details);
    o.required("description", v.description);
    o.optional("category", v.category);
    o.required("tags", v.tags);
    o.required("keywords", v.keywords);
    o.required("colors", v.colors);
    o.required("width", v.width);
    o.required("height", v.height);
    o.required("duration", v.duration);
    o.required("fileSize", v.fileSize);
    o.required("bitrate", v.bitrate);
    o.required("type", v.type);
    o.required("contentRating", v.contentRating);
    o.optional("resolutionTier", v.resolutionTier);
    o.optional("aspectRatio", v.aspectRatio);
    o.optional("motionLevel", v.motionLevel);
    o.optional("qualityScore", v.qualityScore);
    o.required("appVersion", v.appVersion);
    o.required("checksum", v.checksum);
    o.required("sourceChecksum", v.sourceChecksum);
    o.required("thumbnailTimestamp", v.thumbnailTimestamp);
    o.optional("link", v.link);
    o.optional("authorId", v.authorId);
    o.required("media", v.media);
}

// Unlike an item's media, a collection's must have a large thumbnail.
template <class O> void fields(O& o, CollectionMedia& v) {
    o.required("thumbnail", v.thumbnail);
    o.required("largeThumbnail", v.largeThumbnail);
    o.optional("preview", v.preview);
}

template <class O> void fields(O& o, Collection& v) {
    o.required("identifier", v.identifier);
    o.required("recordName", v.recordName);
    o.required("title", v.title);
    o.required("description", v.description);
    o.required("artworkSourceId", v.artworkSourceId);
    o.required("marivoltIds", v.marivoltIds);
    o.required("media", v.media);
}

// Both arrays are required whatever the kind, so a section without collections must still carry an
// empty array.
template <class O> void fields(O& o, Section& v) {
    o.required("schema", v.schema);
    o.required("version", v.version);
    o.required("id", v.id);
    o.required("kind", v.kind);
    o.required("style", v.style);
    o.required("title", v.title);
    o.optional("detail", v.detail);
    o.optional("afterOrdinaryShelfCount", v.afterOrdinaryShelfCount);
    o.required("items", v.items);
    o.required("collections", v.collections);
}

// Turns the parser's exceptions into DecodingError, so callers handle one type. A root that is not
// an object also fails with an empty path; the message tells the two apart.
Json parseDocument(const platform::foundation::Data& bytes) {
    try {
        return platform::foundation::parseJson(bytes);
    } catch (const std::exception& e) {
        throw DecodingError({}, std::string("not JSON: ") + e.what());
    }
}

} // namespace

Manifest decodeManifestValue(const Json& value) {
    Path path;
    return Reader<Manifest>::read(value, path);
}

Section decodeSectionValue(const Json& value) {
    Path path;
    return Reader<Section>::read(value, path);
}

// The named parameter is a non-const lvalue, which selects the moving branch of the string Reader.
// The caller's value may be partly emptied even when the decode fails.
Section decodeSectionValue(Json&& value) {
    Path path;
    return Reader<Section>::read(value, path);
}

// The section keeps nothing of the node, so Catalog::make can read the next section into the same
// document.
Section decodeSectionValue(const platform::foundation::JsonNode& value) {
    Path path;
    return Reader<Section>::read(value, path);
}

Manifest decodeManifestDocument(const platform::foundation::Data& bytes) {
    return decodeManifestValue(parseDocument(bytes));
}

// The parsed temporary selects the Json&& overload, so its strings are moved. Manifests have no
// such overload and are copied.
Section decodeSectionDocument(const platform::foundation::Data& bytes) {
    return decodeSectionValue(parseDocument(bytes));
}

} // namespace marivolt::DiscoverCatalogV3

// ---- hashing --------------------------------------------------------------------------------

namespace {

namespace v3 = marivolt::DiscoverCatalogV3;

// The old seed is mixed in through the shifts, so the order of the calls affects the result.
void combine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T> std::size_t hashOf(const T& value) noexcept {
    return std::hash<T>{}(value);
}

template <class T> std::size_t hashOf(const std::optional<T>& value) noexcept {
    // An absent value hashes apart from every present one.
    std::size_t seed = value ? 1 : 0;
    if (value)
        combine(seed, hashOf(*value));
    return seed;
}

// Starts from the length and mixes the elements in order, since equality also depends on both.
template <class T> std::size_t hashOf(const std::vector<T>& values) noexcept {
    std::size_t seed = values.size();
    for (const auto& v : values)
        combine(seed, hashOf(v));
    return seed;
}

template <class... T> std::size_t hashAll(const T&... values) noexcept {
    std::size_t seed = 0;
    (combine(seed, hashOf(values)), ...);
    return seed;
}

} // namespace

// Equal values must hash alike, so these hashes may use only members that operator== compares.
// Leaving a member out would keep that rule but cause more collisions.
std::size_t std::hash<v3::Hero>::operator()(const v3::Hero& v) const noexcept {
    return hashAll(v.section, v.limit);
}
std::size_t std::hash<v3::Page>::operator()(const v3::Page& v) const noexcept {
    return hashAll(v.id, v.title, v.symbol, v.localizedTitleKey, v.interests, v.sections);
}
std::size_t std::hash<v3::SectionEntry>::operator()(const v3::SectionEntry& v) const noexcept {
    return hashAll(v.id, v.sha256, v.bytes, v.kind);
}
std::size_t std::hash<v3::Manifest>::operator()(const v3::Manifest& v) const noexcept {
    return hashAll(v.schema, v.version, v.hero, v.pages, v.sections);
}
std::size_t std::hash<v3::Detail>::operator()(const v3::Detail& v) const noexcept {
    return hashAll(v.route, v.title);
}
std::size_t std::hash<v3::Link>::operator()(const v3::Link& v) const noexcept {
    return hashAll(v.url, v.title);
}
std::size_t std::hash<v3::MediaRef>::operator()(const v3::MediaRef& v) const noexcept {
    return hashAll(v.id, v.checksum, v.size);
}
std::size_t std::hash<v3::ItemMedia>::operator()(const v3::ItemMedia& v) const noexcept {
    return hashAll(v.thumbnail, v.largeThumbnail, v.preview, v.largePreview, v.video);
}
// The members are hashed in two groups, and the second group's hash is mixed into the first as a
// single value. Together they cover the whole struct.
std::size_t std::hash<v3::Item>::operator()(const v3::Item& v) const noexcept {
    std::size_t seed = hashAll(v.id, v.version, v.title, v.details, v.description, v.category, v.tags,
                               v.keywords, v.colors, v.width, v.height, v.duration, v.fileSize);
    combine(seed, hashAll(v.bitrate, v.type, v.contentRating, v.resolutionTier, v.aspectRatio, v.motionLevel,
                          v.qualityScore, v.appVersion, v.checksum, v.sourceChecksum, v.thumbnailTimestamp,
                          v.link, v.authorId, v.media));
    return seed;
}
std::size_t std::hash<v3::CollectionMedia>::operator()(const v3::CollectionMedia& v) const noexcept {
    return hashAll(v.thumbnail, v.largeThumbnail, v.preview);
}
std::size_t std::hash<v3::Collection>::operator()(const v3::Collection& v) const noexcept {
    return hashAll(v.identifier, v.recordName, v.title, v.description, v.artworkSourceId, v.marivoltIds,
                   v.media);
}
std::size_t std::hash<v3::Section>::operator()(const v3::Section& v) const noexcept {
    return hashAll(v.schema, v.version, v.id, v.kind, v.style, v.title, v.detail, v.afterOrdinaryShelfCount,
                   v.items, v.collections);
}
std::size_t std::hash<v3::Catalog>::operator()(const v3::Catalog& v) const noexcept {
    // The sections map adds its members' hashes, so its iteration order does not matter.
    std::size_t sections = v.sections.size();
    // Equal maps may iterate in different orders, so the order-dependent combine cannot join the
    // entries. Hashing the id with its section ties each section to its key, and the unsigned sum
    // may wrap.
    for (const auto& [id, section] : v.sections)
        sections += hashAll(id, section);
    return hashAll(v.revision, v.manifest, sections);
}
