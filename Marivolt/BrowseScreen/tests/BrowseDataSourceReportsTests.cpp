// The two analytics reports of the browse data source, read from the facade's recording client:
// a search once after its first page (typed or by link), and a filter change after the first page
// of the new selection.

#include "Marivolt/BrowseScreen/tests/BrowseDataSourceFixture.hpp"

using namespace marivolt;
using namespace marivolt::test;
using platform::foundation::Json;

namespace {

// The records differ only in their name, which runs o-100, o-101 and so on, so a test picks a
// catalog size and nothing else about it changes.
std::vector<MarivoltRecord> oceanCatalog(std::size_t count) {
    std::vector<MarivoltRecord> records;
    for (std::size_t i = 0; i < count; ++i)
        records.push_back(
            wallpaper("o-" + std::to_string(100 + i), {"Ocean Waves", "landscape", {}, {"ocean"}}));
    return records;
}

// The members of an object whatever their order.
nlohmann::json unordered(const Json& value) {
    // Writing the value out and parsing it again gives a plain nlohmann::json, which keeps object
    // keys sorted. Two reports with the same members in a different order then compare equal.
    return nlohmann::json::parse(value.dump());
}

} // namespace

TEST_F(BrowseDataSourceTest, ASearchIsReportedOnceAfterItsFirstPage) {
    // Seventy records are more than one page of 60, so the first load leaves ten behind and the
    // report has to say has_more.
    catalog->catalog = oceanCatalog(70);
    catalog->hold = false;
    struct Case {
        std::optional<std::string> submitted;
        std::string source;
    };
    // The stored text has to equal the query exactly for the search to count as typed: "ocean"
    // does, while no text at all and "ocean " with its trailing space both give link.
    for (const auto& c : {Case{"ocean", "typed"}, Case{std::nullopt, "link"}, Case{"ocean ", "link"}}) {
        analytics->events.clear();
        // This has to be set before make(), since building the source consumes it. The check after
        // it holds for the case that doesn't match as well, so a stale text can't mark a later
        // search as typed.
        lastSubmittedSearchText() = c.submitted;
        auto source = make("ocean");
        EXPECT_FALSE(lastSubmittedSearchText()) << "the source takes the submitted text";
        EXPECT_TRUE(analytics->named("searched").empty()) << "nothing before a page is shown";
        // The second load brings in the remaining records and must not add a second report.
        loadMore(source);
        loadMore(source);
        const auto reports = analytics->named("searched");
        ASSERT_EQ(reports.size(), 1u) << c.source;
        // The count is 60 although both pages are loaded by now: the report describes the first
        // page alone.
        EXPECT_EQ(unordered(reports[0]), unordered(Json{{"search_term", "ocean"},
                                                        {"source", c.source},
                                                        {"result_count", 60},
                                                        {"zero_results", false},
                                                        {"has_more", true}}))
            << reports[0].dump();
    }
}

// Both words of "a b" are a single character, so no search terms are left. The request then
// carries no keyword prefixes and all three records come back, while the report keeps the query as
// it was given.
TEST_F(BrowseDataSourceTest, AQueryWithoutTermsLoadsLikeNoneAndIsStillReported) {
    catalog->catalog = oceanCatalog(3);
    catalog->hold = false;
    auto source = make("a b");
    loadMore(source);
    ASSERT_EQ(catalog->calls.size(), 1u);
    EXPECT_EQ(catalog->calls[0]->request.keywordPrefixes, std::nullopt);
    EXPECT_EQ(source->items().size(), 3u);
    const auto reports = analytics->named("searched");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].at("search_term"), "a b");
    EXPECT_EQ(reports[0].at("source"), "link");
    EXPECT_EQ(reports[0].at("has_more"), false);
}

TEST_F(BrowseDataSourceTest, ASearchFromTheFieldIsTrimmedTypedAndReportedWithNoResults) {
    catalog->catalog = {};
    catalog->hold = false;
    // A leftover text that doesn't match the query: search() still reports typed, and it clears
    // the leftover.
    lastSubmittedSearchText() = "something else";
    auto source = make();
    source->search("  \tcoral reef \n");
    // No loadMore is needed here, because search() starts the load itself and draining the queue
    // delivers its page.
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(source->searchQuery(), std::optional<std::string>("coral reef"));
    EXPECT_FALSE(lastSubmittedSearchText());
    ASSERT_EQ(catalog->calls.size(), 1u);
    // The query has two tokens, coral and reef, but the request carries just one of them as a
    // prefix.
    EXPECT_EQ(catalog->calls[0]->request.keywordPrefixes, std::vector<std::string>{"coral"});
    const auto reports = analytics->named("searched");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(unordered(reports[0]), unordered(Json{{"search_term", "coral reef"},
                                                    {"source", "typed"},
                                                    {"result_count", 0},
                                                    {"zero_results", true},
                                                    {"has_more", false}}));

    // An emptied field clears the search and reports nothing.
    source->search(" ");
    // The events were not cleared, so a count that stays at 1 shows that the emptied field added
    // none.
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(source->searchQuery(), std::nullopt);
    EXPECT_EQ(analytics->named("searched").size(), 1u);
}

TEST_F(BrowseDataSourceTest, AFilterChangeIsReportedWithTheFirstPageOfTheNewSelection) {
    catalog->hold = false;
    catalog->catalog = oceanCatalog(80);
    auto source = make();
    loadMore(source);
    // The first load of an untouched selection is no filter change.
    EXPECT_TRUE(analytics->named("browse_filters_changed").empty());

    struct Case {
        std::function<void(BrowseDataSource&)> change;
        std::string filter;
        std::vector<std::string> values;
        std::string value;
        std::int64_t active;
        std::string sort;
    };
    // The cases share one source and build on each other, so their order matters. The active count
    // follows the selection: colors alone give 1, categories added give 2, colors cleared give 1,
    // and both cleared give 0. Two colors still count as one filter, and the sort isn't counted.
    const std::vector<Case> cases{
        {[](BrowseDataSource& s) {
             // The values are handed over as red, blue and reported as "blue,red": they are sorted
             // before they are joined. An empty list is reported as "none".
             s.currentColors = {FilterColor::red, FilterColor::blue};
         },
         "color",
         {"red", "blue"},
         "blue,red",
         1,
         "most_recent"},
        {[](BrowseDataSource& s) {
             s.currentCategories = {MarivoltCategory::scifi, MarivoltCategory::anime};
         },
         "category",
         {"sci-fi", "anime"},
         "anime,sci-fi",
         2,
         "most_recent"},
        {[](BrowseDataSource& s) { s.currentColors = {}; }, "color", {}, "none", 1, "most_recent"},
        {[](BrowseDataSource& s) {
             s.currentCategories = {};
             s.currentSortOption = BrowseSortOption::popularThisWeek;
         },
         "sort",
         {"popular_week"},
         "popular_week",
         0,
         "popular_week"},
    };
    for (const auto& c : cases) {
        analytics->events.clear();
        c.change(*source);
        // The change is recorded before the reload, so that the report can wait for the page the
        // reload brings and carry its counts.
        source->recordFilterChange(c.filter, c.values);
        source->reload();
        platform::core::MainExecutor::shared().runUntilIdle();
        const auto reports = analytics->named("browse_filters_changed");
        ASSERT_EQ(reports.size(), 1u) << c.value;
        // The expected count is read from the source, which ties the report to what is shown
        // rather than to a fixed number.
        const auto shown = static_cast<std::int64_t>(source->items().size());
        EXPECT_EQ(unordered(reports[0]), unordered(Json{{"filter", c.filter},
                                                        {"value", c.value},
                                                        {"active_filters", c.active},
                                                        {"sort", c.sort},
                                                        {"result_count", shown},
                                                        {"zero_results", shown == 0},
                                                        {"has_more", source->hasMoreData()}}))
            << reports[0].dump();
        loadMore(source);
        EXPECT_EQ(analytics->named("browse_filters_changed").size(), 1u) << "reported once";
    }
}
