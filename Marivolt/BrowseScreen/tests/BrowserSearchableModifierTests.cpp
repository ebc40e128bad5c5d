// The browse screen's toolbar search on a manual clock: what a submission does (the screen's
// action, a pushed or replaced search route, the marker of typed searches), what an edit does to
// the completions and the results, and the 250 ms pause before keywords are asked, with answers
// that come late, fail or belong to an older text.

#include "Marivolt/BrowseScreen/BrowserSearchableModifier.hpp"
#include "Marivolt/BrowseScreen/LastSubmittedSearchText.hpp"
#include "Marivolt/BrowseScreen/tests/BrowseDataSourceFixture.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Platform/core/Continuation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Json.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

using namespace marivolt;
using namespace std::chrono_literals;
namespace core = platform::core;

namespace {

// A keyword query whose answers wait until the test gives them.
struct HeldKeywords {
    struct Call {
        std::string text;
        int limit;
        // Shared between this record and the callback that fills it. It is empty until the query's
        // coroutine suspends, and then holds the continuation that answers the call.
        std::shared_ptr<std::optional<core::Continuation<std::vector<std::string>>>> answer;
    };
    // In the order asked, so index 0 is the first query. Answered calls stay in the list, which
    // keeps the later indexes steady.
    std::deque<Call> calls;

    BrowserSearchableModifier::SuggestionQuery query() {
        return [this](std::string text, int limit) -> core::Task<std::vector<std::string>> {
            auto slot = std::make_shared<std::optional<core::Continuation<std::vector<std::string>>>>();
            // Recorded before the coroutine suspends, so a test can see the call and its text
            // while the answer is still outstanding.
            calls.push_back({text, limit, slot});
            auto hold = [slot](core::Continuation<std::vector<std::string>> c) { *slot = std::move(c); };
            co_return co_await core::withContinuation<std::vector<std::string>>(hold);
        };
    }
    // Resumes the waiting query, then runs the executor so that the modifier has dealt with the
    // answer before the test looks. An index that was never asked makes at() throw. Use each index
    // once, with either this or fail().
    void answer(std::size_t index, std::vector<std::string> keywords) {
        (*calls.at(index).answer)->resume(std::move(keywords));
        core::MainExecutor::shared().runUntilIdle();
    }
    // The exception comes out of the query's co_await and leaves through its task, as an error
    // from a real query would.
    void fail(std::size_t index) {
        (*calls.at(index).answer)->resumeThrowing(std::runtime_error("index offline"));
        core::MainExecutor::shared().runUntilIdle();
    }
};

// Drives the modifier through its model and submit calls, with no window. Searches end up in
// `searches` or in the router's route, depending on whether an action was given, and keyword
// answers come only when a test gives them.
class BrowserSearchTest : public test::BrowseDataSourceTest {
protected:
    std::shared_ptr<BrowserSearchableModifier> make(bool inResults, bool withAction, std::string text = {}) {
        BrowserSearchableModifier::Dependencies dependencies;
        dependencies.router = router;
        dependencies.suggestions = keywords.query();
        dependencies.clock = &clock;
        // Left empty when `withAction` is false, which is what sends a submission to the router
        // instead.
        BrowserSearchableModifier::SearchAction action;
        if (withAction) {
            action = [this](const std::string& t) { searches.push_back(t); };
        }
        auto modifier = BrowserSearchableModifier::make(inResults, action, std::move(text), dependencies);
        core::MainExecutor::shared().runUntilIdle();
        return modifier;
    }
    // Stands in for a keystroke: sets the text and runs the work it queued, without moving the
    // clock, so the pause is still ahead.
    void type(BrowserSearchableModifier& modifier, const std::string& text) {
        modifier.model()->string = text;
        core::MainExecutor::shared().runUntilIdle();
    }
    // Looks for the word with its quotes in the written JSON, so "search" counts, but a longer
    // value such as "search_results" does not.
    int searchPageViews() {
        int count = 0;
        for (const auto& properties : analytics->named("page_viewed")) {
            if (platform::foundation::writeJson(properties).find("\"search\"") != std::string::npos)
                ++count;
        }
        return count;
    }

    core::ManualClock clock;
    HeldKeywords keywords;
    // True makes the router record analytics, which searchPageViews() relies on.
    std::shared_ptr<Router> router = std::make_shared<Router>(true);
    std::vector<std::string> searches;
};

TEST_F(BrowserSearchTest, SubmissionsWithAndWithoutTheScreensAction) {
    struct Case {
        const char* name;
        bool withAction;
        std::string text;
        std::vector<std::string> expectedSearches;
        std::optional<std::string> expectedMarker;
    };
    // The text is trimmed before use. Blank text still calls the action, with an empty string, but
    // sets no marker and pushes no route; "  neon city \n" arrives as "neon city" with its inner
    // space kept.
    const std::vector<Case> cases{
        {"spaces with an action", true, "   \t ", {""}, std::nullopt},
        {"spaces without an action", false, "  \n ", {}, std::nullopt},
        {"a padded word", true, "  neon city \n", {"neon city"}, "neon city"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the fixture, so the searches and the marker of the previous case are
        // cleared first.
        searches.clear();
        lastSubmittedSearchText().reset();
        auto modifier = make(false, c.withAction, c.text);
        modifier->submit();
        EXPECT_EQ(searches, c.expectedSearches);
        EXPECT_EQ(lastSubmittedSearchText(), c.expectedMarker);
        if (!c.withAction) {
            EXPECT_TRUE(router->browserRoute.get().empty());
        }
    }
}

// The first submission takes the route from empty to one entry. The second comes from a results
// screen on the same router and must leave one entry, not two, so that repeated searches do not
// pile up.
TEST_F(BrowserSearchTest, WithoutAnActionASearchRouteIsPushedOrReplacesTheResults) {
    auto fresh = make(false, false, " aurora ");
    fresh->submit();
    ASSERT_EQ(router->browserRoute.get().size(), 1u);
    EXPECT_EQ(router->browserRoute.get().back(), BrowserRoute::search("aurora"));
    EXPECT_EQ(lastSubmittedSearchText(), "aurora");
    EXPECT_EQ(searchPageViews(), 1);

    // On a results screen the new search takes the place of the old one.
    auto results = make(true, false, "ocean");
    results->submit();
    ASSERT_EQ(router->browserRoute.get().size(), 1u);
    EXPECT_EQ(router->browserRoute.get().back(), BrowserRoute::search("ocean"));
    EXPECT_EQ(lastSubmittedSearchText(), "ocean");

    // A router that records no analytics records no page view for a pushed route.
    analytics->events.clear();
    // Replaced before make() is called, because make() hands over the router the fixture holds at
    // that moment. The new route starts empty, so a size of one means a single push.
    router = std::make_shared<Router>(false);
    make(false, false, "rain")->submit();
    EXPECT_EQ(router->browserRoute.get().size(), 1u);
    EXPECT_EQ(searchPageViews(), 0);
}

// Shortening "sun" to "su" and "s" searches nothing; only reaching blank text calls the action,
// with an empty string.
TEST_F(BrowserSearchTest, EmptyingTheTextLeavesResultsOnlyOnAResultsScreen) {
    auto results = make(true, true, "sun");
    type(*results, "su");
    type(*results, "s");
    EXPECT_TRUE(searches.empty());
    type(*results, "");
    EXPECT_EQ(searches, (std::vector<std::string>{""}));
    // Spaces count as empty, and the edit is reported again although the text before it was
    // already empty.
    type(*results, "   ");
    EXPECT_EQ(searches, (std::vector<std::string>{"", ""}));

    searches.clear();
    auto browse = make(false, true, "sun");
    type(*browse, "");
    EXPECT_TRUE(searches.empty());
}

TEST_F(BrowserSearchTest, KeywordsAreAskedOnceAfterThePauseForTheWholeText) {
    auto modifier = make(false, true);
    EXPECT_TRUE(keywords.calls.empty()); // the empty initial text asks nothing
    for (const char* text : {"n", "ne", "neo", "neon", "neons"}) {
        type(*modifier, text);
        clock.advance(100ms);
    }
    EXPECT_TRUE(keywords.calls.empty());
    // "neons" was typed at 400 ms and the clock stands at 500 ms, so this reaches 650 ms, the end
    // of its 250 ms pause. The four earlier texts were each replaced after 100 ms and never asked.
    clock.advance(150ms);
    ASSERT_EQ(keywords.calls.size(), 1u);
    EXPECT_EQ(keywords.calls[0].text, "neons");
    EXPECT_EQ(keywords.calls[0].limit, 10);
    keywords.answer(0, {"neons", "neon signs"});
    EXPECT_EQ(modifier->model()->suggestions.get(), (std::vector<std::string>{"neons", "neon signs"}));

    // Every keystroke empties the list at once; spaces alone ask nothing.
    type(*modifier, "   ");
    EXPECT_TRUE(modifier->model()->suggestions.get().empty());
    clock.advance(1s);
    EXPECT_EQ(keywords.calls.size(), 1u);
}

TEST_F(BrowserSearchTest, AnAnswerForAnOlderTextIsNeverShownAndAFailureShowsNothing) {
    auto modifier = make(false, true);
    type(*modifier, "su");
    clock.advance(250ms);
    ASSERT_EQ(keywords.calls.size(), 1u);
    type(*modifier, "sun");
    // The answer to "su" arrives when the text is already "sun", whose own pause has not ended, so
    // any list shown here could only be the outdated one.
    keywords.answer(0, {"sunrise", "summer"});
    EXPECT_TRUE(modifier->model()->suggestions.get().empty());

    clock.advance(250ms);
    ASSERT_EQ(keywords.calls.size(), 2u);
    EXPECT_EQ(keywords.calls[1].text, "sun");
    // A failed query must leave the list empty and must not stop later ones: "sunset" below is
    // asked as the third call and shown.
    keywords.fail(1);
    EXPECT_TRUE(modifier->model()->suggestions.get().empty());

    type(*modifier, "sunset");
    clock.advance(250ms);
    keywords.answer(2, {"sunset"});
    EXPECT_EQ(modifier->model()->suggestions.get(), (std::vector<std::string>{"sunset"}));
}

TEST_F(BrowserSearchTest, APickedCompletionBecomesTheTextAndIsSubmitted) {
    auto modifier = make(false, true);
    type(*modifier, "sun");
    // The clock has not moved since "sun" was typed, so that query is still in its pause when the
    // completion is picked.
    modifier->submitFromField("sunset");
    EXPECT_EQ(modifier->model()->string.get(), "sunset");
    EXPECT_EQ(searches, (std::vector<std::string>{"sunset"}));
    EXPECT_EQ(lastSubmittedSearchText(), "sunset");

    // The completions end with the submission: the query the picked text restarted is dropped,
    // so no list (and no panel) comes back over the results; the next edit asks again.
    clock.advance(1s);
    EXPECT_TRUE(keywords.calls.empty());
    EXPECT_TRUE(modifier->model()->suggestions.get().empty());
    type(*modifier, "sunsets");
    clock.advance(250ms);
    ASSERT_EQ(keywords.calls.size(), 1u);
    EXPECT_EQ(keywords.calls[0].text, "sunsets");
}

TEST_F(BrowserSearchTest, ReturnAfterTheListShowsEmptiesItAndDropsTheQueryInFlight) {
    auto modifier = make(false, true);
    type(*modifier, "ne");
    clock.advance(250ms);
    keywords.answer(0, {"neon", "nebula"});
    ASSERT_EQ(modifier->model()->suggestions.get().size(), 2u);
    // Submits the text already in the field, so it is the submission itself, and not a changed
    // text, that has to empty the list.
    modifier->submitFromField("ne");
    EXPECT_TRUE(modifier->model()->suggestions.get().empty());
    EXPECT_EQ(searches, (std::vector<std::string>{"ne"}));

    // Return typed before the pause ended: the query that was still to come is never asked.
    type(*modifier, "neo");
    // Only 100 of the 250 ms have passed when Return comes. The call count stays at one, the
    // earlier query for "ne", even after another second.
    clock.advance(100ms);
    modifier->submitFromField("neo");
    clock.advance(1s);
    EXPECT_EQ(keywords.calls.size(), 1u);
    EXPECT_TRUE(modifier->model()->suggestions.get().empty());
}

} // namespace
