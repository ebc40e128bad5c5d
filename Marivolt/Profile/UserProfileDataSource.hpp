#pragma once

#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltUI/Grids/PaginatedDataSource.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/cloud/QueryCursor.hpp"
#include "Platform/reactive/Published.hpp"

#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// The wallpapers one user has published, newest first, 60 per page; besides the pages, the total
// number of them and the identifiers of all of them (what the profile's statistics sum over).
//
// Main executor only. `isLoading`, tested and set before the first suspension, keeps two page
// loads from running at once. Failures are written to standard output and leave the state as
// the next attempt needs it; they never reach the caller.
class UserProfileDataSource : public PaginatedDataSource<MarivoltRecord> {
public:
    static constexpr int kPageSize = 60;
    static constexpr const char* kCountFailedPrefix = "Failed to fetch total count: ";
    static constexpr const char* kPageFailedPrefix = "Failed to load marivolts: ";

    // Over the shared manager's public database.
    explicit UserProfileDataSource(std::string userId);
    // The database must outlive the source.
    UserProfileDataSource(std::string userId, platform::cloud::Database& database,
                          CloudKitRequestPolicy policy = CloudKitRequestPolicy::interactive);

    std::vector<MarivoltRecord> items() const override { return items_.get(); }
    bool isLoading() const override { return isLoading_.get(); }
    bool hasMoreData() const override { return hasMoreData_.get(); }
    std::int64_t totalCount() const { return totalCount_.get(); }
    std::vector<platform::cloud::RecordID> allMarivoltIDs() const { return allMarivoltIDs_.get(); }
    bool countLoaded() const { return countLoaded_; }
    const std::string& userId() const { return userId_; }

    // Nothing when items are present; else the count (once) and the first page.
    platform::core::Task<void> loadInitialData() override;
    platform::core::Task<void> loadMore() override;
    // Empties the pages and loads the first again; the count stays. A page still in flight from
    // before the refresh is dropped when it arrives.
    platform::core::Task<void> refresh() override;
    // Every published wallpaper's identifier, through as many continuations as the answer needs.
    platform::core::Task<void> loadTotalCount();

    // Record type "Marivolt" whose "author" refers to the user.
    static platform::cloud::Query authorQuery(const std::string& userId, bool newestFirst);

private:
    std::string userId_;
    platform::cloud::Database* database_;
    CloudKitRequestPolicy policy_;
    platform::reactive::Published<std::vector<MarivoltRecord>> items_{*this, {}};
    platform::reactive::Published<bool> isLoading_{*this, false};
    platform::reactive::Published<bool> hasMoreData_{*this, true};
    platform::reactive::Published<std::int64_t> totalCount_{*this, 0};
    platform::reactive::Published<std::vector<platform::cloud::RecordID>> allMarivoltIDs_{*this, {}};
    std::optional<platform::cloud::QueryCursor> cursor_;
    bool countLoaded_ = false;
    // Counts refreshes, so that a page answering for an older generation is dropped.
    std::uint64_t generation_ = 0;
};

} // namespace marivolt
