#pragma once

#include "MarivoltKit/Records/SubmissionRecord.hpp"
#include "MarivoltUI/Grids/PaginatedDataSource.hpp"
#include "Platform/reactive/Published.hpp"

#include <functional>
#include <vector>

namespace marivolt {

// The signed-in user's own submissions with their review status, newest first, all in one load;
// there is never a further page. Main executor only; a failure is written to standard output.
class UserUploadsDataSource : public PaginatedDataSource<SubmissionRecord> {
public:
    using FetchSubmissions = std::function<platform::core::Task<std::vector<SubmissionRecord>>()>;
    static constexpr const char* kFailedPrefix = "Failed to load uploads: ";

    // `fetchSubmissions` is the submission service's fetchUserSubmissions().
    explicit UserUploadsDataSource(FetchSubmissions fetchSubmissions);

    std::vector<SubmissionRecord> items() const override { return items_.get(); }
    bool isLoading() const override { return isLoading_.get(); }
    bool hasMoreData() const override { return false; }

    platform::core::Task<void> loadInitialData() override;
    // Everything arrives in the first load: nothing to do.
    platform::core::Task<void> loadMore() override { co_return; }
    platform::core::Task<void> refresh() override;

private:
    FetchSubmissions fetchSubmissions_;
    platform::reactive::Published<std::vector<SubmissionRecord>> items_{*this, {}};
    platform::reactive::Published<bool> isLoading_{*this, false};
};

} // namespace marivolt
