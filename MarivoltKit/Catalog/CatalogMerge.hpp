#pragma once

#include "Platform/core/Task.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace marivolt {

// Merges several cursor-paged result streams into one ordered sequence, handing out each element
// (by identity) once across streams and across calls. The merge is plain data: a stored copy is
// unaffected by later work on another copy, so an owner can keep it inside a pagination cursor
// and advance it again from the same state.
//
// A stream is asked for its next page only when its buffer is empty; all streams that need a page
// in one pass are asked together, and no element is handed out while some stream with an empty
// buffer could still deliver one, so every live stream's head is known at each pick.
template <class Element, class Cursor> struct CatalogMerge {
    struct Stream {
        std::vector<Element> buffer;  // fetched, not yet handed out, in page order
        std::optional<Cursor> cursor; // where the next page starts; none before the first and after the last
        bool started = false;         // at least one page fetched

        bool canFetch() const { return !started || cursor.has_value(); }
    };

    // One request of a pass: (stream index, cursor or none).
    using Request = std::pair<std::size_t, std::optional<Cursor>>;
    // One fetched page: (stream index, elements, next cursor or none).
    using Page = std::tuple<std::size_t, std::vector<Element>, std::optional<Cursor>>;
    using Fetch = std::function<platform::core::Task<std::vector<Page>>(std::vector<Request>)>;
    using Order = std::function<bool(const Element&, const Element&)>;
    using Identity = std::function<std::string(const Element&)>;

    // Consecutive passes that leave every buffer empty before a call gives up.
    static constexpr int emptyPassLimit = 8;

    std::vector<Stream> streams;
    std::set<std::string> emitted; // identities already handed out
    Identity identity;

    CatalogMerge() = default;
    CatalogMerge(std::size_t streamCount, Identity identityOf)
        : streams(streamCount), identity(std::move(identityOf)) {}

    // Every stream started, without cursor and with an empty buffer (true for no streams).
    bool isExhausted() const {
        for (const auto& stream : streams)
            if (!stream.started || stream.cursor || !stream.buffer.empty())
                return false;
        return true;
    }

    // Hands out up to `limit` elements in merged order (ties to the lower stream index). Throws what
    // `fetch` throws; the elements picked before the failure are then lost with this value, which
    // the owner discards (its caller still holds the previous state).
    platform::core::Task<std::vector<Element>> next(int limit, Order areInIncreasingOrder, Fetch fetch) {
        std::vector<Element> result;
        if (limit <= 0)
            co_return result;
        int emptyPasses = 0;
        for (;;) {
            std::vector<Request> requests;
            for (std::size_t index = 0; index < streams.size(); ++index)
                if (streams[index].buffer.empty() && streams[index].canFetch())
                    requests.emplace_back(index, streams[index].cursor);
            if (!requests.empty()) {
                auto pages = co_await fetch(std::move(requests));
                for (auto& [index, elements, cursor] : pages) {
                    if (index >= streams.size())
                        continue;
                    auto& stream = streams[index];
                    stream.started = true;
                    stream.cursor = std::move(cursor);
                    for (auto& element : elements)
                        if (!emitted.contains(identity(element)))
                            stream.buffer.push_back(std::move(element));
                }
                bool anyBuffered = false;
                for (const auto& stream : streams)
                    anyBuffered = anyBuffered || !stream.buffer.empty();
                if (anyBuffered) {
                    emptyPasses = 0;
                } else {
                    if (++emptyPasses >= emptyPassLimit)
                        co_return result;
                    continue;
                }
            }
            std::optional<std::size_t> best;
            for (std::size_t index = 0; index < streams.size(); ++index) {
                if (streams[index].buffer.empty())
                    continue;
                if (!best ||
                    areInIncreasingOrder(streams[index].buffer.front(), streams[*best].buffer.front()))
                    best = index;
            }
            if (!best)
                co_return result;
            auto& buffer = streams[*best].buffer;
            Element head = std::move(buffer.front());
            buffer.erase(buffer.begin());
            if (emitted.insert(identity(head)).second) {
                result.push_back(std::move(head));
                if (static_cast<int>(result.size()) >= limit)
                    co_return result;
            }
        }
    }
};

} // namespace marivolt
