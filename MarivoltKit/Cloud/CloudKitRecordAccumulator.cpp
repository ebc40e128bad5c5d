#include "MarivoltKit/Cloud/CloudKitRecordAccumulator.hpp"

namespace marivolt {

namespace cloud = platform::cloud;

void CloudKitRecordAccumulator::add(const cloud::RecordPtr& record) {
    if (!record)
        return;
    std::lock_guard lock(mutex_);
    recordsByID_[record->recordID()] = record;
}

std::vector<cloud::RecordPtr>
CloudKitRecordAccumulator::records(const std::vector<cloud::RecordID>& orderedBy) const {
    std::lock_guard lock(mutex_);
    std::vector<cloud::RecordPtr> out;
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
    return records_;
}

cloud::ErrorPtr CloudKitQueryRecordAccumulator::firstError() const {
    std::lock_guard lock(mutex_);
    return firstError_;
}

} // namespace marivolt
