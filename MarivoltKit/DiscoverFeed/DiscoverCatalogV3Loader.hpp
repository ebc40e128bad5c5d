#pragma once

// The one way to the Discover feed: the manifest asked for conditionally, the sections not held
// fetched (a few at once), the whole feed validated, assembled and stored, and an answer that is
// the fresh feed, the last good stored feed with the reason the fresh one was not had, or that
// reason alone. An actor: its state lives on its own serial executor. It logs nothing.

#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Store.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Transport.hpp"
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/core/Task.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marivolt {

class DiscoverCatalogV3Loader : public std::enable_shared_from_this<DiscoverCatalogV3Loader> {
public:
    struct Outcome {
        enum class Kind { updated, notModified };
        Kind kind;
        DiscoverCatalogV3::Catalog catalog;
        bool operator==(const Outcome&) const = default;
    };

    struct Resolution {
        enum class Kind { remote, cache, unavailable };
        Kind kind;
        std::optional<Outcome> outcome;                    // remote
        std::optional<DiscoverCatalogV3::Catalog> catalog; // cache
        std::optional<DiscoverCatalogV3LoadError> failure; // cache, unavailable
        bool operator==(const Resolution&) const = default;
    };

    struct CachedState {
        DiscoverCatalogV3::Catalog catalog;
        std::optional<std::string> etag;
        bool operator==(const CachedState&) const = default;
    };

    // A concurrency below 1 is taken as 1.
    static std::shared_ptr<DiscoverCatalogV3Loader> make(DiscoverCatalogV3Endpoint endpoint,
                                                         DiscoverCatalogV3Store store,
                                                         DiscoverCatalogV3Transport::Fetch fetch,
                                                         std::int64_t sectionConcurrency);

    // Never fails.
    platform::core::Task<Resolution> resolve();
    // The held feed (reading the store first, once); nothing on any failure of that read.
    platform::core::Task<std::optional<DiscoverCatalogV3::Catalog>> cachedCatalog();
    // Throws DiscoverCatalogV3LoadError (stage cache).
    platform::core::Task<std::optional<CachedState>> loadCachedState();
    // One refresh at a time: later callers join the one under way. Throws DiscoverCatalogV3LoadError.
    platform::core::Task<Outcome> refresh();

    platform::core::Task<std::int64_t> refreshCallCount();
    std::int64_t sectionConcurrency() const { return sectionConcurrency_; }
    const DiscoverCatalogV3Endpoint& endpoint() const { return endpoint_; }

private:
    DiscoverCatalogV3Loader(DiscoverCatalogV3Endpoint endpoint, DiscoverCatalogV3Store store,
                            DiscoverCatalogV3Transport::Fetch fetch, std::int64_t sectionConcurrency);

    // On the executor.
    std::optional<CachedState> readCachedState();
    platform::core::Task<Outcome> performRefresh();
    platform::core::Task<DiscoverCatalogV3::SectionDocuments>
    fetchSections(const std::vector<DiscoverCatalogV3::SectionEntry>& entries);

    DiscoverCatalogV3Endpoint endpoint_;
    std::shared_ptr<const DiscoverCatalogV3Store> store_;
    DiscoverCatalogV3Transport::Fetch fetch_;
    std::int64_t sectionConcurrency_;
    std::shared_ptr<platform::core::SerialExecutor> executor_;

    std::optional<CachedState> cached_;
    bool hasReadCache_ = false;
    std::optional<platform::core::TaskHandle<Outcome>> inFlightRefresh_;
    std::int64_t refreshCallCount_ = 0;
};

} // namespace marivolt
