#pragma once

#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltKit/Records/UserProfileRecord.hpp"
#include "MarivoltUI/Grids/PaginatedDataSource.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/reactive/Published.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// The wallpapers in one user's favourites, in the list's order, fetched 60 identifiers at a time.
// Scene wallpapers, deleted records and records of other types are skipped. A page that fails
// keeps its place, so the next loadMore() asks for the same identifiers.
//
// Main executor only; failures are written to standard output and never reach the caller.
class UserFavoritesDataSource : public PaginatedDataSource<MarivoltRecord> {
public:
    using FetchProfile = std::function<platform::core::Task<UserProfileRecord>(std::string userRecordName)>;

    static constexpr std::size_t kPageSize = 60;
    static constexpr const char* kProfileFailedPrefix = "Failed to fetch user favorites: ";
    static constexpr const char* kPageFailedPrefix = "Failed to load favorite marivolts: ";

    // `fetchProfile` gives the user's profile when no favourites list is handed in (the profile
    // manager's fetchProfile). The database must outlive the source.
    UserFavoritesDataSource(std::string userId, platform::cloud::Database& database,
                            FetchProfile fetchProfile,
                            CloudKitRequestPolicy policy = CloudKitRequestPolicy::interactive);

    std::vector<MarivoltRecord> items() const override { return items_.get(); }
    bool isLoading() const override { return isLoading_.get(); }
    bool hasMoreData() const override { return hasMoreData_.get(); }
    const std::vector<platform::cloud::RecordID>& favoriteIds() const { return favoriteIds_; }
    std::size_t currentIndex() const { return currentIndex_; }

    // Nothing when items are present; else takes the list (or the fetched profile's) and loads
    // the first page.
    platform::core::Task<void> loadInitial(std::optional<std::vector<platform::cloud::Reference>> favorites);
    platform::core::Task<void> loadInitialData() override { return loadInitial(std::nullopt); }
    platform::core::Task<void> loadMore() override;
    // Starts over from a freshly fetched profile.
    platform::core::Task<void> refresh() override;

private:
    std::string userId_;
    platform::cloud::Database* database_;
    FetchProfile fetchProfile_;
    CloudKitRequestPolicy policy_;
    platform::reactive::Published<std::vector<MarivoltRecord>> items_{*this, {}};
    platform::reactive::Published<bool> isLoading_{*this, false};
    platform::reactive::Published<bool> hasMoreData_{*this, true};
    std::vector<platform::cloud::RecordID> favoriteIds_;
    std::size_t currentIndex_ = 0;
    std::uint64_t generation_ = 0;
};

} // namespace marivolt
