/*
 * Gathers candidate wallpapers, publishes the ranked list and routes taps on it. loadIfNeeded()
 * either publishes the initial items directly or spawns search(), which adds query results to
 * them; both paths end in publish(). Candidates are told apart by record name, with the
 * wallpaper's own name entered first so that it can never become one. open() later reads the
 * published list to build the pager, relying on the record archived in each item.
 */
#include "Marivolt/WallpaperDetail/Related/RelatedMarivoltsViewModel.hpp"

#include "Marivolt/Shell/BrowserRoute.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/foundation/TextCase.hpp"

#include <unordered_set>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;

RelatedMarivoltsViewModel::Services RelatedMarivoltsViewModel::Services::shared() {
    // The database is a plain pointer that the model does not own, so it must outlive the model
    // and its tasks.
    return {&CloudKitManager::shared().database(), AppServices::shared()->router()};
}

std::shared_ptr<RelatedMarivoltsViewModel>
RelatedMarivoltsViewModel::make(MarivoltRecord marivolt, std::vector<MarivoltCatalogItem> initialItems,
                                Services services) {
    // The constructor is private, which rules out std::make_shared. The object must still be held
    // by a shared_ptr, since weak_from_this() would otherwise yield an empty pointer and the
    // search would end at once.
    return std::shared_ptr<RelatedMarivoltsViewModel>(
        new RelatedMarivoltsViewModel(std::move(marivolt), std::move(initialItems), std::move(services)));
}

RelatedMarivoltsViewModel::RelatedMarivoltsViewModel(MarivoltRecord marivolt,
                                                     std::vector<MarivoltCatalogItem> initialItems,
                                                     Services services)
    : marivolt_(std::move(marivolt)), services_(std::move(services)) {
    // The wallpaper itself and repeated ids are dropped, and at most 80 items are kept.
    std::unordered_set<std::string> seen{marivolt_.recordID().recordName};
    for (auto& item : initialItems) {
        // insert() reports true only for a new id, so the first of several repeats wins and the
        // order is kept. The size is tested right after the push, so the 80th item is still
        // stored.
        if (seen.insert(item.marivoltId).second) {
            initialItems_.push_back(std::move(item));
            if (initialItems_.size() == maximumInitialItems) {
                break;
            }
        }
    }
    const auto keywords = normalizedKeywords(marivolt_.keywords());
    keywordSet_ = std::set<std::string>(keywords.begin(), keywords.end());
    titleWords_ = titleWords(marivolt_.title().value_or(std::string()));
}

RelatedMarivoltsViewModel::~RelatedMarivoltsViewModel() {
    // There is no task if loading never started or needed no search.
    if (loadTask_) {
        loadTask_->cancel();
    }
}

MarivoltCatalogItem RelatedMarivoltsViewModel::catalogItem(const MarivoltRecord& record) {
    MarivoltCatalogItem item;
    item.marivoltId = record.recordID().recordName;
    if (auto thumbnail = record.thumbnail()) {
        item.thumbnailId = thumbnail->recordID.recordName;
    }
    item.title = record.title().value_or(std::string());
    item.version = record.version();
    if (auto preview = record.preview()) {
        item.previewId = preview->recordID.recordName;
    }
    // The archive lets makeRecord() rebuild the record later, so open() can show the item without
    // fetching it.
    item.recordData = cloud::RecordArchive::archive(*record.record());
    return item;
}

std::vector<RelatedMarivoltsViewModel::RelatedCandidate>
RelatedMarivoltsViewModel::initialCandidates() const {
    std::vector<RelatedCandidate> candidates;
    candidates.reserve(initialItems_.size());
    for (std::size_t i = 0; i < initialItems_.size(); ++i) {
        // The index counts positions after duplicates were dropped, and the score's position part
        // is based on it.
        candidates.push_back({initialItems_[i], initialItems_[i].makeRecord(), i});
    }
    return candidates;
}

void RelatedMarivoltsViewModel::publish(std::vector<RelatedCandidate> candidates) {
    // Items go first: setting the flag first could let the view see a finished, empty model and
    // drop the section.
    items = rankedItems(std::move(candidates));
    hasFinishedLoading = true;
}

void RelatedMarivoltsViewModel::loadIfNeeded() {
    if (hasLoaded_) {
        return;
    }
    // Set before any work, so a call made while the search is still running cannot start a second
    // one.
    hasLoaded_ = true;
    auto keywords = searchKeywords(marivolt_);
    if (keywords.empty()) {
        publish(initialCandidates());
        return;
    }
    std::weak_ptr<RelatedMarivoltsViewModel> weak = weak_from_this();
    loadTask_ = core::spawnOnMain([weak, keywords = std::move(keywords)]() -> core::Task<void> {
        // The model may have been released between the spawn and the task's first run.
        if (weak.expired()) {
            co_return;
        }
        auto searching = search(weak, keywords);
        co_await std::move(searching);
    });
}

core::Task<void> RelatedMarivoltsViewModel::loadRelated(std::vector<std::string> keywords) {
    return search(weak_from_this(), std::move(keywords));
}

// Holds the model only between its awaits, so releasing the model (which cancels this task) is
// never kept waiting for a page.
core::Task<void> RelatedMarivoltsViewModel::search(std::weak_ptr<RelatedMarivoltsViewModel> weak,
                                                   std::vector<std::string> keywords) {
    cloud::Database* database = nullptr;
    std::unordered_set<std::string> seen;
    std::vector<RelatedCandidate> candidates;
    if (auto self = weak.lock()) {
        // The pointer is copied out so that requests can run while no strong reference to the
        // model is held.
        database = self->services_.database;
        seen.insert(self->marivolt_.recordID().recordName);
        for (auto& candidate : self->initialCandidates()) {
            if (seen.insert(candidate.item.marivoltId).second) {
                candidates.push_back(std::move(candidate));
            }
        }
    } else {
        co_return;
    }
    const auto policy = CloudKitRequestPolicy::interactive;
    // Named: g++ 12 destroys a temporary of a co_await expression twice.
    const std::optional<cloud::ZoneID> defaultZone;
    const cloud::DesiredKeys allKeys;
    bool full = false;
    for (const auto& keyword : keywords) {
        if (full) {
            break;
        }
        // A failed request moves on to the next keyword, so this check is what stops a cancelled
        // task from sending another query.
        if (co_await core::taskIsCancelled()) {
            co_return;
        }
        // The match is on prefixes: "tid" would find records with the keyword "tide" as well as
        // "tidal".
        cloud::Query query(
            recordType,
            cloud::Predicate::fromFormat("ANY keywords BEGINSWITH %@",
                                         {cloud::FieldValue(platform::foundation::lowercased(keyword))}),
            {cloud::SortDescriptor{"popularityScore", false}});
        std::optional<cloud::QueryResponse> page;
        try {
            auto request = records(*database, std::move(query), defaultZone, allKeys, pageSize, policy);
            page = co_await std::move(request);
        } catch (...) {
            continue; // this keyword's search ends; the next one is tried
        }
        while (page) {
            for (const auto& [id, result] : page->matchResults) {
                // Each match carries its own result, so one failed record does not end the page.
                if (!result.succeeded()) {
                    continue;
                }
                MarivoltRecord record(result.record);
                if (!record.thumbnail()) {
                    continue;
                }
                if (seen.insert(record.recordID().recordName).second) {
                    // Found records have no source position and so earn no position score.
                    candidates.push_back({catalogItem(record), record, std::nullopt});
                }
            }
            // The cap is tested after a whole page, so it can be passed: 80 initial items grow to
            // 104, then 128, and the search stops there without trimming. The flag also ends the
            // keyword loop.
            if (candidates.size() >= candidateCap) {
                full = true;
                break;
            }
            if (!page->cursor) {
                break;
            }
            if (co_await core::taskIsCancelled()) {
                co_return;
            }
            // The cursor lives inside the page and must be copied before the reset. With the page
            // cleared, a failed request leaves it empty and ends this keyword, while the
            // candidates found so far stay.
            auto cursor = *page->cursor;
            page.reset();
            try {
                auto request = records(*database, std::move(cursor), allKeys, pageSize, policy);
                page = co_await std::move(request);
            } catch (...) {
                page.reset();
            }
        }
    }
    // Cancellation may arrive during the last request; without this check a partial list could be
    // published.
    if (co_await core::taskIsCancelled()) {
        co_return;
    }
    if (auto self = weak.lock()) {
        self->publish(std::move(candidates));
    }
}

void RelatedMarivoltsViewModel::open(const MarivoltCatalogItem& item) {
    auto router = services_.router;
    auto record = item.makeRecord();
    if (!record) {
        cloud::Database* database = services_.database;
        // The item is only a reference and may be gone when the task runs, so its id is copied.
        // The task captures nothing of the model, and its handle is not stored, so the
        // destructor's cancel does not reach it.
        const std::string id = item.marivoltId;
        core::spawnOnMain([database, router, id]() -> core::Task<void> {
            try {
                // Named: g++ 12 destroys a temporary of a co_await expression twice.
                const cloud::RecordID recordID(id);
                auto fetching = marivolt::record(*database, recordID, CloudKitRequestPolicy::interactive);
                auto fetched = co_await std::move(fetching);
                if (auto wallpaper = MarivoltRecord::make(fetched); wallpaper && router) {
                    router->replaceTop(BrowserRoute::marivoltDetail(*wallpaper));
                }
            } catch (...) {
                // Nothing opens when the record cannot be fetched.
            }
        });
        return;
    }
    if (!router) {
        return;
    }
    std::vector<MarivoltRecord> shown;
    // Keeps the ranked order but leaves out items without a usable record.
    for (const auto& each : items.get()) {
        if (auto unarchived = each.makeRecord()) {
            shown.push_back(std::move(*unarchived));
        }
    }
    if (shown.size() < 2) {
        router->replaceTop(BrowserRoute::marivoltDetail(*record));
        return;
    }
    // The selection is given by name because positions can shift: if the first of three items has
    // no record, the third one is at index 1 here.
    router->replaceTop(BrowserRoute::marivoltDetailSequence(
        MarivoltDetailSequence(std::move(shown), record->recordID().recordName)));
}

} // namespace marivolt
