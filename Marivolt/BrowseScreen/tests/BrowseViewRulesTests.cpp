// The browse screen's rules without a window: what each way of opening the screen starts with,
// the filter summary and title in English and German, and the empty states.

#include "Marivolt/BrowseScreen/BrowseViewRules.hpp"

#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <unicode/locid.h>

using namespace marivolt;

namespace {

using Categories = RawValueSet<MarivoltCategory>;

// Each test runs with the default locale set to en_US, since the expected summaries contain
// English list words, and with preferences kept in a temporary folder, so no test sees what
// another stored. The default locale belongs to the whole process, which is why TearDown puts the
// former one back.
class BrowseViewRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved, status);
    }
    // Read while the fixture is constructed, before SetUp changes the default, so it holds the
    // locale to restore.
    icu::Locale saved = icu::Locale::getDefault();
    // Declared before preferences, whose initializer needs the folder's path. Members are
    // destroyed in reverse order, so the preferences also go before the folder does.
    platform::foundation::TemporaryDirectory folder;
    AppPreferences preferences{
        platform::foundation::UserDefaults("browse-rules", folder.path() / "defaults.plist")};
};

TEST_F(BrowseViewRulesTest, EachWayOfOpeningTheScreenStartsWithItsOwnSelectionsAndSort) {
    // Something stored, which only a screen that keeps its filters reads.
    preferences.browseSelectedCategories().set({MarivoltCategory::anime});
    preferences.browseSelectedColors().set({FilterColor::red});
    preferences.browseSortOption().set(BrowseSortOption::mostPopular);

    // Four identifiers go in and two categories come out: "Gaming" fails on its capital and
    // "no-such" names nothing, which leaves anime and moviesTv.
    const BrowseSectionQuery sectioned({"anime", "Gaming", "no-such", "movies-tv"}, {"neon"});
    // Its sort differs from the stored mostPopular, so a persisting screen that ends on mostRecent
    // shows that the section's sort was preferred to the stored one.
    const BrowseSectionQuery sortedSection({"anime"}, {}, BrowseSectionQuery::Sort::mostRecent);
    // The five optionals are the arguments of browseViewSetup in their order, and an empty one
    // means the caller gave nothing. The expect fields describe the resulting setup.
    struct Case {
        const char* name;
        std::optional<std::string> search;
        std::optional<BrowseSectionQuery> section;
        std::optional<Categories> categories;
        std::optional<BrowseSortOption> sort;
        // Three states: empty leaves the decision to the rules, which persist when no search,
        // section, categories or sort is given; true or false overrides that. The search "neon"
        // alone does not persist, but with true it does and the stored anime comes back.
        std::optional<bool> persists;
        bool expectPersists;
        Categories expectCategories;
        // Whether the stored red must turn up in the selection. No case passes colors in, so red
        // can come only from the preferences.
        bool expectStoredColors;
        BrowseSortOption expectSort;
    };
    const std::vector<Case> cases = {
        {"nothing given: keeps and reads the stored filters",
         {},
         {},
         {},
         {},
         {},
         true,
         {MarivoltCategory::anime},
         true,
         BrowseSortOption::mostPopular},
        {"a search", "neon", {}, {}, {}, {}, false, {}, false, BrowseSortOption::mostRecent},
        {"explicit categories",
         {},
         {},
         Categories{MarivoltCategory::music},
         {},
         {},
         false,
         {MarivoltCategory::music},
         false,
         BrowseSortOption::mostRecent},
        {"an explicit sort",
         {},
         {},
         {},
         BrowseSortOption::shuffle,
         {},
         false,
         {},
         false,
         BrowseSortOption::shuffle},
        // Only lower-case identifiers that name a category count; the keywords are the source's.
        {"a section query",
         {},
         sectioned,
         {},
         {},
         {},
         false,
         {MarivoltCategory::anime, MarivoltCategory::moviesTv},
         false,
         BrowseSortOption::mostRecent},
        {"explicit categories win over the section's",
         {},
         sectioned,
         Categories{MarivoltCategory::sports},
         {},
         false,
         false,
         {MarivoltCategory::sports},
         false,
         BrowseSortOption::mostRecent},
        {"told to persist with a search",
         "neon",
         {},
         {},
         {},
         true,
         true,
         {MarivoltCategory::anime},
         true,
         BrowseSortOption::mostPopular},
        {"persisting, the explicit sort wins",
         {},
         {},
         {},
         BrowseSortOption::popularThisWeek,
         true,
         true,
         {MarivoltCategory::anime},
         true,
         BrowseSortOption::popularThisWeek},
        {"persisting, a section with its own sort keeps the default",
         {},
         sortedSection,
         {},
         {},
         true,
         true,
         {MarivoltCategory::anime},
         true,
         BrowseSortOption::mostRecent},
        {"told not to persist", {}, {}, {}, {}, false, false, {}, false, BrowseSortOption::mostRecent},
    };
    // The cases share one set of stored values, so the expectations also rely on browseViewSetup
    // leaving the preferences as they were. The trace names the failing row, and the EXPECT checks
    // let the remaining rows run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto setup =
            browseViewSetup(c.search, c.section, c.categories, c.sort, c.persists, preferences);
        EXPECT_EQ(setup.persistsFilters, c.expectPersists);
        EXPECT_EQ(setup.selection.categories, c.expectCategories);
        EXPECT_EQ(setup.selection.colors.contains(FilterColor::red), c.expectStoredColors);
        // No resolutions were stored or given, so the set is empty whether or not the screen reads
        // its filters.
        EXPECT_TRUE(setup.selection.resolutions.empty());
        EXPECT_EQ(setup.sortOption, c.expectSort);
    }
}

TEST_F(BrowseViewRulesTest, StoringWritesAllSixKeysAndAnEmptySetReadsBackEmpty) {
    // Colors and formats stay empty here, so the first round trip already mixes filled and empty
    // sets.
    BrowseFilterSelection selection;
    selection.categories = {MarivoltCategory::anime, MarivoltCategory::gaming};
    selection.resolutions = {MarivoltResolution::fourK};
    selection.motionLevels = {MotionLevel::slow};
    storeBrowseFilters(preferences, selection, BrowseSortOption::popularThisMonth);
    // With nothing given the setup persists, so this reads back through the preferences what was
    // just stored.
    auto setup = browseViewSetup({}, {}, {}, {}, {}, preferences);
    EXPECT_EQ(setup.selection, selection);
    EXPECT_EQ(setup.sortOption, BrowseSortOption::popularThisMonth);

    // Stores empty sets over filled ones. If an empty set were skipped when storing, anime,
    // gaming, 4K and slow from the first call would still be there on the next read.
    storeBrowseFilters(preferences, {}, BrowseSortOption::mostRecent);
    setup = browseViewSetup({}, {}, {}, {}, {}, preferences);
    EXPECT_EQ(setup.selection, BrowseFilterSelection{});
    EXPECT_EQ(setup.sortOption, BrowseSortOption::mostRecent);
}

TEST_F(BrowseViewRulesTest, TheSummaryNamesOneValueCountsSeveralAndJoinsThemAsAList) {
    // Builds a selection inside an expression, so that a table row can hold it: fill receives an
    // empty selection by reference and sets the dimensions it needs.
    auto with = [](auto fill) {
        BrowseFilterSelection s;
        fill(s);
        return s;
    };
    struct Case {
        BrowseFilterSelection selection;
        std::string summary;
    };
    const std::vector<Case> cases = {
        {{}, "All Marivolts"},
        {with([](auto& s) { s.categories = {MarivoltCategory::anime}; }), "Anime"},
        {with([](auto& s) {
             s.categories = {MarivoltCategory::anime};
             s.resolutions = {MarivoltResolution::fourK};
             s.colors = {FilterColor::red};
         }),
         "Anime, 4K, and Red"},
        {with([](auto& s) {
             s.categories = {MarivoltCategory::anime, MarivoltCategory::gaming};
             s.resolutions = {MarivoltResolution::fourK};
         }),
         "2 Categories and 4K"},
        // The dimensions' order is fixed, whatever was chosen first.
        {with([](auto& s) {
             // Filled in the order motion, formats, colors, resolutions, yet the summary reads
             // resolutions, formats, colors, motion. The single format is named while the three
             // others are counted.
             s.motionLevels = {MotionLevel::slow, MotionLevel::dynamic};
             s.formats = {MarivoltFormat::ultrawide};
             s.colors = {FilterColor::red, FilterColor::blue, FilterColor::black};
             s.resolutions = {MarivoltResolution::hd, MarivoltResolution::qhd};
         }),
         "2 Resolutions, Ultrawide, 3 Colors, and 2 Motion Levels"},
        {with([](auto& s) {
             s.formats = {MarivoltFormat::standard, MarivoltFormat::ultrawide};
         }),
         "2 Formats"},
        {with([](auto& s) { s.motionLevels = {MotionLevel::static_}; }), "Static"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(browseFilterSummary(c.selection), c.summary);
        // With neither a search nor a section the title is "Browse " followed by the summary, so
        // every row checks both functions.
        EXPECT_EQ(browseNavigationTitle(std::nullopt, std::nullopt, c.selection), "Browse " + c.summary);
    }

    // The list follows the current locale.
    UErrorCode status = U_ZERO_ERROR;
    // TearDown restores the locale, so the German default ends with this test.
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    // Index 3 is the row with two categories and 4K, so a row added above it would shift the
    // index. Only the joining word changes, "and" to "und"; the counted noun stays English.
    EXPECT_EQ(browseFilterSummary(cases[3].selection), "2 Categories und 4K");
}

TEST_F(BrowseViewRulesTest, TheTitleFollowsTheSearchThenTheSectionThenTheFilters) {
    // The filter and the section both mean anime, so the title has to show which of the two it
    // came from.
    BrowseFilterSelection anime;
    anime.categories = {MarivoltCategory::anime};
    const BrowseSectionQuery section({"anime"}, {});
    // A section with neither identifiers nor keywords does not decide the title: the filters do,
    // as if no section were given.
    const BrowseSectionQuery empty({}, {});
    EXPECT_EQ(browseNavigationTitle(std::string("neon city"), section, anime), "Results for \"neon city\"");
    EXPECT_EQ(browseNavigationTitle(std::nullopt, section, anime), section.title());
    // Keeps the line above meaningful: if the section's title were also "Browse Anime", that check
    // would pass even with the filters deciding.
    EXPECT_NE(section.title(), "Browse Anime");
    EXPECT_EQ(browseNavigationTitle(std::nullopt, empty, {}), "Browse All Marivolts");
    EXPECT_EQ(browseNavigationTitle(std::nullopt, empty, anime), "Browse Anime");

    EXPECT_FALSE(isInSearchResults(std::nullopt));
    EXPECT_FALSE(isInSearchResults(std::string(" \t\n ")));
    // A no-break space and an em space, both outside ASCII, count as blank too. A test for ASCII
    // spaces alone would take this text for a search.
    EXPECT_FALSE(isInSearchResults(std::string("\u00a0\u2003")));
    EXPECT_TRUE(isInSearchResults(std::string(" neon ")));
}

// An error outranks pages still to load, and these outrank the final empty state. The search flag
// picks the icon in the states without an error, and the wording once nothing more can load.
TEST_F(BrowseViewRulesTest, TheEmptyStateIsTheFirstThatMatches) {
    using Action = BrowseEmptyState::Action;
    const std::string keepMessage =
        "No matches in the pages loaded so far. Continue searching or adjust your filters.";
    struct Case {
        // The order matters: the rows fill these by position as error, more, search, the same
        // order in which browseEmptyState takes them.
        bool error, more, search;
        BrowseEmptyState expected;
    };
    const BrowseEmptyState failed{"wifi.exclamationmark", "Couldn’t Load Marivolts",
                                  "Check your connection and try again.", "Try Again", Action::retry};
    const std::vector<Case> cases = {
        {true, true, true, failed},
        {true, false, false, failed},
        {false,
         true,
         true,
         {"magnifyingglass", "Keep Searching", keepMessage, "Continue Searching", Action::retry}},
        {false,
         true,
         false,
         {"square.stack.3d.up", "Keep Searching", keepMessage, "Continue Searching", Action::retry}},
        {false,
         false,
         true,
         {"magnifyingglass", "No Results Found", "Try adjusting your search terms or browse all marivolts.",
          std::nullopt, Action::none}},
        {false,
         false,
         false,
         {"square.stack.3d.up", "No Marivolts Available",
          "Check back later for new marivolts or create your own.", std::nullopt, Action::none}},
    };
    // The three flags are printed on failure, since the rows have no names. For example "0 1 0" is
    // the row with more pages and no search.
    for (const auto& c : cases)
        EXPECT_EQ(browseEmptyState(c.error, c.more, c.search), c.expected)
            << c.error << " " << c.more << " " << c.search;
}

} // namespace
