#include "MarivoltUI/Grids/UnifiedGridViewState.hpp"

#include <cmath>

namespace marivolt {

int UnifiedGridViewRules::columnCount(double width) {
    if (!std::isfinite(width))
        return 1;
    const double ratio = (width + spacing) / (spacing + minimumColumnWidth);
    const double n = std::trunc(ratio);
    return n > 1 ? static_cast<int>(n) : 1;
}

bool UnifiedGridViewRules::showsEmptyState(bool hasNoItems, bool isLoading, bool isRefreshing,
                                           bool hasAppeared) {
    return hasNoItems && !isLoading && !isRefreshing && hasAppeared;
}

} // namespace marivolt
