/*
 * Checks one parsed section of the feed against its manifest entry and throws a ValidationError at
 * the first rule it breaks. sectionObject() tests what the kinds share, then hands over to the
 * rules of the section's kind, which rely on items and collections being arrays by then. Those
 * rules pass wallpapers to itemObject() and collections to collectionObjects(), whose state spots
 * names and artwork used twice. The detail link of a wallpaper shelf goes through
 * isValidDetailRoute(), which decodes its query strictly. Texts are held as views into the checked
 * value.
 */
#include "MarivoltKit/DiscoverFeed/DiscoverFeedSections.hpp"

#include "MarivoltKit/Records/CuratedListRecord.hpp"
#include "MarivoltKit/Shared/TextRules.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/Utf8.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace marivolt::DiscoverCatalogV3 {

using platform::foundation::Json;
using Code = ValidationError::Code;
using namespace json_rules;

namespace {

using platform::foundation::JsonNode;

// The rules read either a `Json` value or a document's JsonNode (the feed's own path), by one
// definition each.
template <class V> const V* member(const V& object, const char* key) {
    return platform::foundation::json::find(object, key);
}

// False for a missing key as well as for another value. The rules below use !isNull(...) to demand
// that a key is present with an explicit null, so returning true for a missing key would loosen
// them.
template <class V> bool isNull(const V* value) {
    return value && value->is_null();
}

// Dereferences without a test, so callers check with isString() first. The view borrows the
// value's own text and lives no longer than it.
std::string_view textOf(const Json* value) {
    return value->get_ref<const std::string&>();
}

std::string_view textOf(const JsonNode* value) {
    return value->text();
}

template <class V> bool isStringEqual(const V* value, std::string_view expected) {
    return isString(value) && textOf(value) == expected;
}

// Every failure of these rules names the section first.
[[noreturn]] void fail(Code code, const std::string& sectionID, std::string_view text) {
    throw ValidationError(code, sectionID + ": " + std::string(text));
}

// ---- items --------------------------------------------------------------------------------------

[[noreturn]] void failItem(const std::string& sectionID, std::string_view key) {
    fail(Code::itemFields, sectionID, key);
}

bool isHttpLinkOrNotAURL(std::string_view url) {
    // The strict reader: RFC 3986 characters and well-formed escapes only, nothing repaired. A
    // relative reference reads without a scheme and passes, as does text that is no reference.
    // (Text that begins and ends with ASCII other than white space has nothing to trim.)
    const auto asciiEdge = [](char c) {
        return static_cast<unsigned char>(c) < 0x80 &&
               !marivolt::text::isWhitespaceOrNewline(static_cast<char32_t>(c));
    };
    const bool untrimmed = url.empty() || !asciiEdge(url.front()) || !asciiEdge(url.back());
    const auto components = untrimmed
                                ? platform::foundation::URLComponents::parse(marivolt::text::trimmed(url))
                                : platform::foundation::URLComponents::parse(url);
    if (!components || !components->scheme())
        return true;
    // Lowercased first, so HTTPS passes like https, while a scheme such as mailto is refused.
    const std::string scheme = marivolt::text::lowercased(*components->scheme());
    return scheme == "http" || scheme == "https";
}

template <class V> bool isMediaReference(const V* value) {
    // The checksum only has to be a string and a size of 0 passes, but the id must not be blank.
    if (!value || !value->is_object() || !isNonBlankString(member(*value, "id")) ||
        !isString(member(*value, "checksum")))
        return false;
    const auto size = strictInteger(member(*value, "size"));
    return size && *size >= 0;
}

template <class V> bool isNullOrMediaReference(const V* value) {
    // A missing key gives a null pointer and fails both halves, so an absent reference must be
    // written out as null.
    return isNull(value) || (value && isMediaReference(value));
}

// Returns the id as a view into the item, so the item must outlive the result. A failure names the
// first key that breaks a rule, in the order tested here. Each key tested is required, including
// those that may be null.
template <class V> std::string_view itemObject(const V& item, const std::string& sectionID) {
    // This always throws, which is why the lines after a failed test can use the value without
    // testing it again.
    const auto fields = [&](std::string_view key) { failItem(sectionID, key); };
    if (!item.is_object())
        fields("not an object");
    if (!isNonBlankString(member(item, "id")))
        fields("id");
    const auto version = strictInteger(member(item, "version"));
    if (!version || *version < 1)
        fields("version");
    const V* title = member(item, "title");
    if (!isString(title) || textOf(title).empty())
        fields("title");
    for (const char* key :
         {"details", "description", "type", "contentRating", "appVersion", "checksum", "sourceChecksum"})
        if (!isString(member(item, key)))
            fields(key);
    for (const char* key : {"tags", "keywords", "colors"})
        if (!isStringList(member(item, key)))
            fields(key);
    // The result is tested for presence and not for its value, so 0 is accepted.
    for (const char* key : {"width", "height", "fileSize", "bitrate"})
        if (!strictInteger(member(item, key)))
            fields(key);
    for (const char* key : {"duration", "thumbnailTimestamp"})
        if (!isFiniteNumber(member(item, key)))
            fields(key);
    for (const char* key : {"category", "resolutionTier", "motionLevel", "authorId"}) {
        const V* value = member(item, key);
        if (!value || !(value->is_null() || value->is_string()))
            fields(key);
    }
    const V* aspectRatio = member(item, "aspectRatio");
    if (!aspectRatio || !(aspectRatio->is_null() || isFiniteNumber(aspectRatio)))
        fields("aspectRatio");
    const V* qualityScore = member(item, "qualityScore");
    if (!qualityScore || !(qualityScore->is_null() || strictInteger(qualityScore)))
        fields("qualityScore");

    const V* link = member(item, "link");
    if (!link)
        fields("link");
    // Only a link that is not null has further rules: an object with a title and a url, where a
    // url with a scheme must be http or https.
    if (!link->is_null()) {
        const V* url = member(*link, "url");
        if (!link->is_object() || !isString(url) || !isString(member(*link, "title")) ||
            !isHttpLinkOrNotAURL(textOf(url)))
            fields("link");
    }

    // Media failures carry their own code, itemMedia, instead of itemFields. The thumbnail and
    // video are mandatory, while the other three may be null.
    const V* media = member(item, "media");
    if (!media || !media->is_object())
        fail(Code::itemMedia, sectionID, "media");
    for (const char* key : {"thumbnail", "video"})
        if (!isMediaReference(member(*media, key)))
            fail(Code::itemMedia, sectionID, key);
    for (const char* key : {"largeThumbnail", "preview", "largePreview"})
        if (!isNullOrMediaReference(member(*media, key)))
            fail(Code::itemMedia, sectionID, key);

    return textOf(member(item, "id"));
}

// ---- collections --------------------------------------------------------------------------------

template <class V> bool isOrderedMembership(const V* value) {
    // An empty list or one longer than maxCollectionMembers is refused, as is an empty or repeated
    // id: a, b, a fails at its third entry. The order itself is compared in
    // validateCollectionWallpapers().
    if (!isStringList(value) || value->empty() || value->size() > maxCollectionMembers)
        return false;
    std::unordered_set<std::string_view> seen;
    for (const V& id : *value) {
        const std::string_view text = textOf(&id);
        if (text.empty() || !seen.insert(text).second)
            return false;
    }
    return true;
}

// Texts of the values being checked, which outlive the check.
struct CollectionState {
    // One state serves the collections of one collectionObjects() call, so uniqueness holds within
    // a section and not across sections.
    std::unordered_set<std::string_view> identifiers;
    std::unordered_set<std::string_view> recordNames;
    std::unordered_set<std::string_view> mediaIDs;
};

template <class V>
void validateCollection(const V& collection, const std::string& sectionID, CollectionState& state) {
    if (!collection.is_object())
        fail(Code::collectionFields, sectionID, "not an object");
    // These fields come first because the identity test below reads their text without checking it
    // again.
    for (const char* key : {"identifier", "recordName", "title", "artworkSourceId"})
        if (!isNonBlankString(member(collection, key)))
            fail(Code::collectionFields, sectionID, key);
    if (!isString(member(collection, "description")))
        fail(Code::collectionFields, sectionID, "description");

    const std::string_view identifier = textOf(member(collection, "identifier"));
    const std::string_view recordName = textOf(member(collection, "recordName"));
    if (!CuratedListRecord::isCanonical(identifier, recordName))
        fail(Code::collectionIdentity, sectionID, "non-canonical record name");
    if (state.identifiers.contains(identifier) || state.recordNames.contains(recordName))
        fail(Code::collectionIdentity, sectionID, "duplicate collection");
    state.identifiers.insert(identifier);
    state.recordNames.insert(recordName);

    if (!isOrderedMembership(member(collection, "marivoltIds")))
        fail(Code::collectionMembers, sectionID, "invalid ordered membership");

    const V* media = member(collection, "media");
    if (!media || !media->is_object())
        fail(Code::collectionMedia, sectionID, "media");
    if (!isMediaReference(member(*media, "thumbnail")))
        fail(Code::collectionMedia, sectionID, "thumbnail");
    if (!isMediaReference(member(*media, "largeThumbnail")))
        fail(Code::collectionMedia, sectionID, "largeThumbnail");
    if (!isNullOrMediaReference(member(*media, "preview")))
        fail(Code::collectionMedia, sectionID, "preview");

    // Each artwork and preview belongs to one collection and one role.
    for (const char* key : {"thumbnail", "largeThumbnail", "preview"}) {
        // The three roles share one set of ids, so one collection using the same id for thumbnail
        // and largeThumbnail fails just as two collections sharing it do. A null preview has no id
        // and is skipped.
        const V* reference = member(*media, key);
        const V* id = reference ? member(*reference, "id") : nullptr;
        if (!isString(id))
            continue;
        if (!state.mediaIDs.insert(textOf(id)).second)
            fail(Code::collectionMedia, sectionID, "artwork and preview must be owned independently");
    }
}

template <class V> void collectionObjects(const V& collections, const std::string& sectionID) {
    CollectionState state;
    for (const V& collection : collections)
        validateCollection(collection, sectionID, state);
}

// ---- sections -----------------------------------------------------------------------------------

constexpr std::string_view kPlacementForbidden = "placement is only for collection wallpapers";
constexpr std::string_view kNoDetailRoute = "collections have no detail route";

// The items of one section, in order, each unique by id; returns their ids in order.
template <class V> std::vector<std::string_view> validateItems(const V& items, const std::string& sectionID) {
    std::vector<std::string_view> ids;
    ids.reserve(items.size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(items.size());
    for (const V& item : items) {
        const std::string_view id = itemObject(item, sectionID);
        if (!seen.insert(id).second)
            fail(Code::itemDuplicate, sectionID, "duplicate item id");
        ids.push_back(id);
    }
    return ids;
}

// Rules for an ordinary shelf: a limited number of wallpapers, no placement, no collections, and a
// detail that is null or a valid link with a title. sectionObject() must have confirmed that items
// and collections are arrays.
template <class V> void validateWallpaperShelf(const V& object, const std::string& id) {
    const V* style = member(object, "style");
    if (!isString(style) ||
        (textOf(style) != "hero" && textOf(style) != "regular" && textOf(style) != "medium"))
        fail(Code::sectionStyle, id, "style");

    const V* detail = member(object, "detail");
    if (!isNull(detail)) {
        // A detail that is missing or not an object gives no route and fails here, so the title
        // below is read only from an object.
        const V* route = detail && detail->is_object() ? member(*detail, "route") : nullptr;
        if (!isString(route) || !isValidDetailRoute(textOf(route)))
            fail(Code::sectionDetail, id, "route");
        if (!isNonBlankString(member(*detail, "title")))
            fail(Code::sectionDetail, id, "title");
    }

    if (!isNull(member(object, "afterOrdinaryShelfCount")))
        fail(Code::sectionPlacement, id, kPlacementForbidden);

    const V& items = *member(object, "items");
    if (items.empty() || items.size() > maxItemsPerSection)
        fail(Code::sectionItems, id, "item count");
    const V& collections = *member(object, "collections");
    if (!collections.empty())
        fail(Code::sectionCollections, id, "wallpaper shelves carry no collections");
    validateItems(items, id);
    collectionObjects(collections, id);
}

template <class V> void validateCollectionCards(const V& object, const std::string& id) {
    if (!isStringEqual(member(object, "style"), rawValue(Kind::collectionCards)))
        fail(Code::sectionStyle, id, "style");
    if (!isNull(member(object, "detail")))
        fail(Code::sectionDetail, id, kNoDetailRoute);
    if (!isNull(member(object, "afterOrdinaryShelfCount")))
        fail(Code::sectionPlacement, id, kPlacementForbidden);
    if (!member(object, "items")->empty())
        fail(Code::sectionItems, id, "card sections carry no items");
    const V& collections = *member(object, "collections");
    if (collections.empty() || collections.size() > maxCollectionsPerSection)
        fail(Code::sectionCollections, id, "collection count");
    collectionObjects(collections, id);
}

// Of the three kinds, this one alone may carry afterOrdinaryShelfCount. Its items must mirror the
// membership of its single collection, which also bounds their number, as no item count is tested
// directly.
template <class V> void validateCollectionWallpapers(const V& object, const std::string& id) {
    if (!isStringEqual(member(object, "style"), rawValue(Kind::collectionWallpapers)))
        fail(Code::sectionStyle, id, "style");
    if (!isNull(member(object, "detail")))
        fail(Code::sectionDetail, id, kNoDetailRoute);

    const V* placement = member(object, "afterOrdinaryShelfCount");
    if (!isNull(placement)) {
        const auto count = strictInteger(placement);
        if (!count || *count < 0 || *count > 100)
            fail(Code::sectionPlacement, id, "placement must be 0-100");
    }

    const V& collections = *member(object, "collections");
    if (collections.size() != 1)
        fail(Code::sectionCollections, id, "exactly one collection");
    const std::vector<std::string_view> itemIDs = validateItems(*member(object, "items"), id);
    // Must run before the comparison below, which reads marivoltIds as a list of strings without
    // checking it.
    collectionObjects(collections, id);

    const V& members = *member(collections.front(), "marivoltIds");
    // Sizes are compared first because std::equal with three iterators would read past a shorter
    // membership. Items a, b fail against members b, a and also against a, b, c.
    const bool inOrder = itemIDs.size() == members.size() &&
                         std::equal(itemIDs.begin(), itemIDs.end(), members.begin(),
                                    [](std::string_view a, const V& b) { return a == textOf(&b); });
    if (!inOrder)
        fail(Code::collectionOrder, id, "items must follow collections[0].marivoltIds exactly");
}

// Failures name the manifest entry's id, since the document's own id may be missing or different
// until it is checked here.
template <class V> void sectionObject(const V& object, const SectionEntry& entry) {
    const std::string& id = entry.id;
    if (!isStringEqual(member(object, "schema"), sectionSchema))
        fail(Code::sectionSchema, id, "unexpected schema");
    const auto version = strictInteger(member(object, "version"));
    if (!version || *version != schemaVersion)
        fail(Code::sectionVersion, id, "unsupported version");
    if (!isStringEqual(member(object, "id"), entry.id))
        fail(Code::sectionID, id, "id differs from the manifest entry");
    const V* kindValue = member(object, "kind");
    const auto kind = isStringEqual(kindValue, entry.kind) ? kindFromRawValue(entry.kind) : std::nullopt;
    if (!kind)
        fail(Code::sectionKind, id, "kind differs from the manifest entry");
    if (!isString(member(object, "title")))
        fail(Code::sectionTitle, id, "title");
    // Both arrays are settled here for each kind, since the functions called below dereference
    // them without a test.
    const V* items = member(object, "items");
    if (!items || !items->is_array())
        fail(Code::sectionItems, id, "items");
    const V* collections = member(object, "collections");
    if (!collections || !collections->is_array())
        fail(Code::sectionCollections, id, "collections");

    switch (*kind) {
    case Kind::wallpapers:
        return validateWallpaperShelf(object, id);
    case Kind::collectionCards:
        return validateCollectionCards(object, id);
    case Kind::collectionWallpapers:
        return validateCollectionWallpapers(object, id);
    }
}

// ---- routes -------------------------------------------------------------------------------------

constexpr bool isUnescapedRouteByte(unsigned char b) {
    // Bytes that may stand as themselves in a route value. Space, +, &, =, # and bytes from 0x80
    // up are not among them, so they must come as escapes.
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'))
        return true;
    return std::string_view("._~!$'()*,;:@/?-").find(static_cast<char>(b)) != std::string_view::npos;
}

// Lowercase digits give -1, so %C3 decodes to 12 * 16 + 3 = 195 and %c3 is refused.
constexpr int upperHexValue(unsigned char b) {
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    return -1;
}

// The code points of valid UTF-8.
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length, and each continuation byte adds six bits: C3 A9 starts
        // as 3 and becomes 3 * 64 + 41 = 233, or U+00E9. Invalid UTF-8 could send the inner loop
        // past the end, so the caller checks first.
        const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1Fu) : length == 3 ? (b & 0x0Fu) : (b & 0x07u);
        for (std::size_t k = 1; k < length; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        out.push_back(cp);
        i += length;
    }
    return out;
}

} // namespace

bool isRouteTrimmedCodePoint(char32_t c) noexcept {
    // U+FEFF counts as trimmed here and U+0085 does not, so a general white-space test in its
    // place could change which routes pass.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

// Refuses instead of repairing: an empty value, a byte that needed an escape or a broken escape
// gives nullopt. For example a%20b becomes "a b", while %20b is refused because the decoded text
// begins with a space.
std::optional<std::string> decodedRouteValue(std::string_view raw) {
    if (raw.empty())
        return std::nullopt;
    std::string decoded;
    decoded.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const auto b = static_cast<unsigned char>(raw[i]);
        if (b != '%') {
            if (!isUnescapedRouteByte(b))
                return std::nullopt;
            decoded.push_back(static_cast<char>(b));
            continue;
        }
        // Two digits must follow the percent sign: in %4 the index 0 + 2 equals the size 2, and
        // the value is refused.
        if (i + 2 >= raw.size())
            return std::nullopt;
        const int high = upperHexValue(static_cast<unsigned char>(raw[i + 1]));
        const int low = upperHexValue(static_cast<unsigned char>(raw[i + 2]));
        if (high < 0 || low < 0)
            return std::nullopt;
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Checked on the whole decoded text, since a character such as C3 A9 arrives as two escapes;
    // codePoints() also depends on it.
    if (!platform::foundation::isValidUtf8(decoded))
        return std::nullopt;
    const std::vector<char32_t> text = codePoints(decoded);
    if (text.empty() || isRouteTrimmedCodePoint(text.front()) || isRouteTrimmedCodePoint(text.back()))
        return std::nullopt;
    // Also refuses control characters that the edge test let through, such as the line feed inside
    // a%0Ab.
    if (std::any_of(text.begin(), text.end(), [](char32_t c) { return c < 0x20 || c == 0x7F; }))
        return std::nullopt;
    return decoded;
}

// Accepts the prefix followed by key=value parts, where category and keyword may repeat but sort
// may come once and only as mostRecent. So /browse?category=Art&sort=mostRecent passes. Keys are
// compared as written, and an escaped key is refused.
bool isValidDetailRoute(std::string_view route) {
    constexpr std::string_view prefix = "/browse?";
    if (!route.starts_with(prefix))
        return false;
    std::string_view rest = route.substr(prefix.size());
    bool sawSort = false;
    while (true) {
        // Splits on & before decoding, so an escaped %26 stays inside its value. A trailing &
        // leaves an empty last part, which fails.
        const std::size_t end = rest.find('&');
        const std::string_view part = rest.substr(0, end);
        const std::size_t equals = part.find('=');
        if (part.empty() || equals == std::string_view::npos)
            return false;
        const std::string_view key = part.substr(0, equals);
        const auto value = decodedRouteValue(part.substr(equals + 1));
        if (!value)
            return false;
        if (key == "sort") {
            if (sawSort || *value != "mostRecent")
                return false;
            sawSort = true;
        } else if (key != "category" && key != "keyword") {
            return false;
        }
        if (end == std::string_view::npos)
            return true;
        rest = rest.substr(end + 1);
    }
}

bool isValidMediaReference(const Json* value) {
    return isMediaReference(value);
}

// Returns a copy of the id, so unlike the view from itemObject() it can outlive the item.
std::string validateItemObject(const Json& item, const std::string& sectionID) {
    return std::string(itemObject(item, sectionID));
}

void validateCollectionObjects(const Json& collections, const std::string& sectionID) {
    collectionObjects(collections, sectionID);
}

void validateSectionObject(const Json& object, const SectionEntry& entry) {
    sectionObject(object, entry);
}

void validateSectionObject(const JsonNode& object, const SectionEntry& entry) {
    sectionObject(object, entry);
}

} // namespace marivolt::DiscoverCatalogV3
