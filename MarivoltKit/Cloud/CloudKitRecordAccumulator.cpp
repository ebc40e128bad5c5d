/*
 * Collects what a database operation delivers, so that one thread can fill a collector while
 * another reads it. One collector files records by identifier and can be switched for good into
 * discarding, after which arriving records only have their asset files deleted; the other keeps
 * arrival order and the first error. Shared state is touched only under each object's own mutex.
 */
#include "MarivoltKit/Cloud/CloudKitRecordAccumulator.hpp"

#include <filesystem>

namespace marivolt {

namespace cloud = platform::cloud;

namespace {

// Removes the files of the record's asset fields (lists of assets included); failures are ignored.
void removeAssetFiles(const cloud::Record& record) {
    auto remove = [](const cloud::FieldValue& value) {
        if (const auto* asset = value.asset(); asset && !asset->fileURL.empty()) {
            // The error_code overload reports a failed removal instead of throwing, so one missing
            // file does not stop the sweep of the rest.
            std::error_code ignored;
            std::filesystem::remove(asset->fileURL, ignored);
        }
    };
    for (const auto& key : record.allKeys()) {
        const auto value = record.valueForKey(key);
        if (!value)
            continue;
        if (const auto* list = value->list()) {
            for (const auto& item : *list)
                remove(item);
        } else {
            remove(*value);
        }
    }
}

} // namespace

void CloudKitRecordAccumulator::add(const cloud::RecordPtr& record) {
    if (!record)
        return;
    std::lock_guard lock(mutex_);
    // Tested under the lock that discard() holds: a record arriving meanwhile is either in the map
    // when discard() sweeps it or sees the flag here.
    if (discarded_) {
        removeAssetFiles(*record);
        return;
    }
    recordsByID_[record->recordID()] = record;
}

void CloudKitRecordAccumulator::discard() {
    std::lock_guard lock(mutex_);
    discarded_ = true;
    for (const auto& [id, record] : recordsByID_)
        removeAssetFiles(*record);
    // Leaves records() with nothing to return and a second discard() with nothing to sweep.
    recordsByID_.clear();
}

std::vector<cloud::RecordPtr>
CloudKitRecordAccumulator::records(const std::vector<cloud::RecordID>& orderedBy) const {
    std::lock_guard lock(mutex_);
    std::vector<cloud::RecordPtr> out;
    // An upper bound: for A, B, A with only A arrived, three places are reserved and two records
    // returned.
    out.reserve(orderedBy.size());
    for (const auto& id : orderedBy)
        if (auto found = recordsByID_.find(id); found != recordsByID_.end())
            out.push_back(found->second);
    return out;
}

void CloudKitQueryRecordAccumulator::append(const cloud::RecordResult& result) {
    std::lock_guard lock(mutex_);
    if (result.record)
        records_.push_back(result.record);
    else if (result.error && !firstError_)
        firstError_ = result.error;
}

std::vector<cloud::RecordPtr> CloudKitQueryRecordAccumulator::records() const {
    std::lock_guard lock(mutex_);
    // The copy is made before the lock is released, so later appends cannot disturb it.
    return records_;
}

cloud::ErrorPtr CloudKitQueryRecordAccumulator::firstError() const {
    std::lock_guard lock(mutex_);
    return firstError_;
}

} // namespace marivolt
