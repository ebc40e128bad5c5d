#pragma once

// The members of one collection, as wallpaper records for the collection page and the Discover
// page. Every member is loaded in one load (pages of 50 record names per loader call, one call at
// a time), kept in the collection's order, duplicates included; the members the blocked-tag
// predicate hides are left out and counted. Records fetched once stay for the data source's life,
// so a retry or refresh asks only for what is still missing. As a paginated grid's data source it
// never has more data.
//
// Main executor only; the only waits are the loader calls. A cancelled load (the calling task
// cancelled) ends quietly: no error, no change to the published members.

#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionRecords.hpp"
#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"
#include "MarivoltUI/Grids/PaginatedDataSource.hpp"

#include <exception>
#include <memory>
#include <optional>

namespace marivolt {

class DiscoverCollectionDataSource final : public PaginatedDataSource<MarivoltRecord>,
                                           public std::enable_shared_from_this<DiscoverCollectionDataSource> {
public:
    static constexpr std::size_t kPageSize = 50;
    // Pages of members fetched at the same time (the 600 members of a large collection at once).
    static constexpr std::size_t kPagesInFlight = 12;

    // An empty loader takes the default member loader, an empty predicate the default blocked-tag
    // predicate over the standard defaults.
    static std::shared_ptr<DiscoverCollectionDataSource> make(DiscoverCollection collection,
                                                              DiscoverRecordLoader recordLoader = {},
                                                              DiscoverBlockedPredicate isBlocked = {});

    const DiscoverCollection& collection() const { return collection_; }

    std::vector<MarivoltRecord> items() const override { return items_.get(); }
    bool isLoading() const override { return isLoading_.get(); }
    bool hasMoreData() const override { return false; }
    // The error of the last load that failed; cleared when a load starts.
    std::exception_ptr loadError() const { return loadError_.get(); }
    // Members the predicate hid in the last successful load.
    std::size_t hiddenItemCount() const { return hiddenItemCount_.get(); }
    bool hasLoaded() const { return hasLoaded_; }

    platform::reactive::AnyPublisher<std::vector<MarivoltRecord>> itemsPublisher() const {
        return items_.publisher();
    }

    // Loads every member still missing and publishes the visible list; returns at once while a
    // load runs.
    platform::core::Task<void> load();
    // Nothing once a load has succeeded; else load().
    platform::core::Task<void> loadInitialData() override;
    // There is never more: does nothing.
    platform::core::Task<void> loadMore() override;
    // Nothing while a load runs; else loads again from the kept records with the current predicate.
    platform::core::Task<void> refresh() override;

private:
    DiscoverCollectionDataSource(DiscoverCollection collection, DiscoverRecordLoader recordLoader,
                                 DiscoverBlockedPredicate isBlocked);
    platform::core::Task<void> loadMembers();
    void seedFromItems();

    platform::reactive::Published<std::vector<MarivoltRecord>> items_{*this, {}};
    platform::reactive::Published<bool> isLoading_{*this, false};
    platform::reactive::Published<std::exception_ptr> loadError_{*this, nullptr};
    platform::reactive::Published<std::size_t> hiddenItemCount_{*this, 0};
    DiscoverCollection collection_;
    DiscoverRecordLoader recordLoader_;
    DiscoverBlockedPredicate isBlocked_;
    DiscoverRecordsByName records_;
    bool hasLoaded_ = false;
};

} // namespace marivolt
