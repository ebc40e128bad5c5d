#pragma once

#include "Platform/cloud/Error.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::cloud {

// The kinds of request a container answers; faults can aim at one kind or at any.
enum class CallKind { any, fetch, query, modify, accountStatus, userRecordID };
const char* callKindName(CallKind kind);

// Failures and delays that tests plant in a container, so callers' failure paths run against the
// real engine: fail the next calls with an error code (with retry hint, texts and per-item
// errors), delay the next calls (a delay beyond the request's time-out fails it as a time-out),
// fail or silently drop single records in fetches and queries. Thread-safe.
class FaultInjector {
public:
    struct Failure {
        Error::Code code = Error::Code::internalError;
        std::optional<double> retryAfterSeconds;
        std::optional<std::string> description;      // default: the code's description
        std::map<std::string, std::string> userInfo; // "NSDebugDescription", "ServerErrorDescription", ...
    };

    // The next `count` calls of `kind` fail with `failure`.
    void failNext(int count, Failure failure, CallKind kind = CallKind::any);
    void failNext(int count, Error::Code code, CallKind kind = CallKind::any) {
        failNext(count, Failure{code, {}, {}, {}}, kind);
    }
    // The next `passing` calls of `kind` go through, then the `count` after them fail. A test that
    // must fail the third step of a sequence plants this before the sequence starts: arming the
    // failure once two calls were seen races with the third, which may already be under way.
    void failAfter(int passing, int count, Failure failure, CallKind kind = CallKind::any);
    void failAfter(int passing, int count, Error::Code code, CallKind kind = CallKind::any) {
        failAfter(passing, count, Failure{code, {}, {}, {}}, kind);
    }
    // The next `count` calls of `kind` take `seconds` longer.
    void delayNext(int count, double seconds, CallKind kind = CallKind::any);
    // Every call takes `seconds` longer (0 to stop).
    void setLatency(double seconds);
    // Fetches and queries answer this record with the error (a per-item failure).
    void failRecord(const RecordID& id, Error::Code code);
    // Fetches and queries leave this record out without a word.
    void dropRecord(const RecordID& id);
    void clearRecordFaults(const RecordID& id);
    void reset();

    // Every call made so far, in order (what a test checks to count requests).
    std::vector<CallKind> callLog() const;
    int callCount(CallKind kind) const;

    // Used by the container: takes the planted failure and delay of one call of `kind`.
    struct Planned {
        std::optional<Error> error;
        double delaySeconds = 0;
    };
    Planned beginCall(CallKind kind);
    // The per-record fault of a record: an error, a drop, or nothing.
    enum class RecordFault { none, drop, fail };
    RecordFault recordFault(const RecordID& id, Error::Code* code) const;
    // Whether any record has a fault planted: a page of records asks once instead of per record.
    bool plansRecordFaults() const;

private:
    struct PlannedFailure {
        int passing; // matching calls still let through before this one starts failing
        int remaining;
        Failure failure;
        CallKind kind;
    };
    struct PlannedDelay {
        int remaining;
        double seconds;
        CallKind kind;
    };
    mutable std::mutex mutex_; // guards every field below
    std::deque<PlannedFailure> failures_;
    std::deque<PlannedDelay> delays_;
    double latency_ = 0;
    std::map<RecordID, Error::Code> failedRecords_;
    std::set<RecordID> droppedRecords_;
    std::vector<CallKind> log_;
};

} // namespace platform::cloud
