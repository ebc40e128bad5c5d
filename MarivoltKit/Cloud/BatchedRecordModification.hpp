#pragma once

#include "Platform/cloud/Database.hpp"
#include "Platform/core/Task.hpp"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace marivolt {

namespace cloud = platform::cloud;

// The progress of a batched save: (fraction of the running batch + completed batches) / total,
// where the running batch's fraction is the mean of its records' fractions.
class BatchedSaveProgress {
public:
    explicit BatchedSaveProgress(std::size_t totalBatches) : total_(totalBatches) {}

    // A new batch starts: every one of its records at 0.
    void beginBatch(const std::vector<cloud::RecordID>& ids);
    // One record's fraction; returns the overall fraction to report.
    double recordProgress(const cloud::RecordID& id, double fraction);
    // The running batch succeeded; returns completed / total.
    double completeBatch();

    std::size_t completedBatches() const { return completed_; }

private:
    std::size_t total_;
    std::size_t completed_ = 0;
    std::map<cloud::RecordID, double> fractions_;
};

// Saves, then deletes, in consecutive batches of defaultRecordBatchSize (read once at the
// start), one atomic modify operation per batch and one batch in flight at a time. Absent lists
// count as empty. The first batch that fails ends the call with the platform's error for that
// batch, unchanged (a partialFailure naming the refused records when single records failed);
// earlier batches stay written, later ones (and, after a failed save, every deletion) are not
// sent.
platform::core::Task<void> modifyAllRecords(cloud::Database& database,
                                            std::optional<std::vector<cloud::RecordPtr>> recordsToSave,
                                            std::optional<std::vector<cloud::RecordID>> recordsToDelete);

// Saves in batches as above, reporting progress: per saved record (the local engine delivers a
// record's upload as one step, so a record reports 1.0 when its save result arrives), and
// completed / total when a batch succeeds; no report after a failure, none at all for nothing to
// save. The callback runs on the database's queue. `qualityOfService` is the platform's level
// (25 for user-initiated); the local engine serves every request alike and keeps it unused.
platform::core::Task<void>
modifyAllRecordsWithProgress(cloud::Database& database,
                             std::optional<std::vector<cloud::RecordPtr>> recordsToSave,
                             std::optional<int> qualityOfService, std::function<void(double)> onProgress);

} // namespace marivolt
