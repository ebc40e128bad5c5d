/*
 * Checks the rules for section documents by breaking valid JSON in one place and comparing the
 * error thrown with the expected code and text. The tables for sections, items and collections run
 * twice, on a Json value and on the nodes of a document read from its text, and both paths must
 * agree. Rules are checked in a fixed order and the first failure is reported, so cases with two
 * faults pin that order down. The route tests cover percent decoding and trimming, and compare
 * accepted values with a Python process, so they need python3 at the path given below.
 */
#include "MarivoltKit/DiscoverFeed/DiscoverFeedSections.hpp"
#include "MarivoltKit/tests/DiscoverFeedFixtures.hpp"
#include "MarivoltKit/tests/DiscoverFeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

using namespace marivolt::DiscoverCatalogV3;
using namespace marivolt::feedfixtures;
using Code = ValidationError::Code;

namespace {

// Turns a throwing check into a value: nullopt means that the step passed. Other exception types
// are not caught and make the test fail by themselves.
std::optional<ValidationError> failureOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const ValidationError& e) {
        return e;
    }
    return std::nullopt;
}

// The expected failure: a code and the rule's text, which the context carries after "s: ".
struct Expected {
    Code code;
    std::string text;
};

struct SectionCase {
    const char* name;
    // A function and not a value, so a case starts from a fresh section and one edit can't leak
    // into the next.
    std::function<Json()> base;
    std::function<void(Json&)> edit;
    std::optional<Expected> expected; // nullopt: the section passes
};

Json wallpapers() {
    // The id "s" is what the error context begins with; the expected texts in the tables rely on
    // it.
    return wallpaperSection("s", {"a", "b", "c"});
}
Json cards() {
    return collectionCardsSection("s", {"calm", "night"});
}
Json members() {
    // Three members leave room to swap, drop or repeat one, and the placement 3 lies inside the
    // allowed range.
    return collectionWallpapersSection("s", "calm", {"a", "b", "c"}, 3);
}

std::optional<std::string> tryWriteJson(const Json& value) {
    // Only JsonError means that the value has no text; anything else is passed on to the test.
    try {
        return platform::foundation::writeJson(value);
    } catch (const platform::foundation::JsonError&) {
        return std::nullopt;
    }
}

// The assembly's path reads a section's text into a document's nodes: the same rules answer the
// same, and a section they pass decodes to the same value. (A value with no JSON text, a
// non-finite number, has no document to compare.)
void expectSameOnDocument(const Json& section, const SectionEntry& entry) {
    const auto text = tryWriteJson(section);
    if (!text)
        return;
    // The Json check is run again here, so callers don't have to pass their result and the
    // function works on its own.
    const auto failure = failureOf([&] { validateSectionObject(section, entry); });
    platform::foundation::JsonDocument document;
    // The node is a reference obtained from document, so the check and the decoding below run
    // while document and text are still in scope.
    const platform::foundation::JsonNode& node = document.read(*text);
    const auto nodeFailure = failureOf([&] { validateSectionObject(node, entry); });
    // Two optionals are compared: they are equal when both paths pass, or when both fail with
    // equal errors. A pass on one side alone is a mismatch.
    EXPECT_EQ(nodeFailure, failure) << (nodeFailure ? nodeFailure->description() : "passed");
    if (!failure) {
        // Decoding is tried only on a section that passed the rules. The Json decoder is given a
        // temporary copy, so the caller's section stays unchanged.
        EXPECT_EQ(decodeCheckedSectionValue(node, entry.id),
                  decodeCheckedSectionValue(Json(section), entry.id));
    }
}

// Runs each case against the entry of its unedited base, so edits of "id" and "kind" differ from it.
void runSectionCases(const std::vector<SectionCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json section = c.base();
        // The digest and the byte count of 2 don't describe the section's text, yet the valid
        // cases pass: validateSectionObject compares the id and the kind with the entry, not the
        // digest or the size.
        const SectionEntry entry{section["id"].get<std::string>(), std::string(64, 'a'), 2,
                                 section["kind"].get<std::string>()};
        c.edit(section);
        const auto failure = failureOf([&] { validateSectionObject(section, entry); });
        // ASSERT returns from this helper at the first mismatch, so later cases of the table don't
        // run. It also makes sure that c.expected has a value before it is dereferenced below.
        ASSERT_EQ(failure.has_value(), c.expected.has_value())
            << (failure ? failure->description() : "passed");
        if (failure) {
            EXPECT_EQ(*failure, ValidationError(c.expected->code, "s: " + c.expected->text))
                << failure->description();
        }
        expectSameOnDocument(section, entry);
    }
}

std::vector<std::string> ids(int count) {
    // ids(201) gives wp-0 to wp-200, distinct ids, so a case about the count can't fail as a
    // duplicate.
    return numberedIDs("wp-", count);
}

} // namespace

TEST(DiscoverFeedSections, SectionFieldRules) {
    // The empty object lacks every key and is reported for its schema, the first rule. The version
    // is compared as a number, so 3.0 passes and the text "3" does not. A title may be empty but
    // not null. The object given as items in a card section fails with "items", which shows that
    // the type is checked before the rule that cards carry no items.
    runSectionCases({
        {"valid wallpapers", wallpapers, [](Json&) {}, std::nullopt},
        {"valid cards", cards, [](Json&) {}, std::nullopt},
        {"valid collection wallpapers", members, [](Json&) {}, std::nullopt},
        {"empty object", wallpapers, [](Json& s) { s = Json::object(); },
         Expected{Code::sectionSchema, "unexpected schema"}},
        {"manifest schema", wallpapers, [](Json& s) { s["schema"] = "marivolt.discover.catalog"; },
         Expected{Code::sectionSchema, "unexpected schema"}},
        {"version 3.0", wallpapers, [](Json& s) { s["version"] = 3.0; }, std::nullopt},
        {"version \"3\"", wallpapers, [](Json& s) { s["version"] = "3"; },
         Expected{Code::sectionVersion, "unsupported version"}},
        {"version 2", wallpapers, [](Json& s) { s["version"] = 2; },
         Expected{Code::sectionVersion, "unsupported version"}},
        {"id differs", wallpapers, [](Json& s) { s["id"] = "other"; },
         Expected{Code::sectionID, "id differs from the manifest entry"}},
        {"kind differs", wallpapers, [](Json& s) { s["kind"] = "collectionCards"; },
         Expected{Code::sectionKind, "kind differs from the manifest entry"}},
        {"unknown kind on both sides",
         [] {
             // The base itself is changed, so the entry gets the kind "shelf" too. Both sides
             // agree and the section still fails, because the kind has to be a known one.
             Json s = wallpapers();
             s["kind"] = "shelf";
             return s;
         },
         [](Json&) {}, Expected{Code::sectionKind, "kind differs from the manifest entry"}},
        {"empty title", wallpapers, [](Json& s) { s["title"] = ""; }, std::nullopt},
        {"title null", wallpapers, [](Json& s) { s["title"] = nullptr; },
         Expected{Code::sectionTitle, "title"}},
        {"items absent", wallpapers, [](Json& s) { s.erase("items"); },
         Expected{Code::sectionItems, "items"}},
        {"items an object", cards, [](Json& s) { s["items"] = Json::object(); },
         Expected{Code::sectionItems, "items"}},
        {"collections null", wallpapers, [](Json& s) { s["collections"] = nullptr; },
         Expected{Code::sectionCollections, "collections"}},
    });
}

TEST(DiscoverFeedSections, WallpaperShelfRules) {
    // The edits below capture this by reference. That holds because runSectionCases calls them
    // before the test returns.
    const Json validDetail = {{"route", "/browse?category=nature"}, {"title", "See all"}};
    // A wallpaper shelf holds 1 to 200 items and no collections. Null and absent are different: a
    // null detail or placement passes, while a missing key is refused with the same text as a
    // wrong value. Styles are matched with their case, so "Regular" fails.
    runSectionCases({
        {"style hero", wallpapers, [](Json& s) { s["style"] = "hero"; }, std::nullopt},
        {"style medium", wallpapers, [](Json& s) { s["style"] = "medium"; }, std::nullopt},
        {"style shelf", wallpapers, [](Json& s) { s["style"] = "shelf"; },
         Expected{Code::sectionStyle, "style"}},
        {"style Regular", wallpapers, [](Json& s) { s["style"] = "Regular"; },
         Expected{Code::sectionStyle, "style"}},
        {"detail absent", wallpapers, [](Json& s) { s.erase("detail"); },
         Expected{Code::sectionDetail, "route"}},
        {"detail null", wallpapers, [](Json& s) { s["detail"] = nullptr; }, std::nullopt},
        {"detail valid", wallpapers, [&](Json& s) { s["detail"] = validDetail; }, std::nullopt},
        {"detail a string", wallpapers, [](Json& s) { s["detail"] = "/browse?category=nature"; },
         Expected{Code::sectionDetail, "route"}},
        {"detail route invalid", wallpapers,
         [&](Json& s) {
             // Starting from a detail that passes and then spoiling one field ties the failure to
             // that field.
             s["detail"] = validDetail;
             s["detail"]["route"] = "/browse?";
         },
         Expected{Code::sectionDetail, "route"}},
        {"detail title blank", wallpapers,
         [&](Json& s) {
             s["detail"] = validDetail;
             // A title made of white space counts as blank, although it is not empty.
             s["detail"]["title"] = " \n";
         },
         Expected{Code::sectionDetail, "title"}},
        {"detail without title", wallpapers,
         [&](Json& s) {
             s["detail"] = validDetail;
             s["detail"].erase("title");
         },
         Expected{Code::sectionDetail, "title"}},
        {"placement 2", wallpapers, [](Json& s) { s["afterOrdinaryShelfCount"] = 2; },
         Expected{Code::sectionPlacement, "placement is only for collection wallpapers"}},
        {"placement absent", wallpapers, [](Json& s) { s.erase("afterOrdinaryShelfCount"); },
         Expected{Code::sectionPlacement, "placement is only for collection wallpapers"}},
        {"no items", wallpapers, [](Json& s) { s["items"] = Json::array(); },
         Expected{Code::sectionItems, "item count"}},
        {"200 items", [] { return wallpaperSection("s", ids(200)); }, [](Json&) {}, std::nullopt},
        {"201 items", [] { return wallpaperSection("s", ids(201)); }, [](Json&) {},
         Expected{Code::sectionItems, "item count"}},
        {"a collection", wallpapers,
         [](Json& s) { s["collections"].push_back(feedCollection("calm", {"a"})); },
         Expected{Code::sectionCollections, "wallpaper shelves carry no collections"}},
        {"two items share an id", wallpapers, [](Json& s) { s["items"][2]["id"] = "a"; },
         Expected{Code::itemDuplicate, "duplicate item id"}},
        {"an invalid item before a later duplicate", wallpapers,
         [](Json& s) {
             // Items are checked one after the other. The bad version at index 1 is reported
             // before the loop reaches the repeated id at index 2.
             s["items"][1]["version"] = 0;
             s["items"][2]["id"] = "a";
         },
         Expected{Code::itemFields, "version"}},
        {"a duplicate that is itself invalid", wallpapers,
         [](Json& s) {
             // An item's own fields are checked before its id is compared with the earlier ones,
             // so the empty title wins over the duplicate.
             s["items"][2]["id"] = "a";
             s["items"][2]["title"] = "";
         },
         Expected{Code::itemFields, "title"}},
    });
}

TEST(DiscoverFeedSections, CollectionCardRules) {
    // A card section holds 1 to 24 collections. Placement 0 is refused although it is a valid
    // placement for collection wallpapers: here the key must be present and null. The same goes
    // for detail, where an object that would pass on a wallpaper shelf is refused.
    runSectionCases({
        {"style regular", cards, [](Json& s) { s["style"] = "regular"; },
         Expected{Code::sectionStyle, "style"}},
        {"detail object", cards,
         [](Json& s) {
             s["detail"] = {{"route", "/browse?keyword=a"}, {"title", "All"}};
         },
         Expected{Code::sectionDetail, "collections have no detail route"}},
        {"detail absent", cards, [](Json& s) { s.erase("detail"); },
         Expected{Code::sectionDetail, "collections have no detail route"}},
        {"placement 0", cards, [](Json& s) { s["afterOrdinaryShelfCount"] = 0; },
         Expected{Code::sectionPlacement, "placement is only for collection wallpapers"}},
        {"an item", cards, [](Json& s) { s["items"].push_back(feedItem("a")); },
         Expected{Code::sectionItems, "card sections carry no items"}},
        {"no collections", cards, [](Json& s) { s["collections"] = Json::array(); },
         Expected{Code::sectionCollections, "collection count"}},
        {"24 collections", [] { return collectionCardsSection("s", numberedIDs("c", 24)); }, [](Json&) {},
         std::nullopt},
        {"25 collections", [] { return collectionCardsSection("s", numberedIDs("c", 25)); }, [](Json&) {},
         Expected{Code::sectionCollections, "collection count"}},
    });
}

TEST(DiscoverFeedSections, CollectionWallpaperRules) {
    const std::string placement = "placement must be 0-100";
    // The placement is null or a whole number from 0 to 100, both ends included. Item rules run
    // before the order check: in "a duplicate item" the ids are a, b, a, which also breaks the
    // member order a, b, c, yet the duplicate is reported. An empty list is reported as a wrong
    // order, not as a wrong item count, since the membership decides how many items there must be.
    runSectionCases({
        {"placement 0", members, [](Json& s) { s["afterOrdinaryShelfCount"] = 0; }, std::nullopt},
        {"placement 100", members, [](Json& s) { s["afterOrdinaryShelfCount"] = 100; }, std::nullopt},
        {"placement null", members, [](Json& s) { s["afterOrdinaryShelfCount"] = nullptr; }, std::nullopt},
        {"placement 101", members, [](Json& s) { s["afterOrdinaryShelfCount"] = 101; },
         Expected{Code::sectionPlacement, placement}},
        {"placement -1", members, [](Json& s) { s["afterOrdinaryShelfCount"] = -1; },
         Expected{Code::sectionPlacement, placement}},
        {"placement 2.5", members, [](Json& s) { s["afterOrdinaryShelfCount"] = 2.5; },
         Expected{Code::sectionPlacement, placement}},
        {"placement absent", members, [](Json& s) { s.erase("afterOrdinaryShelfCount"); },
         Expected{Code::sectionPlacement, placement}},
        {"style collectionCards", members, [](Json& s) { s["style"] = "collectionCards"; },
         Expected{Code::sectionStyle, "style"}},
        {"detail object", members, [](Json& s) { s["detail"] = Json::object(); },
         Expected{Code::sectionDetail, "collections have no detail route"}},
        {"two collections", members,
         [](Json& s) { s["collections"].push_back(feedCollection("other", {"a"})); },
         Expected{Code::sectionCollections, "exactly one collection"}},
        {"no collection", members, [](Json& s) { s["collections"] = Json::array(); },
         Expected{Code::sectionCollections, "exactly one collection"}},
        {"items out of member order", members, [](Json& s) { std::swap(s["items"][0], s["items"][1]); },
         Expected{Code::collectionOrder, "items must follow collections[0].marivoltIds exactly"}},
        {"no items", members, [](Json& s) { s["items"] = Json::array(); },
         Expected{Code::collectionOrder, "items must follow collections[0].marivoltIds exactly"}},
        {"one member missing", members, [](Json& s) { s["items"].erase(2); },
         Expected{Code::collectionOrder, "items must follow collections[0].marivoltIds exactly"}},
        {"a duplicate item", members, [](Json& s) { s["items"][2]["id"] = "a"; },
         Expected{Code::itemDuplicate, "duplicate item id"}},
        {"an invalid item before the collection", members,
         [](Json& s) {
             // Both the item and the collection are broken. The item's missing video is reported,
             // so items are checked before the collection's record name.
             s["items"][0]["media"].erase("video");
             s["collections"][0]["recordName"] = "calm";
         },
         Expected{Code::itemMedia, "video"}},
    });
}

TEST(DiscoverFeedSections, ItemRules) {
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        std::optional<Expected> expected;
    };
    const auto fields = [](std::string text) { return Expected{Code::itemFields, std::move(text)}; };
    const auto media = [](std::string text) { return Expected{Code::itemMedia, std::move(text)}; };
    // The url is captured by value because the returned edit runs long after this call has ended.
    // A link is refused when its trimmed text parses and has a scheme other than http or https, in
    // either case of letters. Text without a scheme, or text that doesn't parse, such as a host
    // with a space or the escape "%zz", passes.
    const auto link = [](std::string url) { return [url](Json& i) { i["link"]["url"] = url; }; };
    // Whole numbers may be written as 1.0, but 1.5 and true are refused, and so is
    // 9007199254740992, which is 2^53 itself. Negative widths pass, as only the type is checked
    // there. Null is allowed for category, aspectRatio, qualityScore and link, but their keys must
    // be present; sourceChecksum may not be null. An id made of the wide space U+3000 is blank,
    // while a title of one space is accepted because it only has to be non-empty.
    const std::vector<Case> cases = {
        {"valid", [](Json&) {}, std::nullopt},
        {"not an object", [](Json& i) { i = Json::array(); }, fields("not an object")},
        {"id blank", [](Json& i) { i["id"] = "\u3000"; }, fields("id")},
        {"version 0", [](Json& i) { i["version"] = 0; }, fields("version")},
        {"version 1.0", [](Json& i) { i["version"] = 1.0; }, std::nullopt},
        {"title one space", [](Json& i) { i["title"] = " "; }, std::nullopt},
        {"title empty", [](Json& i) { i["title"] = ""; }, fields("title")},
        {"details absent", [](Json& i) { i.erase("details"); }, fields("details")},
        {"sourceChecksum null", [](Json& i) { i["sourceChecksum"] = nullptr; }, fields("sourceChecksum")},
        {"empty strings pass", [](Json& i) { i["description"] = ""; }, std::nullopt},
        {"tags with a number",
         [](Json& i) {
             // One wrong element spoils the whole list, while an empty list passes, as the colors
             // case shows.
             i["tags"] = {"a", 1};
         },
         fields("tags")},
        {"empty colors pass", [](Json& i) { i["colors"] = Json::array(); }, std::nullopt},
        {"keywords absent", [](Json& i) { i.erase("keywords"); }, fields("keywords")},
        {"width negative passes", [](Json& i) { i["width"] = -4; }, std::nullopt},
        {"height 1.5", [](Json& i) { i["height"] = 1.5; }, fields("height")},
        {"bitrate true", [](Json& i) { i["bitrate"] = true; }, fields("bitrate")},
        {"fileSize beyond 2^53", [](Json& i) { i["fileSize"] = 9007199254740992.0; }, fields("fileSize")},
        {"duration a text", [](Json& i) { i["duration"] = "12"; }, fields("duration")},
        {"thumbnailTimestamp absent", [](Json& i) { i.erase("thumbnailTimestamp"); },
         fields("thumbnailTimestamp")},
        {"category null", [](Json& i) { i["category"] = nullptr; }, std::nullopt},
        {"category absent", [](Json& i) { i.erase("category"); }, fields("category")},
        {"authorId a number", [](Json& i) { i["authorId"] = 5; }, fields("authorId")},
        {"aspectRatio null", [](Json& i) { i["aspectRatio"] = nullptr; }, std::nullopt},
        {"aspectRatio absent", [](Json& i) { i.erase("aspectRatio"); }, fields("aspectRatio")},
        {"qualityScore 1.5", [](Json& i) { i["qualityScore"] = 1.5; }, fields("qualityScore")},
        {"qualityScore null", [](Json& i) { i["qualityScore"] = nullptr; }, std::nullopt},
        {"link null", [](Json& i) { i["link"] = nullptr; }, std::nullopt},
        {"link absent", [](Json& i) { i.erase("link"); }, fields("link")},
        {"link without title", [](Json& i) { i["link"].erase("title"); }, fields("link")},
        {"link url a number", [](Json& i) { i["link"]["url"] = 3; }, fields("link")},
        {"link ftp", link("ftp://example.com/file"), fields("link")},
        {"link FTP in upper case", link("FTP://example.com/file"), fields("link")},
        {"link javascript", link("javascript:alert(1)"), fields("link")},
        {"link HTTPS in upper case", link("HTTPS://example.com"), std::nullopt},
        {"link without scheme", link("example.com/page"), std::nullopt},
        {"link that does not parse", link("ftp://exa mple.com/"), std::nullopt},
        {"link with bad escape", link("ftp://example.com/%zz"), std::nullopt},
        {"link trimmed first", link("\n ftp://example.com "), fields("link")},
        {"link empty", link(""), std::nullopt},
        {"media absent", [](Json& i) { i.erase("media"); }, media("media")},
        {"media a list", [](Json& i) { i["media"] = Json::array(); }, media("media")},
        {"thumbnail absent", [](Json& i) { i["media"].erase("thumbnail"); }, media("thumbnail")},
        {"thumbnail null", [](Json& i) { i["media"]["thumbnail"] = nullptr; }, media("thumbnail")},
        {"video size -1", [](Json& i) { i["media"]["video"]["size"] = -1; }, media("video")},
        {"video size 0", [](Json& i) { i["media"]["video"]["size"] = 0; }, std::nullopt},
        {"video checksum absent", [](Json& i) { i["media"]["video"].erase("checksum"); }, media("video")},
        {"largeThumbnail absent", [](Json& i) { i["media"].erase("largeThumbnail"); },
         media("largeThumbnail")},
        {"preview id blank", [](Json& i) { i["media"]["preview"]["id"] = " "; }, media("preview")},
        {"largePreview valid", [](Json& i) { i["media"]["largePreview"] = mediaRef("lp"); }, std::nullopt},
        {"largePreview checksum 5",
         [](Json& i) {
             // The id and size are valid, so the numeric checksum is the one fault. An optional
             // media key may be null, but once it has a value the full reference rules apply.
             i["media"]["largePreview"] = {{"id", "x"}, {"checksum", 5}, {"size", 1}};
         },
         media("largePreview")},
        // The first failing key in the rules' order decides.
        {"title and media both bad",
         [](Json& i) {
             i["title"] = "";
             i.erase("media");
         },
         fields("title")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json item = feedItem("wp");
        c.edit(item);
        // Stays empty when validation throws, since the assignment in the lambda is then not
        // reached; on success it receives the id that was validated.
        std::string id;
        const auto failure = failureOf([&] { id = validateItemObject(item, "s"); });
        ASSERT_EQ(failure.has_value(), c.expected.has_value())
            << (failure ? failure->description() : "passed");
        if (failure) {
            EXPECT_EQ(*failure, ValidationError(c.expected->code, "s: " + c.expected->text));
        } else {
            EXPECT_EQ(id, "wp");
        }
        // The edited item replaces the valid one in a one-item section, because the comparison of
        // the two paths works on whole sections. This also covers items that are not objects.
        Json section = wallpaperSection("s", {"wp"});
        section["items"][0] = item;
        expectSameOnDocument(section, {"s", std::string(64, 'a'), 2, "wallpapers"});
    }
}

TEST(DiscoverFeedSections, CollectionRules) {
    struct Case {
        const char* name;
        // Most edits touch the second collection and leave the first valid, so a failure comes
        // from the second or from a clash between the two.
        std::function<void(Json&, Json&)> edit; // the section's two collections
        std::optional<Expected> expected;
    };
    const auto fields = [](std::string text) { return Expected{Code::collectionFields, std::move(text)}; };
    const auto media = [](std::string text) { return Expected{Code::collectionMedia, std::move(text)}; };
    const Expected nonCanonical{Code::collectionIdentity, "non-canonical record name"};
    const Expected membership{Code::collectionMembers, "invalid ordered membership"};
    const Expected shared = media("artwork and preview must be owned independently");
    // Identifier and record name are set together, so a case can keep them matching and still
    // break the form of the identifier. Both are captured by value for the later call.
    const auto identity = [](std::string identifier, std::string recordName) {
        return [identifier, recordName](Json&, Json& b) {
            b["identifier"] = identifier;
            b["recordName"] = recordName;
        };
    };
    // Identifiers have at most 64 characters and no capitals: "Night" fails even when its record
    // name matches. They may start with a digit but not with "-". A membership holds 1 to 100
    // distinct, non-empty texts. In "same identity twice" the media ids still come from "night",
    // so the duplicate identity is the one clash. Thumbnail, large thumbnail and preview ids must
    // differ within a collection and between collections, while artworkSourceId may repeat.
    const std::vector<Case> cases = {
        {"valid", [](Json&, Json&) {}, std::nullopt},
        {"not an object", [](Json&, Json& b) { b = "night"; }, fields("not an object")},
        {"identifier blank", [](Json&, Json& b) { b["identifier"] = " "; }, fields("identifier")},
        {"recordName absent", [](Json&, Json& b) { b.erase("recordName"); }, fields("recordName")},
        {"title empty", [](Json&, Json& b) { b["title"] = ""; }, fields("title")},
        {"artworkSourceId a number", [](Json&, Json& b) { b["artworkSourceId"] = 4; },
         fields("artworkSourceId")},
        {"description absent", [](Json&, Json& b) { b.erase("description"); }, fields("description")},
        {"upper-case identifier, matching record name", identity("Night", "collection-Night"), nonCanonical},
        {"upper-case identifier, lower-case record name", identity("Night", "collection-night"),
         nonCanonical},
        {"record name without prefix", identity("night", "night"), nonCanonical},
        {"identifier starting with '-'", identity("-night", "collection--night"), nonCanonical},
        {"identifier of 64 characters", identity(std::string(64, 'n'), "collection-" + std::string(64, 'n')),
         std::nullopt},
        {"identifier of 65 characters", identity(std::string(65, 'n'), "collection-" + std::string(65, 'n')),
         nonCanonical},
        {"identifier with '_' and '-'", identity("0_night-sky", "collection-0_night-sky"), std::nullopt},
        {"same identity twice", identity("calm", "collection-calm"),
         Expected{Code::collectionIdentity, "duplicate collection"}},
        {"members empty", [](Json&, Json& b) { b["marivoltIds"] = Json::array(); }, membership},
        {"member empty text",
         [](Json&, Json& b) {
             b["marivoltIds"] = {"a", ""};
         },
         membership},
        {"member twice",
         [](Json&, Json& b) {
             // The repeated member is not next to its twin, so comparing neighbours would not find
             // it.
             b["marivoltIds"] = {"a", "b", "a"};
         },
         membership},
        {"member a number", [](Json&, Json& b) { b["marivoltIds"] = {1}; }, membership},
        {"100 members", [](Json&, Json& b) { b["marivoltIds"] = numberedIDs("m", 100); }, std::nullopt},
        {"101 members", [](Json&, Json& b) { b["marivoltIds"] = numberedIDs("m", 101); }, membership},
        {"media absent", [](Json&, Json& b) { b.erase("media"); }, media("media")},
        {"thumbnail absent", [](Json&, Json& b) { b["media"].erase("thumbnail"); }, media("thumbnail")},
        {"largeThumbnail null", [](Json&, Json& b) { b["media"]["largeThumbnail"] = nullptr; },
         media("largeThumbnail")},
        {"preview absent", [](Json&, Json& b) { b["media"].erase("preview"); }, media("preview")},
        {"preview valid", [](Json&, Json& b) { b["media"]["preview"] = mediaRef("night-preview"); },
         std::nullopt},
        {"two collections share a thumbnail id",
         [](Json& a, Json& b) { b["media"]["thumbnail"]["id"] = a["media"]["thumbnail"]["id"]; }, shared},
        {"thumbnail and preview of one collection share an id",
         [](Json&, Json& b) { b["media"]["preview"] = b["media"]["thumbnail"]; }, shared},
        {"a preview reuses another collection's large thumbnail",
         [](Json& a, Json& b) { b["media"]["preview"] = a["media"]["largeThumbnail"]; }, shared},
        {"artwork source ids may repeat",
         [](Json& a, Json& b) { b["artworkSourceId"] = a["artworkSourceId"]; }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two objects in braces make a JSON array. Its elements are passed by reference below, so
        // an edit changes the array that is validated.
        Json collections = {feedCollection("calm", {"a"}), feedCollection("night", {"b"})};
        c.edit(collections[0], collections[1]);
        const auto failure = failureOf([&] { validateCollectionObjects(collections, "s"); });
        ASSERT_EQ(failure.has_value(), c.expected.has_value())
            << (failure ? failure->description() : "passed");
        if (failure) {
            EXPECT_EQ(*failure, ValidationError(c.expected->code, "s: " + c.expected->text));
        }
        Json section = collectionCardsSection("s", {"calm", "night"});
        // The collections are replaced as a whole, which keeps the edits, and the header stays
        // valid. The section check must then report the same on both paths.
        section["collections"] = collections;
        expectSameOnDocument(section, {"s", std::string(64, 'a'), 2, "collectionCards"});
    }
}

TEST(DiscoverFeedSections, MediaReferences) {
    // A null pointer is how a missing key is passed in. It is tested apart from the JSON null in
    // the table, which is a value that exists but has the wrong type.
    EXPECT_FALSE(isValidMediaReference(nullptr));
    // The size is a whole number from 0 up, and 3.0 counts as one. The checksum must be a text but
    // may be empty, while the id may not be blank.
    const std::vector<std::pair<Json, bool>> cases = {
        {mediaRef("t"), true},
        {mediaRef("t", 0), true},
        {{{"id", "t"}, {"checksum", ""}, {"size", 3.0}}, true},
        {mediaRef("t", -1), false},
        {{{"id", "t"}, {"checksum", "c"}, {"size", 1.5}}, false},
        {{{"id", " "}, {"checksum", "c"}, {"size", 1}}, false},
        {{{"id", "t"}, {"size", 1}}, false},
        {{{"id", "t"}, {"checksum", "c"}, {"size", "1"}}, false},
        {Json(nullptr), false},
        {Json::array(), false},
    };
    for (const auto& [value, valid] : cases)
        EXPECT_EQ(isValidMediaReference(&value), valid) << value.dump();
}

namespace {

// Python's reading of percent escapes, one hexadecimal line of bytes per value.
std::vector<std::string> pythonUnquotedHex(const std::vector<std::string>& raws) {
    // The newline inside the script is needed, because Python doesn't accept a for statement after
    // an import on the same line. The shell keeps it, as the script is in single quotes.
    std::string command = "/usr/bin/python3 -c 'import sys, urllib.parse\n"
                          "for raw in sys.argv[1:]: print(urllib.parse.unquote_to_bytes(raw).hex())'";
    for (const auto& raw : raws)
        command += " '" + raw + "'"; // single-quoted for the shell: callers leave out values holding "'"
    // Stays empty when the process can't be started; the caller's comparison of sizes then fails.
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    std::array<char, 4096> buffer{};
    std::string output;
    // A read may end in the middle of a line, so the whole output is collected first and split
    // afterwards.
    while (auto read = fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), read);
    // pclose waits for the process and returns its status; anything but 0 means that Python failed
    // and its lines can't be relied on.
    EXPECT_EQ(pclose(pipe), 0);
    std::istringstream in(output);
    // getline drops the line ends, and the newline after the last value adds no extra line, so
    // there is one entry per value.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a plain char may be negative for bytes from 0x80 up, and the
    // shift would then give a negative index. For 0xC3 the index is 12 and then 3, giving "c3".
    // The digits are lower-case to match Python's hex().
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

TEST(DiscoverFeedSections, RouteValues) {
    // Escapes need two upper-case hexadecimal digits, so "%c3%a9" is refused though it means the
    // same as "%C3%A9". The decoded bytes must be valid UTF-8: a lone "%C3", the overlong "%C0%80"
    // and the surrogate "%ED%A0%80" fail. Control characters fail even inside the text. A space,
    // "+", "=", "#" or a byte outside ASCII must be escaped, while "/", "?" and ":" may stand as
    // they are. White space is refused at either end but accepted in the middle, as in
    // "snow%20fall".
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"nature", "nature"},
        {"%C3%A9", "\u00e9"},
        {"%c3%a9", std::nullopt},
        {"%C3%a9", std::nullopt},
        {"snow%20fall", "snow fall"},
        {"a%26b%3Dc", "a&b=c"},
        {"._~!$'()*,;:@/?-", "._~!$'()*,;:@/?-"},
        {"", std::nullopt},
        {"a+b", std::nullopt},
        {"a=b", std::nullopt},
        {"a b", std::nullopt},
        {"a#b", std::nullopt},
        {"%20rain", std::nullopt},
        {"rain%20", std::nullopt},
        {"%C3", std::nullopt},
        {"%C0%80", std::nullopt},
        {"%ED%A0%80", std::nullopt},
        {"%7F", std::nullopt},
        {"a%7Fb", std::nullopt},
        {"a%00b", std::nullopt},
        {"a%1Fb", std::nullopt},
        {"%2", std::nullopt},
        {"%", std::nullopt},
        {"%G0", std::nullopt},
        {"\xC3\xA9", std::nullopt},
        // Not among the trimmed code points: U+0085 (Unicode white space, and above U+007F),
        // U+200B and U+180E; inside the text the trimmed ones are allowed.
        {"%C2%85", "\u0085"},
        {"%E2%80%8B", "\u200b"},
        {"%E1%A0%8E", "\u180e"},
        {"a%E3%80%80b", "a\u3000b"},
        {"%EF%BB%BFrain", std::nullopt},
        {"rain%C2%A0", std::nullopt},
    };
    std::vector<std::string> validRaws;
    std::vector<std::string> validDecoded;
    for (const auto& [raw, decoded] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(decodedRouteValue(raw), decoded);
        // Refused values have no decoding to compare. Values with a single quote are left out
        // because they would end the quoting in the shell command.
        if (decoded && raw.find('\'') == std::string::npos) {
            // The two lists grow together, so index i means the same value in both and in Python's
            // output.
            validRaws.push_back(raw);
            validDecoded.push_back(*decoded);
        }
    }
    // Every value we accept reads the same through Python's percent decoding.
    const auto python = pythonUnquotedHex(validRaws);
    // Has to hold before the loop, which reads python[i] for each accepted value.
    ASSERT_EQ(python.size(), validRaws.size());
    // Comparing hexadecimal text keeps invisible characters such as U+200B readable in a failure
    // message.
    for (std::size_t i = 0; i < validRaws.size(); ++i)
        EXPECT_EQ(python[i], hexOf(validDecoded[i])) << validRaws[i];
}

TEST(DiscoverFeedSections, RouteTrimmedCodePointsAreExactlyTheListedOnes) {
    const std::vector<char32_t> listed = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0xA0,
                                          0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
                                          0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029,
                                          0x202F, 0x205F, 0x3000, 0xFEFF};
    ASSERT_EQ(listed.size(), 25u);
    std::size_t count = 0;
    // Goes through the whole Unicode range. Each accepted code point must be in the list, and the
    // count must equal the list's 25 distinct entries, so together the two checks prove that the
    // sets are the same.
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        if (isRouteTrimmedCodePoint(c)) {
            ++count;
            EXPECT_NE(std::find(listed.begin(), listed.end(), c), listed.end()) << static_cast<unsigned>(c);
        }
    EXPECT_EQ(count, listed.size());

    // Writes a code point as percent-escaped UTF-8. Three bytes are enough, since the largest
    // value listed is 0xFEFF. For 0xA0 the first byte is 0xC0 | 2 = 0xC2 and the second 0x80 |
    // 0x20 = 0xA0, which gives "%C2%A0".
    const auto escaped = [](char32_t c) {
        std::string utf8;
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        std::string out;
        // Room for the percent sign, two digits and the closing zero.
        char hex[4];
        // The unsigned type keeps the printed value within two digits; a negative char would be
        // widened and print more.
        for (unsigned char b : utf8) {
            // The digits are upper-case because lower-case escapes are refused, and the checks
            // below would then pass for the wrong reason.
            std::snprintf(hex, sizeof hex, "%%%02X", b);
            out += hex;
        }
        return out;
    };
    for (char32_t c : listed) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        // Both ends are tried, since a check of the start alone would let trailing white space
        // through.
        EXPECT_FALSE(decodedRouteValue(escaped(c) + "rain"));
        EXPECT_FALSE(decodedRouteValue("rain" + escaped(c)));
    }
}

TEST(DiscoverFeedSections, DetailRoutes) {
    // A route is "/browse?" followed by one or more key=value pairs joined by "&", with the path
    // and keys matched by case. category and keyword may repeat and may be mixed in any order with
    // sort, which may appear once and must be mostRecent. Values are decoded before they are
    // compared: "%52" is "R", so "most%52ecent" passes. An empty pair, as left by a leading or
    // trailing "&", makes the whole route invalid, and so does a full address in place of the
    // path.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/browse?category=nature&category=space", true},
        {"/browse?keyword=%C3%A9", true},
        {"/browse?keyword=%c3%a9", false},
        {"/browse?sort=mostRecent", true},
        {"/browse?category=nature&sort=mostRecent&keyword=rain&keyword=snow", true},
        {"/browse?", false},
        {"/browse?keyword=", false},
        {"/browse?keyword=a+b", false},
        {"/browse?keyword=%20rain", false},
        {"/browse?color=red", false},
        {"/browse?Keyword=rain", false},
        {"/browse?sort=mostRecent&sort=mostRecent", false},
        {"/browse?sort=popular", false},
        {"/browse?sort=most%52ecent", true},
        {"/browse?keyword=rain&", false},
        {"/browse?&keyword=rain", false},
        {"/browse?keyword", false},
        {"/browse?=rain", false},
        {"/browse?keyword=a=b", false},
        {"/browse?keyword=%E2%80%8B", true},
        {"/browse?keyword=a%7Fb", false},
        {"browse?keyword=rain", false},
        {"/Browse?keyword=rain", false},
        {"https://example.com/browse?keyword=rain", false},
        {"/browse", false},
        {"", false},
    };
    for (const auto& [route, valid] : cases)
        EXPECT_EQ(isValidDetailRoute(route), valid) << route;
}
