/*
 * Keeps the faults planted by tests and hands them out as requests arrive. Counted failures and
 * delays wait in two queues, and beginCall uses up at most one entry of each per call, in the
 * order they were planted. Faults of single records stay until they are cleared or reset. One
 * mutex guards it all, so planting and calling may happen on different threads.
 */
#include "Platform/cloud/FaultInjector.hpp"

#include <algorithm>

namespace platform::cloud {

const char* callKindName(CallKind kind) {
    switch (kind) {
    case CallKind::any:
        return "any";
    case CallKind::fetch:
        return "fetch";
    case CallKind::query:
        return "query";
    case CallKind::modify:
        return "modify";
    case CallKind::accountStatus:
        return "accountStatus";
    case CallKind::userRecordID:
        return "userRecordID";
    }
    return "?";
}

// A count of zero or less must not be queued: beginCall removes an entry when its count drops to
// exactly 0, so one starting at 0 would go to -1 and fail calls without end.
void FaultInjector::failNext(int count, Failure failure, CallKind kind) {
    if (count <= 0)
        return;
    std::lock_guard lock(mutex_);
    failures_.push_back({0, count, std::move(failure), kind});
}

// With passing 2 and count 1, two matching calls go through and the third fails. A negative
// passing counts as 0, which makes this the same as failNext.
void FaultInjector::failAfter(int passing, int count, Failure failure, CallKind kind) {
    if (count <= 0)
        return;
    std::lock_guard lock(mutex_);
    failures_.push_back({std::max(0, passing), count, std::move(failure), kind});
}

void FaultInjector::delayNext(int count, double seconds, CallKind kind) {
    if (count <= 0)
        return;
    std::lock_guard lock(mutex_);
    delays_.push_back({count, seconds, kind});
}

void FaultInjector::setLatency(double seconds) {
    std::lock_guard lock(mutex_);
    latency_ = std::max(0.0, seconds);
}

void FaultInjector::failRecord(const RecordID& id, Error::Code code) {
    std::lock_guard lock(mutex_);
    // A record has one fault at most; the last one planted replaces the other kind.
    droppedRecords_.erase(id);
    failedRecords_[id] = code;
}

void FaultInjector::dropRecord(const RecordID& id) {
    std::lock_guard lock(mutex_);
    failedRecords_.erase(id);
    droppedRecords_.insert(id);
}

void FaultInjector::clearRecordFaults(const RecordID& id) {
    std::lock_guard lock(mutex_);
    failedRecords_.erase(id);
    droppedRecords_.erase(id);
}

void FaultInjector::reset() {
    std::lock_guard lock(mutex_);
    failures_.clear();
    delays_.clear();
    latency_ = 0;
    failedRecords_.clear();
    droppedRecords_.clear();
    // The log goes too, so callCount starts again from 0.
    log_.clear();
}

std::vector<CallKind> FaultInjector::callLog() const {
    std::lock_guard lock(mutex_);
    return log_;
}

int FaultInjector::callCount(CallKind kind) const {
    std::lock_guard lock(mutex_);
    if (kind == CallKind::any)
        return static_cast<int>(log_.size());
    return static_cast<int>(std::count(log_.begin(), log_.end(), kind));
}

// Logs the call, then works out its delay and error under a single lock, so two simultaneous calls
// can't use up the same planted entry. It does not sleep or throw; the caller gets both values to
// act on.
FaultInjector::Planned FaultInjector::beginCall(CallKind kind) {
    std::lock_guard lock(mutex_);
    log_.push_back(kind);
    Planned planned;
    planned.delaySeconds = latency_;
    for (auto it = delays_.begin(); it != delays_.end(); ++it) {
        if (it->kind == CallKind::any || it->kind == kind) {
            // The planted delay adds to the general latency: 0.5 and 2 seconds make 2.5. Later
            // matching delays wait for later calls.
            planned.delaySeconds += it->seconds;
            // Erasing invalidates the iterator, so the loop has to end right after it.
            if (--it->remaining == 0)
                delays_.erase(it);
            break;
        }
    }
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        if (it->kind == CallKind::any || it->kind == kind) {
            // A call let through still ends the search, so later entries wait. After failAfter(1,
            // 1, ...) and failNext(1, ...), call one passes, call two takes the first failure and
            // call three the second.
            if (it->passing > 0) {
                --it->passing;
                break;
            }
            // Refers into the queued entry, so the error must be complete before the entry is
            // erased below.
            const Failure& failure = it->failure;
            Error error(failure.code, failure.description.value_or(Error::defaultDescription(failure.code)));
            if (failure.retryAfterSeconds)
                error.withRetryAfter(*failure.retryAfterSeconds);
            for (const auto& [key, value] : failure.userInfo)
                error.withUserInfo(key, value);
            planned.error = std::move(error);
            if (--it->remaining == 0)
                failures_.erase(it);
            break;
        }
    }
    return planned;
}

bool FaultInjector::plansRecordFaults() const {
    std::lock_guard lock(mutex_);
    return !failedRecords_.empty() || !droppedRecords_.empty();
}

FaultInjector::RecordFault FaultInjector::recordFault(const RecordID& id, Error::Code* code) const {
    std::lock_guard lock(mutex_);
    if (droppedRecords_.count(id))
        return RecordFault::drop;
    auto it = failedRecords_.find(id);
    if (it == failedRecords_.end())
        return RecordFault::none;
    // The code is written for a failed record only, and callers that don't need it may pass null.
    if (code)
        *code = it->second;
    return RecordFault::fail;
}

} // namespace platform::cloud
