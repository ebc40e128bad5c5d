/*
 * Answers from the cached catalog, or fetches and remembers the outcome. One catalog and one
 * failure are held, so a result for another URL replaces the earlier one. The cache is asked
 * first, and step is set ahead of whatever can throw, so the caller can tell where an error arose.
 */
#include "MarivoltKit/Aerials/ModernAerialCatalogRecovery.hpp"

#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/ModernAerialCatalogDownload.hpp"
#include "MarivoltKit/Records/KitResources.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

namespace marivolt {

using platform::foundation::Data;
using platform::foundation::URL;
using Step = AerialRecoveryFailureDiagnostics::Step;

std::optional<Data> ModernAerialCatalogRecovery::cachedData(const URL& url) const {
    if (cached && cached->url == url) {
        return cached->data;
    }
    return std::nullopt;
}

platform::core::Task<Data>
ModernAerialCatalogRecovery::recover(URL url, Step& step, const platform::core::Clock& clock, Fetch fetch) {
    if (auto data = cachedData(url)) {
        step = Step::catalogResolution;
        co_await platform::core::checkCancellation();
        co_return std::move(*data);
    }
    // A failure 59 s old still blocks; at 60 s the next download may start.
    if (failure && failure->url == url && clock.wallNow() - failure->date < cooldown) {
        step = Step::downloadCooldown;
        throw AerialError::invalidManifest(
            KitResources::localized("Apple's catalog download failed recently; waiting before retrying"));
    }
    step = Step::catalogDownload;
    pelwarn::AppLogger::info(
        "Recovering missing or invalid aerial catalog from Apple's advertised archive: " + url.path());
    if (!fetch) {
        fetch = [](URL u) { return ModernAerialCatalogDownload::fetchCatalog(std::move(u)); };
    }
    std::optional<Data> result;
    // Kept for later because a catch block may not contain the co_await below.
    std::exception_ptr error;
    try {
        result = co_await fetch(url);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // A cancelled download starts no cooldown.
        if (!(co_await platform::core::taskIsCancelled())) {
            failure = Failure{url, clock.wallNow()};
        }
        std::rethrow_exception(error);
    }
    // Stored before the cancellation check, so a cancelled caller still leaves the catalog for the
    // next.
    cached = Cached{url, *result};
    failure.reset();
    step = Step::catalogResolution;
    co_await platform::core::checkCancellation();
    co_return std::move(*result);
}

} // namespace marivolt
