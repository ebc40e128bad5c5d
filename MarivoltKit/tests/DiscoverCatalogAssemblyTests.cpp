/*
 * Checks how a catalog is put together from a manifest's bytes and a map of section bodies keyed
 * by digest. A fixture feed supplies both halves; a test may alter the feed before they are taken
 * from it, or the bytes afterwards, and then hands them to Catalog::make. Good results are
 * compared with what the decoders and sha256sum give, while assemblyFailure turns a
 * ValidationError into a value to compare. Some cases break two sections at once, since the error
 * that comes back shows which check runs first.
 */
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverFeedValidation.hpp"
#include "MarivoltKit/tests/DiscoverFeedFixtures.hpp"
#include "MarivoltKit/tests/DiscoverFeedTestSupport.hpp"

#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>

using namespace marivolt::DiscoverCatalogV3;
using namespace marivolt::feedfixtures;
using Code = ValidationError::Code;
using platform::foundation::writeJsonData;

namespace {

// Home: the hero shelf, collection cards and one collection's wallpapers; nature: a shelf and
// an entry of a kind this build does not know.
Feed sampleFeed() {
    Feed feed;
    // Later tests address entries by position, so this order matters: 0 is new, 1 cards, 2 calm, 3
    // forests and 4 promo, which has no body.
    feed.add("home", wallpaperSection("new", {"a", "b", "c"}, "hero"))
        .add("home", collectionCardsSection("cards", {"calm", "night"}))
        .add("home", collectionWallpapersSection("calm", "calm", {"d", "e"}, 1))
        .add("nature", wallpaperSection("forests", {"f"}))
        .addEntryOnly("nature", {"promo", std::string(64, 'b'), 1234, "banner"})
        .withHero("new", 10)
        .withInterests("nature", {"animals", "nature"});
    return feed;
}

// Returns the error as a value that a test can compare with the expected one. A successful
// assembly gives nullopt, which equals no expected error; an exception of another type is not
// caught and fails the test.
std::optional<ValidationError> assemblyFailure(const Data& manifest, const SectionDocuments& documents) {
    try {
        (void)Catalog::make(manifest, documents);
    } catch (const ValidationError& e) {
        return e;
    }
    return std::nullopt;
}

// Collects what a shell command writes to standard output. If the pipe cannot be opened the result
// is empty, and the caller's comparison with a digest then fails.
std::string run(const std::string& command) {
    std::array<char, 4096> buffer{};
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    // fread returns 0 at the end of the output, which ends the loop; pclose comes after that, as
    // it waits for the command and yields its exit status.
    while (auto read = fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), read);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

} // namespace

TEST(DiscoverCatalogAssembly, AssemblesEveryKnownSectionByID) {
    const Feed feed = sampleFeed();
    const Catalog catalog = Catalog::make(feed.manifest(), feed.documents());

    EXPECT_EQ(catalog.revision, sha256Hex(feed.manifest()));
    EXPECT_EQ(catalog.manifest, decodeManifest(feed.manifest()));
    // Five entries are listed, but promo is of an unknown kind and brings no body, which leaves
    // four.
    ASSERT_EQ(catalog.sections.size(), 4u);
    EXPECT_FALSE(catalog.sections.contains("promo"));
    for (const auto& [entry, body] : feed.entries) {
        if (!body)
            continue;
        SCOPED_TRACE(entry.id);
        ASSERT_TRUE(catalog.sections.contains(entry.id));
        EXPECT_EQ(catalog.sections.at(entry.id), decodeSectionDocument(*body));
    }
    EXPECT_EQ(catalog.sections.at("calm").afterOrdinaryShelfCount, 1);
    EXPECT_EQ(catalog.sections.at("cards").collections.size(), 2u);
}

TEST(DiscoverCatalogAssembly, RevisionFollowsTheManifestBytesOnly) {
    const Feed feed = sampleFeed();
    const Catalog first = Catalog::make(feed.manifest(), feed.documents());
    const Catalog again = Catalog::make(feed.manifest(), feed.documents());
    EXPECT_EQ(first, again);
    // Equal catalogs must hash alike, or an unordered container could hold the same catalog twice.
    EXPECT_EQ(std::hash<Catalog>{}(first), std::hash<Catalog>{}(again));

    // One trailing newline: the same manifest and sections, another revision.
    Data withNewline = feed.manifest();
    // JSON allows whitespace after the last brace, so the decoded manifest is unchanged while the
    // digest covers one more byte.
    withNewline = Data::fromString(std::string(withNewline.view()) + "\n");
    const Catalog changed = Catalog::make(withNewline, feed.documents());
    EXPECT_NE(changed.revision, first.revision);
    EXPECT_EQ(changed.manifest, first.manifest);
    EXPECT_EQ(changed.sections, first.sections);

    // The revision is what sha256sum prints for the manifest file.
    platform::foundation::TemporaryDirectory folder;
    const auto path = folder.path() / "catalog.json";
    {
        // The stream's scope ends before sha256sum reads the file; a stream still open could hold
        // bytes in its buffer.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(withNewline.data()),
                  static_cast<std::streamsize>(withNewline.size()));
    }
    // The output starts with the digest's 64 hexadecimal digits and goes on with the file name, so
    // the comparison takes the first 64 characters.
    const std::string printed = run("sha256sum '" + path.string() + "'");
    EXPECT_EQ(printed.substr(0, 64), changed.revision);
    EXPECT_EQ(changed.revision.size(), 64u);
}

TEST(DiscoverCatalogAssembly, DocumentLookup) {
    const Feed feed = sampleFeed();
    const Data manifest = feed.manifest();
    const auto& newEntry = feed.entries[0].first;
    const auto& cardsEntry = feed.entries[1].first;

    {
        SCOPED_TRACE("only the second document present: the first is named, the second never read");
        SectionDocuments documents = feed.documents();
        documents.erase(newEntry.sha256);
        documents[cardsEntry.sha256] = Data::fromString("not the cards document");
        EXPECT_EQ(assemblyFailure(manifest, documents),
                  ValidationError(Code::sectionHash, "missing section new"));
    }
    {
        SCOPED_TRACE("the unknown kind needs no document, and extra documents are ignored");
        SectionDocuments documents = feed.documents();
        ASSERT_FALSE(documents.contains(std::string(64, 'b')));
        documents.emplace(sha256Hex(Data::fromString("{}")), Data::fromString("{}"));
        documents.emplace(std::string(64, 'c'), Data::fromString("garbage"));
        const Catalog catalog = Catalog::make(manifest, documents);
        EXPECT_EQ(catalog, Catalog::make(manifest, feed.documents()));
    }
    {
        SCOPED_TRACE("keys are compared exactly");
        SectionDocuments documents = feed.documents();
        // A map key cannot be changed in place, so the node is taken out, its key rewritten and
        // the node put back with the same body.
        auto node = documents.extract(newEntry.sha256);
        for (char& c : node.key())
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // A digest made of decimal digits alone has no letters to raise; the case would then prove
        // nothing, so it stops here.
        ASSERT_NE(node.key(), newEntry.sha256);
        documents.insert(std::move(node));
        EXPECT_EQ(assemblyFailure(manifest, documents),
                  ValidationError(Code::sectionHash, "missing section new"));
    }
}

TEST(DiscoverCatalogAssembly, FailuresInTheirOrder) {
    using FeedEdit = std::function<void(Feed&)>;
    using BytesEdit = std::function<void(const Feed&, Data&, SectionDocuments&)>;
    // Either edit may be null. editFeed runs before the manifest and documents are produced, so
    // both reflect it; editBytes runs after, and can make them disagree.
    struct Case {
        const char* name;
        FeedEdit editFeed;
        BytesEdit editBytes;
        ValidationError expected;
    };
    // Gives entry `index` other bytes under their own digest; the manifest names that digest,
    // and their length too unless `keepLength`.
    const auto replaceBody = [](Feed& feed, std::size_t index, const Data& body, bool keepLength) {
        auto& [entry, document] = feed.entries[index];
        // The matching digest keeps the hash check from failing, so the case reaches the rule it
        // is meant for. With keepLength, the 15 bytes of "not JSON at all" stand against the old
        // length in the manifest.
        entry.sha256 = sha256Hex(body);
        if (!keepLength)
            entry.bytes = static_cast<std::int64_t>(body.size());
        document = body;
    };
    const auto brokenShelf = [] {
        Json shelf = wallpaperSection("forests", {"f"});
        shelf["style"] = "shelf";
        return writeJsonData(shelf);
    };
    const std::vector<Case> cases = {
        {"manifest with a byte-order mark", nullptr,
         [](const Feed&, Data& m, SectionDocuments&) {
             m = Data::fromString("\xEF\xBB\xBF" + std::string(m.view()));
         },
         ValidationError(Code::jsonEncoding, "byte order mark")},
        {"length mismatch before any JSON parsing",
         [&](Feed& f) { replaceBody(f, 1, Data::fromString("not JSON at all"), true); }, nullptr,
         ValidationError(Code::sectionBytes, "cards: byte count differs from the manifest")},
        {"body under another entry's key", nullptr,
         [](const Feed& f, Data&, SectionDocuments& d) {
             // The body is a good one, but it belongs to cards; the message names new, the entry
             // whose key led to it.
             d[f.entries[0].first.sha256] = *f.entries[1].second;
         },
         ValidationError(Code::sectionHash, "new: body does not hash to its name")},
        {"body not a JSON object", [&](Feed& f) { replaceBody(f, 2, Data::fromString("[1, 2]"), false); },
         nullptr, ValidationError(Code::jsonEncoding, "not a JSON object")},
        {"section rule", [&](Feed& f) { replaceBody(f, 3, brokenShelf(), false); }, nullptr,
         ValidationError(Code::sectionStyle, "forests: style")},
        {"the first broken section in manifest order decides",
         [&](Feed& f) {
             // forests is broken before cards here, yet cards is reported: the order of the
             // entries counts, not that of the edits.
             replaceBody(f, 3, brokenShelf(), false);
             Json cards = collectionCardsSection("cards", {"calm"});
             cards["title"] = 4;
             replaceBody(f, 1, writeJsonData(cards), false);
         },
         nullptr, ValidationError(Code::sectionTitle, "cards: title")},
        {"a hero naming the unknown kind is the manifest's failure", [](Feed& f) { f.withHero("promo", 4); },
         nullptr, ValidationError(Code::manifestHero, "hero must be a wallpapers section")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Feed feed = sampleFeed();
        if (c.editFeed)
            c.editFeed(feed);
        Data manifest = feed.manifest();
        SectionDocuments documents = feed.documents();
        if (c.editBytes)
            c.editBytes(feed, manifest, documents);
        EXPECT_EQ(assemblyFailure(manifest, documents), c.expected);
    }
}
