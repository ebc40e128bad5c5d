/*
 * Funnels two triggers, a direct start and a measured distance, into one recorded task. Both raise
 * the loading flag, announce it, then spawn; the task's end comes back through `finishLoading`,
 * which lowers the flag so the next trigger can pass.
 */
#include "MarivoltUI/Grids/CollectionGridLoader.hpp"

#include <cmath>

namespace marivolt {

namespace core = platform::core;

void CollectionGridLoader::startLoad(const LoadMore& loadMore) {
    if (!loadMore || loading_)
        return;
    loading_ = true;
    changed();
    record(loadMore);
}

void CollectionGridLoader::loadMoreIfNeeded(double d, const LoadMore& loadMore) {
    if (!loadMore)
        return;
    // At the initial row height of 60 the limit is 60 * 0.8 = 48: a distance of 48 goes on, 49
    // stops here. Negative distances go on too.
    if (std::isnan(d) || d > loadMoreViewHeight_ * triggerFraction)
        return;
    if (loading_)
        return;
    // After a load at -60, a distance of -100 is 40 away and starts nothing, while -111 is 51 away
    // and does.
    const double moved = std::abs(d - lastLoadOffset_);
    if (!(moved > hysteresis)) // NaN too
        return;
    loading_ = true;
    lastLoadOffset_ = d;
    changed();
    record(loadMore);
}

void CollectionGridLoader::postDistance(double distanceToEnd, LoadMore loadMore) {
    std::weak_ptr<CollectionGridLoader> weak = weak_from_this();
    core::MainExecutor::shared().post([weak, distanceToEnd, loadMore = std::move(loadMore)] {
        if (auto self = weak.lock())
            self->loadMoreIfNeeded(distanceToEnd, loadMore);
    });
}

void CollectionGridLoader::setLoadMoreViewHeight(double height) {
    // An unchanged height announces nothing, so measuring the row again after an evaluation does
    // not cause another one.
    if (height == loadMoreViewHeight_)
        return;
    loadMoreViewHeight_ = height;
    changed();
}

void CollectionGridLoader::finishLoading() {
    loadingTask_.reset();
    if (loading_) {
        loading_ = false;
        changed();
    }
}

void CollectionGridLoader::record(const LoadMore& loadMore) {
    if (loadingTask_)
        loadingTask_->cancel();
    std::weak_ptr<CollectionGridLoader> weak = weak_from_this();
    // The task outlives the grid when it must (the owner's load finishes); it reaches the
    // controller weakly.
    loadingTask_ = core::spawnOnMain([weak, loadMore]() -> core::Task<void> {
        try {
            co_await loadMore();
        } catch (const core::CancellationError&) {
            // Cancelled with the grid or by a newer load; the state still returns to idle.
        }
        if (auto self = weak.lock())
            self->finishLoading();
    });
}

} // namespace marivolt
