#pragma once

// What a paginated grid needs of the object that pages its items in: the items so far, whether
// it is loading, whether more pages exist, and the three loads. Adopters are observable objects:
// they announce every change through `objectWillChange`, which makes the grid evaluate again.
// The loads are main-executor tasks that never throw; a failure stays in the data source's own
// state and the task just returns. The grid calls `loadInitialData()` once per identity and
// `loadMore()` as the user scrolls; it never calls `refresh()`.

#include "Platform/core/TaskCore.hpp"
#include "Platform/reactive/Published.hpp"

#include <memory>
#include <vector>

namespace marivolt {

template <class ItemType> class PaginatedDataSource : public platform::reactive::ObservableObject {
public:
    using Item = ItemType;
    virtual ~PaginatedDataSource() = default;

    virtual std::vector<Item> items() const = 0;
    // The items without a copy: shared and immutable (a later change replaces them). The grid
    // reads this at every evaluation, so a source holding many items should give its own.
    virtual std::shared_ptr<const std::vector<Item>> sharedItems() const {
        return std::make_shared<const std::vector<Item>>(items());
    }
    virtual bool isLoading() const = 0;
    virtual bool hasMoreData() const = 0;

    // The first page.
    virtual platform::core::Task<void> loadInitialData() = 0;
    // The next page, appended to the items.
    virtual platform::core::Task<void> loadMore() = 0;
    // Starts over from the first page.
    virtual platform::core::Task<void> refresh() = 0;
};

} // namespace marivolt
