// The gallery's grids page and its data source over fake browse pages: the first loads meeting in
// one request, the pages until the last, a failure ending the paging, and the page's two tabs.

#include "Marivolt/ComponentGallery/GalleryBrowseDataSource.hpp"
#include "Marivolt/ComponentGallery/GridsPage.hpp"
#include "MarivoltKit/Catalog/CatalogService.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

using namespace marivolt;
namespace core = platform::core;
namespace declarative = platform::declarative;

namespace {

// `total` wallpapers in pages of the asked size; every request counted; `fails` throws instead.
struct FakeBrowse {
    int total = 30;
    bool fails = false;
    std::shared_ptr<int> requests = std::make_shared<int>(0);

    // Copies `total` and `fails` as they are now, so a test has to set them before calling this.
    // The counter is shared instead, so requests made later still show in `requests`.
    GalleryBrowseFetch fetch() const {
        auto count = requests;
        auto all = total;
        auto failing = fails;
        // A coroutine lambda reads its captures from the closure object, so the closure must
        // outlive each task it starts.
        return [count, all, failing](std::shared_ptr<const MarivoltPaginationCursor> cursor,
                                     int limit) -> core::Task<GalleryBrowsePage> {
            // Counted before the wait, so a request that fails or is still under way is included.
            ++*count;
            // Holds the request open until the test moves the clock, which gives a second load the
            // chance to arrive while the first is unanswered.
            co_await core::sleepFor(std::chrono::milliseconds(10)); // the network's turn
            if (failing)
                throw std::runtime_error("the catalog cannot be reached");
            int first = 0;
            if (cursor) {
                // The fake keeps the next page's first index as the cursor's one prefix.
                const auto* state = cursor->mergedKeywords();
                first = state && !state->prefixes.empty() ? std::stoi(state->prefixes.front()) : 0;
            }
            GalleryBrowsePage page;
            for (int i = first; i < std::min(all, first + limit); ++i)
                page.records.push_back({"w" + std::to_string(i), "Wallpaper " + std::to_string(i), ""});
            // A cursor is handed out only while records remain. For 30 records by 12 the pages
            // start at 0, 12 and 24; the last finds 24 + 12 past the end and gives none. A total
            // of 0 gives an empty page without a cursor.
            if (first + limit < all) {
                MergedKeywordPaginationState next;
                next.prefixes = {std::to_string(first + limit)};
                page.next =
                    std::make_shared<const MarivoltPaginationCursor>(MarivoltPaginationCursor::Storage(next));
            }
            co_return page;
        };
    }
};

// Answers each thumbnail request at once with no picture, so the clock and the request count
// concern the browse pages alone.
GalleryBrowseDataSource::ThumbnailLoad noPictures() {
    return
        [](std::string) -> core::Task<std::shared_ptr<platform::graphics::FileImage>> { co_return nullptr; };
}

// The fetches answer after 10 ms of this clock.
core::ManualClock& fetchClock() {
    // One clock serves all the tests and is never set back; they rely only on how far it advances.
    static core::ManualClock manual;
    return manual;
}

// Runs the queue before each step so that a fetch has begun its wait before the clock moves;
// advancing first would not count towards that wait. Five rounds cover up to five waits in a row,
// and the final run finishes what the last step woke.
void drain() {
    for (int i = 0; i < 5; ++i) {
        core::MainExecutor::shared().runUntilIdle();
        fetchClock().advance(std::chrono::milliseconds(10));
    }
    core::MainExecutor::shared().runUntilIdle();
}

} // namespace

TEST(GalleryBrowseDataSource, PagesUntilTheLastWithTheFirstLoadsMeetingInOne) {
    // Has to be in place before a fetch starts, or its wait would follow another clock than the
    // one drain() advances.
    core::ScopedDefaultClock scoped{fetchClock()};
    FakeBrowse browse;
    auto source = GalleryBrowseDataSource::make("test", browse.fetch(), 12, noPictures());
    // Both loads are queued before the clock moves, so the second meets the first while its
    // request is still open. One request and 12 items show that they shared it.
    auto first = core::spawnOnMain([source] { return source->loadInitialData(); });
    auto more = core::spawnOnMain([source] { return source->loadMore(); });
    drain();
    EXPECT_EQ(*browse.requests, 1);
    EXPECT_EQ(source->items().size(), 12u);
    EXPECT_TRUE(source->hasMoreData());
    // Two more loads would fetch the rest; the other three check that a finished source stays
    // quiet. Draining inside the loop completes each load before the next, so they cannot merge
    // into one.
    for (int i = 0; i < 5; ++i) {
        auto next = core::spawnOnMain([source] { return source->loadMore(); });
        drain();
    }
    EXPECT_EQ(*browse.requests, 3) << "12, 12 and the last 6, then nothing more is asked";
    EXPECT_EQ(source->items().size(), 30u);
    EXPECT_EQ(source->items().back().id, "w29");
    EXPECT_FALSE(source->hasMoreData());
}

TEST(GalleryBrowseDataSource, AFailedPageEndsThePaging) {
    core::ScopedDefaultClock scoped{fetchClock()};
    FakeBrowse browse;
    // Set before fetch() is called below, which copies the flag.
    browse.fails = true;
    auto source = GalleryBrowseDataSource::make("test", browse.fetch(), 12, noPictures());
    auto first = core::spawnOnMain([source] { return source->loadInitialData(); });
    drain();
    // Asked after the failure has been delivered. The count staying at 1 shows that the source
    // does not try again.
    auto more = core::spawnOnMain([source] { return source->loadMore(); });
    drain();
    EXPECT_EQ(*browse.requests, 1);
    EXPECT_FALSE(source->isLoading());
    EXPECT_FALSE(source->hasMoreData());
    EXPECT_EQ(source->lastError(), "the catalog cannot be reached");
    EXPECT_TRUE(source->items().empty());
}

namespace {

// Gathers labels depth first. A view without a label adds nothing, but its children are still
// visited, so text inside plain containers is found.
void collect(const platform::ui::View& view, std::vector<std::string>& out) {
    if (const auto* element = platform::ui::accessibilityElement(view); element && !element->label.empty())
        out.push_back(element->label);
    for (const auto& child : view.subviews())
        collect(*child, out);
}

} // namespace

TEST(GridsPage, ShowsTheCatalogsFirstPageUnderItsHeader) {
    core::ScopedDefaultClock scoped{fetchClock()};
    FakeBrowse catalog, unmatched;
    unmatched.total = 0;
    // The page calls this for each source it needs. It refers to the local fakes, whose totals are
    // settled by then, and both counters stay readable here.
    auto sources = [&](bool none) {
        return GalleryBrowseDataSource::make(none ? "unmatched" : "catalog",
                                             (none ? unmatched : catalog).fetch(), 12, noPictures());
    };
    auto window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 930, 720));
    auto hosting = std::make_shared<declarative::HostingView>(declarative::AnyView(GridsPage(sources)));
    hosting->setFrame(platform::graphics::Rect(0, 0, 930, 720));
    window->setContentView(hosting);
    // Updating the view may start loads, and finished loads need another update to appear, so the
    // two alternate for a few rounds.
    for (int i = 0; i < 4; ++i) {
        drain();
        hosting->updateNow();
    }
    std::vector<std::string> texts;
    collect(*hosting, texts);
    auto has = [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    // Repeated updates of the page must not ask for the first page again.
    EXPECT_EQ(*catalog.requests, 1);
    EXPECT_TRUE(has("Newest in the catalog"));
    EXPECT_TRUE(has("Show All"));
    EXPECT_FALSE(has("No Wallpapers"));
    EXPECT_EQ(*unmatched.requests, 0) << "the second tab asks nothing until shown";
    // Draining after the close lets work still queued run while the scoped clock and the fakes
    // exist.
    window->close();
    drain();
}
