/*
 * Turns a list of favourite references into wallpapers, page by page. loadInitial() fills
 * favoriteIds_ from the given list or from a fetched profile, then loadMore() fetches the slice
 * starting at currentIndex_ and appends what decodes. refresh() clears everything and goes through
 * loadInitial() again. generation_ ties each page request to the list it was cut from, because the
 * list can be replaced while the request is suspended.
 */
#include "Marivolt/Profile/UserFavoritesDataSource.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "Platform/cloud/AsyncDatabase.hpp"

#include <algorithm>
#include <iostream>
#include <map>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;

UserFavoritesDataSource::UserFavoritesDataSource(std::string userId, cloud::Database& database,
                                                 FetchProfile fetchProfile, CloudKitRequestPolicy policy)
    : userId_(std::move(userId)), database_(&database), fetchProfile_(std::move(fetchProfile)),
      policy_(policy) {}

core::Task<void>
UserFavoritesDataSource::loadInitial(std::optional<std::vector<cloud::Reference>> favorites) {
    if (!items_.get().empty())
        co_return;
    std::vector<cloud::Reference> references;
    if (favorites) {
        references = std::move(*favorites);
    } else {
        try {
            auto profile = co_await fetchProfile_(userId_);
            references = profile.favorites();
        } catch (const core::CancellationError&) {
            // Cancellation does go on to the caller; without this handler the catch-all below
            // would log it as a failure.
            throw;
        } catch (...) {
            std::cout << kProfileFailedPrefix << CloudKitError::describe(std::current_exception())
                      << std::endl;
            hasMoreData_ = false;
            co_return;
        }
    }
    favoriteIds_.clear();
    for (const auto& reference : references)
        favoriteIds_.push_back(reference.recordID);
    currentIndex_ = 0;
    hasMoreData_ = !favoriteIds_.empty();
    co_await loadMore();
}

core::Task<void> UserFavoritesDataSource::loadMore() {
    if (isLoading_.get() || !hasMoreData_.get() || currentIndex_ >= favoriteIds_.size()) {
        hasMoreData_ = false;
        co_return;
    }
    isLoading_ = true;
    // Copied before the suspension; a refresh() during the fetch makes the two differ.
    const auto generation = generation_;
    // With 130 favourites the pages cover indexes 0-59, 60-119 and 120-129; the min keeps the last
    // slice inside the vector.
    const auto end = std::min(currentIndex_ + kPageSize, favoriteIds_.size());
    std::vector<cloud::RecordID> ids(favoriteIds_.begin() + static_cast<std::ptrdiff_t>(currentIndex_),
                                     favoriteIds_.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<std::pair<cloud::RecordID, cloud::RecordResult>> answer;
    try {
        answer = co_await cloud::fetchRecords(*database_, ids, std::nullopt, policy_.makeConfiguration());
    } catch (const core::CancellationError&) {
        // A cancelled page leaves the list as it was, to be asked for again.
        if (generation == generation_)
            isLoading_ = false;
        throw;
    } catch (...) {
        if (generation == generation_) {
            std::cout << kPageFailedPrefix << CloudKitError::describe(std::current_exception()) << std::endl;
            hasMoreData_ = currentIndex_ < favoriteIds_.size();
            isLoading_ = false;
        }
        co_return;
    }
    if (generation != generation_)
        co_return; // refreshed meanwhile
    // Walking ids rather than the answer gives the page the favourites' order, whatever order the
    // results came in.
    std::map<cloud::RecordID, cloud::RecordPtr> byId;
    for (auto& [id, result] : answer)
        if (result.succeeded())
            byId.emplace(id, result.record);
    std::vector<MarivoltRecord> page;
    for (const auto& id : ids) {
        auto found = byId.find(id);
        if (found == byId.end())
            continue;
        if (auto wallpaper = MarivoltRecord::make(found->second))
            page.push_back(std::move(*wallpaper));
    }
    // Advances by identifiers requested, not by wallpapers shown: if 60 identifiers yield 55
    // items, the next page still starts at 60.
    currentIndex_ = end;
    hasMoreData_ = end < favoriteIds_.size();
    if (!page.empty()) {
        auto items = items_.get();
        items.insert(items.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
        items_ = std::move(items);
    }
    isLoading_ = false;
}

core::Task<void> UserFavoritesDataSource::refresh() {
    // Must precede the reload, so that a page still in flight neither appends to the new list nor
    // clears the new load's isLoading_. items_ has to be emptied too, as loadInitial() returns at
    // once when it holds anything.
    ++generation_;
    items_ = std::vector<MarivoltRecord>{};
    favoriteIds_.clear();
    currentIndex_ = 0;
    hasMoreData_ = true;
    isLoading_ = false;
    co_await loadInitial(std::nullopt);
}

} // namespace marivolt
