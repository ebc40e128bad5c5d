// The collection grid's plain rules: chunk sizes and splitting, the raised card and chunk while
// hovered, and the load-more controller's decisions on the manual clock.

#include "MarivoltUI/Grids/CollectionGridLoader.hpp"
#include "MarivoltUI/Grids/CollectionGridRules.hpp"
#include "MarivoltUI/Grids/UnifiedLayout.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

using namespace marivolt;
namespace core = platform::core;
using platform::declarative::IdentityValue;

TEST(CollectionGridChunks, ChunkSizesForAColumnCount) {
    // A base of 60: the largest multiple of the columns not above it, at least one row.
    const std::pair<std::int64_t, std::int64_t> table[] = {{3, 60},  {4, 60},  {5, 60},  {6, 60},  {7, 56},
                                                           {8, 56},  {9, 54},  {10, 60}, {11, 55}, {13, 52},
                                                           {30, 60}, {31, 31}, {59, 59}, {61, 61}, {80, 80}};
    for (auto [columns, size] : table)
        EXPECT_EQ(effectiveChunkSize(60, columns), size) << columns << " columns";
    for (std::int64_t columns = 3; columns <= 80; ++columns) {
        const auto size = effectiveChunkSize(60, columns);
        EXPECT_EQ(size % columns, 0) << columns;
        EXPECT_LE(size, std::max<std::int64_t>(60, columns)) << columns;
        EXPECT_GT(size + columns, std::min<std::int64_t>(60, size + columns - 1)) << columns;
    }
    EXPECT_EQ(effectiveChunkSize(2, 5), 5) << "a base below the columns gives one row";
    EXPECT_EQ(effectiveChunkSize(0, 4), 4);
}

TEST(CollectionGridChunks, SplitsItemsIntoNamedChunks) {
    EXPECT_EQ(chunkRanges(130, 60), (std::vector<ChunkRange>{{0, 60}, {60, 120}, {120, 130}}));
    EXPECT_EQ(chunkIdentifier(0), "chunk_0");
    EXPECT_EQ(chunkIdentifier(2), "chunk_2");
    EXPECT_EQ(chunkIdentifier(12), "chunk_12");
    EXPECT_TRUE(chunkRanges(0, 60).empty());
    EXPECT_EQ(chunkRanges(60, 60), (std::vector<ChunkRange>{{0, 60}}));
    EXPECT_EQ(chunkRanges(3, 0), (std::vector<ChunkRange>{{0, 1}, {1, 2}, {2, 3}}));
}

TEST(CollectionGridChunks, ChunksAreWholeRowsOfTheColumnsTheyLayOut) {
    // A 1000-point card area, cards of at least 240 with 10 between: the cards are laid out in
    // 3 columns of the 972 points inside the insets, so each chunk must be a multiple of 3 (a
    // count made on the full 1000 points would say 4 and leave a part row in every chunk).
    struct Case {
        double width, min, spacing;
        std::optional<double> max;
        std::int64_t base;
    };
    const Case cases[] = {{1000, 240, 10, std::nullopt, 60}, {1000, 240, 10, std::nullopt, 20},
                          {1810, 240, 10, std::nullopt, 60}, {1780, 240, 10, std::nullopt, 60},
                          {800, 240, 10, 300.0, 60},         {2000, 240, 10, 250.0, 60},
                          {20, 240, 10, std::nullopt, 60}};
    for (const auto& c : cases) {
        const auto columns = chunkColumnCount(c.width, c.spacing, c.min, c.max);
        const auto laidOut = unifiedColumnCount(unifiedAvailableWidth(c.width), c.spacing, c.min, c.max);
        EXPECT_EQ(columns, laidOut) << c.width;
        const auto size = effectiveChunkSize(c.base, columns);
        EXPECT_EQ(size % laidOut, 0) << c.width << " chunk " << size << " in " << laidOut << " columns";
        // The chunk's frames end on a full row: its last card is in the last column.
        const auto frames =
            unifiedItemFrames(size, CollectionGridLayout::grid, c.max, c.width, c.min, c.spacing);
        const auto rightmost =
            unifiedItemFrames(laidOut, CollectionGridLayout::grid, c.max, c.width, c.min, c.spacing);
        EXPECT_EQ(frames.back().origin.x, rightmost.back().origin.x) << c.width;
    }
    EXPECT_EQ(chunkColumnCount(1000, 10, 240, std::nullopt), 3);
    EXPECT_EQ(effectiveChunkSize(60, chunkColumnCount(1000, 10, 240, std::nullopt)), 60);
    EXPECT_EQ(effectiveChunkSize(20, chunkColumnCount(1000, 10, 240, std::nullopt)), 18);
}

TEST(CollectionGridHover, RaisedCardAndChunk) {
    std::optional<IdentityValue> hovered;
    // Enter a, then b of the same chunk, then a's exit arrives: b stays raised, the chunk hears
    // nothing of a's exit.
    EXPECT_EQ(cellHoverChanged(hovered, true, IdentityValue(std::string("a"))), true);
    EXPECT_EQ(cellHoverChanged(hovered, true, IdentityValue(std::string("b"))), true);
    EXPECT_EQ(cellHoverChanged(hovered, false, IdentityValue(std::string("a"))), std::nullopt);
    ASSERT_TRUE(hovered);
    EXPECT_EQ(*hovered, IdentityValue(std::string("b")));
    EXPECT_EQ(cellHoverChanged(hovered, false, IdentityValue(std::string("b"))), false);
    EXPECT_FALSE(hovered);
    EXPECT_EQ(cellHoverChanged(hovered, false, IdentityValue(std::string("b"))), std::nullopt)
        << "exit twice";

    std::optional<std::size_t> chunk;
    chunkHoverChanged(chunk, true, 1);
    chunkHoverChanged(chunk, true, 2);
    chunkHoverChanged(chunk, false, 1); // the older chunk's exit arrives late
    EXPECT_EQ(chunk, 2u);
    chunkHoverChanged(chunk, false, 2);
    EXPECT_EQ(chunk, std::nullopt);
    EXPECT_EQ(hoverZIndex(true), 10);
    EXPECT_EQ(hoverZIndex(false), 0);
}

namespace {

// A load that takes one second of the manual clock and counts its calls.
struct LoaderFixture : ::testing::Test {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<CollectionGridLoader> loader = std::make_shared<CollectionGridLoader>();
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::shared_ptr<int> finished = std::make_shared<int>(0);
    CollectionGridLoader::LoadMore loadMore = [this]() -> core::Task<void> {
        auto count = calls, done = finished;
        ++*count;
        co_await core::sleepFor(std::chrono::seconds(1));
        ++*done;
    };
    void drain() { core::MainExecutor::shared().runUntilIdle(); }
    void finishLoad() {
        clock.advance(std::chrono::seconds(1));
        drain();
    }
    ~LoaderFixture() override {
        clock.advance(std::chrono::seconds(10));
        drain();
    }
};

} // namespace

TEST_F(LoaderFixture, DecisionsOnDistancesToTheEnd) {
    // With the loading row's 60 points reserved, the end counts as reached at 48 or less; the
    // first load then also needs more than 50 points from 0: a distance below -50.
    struct Step {
        std::string what;
        double distance;
        bool loads;
    };
    const Step steps[] = {
        {"far from the end", 500, false},
        {"inside the reserve but within 50 of 0", 40, false},
        {"exactly 50 into the reserve", -50, false},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), false},
        {"more than 50 into the reserve", -50.5, true},
    };
    for (const auto& step : steps) {
        const int before = *calls;
        loader->loadMoreIfNeeded(step.distance, loadMore);
        drain();
        EXPECT_EQ(*calls - before, step.loads ? 1 : 0) << step.what;
        EXPECT_EQ(loader->loading(), step.loads) << step.what;
    }
    EXPECT_EQ(loader->lastLoadOffset(), -50.5);
    // While it runs, nothing else starts, however far into the reserve.
    loader->loadMoreIfNeeded(-400, loadMore);
    drain();
    EXPECT_EQ(*calls, 1);
    finishLoad();
    EXPECT_FALSE(loader->loading());
    EXPECT_FALSE(loader->hasTask());
    EXPECT_EQ(*finished, 1);
    // The content grew and the distance measured now is near the previous load's: no load.
    loader->loadMoreIfNeeded(-10, loadMore);
    drain();
    EXPECT_EQ(*calls, 1) << "within 50 of -50.5";
    loader->loadMoreIfNeeded(0.5, loadMore);
    drain();
    EXPECT_EQ(*calls, 2) << "51 from -50.5, inside 48";
    EXPECT_EQ(loader->lastLoadOffset(), 0.5);
    finishLoad();
    // Without a load action nothing happens at all.
    loader->loadMoreIfNeeded(-300, {});
    loader->startLoad({});
    drain();
    EXPECT_FALSE(loader->loading());
}

TEST_F(LoaderFixture, TheMeasuredRowMovesTheTrigger) {
    loader->setLoadMoreViewHeight(100); // triggers at 80 or less
    loader->loadMoreIfNeeded(81, loadMore);
    drain();
    EXPECT_EQ(*calls, 0);
    loader->loadMoreIfNeeded(79, loadMore);
    drain();
    EXPECT_EQ(*calls, 1) << "between 50 and 0.8 of the row";
}

TEST_F(LoaderFixture, InitialLoadAndPostedDistances) {
    loader->startLoad(loadMore);
    loader->startLoad(loadMore);
    drain();
    EXPECT_EQ(*calls, 1) << "one load at a time";
    EXPECT_EQ(loader->lastLoadOffset(), 0) << "the first load leaves the offset alone";
    finishLoad();
    // Distances reported during an evaluation are decided in tasks of their own, each reading
    // the state when it runs: of three posted at once only the first loads.
    loader->postDistance(-100, loadMore);
    loader->postDistance(-200, loadMore);
    loader->postDistance(-300, loadMore);
    EXPECT_EQ(*calls, 1) << "nothing decided inside the report";
    drain();
    EXPECT_EQ(*calls, 2);
    EXPECT_EQ(loader->lastLoadOffset(), -100);
    // A controller gone before its posted report runs is not reached.
    finishLoad();
    loader->postDistance(-500, loadMore);
    std::weak_ptr<CollectionGridLoader> weak = loader;
    loader.reset();
    drain();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(*calls, 2);
}
