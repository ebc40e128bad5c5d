/*
 * Runs a CatalogMerge over scripted pages and checks which elements come out, in which order and
 * after how many fetches. makeMerge builds the merge, ScriptedStreams plays the server and notes
 * each fetch, and step drives one call of next on the main executor and returns the names. The
 * merge keeps its buffers, cursors and handed-out names between calls, so a test can go on with
 * the same object or with a copy. The script holds no position of its own: what it answers depends
 * only on the cursor it is given.
 */
#include "MarivoltKit/Catalog/CatalogMerge.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace marivolt;
using namespace std::chrono_literals;
namespace core = platform::core;

namespace {

// Elements are "name:key": ordered by key, identified by name. Cursors are page numbers.
struct Item {
    std::string name;
    int key = 0;
};
using Merge = CatalogMerge<Item, int>;

// The stream count must match the script's list of streams, since the fetch looks up each
// requested index with at(), which throws when the index is out of range.
Merge makeMerge(std::size_t streams) {
    return Merge(streams, [](const Item& item) { return item.name; });
}

// Each stream is a list of pages; the fetch hands out page `cursor` (0 when none) and the next
// page number while pages remain. Every pass is recorded as the list of requested streams.
struct ScriptedStreams {
    // Indexed by stream, then page, then element.
    std::vector<std::vector<std::vector<Item>>> pages;
    std::vector<std::vector<std::size_t>> passes;

    Merge::Fetch fetch() {
        // The lambda keeps a pointer to this object, so the script has to outlive the call. step
        // sees to that by running the task to its end before it returns.
        return [this](std::vector<Merge::Request> requests) -> core::Task<std::vector<Merge::Page>> {
            std::vector<std::size_t> pass;
            std::vector<Merge::Page> out;
            // Answer in reverse order: the merge must not depend on it.
            for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
                const auto [index, cursor] = *it;
                // Inserting at the front undoes the reversed walk: requests for streams 0 and 1
                // are visited as 1, 0 but recorded as {0, 1}.
                pass.insert(pass.begin(), index);
                const auto& streamPages = pages.at(index);
                const int number = cursor.value_or(0);
                std::vector<Item> items =
                    number < static_cast<int>(streamPages.size()) ? streamPages[number] : std::vector<Item>{};
                std::optional<int> next;
                // With two pages, page 0 hands out cursor 1 and page 1 hands out none, which marks
                // the stream's end. A stream without pages gives one empty page and no cursor.
                if (number + 1 < static_cast<int>(streamPages.size()))
                    next = number + 1;
                out.emplace_back(index, items, next);
            }
            passes.push_back(pass);
            co_return out;
        };
    }
};

// Compares the key alone, so elements with different names can tie. The merge then has to decide
// by stream index.
bool byKey(const Item& a, const Item& b) {
    return a.key < b.key;
}

std::vector<std::string> names(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.name);
    return out;
}

std::vector<std::string> step(Merge& merge, ScriptedStreams& script, int limit) {
    auto handle = core::spawnOnMain([&]() -> core::Task<std::vector<Item>> {
        co_return co_await merge.next(limit, byKey, script.fetch());
    });
    // This thread drives the main executor until the task is done. The task refers to step's
    // arguments, so it must not outlive this call.
    EXPECT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 10s));
    return names(handle.result());
}

} // namespace

TEST(CatalogMergeTests, MergeStepCases) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::vector<Item>>> pages;
        int limit;
        std::vector<std::string> expected;
        std::size_t passes;
        bool exhausted;
    };
    // In the fruitless case nine of these stand before "late". The eight passes use up pages 0 to
    // 7 and the call returns nothing, but with pages left the merge is not exhausted.
    const std::vector<Item> empty;
    // Exhausted means no pages left and empty buffers. With limit 0 nothing has been fetched yet,
    // so it is false; in the last case "c" still waits in the buffer, so it is false again
    // although no page remains.
    const Case cases[] = {
        {"limit 0 fetches nothing", {{{{"a", 1}}}}, 0, {}, 0, false},
        {"no streams", {}, 5, {}, 0, true},
        {"equal heads go to the lower index", {{{{"a", 1}}}, {{{"b", 1}}}}, 2, {"a", "b"}, 1, true},
        {"one element in two streams handed out once",
         {{{{"x", 1}, {"a", 2}}}, {{{"x", 1}, {"b", 3}}}},
         5,
         {"x", "a", "b"},
         1,
         true},
        // Stream 0's first page is drained after "a"; its second page is fetched before "c".
        {"a drained stream is refetched before the next pick",
         {{{{"a", 1}}, {{"b", 2}}}, {{{"c", 3}}}},
         3,
         {"a", "b", "c"},
         2,
         true},
        {"eight fruitless passes end the call",
         {{empty, empty, empty, empty, empty, empty, empty, empty, empty, {{"late", 1}}}},
         3,
         {},
         8,
         false},
        {"limit reached leaves the rest buffered",
         {{{{"a", 1}, {"b", 2}, {"c", 3}}}},
         2,
         {"a", "b"},
         1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStreams script{c.pages, {}};
        auto merge = makeMerge(c.pages.size());
        EXPECT_EQ(step(merge, script, c.limit), c.expected);
        EXPECT_EQ(script.passes.size(), c.passes);
        EXPECT_EQ(merge.isExhausted(), c.exhausted);
    }
}

TEST(CatalogMergeTests, UnstartedStreamIsFetchedBeforeAnythingIsHandedOut) {
    // Stream 1 holds the smallest element; it is fetched in the first pass with stream 0 even
    // though stream 0 alone could fill the page.
    ScriptedStreams script{{{{{"b", 2}, {"c", 3}}}, {{{"a", 1}}}}, {}};
    auto merge = makeMerge(2);
    EXPECT_EQ(step(merge, script, 1), (std::vector<std::string>{"a"}));
    // One pass naming both streams. Fetching them one after the other would be recorded as two
    // passes, {0} and {1}.
    EXPECT_EQ(script.passes, (std::vector<std::vector<std::size_t>>{{0, 1}}));
}

TEST(CatalogMergeTests, ElementFetchedAfterItsIdentityWasHandedOutNeverEntersABuffer) {
    // "a" comes from stream 0 in the first call; stream 1's second page repeats it later.
    ScriptedStreams script{{{{{"a", 1}}}, {{{"b", 2}}, {{"a", 1}, {"c", 3}}}}, {}};
    auto merge = makeMerge(2);
    EXPECT_EQ(step(merge, script, 2), (std::vector<std::string>{"a", "b"}));
    // The repeated "a" has the smallest key and would come out first if it were buffered. The
    // limit of 5 leaves room for it, yet only "c" appears.
    EXPECT_EQ(step(merge, script, 5), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(merge.isExhausted());
}

TEST(CatalogMergeTests, StoredCopyAdvancedTwiceHandsOutTheSameElements) {
    ScriptedStreams script{{{{{"a", 1}, {"d", 4}}, {{"e", 5}}}, {{{"b", 2}, {"c", 3}}, {{"f", 6}}}}, {}};
    auto merge = makeMerge(2);
    EXPECT_EQ(step(merge, script, 2), (std::vector<std::string>{"a", "b"}));
    // At this point "d" and "c" are buffered, and each stream has a second page to come.
    const Merge stored = merge;
    auto first = merge;
    auto second = stored;
    const auto once = step(first, script, 3);
    EXPECT_EQ(once, (std::vector<std::string>{"c", "d", "e"}));
    // The second copy asks for the same pages again with its own cursors. It gives the same answer
    // only if copying carries buffers, cursors and handed-out names, and if advancing the first
    // copy left it alone.
    EXPECT_EQ(step(second, script, 3), once);
    EXPECT_FALSE(stored.isExhausted());
    EXPECT_EQ(stored.emitted, (std::set<std::string>{"a", "b"}));
}

TEST(CatalogMergeTests, FetchFailureIsThrown) {
    auto merge = makeMerge(1);
    auto handle = core::spawnOnMain([&]() -> core::Task<std::vector<Item>> {
        co_return co_await merge.next(
            3, byKey, [](std::vector<Merge::Request>) -> core::Task<std::vector<Merge::Page>> {
                // The co_return that follows makes this lambda a coroutine, so the error is kept
                // in its task and surfaces where the merge awaits the fetch.
                throw std::runtime_error("page failed");
                co_return std::vector<Merge::Page>{};
            });
    });
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 10s));
    EXPECT_THROW(handle.result(), std::runtime_error);
}
