/*
 * Pins down the edge cases of the collection and number helpers: offsets out of range, empty
 * input, empty ranges, rounding and overflow. The helpers are free functions called on literal
 * values, so the tests share no state and can run in any order.
 */
#include "PelwarnFoundation/Shared/Collections.hpp"
#include "PelwarnFoundation/Shared/Numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <string>

namespace pelwarn {
namespace {

TEST(Collections, SafeAccess) {
    std::vector<int> values{10, 20, 30};
    EXPECT_EQ(safeElement(values, 1), 20);
    EXPECT_EQ(safeElement(values, 3), std::nullopt);
    EXPECT_EQ(safeElement(values, -1), std::nullopt);
    // A list has no random access, so offsets must also work by stepping through the container.
    EXPECT_EQ(safeElement(std::list<int>{5, 6}, 1), 6);
    EXPECT_EQ(safeElementAtIndex(values, 2), 30);
    EXPECT_EQ(safeElementAtIndex(values, 3), std::nullopt);
    // The last offset is the count minus one, so an empty container gives -1.
    EXPECT_EQ(lastOffset(std::vector<int>{}), -1);
    EXPECT_EQ(lastOffset(values), 2);
}

TEST(Collections, Chunks) {
    using Chunks = std::vector<std::vector<int>>;
    EXPECT_EQ(chunked(std::vector<int>{1, 2, 3, 4, 5, 6, 7}, 3), (Chunks{{1, 2, 3}, {4, 5, 6}, {7}}));
    EXPECT_EQ(chunked(std::vector<int>{1, 2, 3}, 3), (Chunks{{1, 2, 3}}));
    EXPECT_EQ(chunked(std::vector<int>{1, 2}, 5), (Chunks{{1, 2}}));
    EXPECT_EQ(chunked(std::vector<int>{}, 3), Chunks{});
    EXPECT_EQ(chunked(std::list<int>{1, 2, 3}, 2), (Chunks{{1, 2}, {3}}));
    EXPECT_THROW(chunked(std::vector<int>{1}, 0), std::invalid_argument);
    // The size is checked even when there is nothing to split, so an empty vector throws here
    // although a size of 3 simply gives no chunks.
    EXPECT_THROW(chunked(std::vector<int>{}, -2), std::invalid_argument);
}

TEST(Collections, MoveAndDuplicates) {
    std::vector<std::string> letters{"a", "b", "c", "d"};
    // Taking out "a" leaves b, c, d, and inserting it at position 2 of that gives b, c, a, d.
    moveElement(letters, 0, 2);
    EXPECT_EQ(letters, (std::vector<std::string>{"b", "c", "a", "d"}));
    moveElement(letters, 3, 0);
    EXPECT_EQ(letters, (std::vector<std::string>{"d", "b", "c", "a"}));
    // `to` counts positions after the removal, so the last valid target is count - 1.
    EXPECT_THROW(moveElement(letters, 0, 4), std::out_of_range);
    EXPECT_THROW(moveElement(letters, -1, 0), std::out_of_range);
    // The rejected moves changed nothing, so both positions must be checked before the element is
    // removed.
    EXPECT_EQ(letters, (std::vector<std::string>{"d", "b", "c", "a"}));

    std::vector<int> numbers{3, 1, 3, 2, 1};
    // The first occurrence keeps its place, so the result follows the order of first appearance
    // and is not sorted.
    EXPECT_EQ(uniqued(numbers), (std::vector<int>{3, 1, 2}));
    removeDuplicates(numbers);
    EXPECT_EQ(numbers, (std::vector<int>{3, 1, 2}));

    std::vector<std::optional<int>> maybe{1, std::nullopt, 3, std::nullopt};
    EXPECT_EQ(compacted(maybe), (std::vector<int>{1, 3}));
}

TEST(Collections, SumsAndAverages) {
    EXPECT_EQ(sum(std::vector<int>{1, 2, 3}), 6);
    EXPECT_DOUBLE_EQ(sum(std::vector<double>{0.5, 0.25}), 0.75);
    EXPECT_DOUBLE_EQ(average(std::vector<int>{1, 2}), 1.5);
    EXPECT_EQ(truncatedAverage(std::vector<int>{1, 2}), 1);
    // The exact average is -1.5; rounding down would give -2.
    EXPECT_EQ(truncatedAverage(std::vector<int>{-3, 0}), -1); // toward zero
    // Empty input gives zero, with no division by a count of zero.
    EXPECT_EQ(average(std::vector<int>{}), 0.0);
    EXPECT_EQ(truncatedAverage(std::vector<int>{}), 0);
    EXPECT_EQ(average(std::vector<float>{}), 0.0f);
    static_assert(std::is_same_v<decltype(average(std::vector<float>{})), float>);
    EXPECT_FLOAT_EQ(average(std::vector<float>{1.0f, 2.0f, 4.0f}), 7.0f / 3.0f);
}

TEST(Numeric, FloatClamping) {
    // Stepping from 1.0 towards 0 gives the largest double below 1, the highest value a range that
    // excludes 1.0 can return.
    const double below1 = std::nextafter(1.0, 0.0);
    EXPECT_EQ(clamped(5.0, HalfOpenRange<double>{0.0, 1.0}), below1);
    EXPECT_LT(below1, 1.0);
    EXPECT_GT(below1, 1.0 - 1e-15); // the predecessor, not upper - 1
    EXPECT_EQ(clamped(-1.0, RangeThrough<double>{0.5}), -1.0);
    EXPECT_EQ(clamped(0.7, ClosedRange<double>{0.0, 0.5}), 0.5);
    EXPECT_EQ(clamped(-3.0, ClosedRange<double>{0.0, 0.5}), 0.0);
    EXPECT_EQ(clamped(-3.0, RangeFrom<double>{-1.0}), -1.0);
    EXPECT_EQ(clamped(2.0f, RangeUpTo<float>{2.0f}), std::nextafter(2.0f, 0.0f));
    EXPECT_EQ(clamped(0.25, HalfOpenRange<double>{0.0, 1.0}), 0.25);
}

TEST(Numeric, IntegerClamping) {
    EXPECT_EQ(clamped(10, HalfOpenRange<int>{0, 10}), 9);
    // The range is empty, so no value fits and the lower bound is returned, not upper minus one,
    // which would be 4.
    EXPECT_EQ(clamped(4, HalfOpenRange<int>{5, 5}), 5);
    EXPECT_EQ(clamped(-4, HalfOpenRange<int>{0, 10}), 0);
    EXPECT_EQ(clamped(7, RangeUpTo<int>{5}), 4);
    EXPECT_EQ(clamped(7, ClosedRange<int>{0, 5}), 5);
    EXPECT_EQ(clamped(-7, RangeFrom<int>{0}), 0);
    EXPECT_EQ(clamped(7, RangeThrough<int>{3}), 3);
    // The smallest int has no predecessor, so there is nothing below the bound to return, and
    // subtracting one would overflow.
    EXPECT_THROW(clamped(0, RangeUpTo<int>{std::numeric_limits<int>::min()}), std::domain_error);
}

TEST(Numeric, ConversionsMappingAndBezier) {
    EXPECT_EQ(intValue(-2.9), -2);
    EXPECT_EQ(intValue(2.9f), 2);
    EXPECT_THROW(intValue(std::nan("")), std::domain_error);
    // 1e19 is beyond even a signed 64-bit integer, whose maximum is about 9.22e18.
    EXPECT_THROW(intValue(1e19), std::domain_error);
    EXPECT_THROW(intValue(-std::numeric_limits<double>::infinity()), std::domain_error);
    // 2^53 + 1 has no exact double. It lies halfway between two neighbours and rounds to the even
    // one, 2^53.
    EXPECT_EQ(doubleValue((1LL << 53) + 1), 9007199254740992.0);

    EXPECT_DOUBLE_EQ(mapped(5.0, {0.0, 10.0}, {100.0, 200.0}), 150.0);
    // Input outside the source range is extended along the line: 15 is 1.5 times the span, giving
    // 100 + 1.5 * 100 = 250.
    EXPECT_DOUBLE_EQ(mapped(15.0, {0.0, 10.0}, {100.0, 200.0}), 250.0);

    EXPECT_DOUBLE_EQ(quadraticBezier(0.0, 3.0, 7.0, 11.0), 3.0);
    EXPECT_DOUBLE_EQ(quadraticBezier(1.0, 3.0, 7.0, 11.0), 11.0);
    // At t = 0.5 the weights (1-t)^2, 2t(1-t) and t^2 are 0.25, 0.5 and 0.25, which gives 6.5.
    EXPECT_DOUBLE_EQ(quadraticBezier(0.5, 2.0, 10.0, 4.0), 0.25 * 2 + 0.5 * 10 + 0.25 * 4);
    EXPECT_DOUBLE_EQ(quadraticBezier(2.0, 0.0, 1.0, 0.0), -4.0); // t is not limited to 0...1
}

} // namespace
} // namespace pelwarn
