// CloudKitManager::fetch: records by identifier in consecutive batches through the operation bridge.

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitFetchProgress.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitOperationBridge.hpp"
#include "MarivoltKit/Cloud/CloudKitRecordAccumulator.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;

namespace {

using Bridge = CloudKitOperationBridge<void>;

// Carries per-record fractions from the database's queue to the progress on the main executor.
// Reports that arrive while a delivery is pending join it, so a burst of records costs one
// main-executor task instead of one each; the progress sees every report, in arrival order.
class ProgressRelay : public std::enable_shared_from_this<ProgressRelay> {
public:
    explicit ProgressRelay(std::shared_ptr<CloudKitFetchProgress> progress)
        : progress_(std::move(progress)) {}

    void report(const cloud::RecordID& id, double fraction) {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            first = pending_.empty();
            pending_.emplace_back(id, fraction);
        }
        if (first)
            core::MainExecutor::shared().post([relay = shared_from_this()] { relay->deliver(); });
    }

private:
    void deliver() {
        std::vector<std::pair<cloud::RecordID, double>> reports;
        {
            std::lock_guard lock(mutex_);
            reports.swap(pending_);
        }
        for (const auto& [id, fraction] : reports)
            progress_->update(id, fraction);
    }

    std::shared_ptr<CloudKitFetchProgress> progress_; // touched on the main executor only
    std::mutex mutex_;                                // guards pending_
    std::vector<std::pair<cloud::RecordID, double>> pending_;
};

std::exception_ptr mapped(const cloud::ErrorPtr& error) {
    if (!error)
        return std::make_exception_ptr(CloudKitError(CloudKitError::Kind::recordNotFound));
    return std::make_exception_ptr(CloudKitError::from(std::make_exception_ptr(*error)));
}

// The fetch operation of one batch, its callbacks ending in the bridge. The callbacks run on the
// database's queue: they touch the accumulator and the bridge (each under its own lock) and reach
// the progress only through the relay, which posts to the main executor.
std::shared_ptr<cloud::FetchRecordsOperation>
makeOperation(std::vector<cloud::RecordID> batch, const CloudKitRequestPolicy& policy,
              const std::shared_ptr<Bridge>& bridge,
              const std::shared_ptr<CloudKitRecordAccumulator>& records,
              const std::shared_ptr<ProgressRelay>& progress) {
    auto operation = std::make_shared<cloud::FetchRecordsOperation>(std::move(batch));
    operation->configuration = policy.makeConfiguration();
    operation->perRecordProgressBlock = [progress](const cloud::RecordID& id, double fraction) {
        progress->report(id, fraction);
    };
    operation->perRecordResultBlock = [bridge, records, progress](const cloud::RecordID& id,
                                                                  const cloud::RecordResult& result) {
        if (result.record) {
            records->add(result.record);
            progress->report(id, 1.0);
            return;
        }
        // The first refused record fails the whole fetch and stops the operation.
        bridge->finish(Bridge::Result::failure(mapped(result.error)), true);
    };
    operation->fetchRecordsResultBlock = [bridge](const cloud::ErrorPtr& error) {
        if (error)
            bridge->finish(Bridge::Result::failure(mapped(error)), false);
        else
            bridge->finish(Bridge::Result::success(), false);
    };
    return operation;
}

} // namespace

core::Task<std::vector<cloud::RecordPtr>>
CloudKitManager::fetch(std::vector<cloud::RecordID> recordIDs, int batchSize, CloudKitRequestPolicy policy,
                       std::function<void(double)> onProgress,
                       std::function<void(std::shared_ptr<cloud::DatabaseOperation>)> addOperation) {
    co_await core::resumeOnMain();
    co_await core::checkCancellation();
    if (recordIDs.empty()) {
        if (onProgress)
            onProgress(1.0);
        co_return std::vector<cloud::RecordPtr>{};
    }
    auto records = std::make_shared<CloudKitRecordAccumulator>();
    auto progress = std::make_shared<CloudKitFetchProgress>(recordIDs, std::move(onProgress));
    auto relay = std::make_shared<ProgressRelay>(progress);
    const std::size_t size = static_cast<std::size_t>(std::max(batchSize, 1));
    const std::size_t count = recordIDs.size();

    for (std::size_t start = 0; start < count; start = count - start <= size ? count : start + size) {
        if (co_await core::taskIsCancelled()) {
            progress->setFinished();
            records->discard();
            throw core::CancellationError();
        }
        std::vector<cloud::RecordID> batch(recordIDs.begin() + static_cast<std::ptrdiff_t>(start),
                                           recordIDs.begin() +
                                               static_cast<std::ptrdiff_t>(std::min(count, start + size)));
        auto bridge = std::make_shared<Bridge>();
        auto operation = makeOperation(batch, policy, bridge, records, relay);
        auto body = [&](core::Continuation<void> continuation) {
            continuation.onCancel([bridge] { bridge->cancel(); });
            bridge->begin(operation, continuation, addOperation);
        };
        std::exception_ptr failure;
        try {
            co_await core::withContinuation<void>(body);
        } catch (...) {
            failure = std::current_exception();
        }
        operation.reset();
        if (failure) {
            progress->setFinished();
            // The records fetched so far reach nobody: their files would stay in the fetch
            // folder (a failed download would leave its thumbnail and previews behind).
            records->discard();
            // Every failure the bridge delivers is a CloudKitError already; mapping keeps it.
            throw CloudKitError::from(failure);
        }
        for (const auto& id : batch)
            progress->update(id, 1.0);
    }
    auto result = records->records(recordIDs);
    progress->setFinished();
    co_return result;
}

} // namespace marivolt
