/*
 * Fetches the records behind collection artwork once per source and shares them between the
 * catalog and the open collections. Callers report the collections they use; replan merges these
 * into signatures_, gives changed sources a new generation, discards their results and has
 * startBatch fetch them again. completeBatch files what arrives in validations_, and
 * recordForSource answers from there or waits for the pending batch. A source has to be registered
 * by such a report before recordForSource gives a record for it. Tokens and generations keep late
 * answers of an earlier plan out.
 */
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionArtworkSources.hpp"

#include <chrono>

namespace marivolt {

namespace core = platform::core;
using UUID = platform::foundation::UUID;

std::optional<DiscoverCollectionArtworkSources::SourceSnapshot>
DiscoverCollectionArtworkSources::SourceSnapshot::of(const DiscoverCollection& collection) {
    // Without prepared artwork and a source id there is nothing to fetch; callers skip the empty
    // result, so such a collection registers no source.
    if (!collection.usesPreparedArtwork || !collection.artworkSourceID || collection.artworkSourceID->empty())
        return std::nullopt;
    return SourceSnapshot{collection.recordID, *collection.artworkSourceID, collection.thumbnailID,
                          collection.largeThumbnailID};
}

DiscoverCollectionArtworkSources& DiscoverCollectionArtworkSources::shared() {
    // Allocated and not deleted, so no destructor runs at exit while tasks may still refer to the
    // object. A result counts as fresh for 60 seconds.
    static auto* instance =
        new std::shared_ptr<DiscoverCollectionArtworkSources>(make(60, core::defaultClock()));
    return **instance;
}

// Shared ownership is required: startBatch and recordForSource call weak_from_this and
// shared_from_this, which need an owning shared_ptr.
std::shared_ptr<DiscoverCollectionArtworkSources>
DiscoverCollectionArtworkSources::make(double lifetime, core::Clock& clock, DiscoverRecordLoader loader) {
    return std::shared_ptr<DiscoverCollectionArtworkSources>(
        new DiscoverCollectionArtworkSources(lifetime, clock, std::move(loader)));
}

DiscoverCollectionArtworkSources::DiscoverCollectionArtworkSources(double lifetime, core::Clock& clock,
                                                                   DiscoverRecordLoader loader)
    : loader_(loader ? std::move(loader) : defaultSourceRecordLoader()),
      lifetime_(std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(lifetime))),
      clock_(clock) {}

// Registered states are held strongly, the others by weak_ptr, so whoever asked before a source
// was registered shares the object that replan later updates. Expired entries are swept when a new
// state is made.
std::shared_ptr<DiscoverCollectionArtworkSourceState>
DiscoverCollectionArtworkSources::state(const std::string& sourceID) {
    if (auto held = states_.find(sourceID); held != states_.end())
        return held->second;
    if (auto observed = observedStates_.find(sourceID); observed != observedStates_.end())
        if (auto alive = observed->second.lock())
            return alive;
    auto made = std::make_shared<State>(unregisteredGeneration_);
    std::erase_if(observedStates_, [](const auto& entry) { return entry.second.expired(); });
    observedStates_[sourceID] = made;
    return made;
}

void DiscoverCollectionArtworkSources::updateCatalogSources(
    const std::vector<DiscoverCollection>& collections) {
    catalogSources_.clear();
    for (const auto& collection : collections)
        if (auto snapshot = SourceSnapshot::of(collection))
            catalogSources_.insert(std::move(*snapshot));
    replan();
}

// Replaces the set of one owner and leaves the others alone. A source stays registered while
// another owner or the catalog still lists it.
void DiscoverCollectionArtworkSources::setOpenCollections(const std::vector<DiscoverCollection>& collections,
                                                          const UUID& owner) {
    std::set<SourceSnapshot> snapshots;
    for (const auto& collection : collections)
        if (auto snapshot = SourceSnapshot::of(collection))
            snapshots.insert(std::move(*snapshot));
    openSources_[owner] = std::move(snapshots);
    replan();
}

void DiscoverCollectionArtworkSources::removeOpenCollections(const UUID& owner) {
    openSources_.erase(owner);
    replan();
}

void DiscoverCollectionArtworkSources::replan() {
    Signatures next;
    for (const auto& snapshot : catalogSources_)
        next[snapshot.sourceID].insert(snapshot);
    for (const auto& [owner, snapshots] : openSources_)
        for (const auto& snapshot : snapshots)
            next[snapshot.sourceID].insert(snapshot);

    // Going from {a, b} to {b, c} with b's snapshots equal gives changed = {a, c}; b keeps its
    // result and its running fetch.
    std::set<std::string> changed;
    for (const auto& [id, snapshots] : signatures_) {
        auto now = next.find(id);
        if (now == next.end() || now->second != snapshots)
            changed.insert(id);
    }
    for (const auto& [id, snapshots] : next)
        if (!signatures_.contains(id))
            changed.insert(id);
    if (changed.empty())
        return;

    signatures_ = std::move(next);
    generation_ = UUID();
    std::map<UUID, core::TaskHandle<DiscoverRecordsByName>> superseded;
    for (const auto& id : changed) {
        validations_.erase(id);
        if (auto pending = pending_.find(id); pending != pending_.end()) {
            superseded.emplace(pending->second.batchID, pending->second.task);
            pending_.erase(pending);
        }
        // Looked up before states_ changes, so that holders of the state see the new generation
        // even when the source is being dropped.
        auto sourceState = state(id);
        sourceState->setGeneration(UUID());
        if (signatures_.contains(id))
            states_[id] = sourceState;
        else
            states_.erase(id);
    }
    // A batch can serve several sources. If a batch for a and b loses a, b still waits on it, so
    // the task runs on and a's part is discarded by token.
    for (const auto& [batchID, task] : superseded) {
        bool stillWanted = false;
        for (const auto& [id, pending] : pending_)
            stillWanted = stillWanted || pending.batchID == batchID;
        if (!stillWanted)
            task.cancel();
    }
    std::vector<std::string> toFetch;
    for (const auto& id : changed) // a std::set: ascending order
        if (signatures_.contains(id))
            toFetch.push_back(id);
    startBatch(toFetch);
}

void DiscoverCollectionArtworkSources::startBatch(const std::vector<std::string>& sourceIDs) {
    if (sourceIDs.empty())
        return;
    const UUID batchID;
    std::map<std::string, UUID> tokens;
    for (const auto& id : sourceIDs)
        tokens.emplace(id, UUID());
    // The weak reference lets the object go during a fetch; the loader is copied in because the
    // pages then load without it.
    std::weak_ptr<DiscoverCollectionArtworkSources> weak = weak_from_this();
    auto task =
        core::spawnOnMain([weak, loader = loader_, sourceIDs, tokens]() -> core::Task<DiscoverRecordsByName> {
            DiscoverRecordsByName result;
            // Cancellation is checked before each page and once more before the results are handed
            // over; a batch found cancelled stores nothing.
            for (std::size_t start = 0; start < sourceIDs.size(); start += kPageSize) {
                if (co_await core::taskIsCancelled())
                    co_return DiscoverRecordsByName{};
                const auto end = std::min(sourceIDs.size(), start + kPageSize);
                std::vector<std::string> page(sourceIDs.begin() + std::ptrdiff_t(start),
                                              sourceIDs.begin() + std::ptrdiff_t(end));
                std::optional<DiscoverRecordsByName> fetched;
                try {
                    fetched = co_await loader(page);
                } catch (...) {
                    // A failed page leaves its sources without a record; the others go on.
                }
                if (!fetched)
                    continue;
                for (const auto& id : page) {
                    auto found = fetched->find(id);
                    if (found != fetched->end() && found->second.recordID().recordName == id)
                        result.insert_or_assign(id, found->second);
                }
            }
            if (co_await core::taskIsCancelled())
                co_return DiscoverRecordsByName{};
            if (auto self = weak.lock())
                self->completeBatch(result, tokens);
            co_return result;
        });
    for (const auto& id : sourceIDs)
        pending_.insert_or_assign(id, Pending{tokens.at(id), batchID, task});
}

void DiscoverCollectionArtworkSources::completeBatch(const DiscoverRecordsByName& result,
                                                     const std::map<std::string, UUID>& tokens) {
    const auto now = clock_.now();
    for (const auto& [id, token] : tokens) {
        auto pending = pending_.find(id);
        if (pending == pending_.end() || pending->second.token != token)
            continue; // superseded by a re-plan or a newer fetch
        auto found = result.find(id);
        // An absent record is stored too, as an answer of nothing, so a failed or unknown source
        // is not asked for again until its lifetime has run out or its snapshots change.
        validations_.insert_or_assign(
            id,
            Validation{found == result.end() ? std::nullopt : std::optional<MarivoltRecord>(found->second),
                       now});
        pending_.erase(pending);
    }
}

// A result whose age equals lifetime_ is already stale.
bool DiscoverCollectionArtworkSources::isFresh(const std::string& sourceID) const {
    auto found = validations_.find(sourceID);
    return found != validations_.end() && clock_.now() - found->second.completedAt < lifetime_;
}

core::Task<std::optional<MarivoltRecord>>
DiscoverCollectionArtworkSources::recordForSource(std::string sourceID) {
    // Keeps the object alive across the suspensions below.
    auto self = shared_from_this();
    if (!signatures_.contains(sourceID))
        co_return std::nullopt;
    if (co_await core::taskIsCancelled())
        co_return std::nullopt;
    if (isFresh(sourceID))
        co_return validations_.at(sourceID).record;
    // One stale source brings every other due source into the same batch, which saves requests
    // when many sources are asked for in turn.
    if (!pending_.contains(sourceID)) {
        std::vector<std::string> due;
        for (const auto& [id, snapshots] : signatures_) // ascending order
            if (!pending_.contains(id) && !isFresh(id))
                due.push_back(id);
        startBatch(due);
    }
    auto pending = pending_.find(sourceID);
    auto held = states_.find(sourceID);
    if (pending == pending_.end() || held == states_.end())
        co_return std::nullopt;
    // Copied before waiting, because a replan during the wait can erase the map entries behind the
    // iterators.
    auto sourceState = held->second;
    const UUID noted = sourceState->generation();
    auto task = pending->second.task;
    co_await task.value();
    if ((co_await core::taskIsCancelled()) || task.isCancelled())
        co_return std::nullopt;
    // The source may have been dropped or planned again meanwhile; a different state or generation
    // means the answer belongs to an earlier plan.
    held = states_.find(sourceID);
    if (held == states_.end() || held->second != sourceState || sourceState->generation() != noted)
        co_return std::nullopt;
    if (!isFresh(sourceID))
        co_return std::nullopt;
    co_return validations_.at(sourceID).record;
}

} // namespace marivolt
