// The catalog entities' own members: page interests, the shelf's cached catalog items and
// collection names, a snapshot's members; and the small shared values of the catalog manager.
#include "CatalogFixtures.hpp"

#include "Marivolt/Catalog/CatalogSyncError.hpp"
#include "Marivolt/Catalog/MarivoltSection.hpp"

#include <unordered_set>

namespace marivolt::catalogtest {
namespace {

// Adds nothing to the store fixture but a name. GoogleTest makes a new fixture for each test, so
// each one starts with an empty store in its own temporary folder.
class CatalogEntityTest : public StoreTest {};

// The table fixes the order of precedence: a list that holds text wins, even when nothing usable
// is left in it, and only a null or empty list falls back to the identifier. The fallback matches
// exactly, so neither a capital letter nor the spelling sci-fi is accepted there; the identifier
// says scifi and the interest is sci-fi.
TEST_F(CatalogEntityTest, PageInterestsFromTheListOrFromAnInterestIdentifier) {
    struct Case {
        std::optional<std::string> matchingInterests;
        std::string identifier;
        std::set<std::string> expected;
    };
    // In the first case the commas give the parts " anime ", "" and " \tgaming\n"; trimming and
    // dropping the empty one leaves two interests, and the identifier's nature must not be added
    // to them.
    const std::vector<Case> cases{
        {" anime ,, \tgaming\n", "discover_interest_nature", {"anime", "gaming"}},
        {" , ", "x", {}}, // nothing but blanks and separators: no fallback to the identifier
        {std::nullopt, "discover_interest_scifi", {"sci-fi"}},
        {std::string(), "discover_interest_nature", {"nature"}},
        {std::nullopt, "discover_interest_sci-fi", {}},
        {std::nullopt, "discover_interest_Nature", {}},
        {std::nullopt, "discover_interest_unknown", {}},
        {std::nullopt, "discover_home", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier + " / " + c.matchingInterests.value_or("<none>"));
        auto page = CatalogPage::make(context());
        page->setIdentifier(c.identifier);
        page->setMatchingInterests(c.matchingInterests);
        EXPECT_EQ(page->interestIdentifiers(), c.expected);
    }
}

// Follows the cached decode through three states: a readable payload, one that is not JSON, and
// the same unreadable one after the object has been loaded again.
TEST_F(CatalogEntityTest, ShelfItemsAreDecodedOnceAndABadPayloadIsReportedOnce) {
    Graph graph;
    auto record = graph.shelf("good");
    auto shelf = ShelfSection::make(record, context());
    EXPECT_EQ(shelf->recordID(), "good");
    EXPECT_EQ(shelf->title(), "Shelf good");
    EXPECT_EQ(shelf->detailRoute(), std::nullopt);
    // The style is the fixture's default, wallpapers, so the stored payload is a plain item list
    // with the two ids good-a and good-b.
    const auto items = shelf->marivoltCatalogItems();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ(items->at(0).marivoltId, "good-a");

    auto bad = ShelfSection::make(context());
    bad->setIdentifier("broken");
    bad->setItems(Data::fromString("{not json"));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(bad->marivoltCatalogItems(), std::nullopt);
    // This read must be answered from the remembered failure: the output of both calls is captured
    // together and may hold one line break only.
    EXPECT_EQ(bad->marivoltCatalogItems(), std::nullopt);
    const auto first = ::testing::internal::GetCapturedStdout();
    // Only the start is compared, because the text after the colon is the decoder's own message.
    EXPECT_TRUE(first.starts_with("Error decoding marivoltCatalogItems for ShelfSection broken: ")) << first;
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1);

    // Once saved and fetched anew, the object decodes (and reports) again.
    bad->setIdentifier(std::nullopt);
    // The save has to come before the reset, since the fetch below can only find the broken shelf
    // if it has reached the store.
    context().save();
    context().reset();
    // The good shelf was made in the same context and has items too, so the loop may read both.
    // That is why the output is searched for the broken shelf's line and not compared as a whole.
    auto fetched = context().fetch(ShelfSection::fetchRequest().where("items != nil"));
    ::testing::internal::CaptureStdout();
    for (const auto& section : fetched)
        section->marivoltCatalogItems();
    const auto again = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(again.find("for ShelfSection Unknown ID: "), std::string::npos) << again;
}

// Covers the setter in both directions: a value must survive encoding and decoding, and clearing
// must remove the payload together with the decoded copy.
TEST_F(CatalogEntityTest, AssigningAnEmptyListClearsTheItems) {
    auto shelf = ShelfSection::make(context());
    const std::vector<MarivoltCatalogItem> one{{"w1", "t1", "One", 3, {}, {}, {}, {}, nullptr}};
    shelf->setMarivoltCatalogItems(one);
    ASSERT_TRUE(shelf->items());
    EXPECT_EQ(shelf->marivoltCatalogItems(), one);
    // Dropping the decoded copy sends the next read through the stored payload. Without this step
    // the comparison could pass on the very value that was just set, and a field lost in the JSON
    // would go unnoticed.
    shelf->resetDecodedItems();
    EXPECT_EQ(shelf->marivoltCatalogItems(), one); // decoded from the stored JSON

    // An empty list and no list at all are two ways to clear, and both must end in the same state.
    for (const auto& cleared :
         {std::optional<std::vector<MarivoltCatalogItem>>(std::vector<MarivoltCatalogItem>{}),
          std::optional<std::vector<MarivoltCatalogItem>>()}) {
        // Items are set first in each round so that there is a payload and a decoded copy to get
        // rid of; a copy left behind would show up as one item in the last check.
        shelf->setMarivoltCatalogItems(one);
        shelf->setMarivoltCatalogItems(cleared);
        EXPECT_EQ(shelf->items(), std::nullopt);
        EXPECT_EQ(shelf->marivoltCatalogItems(), std::nullopt); // absent, never an empty list
    }
}

// The style is tested by a case-sensitive prefix: collectionWhatever counts, Collection does not.
// The names come back in the order of the payload.
TEST_F(CatalogEntityTest, CollectionRecordNamesOnlyForCollectionStyles) {
    struct Case {
        std::optional<std::string> style;
        std::optional<Data> items;
        std::vector<std::string> expected;
    };
    // The identifiers are deliberately out of alphabetical order, so a result that had been sorted
    // would not match.
    const auto cards = cardsPayload({"sea", "night", "dawn"});
    // The last three cases have a fitting style but nothing to name: no payload, an empty JSON
    // array, and 600,001 blanks. Each must give an empty list.
    const std::vector<Case> cases{
        {"collectionCards", cards, {"collection-sea", "collection-night", "collection-dawn"}},
        {"collectionWhatever", cards, {"collection-sea", "collection-night", "collection-dawn"}},
        {"Collection", cards, {}},
        {"wallpapers", cards, {}},
        {std::nullopt, cards, {}},
        {"collectionCards", std::nullopt, {}},
        {"collectionCards", Data::fromString("[]"), {}},
        {"collectionCards", Data::fromString(std::string(600'001, ' ')), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style.value_or("<none>"));
        auto shelf = ShelfSection::make(context());
        shelf->setStyle(c.style);
        shelf->setItems(c.items);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(shelf->collectionRecordIDs(), c.expected);
        // Unlike the item decode, this read stays silent about a payload it cannot use. Capturing
        // starts after the setters, so the check covers this call alone.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }
}

TEST_F(CatalogEntityTest, SnapshotMembersReadEmptyWhenMissingOrUnreadable) {
    auto snapshot = CollectionSnapshot::make(context());
    EXPECT_TRUE(snapshot->marivoltIDs().empty());
    snapshot->setMarivoltIDs({"b", "a"});
    EXPECT_EQ(snapshot->marivoltIDs(), (std::vector<std::string>{"b", "a"}));
    // Valid JSON with the wrong element type: the list reads as empty as a whole, and the names
    // stored before it do not come back.
    snapshot->setMarivoltIDsData(Data::fromString("[1, 2]"));
    EXPECT_TRUE(snapshot->marivoltIDs().empty());
}

// The texts are compared word for word, so changing one in the error class means changing it here
// too.
TEST(CatalogSyncErrorTest, DescriptionsJoinNamesWithCommas) {
    using Case = CatalogSyncError::Case;
    // An empty list of names still gives the label with its colon and trailing blank.
    const std::vector<std::pair<CatalogSyncError, std::string>> cases{
        {CatalogSyncError::missingSectionRecords({"a", "b"}), "Missing section records: a, b"},
        {CatalogSyncError::missingSectionRecords({}), "Missing section records: "},
        {CatalogSyncError::missingPageRecords({"p"}), "Missing page records: p"},
        {CatalogSyncError::missingPageRecord("p2"), "Missing page record: p2"},
        {CatalogSyncError::missingSectionRecord("s2"), "Missing section record: s2"},
        {CatalogSyncError(Case::catalogNotFound), "Catalog record not found"},
        {CatalogSyncError(Case::catalogHasNoPages), "Catalog record has no pages"},
        {CatalogSyncError(Case::emptyPagesAfterBuild), "Catalog has no pages after building structure"},
        {CatalogSyncError(Case::noChangesDetected), "No changes detected in Core Data context"},
        {CatalogSyncError(Case::failedToCreateCatalog), "Failed to create catalog after save"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.errorDescription(), text);
        // Code that catches a plain std::exception sees only what(), so it has to carry the same
        // text as the description.
        EXPECT_EQ(std::string(error.what()), text);
        EXPECT_EQ(error.failureReason(), std::nullopt);
        EXPECT_EQ(error.recoverySuggestion(), std::nullopt);
    }
    // A case that needs a record name cannot be made from the bare case value; the constructor
    // throws instead of building a message without the name.
    EXPECT_THROW(CatalogSyncError(Case::missingPageRecord), std::invalid_argument);
}

// Sections a and b share the id "s" and differ in every other field, while a and c differ in the
// id alone, so a comparison that looked at any other field would fail one of the checks.
TEST(MarivoltSectionTest, EqualityAndHashLookOnlyAtTheId) {
    const MarivoltSection a{"s", "one", "First", std::nullopt, {}, "q", "wallpapers"};
    const MarivoltSection b{"s",
                            std::nullopt,
                            "Second",
                            "sub",
                            {MarivoltCatalogItem{"w", "t", "T", 1, {}, {}, {}, {}, nullptr}},
                            "other",
                            "hero"};
    const MarivoltSection c{"t", "one", "First", std::nullopt, {}, "q", "wallpapers"};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Equal keys must have equal hashes, or an unordered set could keep both. Here b is dropped as
    // a duplicate of a, which leaves a and c.
    EXPECT_EQ(std::hash<MarivoltSection>()(a), std::hash<MarivoltSection>()(b));
    std::unordered_set<MarivoltSection> set{a, b, c};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace marivolt::catalogtest
