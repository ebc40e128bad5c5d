#pragma once

// The system's aerial catalog ("entries.json") read from the resource archive the system
// advertises: one host and one path shape, redirects refused, nothing cached, every size bounded,
// and the tar archive read in memory by a strict reader of our own. Nothing is written anywhere.

#include "Platform/core/Task.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/URL.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marivolt {

struct ModernAerialCatalogDownload {
    ModernAerialCatalogDownload() = delete;

    static constexpr std::size_t largestArchive = 16 * 1024 * 1024;
    static constexpr std::size_t smallestArchive = 1024;
    static constexpr std::size_t tarBlock = 512;
    static constexpr std::size_t largestCatalog = 2 * 1024 * 1024;
    static constexpr double timeout = 30;
    static constexpr std::string_view catalogPath = "entries.json";
    static constexpr std::string_view extendedHeaderRecord = "28 SCHILY.fflags=compressed\n";
    static constexpr std::string_view pathExpression =
        "^/itunes-assets/Aerials[0-9]+/v4/[0-9a-fA-F]{2}/[0-9a-fA-F]{2}/[0-9a-fA-F]{2}/"
        "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}/"
        "resources-[0-9]+-[0-9]+-[0-9]+\\.tar$";

    /// The one host archives are accepted from (the simulated system's aerial resource host).
    static std::string resourceHost();

    /// Throws AerialError::invalidManifest unless the URL is an allowed catalog archive.
    static void validateResourceURL(const platform::foundation::URL& url);
    static void validateResourceURL(std::string_view url);

    /// Downloads the archive and returns its catalog. Transport errors and cancellation pass
    /// through (URLError, core::CancellationError); everything else is AerialError::invalidManifest.
    static platform::core::Task<platform::foundation::Data> fetchCatalog(platform::foundation::URL url);

    /// The archive's top-level "entries.json" after the archive and catalog checks.
    static platform::foundation::Data extractCatalog(std::string_view archive);
};

} // namespace marivolt
