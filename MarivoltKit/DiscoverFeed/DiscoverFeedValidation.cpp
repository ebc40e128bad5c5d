/*
 * Checks manifest bytes and section bodies rule by rule and reports a broken rule as a
 * ValidationError, which pairs a code with an optional context. decodeManifest runs the manifest
 * path in a fixed order: size cap, parse to one object, rule checks, then the typed decode. For
 * sections, verifySectionBody compares a body with its manifest entry, while the decodeChecked
 * functions wrap the typed decoders and translate a decoding path into a code. The value checks in
 * json_rules are written once as templates and exposed for both Json and JsonNode. No state is
 * kept between calls, and the first rule that fails ends the work.
 */
#include "MarivoltKit/DiscoverFeed/DiscoverFeedValidation.hpp"

#include "MarivoltKit/Shared/TextRules.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/Utf8.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace marivolt::DiscoverCatalogV3 {

using platform::foundation::Data;
using platform::foundation::Json;
using platform::foundation::JsonNode;
using Code = ValidationError::Code;

// ---- the error ------------------------------------------------------------------------------

namespace {

// A text's position here is the numeric value of its Code, so a new entry must take the same place
// in the enum and in this table. Shifting one entry changes the text of the codes after it.
constexpr std::array<std::string_view, 30> kRawValues{
    "json.encoding",       "manifest.size",       "manifest.schema",     "manifest.version",
    "manifest.hero",       "manifest.pages",      "manifest.page",       "manifest.sections",
    "manifest.references", "section.hash",        "section.bytes",       "section.size",
    "section.schema",      "section.version",     "section.id",          "section.kind",
    "section.style",       "section.title",       "section.detail",      "section.placement",
    "section.items",       "section.collections", "item.fields",         "item.media",
    "item.duplicate",      "collection.fields",   "collection.identity", "collection.members",
    "collection.media",    "collection.order",
};

constexpr std::array<Code, 30> makeAllCodes() {
    std::array<Code, 30> codes{};
    for (std::size_t i = 0; i < codes.size(); ++i)
        codes[i] = static_cast<Code>(i);
    return codes;
}

} // namespace

// The array is built at compile time and has static storage, so the returned reference stays valid
// for the whole run.
const std::array<Code, 30>& ValidationError::allCodes() noexcept {
    static constexpr std::array<Code, 30> codes = makeAllCodes();
    return codes;
}

// A number outside the table gives an empty view instead of reading past its end.
std::string_view ValidationError::rawValue(Code code) noexcept {
    const auto index = static_cast<std::size_t>(code);
    return index < kRawValues.size() ? kRawValues[index] : std::string_view{};
}

// Inverse of rawValue by linear scan. The match is exact and case-sensitive, and unknown text
// gives nullopt.
std::optional<Code> ValidationError::codeFromRawValue(std::string_view raw) noexcept {
    for (std::size_t i = 0; i < kRawValues.size(); ++i)
        if (kRawValues[i] == raw)
            return static_cast<Code>(i);
    return std::nullopt;
}

ValidationError::ValidationError(Code code, std::optional<std::string> context)
    : code_(code), context_(std::move(context)), text_(rawValue(code)) {
    if (context_)
        text_ += " (" + *context_ + ")";
}

// ---- value classes --------------------------------------------------------------------------

namespace json_rules {

namespace {
// Up to this bound a double holds every integer exactly; above it neighbours merge, as 2^53 + 1
// rounds to 2^53.
constexpr double kMaxSafeInteger = 9007199254740991.0; // 2^53 - 1

// Appends to out without clearing it. Continuation bytes are masked, not tested, so the input has
// to be valid UTF-8 already. For example C3 A9 gives (3 << 6) | 0x29 = U+00E9.
void appendUtf16(std::string_view text, std::u16string& out) {
    // The parser hands over valid UTF-8; anything else becomes U+FFFD byte by byte.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t cp = 0xFFFD;
        std::size_t length = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < text.size()) {
            cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            length = 2;
        } else if ((b & 0xF0) == 0xE0 && i + 2 < text.size()) {
            cp = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            length = 3;
        } else if ((b & 0xF8) == 0xF0 && i + 3 < text.size()) {
            cp = ((b & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
            length = 4;
        }
        // Code points beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600, whose top ten
        // bits give D83D and low ten bits DE00.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp > 0x10FFFF ? 0xFFFD : cp));
        }
        // The length starts at 1 and is raised only by a matched sequence, so the loop moves
        // forward on every byte and ends.
        i += length;
    }
}

// A null pointer stands for a missing key, so callers can pass a lookup result straight in.
template <class V> bool isStringValue(const V* value) noexcept {
    return value && value->is_string();
}

// The view points into the value's own string, so it must not outlive the value. Callers confirm
// that the value is a string first.
std::string_view textOf(const Json& value) {
    return value.get_ref<const std::string&>();
}

std::string_view textOf(const JsonNode& value) {
    return value.text();
}

template <class V> bool isNonBlankStringValue(const V* value) {
    if (!isStringValue(value))
        return false;
    const std::string_view text = textOf(*value);
    // Text that starts with a printable ASCII character is not blank, whatever follows: the
    // Unicode trim is only needed for the rest.
    if (!text.empty() && static_cast<unsigned char>(text.front()) < 0x80 &&
        !marivolt::text::isWhitespaceOrNewline(static_cast<char32_t>(text.front())))
        return true;
    return !marivolt::text::trimmed(text).empty();
}

// Accepts a number by its value, not its spelling: 3 and 3.0 both give 3, while 3.5, "3" and a
// missing value give nullopt.
template <class V> std::optional<std::int64_t> strictIntegerValue(const V* value) noexcept {
    if (!value)
        return std::nullopt;
    constexpr auto limit = static_cast<std::int64_t>(kMaxSafeInteger);
    // Unsigned values are compared in their own type first. Read as signed, 2^64 - 1 would become
    // -1 and pass the range check.
    if (value->is_number_unsigned()) {
        const auto u = value->template get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(limit))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer()) {
        const auto i = value->template get<std::int64_t>();
        if (i > limit || i < -limit)
            return std::nullopt;
        return i;
    }
    if (value->is_number_float()) {
        const double d = value->template get<double>();
        // The range test has to come before the cast, because converting a double that does not
        // fit in int64 is undefined behaviour.
        if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > kMaxSafeInteger)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Integers are finite by nature, so only floating-point values need the isfinite test.
template <class V> bool isFiniteNumberValue(const V* value) noexcept {
    if (!value || !value->is_number())
        return false;
    return !value->is_number_float() || std::isfinite(value->template get<double>());
}

// An empty array passes, since there is no element to fail; callers that need at least one element
// must test that themselves.
template <class V> bool isStringListValue(const V* value) noexcept {
    return value && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const V& e) { return e.is_string(); });
}

} // namespace

bool isString(const Json* value) noexcept {
    return isStringValue(value);
}
bool isString(const JsonNode* value) noexcept {
    return isStringValue(value);
}
bool isNonBlankString(const Json* value) {
    return isNonBlankStringValue(value);
}
bool isNonBlankString(const JsonNode* value) {
    return isNonBlankStringValue(value);
}
std::optional<std::int64_t> strictInteger(const Json* value) noexcept {
    return strictIntegerValue(value);
}
std::optional<std::int64_t> strictInteger(const JsonNode* value) noexcept {
    return strictIntegerValue(value);
}
bool isFiniteNumber(const Json* value) noexcept {
    return isFiniteNumberValue(value);
}
bool isFiniteNumber(const JsonNode* value) noexcept {
    return isFiniteNumberValue(value);
}
bool isStringList(const Json* value) noexcept {
    return isStringListValue(value);
}
bool isStringList(const JsonNode* value) noexcept {
    return isStringListValue(value);
}

// UTF-16 order differs from byte order for characters beyond 16 bits: U+1F600 starts with D83D and
// so sorts before U+FF5E, though its UTF-8 bytes sort after. Equal texts give false, which the
// check of a page's interests uses to refuse duplicates.
bool utf16Less(std::string_view a, std::string_view b) noexcept {
    std::u16string left, right;
    appendUtf16(a, left);
    appendUtf16(b, right);
    return left < right;
}

} // namespace json_rules

// ---- the pipeline ---------------------------------------------------------------------------

namespace {

using namespace json_rules;

// Null means the key is absent. A key holding JSON null gives a non-null pointer, a difference the
// hero rule depends on.
const Json* member(const Json& object, const char* key) {
    return platform::foundation::json::find(object, key);
}

// Being noreturn, it lets the code after a failed check use the tested pointer or optional without
// an else branch.
[[noreturn]] void fail(Code code, std::optional<std::string> context = std::nullopt) {
    throw ValidationError(code, std::move(context));
}

// {"hero", "limit"} becomes "hero.limit"; an empty path becomes an empty string.
std::string joined(const std::vector<std::string>& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i)
            out += '.';
        out += path[i];
    }
    return out;
}

// A SHA-256 digest is 32 bytes, hence 64 hex digits. Upper-case digits are refused because
// verifySectionBody compares the digest as plain text.
bool isLowerHexDigest(const Json* value) {
    if (!isString(value))
        return false;
    const auto& text = value->get_ref<const std::string&>();
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace

Json jsonObject(const Data& bytes) {
    const std::string_view text = bytes.view();
    // A byte order mark is itself valid UTF-8, so the next check would let it through; it needs
    // its own test and message.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        fail(Code::jsonEncoding, "byte order mark");
    if (!platform::foundation::isValidUtf8(text))
        fail(Code::jsonEncoding, "not UTF-8");
    // The parser refuses documents nested deeper than 512 levels before building anything, so
    // outside bytes cannot exhaust the stack.
    auto value = platform::foundation::tryParseJson(text);
    if (!value)
        fail(Code::jsonEncoding, "not JSON");
    if (!value->is_object())
        fail(Code::jsonEncoding, "not a JSON object");
    return std::move(*value);
}

// Applies the same checks in the same order as the overload above, so both report the same
// contexts. The reference is the node tryRead handed out, not a copy, so keep the document alive
// while using it.
const JsonNode& jsonObject(platform::foundation::JsonDocument& document, const Data& bytes) {
    const std::string_view text = bytes.view();
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        fail(Code::jsonEncoding, "byte order mark");
    if (!platform::foundation::isValidUtf8(text))
        fail(Code::jsonEncoding, "not UTF-8");
    const JsonNode* value = document.tryRead(text);
    if (!value)
        fail(Code::jsonEncoding, "not JSON");
    if (!value->is_object())
        fail(Code::jsonEncoding, "not a JSON object");
    return *value;
}

// The order of the rules decides which failure is reported when several are broken. It also
// carries data forward: pages yield the referenced ids, the entries are compared with them, and
// the hero is looked up among the entries.
void validateManifestObject(const Json& object) {
    if (!object.is_object())
        fail(Code::jsonEncoding, "not a JSON object");

    const Json* schema = member(object, "schema");
    if (!isString(schema) || schema->get_ref<const std::string&>() != manifestSchema)
        fail(Code::manifestSchema);

    // strictInteger lets a version written with a zero fraction, such as 3.0, count as the
    // integer.
    const auto version = strictInteger(member(object, "version"));
    if (!version || *version != schemaVersion)
        fail(Code::manifestVersion);

    const Json* pages = member(object, "pages");
    if (!pages || !pages->is_array() || pages->empty() || pages->size() > maxPages)
        fail(Code::manifestPages, "page count");

    std::set<std::string> pageIDs;
    // The set answers whether an id was seen before; the vector keeps the order of first
    // appearance, which a sorted set would lose.
    std::set<std::string> referenced;
    std::vector<std::string> referencedOrder;
    for (const Json& page : *pages) {
        if (!page.is_object())
            fail(Code::manifestPage, "not an object");
        const Json* id = member(page, "id");
        // The insert runs only for a usable id and doubles as the duplicate test. Ids are compared
        // exactly, so "a" and "a " are two different ids.
        if (!isNonBlankString(id) || !pageIDs.insert(id->get<std::string>()).second)
            fail(Code::manifestPage, "missing or duplicate id");
        const std::string& pageID = id->get_ref<const std::string&>();
        // These three must be present as strings but may be empty.
        if (!isString(member(page, "title")) || !isString(member(page, "symbol")) ||
            !isString(member(page, "localizedTitleKey")))
            fail(Code::manifestPage, pageID + ": page text");

        const Json* interests = member(page, "interests");
        // Starting from the list check keeps the loop from touching a missing or non-string value.
        // Comparing neighbours strictly is enough for the whole list: ["a", "b"] passes, ["a",
        // "a"] and ["b", "a"] fail, and an empty list passes.
        bool sorted = isStringList(interests);
        for (std::size_t i = 1; sorted && i < interests->size(); ++i)
            sorted = utf16Less((*interests)[i - 1].get_ref<const std::string&>(),
                               (*interests)[i].get_ref<const std::string&>());
        if (!sorted)
            fail(Code::manifestPage, pageID + ": interests must be sorted and unique");

        const Json* sections = member(page, "sections");
        bool unique = isStringList(sections);
        // This set is fresh for each page, so an id may not repeat within a page but may appear on
        // several pages.
        std::set<std::string> seen;
        if (unique)
            for (const Json& section : *sections)
                if (!isNonBlankString(&section) || !seen.insert(section.get<std::string>()).second) {
                    unique = false;
                    break;
                }
        if (!unique)
            fail(Code::manifestPage, pageID + ": sections must be unique ids");
        // Pages listing [a, b] and [b, c] leave referencedOrder as a, b, c.
        for (const Json& section : *sections) {
            const auto& sectionID = section.get_ref<const std::string&>();
            if (referenced.insert(sectionID).second)
                referencedOrder.push_back(sectionID);
        }
    }

    // Entries may not be empty, and they must later equal the referenced ids, so at least one page
    // has to name a section.
    const Json* entries = member(object, "sections");
    if (!entries || !entries->is_array() || entries->empty() || entries->size() > maxSectionEntries)
        fail(Code::manifestSections, "section count");

    std::vector<std::string> entryIDs;
    // Serves twice: its keys detect duplicate entry ids, and its values give the hero check the
    // kind of the section it names.
    std::unordered_map<std::string, std::string> entryKinds;
    for (const Json& entry : *entries) {
        if (!entry.is_object())
            fail(Code::manifestSections, "not an object");
        const Json* id = member(entry, "id");
        if (!isNonBlankString(id) || entryKinds.contains(id->get_ref<const std::string&>()))
            fail(Code::manifestSections, "missing or duplicate id");
        const std::string& entryID = id->get_ref<const std::string&>();
        if (!isLowerHexDigest(member(entry, "sha256")))
            fail(Code::manifestSections, entryID + ": sha256");
        const auto bytes = strictInteger(member(entry, "bytes"));
        // Both bounds are inclusive. The shortest JSON object, "{}", takes two bytes.
        if (!bytes || *bytes < 2 || *bytes > static_cast<std::int64_t>(maxSectionBytes))
            fail(Code::manifestSections, entryID + ": bytes");
        const Json* kind = member(entry, "kind");
        // Any non-blank kind passes here, even one this code does not know; only the hero rule
        // compares it with a particular kind.
        if (!isNonBlankString(kind))
            fail(Code::manifestSections, entryID + ": kind");
        entryIDs.push_back(entryID);
        entryKinds.emplace(entryID, kind->get<std::string>());
    }

    // One comparison covers missing, extra and misplaced entries: with references a, b, c, the
    // lists a, b and a, c, b and a, b, c, d all fail.
    if (entryIDs != referencedOrder)
        fail(Code::manifestReferences,
             "sections must list exactly the referenced ids in order of first appearance");

    const Json* hero = member(object, "hero");
    // An explicit null means no hero and is accepted, whereas leaving the key out fails below.
    if (hero && hero->is_null())
        return;
    if (!hero || !hero->is_object())
        fail(Code::manifestHero, "not an object");
    const Json* heroSection = member(*hero, "section");
    // A missing or non-string section takes the same end() result as an unknown id, so all of
    // these report "unreferenced section".
    const auto kind =
        isString(heroSection) ? entryKinds.find(heroSection->get<std::string>()) : entryKinds.end();
    if (kind == entryKinds.end())
        fail(Code::manifestHero, "unreferenced section");
    if (kind->second != rawValue(Kind::wallpapers))
        fail(Code::manifestHero, "hero must be a wallpapers section");
    const auto limit = strictInteger(member(*hero, "limit"));
    if (!limit || *limit < 1 || *limit > 20)
        fail(Code::manifestHero, "limit");
}

// The hash covers the raw bytes, so the same JSON with different spacing fails. The final cap does
// not rely on the entry having passed the manifest's own limit on bytes.
void verifySectionBody(const Data& body, const SectionEntry& entry) {
    if (platform::foundation::Sha256::hex(body) != entry.sha256)
        fail(Code::sectionHash, entry.id + ": body does not hash to its name");
    if (static_cast<std::int64_t>(body.size()) != entry.bytes)
        fail(Code::sectionBytes, entry.id + ": byte count differs from the manifest");
    if (body.size() > maxSectionBytes)
        fail(Code::sectionSize, entry.id);
}

// The depth of the path picks the code: "pages" alone is manifestPages, anything beneath it is
// manifestPage. Paths outside hero and pages, including the empty one, fall to manifestSections.
ValidationError manifestDecodingFailure(const std::vector<std::string>& path) {
    Code code = Code::manifestSections;
    if (!path.empty() && path.front() == "hero")
        code = Code::manifestHero;
    else if (!path.empty() && path.front() == "pages")
        code = path.size() == 1 ? Code::manifestPages : Code::manifestPage;
    return ValidationError(code, joined(path));
}

// "media" counts at any depth, but matters only under items or collections: {"items", "0",
// "media", "size"} gives itemMedia, and without "media" it would be itemFields. Other first keys
// and an empty path fall to sectionItems.
ValidationError sectionDecodingFailure(const std::vector<std::string>& path, const std::string& sectionID) {
    const bool inMedia = std::find(path.begin(), path.end(), "media") != path.end();
    const std::string first = path.empty() ? std::string() : path.front();
    Code code = Code::sectionItems;
    if (first == "items")
        code = inMedia ? Code::itemMedia : Code::itemFields;
    else if (first == "collections")
        code = inMedia ? Code::collectionMedia : Code::collectionFields;
    else if (first == "detail")
        code = Code::sectionDetail;
    else if (first == "afterOrdinaryShelfCount")
        code = Code::sectionPlacement;
    return ValidationError(code, sectionID + ": " + joined(path));
}

// Translates decoding failures only; it does not run validateManifestObject. DecodingError is
// caught first because its path tells where decoding stopped, while other standard exceptions are
// reported with an empty path.
Manifest decodeCheckedManifest(const Data& bytes) {
    try {
        return decodeManifestDocument(bytes);
    } catch (const DecodingError& e) {
        throw manifestDecodingFailure(e.path());
    } catch (const std::exception&) {
        throw manifestDecodingFailure({});
    }
}

Section decodeCheckedSection(const Data& bytes, const std::string& sectionID) {
    try {
        return decodeSectionDocument(bytes);
    } catch (const DecodingError& e) {
        throw sectionDecodingFailure(e.path(), sectionID);
    } catch (const std::exception&) {
        throw sectionDecodingFailure({}, sectionID);
    }
}

// The object is handed over to the decoder, so the caller should not read it afterwards, even when
// this throws.
Section decodeCheckedSectionValue(Json&& object, const std::string& sectionID) {
    try {
        return decodeSectionValue(std::move(object));
    } catch (const DecodingError& e) {
        throw sectionDecodingFailure(e.path(), sectionID);
    } catch (const std::exception&) {
        throw sectionDecodingFailure({}, sectionID);
    }
}

// Reads the node through a const reference, so unlike the rvalue overload it leaves the caller's
// value in place.
Section decodeCheckedSectionValue(const JsonNode& object, const std::string& sectionID) {
    try {
        return decodeSectionValue(object);
    } catch (const DecodingError& e) {
        throw sectionDecodingFailure(e.path(), sectionID);
    } catch (const std::exception&) {
        throw sectionDecodingFailure({}, sectionID);
    }
}

Manifest decodeManifest(const Data& bytes) {
    // Testing the size first means an oversized manifest is refused before any parsing work.
    if (bytes.size() > maxManifestBytes)
        fail(Code::manifestSize);
    const Json object = jsonObject(bytes);
    validateManifestObject(object);
    // The typed decode reads the object already parsed from these bytes: a second parse of the
    // same bytes would give the same value.
    try {
        // Runs only after the rules have passed, so a broken rule is reported under its own code
        // rather than as a decoding failure. Exceptions other than DecodingError leave this
        // function unchanged.
        return decodeManifestValue(object);
    } catch (const DecodingError& e) {
        throw manifestDecodingFailure(e.path());
    }
}

} // namespace marivolt::DiscoverCatalogV3
