#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionDataSource.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskGroup.hpp"

#include <optional>

namespace marivolt {

namespace core = platform::core;

namespace {

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const core::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

std::shared_ptr<DiscoverCollectionDataSource>
DiscoverCollectionDataSource::make(DiscoverCollection collection, DiscoverRecordLoader recordLoader,
                                   DiscoverBlockedPredicate isBlocked) {
    return std::shared_ptr<DiscoverCollectionDataSource>(new DiscoverCollectionDataSource(
        std::move(collection), std::move(recordLoader), std::move(isBlocked)));
}

DiscoverCollectionDataSource::DiscoverCollectionDataSource(DiscoverCollection collection,
                                                           DiscoverRecordLoader recordLoader,
                                                           DiscoverBlockedPredicate isBlocked)
    : collection_(std::move(collection)),
      recordLoader_(recordLoader ? std::move(recordLoader) : defaultMemberRecordLoader()),
      isBlocked_(isBlocked ? std::move(isBlocked) : defaultBlockedTagPredicate()) {}

core::Task<void> DiscoverCollectionDataSource::load() {
    auto self = shared_from_this(); // the page may drop its data source while a fetch runs
    if (isLoading_.get())
        co_return;
    isLoading_.set(true);
    loadError_.set(nullptr);
    std::exception_ptr failure;
    try {
        co_await loadMembers();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !isCancellation(failure) && !(co_await core::taskIsCancelled()))
        loadError_.set(failure);
    isLoading_.set(false);
}

// Items of a collection whose cover is a member carry their archived records: those are members
// already in hand. A prepared-artwork collection's items are not trusted as members.
void DiscoverCollectionDataSource::seedFromItems() {
    if (collection_.usesPreparedArtwork)
        return;
    for (const auto& item : collection_.items) {
        if (records_.contains(item.marivoltId))
            continue;
        auto record = item.makeRecord();
        if (record && record->recordID().recordName == item.marivoltId)
            records_.insert_or_assign(item.marivoltId, std::move(*record));
    }
}

core::Task<void> DiscoverCollectionDataSource::loadMembers() {
    co_await core::checkCancellation();
    seedFromItems();

    std::vector<std::string> missing;
    for (const auto& id : collection_.marivoltIDs)
        if (!records_.contains(id))
            missing.push_back(id);

    // The pages are fetched a few at a time rather than one after another: each answer resumes
    // on the main thread, which draws a frame between two resumptions, so twelve pages in a row
    // kept a 600-member page's grid waiting a dozen frames. The answers are taken in page order,
    // as one at a time would take them: the records before the first page that failed or lacks
    // a member are kept, and that page's error is thrown.
    struct Fetched {
        std::size_t page = 0;
        DiscoverRecordsByName records;
        std::exception_ptr error;
    };
    const std::size_t pageCount = (missing.size() + kPageSize - 1) / kPageSize;
    std::vector<std::vector<std::string>> pages(pageCount);
    for (std::size_t page = 0; page < pageCount; ++page) {
        const auto start = page * kPageSize;
        const auto end = std::min(missing.size(), start + kPageSize);
        pages[page].assign(missing.begin() + std::ptrdiff_t(start), missing.begin() + std::ptrdiff_t(end));
    }
    std::vector<std::optional<Fetched>> answers(pageCount);
    {
        core::TaskGroup<Fetched> group(core::MainExecutor::shared(), co_await core::currentCancellation());
        std::size_t started = 0;
        auto startNext = [&] {
            const std::size_t page = started++;
            group.addTask([loader = recordLoader_, names = pages[page], page]() -> core::Task<Fetched> {
                Fetched fetched;
                fetched.page = page;
                try {
                    fetched.records = co_await loader(names);
                } catch (...) {
                    fetched.error = std::current_exception();
                }
                co_return fetched;
            });
        };
        while (started < pageCount && started < kPagesInFlight)
            startNext();
        std::size_t taken = 0; // pages in order whose answers were used
        while (taken < pageCount) {
            co_await core::checkCancellation();
            auto next = co_await group.next();
            if (!next)
                break;
            const std::size_t page = next->page;
            answers[page] = std::move(*next);
            if (started < pageCount)
                startNext();
            for (; taken < pageCount && answers[taken]; ++taken) {
                Fetched& fetched = *answers[taken];
                if (fetched.error)
                    std::rethrow_exception(fetched.error);
                for (const auto& id : pages[taken]) {
                    auto found = fetched.records.find(id);
                    if (found == fetched.records.end() || found->second.recordID().recordName != id)
                        throw DiscoverCollectionLoadError::unavailableMember(id);
                    records_.insert_or_assign(id, found->second);
                }
                fetched.records.clear();
            }
        }
    }
    co_await core::checkCancellation();

    std::vector<MarivoltRecord> members;
    members.reserve(collection_.marivoltIDs.size());
    for (const auto& id : collection_.marivoltIDs) {
        auto found = records_.find(id);
        if (found == records_.end())
            throw DiscoverCollectionLoadError::unavailableMember(id);
        members.push_back(found->second);
    }
    co_await core::checkCancellation();

    std::vector<MarivoltRecord> visible;
    visible.reserve(members.size());
    for (const auto& member : members)
        if (!isBlocked_(member))
            visible.push_back(member);
    const std::size_t hidden = members.size() - visible.size();
    items_.set(visible);
    hiddenItemCount_.set(hidden);
    hasLoaded_ = true;
}

core::Task<void> DiscoverCollectionDataSource::loadInitialData() {
    auto self = shared_from_this();
    if (hasLoaded_)
        co_return;
    co_await load();
}

core::Task<void> DiscoverCollectionDataSource::loadMore() {
    co_return;
}

core::Task<void> DiscoverCollectionDataSource::refresh() {
    auto self = shared_from_this();
    if (isLoading_.get())
        co_return;
    hasLoaded_ = false;
    co_await load();
}

} // namespace marivolt
