#pragma once

// The aerial manager's memory of catalog recoveries, in memory only: the catalog last downloaded
// with the archive URL it came from, and the URL and time of the last failed download. Each
// advertised archive is downloaded once per process while the advertisement stays, and a failed
// archive is not tried again for 60 seconds.

#include "MarivoltKit/Aerials/AerialRecoveryFailureDiagnostics.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/URL.hpp"

#include <chrono>
#include <functional>
#include <optional>

namespace marivolt {

struct ModernAerialCatalogRecovery {
    struct Cached {
        platform::foundation::URL url;
        platform::foundation::Data data;
    };
    struct Failure {
        platform::foundation::URL url;
        platform::core::Clock::WallTime date;
    };

    static constexpr std::chrono::seconds cooldown{60};

    std::optional<Cached> cached;
    std::optional<Failure> failure;

    /// The cached catalog when it came from `url`.
    std::optional<platform::foundation::Data> cachedData(const platform::foundation::URL& url) const;

    using Fetch = std::function<platform::core::Task<platform::foundation::Data>(platform::foundation::URL)>;

    /// The catalog of the archive at `url` (already checked by the caller): from the cache, else
    /// downloaded unless a download of the same URL failed less than 60 s ago. Sets `step` to the
    /// phase it is in. `fetch` defaults to ModernAerialCatalogDownload::fetchCatalog; the clock's
    /// wall time dates failures. Must be awaited by its caller while `this` and `step` live.
    platform::core::Task<platform::foundation::Data> recover(platform::foundation::URL url,
                                                             AerialRecoveryFailureDiagnostics::Step& step,
                                                             const platform::core::Clock& clock,
                                                             Fetch fetch = {});
};

} // namespace marivolt
