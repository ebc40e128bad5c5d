/*
 * Builds the browse grid's list page by page, appending to items_. The public load calls end in
 * loadNextPage, which picks one of three loaders: an identifier list, a buffered search of several
 * words or a plain catalog query. Each load carries the generation it began under; reload raises
 * that number, so an older load that resumes sees that it is outdated and leaves the new state
 * alone. The paging state is copied before a load and put back when it fails or is cancelled.
 * Filters are read while a page loads, so records already shown follow a changed filter only after
 * a reload.
 */
#include "Marivolt/BrowseScreen/BrowseDataSource.hpp"

#include "Marivolt/BrowseScreen/BrowseShuffleUnavailable.hpp"
#include "Marivolt/BrowseScreen/LastSubmittedSearchText.hpp"
#include "Marivolt/SceneSupport/SceneSupport.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "MarivoltKit/Cloud/CloudKitError.hpp"

#include "Platform/declarative/Animation.hpp"
#include "Platform/declarative/Core.hpp"
#include "Platform/foundation/UnicodeProperties.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <algorithm>
#include <iostream>
#include <numeric>

namespace marivolt {

namespace core = platform::core;
namespace cloud = platform::cloud;

namespace {

// Lower-cased without regard to the locale (a plain byte loop for ASCII text).
std::string lowercased(const std::string& text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out = text;
        for (char& c : out)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return out;
    }
    return platform::foundation::lowercasedInRootLocale(text);
}

std::string trimmed(const std::string& text) {
    const auto isSpace = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
    std::size_t first = 0, last = text.size();
    while (first < last && isSpace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && isSpace(static_cast<unsigned char>(text[last - 1])))
        --last;
    // Beyond ASCII, the White_Space characters of the search rules: trim what they would drop.
    std::string inner = text.substr(first, last - first);
    const auto words = searchWords(inner);
    if (words.empty())
        return {};
    // Cuts from the first word to the last, so the spacing between words is kept: "  blue  sky "
    // becomes "blue  sky" with both inner spaces.
    const std::size_t begin = inner.find(words.front());
    const std::size_t end = inner.rfind(words.back()) + words.back().size();
    return inner.substr(begin, end - begin);
}

// The one rendering of an error as text: a system error's localized description, else the
// platform error's or the exception's own text.
std::string describe(const std::exception_ptr& error) {
    // An exception_ptr cannot be examined directly, so the error is thrown again to be sorted by
    // type. The pointer must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const pelwarn::LocalizedError& localized) {
        return localized.localizedDescription();
    } catch (...) {
        return CloudKitError::describe(error);
    }
}

// The scene runtimes this machine accepts, on a system recent enough to run scenes at all.
CatalogService::SceneRuntimes sceneRuntimeABIs() {
    using platform::system::OperatingSystemVersion;
    if (!OperatingSystemVersion::current().isAtLeast(OperatingSystemVersion{26, 0, 0}) ||
        SceneSupport::availableRuntimes().empty())
        return {};
    CatalogService::SceneRuntimes runtimes;
    for (auto& [kind, abis] : SceneSupport::supportedRuntimeABIs())
        runtimes.emplace(kind, abis);
    return runtimes;
}

// An empty selection means no filter, as it does in passes, so it becomes nullopt rather than a
// set that nothing could match.
template <class Set> auto optionalSet(const Set& values) {
    using Value = typename Set::value_type;
    std::optional<std::unordered_set<Value>> out;
    if (!values.empty())
        out.emplace(values.begin(), values.end());
    return out;
}

} // namespace

// The loads call shared_from_this, which throws for an object that no shared_ptr owns, so a source
// has to be made here. Nothing is loaded yet; the first page waits for loadInitialData or reload.
std::shared_ptr<BrowseDataSource>
BrowseDataSource::make(std::optional<std::string> searchQuery,
                       std::optional<std::vector<std::string>> keywords, Categories categories,
                       Resolutions resolutions, Formats formats, Colors colors, MotionLevels motionLevels,
                       BrowseSortOption sortOption, Dependencies dependencies) {
    std::shared_ptr<BrowseDataSource> source(new BrowseDataSource(
        std::move(searchQuery), keywords.value_or(std::vector<std::string>{}), std::move(dependencies)));
    source->currentCategories = std::move(categories);
    source->currentResolutions = std::move(resolutions);
    source->currentFormats = std::move(formats);
    source->currentColors = std::move(colors);
    source->currentMotionLevels = std::move(motionLevels);
    source->currentSortOption = sortOption;
    return source;
}

BrowseDataSource::BrowseDataSource(std::optional<std::string> searchQuery, std::vector<std::string> keywords,
                                   Dependencies dependencies)
    : dependencies_(std::move(dependencies)), baseKeywords_(std::move(keywords)),
      shuffleEngine_(std::random_device{}()) {
    searchQuery_.set(searchQuery);
    if (searchQuery && !searchQuery->empty()) {
        pendingSearchReport_ = *searchQuery;
        // The last submitted text is used once: a query equal to it counts as "typed", any other
        // as "link". It is then cleared, so another source opened later with the same query is not
        // taken for typed as well.
        auto& submitted = lastSubmittedSearchText();
        pendingSearchSource_ = submitted == searchQuery ? "typed" : "link";
        submitted.reset();
    }
}

// A running load holds a shared pointer to the source. The task cancelled here has therefore
// either not taken its pointer yet or is done with the source.
BrowseDataSource::~BrowseDataSource() {
    if (loadingTask_)
        loadingTask_->cancel();
}

BrowseCatalogServices& BrowseDataSource::services() {
    if (!dependencies_.services)
        dependencies_.services = std::make_shared<BrowseCatalogServices>();
    return *dependencies_.services;
}

AppPreferences& BrowseDataSource::preferences() const {
    return dependencies_.preferences ? *dependencies_.preferences : AppPreferences::shared();
}

// ---- the grid's calls ---------------------------------------------------------------------------

core::Task<void> BrowseDataSource::loadInitialData() {
    // Keeps the source alive across the suspension, as the caller may drop its own pointer while
    // the page loads.
    auto self = shared_from_this();
    if (self->itemCount() == 0)
        co_await self->loadNextPage(self->loadGeneration_);
}

core::Task<void> BrowseDataSource::loadMore() {
    auto self = shared_from_this();
    co_await self->loadNextPage(self->loadGeneration_);
}

// Returns without waiting for the new page, which loads in loadingTask_.
core::Task<void> BrowseDataSource::refresh() {
    reload();
    co_return;
}

core::Task<void> BrowseDataSource::retry() {
    auto self = shared_from_this();
    if (self->isLoading_.get())
        co_return;
    // loadNextPage turns every call away while an error is set, so loadMore does nothing after a
    // failure until retry or reload clears it.
    self->loadError_ = nullptr;
    co_await self->loadNextPage(self->loadGeneration_);
}

void BrowseDataSource::reload() {
    // Raised first, so that a load suspended at this moment finds itself outdated when it resumes.
    // Cancelling loadingTask_ would not be enough, because loads begun by loadInitialData,
    // loadMore or retry do not run in that task.
    ++loadGeneration_;
    if (loadingTask_)
        loadingTask_->cancel();
    items_ = std::vector<MarivoltRecord>{};
    cursor_.reset();
    sortedMarivoltIDs_.clear();
    currentOffset_ = 0;
    bufferedSearchResults_.clear();
    hasMoreData_ = true;
    loadError_ = nullptr;
    // The outdated load no longer touches this flag, and a value left at true would turn the new
    // load away.
    isLoading_ = false;
    // The source owns the task, so a strong pointer held by the task would keep both alive in a
    // cycle. If the source is gone before the task starts, nothing is loaded.
    std::weak_ptr<BrowseDataSource> weak = weak_from_this();
    const std::uint64_t generation = loadGeneration_;
    loadingTask_ = core::spawnOnMain([weak, generation]() -> core::Task<void> {
        if (auto self = weak.lock())
            co_await self->loadNextPage(generation);
    });
}

// Blank text ends the search and drops its report. The query is set before reload so that the new
// load sees it, and the submitted text is cleared because this search already counts as "typed"
// and must not mark a later source.
void BrowseDataSource::search(const std::string& text) {
    const std::string query = trimmed(text);
    if (query.empty()) {
        searchQuery_ = std::nullopt;
        pendingSearchReport_.reset();
    } else {
        searchQuery_ = query;
        pendingSearchReport_ = query;
    }
    pendingSearchSource_ = "typed";
    lastSubmittedSearchText().reset();
    reload();
}

// Only notes the change and starts no load. The event goes out from complete, once a page has
// arrived and the result count is known; a second change before that replaces the first.
void BrowseDataSource::recordFilterChange(const std::string& filter, const std::vector<std::string>& values) {
    pendingFilterReport_ = std::make_pair(filter, browseFilterReportValue(values));
}

// ---- one page -----------------------------------------------------------------------------------

core::Task<void> BrowseDataSource::loadNextPage(std::uint64_t generation) {
    // The source outlives its load, even when the screen lets go of it meanwhile.
    auto self = shared_from_this();
    // Nothing suspends between this check and the setting of isLoading_, so two calls on the same
    // executor cannot both get through and append the same page twice.
    if (!self->isCurrent(generation) || self->loadError_.get() || self->isLoading_.get() ||
        !self->hasMoreData_.get())
        co_return;
    // Copied before a loader runs, because the loaders change this state on the way: the buffered
    // search empties its buffer before the first fetch, and the identifier list moves its offset
    // after every slice.
    Rollback rollback{self->cursor_, self->currentOffset_, self->bufferedSearchResults_};
    self->isLoading_ = true;
    const auto terms = searchTerms(self->searchQuery_.get());

    std::optional<std::vector<MarivoltRecord>> page;
    std::exception_ptr failure;
    try {
        // The identifier list comes first, so a trending or shuffled order also holds during a
        // search, whose words then only filter the records. Two or more words need the buffer, as
        // the catalog is asked for the first word alone and the rest are matched here; a single
        // word needs only a catalog page.
        if (self->currentSortOption.usesIdentifierList())
            page = co_await self->loadIdentifierListPage(generation, terms);
        else if (terms && terms->tokens.size() >= 2)
            page = co_await self->loadBufferedSearchPage(generation, *terms);
        else
            page = co_await self->loadCatalogPage(generation, terms);
    } catch (...) {
        // Kept for later, since C++ does not allow co_await inside a catch block and the handling
        // below has to ask whether the task was cancelled.
        failure = std::current_exception();
    }

    if (failure) {
        // An error from a cancelled load is neither printed nor shown. The closing step puts its
        // paging state back.
        if (!co_await core::taskIsCancelled()) {
            std::cout << "Failed to load marivolts: " << describe(failure) << std::endl;
            if (self->isCurrent(generation)) {
                self->restore(rollback);
                self->loadError_ = failure;
                // A retry has to pass the hasMoreData_ check in loadNextPage, so a failure must
                // not look like the end of the list.
                self->hasMoreData_ = true;
            }
        }
    } else if (page) {
        // No page at all means that the loader stopped as outdated or cancelled. An empty page is
        // a real result and still goes to complete, which then reports a search that found
        // nothing.
        co_await self->complete(generation, std::move(*page));
    }

    // Closing: only the current generation owns the loading flag and the paging state.
    if (self->isCurrent(generation)) {
        if (co_await core::taskIsCancelled())
            self->restore(std::move(rollback));
        self->isLoading_ = false;
    }
}

core::Task<void> BrowseDataSource::complete(std::uint64_t generation, std::vector<MarivoltRecord> records) {
    if (!isCurrent(generation) || co_await core::taskIsCancelled()) {
        std::cout << "Load task was cancelled, discarding results" << std::endl;
        co_return;
    }
    if (!records.empty()) {
        // One copy of the shown records (handles to them) with the page after them, moved in: the
        // grid and the screen share the published list rather than copying it.
        const auto held = items_.shared();
        std::vector<MarivoltRecord> shown;
        shown.reserve(held->size() + records.size());
        shown.insert(shown.end(), held->begin(), held->end());
        shown.insert(shown.end(), std::make_move_iterator(records.begin()),
                     std::make_move_iterator(records.end()));
        platform::declarative::withAnimation(platform::declarative::Animation::easeInOut(0.3),
                                             [this, &shown] { items_.set(std::move(shown)); });
    }
    // Sent after the list is published, so the counts include this page.
    reportPendingSearch();
    reportPendingFilterChange();
}

// The identifier list is not part of the rollback. A fetched list is kept, in its shuffled order
// if it has one, and the next try resumes at the offset where the failed page began.
void BrowseDataSource::restore(Rollback rollback) {
    cursor_ = std::move(rollback.cursor);
    currentOffset_ = rollback.currentOffset;
    bufferedSearchResults_ = std::move(rollback.bufferedSearchResults);
}

// Reads the selections anew for each request. Colours and motion levels travel as raw text, the
// other filters as sets, and an empty selection stays nullopt in every case.
core::Task<BrowsePage> BrowseDataSource::fetchPage(std::optional<MarivoltPaginationCursor> cursor,
                                                   std::optional<std::vector<std::string>> keywordPrefixes) {
    BrowsePageRequest request;
    request.cursor = std::move(cursor);
    request.limit = pageSize;
    request.keywordPrefixes = std::move(keywordPrefixes);
    request.categories = optionalSet(currentCategories);
    request.resolutions = optionalSet(currentResolutions);
    request.formats = optionalSet(currentFormats);
    if (!currentColors.empty()) {
        request.colorIdentifiers.emplace();
        for (const auto& color : currentColors)
            request.colorIdentifiers->push_back(color.rawValue());
    }
    if (!currentMotionLevels.empty()) {
        request.motionLevels.emplace();
        for (const auto level : currentMotionLevels)
            request.motionLevels->push_back(motion_level::rawValue(level));
    }
    request.sortDescriptor = currentSortOption.sortDescriptor();
    co_return co_await services().fetchPage(std::move(request), sceneRuntimeABIs());
}

core::Task<std::optional<std::vector<MarivoltRecord>>>
BrowseDataSource::loadCatalogPage(std::uint64_t generation, std::optional<SearchTerms> terms) {
    // A search word takes the place of the base keywords in the request. The base keywords still
    // count, because passes checks them on each returned record.
    std::optional<std::vector<std::string>> prefixes;
    if (terms)
        prefixes = std::vector<std::string>{terms->tokens.front()};
    else if (!baseKeywords_.empty())
        prefixes = baseKeywords_;
    BrowsePage result = co_await fetchPage(cursor_, std::move(prefixes));
    if (!isCurrent(generation) || co_await core::taskIsCancelled())
        co_return std::nullopt;
    // Filtering after the fetch can leave a page short or even empty while the cursor still leads
    // to more, so the end is judged by the cursor and not by the number of records.
    auto kept = keptByLocalFilters(std::move(result.records), terms);
    cursor_ = std::move(result.cursor);
    hasMoreData_ = cursor_.has_value();
    co_return kept;
}

core::Task<std::optional<std::vector<MarivoltRecord>>>
BrowseDataSource::loadBufferedSearchPage(std::uint64_t generation, SearchTerms terms) {
    const std::optional<SearchTerms> active = terms;
    const std::vector<std::string> prefixes{terms.tokens.front()};
    std::vector<MarivoltRecord> buffer = std::exchange(bufferedSearchResults_, {});
    std::optional<MarivoltPaginationCursor> working = cursor_;
    int fetches = 0;
    // No fetch is needed when the buffer fills a page, or when it holds the last records and no
    // cursor is left. For a page size of, say, 60: 75 buffered records show 60 and keep 15, and
    // those 15 are then shown alone if the cursor has ended, or topped up by a fetch if not. An
    // empty buffer without a cursor is the start of a search and does fetch.
    const bool enough = buffer.size() >= static_cast<std::size_t>(pageSize) || (!buffer.empty() && !working);
    while (!enough) {
        BrowsePage result = co_await fetchPage(working, prefixes);
        if (!isCurrent(generation) || co_await core::taskIsCancelled())
            co_return std::nullopt;
        for (auto& record : keptByLocalFilters(std::move(result.records), active))
            buffer.push_back(std::move(record));
        working = std::move(result.cursor);
        ++fetches;
        // The limit on fetches bounds the work when few records match all the words. The page may
        // then be short or empty, and the saved cursor lets the next call go on from there.
        if (buffer.size() >= static_cast<std::size_t>(pageSize) || fetches >= maximumSearchFetches ||
            !working)
            break;
    }
    // Ranks the records gathered so far, leftovers included. The order therefore holds within this
    // batch, and a later page can still bring a record with a higher score.
    auto ranked = rankedForSearch(std::move(buffer), active);
    const std::size_t shown = std::min<std::size_t>(ranked.size(), pageSize);
    bufferedSearchResults_.assign(std::make_move_iterator(ranked.begin() + shown),
                                  std::make_move_iterator(ranked.end()));
    ranked.erase(ranked.begin() + static_cast<std::ptrdiff_t>(shown), ranked.end());
    // Stored only after the last suspension, so a load that became outdated on the way cannot
    // overwrite the cursor that reload has cleared.
    cursor_ = std::move(working);
    hasMoreData_ = cursor_.has_value() || !bufferedSearchResults_.empty();
    co_return ranked;
}

core::Task<std::optional<std::vector<MarivoltRecord>>>
BrowseDataSource::loadIdentifierListPage(std::uint64_t generation, std::optional<SearchTerms> terms) {
    // The list is fetched once and then paged by currentOffset_, so later pages continue the same
    // order. reload clears it, which brings a new list and, for shuffle, a new order.
    if (sortedMarivoltIDs_.empty()) {
        std::vector<std::string> list;
        switch (currentSortOption.value()) {
        case BrowseSortOption::popularThisMonth: {
            auto current = services().periodIdentifier(0);
            auto comparison = services().periodIdentifier(monthWindowWeeks);
            list = co_await services().trendingIDs(std::move(current), std::move(comparison));
            break;
        }
        case BrowseSortOption::shuffle:
            list = co_await services().shuffleCandidateIDs();
            break;
        // Of the three options that use a list, only popularThisWeek arrives here.
        default:
            list = co_await services().trendingIDs(std::nullopt, std::nullopt);
            break;
        }
        if (!isCurrent(generation) || co_await core::taskIsCancelled())
            co_return std::nullopt;
        // Shuffled before it is stored, so that all pages share one order. An empty shuffle list
        // is an error, whereas an empty trending list gives an empty page and ends the paging.
        if (currentSortOption == BrowseSortOption::shuffle) {
            if (list.empty())
                throw BrowseShuffleUnavailable();
            std::shuffle(list.begin(), list.end(), shuffleEngine_);
        }
        sortedMarivoltIDs_ = std::move(list);
        currentOffset_ = 0;
    }

    const auto blocked = blockedTags();
    const bool filtered = !currentCategories.empty() || !currentResolutions.empty() ||
                          !currentFormats.empty() || !currentColors.empty() || !currentMotionLevels.empty() ||
                          terms || !blocked.empty();
    // Without filters one slice makes one page. With filters, slices are fetched until a full page
    // is kept or the list ends, and whole slices are kept: for a page size of, say, 60, two slices
    // that keep 40 records each give a page of 80.
    const std::size_t sliceSize = filtered ? filteredSliceSize : plainSliceSize;
    std::vector<MarivoltRecord> accumulated;
    while (currentOffset_ < sortedMarivoltIDs_.size()) {
        const std::size_t end = std::min(currentOffset_ + sliceSize, sortedMarivoltIDs_.size());
        std::vector<cloud::RecordID> ids;
        for (std::size_t i = currentOffset_; i < end; ++i)
            ids.emplace_back(sortedMarivoltIDs_[i]);
        // Passed as a copy, since orderedRecords needs the identifiers afterwards to restore their
        // order.
        auto results = co_await services().fetchRecords(ids);
        if (!isCurrent(generation) || co_await core::taskIsCancelled())
            co_return std::nullopt;
        for (auto& record : keptByLocalFilters(orderedRecords(ids, results), terms))
            accumulated.push_back(std::move(record));
        // Moves past the whole slice, however few records were kept, so filtered records are not
        // fetched again.
        currentOffset_ = end;
        if (!filtered || accumulated.size() >= static_cast<std::size_t>(pageSize))
            break;
    }
    accumulated = rankedForSearch(std::move(accumulated), terms);
    hasMoreData_ = currentOffset_ < sortedMarivoltIDs_.size();
    co_return accumulated;
}

// The results form a map sorted by identifier, which loses the ranking, so the records are
// collected in the order of ids.
std::vector<MarivoltRecord>
BrowseDataSource::orderedRecords(const std::vector<cloud::RecordID>& ids,
                                 const BrowseCatalogServices::RecordResults& results) {
    std::vector<MarivoltRecord> records;
    records.reserve(ids.size());
    for (const auto& id : ids) {
        const auto found = results.find(id);
        // An identifier without any answer fails the whole page, as does any error except the one
        // handled below.
        if (found == results.end())
            throw CloudKitError(CloudKitError::Kind::recordNotFound);
        const auto& result = found->second;
        if (!result.succeeded()) {
            // The list may name a record that no longer exists; it is skipped so that the rest of
            // the page can still be shown.
            if (result.error && result.error->code() == cloud::Error::Code::unknownItem)
                continue;
            if (result.error)
                throw *result.error;
            throw CloudKitError(CloudKitError::Kind::recordNotFound);
        }
        if (auto record = MarivoltRecord::make(result.record))
            records.push_back(std::move(*record));
    }
    return records;
}

// ---- the local rules ----------------------------------------------------------------------------

BrowseDataSource::BlockedTags BrowseDataSource::blockedTags() const {
    BlockedTags blocked;
    if (!preferences().enableTagBlocking().get())
        return blocked;
    for (const auto& tag : preferences().blockedTags().get())
        blocked.insert(lowercased(tag));
    return blocked;
}

bool BrowseDataSource::matchesLocalFilters(const MarivoltRecord& record,
                                           const std::optional<SearchTerms>& terms) const {
    return passes(record, terms, blockedTags());
}

std::vector<MarivoltRecord>
BrowseDataSource::keptByLocalFilters(std::vector<MarivoltRecord> records,
                                     const std::optional<SearchTerms>& terms) const {
    // Read once for the whole batch, where matchesLocalFilters builds the set anew for its single
    // record.
    const auto blocked = blockedTags();
    std::erase_if(records, [&](const MarivoltRecord& record) { return !passes(record, terms, blocked); });
    return records;
}

// Every active rule has to hold, while within a rule one match is enough. A record whose category,
// resolution or motion level is missing or unknown fails an active filter on it; only a missing
// aspect ratio is tolerated and counts as standard.
bool BrowseDataSource::passes(const MarivoltRecord& record, const std::optional<SearchTerms>& terms,
                              const BlockedTags& blocked) const {
    if (terms && !matchesAllTokens(record, terms->tokens))
        return false;
    const auto keywords = record.keywords();
    if (!baseKeywords_.empty()) {
        const bool found = std::any_of(keywords.begin(), keywords.end(), [&](const std::string& keyword) {
            const std::string lowered = lowercased(keyword);
            return std::any_of(baseKeywords_.begin(), baseKeywords_.end(), [&](const std::string& base) {
                // Matches the beginning of a keyword: the base "sun" accepts "Sunset" but not
                // "midsun".
                return lowered.starts_with(lowercased(base));
            });
        });
        if (!found)
            return false;
    }
    if (!currentCategories.empty()) {
        const auto category = record.categoryIdentifier();
        if (!category || !MarivoltCategory::fromRawValue(*category) ||
            !currentCategories.contains(*MarivoltCategory::fromRawValue(*category)))
            return false;
    }
    if (!currentResolutions.empty()) {
        const auto tier = record.resolutionTier();
        if (!tier || !MarivoltResolution::fromRawValue(*tier) ||
            !currentResolutions.contains(*MarivoltResolution::fromRawValue(*tier)))
            return false;
    }
    if (!currentFormats.empty()) {
        const auto ratio = record.aspectRatio();
        const MarivoltFormat format = ratio && *ratio >= CatalogService::ultrawideThreshold
                                          ? MarivoltFormat::ultrawide
                                          : MarivoltFormat::standard;
        if (!currentFormats.contains(format))
            return false;
    }
    if (!currentColors.empty()) {
        const auto colors = record.colors();
        const bool shared = std::any_of(colors.begin(), colors.end(), [&](const std::string& color) {
            const auto filter = FilterColor::fromRawValue(color);
            return filter && currentColors.contains(*filter);
        });
        if (!shared)
            return false;
    }
    if (!currentMotionLevels.empty()) {
        const auto motion = record.motionLevel();
        const auto level = motion ? motion_level::fromRawValue(*motion) : std::nullopt;
        if (!level || !currentMotionLevels.contains(*level))
            return false;
    }
    if (!blocked.empty()) {
        for (const auto& keyword : keywords) {
            // Compares whole keywords, unlike the base keywords above: blocking "car" leaves
            // "cartoon" visible.
            if (blocked.contains(lowercased(keyword)))
                return false;
        }
    }
    return true;
}

// Popularity decides first, except under mostRecent; then the newer date, then the record name. A
// missing date counts as the distant past and so comes last among equals, and the name gives
// records of equal rank a fixed order.
bool BrowseDataSource::precedesInSortOrder(const MarivoltRecord& a, const MarivoltRecord& b) const {
    if (currentSortOption != BrowseSortOption::mostRecent && a.popularityScore() != b.popularityScore())
        return a.popularityScore() > b.popularityScore();
    const auto past = platform::foundation::Date::distantPast();
    const auto aDate = a.creationDate().value_or(past), bDate = b.creationDate().value_or(past);
    if (aDate != bDate)
        return bDate < aDate;
    return a.recordID().recordName < b.recordID().recordName;
}

std::vector<MarivoltRecord> BrowseDataSource::rankedForSearch(std::vector<MarivoltRecord> records,
                                                              const std::optional<SearchTerms>& terms) const {
    if (!terms || terms->tokens.size() < 2)
        return records;
    // Each record scored once, not at every comparison.
    std::vector<int> scores;
    scores.reserve(records.size());
    for (const auto& record : records)
        scores.push_back(relevanceScore(record, terms->phrase, terms->tokens));
    // Sorts positions instead of records. Scores {3, 7, 7} give the order {1, 2, 0} when record 1
    // precedes record 2 in the chosen sort.
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (scores[a] != scores[b])
            return scores[a] > scores[b];
        return precedesInSortOrder(records[a], records[b]);
    });
    std::vector<MarivoltRecord> ranked;
    ranked.reserve(records.size());
    // Moved only once the sorting is over, since the comparison reads the records through their
    // positions.
    for (const std::size_t index : order)
        ranked.push_back(std::move(records[index]));
    return ranked;
}

// ---- analytics ----------------------------------------------------------------------------------

void BrowseDataSource::reportPendingSearch() {
    // A report whose query is no longer the current one is held back, so counts are not sent for
    // the wrong term.
    if (!pendingSearchReport_ || searchQuery_.get() != pendingSearchReport_)
        return;
    // Taken out as it is read, so further pages of the same search send no second event.
    const std::string term = *std::exchange(pendingSearchReport_, std::nullopt);
    const auto shown = static_cast<std::int64_t>(itemCount());
    trackEvent(MarivoltEvent::searched, MarivoltEventProperties{
                                            {MarivoltEventProperty::searchTerm, term},
                                            {MarivoltEventProperty::source, pendingSearchSource_},
                                            {MarivoltEventProperty::resultCount, shown},
                                            {MarivoltEventProperty::zeroResults, shown == 0},
                                            {MarivoltEventProperty::hasMore, hasMoreData_.get()},
                                        });
}

void BrowseDataSource::reportPendingFilterChange() {
    if (!pendingFilterReport_)
        return;
    const auto [filter, value] = *std::exchange(pendingFilterReport_, std::nullopt);
    // Counts the kinds of filter in use, not the values chosen: three categories and one colour
    // give 2.
    const std::int64_t active = !currentCategories.empty() + !currentResolutions.empty() +
                                !currentFormats.empty() + !currentColors.empty() +
                                !currentMotionLevels.empty();
    const auto shown = static_cast<std::int64_t>(itemCount());
    trackEvent(MarivoltEvent::browseFiltersChanged,
               MarivoltEventProperties{
                   {MarivoltEventProperty::filter, filter},
                   {MarivoltEventProperty::value, value},
                   {MarivoltEventProperty::activeFilters, active},
                   {MarivoltEventProperty::sort, currentSortOption.analyticsValue()},
                   {MarivoltEventProperty::resultCount, shown},
                   {MarivoltEventProperty::zeroResults, shown == 0},
                   {MarivoltEventProperty::hasMore, hasMoreData_.get()},
               });
}

} // namespace marivolt
