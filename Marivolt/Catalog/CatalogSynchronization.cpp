/*
 * Brings the manager's catalog up to date, trying the v3 feed first and the v2 cloud catalog when
 * the feed gives nothing. synchronizeCatalog guards against overlapping runs and publishes
 * progress and errors, while performCatalogSynchronization takes the decisions. For v2 it compares
 * the local and remote dates, then either keeps the stored catalog or loads the whole record graph
 * and replaces it on a background context. Published state is changed on the main executor, so the
 * coroutines return there after their waits.
 */
#include "Marivolt/Catalog/CatalogLog.hpp"
#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/Catalog/CatalogReplacement.hpp"
#include "Marivolt/Catalog/CatalogServiceAccess.hpp"
#include "Marivolt/Catalog/CatalogSyncError.hpp"
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/PagedRecordQueries.hpp"
#include "MarivoltKit/Records/CollectionShelfItems.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <cmath>
#include <ctime>

namespace marivolt {

namespace core = platform::core;
namespace cloud = platform::cloud;
using platform::foundation::Date;
using namespace catalog_log;

namespace {

std::string describe(std::exception_ptr error) {
    return CloudKitError::describe(std::move(error));
}

// The platform's default description of a date: "2026-12-27 01:46:06 +0000".
std::string describe(Date date) {
    // Rounds down rather than towards zero: -0.5 becomes -1, the last second of 1969, where a
    // plain cast would give 0.
    const auto seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm parts{};
    // Converted in UTC, which the fixed +0000 in the format relies on. The usual text has 25
    // characters, so it fits the buffer with its terminator.
    gmtime_r(&seconds, &parts);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return buffer;
}

std::string describe(const std::optional<Date>& date) {
    return date ? describe(*date) : "None";
}

// Whether the failure is the cloud's "no such record" (code 11).
bool isUnknownItem(const std::exception_ptr& error) {
    // An exception_ptr can be inspected only by throwing it again. The code may arrive as a
    // CloudKitError of that kind, as one wrapping a cloud error, or as a bare cloud error, and all
    // three are recognised.
    try {
        std::rethrow_exception(error);
    } catch (const CloudKitError& failure) {
        if (failure.kind() == CloudKitError::Kind::recordNotFound)
            return true;
        return failure.cloudError() && failure.cloudError()->code() == cloud::Error::Code::unknownItem;
    } catch (const cloud::Error& failure) {
        return failure.code() == cloud::Error::Code::unknownItem;
    } catch (...) {
    }
    return false;
}

// Every collection shelf of the catalog holds a payload that reads and fits its style.
bool collectionShelvesAreValid(Catalog& catalog) {
    // A catalog without pages passes, so the caller tests for pages separately. Sections that are
    // not shelves, and shelves whose style is missing or does not begin with "collection", are
    // passed over.
    for (const auto& page : catalog.pages()) {
        for (const auto& section : page->sections()) {
            auto shelf = std::dynamic_pointer_cast<ShelfSection>(section);
            if (!shelf)
                continue;
            const auto style = shelf->style();
            if (!style || !style->starts_with("collection"))
                continue;
            const auto items = shelf->items();
            if (!items)
                return false;
            try {
                // Reading and validating report a bad payload by throwing. It is turned into false
                // here so that damaged local data leads to a fresh fetch instead of ending the
                // synchronization.
                CollectionShelfItems::fromPayload(*items).validate(*style);
            } catch (const std::exception&) {
                return false;
            }
        }
    }
    return true;
}

// The replacement on the background context's own queue; the awaiting task resumes on its own.
core::Task<platform::store::ObjectID>
replaceOn(std::shared_ptr<platform::store::ManagedObjectContext> context, CatalogSnapshotGraph graph) {
    // replaceCatalog must run on the context's queue. The context and the graph are parameters
    // held by value, so they live in the coroutine while it is suspended.
    co_await core::resumeOn(context->executor());
    co_return replaceCatalog(graph.catalog, graph.pages, graph.sections, *context,
                             CatalogManager::catalogRecordNames());
}

} // namespace

core::Task<void> CatalogManager::synchronizeCatalog(bool force) {
    co_await core::resumeOnMain();
    // Nothing suspends between this test and setting the flag, and both happen on the main
    // executor, so two callers cannot both get through. The later one returns at once, without
    // waiting for the running synchronization or learning its result.
    if (isSyncingCatalog_.get()) {
        MARIVOLT_CATALOG_LOG(info, kSynchronize, "Catalog synchronization already in progress.");
        co_return;
    }
    isSyncingCatalog_.set(true);
    catalogSyncError_.set(nullptr);
    std::exception_ptr failure;
    try {
        co_await performCatalogSynchronization(force);
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch handler, and the state
        // below has to be changed on the main executor.
        failure = std::current_exception();
    }
    co_await core::resumeOnMain();
    if (failure) {
        // Set before the flag is cleared, so whoever sees the run end already finds its error.
        catalogSyncError_.set(failure);
        isSyncingCatalog_.set(false);
        std::rethrow_exception(failure);
    }
    isSyncingCatalog_.set(false);
}

core::Task<void> CatalogManager::performCatalogSynchronization(bool force) {
    MARIVOLT_CATALOG_LOG(info, kPerform, "Starting catalog synchronization...");
    // True means that a v3 catalog has been published, from the network or from the cache. The v2
    // steps below are then skipped, even for a forced run.
    if (co_await resolveDiscoverCatalogV3())
        co_return;

    auto local = co_await fetchLocalCatalog(false);
    const auto localDate = local ? local->modificationDate() : std::nullopt;

    // Stays empty when the record is missing or has no date. The dates then cannot match, and the
    // full fetch goes ahead.
    std::optional<Date> remoteDate;
    std::exception_ptr headerFailure;
    try {
        std::string name = activeCatalogRecordName;
        auto header = co_await fetchCatalogRecord(*catalogService_, std::move(name));
        if (header)
            remoteDate = header->modificationDate();
    } catch (...) {
        headerFailure = std::current_exception();
    }
    co_await core::resumeOnMain();
    if (headerFailure) {
        // A missing record is let through, as the full fetch reports it itself. Other failures
        // stop here, before the stored catalog is touched.
        if (!isUnknownItem(headerFailure)) {
            MARIVOLT_CATALOG_LOG(error, kPerform,
                                 "Error fetching remote catalog: " + describe(headerFailure) +
                                     ". Catalog sync aborted.");
            std::rethrow_exception(headerFailure);
        }
        MARIVOLT_CATALOG_LOG(warning, kPerform, "No active remote catalog record found during header fetch.");
    }

    // Skipping needs both dates, exactly equal, as well as pages and readable collection shelves.
    // Equality is tested rather than age: with a local date of 10:00 and a remote one of 09:00 the
    // catalog is still replaced.
    if (force) {
        MARIVOLT_CATALOG_LOG(info, kPerform, "Forced catalog sync requested. Proceeding with full fetch.");
    } else if (localDate && remoteDate && *localDate == *remoteDate && local && !local->pages().empty() &&
               collectionShelvesAreValid(*local)) {
        MARIVOLT_CATALOG_LOG(info, kPerform,
                             "Local catalog is current and has pages. Skipping sync. (Local: " +
                                 describe(*localDate) + ", Remote: " + describe(*remoteDate) + ").");
        // A catalog already published is left in place, so its observers are not disturbed by an
        // unchanged one.
        if (!catalog_.get())
            catalog_.set(local);
        co_return;
    }

    MARIVOLT_CATALOG_LOG(info, kPerform,
                         "Proceeding to full catalog fetch and replace. (Local date: " + describe(localDate) +
                             ", Remote date: " + describe(remoteDate) + ")");
    // Optional so that it outlives the try block. It is dereferenced only after the failure check
    // has shown that the fetch filled it.
    std::optional<CatalogSnapshotGraph> graph;
    std::exception_ptr failure;
    try {
        graph = co_await fetchRemoteCatalog();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await core::resumeOnMain();
    if (failure) {
        MARIVOLT_CATALOG_LOG(error, kPerform,
                             "Failed during CloudKit data fetching phase: " + describe(failure));
        std::rethrow_exception(failure);
    }
    // Caught apart from the fetch so that the log tells which phase failed.
    try {
        co_await updateCoreDataCatalog(std::move(*graph));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await core::resumeOnMain();
    if (failure) {
        MARIVOLT_CATALOG_LOG(error, kPerform, "Failed during Core Data update phase: " + describe(failure));
        std::rethrow_exception(failure);
    }
    MARIVOLT_CATALOG_LOG(info, kPerform, "Catalog synchronization completed successfully.");
}

// Loads the root record first, then lets CatalogSnapshotGraph::load collect the rest through the
// callback. Nothing is written to the store here, so a failure leaves the local catalog as it was.
core::Task<CatalogSnapshotGraph> CatalogManager::fetchRemoteCatalog() {
    std::string name = activeCatalogRecordName;
    auto root = co_await fetchCatalogRecord(*catalogService_, std::move(name));
    if (!root)
        throw CatalogSyncError(CatalogSyncError::Case::catalogNotFound);
    // The callback captures the database pointer rather than the manager.
    cloud::Database* database = database_;
    CatalogSnapshotGraph::Fetch fetch = [database](std::vector<cloud::RecordID> ids) {
        return fetchRecords(*database, std::move(ids), std::nullopt, CloudKitRequestPolicy::interactive, {});
    };
    auto graph = co_await CatalogSnapshotGraph::load(root->record(), fetch);
    co_await core::resumeOnMain();
    co_return graph;
}

core::Task<void> CatalogManager::updateCoreDataCatalog(CatalogSnapshotGraph graph) {
    // Counted now, because the graph is moved into the replacement before the log line is written.
    const auto pageCount = graph.pages.size();
    const auto sectionCount = graph.sections.size();
    auto background = library_->dataStore()->container()->newBackgroundContext();
    // Only the object ID is carried between the contexts. The catalog is looked up again in the
    // main one, which is where the published object has to belong.
    const auto id = co_await replaceOn(background, std::move(graph));
    co_await core::resumeOnMain();
    auto object = library_->dataStore()->context()->existingObject(id);
    auto saved = std::dynamic_pointer_cast<Catalog>(object);
    // Covers both an ID that finds no object and an object that is not a Catalog.
    if (!saved)
        throw CatalogSyncError(CatalogSyncError::Case::failedToCreateCatalog);
    catalog_.set(saved);
    MARIVOLT_CATALOG_LOG(info, kUpdate,
                         "Catalog sync completed: " + std::to_string(pageCount) + " pages, " +
                             std::to_string(sectionCount) + " sections");
}

// Publishes the resolved v3 catalog and returns true, or clears it and returns false to send the
// caller on to v2. Both fallbacks, to the cache and to v2, are logged and tracked with their stage
// and reason.
core::Task<bool> CatalogManager::resolveDiscoverCatalogV3() {
    using Kind = DiscoverCatalogV3Loader::Resolution::Kind;
    auto resolution = co_await discoverV3Loader_->resolve();
    co_await core::resumeOnMain();
    switch (resolution.kind) {
    case Kind::remote: {
        auto& outcome = *resolution.outcome;
        if (outcome.kind == DiscoverCatalogV3Loader::Outcome::Kind::updated)
            MARIVOLT_CATALOG_LOG(info, kResolve,
                                 "Discover catalog v3 updated to revision " +
                                     outcome.catalog.revision.substr(0, 12));
        // Handed over, not copied: the feed is large and nothing here reads it again.
        discoverCatalogV3_.set(std::move(outcome.catalog));
        co_return true;
    }
    // This kind carries a failure and a catalog together: the refresh went wrong, but an earlier
    // copy can still be shown.
    case Kind::cache: {
        const auto& failure = *resolution.failure;
        MARIVOLT_CATALOG_LOG(warning, kResolve,
                             "Discover catalog v3 refresh failed (" + failure.description() +
                                 "); using the last good local catalog");
        trackDiscoverV3Fallback(failure.stage(), failure.reason());
        discoverCatalogV3_.set(std::move(resolution.catalog));
        co_return true;
    }
    case Kind::unavailable:
        break;
    }
    const auto& failure = *resolution.failure;
    MARIVOLT_CATALOG_LOG(warning, kResolve,
                         "Discover catalog v3 unavailable (" + failure.description() +
                             "); using the v2 catalog");
    trackDiscoverV3Fallback(failure.stage(), failure.reason());
    // Cleared so that a v3 catalog from an earlier run does not remain published beside the v2
    // one.
    discoverCatalogV3_.set(std::nullopt);
    co_return false;
}

} // namespace marivolt
