/*
 * Feeds edited copies of one valid Discover manifest, raw byte strings and section bodies to the
 * decoders, then compares the ValidationError, or its absence, with the expected one. The manifest
 * tables apply an edit to a fresh copy, serialise it and decode the bytes, so the parser and the
 * rules run together. Edits find their targets by position, which ties them to the page and entry
 * order of the base manifest. decodeManifest words its refusals by rule, decodeCheckedManifest by
 * the path of the failing field.
 */
#include "MarivoltKit/DiscoverFeed/DiscoverFeedValidation.hpp"
#include "MarivoltKit/tests/DiscoverFeedTestSupport.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Sha256.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace marivolt::DiscoverCatalogV3;
using platform::foundation::Data;
using platform::foundation::Json;
using Code = ValidationError::Code;

namespace {

// Has the shape a manifest digest needs, 64 lower-case hex digits. SectionBody also uses it as a
// digest that does not match its body.
const std::string kDigest(64, 'a');

// A valid manifest: two pages that both name "new", three entries in order of first mention.
Json validManifest() {
    // Order matters: home mentions new and cards, nature then adds only forests, so the entries
    // must read new, cards, forests. The edits rely on page 0 being home, page 1 nature and
    // entries 0 to 2 in that order; moving one changes what the cases test.
    return Json::parse(R"({
      "schema": "marivolt.discover.catalog", "version": 3,
      "hero": {"section": "new", "limit": 10},
      "pages": [
        {"id": "home", "title": "Home", "symbol": "house", "localizedTitleKey": "discover.home",
         "interests": ["animals", "nature"], "sections": ["new", "cards"]},
        {"id": "nature", "title": "", "symbol": "leaf", "localizedTitleKey": "discover.nature",
         "interests": [], "sections": ["forests", "new"]}
      ],
      "sections": [
        {"id": "new", "sha256": ")" +
                       kDigest + R"(", "bytes": 1200, "kind": "wallpapers"},
        {"id": "cards", "sha256": ")" +
                       kDigest + R"(", "bytes": 900, "kind": "collectionCards"},
        {"id": "forests", "sha256": ")" +
                       kDigest + R"(", "bytes": 2, "kind": "wallpapers"}
      ]
    })");
}

Data bytesOf(const Json& value) {
    return platform::foundation::writeJsonData(value);
}

// Catches ValidationError alone. Another exception leaves the helper and fails the test through
// GoogleTest instead of passing for a refusal; nullopt means the step finished.
std::optional<ValidationError> failureOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const ValidationError& e) {
        return e;
    }
    return std::nullopt;
}

struct RuleCase {
    const char* name;
    std::function<void(Json&)> edit;
    std::optional<ValidationError> expected; // nullopt: the manifest passes
};

// A missing context is not the same as an empty one: the two errors compare unequal, so a case
// must pick the right form.
ValidationError err(Code code, std::optional<std::string> context = std::nullopt) {
    return ValidationError(code, std::move(context));
}

Json& page(Json& m, int i) {
    return m["pages"][i];
}
Json& entry(Json& m, int i) {
    return m["sections"][i];
}

} // namespace

// A row starts from the valid manifest, so a refusal can only come from its own edit. Where an
// edit breaks two rules at once, the expected text also fixes which check comes first.
TEST(DiscoverFeedValidation, ManifestRules) {
    const std::string refs = "sections must list exactly the referenced ids in order of first appearance";
    // 33 copies of one page also repeat its id, yet the page count is reported, so counts are
    // tested before ids; 201 copies of one entry show the same. Neighbouring rows hold both sides
    // of a bound: bytes 1 fails and 2 passes, 600000 passes and 600001 fails, hero limits 1 and 20
    // pass while 0 and 21 fail. A null hero passes, whereas a manifest without the key is refused.
    const std::vector<RuleCase> cases = {
        {"valid", [](Json&) {}, std::nullopt},
        {"empty object", [](Json& m) { m = Json::object(); }, err(Code::manifestSchema)},
        {"wrong schema", [](Json& m) { m["schema"] = "marivolt.discover.section"; },
         err(Code::manifestSchema)},
        {"version 3.0", [](Json& m) { m["version"] = 3.0; }, std::nullopt},
        {"version \"3\"", [](Json& m) { m["version"] = "3"; }, err(Code::manifestVersion)},
        {"version true", [](Json& m) { m["version"] = true; }, err(Code::manifestVersion)},
        {"version 3.5", [](Json& m) { m["version"] = 3.5; }, err(Code::manifestVersion)},
        {"version 4", [](Json& m) { m["version"] = 4; }, err(Code::manifestVersion)},
        {"no version", [](Json& m) { m.erase("version"); }, err(Code::manifestVersion)},
        {"no pages", [](Json& m) { m["pages"] = Json::array(); }, err(Code::manifestPages, "page count")},
        {"33 pages", [](Json& m) { m["pages"] = Json(std::vector<Json>(33, page(m, 0))); },
         err(Code::manifestPages, "page count")},
        {"page not an object", [](Json& m) { page(m, 1) = 5; }, err(Code::manifestPage, "not an object")},
        {"blank page id (Unicode space)", [](Json& m) { page(m, 1)["id"] = "\u00a0\u2028 "; },
         err(Code::manifestPage, "missing or duplicate id")},
        {"duplicate page id", [](Json& m) { page(m, 1)["id"] = "home"; },
         err(Code::manifestPage, "missing or duplicate id")},
        {"page title not a string", [](Json& m) { page(m, 1)["symbol"] = nullptr; },
         err(Code::manifestPage, "nature: page text")},
        {"interests B, a",
         [](Json& m) {
             // B is 0x42 and a is 0x61, so this list ascends; an order that ignores case would
             // refuse it.
             page(m, 0)["interests"] = {"B", "a"};
         },
         std::nullopt},
        {"interests a, a",
         [](Json& m) {
             page(m, 0)["interests"] = {"a", "a"};
         },
         err(Code::manifestPage, "home: interests must be sorted and unique")},
        {"interests b, a",
         [](Json& m) {
             page(m, 0)["interests"] = {"b", "a"};
         },
         err(Code::manifestPage, "home: interests must be sorted and unique")},
        // U+1F600 sorts before U+FF5E by UTF-16 code units (a surrogate), after it by UTF-8 bytes.
        {"interests by UTF-16",
         [](Json& m) {
             // U+1F600 is the pair D83D DE00 in UTF-16, and D83D is below FF5E. In UTF-8 the first
             // bytes are F0 and EF, so a plain std::string comparison would put them the other way
             // round.
             page(m, 0)["interests"] = {"\U0001F600", "\uFF5E"};
         },
         std::nullopt},
        {"interests by bytes",
         [](Json& m) {
             page(m, 0)["interests"] = {"\uFF5E", "\U0001F600"};
         },
         err(Code::manifestPage, "home: interests must be sorted and unique")},
        {"interests not strings", [](Json& m) { page(m, 0)["interests"] = {1}; },
         err(Code::manifestPage, "home: interests must be sorted and unique")},
        {"page with no sections",
         [](Json& m) {
             // A page may have an empty section list, but nature was the only page naming forests.
             // Its entry, number 2, has to go as well, or the manifest would fail on references;
             // new stays, because home still names it.
             page(m, 1)["sections"] = Json::array();
             m["sections"].erase(2);
         },
         std::nullopt},
        {"page section twice",
         [](Json& m) {
             // Ids must be unique within a page only; the valid manifest already names new on both
             // pages.
             page(m, 1)["sections"] = {"forests", "forests"};
         },
         err(Code::manifestPage, "nature: sections must be unique ids")},
        {"page section blank",
         [](Json& m) {
             page(m, 1)["sections"] = {"forests", " "};
         },
         err(Code::manifestPage, "nature: sections must be unique ids")},
        {"no entries", [](Json& m) { m["sections"] = Json::array(); },
         err(Code::manifestSections, "section count")},
        {"201 entries", [](Json& m) { m["sections"] = Json(std::vector<Json>(201, entry(m, 0))); },
         err(Code::manifestSections, "section count")},
        {"entry not an object", [](Json& m) { entry(m, 1) = "cards"; },
         err(Code::manifestSections, "not an object")},
        {"duplicate entry id", [](Json& m) { entry(m, 2)["id"] = "new"; },
         err(Code::manifestSections, "missing or duplicate id")},
        {"upper-case digest", [](Json& m) { entry(m, 1)["sha256"] = std::string(64, 'A'); },
         err(Code::manifestSections, "cards: sha256")},
        {"short digest", [](Json& m) { entry(m, 1)["sha256"] = std::string(63, 'a'); },
         err(Code::manifestSections, "cards: sha256")},
        {"bytes 1", [](Json& m) { entry(m, 1)["bytes"] = 1; }, err(Code::manifestSections, "cards: bytes")},
        {"bytes 2", [](Json& m) { entry(m, 1)["bytes"] = 2; }, std::nullopt},
        {"bytes 600000", [](Json& m) { entry(m, 1)["bytes"] = 600000; }, std::nullopt},
        {"bytes 600001", [](Json& m) { entry(m, 1)["bytes"] = 600001; },
         err(Code::manifestSections, "cards: bytes")},
        {"bytes true", [](Json& m) { entry(m, 1)["bytes"] = true; },
         err(Code::manifestSections, "cards: bytes")},
        {"blank kind", [](Json& m) { entry(m, 1)["kind"] = ""; }, err(Code::manifestSections, "cards: kind")},
        {"unknown kind passes the rules", [](Json& m) { entry(m, 1)["kind"] = "Wallpapers"; }, std::nullopt},
        {"entries out of first-mention order", [](Json& m) { std::swap(entry(m, 1), entry(m, 2)); },
         err(Code::manifestReferences, refs)},
        {"referenced id without entry", [](Json& m) { m["sections"].erase(2); },
         err(Code::manifestReferences, refs)},
        {"entry no page names",
         [](Json& m) {
             // A copy of a valid entry has a good digest, byte count and kind, so only the id that
             // no page mentions is wrong.
             Json extra = entry(m, 2);
             extra["id"] = "orphan";
             m["sections"].push_back(extra);
         },
         err(Code::manifestReferences, refs)},
        {"hero absent", [](Json& m) { m.erase("hero"); }, err(Code::manifestHero, "not an object")},
        {"hero null", [](Json& m) { m["hero"] = nullptr; }, std::nullopt},
        {"hero a string", [](Json& m) { m["hero"] = "new"; }, err(Code::manifestHero, "not an object")},
        {"hero names no entry", [](Json& m) { m["hero"]["section"] = "trending"; },
         err(Code::manifestHero, "unreferenced section")},
        {"hero on collection kind", [](Json& m) { m["hero"]["section"] = "cards"; },
         err(Code::manifestHero, "hero must be a wallpapers section")},
        {"hero limit 0", [](Json& m) { m["hero"]["limit"] = 0; }, err(Code::manifestHero, "limit")},
        {"hero limit 1", [](Json& m) { m["hero"]["limit"] = 1; }, std::nullopt},
        {"hero limit 20", [](Json& m) { m["hero"]["limit"] = 20; }, std::nullopt},
        {"hero limit 21", [](Json& m) { m["hero"]["limit"] = 21; }, err(Code::manifestHero, "limit")},
        {"hero limit \"5\"", [](Json& m) { m["hero"]["limit"] = "5"; }, err(Code::manifestHero, "limit")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json manifest = validManifest();
        c.edit(manifest);
        const auto failure = failureOf([&] { (void)decodeManifest(bytesOf(manifest)); });
        // Has to be an ASSERT: the comparison below reads c.expected, which is empty for a passing
        // row. It also ends the whole test at the first such mismatch, so later rows do not run.
        ASSERT_EQ(failure.has_value(), c.expected.has_value())
            << (failure ? failure->description() : "passed");
        if (failure) {
            EXPECT_EQ(failure->description(), c.expected->description());
        }
    }
}

TEST(DiscoverFeedValidation, BytesAndParsing) {
    const std::string valid = platform::foundation::writeJson(validManifest());
    // Padded inside a string to an exact length (the padding key is ignored).
    auto padded = [&](std::size_t size) {
        std::string text = valid;
        // Goes in right after the opening brace. The 13 characters fill positions 1 to 13, so the
        // closing quote of the empty value is at 12.
        text.insert(1, "\"padding\":\"\",");
        // Inserting at 12 therefore lands between the two quotes. text.size() already includes the
        // 13 characters, so the result is exactly size long; size must not be smaller than that,
        // as the subtraction is unsigned.
        text.insert(12, std::string(size - text.size(), 'x'));
        return text;
    };
    const std::string atLimit = padded(65536);
    // Proves the helper's arithmetic first, since the next two checks are one byte apart: 65536 is
    // accepted and 65537 refused.
    ASSERT_EQ(atLimit.size(), 65536u);
    EXPECT_NO_THROW((void)decodeManifest(Data::fromString(atLimit)));
    EXPECT_EQ(failureOf([&] { (void)decodeManifest(Data::fromString(padded(65537))); }),
              err(Code::manifestSize));
    // The size test runs before any parsing: 65537 bytes that are not JSON fail on their size.
    EXPECT_EQ(failureOf([&] { (void)decodeManifest(Data::fromString(std::string(65537, '['))); }),
              err(Code::manifestSize));

    // All of these share the code jsonEncoding, and the context tells the cause. An array around a
    // valid manifest and the bare number 3 are good JSON, so they fail on the type of the root
    // value.
    const std::vector<std::pair<std::string, std::string>> encodings = {
        {"\xEF\xBB\xBF" + valid, "byte order mark"},
        {"{\"schema\":\"\xFF\"}", "not UTF-8"},
        {"{\"a\":\"\xED\xA0\x80\"}", "not UTF-8"}, // an encoded surrogate
        {"{\"schema\":", "not JSON"},
        {"", "not JSON"},
        {valid + "x", "not JSON"},
        {"[" + valid + "]", "not a JSON object"},
        {"3", "not a JSON object"},
    };
    for (const auto& [text, context] : encodings) {
        SCOPED_TRACE(context);
        EXPECT_EQ(failureOf([&] { (void)decodeManifest(Data::fromString(text)); }),
                  err(Code::jsonEncoding, context));
    }
}

// The brackets are balanced, so syntax is not the cause of the refusal. A parser that recursed
// without a limit could run out of stack here and end the process instead of throwing. 500 nested
// arrays pass and 32000 fail, so the limit lies between.
TEST(DiscoverFeedValidation, DeepNestingIsRefusedWithoutACrash) {
    const std::size_t depth = 100000;
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(failureOf([&] { (void)jsonObject(Data::fromString("{\"a\":" + arrays + "}")); }),
              err(Code::jsonEncoding, "not JSON"));
    // Within the manifest ceiling: 32,000 levels of arrays inside the object.
    const std::string inManifest = "{\"a\":" + std::string(32000, '[') + std::string(32000, ']') + "}";
    // 5 characters before the brackets, 64000 brackets and 1 after make 64006. If the ceiling
    // dropped below that, the refusal would come from the size and say nothing of depth.
    ASSERT_LE(inManifest.size(), maxManifestBytes);
    EXPECT_EQ(failureOf([&] { (void)decodeManifest(Data::fromString(inManifest)); }),
              err(Code::jsonEncoding, "not JSON"));
    // The section decode goes through the same parser.
    EXPECT_EQ(failureOf([&] { (void)decodeCheckedSection(Data::fromString(arrays), "s"); }),
              err(Code::sectionItems, "s: "));
    // 500 levels are still a document.
    EXPECT_NO_THROW(
        (void)jsonObject(Data::fromString("{\"a\":" + std::string(500, '[') + std::string(500, ']') + "}")));
}

TEST(DiscoverFeedValidation, IntegralRealsDecodeIntoIntegerFields) {
    Json manifest = validManifest();
    // Written as reals but without a fraction, so they must fit the integer fields: 1200.0 becomes
    // 1200. A value such as 1.5 is refused, as the next test shows.
    manifest["version"] = 3.0;
    entry(manifest, 0)["bytes"] = 1200.0;
    manifest["hero"]["limit"] = 7.0;
    const Manifest decoded = decodeManifest(bytesOf(manifest));
    EXPECT_EQ(decoded.version, 3);
    EXPECT_EQ(decoded.sections[0].bytes, 1200);
    ASSERT_TRUE(decoded.hero);
    EXPECT_EQ(decoded.hero->limit, 7);
}

// decodeCheckedManifest names the failing field by its path, with list positions counted from
// zero, and the code follows from that path: hero fields give manifestHero, pages itself
// manifestPages, a field inside a page manifestPage, and the rows for version, sections and the
// root manifestSections. A removed key and a value of the wrong type are reported alike.
TEST(DiscoverFeedValidation, ManifestDecodeFailuresMapToCodes) {
    const std::vector<std::tuple<std::function<void(Json&)>, ValidationError>> cases = {
        {[](Json& m) { m["hero"]["limit"] = "x"; }, err(Code::manifestHero, "hero.limit")},
        {[](Json& m) { m["hero"].erase("section"); }, err(Code::manifestHero, "hero.section")},
        {[](Json& m) { m["pages"] = "home"; }, err(Code::manifestPages, "pages")},
        {[](Json& m) { m.erase("pages"); }, err(Code::manifestPages, "pages")},
        {[](Json& m) { page(m, 1).erase("title"); }, err(Code::manifestPage, "pages.1.title")},
        {[](Json& m) { page(m, 0)["interests"][1] = nullptr; },
         err(Code::manifestPage, "pages.0.interests.1")},
        {[](Json& m) { entry(m, 2)["bytes"] = 1.5; }, err(Code::manifestSections, "sections.2.bytes")},
        {[](Json& m) { m["version"] = nullptr; }, err(Code::manifestSections, "version")},
        {[](Json& m) { m.erase("sections"); }, err(Code::manifestSections, "sections")},
        {[](Json& m) { m = Json::array(); }, err(Code::manifestSections, "")},
    };
    for (const auto& [edit, expected] : cases) {
        SCOPED_TRACE(expected.description());
        Json manifest = validManifest();
        edit(manifest);
        EXPECT_EQ(failureOf([&] { (void)decodeCheckedManifest(bytesOf(manifest)); }), expected);
    }
    // Broken JSON has no field to name, so the path is empty, the same as for a root that is an
    // array.
    EXPECT_EQ(failureOf([&] { (void)decodeCheckedManifest(Data::fromString("{")); }),
              err(Code::manifestSections, ""));
}

TEST(DiscoverFeedValidation, SectionBody) {
    const Data body = Data::fromString(R"({"schema":"marivolt.discover.section"})");
    const std::string digest = platform::foundation::Sha256::hex(body);
    const auto entryFor = [](std::string sha, std::size_t bytes) {
        return SectionEntry{"new", std::move(sha), static_cast<std::int64_t>(bytes), "wallpapers"};
    };
    EXPECT_EQ(failureOf([&] { verifySectionBody(body, entryFor(digest, body.size())); }), std::nullopt);
    EXPECT_EQ(failureOf([&] { verifySectionBody(body, entryFor(digest, body.size() - 1)); }),
              err(Code::sectionBytes, "new: byte count differs from the manifest"));
    // The digest is tested first.
    EXPECT_EQ(failureOf([&] { verifySectionBody(body, entryFor(kDigest, body.size() + 1)); }),
              err(Code::sectionHash, "new: body does not hash to its name"));
    // An upper-case digest is not the body's name.
    std::string upper = digest;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(failureOf([&] { verifySectionBody(body, entryFor(upper, body.size())); })->code(),
              Code::sectionHash);
    // One byte over the ceiling, with a digest and byte count that both match, so neither of the
    // other checks can account for the refusal.
    const Data big(std::vector<std::uint8_t>(maxSectionBytes + 1, ' '));
    EXPECT_EQ(failureOf([&] {
                  verifySectionBody(big, entryFor(platform::foundation::Sha256::hex(big), big.size()));
              }),
              err(Code::sectionSize, "new"));
}

TEST(DiscoverFeedValidation, ErrorCodesAndText) {
    EXPECT_EQ(ValidationError::allCodes().size(), 30u);
    EXPECT_EQ(ValidationError::rawValue(ValidationError::allCodes().front()), "json.encoding");
    EXPECT_EQ(ValidationError::rawValue(Code::collectionOrder), "collection.order");
    // Goes from code to string and back, which fails if two codes share a string or the reverse
    // lookup misses one.
    for (Code code : ValidationError::allCodes())
        EXPECT_EQ(ValidationError::codeFromRawValue(ValidationError::rawValue(code)), code);
    EXPECT_EQ(ValidationError::codeFromRawValue("Manifest.size"), std::nullopt);
    EXPECT_EQ(err(Code::manifestHero, "limit").description(), "manifest.hero (limit)");
    EXPECT_STREQ(err(Code::manifestSize).what(), "manifest.size");
    EXPECT_NE(err(Code::manifestHero), err(Code::manifestHero, ""));
    EXPECT_NE(err(Code::manifestHero, "a"), err(Code::manifestPage, "a"));
}

TEST(DiscoverFeedValidation, AcceptedManifestKeepsDocumentOrder) {
    const Manifest decoded = decodeManifest(bytesOf(validManifest()));
    const std::string digest(64, 'a');
    // Pages, entries and the ids within a page must come back in document order, and nature keeps
    // its empty title.
    const Manifest expected{
        "marivolt.discover.catalog",
        3,
        Hero{"new", 10},
        {Page{"home", "Home", "house", "discover.home", {"animals", "nature"}, {"new", "cards"}},
         Page{"nature", "", "leaf", "discover.nature", {}, {"forests", "new"}}},
        {SectionEntry{"new", digest, 1200, "wallpapers"},
         SectionEntry{"cards", digest, 900, "collectionCards"},
         SectionEntry{"forests", digest, 2, "wallpapers"}},
    };
    EXPECT_EQ(decoded, expected);
    // Equal manifests must hash alike, or a hashed container could hold one twice; nothing is
    // claimed about unequal ones.
    EXPECT_EQ(std::hash<Manifest>{}(decoded), std::hash<Manifest>{}(expected));
}
