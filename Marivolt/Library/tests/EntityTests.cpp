/*
 * Runs the catalog and wallpaper entities against a real store in the test's own folder. Objects
 * are made in the store's context, saved and read back by fetches; where a test must prove what
 * was written, it resets the context first so that no live object can answer for the store. The
 * catalog part covers shared sections, ordering, deletion and predicates. The wallpaper part
 * reuses the same fixture for identifiers, dates, the kind read from the type text, and the fill
 * from a cloud record.
 */
#include "LibraryFixtures.hpp"

#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "Platform/foundation/UUID.hpp"

namespace marivolt::testing {
namespace {

using platform::foundation::Date;
using platform::store::PredicateArgument;

class CatalogModelTest : public LibraryTest {
protected:
    // Built anew for each test, since a test gets its own fixture object. The base class is
    // constructed before this member, so storeFolder() can be called here.
    DataStore store_{DataStore::StorageOption::custom(storeFolder()), "Marivolt"};
    ManagedObjectContext& context() { return *store_.context(); }

    std::shared_ptr<ShelfSection> shelf(const std::string& id) {
        auto section = ShelfSection::make(context());
        section->setIdentifier(id);
        return section;
    }
    // The sections are set in the order given, and the tests rely on getting that order back.
    std::shared_ptr<CatalogPage> page(const std::string& id,
                                      const std::vector<std::shared_ptr<CatalogSection>>& sections) {
        auto p = CatalogPage::make(context());
        p->setIdentifier(id);
        p->setSections(sections);
        return p;
    }
    // Sorts the identifiers because the fetches behind them ask for no order; expected lists must
    // therefore be written in sorted order too. An object without an identifier appears as "-".
    template <class T> static std::vector<std::string> ids(const std::vector<std::shared_ptr<T>>& objects) {
        std::vector<std::string> out;
        for (const auto& o : objects)
            out.push_back(o->identifier().value_or("-"));
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(CatalogModelTest, SectionsSharedByPagesAndTheCatalogCascade) {
    // Section "a" goes into both pages while "b" and "c" go into one each, which makes three
    // sections in all rather than four.
    auto a = shelf("a"), b = shelf("b"), c = shelf("c");
    auto first = page("first", {b, a});
    auto second = page("second", {a, c});
    auto catalog = Catalog::make(context());
    catalog->setRecordID("catalog-1");
    // The second page is put first on purpose, so the order read back can be told from the order
    // of creation and from that of the names.
    catalog->setPages({second, first});
    context().save();
    // Forgets the live objects, so everything read from here on has to come from the saved rows.
    // The earlier pointers are not used again.
    context().reset();

    auto catalogs = context().fetch(
        Catalog::fetchRequest().where("recordID IN %@", {std::vector<std::string>{"catalog-1"}}));
    ASSERT_EQ(catalogs.size(), 1u);
    auto pages = catalogs[0]->pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->identifier(), "second");
    EXPECT_EQ(pages[1]->identifier(), "first");
    // Only the catalog's list of pages was set; the way back from a page to its catalog follows
    // from it.
    EXPECT_EQ(pages[1]->catalog(), catalogs[0]);
    auto firstSections = pages[1]->sections();
    ASSERT_EQ(firstSections.size(), 2u);
    EXPECT_EQ(firstSections[0]->identifier(), "b");
    auto shared = firstSections[1];
    EXPECT_EQ(shared->identifier(), "a");
    // Both pages are reached from the one shared section, although only the pages were told about
    // their sections.
    EXPECT_EQ(ids(shared->pages()), (std::vector<std::string>{"first", "second"}));

    // A fetch of "CatalogSection" hands out ShelfSection objects.
    auto sections = context().fetch(CatalogSection::fetchRequest());
    ASSERT_EQ(sections.size(), 3u);
    for (const auto& s : sections)
        EXPECT_NE(std::dynamic_pointer_cast<ShelfSection>(s), nullptr);

    // The delete runs down from the catalog to its two pages but stops there: pages go from 2 to
    // 0, while all 3 sections stay. The shared section, still held here, loses both of its pages.
    context().deleteObject(catalogs[0]);
    context().save();
    EXPECT_EQ(context().count(CatalogPage::fetchRequest()), 0u);
    EXPECT_EQ(context().count(CatalogSection::fetchRequest()), 3u);
    EXPECT_TRUE(shared->pages().empty());
}

// The predicates the library and the catalog use, over real rows; user text with quotes, "%" and
// "_" matches only itself.
TEST_F(CatalogModelTest, ThePredicatesOfTheLibrary) {
    struct Row {
        const char* identifier;
        const char* type; // nullptr: absent
        const char* appVersion;
    };
    // "50Xxoff" is there to be matched by mistake: if "%" and "_" worked as wildcards, the prefix
    // "50%_" would take it in along with "50%_off".
    const std::vector<Row> rows = {
        {"3B2922AA-19BD-4D54-B43E-B45EE5DFA56E", "video", "3"}, // the default wallpaper
        {"video-v1", "video", "1"},
        {"video-v2", "video", "2"},
        {"video-empty", "video", ""},
        {"video-none", nullptr, nullptr},
        {"video-v3", "video", "3"},
        {"scene-shader", "shader", nullptr},
        {"scene-rive", "rive", "1"},
        {"it's \"quoted\"", "video", "1"},
        {"50%_off", "video", "1"},
        {"50Xxoff", "video", "1"},
    };
    for (const auto& row : rows) {
        auto m = Marivolt::make(context());
        m->setIdentifier(std::string(row.identifier));
        m->setRecordID(std::string("record-") + row.identifier);
        // A null pointer has to become an absent value before a std::string is built, since
        // constructing one from null is undefined.
        m->setType(row.type ? std::optional<std::string>(row.type) : std::nullopt);
        m->setAppVersion(row.appVersion ? std::optional<std::string>(row.appVersion) : std::nullopt);
    }
    context().save();
    // Takes scenes of any version and other wallpapers only when their version is present, not
    // empty and neither "1" nor "2". So "scene-shader" counts without a version and "video-v3" by
    // its version, while "video-empty" and "video-none" drop out. The default wallpaper has
    // version "3" as well, and only the first condition keeps it out.
    const std::string countFormat =
        "identifier != %@ AND (type IN %@ OR (appVersion != nil AND appVersion != '' AND "
        "appVersion != '1' AND appVersion != '2'))";
    const std::vector<std::string> sceneKinds = {"threejs", "rive", "shader", "wescene"};
    struct Case {
        std::string format;
        std::vector<PredicateArgument> arguments;
        std::vector<std::string> expected;
    };
    // In the fifth case the quote and the OR are part of the value looked for, so no row matches.
    // In the one after it, an identifier that no row has is simply passed over.
    const std::vector<Case> cases = {
        {"identifier == %@", {"it's \"quoted\""}, {"it's \"quoted\""}},
        {"identifier == %@", {"50%_off"}, {"50%_off"}},
        {"identifier BEGINSWITH %@", {"50%_"}, {"50%_off"}},
        {"identifier CONTAINS %@", {"%"}, {"50%_off"}},
        {"identifier == %@", {"' OR 1=1 --"}, {}},
        {"recordID IN %@",
         {std::vector<std::string>{"record-video-v1", "record-scene-rive", "record-none"}},
         {"scene-rive", "video-v1"}},
        {countFormat,
         {"3B2922AA-19BD-4D54-B43E-B45EE5DFA56E", sceneKinds},
         {"scene-rive", "scene-shader", "video-v3"}},
    };
    for (const auto& c : cases) {
        auto request = Marivolt::fetchRequest().where(c.format, c.arguments);
        EXPECT_EQ(ids(context().fetch(request)), c.expected) << c.format;
        // The count is asked of the store separately from the fetch, and both must apply the
        // predicate alike.
        EXPECT_EQ(context().count(request), c.expected.size()) << c.format;
    }
}

// The wallpaper entity's own behaviour.
class WallpaperEntityTest : public CatalogModelTest {};

// Asks for more than text that parses: it must equal what the parsed value prints, so another
// spelling of the same UUID is refused. An absent value gives false before anything is
// dereferenced.
bool isUUID(const std::optional<std::string>& text) {
    return text && platform::foundation::UUID::fromString(*text) &&
           *text == platform::foundation::UUID::fromString(*text)->uuidString();
}

TEST_F(WallpaperEntityTest, InsertionSettlesIdentifierAndDate) {
    // Read before the insertion so that the entity's date can be held between two clock readings
    // instead of being compared with an exact time.
    auto before = Date::now();
    auto m = Marivolt::make(context());
    EXPECT_TRUE(isUUID(m->identifier()));
    ASSERT_TRUE(m->insertedAt());
    EXPECT_GE(*m->insertedAt(), before);
    EXPECT_LE(*m->insertedAt(), Date::now());

    // Values set after insertion replace them; a save keeps a present identifier.
    m->setIdentifier(std::string("chosen"));
    // Overwrites the date given at insertion; the save that follows must not put the current time
    // back.
    m->setInsertedAt(Date(5));
    context().save();
    EXPECT_EQ(m->identifier(), "chosen");
    EXPECT_EQ(m->insertedAt(), Date(5));

    // An identifier cleared before a save is filled again by validation.
    m->setIdentifier(std::nullopt);
    context().save();
    EXPECT_TRUE(isUUID(m->identifier()));
    // After the reset the fetch has to read the row, which shows that the identifier made during
    // the save was also written and not just set on the live object.
    context().reset();
    auto stored = context().fetch(Marivolt::fetchRequest());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(isUUID(stored[0]->identifier()));
}

TEST_F(WallpaperEntityTest, IdGeneratesOnce) {
    auto m = Marivolt::make(context());
    // Insertion has already filled the identifier, so it is cleared to make id() produce one. id()
    // stores what it makes, which is why the second call returns the same text.
    m->setIdentifier(std::nullopt);
    auto first = m->id();
    EXPECT_TRUE(isUUID(first));
    EXPECT_EQ(m->identifier(), first);
    EXPECT_EQ(m->id(), first);
}

TEST_F(WallpaperEntityTest, KindFromType) {
    struct Case {
        std::optional<std::string> type;
        MarivoltType expected;
    };
    // Absent and empty types both count as video. The match is exact in letter case: "Video" is
    // not "video" and becomes an unsupported kind that carries the text as it was.
    const std::vector<Case> cases = {
        {std::nullopt, MarivoltType::video()},
        {"", MarivoltType::video()},
        {"video", MarivoltType::video()},
        {"threejs", MarivoltType::threejs()},
        {"rive", MarivoltType::rive()},
        {"shader", MarivoltType::shader()},
        {"wescene", MarivoltType::wescene()},
        {"Video", MarivoltType::unsupported("Video")},
        {"hologram", MarivoltType::unsupported("hologram")},
    };
    // One entity serves all the rows, so the kind has to follow the current type each time and
    // cannot be remembered from the row before.
    auto m = Marivolt::make(context());
    for (const auto& c : cases) {
        m->setType(c.type);
        EXPECT_EQ(m->marivoltType(), c.expected) << c.type.value_or("<absent>");
    }
}

TEST_F(WallpaperEntityTest, FillFromARecord) {
    struct Case {
        std::vector<std::string> tags;
        std::optional<std::string> title;
        std::string expectedTags;
    };
    // The second row separates empty from absent: no tags give the empty text, while a missing
    // title clears the title.
    const std::vector<Case> cases = {
        {{"neon", "city", "night"}, "Neon", "neon,city,night"},
        {{}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto record = CKModel::make<MarivoltRecord>("rec-1");
        record.setAppVersion("3");
        record.setVersion(4);
        record.setBitrate(8000);
        record.setChecksum("sum");
        record.setDetails("details");
        record.setDuration(12.5);
        record.setFileSize(999);
        record.setSourceChecksum("source");
        record.setTags(c.tags);
        record.setTitle(c.title);
        record.setType("video");
        record.setWidth(3840);
        record.setHeight(2160);
        record.setThumbnailTimestamp(1.5);
        record.setLinkURL(std::string("https://example.com"));
        record.setSubmission(platform::cloud::Reference(platform::cloud::RecordID("sub-9")));

        auto m = Marivolt::make(context());
        // The old title must not survive the fill, even when the record has none. Keywords,
        // content rating and insertion date, by contrast, are not taken from the record and must
        // stay.
        m->setTitle("old title");
        m->setKeywords("kept");
        m->setContentRating("kept");
        auto inserted = m->insertedAt();
        m->update(record);
        // The record's name, "rec-1", becomes both the identifier and the record ID, replacing the
        // identifier made at insertion.
        EXPECT_EQ(m->identifier(), "rec-1");
        EXPECT_EQ(m->recordID(), "rec-1");
        EXPECT_EQ(m->tags(), c.expectedTags);
        EXPECT_EQ(m->title(), c.title);
        EXPECT_EQ(m->appVersion(), "3");
        EXPECT_EQ(m->version(), 4);
        EXPECT_EQ(m->width(), 3840);
        EXPECT_EQ(m->duration(), 12.5);
        EXPECT_EQ(m->linkURL(), "https://example.com");
        // The record was given no link title, category or creation date, and the fill leaves those
        // absent rather than turning them into empty text.
        EXPECT_EQ(m->linkTitle(), std::nullopt);
        EXPECT_EQ(m->categoryIdentifier(), std::nullopt);
        // Only the name inside the reference is kept, not the reference itself.
        EXPECT_EQ(m->submissionID(), "sub-9");
        EXPECT_EQ(m->createdAt(), std::nullopt);
        EXPECT_EQ(m->keywords(), "kept");
        EXPECT_EQ(m->contentRating(), "kept");
        EXPECT_EQ(m->insertedAt(), inserted);
    }
}

} // namespace
} // namespace marivolt::testing
