/*
 * Answers the grid page's column, empty-state and eager-cell questions from plain values, keeping
 * no state but one cached flag.
 */
#include "MarivoltUI/Grids/UnifiedGridViewState.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace marivolt {

bool UnifiedGridViewRules::eagerCells() {
    static const bool eager = [] {
        const char* value = std::getenv("MARIVOLT_EAGER_GRID_CELLS");
        return value && std::strcmp(value, "1") == 0;
    }();
    return eager;
}

int UnifiedGridViewRules::columnCount(double width) {
    if (!std::isfinite(width))
        return 1;
    // Adding one spacing makes up for the gap the last column lacks: 440 gives 450 / 150 = 3
    // columns, 439 truncates to 2.
    const double ratio = (width + spacing) / (spacing + minimumColumnWidth);
    const double n = std::trunc(ratio);
    return n > 1 ? static_cast<int>(n) : 1;
}

bool UnifiedGridViewRules::showsEmptyState(bool hasNoItems, bool isLoading, bool isRefreshing,
                                           bool hasAppeared) {
    return hasNoItems && !isLoading && !isRefreshing && hasAppeared;
}

} // namespace marivolt
