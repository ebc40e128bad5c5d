/*
 * Splits large saves and deletions into batches and sends them one after another, each as its own
 * modify operation. Both public functions go through sendBatch, which turns the operation's
 * completion callback into something a coroutine can await; a failure is thrown there and leaves
 * the calling loop, which is what stops the remaining batches. The variant with progress also
 * hooks the callbacks up to a shared BatchedSaveProgress, which must be told of each batch before
 * it is sent.
 */
#include "MarivoltKit/Cloud/BatchedRecordModification.hpp"

#include "MarivoltKit/Cloud/RecordBatchSettings.hpp"
#include "PelwarnFoundation/Shared/Collections.hpp"
#include "Platform/cloud/Operations.hpp"

#include <atomic>
#include <memory>

namespace marivolt {

namespace core = platform::core;

void BatchedSaveProgress::beginBatch(const std::vector<cloud::RecordID>& ids) {
    fractions_.clear();
    // Keyed by identifier, so a repeated one counts once in the mean.
    for (const auto& id : ids)
        fractions_[id] = 0.0;
}

double BatchedSaveProgress::recordProgress(const cloud::RecordID& id, double fraction) {
    fractions_[id] = fraction;
    double sum = 0;
    for (const auto& [key, value] : fractions_)
        sum += value;
    double batchFraction = fractions_.empty() ? 0.0 : sum / static_cast<double>(fractions_.size());
    // With 3 batches, 1 of them completed and 1 of 4 records saved in the running one, this gives
    // (0.25 + 1) / 3, about 0.42. The total must not be zero.
    return (batchFraction + static_cast<double>(completed_)) / static_cast<double>(total_);
}

double BatchedSaveProgress::completeBatch() {
    // The finished batch's fractions stay in the map until beginBatch clears them, so a
    // recordProgress call in between would count that batch twice. After the last record of batch
    // 2 of 3, recordProgress already gives 2 / 3, and this returns the same value again.
    ++completed_;
    return static_cast<double>(completed_) / static_cast<double>(total_);
}

namespace {

// Sends one batch and waits for its completion. `prepare` sets the operation's extra callbacks;
// `onSuccess` runs in the completion callback before the waiting step resumes.
core::Task<void> sendBatch(cloud::Database& database, std::vector<cloud::RecordPtr> saves,
                           std::vector<cloud::RecordID> deletes,
                           std::function<void(cloud::ModifyRecordsOperation&)> prepare = {},
                           std::function<void()> onSuccess = {}) {
    co_await core::withContinuation<void>([&](core::Continuation<void> continuation) {
        auto operation =
            std::make_shared<cloud::ModifyRecordsOperation>(std::move(saves), std::move(deletes));
        operation->isAtomic = true;
        if (prepare)
            prepare(*operation);
        // The waiting step resumes once, whatever calls the completion again.
        auto resumed = std::make_shared<std::atomic<bool>>(false);
        // Captures copies rather than references, since the operation may hold this callback after
        // the waiting coroutine has gone on. The flag is shared for the same reason, and exchange
        // lets just the first call through.
        operation->modifyRecordsResultBlock = [resumed, continuation,
                                               onSuccess](const cloud::ErrorPtr& error) {
            if (resumed->exchange(true))
                return;
            if (error) {
                continuation.resumeThrowing(cloud::Error(*error));
                return;
            }
            // Has to come before the resume: once resumed, the caller may start the next batch and
            // reset the progress while this callback is still counting the old one.
            if (onSuccess)
                onSuccess();
            continuation.resume();
        };
        database.add(operation);
    });
}

} // namespace

core::Task<void> modifyAllRecords(cloud::Database& database,
                                  std::optional<std::vector<cloud::RecordPtr>> recordsToSave,
                                  std::optional<std::vector<cloud::RecordID>> recordsToDelete) {
    const auto size = static_cast<std::ptrdiff_t>(defaultRecordBatchSize());
    auto saveBatches = pelwarn::chunked(recordsToSave.value_or(std::vector<cloud::RecordPtr>{}), size);
    auto deleteBatches = pelwarn::chunked(recordsToDelete.value_or(std::vector<cloud::RecordID>{}), size);
    // Arguments are named locals: g++ 12 mishandles temporaries inside a co_await expression.
    for (auto& batch : saveBatches) {
        // Saves and deletions never share an operation. Since all saves are awaited first, an
        // error thrown by one of them skips the deletion loop entirely.
        std::vector<cloud::RecordID> noDeletes;
        auto send = sendBatch(database, std::move(batch), std::move(noDeletes));
        co_await std::move(send);
    }
    for (auto& batch : deleteBatches) {
        std::vector<cloud::RecordPtr> noSaves;
        auto send = sendBatch(database, std::move(noSaves), std::move(batch));
        co_await std::move(send);
    }
}

core::Task<void> modifyAllRecordsWithProgress(cloud::Database& database,
                                              std::optional<std::vector<cloud::RecordPtr>> recordsToSave,
                                              std::optional<int> qualityOfService,
                                              std::function<void(double)> onProgress) {
    (void)qualityOfService; // the local engine has no request priorities
    const auto size = static_cast<std::ptrdiff_t>(defaultRecordBatchSize());
    auto batches = pelwarn::chunked(recordsToSave.value_or(std::vector<cloud::RecordPtr>{}), size);
    // Leaving here also keeps the total above zero for the divisions in BatchedSaveProgress.
    if (batches.empty())
        co_return;
    // One batch is in flight at a time, so only that batch's callbacks touch the state.
    auto progress = std::make_shared<BatchedSaveProgress>(batches.size());
    auto report = [onProgress](double fraction) {
        if (onProgress)
            onProgress(fraction);
    };
    for (auto& batch : batches) {
        // The identifiers are gathered now because the batch is moved into sendBatch below, and
        // the fractions must be reset before the first record callback can arrive.
        std::vector<cloud::RecordID> ids;
        for (const auto& record : batch)
            ids.push_back(record->recordID());
        progress->beginBatch(ids);
        std::function<void(cloud::ModifyRecordsOperation&)> prepare =
            [progress, report](cloud::ModifyRecordsOperation& operation) {
                operation.perRecordSaveBlock = [progress, report](const cloud::RecordID& id,
                                                                  const cloud::RecordResult& result) {
                    // A refused record stays at 0 and reports nothing; the failure reaches the
                    // caller through the operation's completion instead.
                    if (result.succeeded())
                        report(progress->recordProgress(id, 1.0));
                };
            };
        std::function<void()> onSuccess = [progress, report] { report(progress->completeBatch()); };
        std::vector<cloud::RecordID> noDeletes;
        auto send = sendBatch(database, std::move(batch), std::move(noDeletes), std::move(prepare),
                              std::move(onSuccess));
        co_await std::move(send);
    }
}

} // namespace marivolt
