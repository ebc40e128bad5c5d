#pragma once

// Which prepared-artwork sources are on screen, and their wallpaper records. A collection with
// prepared artwork shows a cover made from one of its wallpapers (its artwork source); before a
// cover is shown, that wallpaper's record must be known and its keywords checked. The registry
// collects the sources of the Discover catalog's collections and of every page that shows
// collections (each under an owner identifier of its own), fetches their records in batches of 50
// names, keeps each answer for `lifetime` seconds, and gives every source an observable state
// whose generation changes whenever the source's registration changes, so that covers made from
// it are made again.
//
// Main executor only. Batch tasks hold the registry weakly; a batch is shared by all sources
// fetched together and is cancelled only when none of them still waits for it.

#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionRecords.hpp"
#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/reactive/Published.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

// The registration of one artwork source: a new generation means covers made from it are out of
// date. Covers observe it and put the generation in their cache key.
class DiscoverCollectionArtworkSourceState : public platform::reactive::ObservableObject {
public:
    explicit DiscoverCollectionArtworkSourceState(platform::foundation::UUID generation)
        : generation_(*this, generation) {}
    platform::foundation::UUID generation() const { return generation_.get(); }
    void setGeneration(platform::foundation::UUID generation) { generation_.set(generation); }
    platform::reactive::AnyPublisher<platform::foundation::UUID> generationPublisher() const {
        return generation_.publisher();
    }

private:
    platform::reactive::Published<platform::foundation::UUID> generation_;
};

class DiscoverCollectionArtworkSources
    : public std::enable_shared_from_this<DiscoverCollectionArtworkSources> {
public:
    static constexpr std::size_t kPageSize = 50;
    using State = DiscoverCollectionArtworkSourceState;
    using UUID = platform::foundation::UUID;

    // What a collection contributes: made only for prepared artwork with a non-empty source id.
    struct SourceSnapshot {
        std::string recordID;
        std::string sourceID;
        std::optional<std::string> thumbnailID;
        std::optional<std::string> largeThumbnailID;
        static std::optional<SourceSnapshot> of(const DiscoverCollection& collection);
        auto operator<=>(const SourceSnapshot&) const = default;
    };

    // The application's registry: 60 seconds of validity, the default clock and the tolerant
    // source loader. Made on first use, kept for the process.
    static DiscoverCollectionArtworkSources& shared();
    // An empty loader takes the default source loader.
    static std::shared_ptr<DiscoverCollectionArtworkSources>
    make(double lifetime, platform::core::Clock& clock, DiscoverRecordLoader loader = {});

    // The state of a source id (the empty id for a collection without one). Registered sources'
    // states are held here; others only while someone holds them, with `unregisteredGeneration`.
    std::shared_ptr<State> state(const std::string& sourceID);
    // The sources of the Discover catalog's collections (replacing the earlier ones).
    void updateCatalogSources(const std::vector<DiscoverCollection>& collections);
    // The sources a page shows, under its owner (replacing the owner's earlier ones).
    void setOpenCollections(const std::vector<DiscoverCollection>& collections, const UUID& owner);
    void removeOpenCollections(const UUID& owner);
    // The validated record of a registered source, fetching it (with every other stale source) when
    // its validation is missing or old; none when unregistered, not delivered, superseded by a new
    // registration meanwhile, or cancelled. Never throws.
    platform::core::Task<std::optional<MarivoltRecord>> recordForSource(std::string sourceID);

    UUID generation() const { return generation_; }
    UUID unregisteredGeneration() const { return unregisteredGeneration_; }
    bool isRegistered(const std::string& sourceID) const { return signatures_.contains(sourceID); }
    bool isPending(const std::string& sourceID) const { return pending_.contains(sourceID); }

private:
    struct Validation {
        std::optional<MarivoltRecord> record;
        platform::core::Clock::TimePoint completedAt;
    };
    struct Pending {
        UUID token;
        UUID batchID;
        platform::core::TaskHandle<DiscoverRecordsByName> task;
    };
    using Signatures = std::map<std::string, std::set<SourceSnapshot>>;

    DiscoverCollectionArtworkSources(double lifetime, platform::core::Clock& clock,
                                     DiscoverRecordLoader loader);
    void replan();
    void startBatch(const std::vector<std::string>& sourceIDs);
    void completeBatch(const DiscoverRecordsByName& result, const std::map<std::string, UUID>& tokens);
    bool isFresh(const std::string& sourceID) const;

    UUID generation_;
    DiscoverRecordLoader loader_;
    platform::core::Clock::Duration lifetime_;
    platform::core::Clock& clock_;
    UUID unregisteredGeneration_;
    std::set<SourceSnapshot> catalogSources_;
    std::map<UUID, std::set<SourceSnapshot>> openSources_;
    Signatures signatures_;
    std::map<std::string, std::shared_ptr<State>> states_;
    std::map<std::string, std::weak_ptr<State>> observedStates_;
    std::map<std::string, Validation> validations_;
    std::map<std::string, Pending> pending_;
};

} // namespace marivolt
