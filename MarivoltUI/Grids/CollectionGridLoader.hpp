#pragma once

// The load-more controller of a collection grid: idle, or loading with one task recorded. A load
// starts when the grid comes on screen with no items, or when the distance from the last chunk's
// bottom edge to the visible bottom edge falls inside the reserve below the cards, at least 50
// points away from where the previous scroll-triggered load started. Everything runs on the main
// executor; it announces its changes (the loading flag, the loading row's height) through
// `objectWillChange`, so the grid that holds it evaluates again.

#include "Platform/core/TaskHandle.hpp"
#include "Platform/reactive/Published.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace marivolt {

class CollectionGridLoader final : public platform::reactive::ObservableObject,
                                   public std::enable_shared_from_this<CollectionGridLoader> {
public:
    using LoadMore = std::function<platform::core::Task<void>()>;

    // How far from the previous scroll-triggered load a new one must be, in points.
    static constexpr double hysteresis = 50;
    // The share of the loading row's height inside which the end counts as reached.
    static constexpr double triggerFraction = 0.8;
    static constexpr double initialLoadMoreViewHeight = 60;

    bool loading() const { return loading_; }
    double loadMoreViewHeight() const { return loadMoreViewHeight_; }
    double lastLoadOffset() const { return lastLoadOffset_; }
    bool hasTask() const { return loadingTask_.has_value(); }

    // The grid came on screen with no items: loads at once (no distance test) unless a load runs
    // or there is nothing to load from.
    void startLoad(const LoadMore& loadMore);
    // A distance to the end as the grid measured it: loads when the rule says so.
    void loadMoreIfNeeded(double distanceToEnd, const LoadMore& loadMore);
    // Posts `loadMoreIfNeeded` as a short task of its own on the main executor, as a measurement
    // taken while the grid is evaluated must not change state there and then.
    void postDistance(double distanceToEnd, LoadMore loadMore);
    // The loading row measured its height.
    void setLoadMoreViewHeight(double height);
    // The end of every load task, cancelled or not.
    void finishLoading();

private:
    void record(const LoadMore& loadMore);
    void changed() { objectWillChange.send(platform::reactive::Void{}); }

    bool loading_ = false;
    double loadMoreViewHeight_ = initialLoadMoreViewHeight;
    double lastLoadOffset_ = 0;
    std::optional<platform::core::TaskHandle<void>> loadingTask_;
};

} // namespace marivolt
