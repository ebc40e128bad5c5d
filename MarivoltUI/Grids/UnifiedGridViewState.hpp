#pragma once

// The rules of the unified grid page that need no view: the column count its grid lays out for
// a width, when the empty state shows, and the bookkeeping of its reloads.

#include "Platform/core/Task.hpp"
#include "Platform/core/TaskHandle.hpp"

#include <cstdint>
#include <optional>

namespace marivolt {

struct UnifiedGridViewRules {
    static constexpr double minimumColumnWidth = 140;
    static constexpr double spacing = 10;
    static constexpr double sectionInset = 20;

    // The grid's adaptive rule: as many 140-point columns with 10 points between them as the
    // width holds, at least one (also for a width that is no finite number).
    static int columnCount(double width);
    // The empty state shows only once the first reload was started and nothing loads.
    static bool showsEmptyState(bool hasNoItems, bool isLoading, bool isRefreshing, bool hasAppeared);
    // MARIVOLT_EAGER_GRID_CELLS=1: every item's cell view and tap gesture are made in the page's
    // description, built or not (the old path, for comparison). Read once.
    static bool eagerCells();
};

// The reload started last, and how many were started: a reload's end clears the page's
// refreshing flag only when no newer one began after it.
struct UnifiedGridViewRefreshState {
    std::optional<platform::core::TaskHandle<void>> refreshTask;
    std::uint64_t generation = 0;
};

} // namespace marivolt
