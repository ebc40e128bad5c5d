#pragma once

#include "Platform/cloud/Predicate.hpp"
#include "Platform/cloud/SqliteStatement.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::cloud {

// The opaque continuation of a query: the query itself and the position after the last record
// handed out (its sort values and row), so the next page starts right after it even when records
// were added or removed in between. A cursor is a value; handing it back twice gives the same
// page twice. It belongs to the database that made it: callers only hand it back.
class QueryCursor {
public:
    // What engines keep in a cursor. The local engine checks `engine` and its generation; a record
    // server's cursor is the sealed text the server handed out, which only that server can open.
    struct State {
        std::shared_ptr<const Query> query;
        ZoneID zoneID;
        std::vector<SqlValue> lastSortValues;
        std::int64_t lastRow = 0;
        const void* engine = nullptr;
        std::uint64_t engineGeneration = 0;
        std::string sealed;
    };

    explicit QueryCursor(std::shared_ptr<const State> state) : state_(std::move(state)) {}

    const Query& query() const { return *state_->query; }
    const State& state() const { return *state_; }

private:
    std::shared_ptr<const State> state_;
};

} // namespace platform::cloud
