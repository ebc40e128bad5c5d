#pragma once

#include <optional>

namespace marivolt {

// The process-wide bounds of page sizes and record batches. Any thread may read and change them;
// a change applies to page sizes computed afterwards. Values below 1 are refused
// (std::invalid_argument), since a batch of no records cannot split a list.
int maximumRecordBatchSize(); // 400 at start
int defaultRecordBatchSize(); // 100 at start
void setMaximumRecordBatchSize(int value);
void setDefaultRecordBatchSize(int value);

// The page size for a caller's limit: the smaller of the maximum and the limit, or of the
// maximum and the default when there is no limit. A given limit is not raised.
int recordPageSize(std::optional<int> resultsLimit);

} // namespace marivolt
