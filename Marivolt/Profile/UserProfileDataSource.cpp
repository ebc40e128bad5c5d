/*
 * Pages through the records whose author is the given user, and separately collects the
 * identifiers of all of them. The two walks are independent: loadTotalCount() follows its own
 * cursors inside one call, while loadMore() takes one page per call and keeps its place in cursor_
 * between calls. refresh() restarts only the paging, and generation_ lets loadMore() recognise an
 * answer requested before that restart.
 */
#include "Marivolt/Profile/UserProfileDataSource.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "Platform/cloud/AsyncDatabase.hpp"

#include <iostream>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;

UserProfileDataSource::UserProfileDataSource(std::string userId)
    : UserProfileDataSource(std::move(userId), CloudKitManager::shared().database()) {}

UserProfileDataSource::UserProfileDataSource(std::string userId, cloud::Database& database,
                                             CloudKitRequestPolicy policy)
    : userId_(std::move(userId)), database_(&database), policy_(policy) {}

cloud::Query UserProfileDataSource::authorQuery(const std::string& userId, bool newestFirst) {
    auto predicate = cloud::Predicate::fromFormat(
        "author = %@",
        {cloud::FieldValue(cloud::Reference(cloud::RecordID(userId), cloud::ReferenceAction::none))});
    std::vector<cloud::SortDescriptor> sorts;
    if (newestFirst)
        sorts.push_back({"creationDate", false});
    return cloud::Query(MarivoltRecord::recordType, std::move(predicate), std::move(sorts));
}

core::Task<void> UserProfileDataSource::loadInitialData() {
    if (!items_.get().empty())
        co_return;
    // A failed count is logged and leaves countLoaded_ false, yet the first page is still loaded;
    // only cancellation stops here.
    if (!countLoaded_)
        co_await loadTotalCount();
    co_await loadMore();
}

core::Task<void> UserProfileDataSource::loadTotalCount() {
    if (countLoaded_)
        co_return;
    const auto configuration = policy_.makeConfiguration();
    // Only identifiers are collected, so an empty key list is passed instead of the nullopt that
    // loadMore() uses when it needs the fields to build wallpapers.
    const cloud::DesiredKeys noFields = std::vector<std::string>{};
    std::vector<cloud::RecordID> ids;
    try {
        auto response =
            co_await cloud::queryRecords(*database_, authorQuery(userId_, false), std::nullopt, noFields,
                                         cloud::Database::kMaximumResults, configuration);
        while (true) {
            // The result is not examined, so a record that came back with an error still counts;
            // the total can therefore exceed the number of items shown.
            for (const auto& [id, result] : response.matchResults)
                ids.push_back(id);
            if (!response.cursor)
                break;
            response = co_await cloud::queryRecords(*database_, *response.cursor, noFields,
                                                    cloud::Database::kMaximumResults, configuration);
        }
    } catch (const core::CancellationError&) {
        throw;
    } catch (...) {
        std::cout << kCountFailedPrefix << CloudKitError::describe(std::current_exception()) << std::endl;
        co_return;
    }
    // Published only after the last continuation: if the third of four requests fails, the
    // identifiers gathered so far are discarded and the previous total stays.
    totalCount_ = static_cast<std::int64_t>(ids.size());
    allMarivoltIDs_ = std::move(ids);
    countLoaded_ = true;
}

core::Task<void> UserProfileDataSource::loadMore() {
    if (isLoading_.get() || !hasMoreData_.get())
        co_return;
    isLoading_ = true;
    const auto generation = generation_;
    const auto configuration = policy_.makeConfiguration();
    cloud::QueryResponse response;
    try {
        // No cursor means the first page, which needs the full query; later pages continue from
        // the cursor alone.
        if (cursor_)
            response =
                co_await cloud::queryRecords(*database_, *cursor_, std::nullopt, kPageSize, configuration);
        else
            response = co_await cloud::queryRecords(*database_, authorQuery(userId_, true), std::nullopt,
                                                    std::nullopt, kPageSize, configuration);
    } catch (const core::CancellationError&) {
        // A cancelled page leaves the list as it was, to be asked for again.
        if (generation == generation_)
            isLoading_ = false;
        throw;
    } catch (...) {
        if (generation == generation_) {
            std::cout << kPageFailedPrefix << CloudKitError::describe(std::current_exception()) << std::endl;
            // Further loadMore() calls return at once until refresh() sets this back to true.
            hasMoreData_ = false;
            isLoading_ = false;
        }
        co_return;
    }
    if (generation != generation_)
        co_return; // refreshed meanwhile: this page belongs to the list that was emptied
    std::vector<MarivoltRecord> page;
    for (const auto& [id, result] : response.matchResults)
        if (result.succeeded())
            if (auto wallpaper = MarivoltRecord::make(result.record))
                page.push_back(std::move(*wallpaper));
    // Stored only after the generation check, since a cursor from before a refresh would make the
    // new list continue from the old position. An answer without a cursor is the last page, even
    // when none of its records decoded.
    cursor_ = response.cursor;
    hasMoreData_ = cursor_.has_value();
    if (!page.empty()) {
        auto items = items_.get();
        items.insert(items.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
        items_ = std::move(items);
    }
    isLoading_ = false;
}

core::Task<void> UserProfileDataSource::refresh() {
    ++generation_;
    items_ = std::vector<MarivoltRecord>{};
    cursor_.reset();
    hasMoreData_ = true;
    // The load in flight will not clear this flag once its generation is outdated, and loadMore()
    // below would return without loading if it stayed set.
    isLoading_ = false;
    co_await loadMore();
}

} // namespace marivolt
