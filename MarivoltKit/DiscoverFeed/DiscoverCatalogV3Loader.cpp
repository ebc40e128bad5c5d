/*
 * Keeps one feed in memory and on disk and brings it up to date from the network. resolve() calls
 * refresh(), which lets one performRefresh() run for all callers waiting at that time; it asks for
 * the manifest with the held entity tag, gets the sections through fetchSections(), assembles the
 * catalog, then writes the store and replaces cached_, in that order. When a refresh fails,
 * resolve() turns to readCachedState(), which reads the disk once and then answers from memory.
 * The public coroutines first hop to executor_, because cached_, hasReadCache_, inFlightRefresh_
 * and refreshCallCount_ have no lock.
 */
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Loader.hpp"

#include "MarivoltKit/DiscoverFeed/DiscoverFeedValidation.hpp"
#include "Platform/core/TaskGroup.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <algorithm>
#include <set>

namespace marivolt {

using platform::core::Task;
using platform::foundation::Data;
using Stage = DiscoverCatalogV3LoadError::Stage;
using namespace DiscoverCatalogV3;

namespace {

// The reason is built from the answer itself: a 404 gives "http_404", and an answer that is not
// HTTP has no status worth quoting, so it gives "non_http".
DiscoverCatalogV3LoadError statusFailure(Stage stage, const platform::net::URLResponse& response) {
    if (!response.isHTTP)
        return {stage, "non_http"};
    return {stage, "http_" + std::to_string(response.statusCode)};
}

} // namespace

std::shared_ptr<DiscoverCatalogV3Loader>
DiscoverCatalogV3Loader::make(DiscoverCatalogV3Endpoint endpoint, DiscoverCatalogV3Store store,
                              DiscoverCatalogV3Transport::Fetch fetch, std::int64_t sectionConcurrency) {
    // The constructor is private, so make_shared cannot reach it. Ownership by a shared_ptr is
    // required, since the coroutines call shared_from_this().
    return std::shared_ptr<DiscoverCatalogV3Loader>(new DiscoverCatalogV3Loader(
        std::move(endpoint), std::move(store), std::move(fetch), sectionConcurrency));
}

// The concurrency is raised to at least 1 because fetchSections() casts it to an unsigned width: 0
// would start no task, and -1 would become a huge number and start them all at once.
DiscoverCatalogV3Loader::DiscoverCatalogV3Loader(DiscoverCatalogV3Endpoint endpoint,
                                                 DiscoverCatalogV3Store store,
                                                 DiscoverCatalogV3Transport::Fetch fetch,
                                                 std::int64_t sectionConcurrency)
    : endpoint_(std::move(endpoint)),
      store_(std::make_shared<const DiscoverCatalogV3Store>(std::move(store))), fetch_(std::move(fetch)),
      sectionConcurrency_(std::max<std::int64_t>(sectionConcurrency, 1)),
      executor_(platform::core::SerialExecutor::make("DiscoverCatalogV3Loader")) {}

std::optional<DiscoverCatalogV3Loader::CachedState> DiscoverCatalogV3Loader::readCachedState() {
    if (hasReadCache_)
        return cached_;
    // Set before the read, so the disk is tried once even if the read throws: the first caller
    // gets the error, later ones get an empty cached_ until a refresh fills it.
    hasReadCache_ = true;
    auto pointer = store_->readPointer();
    if (!pointer)
        return std::nullopt;
    auto manifest = store_->readManifest(pointer->revision);
    // A manifest is named by the digest of its bytes, so hashing them again detects a file that
    // was altered or cut short. A missing file and a wrong digest give the same reason.
    if (!manifest || sha256Hex(*manifest) != pointer->revision)
        throw DiscoverCatalogV3LoadError(Stage::cache, "manifest_missing");
    try {
        const Manifest decoded = decodeManifest(*manifest);
        SectionDocuments sections;
        for (const auto& entry : decoded.supportedSectionEntries()) {
            // Two entries may share a digest, and one copy of the document serves both.
            if (sections.contains(entry.sha256))
                continue;
            // A section that cannot be read is left out of the map, and Catalog::make is given
            // what was found.
            if (auto bytes = store_->readSection(entry.sha256))
                sections.emplace(entry.sha256, std::move(*bytes));
        }
        cached_ = CachedState{Catalog::make(*manifest, sections), pointer->etag};
    } catch (...) {
        throw DiscoverCatalogV3LoadError::from(Stage::cache, std::current_exception());
    }
    return cached_;
}

// The self copy keeps the loader alive while the coroutine is suspended, even if the caller drops
// its own pointer. The other public coroutines do the same.
Task<std::optional<DiscoverCatalogV3Loader::CachedState>> DiscoverCatalogV3Loader::loadCachedState() {
    auto self = shared_from_this();
    co_await platform::core::resumeOn(*executor_);
    co_return readCachedState();
}

Task<std::optional<Catalog>> DiscoverCatalogV3Loader::cachedCatalog() {
    auto self = shared_from_this();
    co_await platform::core::resumeOn(*executor_);
    try {
        if (auto state = readCachedState())
            co_return state->catalog;
    } catch (...) {
    }
    co_return std::nullopt;
}

Task<std::int64_t> DiscoverCatalogV3Loader::refreshCallCount() {
    auto self = shared_from_this();
    co_await platform::core::resumeOn(*executor_);
    co_return refreshCallCount_;
}

Task<DiscoverCatalogV3Loader::Outcome> DiscoverCatalogV3Loader::refresh() {
    auto self = shared_from_this();
    co_await platform::core::resumeOn(*executor_);
    // Counts calls, not network refreshes: three overlapping callers add 3 while performRefresh()
    // runs once.
    ++refreshCallCount_;
    if (inFlightRefresh_) {
        // The handle is copied before waiting because the caller that started the refresh resets
        // inFlightRefresh_ when it ends.
        auto joined = *inFlightRefresh_;
        co_return co_await joined.value();
    }
    // A task of its own, not a child of this caller: cancelling one caller leaves the refresh
    // running for the others who joined it.
    auto run = [self]() -> Task<Outcome> {
        co_await platform::core::resumeOn(*self->executor_);
        co_return co_await self->performRefresh();
    };
    auto handle = platform::core::spawn(*executor_, run);
    inFlightRefresh_ = handle;
    // The failure is kept instead of thrown at once, so that inFlightRefresh_ is cleared on both
    // paths. Left set, it would make every later call join a finished refresh and get its old
    // result.
    std::exception_ptr failure;
    std::optional<Outcome> outcome;
    try {
        outcome = co_await handle.value();
    } catch (...) {
        failure = std::current_exception();
    }
    inFlightRefresh_.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*outcome);
}

Task<DiscoverCatalogV3Loader::Outcome> DiscoverCatalogV3Loader::performRefresh() {
    // An unreadable cache counts as no cache here: the request then goes out without a tag and
    // asks for the whole manifest.
    std::optional<CachedState> held;
    try {
        held = readCachedState();
    } catch (...) {
    }
    auto request = DiscoverCatalogV3Transport::manifestRequest(endpoint_, held ? held->etag : std::nullopt);
    // Read now because the request is moved into fetch_ below.
    const bool conditional = request.value("If-None-Match").has_value();

    DiscoverCatalogV3Transport::Result answer;
    std::exception_ptr fetchFailure;
    try {
        answer = co_await fetch_(std::move(request), DiscoverCatalogV3Transport::manifestLimit);
    } catch (...) {
        fetchFailure = std::current_exception();
    }
    if (fetchFailure)
        throw DiscoverCatalogV3LoadError::transportFailure(Stage::manifest, fetchFailure);
    auto& [body, response] = answer;

    // A 304 means something only if a tag was sent and there is a feed to return. Otherwise it
    // drops to the status check and fails as "http_304".
    if (response.isHTTP && response.statusCode == 304 && conditional && held)
        co_return Outcome{Outcome::Kind::notModified, held->catalog};
    if (!response.isHTTP || response.statusCode != 200)
        throw statusFailure(Stage::manifest, response);
    // Checked here as well, since fetch_ is supplied from outside and may not enforce the limit it
    // is given.
    if (body.size() > static_cast<std::size_t>(DiscoverCatalogV3Transport::manifestLimit))
        throw DiscoverCatalogV3LoadError(Stage::manifest, "manifest.size");
    const std::optional<std::string> etag = response.value("ETag");

    const std::string revision = sha256Hex(body);
    // A 200 can still carry the bytes already held. Equal digests mean an equal manifest, so no
    // section is fetched and at most the tag is renewed.
    if (held && held->catalog.revision == revision) {
        if (etag != held->etag) {
            try {
                // A failed write is tolerated: the feed on disk is still the right one, and the
                // new tag is used from memory.
                store_->writePointer(revision, etag);
            } catch (...) {
            }
            cached_->etag = etag;
        }
        co_return Outcome{Outcome::Kind::notModified, held->catalog};
    }

    Manifest manifest;
    try {
        manifest = decodeManifest(body);
    } catch (...) {
        throw DiscoverCatalogV3LoadError::from(Stage::manifest, std::current_exception());
    }
    auto sections = co_await fetchSections(manifest.supportedSectionEntries());
    std::optional<Catalog> catalog;
    try {
        catalog = Catalog::make(body, sections);
    } catch (...) {
        throw DiscoverCatalogV3LoadError::from(Stage::section, std::current_exception());
    }
    // Nothing names the new manifest on disk until the whole catalog has been assembled. If this
    // write fails, cached_ still holds the previous feed.
    try {
        store_->writeManifest(body, revision, etag);
    } catch (...) {
        throw DiscoverCatalogV3LoadError(Stage::store, "write");
    }
    std::set<std::string> kept;
    // Takes all of the manifest's sections, not just the supported entries that were fetched.
    for (const auto& entry : manifest.sections)
        kept.insert(entry.sha256);
    // Pruning comes after the pointer has moved. Done earlier, a stop in between could leave the
    // old pointer naming deleted files.
    store_->prune(revision, kept);

    cached_ = CachedState{*catalog, etag};
    hasReadCache_ = true;
    co_return Outcome{Outcome::Kind::updated, std::move(*catalog)};
}

Task<SectionDocuments> DiscoverCatalogV3Loader::fetchSections(const std::vector<SectionEntry>& entries) {
    SectionDocuments result;
    std::vector<SectionEntry> toFetch;
    std::set<std::string> seen;
    for (const auto& entry : entries) {
        if (!seen.insert(entry.sha256).second)
            continue;
        if (DiscoverCatalogV3Store::isValidName(entry.sha256)) {
            if (auto stored = store_->readSection(entry.sha256)) {
                try {
                    // A stored section is checked against its entry again, and one that fails
                    // validation is fetched anew and overwritten.
                    verifySectionBody(*stored, entry);
                    result.emplace(entry.sha256, std::move(*stored));
                    continue;
                } catch (const ValidationError&) {
                }
            }
        }
        toFetch.push_back(entry);
    }
    if (toFetch.empty())
        co_return result;

    using Arrived = std::pair<std::string, Data>;
    // The group takes on this task's cancellation, so cancelling the refresh reaches the section
    // downloads too.
    platform::core::TaskGroup<Arrived> group(platform::core::ThreadPool::shared(),
                                             co_await platform::core::currentCancellation());
    // The tasks run on the shared pool, so they capture these copies and not this, which keeps
    // them away from the state that belongs to executor_.
    auto store = store_;
    auto fetch = fetch_;
    auto endpoint = endpoint_;
    std::size_t nextIndex = 0;
    auto startNext = [&] {
        SectionEntry entry = toFetch[nextIndex++];
        group.addTask([store, fetch, endpoint, entry]() -> Task<Arrived> {
            auto request = DiscoverCatalogV3Transport::sectionRequest(endpoint, entry.sha256);
            // The entry's own size is the limit, but a manifest cannot raise it above the ceiling.
            const std::int64_t limit = std::min(entry.bytes, DiscoverCatalogV3Transport::sectionLimitCeiling);
            DiscoverCatalogV3Transport::Result answer;
            std::exception_ptr failure;
            try {
                answer = co_await fetch(std::move(request), limit);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure)
                throw DiscoverCatalogV3LoadError::transportFailure(Stage::section, failure);
            if (!answer.second.isHTTP || answer.second.statusCode != 200)
                throw statusFailure(Stage::section, answer.second);
            try {
                verifySectionBody(answer.first, entry);
            } catch (...) {
                throw DiscoverCatalogV3LoadError::from(Stage::section, std::current_exception());
            }
            try {
                // A failed write does not fail the section, whose bytes are returned in memory for
                // this refresh.
                store->writeSection(answer.first, entry.sha256);
            } catch (...) {
            }
            co_return Arrived{entry.sha256, std::move(answer.first)};
        });
    };
    const auto width = static_cast<std::size_t>(sectionConcurrency_);
    // Fills the window, after which each arrival starts one more. With 5 sections and a width of
    // 2, sections 0 and 1 start here and 2, 3 and 4 follow as earlier ones finish.
    while (nextIndex < toFetch.size() && nextIndex < width)
        startNext();

    std::exception_ptr failure;
    for (;;) {
        std::optional<Arrived> arrived;
        try {
            arrived = co_await group.next();
        } catch (...) {
            failure = std::current_exception();
            break;
        }
        if (!arrived)
            break;
        result.insert_or_assign(std::move(arrived->first), std::move(arrived->second));
        if (nextIndex < toFetch.size())
            startNext();
    }
    if (failure) {
        // The first failure decides; the others still running are stopped and waited for.
        group.cancelAll();
        // Ends when next() has nothing left to give; errors from the remaining tasks are dropped
        // in favour of the first.
        for (;;) {
            try {
                auto rest = co_await group.next();
                if (!rest)
                    break;
            } catch (...) {
            }
        }
        std::rethrow_exception(failure);
    }
    co_return result;
}

// Turns each failure of refresh() into a value. The reason is kept in failure and returned with
// either the cached feed or the unavailable answer, so the caller can tell why the feed is not
// fresh.
Task<DiscoverCatalogV3Loader::Resolution> DiscoverCatalogV3Loader::resolve() {
    auto self = shared_from_this();
    co_await platform::core::resumeOn(*executor_);
    std::optional<DiscoverCatalogV3LoadError> failure;
    try {
        Outcome outcome = co_await refresh();
        co_return Resolution{Resolution::Kind::remote, std::move(outcome), std::nullopt, std::nullopt};
    } catch (const DiscoverCatalogV3LoadError& error) {
        failure = error;
    } catch (...) {
        failure = DiscoverCatalogV3LoadError(Stage::manifest, "unknown");
    }
    std::optional<CachedState> state;
    try {
        state = readCachedState();
    } catch (...) {
    }
    if (state)
        co_return Resolution{Resolution::Kind::cache, std::nullopt, state->catalog, failure};
    co_return Resolution{Resolution::Kind::unavailable, std::nullopt, std::nullopt, failure};
}

} // namespace marivolt
