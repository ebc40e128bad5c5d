#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <ranges>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pelwarn {

// Collection operations shared by the system's code. An offset is a zero-based position from the
// first element.

// The number of elements minus one (-1 when empty).
template <std::ranges::sized_range C> std::ptrdiff_t lastOffset(const C& collection) {
    return static_cast<std::ptrdiff_t>(std::ranges::size(collection)) - 1;
}

// The element at an offset from the first, or nothing when the offset is negative or not less than
// the number of elements.
template <std::ranges::forward_range C>
std::optional<std::ranges::range_value_t<C>> safeElement(const C& collection, std::ptrdiff_t offset) {
    if (offset < 0) {
        return std::nullopt;
    }
    auto size = static_cast<std::ptrdiff_t>(std::ranges::distance(collection));
    if (offset >= size) {
        return std::nullopt;
    }
    return *std::ranges::next(std::ranges::begin(collection), offset);
}

// The element at an index of the collection's own index type, or nothing when it is not a valid
// index. For random-access collections the index type is the position (std::size_t).
template <std::ranges::random_access_range C>
std::optional<std::ranges::range_value_t<C>> safeElementAtIndex(const C& collection, std::size_t index) {
    if (index >= static_cast<std::size_t>(std::ranges::size(collection))) {
        return std::nullopt;
    }
    return collection[index];
}

// Consecutive runs of `size` elements from the start; the last run holds the rest (shorter, never
// empty). An empty collection gives no chunks. A size below 1 is refused with
// std::invalid_argument.
template <std::ranges::forward_range C>
std::vector<std::vector<std::ranges::range_value_t<C>>> chunked(const C& collection, std::ptrdiff_t size) {
    if (size < 1) {
        throw std::invalid_argument("chunk size must be at least 1, got " + std::to_string(size));
    }
    std::vector<std::vector<std::ranges::range_value_t<C>>> chunks;
    std::vector<std::ranges::range_value_t<C>> current;
    for (const auto& element : collection) {
        current.push_back(element);
        if (static_cast<std::ptrdiff_t>(current.size()) == size) {
            chunks.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) {
        chunks.push_back(std::move(current));
    }
    return chunks;
}

// Removes the element at `from` and inserts it at `to`, a position in the array after the
// removal. Positions outside the array are refused with std::out_of_range and change nothing.
template <class T> void moveElement(std::vector<T>& array, std::ptrdiff_t from, std::ptrdiff_t to) {
    auto count = static_cast<std::ptrdiff_t>(array.size());
    if (from < 0 || from >= count || to < 0 || to > count - 1) {
        throw std::out_of_range("cannot move the element at " + std::to_string(from) + " to " +
                                std::to_string(to) + " in an array of " + std::to_string(count));
    }
    T element = std::move(array[static_cast<std::size_t>(from)]);
    array.erase(array.begin() + from);
    array.insert(array.begin() + to, std::move(element));
}

// The first occurrence of each distinct element, in order.
template <class T, class Hash = std::hash<T>> std::vector<T> uniqued(const std::vector<T>& array) {
    std::unordered_set<T, Hash> seen;
    std::vector<T> out;
    for (const auto& element : array) {
        if (seen.insert(element).second) {
            out.push_back(element);
        }
    }
    return out;
}

template <class T, class Hash = std::hash<T>> void removeDuplicates(std::vector<T>& array) {
    array = uniqued<T, Hash>(array);
}

// The present values, in order.
template <std::ranges::input_range S> auto compacted(const S& sequence) {
    using Optional = std::ranges::range_value_t<S>;
    std::vector<typename Optional::value_type> out;
    for (const auto& value : sequence) {
        if (value) {
            out.push_back(*value);
        }
    }
    return out;
}

// The sum from zero, adding in order with the element type's own addition.
template <std::ranges::input_range S>
requires std::is_arithmetic_v<std::ranges::range_value_t<S>> std::ranges::range_value_t<S>
sum(const S& sequence) {
    std::ranges::range_value_t<S> total = 0;
    for (const auto& value : sequence) {
        total = total + value;
    }
    return total;
}

// Integers: the sum (in the element type) as a double over the count; 0.0 when empty.
// Floating point: the sum over the count, in the element type; 0 when empty.
template <std::ranges::sized_range C>
requires std::is_arithmetic_v<std::ranges::range_value_t<C>>
auto average(const C& collection) {
    using T = std::ranges::range_value_t<C>;
    auto count = std::ranges::size(collection);
    if constexpr (std::is_floating_point_v<T>) {
        return count == 0 ? T(0) : sum(collection) / static_cast<T>(count);
    } else {
        return count == 0 ? 0.0 : static_cast<double>(sum(collection)) / static_cast<double>(count);
    }
}

// The sum divided by the count with integer division (toward zero); 0 when empty.
template <std::ranges::sized_range C>
requires std::is_integral_v<std::ranges::range_value_t<C>> std::ranges::range_value_t<C>
truncatedAverage(const C& collection) {
    using T = std::ranges::range_value_t<C>;
    auto count = std::ranges::size(collection);
    return count == 0 ? T(0) : static_cast<T>(sum(collection) / static_cast<T>(count));
}

} // namespace pelwarn
