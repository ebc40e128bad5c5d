#pragma once

#include "Platform/cloud/Predicate.hpp"
#include "Platform/cloud/SqliteStatement.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::cloud {

// The opaque continuation of a query: the query itself and the position after the last record
// handed out (its sort values and row), so the next page starts right after it even when records
// were added or removed in between. A cursor is a value; handing it back twice gives the same
// page twice. It belongs to the database that made it.
class QueryCursor {
public:
    const Query& query() const { return *state_->query; }

private:
    friend class LocalEngine;
    struct State {
        std::shared_ptr<const Query> query;
        ZoneID zoneID;
        std::vector<SqlValue> lastSortValues;
        std::int64_t lastRow = 0;
        const void* engine = nullptr;
        std::uint64_t engineGeneration = 0;
    };
    explicit QueryCursor(std::shared_ptr<const State> state) : state_(std::move(state)) {}
    std::shared_ptr<const State> state_;
};

} // namespace platform::cloud
