#pragma once

#include "Platform/cloud/RecordID.hpp"

#include <functional>
#include <map>
#include <vector>

namespace marivolt {

// The overall progress of one batched fetch: one fraction per distinct requested identifier,
// each only growing within 0...1, reported as their mean. Main executor only.
class CloudKitFetchProgress {
public:
    CloudKitFetchProgress(const std::vector<platform::cloud::RecordID>& recordIDs,
                          std::function<void(double)> onProgress);

    // Raises the identifier's fraction to `fraction` clamped to 0...1 and reports the new mean.
    // Ignored once finished, for a fraction that is not finite, an identifier not requested, or
    // a value that changes nothing.
    void update(const platform::cloud::RecordID& id, double fraction);
    void setFinished() { finished_ = true; }
    bool isFinished() const { return finished_; }

private:
    std::map<platform::cloud::RecordID, double> fractions_;
    double sum_ = 0;
    std::size_t complete_ = 0; // fractions at 1
    std::function<void(double)> onProgress_;
    bool finished_ = false;
};

} // namespace marivolt
