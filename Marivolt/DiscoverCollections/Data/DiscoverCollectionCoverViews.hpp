#pragma once

// The artwork views of a collection. DiscoverCollectionCover forms the cover request from its
// collection, variant and blocked-tag preferences (and the observed generation of its artwork
// source) and shows the resolved cover of that request. DiscoverResolvedCollectionCover owns the
// artwork snapshot of one request: it shows the snapshot's image while the snapshot shows this
// request's key (a neutral fill otherwise), offers its card cover to promoted copies while on
// screen, and loads while on screen. DiscoverCollectionPreview plays the collection's preview
// video, muted and looping, over a card while it is active.

#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCoverCache.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace marivolt {

struct DiscoverCollectionPreview : platform::declarative::View<DiscoverCollectionPreview> {
    std::optional<std::string> previewID;
    bool isActive = false;

    DiscoverCollectionPreview(std::optional<std::string> preview, bool active)
        : previewID(std::move(preview)), isActive(active) {}
    bool operator==(const DiscoverCollectionPreview&) const = default;
    // Whether "noCardPreview" is in the process's performance mode.
    static bool switchedOff();
    platform::declarative::AnyView body() const;
};

struct DiscoverResolvedCollectionCover : platform::declarative::View<DiscoverResolvedCollectionCover> {
    using Request = DiscoverCollectionCoverCache::Request;

    std::optional<std::string> previewID;
    bool previewIsActive = false;
    bool isPromoted = false;
    Request request;
    platform::declarative::StateObject<DiscoverCollectionArtworkSnapshot> artwork;

    // `cache` null: the shared cover cache.
    DiscoverResolvedCollectionCover(std::optional<std::string> preview, bool previewActive, bool promoted,
                                    Request coverRequest,
                                    std::shared_ptr<DiscoverCollectionCoverCache> cache = nullptr);
    // The fill shown until the snapshot shows this request's image.
    static platform::declarative::Color placeholder();
    platform::declarative::AnyView body() const;
};

struct DiscoverCollectionCover : platform::declarative::View<DiscoverCollectionCover> {
    DiscoverCollection collection;
    DiscoverCollectionArtworkVariant variant = DiscoverCollectionArtworkVariant::card;
    bool previewIsActive = false;
    bool isPromoted = false;
    bool enableTagBlocking = false;
    std::set<std::string> blockedTags;
    platform::declarative::ObservedObject<DiscoverCollectionArtworkSourceState> source;
    // Where the cover comes from; null: the shared cache and registry.
    std::shared_ptr<DiscoverCollectionCoverCache> cache;
    std::shared_ptr<DiscoverCollectionArtworkSources> sources;

    // The cover with the preference values of the standard defaults and the state the registry
    // gives for the collection's source (the empty id without one).
    static DiscoverCollectionCover make(DiscoverCollection collection,
                                        DiscoverCollectionArtworkVariant variant, bool previewIsActive,
                                        bool isPromoted,
                                        std::shared_ptr<DiscoverCollectionCoverCache> cache = nullptr,
                                        std::shared_ptr<DiscoverCollectionArtworkSources> sources = nullptr);
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
