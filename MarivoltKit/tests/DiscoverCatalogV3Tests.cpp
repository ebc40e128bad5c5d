/*
 * Checks how catalog JSON becomes typed values, which error code and path a damaged section
 * yields, and how the decoded values compare and hash. The builders below compose one valid
 * section, a test edits its own fresh copy, and bytesOf turns that into the bytes the decoders
 * take. Good documents go through decodeSectionDocument and are inspected as values, while
 * sectionFailure sends damaged ones through decodeCheckedSection and hands the error back for
 * comparison. The tests share no mutable state, but their expectations repeat literals from the
 * builders, so both have to change together.
 */
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverFeedValidation.hpp"
#include "MarivoltKit/tests/DiscoverFeedTestSupport.hpp"

#include "Platform/foundation/Json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

using namespace marivolt::DiscoverCatalogV3;
using platform::foundation::Data;
using platform::foundation::Json;
using Code = ValidationError::Code;

namespace {

// The checksum is derived from the id, so "wp-0-v" gets "c-wp-0-v" and references with different
// ids differ in two fields.
Json mediaRef(const std::string& id) {
    return {{"id", id}, {"checksum", "c-" + id}, {"size", 1024}};
}

// The number feeds the id, the title and both media ids, so items with different numbers are
// unequal; the swap and the set in the last test rely on that. The media has no preview and the
// link's title is null, which gives the decoding test its absent values.
Json item(int n) {
    const std::string id = "wp-" + std::to_string(n);
    return {{"id", id},
            {"version", 2},
            {"title", "Title " + std::to_string(n)},
            {"details", "4K"},
            {"description", "A wallpaper"},
            {"category", "nature"},
            {"tags", {"a", "b"}},
            {"keywords", Json::array()},
            {"colors", {"#112233"}},
            {"width", 3840},
            {"height", 2160},
            {"duration", 12.5},
            {"fileSize", 123456789},
            {"bitrate", 20000000},
            {"type", "video"},
            {"contentRating", "everyone"},
            {"resolutionTier", "4k"},
            {"aspectRatio", 1.7777},
            {"motionLevel", "calm"},
            {"qualityScore", 88},
            {"appVersion", "1.0"},
            {"checksum", "sum"},
            {"sourceChecksum", "source"},
            {"thumbnailTimestamp", 3},
            {"link", {{"url", "https://example.com"}, {"title", nullptr}}},
            {"authorId", "author"},
            {"media", {{"thumbnail", mediaRef(id + "-t")}, {"video", mediaRef(id + "-v")}}}};
}

// The listed ids match the first two items of the section below, and the media leaves out the
// preview, as the items do.
Json collection() {
    return {{"identifier", "calm"},
            {"recordName", "collection-calm"},
            {"title", "Calm"},
            {"description", "Slow scenes"},
            {"artworkSourceId", "art"},
            {"marivoltIds", {"wp-0", "wp-1"}},
            {"media", {{"thumbnail", mediaRef("ct")}, {"largeThumbnail", mediaRef("clt")}}}};
}

// A collection-wallpapers section with four items and one collection.
Json section() {
    return {{"schema", "marivolt.discover.section"},
            {"version", 3},
            {"id", "shelf"},
            {"kind", "collectionWallpapers"},
            {"style", "grid"},
            {"title", "Calm"},
            {"detail", {{"route", "collections/calm"}, {"title", "All"}}},
            {"afterOrdinaryShelfCount", 2},
            {"items", {item(0), item(1), item(2), item(3)}},
            {"collections", {collection()}},
            {"extra", {{"ignored", true}}}};
}

// Serialising first means that each test also passes through the parser, as the decoders accept
// bytes and not a Json value.
Data bytesOf(const Json& value) {
    return platform::foundation::writeJsonData(value);
}

// Turns the thrown error into a value that can be compared, and gives nullopt when the section is
// accepted. Another type of exception is not caught here and fails the test. The id passed in
// equals the fixture's own.
std::optional<ValidationError> sectionFailure(const Json& document) {
    try {
        (void)decodeCheckedSection(bytesOf(document), "shelf");
    } catch (const ValidationError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

TEST(DiscoverCatalogV3, SectionDecodesEveryField) {
    const Section decoded = decodeSectionDocument(bytesOf(section()));
    EXPECT_EQ(decoded.kind, "collectionWallpapers");
    // The ASSERT forms stop the test where a later line would dereference an empty optional or
    // index past the end of a list.
    ASSERT_TRUE(decoded.detail);
    EXPECT_EQ(decoded.detail->route, "collections/calm");
    EXPECT_EQ(decoded.afterOrdinaryShelfCount, 2);
    ASSERT_EQ(decoded.items.size(), 4u);
    const Item& first = decoded.items[0];
    EXPECT_EQ(first.id, "wp-0");
    EXPECT_EQ(first.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(first.fileSize, 123456789);
    EXPECT_DOUBLE_EQ(first.duration, 12.5);
    EXPECT_DOUBLE_EQ(first.thumbnailTimestamp, 3.0); // an integer in a real field
    EXPECT_EQ(first.qualityScore, 88);
    ASSERT_TRUE(first.link);
    // The link is present while its null title reads as absent, so null is handled at the level
    // where it stands.
    EXPECT_EQ(first.link->title, std::nullopt);
    EXPECT_EQ(first.media.video.id, "wp-0-v");
    EXPECT_EQ(first.media.preview, std::nullopt);
    ASSERT_EQ(decoded.collections.size(), 1u);
    EXPECT_EQ(decoded.collections[0].marivoltIds, (std::vector<std::string>{"wp-0", "wp-1"}));
    EXPECT_EQ(decoded.collections[0].media.preview, std::nullopt);
}

// Null and a missing key must both read as absent: one optional field is erased and another set to
// null, at section level and again within an item.
TEST(DiscoverCatalogV3, OptionalValuesAndExtraKeys) {
    Json document = section();
    document.erase("detail");
    document["afterOrdinaryShelfCount"] = nullptr;
    document["items"][1]["qualityScore"] = nullptr;
    document["items"][1].erase("aspectRatio");
    document["items"][1]["link"] = nullptr;
    // Unknown keys are tolerated in nested objects too, not just at the top.
    document["items"][1]["media"]["unknown"] = 5;
    const Section decoded = decodeSectionDocument(bytesOf(document));
    EXPECT_EQ(decoded.detail, std::nullopt);
    EXPECT_EQ(decoded.afterOrdinaryShelfCount, std::nullopt);
    EXPECT_EQ(decoded.items[1].qualityScore, std::nullopt);
    EXPECT_EQ(decoded.items[1].aspectRatio, std::nullopt);
    EXPECT_EQ(decoded.items[1].link, std::nullopt);
    // The extra keys change nothing.
    Json plain = section();
    plain.erase("extra");
    EXPECT_EQ(decodeSectionDocument(bytesOf(plain)), decodeSectionDocument(bytesOf(section())));

    Json empty = section();
    // An empty list decodes, unlike a missing one, which the next test expects to fail.
    empty["items"] = Json::array();
    empty["collections"] = Json::array();
    EXPECT_NO_THROW((void)decodeSectionDocument(bytesOf(empty)));
}

// The code follows from where decoding failed: a path below an item's media gives itemMedia,
// another path within an item gives itemFields, and collections split the same way. Paths count
// from zero, so the fourth item is items.3. Style and the document root have no code of their own
// here and report sectionItems.
TEST(DiscoverCatalogV3, SectionDecodeFailuresMapToCodes) {
    // The value 1e19 is a valid JSON number but exceeds the largest signed 64-bit integer, about
    // 9.22e18, so it must be refused and not wrapped. The array that replaces the whole document
    // in the last case has no id, yet "shelf" is still expected, so the prefix has to come from
    // the caller's argument; the path after it is empty.
    const std::vector<std::tuple<const char*, std::function<void(Json&)>, ValidationError>> cases = {
        {"video missing in the fourth item", [](Json& s) { s["items"][3]["media"].erase("video"); },
         ValidationError(Code::itemMedia, "shelf: items.3.media.video")},
        {"thumbnail size wrong", [](Json& s) { s["items"][0]["media"]["thumbnail"]["size"] = "big"; },
         ValidationError(Code::itemMedia, "shelf: items.0.media.thumbnail.size")},
        {"title missing in the fourth item", [](Json& s) { s["items"][3].erase("title"); },
         ValidationError(Code::itemFields, "shelf: items.3.title")},
        {"title null", [](Json& s) { s["items"][3]["title"] = nullptr; },
         ValidationError(Code::itemFields, "shelf: items.3.title")},
        {"integer out of range", [](Json& s) { s["items"][2]["width"] = 1e19; },
         ValidationError(Code::itemFields, "shelf: items.2.width")},
        {"tag not a string", [](Json& s) { s["items"][1]["tags"][1] = 7; },
         ValidationError(Code::itemFields, "shelf: items.1.tags.1")},
        {"link without url", [](Json& s) { s["items"][0]["link"] = Json::object(); },
         ValidationError(Code::itemFields, "shelf: items.0.link.url")},
        {"collection largeThumbnail missing",
         [](Json& s) { s["collections"][0]["media"].erase("largeThumbnail"); },
         ValidationError(Code::collectionMedia, "shelf: collections.0.media.largeThumbnail")},
        {"collection title wrong", [](Json& s) { s["collections"][0]["title"] = false; },
         ValidationError(Code::collectionFields, "shelf: collections.0.title")},
        {"detail route", [](Json& s) { s["detail"]["route"] = 1; },
         ValidationError(Code::sectionDetail, "shelf: detail.route")},
        {"detail not an object", [](Json& s) { s["detail"] = "x"; },
         ValidationError(Code::sectionDetail, "shelf: detail")},
        {"placement", [](Json& s) { s["afterOrdinaryShelfCount"] = "2"; },
         ValidationError(Code::sectionPlacement, "shelf: afterOrdinaryShelfCount")},
        {"items missing (the section rules catch it first)", [](Json& s) { s.erase("items"); },
         ValidationError(Code::itemFields, "shelf: items")},
        {"collections missing", [](Json& s) { s.erase("collections"); },
         ValidationError(Code::collectionFields, "shelf: collections")},
        {"style", [](Json& s) { s["style"] = 3; }, ValidationError(Code::sectionItems, "shelf: style")},
        {"not an object", [](Json& s) { s = Json::array(); }, ValidationError(Code::sectionItems, "shelf: ")},
    };
    for (const auto& [name, edit, expected] : cases) {
        SCOPED_TRACE(name);
        // Built anew for each case, so that one edit cannot hide or cause the failure of the next.
        Json document = section();
        edit(document);
        // An accepted section gives nullopt, which equals no expected error, so damage that goes
        // unnoticed fails here as well.
        EXPECT_EQ(sectionFailure(document), expected);
    }
}

TEST(DiscoverCatalogV3, KindsAndSupportedEntries) {
    EXPECT_EQ(kindFromRawValue("collectionCards"), Kind::collectionCards);
    // Names must match exactly: a different case, a leading space or an empty string is no kind.
    for (const char* other : {"Wallpapers", "collectioncards", " wallpapers", "shelf", ""})
        EXPECT_EQ(kindFromRawValue(other), std::nullopt) << other;
    EXPECT_EQ(allKinds.front(), Kind::wallpapers);
    EXPECT_EQ(rawValue(Kind::collectionWallpapers), "collectionWallpapers");

    // The second entry differs from a known kind in case alone. The schema "s" and the digests "x"
    // pass as well, so this decoder checks the structure and not those values.
    const Json manifest = Json::parse(R"({"schema":"s","version":3,"pages":[],"sections":[
        {"id":"a","sha256":"x","bytes":2,"kind":"wallpapers"},
        {"id":"b","sha256":"x","bytes":2,"kind":"WALLPAPERS"},
        {"id":"c","sha256":"x","bytes":2,"kind":"collectionCards"}]})");
    const Manifest decoded = decodeManifestDocument(bytesOf(manifest));
    EXPECT_EQ(decoded.hero, std::nullopt);
    // An unknown kind does not reject the manifest; the entry stays in the list and just has no
    // kind.
    EXPECT_EQ(decoded.sections[1].sectionKind(), std::nullopt);
    // Filters out entries without a kind and keeps the order of the rest: a, b, c becomes a, c.
    const auto supported = decoded.supportedSectionEntries();
    ASSERT_EQ(supported.size(), 2u);
    EXPECT_EQ(supported[0].id, "a");
    EXPECT_EQ(supported[1].id, "c");
}

TEST(DiscoverCatalogV3, EqualityAndHashing) {
    const Section a = decodeSectionDocument(bytesOf(section()));
    Section b = a;
    EXPECT_EQ(a, b);
    // Equal values must hash alike, or unordered containers would miss them.
    EXPECT_EQ(std::hash<Section>{}(a), std::hash<Section>{}(b));
    b.items[3].media.preview = MediaRef{};
    EXPECT_NE(a, b); // absent differs from any present value, also an empty one
    // Restores the copy so that the swap below is the sole difference.
    b = a;
    std::swap(b.items[0], b.items[1]);
    EXPECT_NE(a, b); // lists compare in order
    // Hashes of unequal values may collide in principle; for this fixture the check shows that
    // item order feeds the hash.
    EXPECT_NE(std::hash<Section>{}(a), std::hash<Section>{}(b));

    // The map needs a second member, as insertion order means nothing with one.
    Section other = a;
    other.id = "other";
    Catalog first{"rev", Manifest{}, {}};
    first.sections.emplace("shelf", a);
    first.sections.emplace("other", other);
    // The same members inserted the other way round, into a map of another bucket count.
    Catalog second{"rev", Manifest{}, {}};
    // A larger bucket count can change the order of iteration, so a catalog hash that depended on
    // that order could differ between equal maps.
    second.sections.reserve(64);
    second.sections.emplace("other", other);
    second.sections.emplace("shelf", a);
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::hash<Catalog>{}(first), std::hash<Catalog>{}(second));
    // Equality must look at the sections and not stop at the matching revision.
    second.sections.erase("other");
    EXPECT_NE(first, second); // same revision, other contents

    // Uses the hash and the equality of Item together: the four items differ by number, so none
    // may be dropped as a duplicate.
    std::unordered_set<Item> items(a.items.begin(), a.items.end());
    EXPECT_EQ(items.size(), 4u);
    EXPECT_TRUE(items.contains(a.items[2]));
}
