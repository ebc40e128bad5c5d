/*
 * Keeps two process-wide sizes in atomics and derives page sizes from them; a setter checks its
 * value before storing it, so a refused one leaves the old size in force.
 */
#include "MarivoltKit/Cloud/RecordBatchSettings.hpp"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>

namespace marivolt {

namespace {

std::atomic<int> maximumSize{400};
std::atomic<int> defaultSize{100};

void requirePositive(int value, const char* name) {
    if (value < 1)
        throw std::invalid_argument(std::string(name) + " must be at least 1, not " + std::to_string(value));
}

} // namespace

int maximumRecordBatchSize() {
    return maximumSize.load();
}
int defaultRecordBatchSize() {
    return defaultSize.load();
}

void setMaximumRecordBatchSize(int value) {
    requirePositive(value, "maximumRecordBatchSize");
    maximumSize.store(value);
}

void setDefaultRecordBatchSize(int value) {
    requirePositive(value, "defaultRecordBatchSize");
    defaultSize.store(value);
}

int recordPageSize(std::optional<int> resultsLimit) {
    // With the starting values, no limit gives min(400, 100) = 100 and a limit of 1000 gives 400.
    return std::min(maximumRecordBatchSize(), resultsLimit.value_or(defaultRecordBatchSize()));
}

} // namespace marivolt
