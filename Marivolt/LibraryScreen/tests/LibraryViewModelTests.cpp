/*
 * Runs a library view model against a local store, a cloud container and stored preferences, and
 * checks the lists, logs and saved values that come out. Most tests add local records, load a
 * profile of favourite ids, make the model, and only then call loadLibrary or choose a section.
 * Lists arrive through the main executor, so a test waits for the expected ids before it looks at
 * logs or single items. Faults are planted in the container ahead of the load they are meant for.
 * Sorting and text matching are also checked directly through static functions.
 */
#include "LibraryStateFixture.hpp"

#include "Platform/foundation/NotificationCenter.hpp"

#include <unicode/locid.h>

namespace marivolt::testing {
namespace {

TEST_F(LibraryStateTest, AllSectionListsTheStoreNewestFirstAndFollowsIt) {
    addLocal(std::string("old"), 100);
    addLocal(std::string("new"), 300);
    loadProfile({});
    auto model = makeModel();
    // Making the model loads nothing; the list stays empty until loadLibrary is called.
    EXPECT_TRUE(model->items().empty());
    model->loadLibrary();
    ASSERT_TRUE(settlesOn({"new", "old"}));
    // There is no second loadLibrary here: the model has to notice the new record in the store by
    // itself.
    addLocal(std::string("newer"), 400);
    ASSERT_TRUE(settlesOn({"newer", "new", "old"}));
    // Setting the section it already shows still stores it and reloads.
    const auto loads = [&] {
        int n = 0;
        // Each matching entry adds 1, since the comparison with npos yields a bool. The count is
        // compared before and after, so loads made earlier in the test do not matter.
        for (const auto& entry : sink_->entries())
            n += entry.message.find("[LibraryData] loadLibrary section=All") != std::string::npos;
        return n;
    };
    const int before = loads();
    // With the stored value gone, finding it again below proves that the setter wrote it, and not
    // that it was left from before.
    suite_.removeObject("librarySelectedSection");
    model->setSelectedSection(LibrarySection::all);
    EXPECT_EQ(loads(), before + 1);
    EXPECT_TRUE(suite_.object("librarySelectedSection"));
    ASSERT_TRUE(settlesOn({"newer", "new", "old"}));
}

TEST_F(LibraryStateTest, FavouritesAreLocalFirstThenRemoteWithoutScenes) {
    addLocal(std::string("L-old"), 100);
    addLocal(std::string("L-new"), 200);
    addLocal(std::string("L-other"), 300);
    publishRecord("R1");
    publishRecord("S1", "MarivoltScene");
    // Five ids in mixed order: L-old and L-new are in the store, which gives local=2, and R1, S1
    // and gone are not, which gives missingRemote=3. Of those three only R1 comes back, because S1
    // is published as a scene and gone is not published at all, hence fetchedRemote=1. L-other is
    // in the store but not in the profile, so it must not show up.
    loadProfile({"R1", "L-old", "S1", "gone", "L-new"});
    auto model = makeModel();
    model->setSelectedSection(LibrarySection::favorites);
    // The local items follow their dates, 200 before 100, and not the profile, which names L-old
    // first.
    ASSERT_TRUE(settlesOn({"L-new", "L-old", "R1"})) << ::testing::PrintToString(idsOf(model->items()));
    EXPECT_FALSE(model->items()[2].isLocal());
    EXPECT_TRUE(loggedContaining("[LibraryData] favoritesLoad split local=2 missingRemote=3"));
    EXPECT_TRUE(loggedContaining("[LibraryData] favoritesLoad fetchedRemote=1"));
    EXPECT_EQ(preferences_.librarySelectedSection().get(), LibrarySection::favorites);

    // A failing fetch keeps the local favourites and ends the loading.
    cloudManager_->container().faults().failNext(1, cloud::Error::Code::networkFailure,
                                                 cloud::CallKind::fetch);
    // Reloads the section that is selected, so this is the favourites load again. R1 leaves the
    // list because it could only come from the fetch that now fails.
    model->loadLibrary();
    ASSERT_TRUE(settlesOn({"L-new", "L-old"}));
    EXPECT_TRUE(loggedContaining("[LibraryData] favoritesLoad failed: "));
}

TEST_F(LibraryStateTest, NoFavouritesMeansAnEmptySectionWithoutACloudCall) {
    addLocal(std::string("L"), 100);
    loadProfile({});
    auto model = makeModel();
    // The fault matches any kind of call, so whatever request the model made to the cloud would
    // use it up.
    cloudManager_->container().faults().failNext(1, cloud::Error::Code::networkFailure, cloud::CallKind::any);
    model->setSelectedSection(LibrarySection::favorites);
    ASSERT_TRUE(settlesOn({}));
    EXPECT_TRUE(loggedContaining("[LibraryData] favoritesLoad empty"));
    EXPECT_FALSE(loggedContaining("favoritesLoad split"));
    // The planted failure is still there: no call consumed it.
    EXPECT_THROW(database().record(cloud::RecordID("L")), cloud::Error);
}

TEST_F(LibraryStateTest, SwitchingToAllDuringAFetchKeepsTheAllList) {
    addLocal(std::string("L"), 100);
    publishRecord("R1");
    loadProfile({"R1"});
    auto model = makeModel();
    // The closed gate holds the delayed fetch for as long as the test needs, so the order of
    // events does not depend on timing.
    gate_->set(false);
    cloudManager_->container().faults().delayNext(1, 1.0, cloud::CallKind::fetch);
    model->setSelectedSection(LibrarySection::favorites);
    // Waits until the fetch is held at the gate. If the section changed earlier, the favourites
    // load might not have started and there would be no late answer to test.
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return gate_->waiters() == 1; }, 10s));
    model->setSelectedSection(LibrarySection::all);
    ASSERT_TRUE(settlesOn({"L"}));
    gate_->set(true);
    // The condition is never true, so the executor runs for the full 100 ms and the released fetch
    // has time to deliver. If its result were still accepted, the list would become R1, the only
    // favourite.
    core::MainExecutor::shared().runUntil([] { return false; }, 100ms);
    EXPECT_EQ(idsOf(model->items()), (Ids{"L"}));
    EXPECT_FALSE(model->isLoading());
}

TEST_F(LibraryStateTest, SortOptionsAsATable) {
    addLocal(std::string("hd"), 200, "beta", 1920, 1080);
    addLocal(std::string("uhd"), 100, "Alpha", 3840, 2160);
    addLocal(std::string("untitled"), 300, "", 640, 480);
    // Takes the title away altogether, which is not the same as an empty one. The Title row
    // expects such an item first.
    store_->context()
        ->fetch(Marivolt::fetchRequest().where("identifier == %@", {std::string("untitled")}))
        .front()
        ->setTitle(std::nullopt);
    // The two sides multiply to 2^80, which does not fit in 64 bits. Wrapped around it would be 0,
    // and this item would sort behind the 640 by 480 one instead of near the top. The next item is
    // one unit wider, so the two must also be told apart at that magnitude.
    auto huge = addLocal(std::string("huge"), 50, "zeta", std::int64_t{1} << 40, std::int64_t{1} << 40);
    auto huger =
        addLocal(std::string("huger"), 60, "eta", (std::int64_t{1} << 40) + 1, std::int64_t{1} << 40);
    publishRecord("R1");
    loadProfile({});
    auto model = makeModel();
    model->loadLibrary();
    ASSERT_TRUE(settlesOn({"untitled", "hd", "uhd", "huger", "huge"}));
    auto items = model->items();
    // The remote item is added by hand, as the All section lists local records only. It stays last
    // in both date orders, so Oldest is not simply Newest reversed.
    items.push_back(LibraryItem::remote(*MarivoltRecord::make(database().record(cloud::RecordID("R1")))));
    auto options = LibraryViewModel::librarySortOptions();
    ASSERT_EQ(options.size(), 5u);
    struct Case {
        std::size_t option;
        const char* title;
        Ids order;
    };
    const std::vector<Case> cases = {
        {0, "Newest", {"untitled", "hd", "uhd", "huger", "huge", "R1"}},
        {1, "Oldest", {"huge", "huger", "uhd", "hd", "untitled", "R1"}},
        {2, "Title", {"untitled", "uhd", "hd", "huger", "R1", "huge"}},
        {4, "Size", {"huger", "huge", "uhd", "hd", "untitled", "R1"}},
    };
    // Every row is sorted twice, with the option's comparator and through sorted(), and both must
    // give the same order. The stable sort leaves items that compare equal in their input order,
    // which keeps the expected lists exact.
    for (const auto& c : cases) {
        auto sorted = items;
        std::stable_sort(sorted.begin(), sorted.end(), options[c.option].comparator);
        EXPECT_EQ(options[c.option].title, c.title);
        EXPECT_EQ(idsOf(sorted), c.order) << c.title;
        EXPECT_EQ(idsOf(LibraryViewModel::sorted(items, options[c.option])), c.order)
            << c.title << " by keys";
    }
    // Titles whose collation keys are long still sort by their whole text.
    std::vector<LibraryItem> longTitles;
    // The two titles share 200 characters and differ only in the last one. The b title goes in
    // first, so a comparison that stopped early would see a tie and leave long-b in front.
    for (const char* last : {"b", "a"}) {
        auto m = Marivolt::make(*store_->context());
        m->setIdentifier(std::string("long-") + last);
        m->setTitle(std::string(200, 'x') + last);
        longTitles.push_back(LibraryItem::local(m));
    }
    EXPECT_EQ(idsOf(LibraryViewModel::sorted(longTitles, options[2])), (Ids{"long-a", "long-b"}));
}

TEST_F(LibraryStateTest, SearchIgnoresCaseAndAccentsAndLooksAtTitlesAndDescriptionsOnly) {
    addLocal(std::string("cafe"), 100, "Café Nights");
    auto described = addLocal(std::string("desc"), 200, "Harbour");
    described->setDetails(std::string("Boats at the CAFE"));
    // The word sunset is put only in the tags and keywords, so the query for it must find nothing.
    described->setTags(std::string("sunset"));
    described->setKeywords(std::string("sunset"));
    store_->context()->save();
    addLocal(std::string("other"), 300, "Forest");
    loadProfile({});
    auto model = makeModel();
    model->loadLibrary();
    ASSERT_TRUE(settlesOn({"other", "desc", "cafe"}));
    // Matches keep the order of the list: desc, dated 200, comes before cafe, dated 100. A query
    // of blanks counts as no query and returns everything, and blanks around a word are ignored.
    const std::vector<std::pair<std::string, Ids>> cases = {
        {"   ", {"other", "desc", "cafe"}},
        {"cafe", {"desc", "cafe"}},
        {"CAFÉ", {"desc", "cafe"}},
        {" nights ", {"cafe"}},
        {"sunset", {}},
        {"fôrest", {"other"}},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(idsOf(model->items(query)), expected) << "\"" << query << "\"";
}

// The search keeps each item's folded texts between keystrokes: a query typed key by key still
// sees every rename, description edit and rollback made between the keys, and a new list of items.
TEST_F(LibraryStateTest, ASearchTypedKeyByKeySeesEveryChangeMadeBetweenTheKeys) {
    auto a = addLocal(std::string("A"), 300, "Aurora");
    addLocal(std::string("B"), 200, "Borealis");
    auto c = addLocal(std::string("C"), 100, "Cirrus");
    c->setDetails(std::string("Night sky"));
    // This save fixes the state that the later rollbacks return to: Aurora as the title of A and
    // Night sky as the description of C.
    store_->context()->save();
    loadProfile({});
    auto model = makeModel();
    model->loadLibrary();
    ASSERT_TRUE(settlesOn({"A", "B", "C"}));
    struct Key {
        const char* what;
        std::function<void()> change;
        const char* query;
        Ids expected;
    };
    // The rows build on each other, so their order matters. The edits are not saved, which is why
    // the rollback row undoes the rename of A and the description of C together, leaving A as the
    // only match for aur.
    const std::vector<Key> keys{
        {"the first key", [] {}, "aur", {"A"}},
        {"a description edited into the search", [&] { c->setDetails(std::string("Aurora at dawn")); }, "auro",
         {"A", "C"}},
        {"a rename out of it", [&] { a->setTitle(std::string("Glacier")); }, "aur", {"C"}},
        {"a rename back, with an accent", [&] { a->setTitle(std::string("Äurora")); }, "au", {"A", "C"}},
        {"a rollback", [&] { store_->context()->rollback(); }, "aur", {"A"}},
        {"the same key again", [] {}, "aur", {"A"}},
        {"a description that matches once more", [&] { c->setDetails(std::string("Aurora")); }, "aurora",
         {"A", "C"}},
    };
    for (const auto& key : keys) {
        key.change();
        EXPECT_EQ(idsOf(model->items(key.query)), key.expected) << key.what;
    }
    // Drops the last description edit. Without this C would still match aur, and the expected
    // result would be three items instead of D and A.
    store_->context()->rollback();
    addLocal(std::string("D"), 400, "Aurora too");
    model->loadLibrary();
    ASSERT_TRUE(settlesOn({"D", "A", "B", "C"}));
    EXPECT_EQ(idsOf(model->items("aur")), (Ids{"D", "A"})) << "a new list of items";
    EXPECT_EQ(idsOf(model->items("too")), Ids{"D"}) << "a new list of items";
}

// The folded comparison stands in for the string search only where both agree: the same answer
// with and without it, in locales with and without a tailoring.
TEST(LibrarySearchTest, FoldedComparisonAgreesWithTheStringSearch) {
    struct Case {
        const char* text;
        const char* query;
        std::optional<bool> expected; // where the answer does not depend on the locale
    };
    // Rows without an expected answer depend on the locale. Danish collation, for instance, treats
    // aa as a form of å, so a single a need not be found in Haag there. For these rows only the
    // agreement of the two methods is checked.
    const std::vector<Case> cases = {
        {"Café Nights", "cafe", true}, {"CAFE", "café", true},        {"Cafe\u0301", "CAFÉ", true},
        {"Forest", "fôrest", true},    {"Harbour", "BOUR", true},     {"Harbour", "bor", false},
        {"a-b", "ab", false},          {"a b", "a  b", false},        {"Straße", "strasse", std::nullopt},
        {"Haag", "a", std::nullopt},   {"Ærø", "aero", std::nullopt}, {"naïve", "naive", true},
    };
    // The default locale belongs to the whole process. It is put back at the end, or later tests
    // would run in es_ES, the last one of the loop.
    const icu::Locale previous = icu::Locale::getDefault();
    for (const char* locale : {"en_US", "de_DE", "da_DK", "es_ES"}) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        for (const auto& c : cases) {
            std::string text = c.text;
            // Passing false leaves out the folded comparison, so this is the plain string search
            // that serves as the reference.
            const bool searched = LibraryViewModel::textContains(text, c.query, false);
            EXPECT_EQ(LibraryViewModel::textContains(text, c.query), searched)
                << locale << ": " << c.text << " / " << c.query;
            if (c.expected) {
                EXPECT_EQ(searched, *c.expected) << locale << ": " << c.text << " / " << c.query;
            }
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(previous, status);
}

TEST_F(LibraryStateTest, AnEntityWithoutIdentifierKeepsTheOneItIsGiven) {
    addLocal(std::nullopt, 100);
    loadProfile({});
    auto model = makeModel();
    model->loadLibrary();
    // The id is made up during the load and cannot be known here, so the test waits for the number
    // of items and not for a list of ids.
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return model->items().size() == 1; }, 10s));
    const std::string given = model->items().front().id();
    EXPECT_EQ(given.size(), 36u);
    EXPECT_EQ(model->items().front().id(), given);
    // Both references to the model go first, then the work still queued on the executor runs, and
    // only then is the store closed. The folder is opened again after that, so the identifier read
    // below comes from what was saved and not from an object in memory.
    model_.reset();
    model.reset();
    core::MainExecutor::shared().runUntilIdle();
    store_.reset();
    DataStore reopened(DataStore::StorageOption::custom(storeFolder()), "Marivolt");
    auto found = reopened.context()->fetch(Marivolt::fetchRequest());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->identifier(), given);
}

TEST_F(LibraryStateTest, CapabilitiesFollowTheInstalledScenes) {
    addLocal(std::string("scene-a"), 100);
    addLocal(std::string("video"), 200);
    loadProfile({});
    installed_ = {{"scene-a", SceneCapabilities::interactive}};
    auto model = makeModel();
    int published = 0;
    auto counting = model->capabilitiesPublisher().sink([&](const auto&) { ++published; });
    // Subscribing may already deliver the current map. The count starts again from zero so that
    // only what the load publishes is counted.
    published = 0;
    model->loadLibrary();
    ASSERT_TRUE(settlesOn({"video", "scene-a"}));
    EXPECT_EQ(model->capabilities(),
              (LibraryViewModel::Capabilities{{"scene-a", SceneCapabilities::interactive}}));
    EXPECT_EQ(published, 1);
    platform::foundation::NotificationCenter::defaultCenter().post(Library::sceneInteractionsDidChange);
    EXPECT_EQ(published, 1) << "an unchanged map is not published again";
    // Changing the installed scenes does not reach the model by itself; it reads them again when
    // the notification is posted.
    installed_.clear();
    platform::foundation::NotificationCenter::defaultCenter().post(Library::sceneInteractionsDidChange);
    EXPECT_TRUE(model->capabilities().empty());
}

} // namespace
} // namespace marivolt::testing
