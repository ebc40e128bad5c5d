#include "MarivoltKit/Cloud/CloudKitFetchProgress.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

CloudKitFetchProgress::CloudKitFetchProgress(const std::vector<platform::cloud::RecordID>& recordIDs,
                                             std::function<void(double)> onProgress)
    : onProgress_(std::move(onProgress)) {
    for (const auto& id : recordIDs)
        fractions_.emplace(id, 0.0);
}

void CloudKitFetchProgress::update(const platform::cloud::RecordID& id, double fraction) {
    if (finished_ || !std::isfinite(fraction))
        return;
    auto found = fractions_.find(id);
    if (found == fractions_.end())
        return;
    double raised = std::max(found->second, std::clamp(fraction, 0.0, 1.0));
    if (raised == found->second)
        return;
    // A running sum keeps each report O(1); once every fraction is 1 the mean is exactly 1.0,
    // whatever rounding the sum collected on the way.
    sum_ += raised - found->second;
    found->second = raised;
    if (raised == 1.0)
        ++complete_;
    double mean =
        complete_ == fractions_.size() ? 1.0 : std::min(1.0, sum_ / static_cast<double>(fractions_.size()));
    if (onProgress_)
        onProgress_(mean);
}

} // namespace marivolt
