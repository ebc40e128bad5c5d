/*
 * Loads the whole list in one fetch and keeps it, so later calls to loadInitialData() return at
 * once until refresh() empties it.
 */
#include "Marivolt/Profile/UserUploadsDataSource.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"

#include <iostream>

namespace marivolt {

namespace core = platform::core;

UserUploadsDataSource::UserUploadsDataSource(FetchSubmissions fetchSubmissions)
    : fetchSubmissions_(std::move(fetchSubmissions)) {}

core::Task<void> UserUploadsDataSource::loadInitialData() {
    if (!items_.get().empty() || isLoading_.get())
        co_return;
    isLoading_ = true;
    try {
        items_ = co_await fetchSubmissions_();
    } catch (const core::CancellationError&) {
        isLoading_ = false;
        throw;
    } catch (...) {
        std::cout << kFailedPrefix << CloudKitError::describe(std::current_exception()) << std::endl;
    }
    isLoading_ = false;
}

core::Task<void> UserUploadsDataSource::refresh() {
    // Both conditions of the guard in loadInitialData() have to be cleared first, or the reload
    // would return without fetching.
    items_ = std::vector<SubmissionRecord>{};
    isLoading_ = false;
    co_await loadInitialData();
}

} // namespace marivolt
