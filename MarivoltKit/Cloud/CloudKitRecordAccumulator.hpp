#pragma once

#include "Platform/cloud/Error.hpp"
#include "Platform/cloud/Record.hpp"

#include <exception>
#include <map>
#include <mutex>
#include <vector>

namespace marivolt {

// The records one fetch-by-identifier operation delivered, filled from the database's queue.
class CloudKitRecordAccumulator {
public:
    // Keeps the record under its own identifier (a later copy replaces an earlier one). After
    // discard(), removes the record's asset files instead.
    void add(const platform::cloud::RecordPtr& record);
    // For a fetch that failed: its records reach no caller, so the asset files they name (the
    // caller's own copies in the engine's fetch folder) are removed, now and as records arrive.
    void discard();
    // For each identifier in order, its record when one arrived: identifiers without a record are
    // skipped, an identifier listed twice yields its record twice.
    std::vector<platform::cloud::RecordPtr>
    records(const std::vector<platform::cloud::RecordID>& orderedBy) const;

private:
    mutable std::mutex mutex_; // guards recordsByID_ and discarded_
    std::map<platform::cloud::RecordID, platform::cloud::RecordPtr> recordsByID_;
    bool discarded_ = false;
};

// The per-record results of one query operation: records in arrival order and the first error.
class CloudKitQueryRecordAccumulator {
public:
    // A record is appended; an error is kept only when it is the first.
    void append(const platform::cloud::RecordResult& result);
    std::vector<platform::cloud::RecordPtr> records() const;
    platform::cloud::ErrorPtr firstError() const;

private:
    mutable std::mutex mutex_; // guards records_ and firstError_
    std::vector<platform::cloud::RecordPtr> records_;
    platform::cloud::ErrorPtr firstError_;
};

} // namespace marivolt
