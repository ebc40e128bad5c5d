// Staging custom aerials in the per-user catalog. The hardened path builds on the system's current
// catalog generation, installs every file through a copy beside its destination, proves twice that
// nothing moved under it and keeps a refresh marker from just before the catalog commit until the
// services have reloaded, so that a staging that dies in between is finished by the next one. The
// compatibility path rewrites the catalog with the typed model under an asset-refresh marker.
#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "MarivoltKit/Aerials/AerialManagerLog.hpp"
#include "MarivoltKit/Records/KitResources.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <map>

namespace marivolt {

namespace fs = std::filesystem;
using platform::core::Task;
using Installer = ModernAerialFileInstaller;

// Looks before removing, so a marker that is already gone is skipped. Callers run this only after
// refreshServicesForStagedAssets has returned; clearing earlier would lose the record of an
// unfinished refresh.
void AerialManager::clearServiceRefreshMarker() const {
    const AerialFileAccess access = fileAccess();
    if (Installer::exists(serviceRefreshMarkerPath(), access)) {
        Installer::remove(serviceRefreshMarkerPath(), access);
    }
}

// Gives true when this call refreshed the services, after a full staging or just to finish a
// pending refresh, and false when the assets were staged and no marker stood. On the compatibility
// path the result is that method's own.
Task<bool> AerialManager::stageCustomAerialsModernHardened(std::vector<CustomAerialDefinition> definitions) {
    std::error_code code;
    // Both files are needed later: one is the bundled catalog, the other is searched for its
    // generation. With the error code overload a failed lookup counts as missing instead of
    // throwing.
    if (!fs::exists(systemCatalogEntriesPath(), code) ||
        !fs::exists(systemAerialsExtensionBinaryPath(), code)) {
        if (platform::system::OperatingSystemVersion::current().majorVersion >= 27) {
            throw AerialError::invalidManifest(
                KitResources::localized("Apple's installed aerial catalog metadata is unavailable; refusing "
                                        "an unverified macOS 27 update"));
        }
        aerial_log::warning(
            "Apple's installed aerial catalog metadata is unavailable; using the compatibility staging path");
        co_return co_await stageCustomAerialsModernCompatibility(std::move(definitions));
    }

    reachStagingStep("hardened.check");
    if (co_await areAerialAssetsStaged(definitions, modernEntriesPath(), true)) {
        // A matching catalog does not show that the services have loaded it. A marker still
        // standing means an earlier run stopped before its refresh ended, so only the refresh is
        // repeated.
        if (fs::exists(serviceRefreshMarkerPath(), code)) {
            aerial_log::warning(
                "Modern assets are staged but a previous service refresh did not complete; retrying refresh");
            co_await refreshServicesForStagedAssets();
            reachStagingStep("hardened.pendingRefreshDone");
            clearServiceRefreshMarker();
            co_return true;
        }
        aerial_log::info("Aerial assets already staged in modern system - skipping manifest/file update");
        co_return false;
    }

    const AerialFileAccess access = fileAccess();
    for (const fs::path& folder :
         {modernManifestDirectory(), modernVideosDirectory(), modernThumbnailsDirectory()}) {
        bool existed = false;
        (void)access.createFolder(folder, &existed);
        aerial_log::info("Ensured modern aerial directory exists: " + folder.string() +
                         " existed=" + (existed ? "true" : "false"));
    }

    const ModernManifestUpdate update = co_await prepareModernManifestUpdate(definitions);
    checkRequestCurrent();

    // Where each prepared copy came from, for the read-back after it is in place.
    std::map<fs::path, fs::path> sources;
    for (const auto& definition : definitions) {
        // Keyed by destination, so id a1 maps a1.mov and a1.png to their originals. The keys must
        // equal the destinations of the prepared replacements, because at() below throws for one
        // it does not find.
        sources[modernVideosDirectory() / (definition.marivoltId + ".mov")] = definition.videoURL.path();
        sources[modernThumbnailsDirectory() / (definition.marivoltId + ".png")] =
            definition.thumbnailURL.path();
    }

    // Declared outside the try block so that the temporary copies can still be discarded after a
    // failure in any later step.
    std::vector<PreparedReplacement> replacements;
    std::exception_ptr error;
    try {
        diagnosticStep = Step::mediaPreparation;
        reachStagingStep("hardened.mediaPreparation");
        replacements = prepareModernMediaReplacements(definitions);
        // First check: preparing the copies takes time, and a catalog that moved meanwhile must
        // stop the staging before the first file is installed.
        co_await verifyModernCatalogUnchanged(update);
        checkRequestCurrent();

        diagnosticStep = Step::mediaPublication;
        for (const auto& replacement : replacements) {
            reachStagingStep("hardened.mediaPublication");
            Installer::install(replacement, sources.at(replacement.destinationURL), access);
            aerial_log::info("Installed modern aerial file: " +
                             replacement.destinationURL.filename().string());
        }
        // Second check, directly before the marker and the commit. Media is installed before the
        // catalog, so the new catalog does not name files that are still to come.
        co_await verifyModernCatalogUnchanged(update);

        diagnosticStep = Step::catalogPublication;
        reachStagingStep("hardened.markerWrite");
        writeServiceRefreshMarker(update.expectedSource);
        reachStagingStep("hardened.catalogCommit");
        commitModernManifestUpdate(update);

        std::set<std::string> stale;
        // Previous ids minus desired ids: with a and b before and b and c now, only a is stale.
        // Cleanup waits for the commit because the old catalog still names those files.
        for (const auto& id : update.previousMarivoltIDs) {
            if (!update.desiredMarivoltIDs.contains(id)) {
                stale.insert(id);
            }
        }
        reachStagingStep("hardened.cleanup");
        cleanupModernAerialFiles(stale);

        reachStagingStep("hardened.serviceRefresh");
        co_await refreshServicesForStagedAssets();
        reachStagingStep("hardened.markerRemoval");
        clearServiceRefreshMarker();
    } catch (...) {
        error = std::current_exception();
    }
    // Installed copies are gone from their temporary names already; the rest are removed.
    Installer::discardTemporaryFiles(replacements, access);
    // Rethrown only after the temporary files are gone. Nothing is rolled back: if the refresh
    // fails, the new catalog and the marker both stay, and the next call takes the pending refresh
    // branch.
    if (error) {
        std::rethrow_exception(error);
    }
    aerial_log::info("Staged modern manifest with " + std::to_string(definitions.size()) + " aerials");
    co_return true;
}

Task<bool>
AerialManager::stageCustomAerialsModernCompatibility(std::vector<CustomAerialDefinition> definitions) {
    const fs::path marker = modernManifestDirectory() / ".marivolt-asset-refresh-required";
    const bool staged = co_await areAerialAssetsStaged(definitions, modernEntriesPath(), true);
    const AerialFileAccess access = fileAccess();
    if (!staged) {
        (void)access.createFolder(modernVideosDirectory());
        (void)access.createFolder(modernThumbnailsDirectory());
        co_return co_await stageCompatibilityAssets(std::move(definitions), modernEntriesPath(), marker);
    }
    // Staged assets without a marker need no work. With one, only the refresh is still owed.
    if (!Installer::exists(marker, access)) {
        co_return false;
    }
    co_await platform::core::checkCancellation();
    co_await refreshServicesForStagedAssets();
    // A cancellation seen here leaves the marker in place, so the next call refreshes again.
    co_await platform::core::checkCancellation();
    Installer::remove(marker, access);
    co_return true;
}

} // namespace marivolt
