/*
 * Carries one update through preparation, marker, publication, manifest, removal and refresh, in
 * that order. Preparation leaves the destinations untouched, so a cancelled or superseded request
 * can still stop there without effect. The marker then goes down first and comes off last, and a
 * failure in between leaves it on disk as the sign of an unfinished refresh.
 */
#include "MarivoltKit/Aerials/AerialStagingTransaction.hpp"

#include <sys/stat.h>

namespace marivolt {

namespace fs = std::filesystem;
using platform::foundation::Data;

platform::core::Task<void> AerialStagingTransaction::commit(std::vector<MediaFile> mediaFiles,
                                                            Data manifestData, fs::path manifestURL,
                                                            std::vector<fs::path> removing,
                                                            fs::path markerURL, AerialStagingManager& manager,
                                                            PhaseObserver observer,
                                                            const AerialFileAccess& fileManager) {
    const auto phase = [&](Phase p) {
        if (observer) {
            observer(p);
        }
    };
    using Installer = ModernAerialFileInstaller;
    // The two lists run in step: preparedSources[i] is the source of prepared[i]. Media whose
    // destination already holds the same bytes enter neither list.
    std::vector<Installer::PreparedReplacement> prepared;
    std::vector<fs::path> preparedSources;
    std::exception_ptr error;
    try {
        phase(Phase::mediaPreparation);
        for (const auto& media : mediaFiles) {
            co_await platform::core::checkCancellation();
            manager.checkRequestCurrent();
            if (auto replacement = Installer::prepareReplacement(media.sourceURL, media.destinationURL, false,
                                                                 fileManager)) {
                prepared.push_back(std::move(*replacement));
                preparedSources.push_back(media.sourceURL);
            }
        }
        // Covers the time spent on the last copy, and an empty media list, for which the loop
        // checks nothing.
        co_await platform::core::checkCancellation();
        manager.checkRequestCurrent();

        phase(Phase::markerWrite);
        Installer::installBytes(Data::fromString(markerContents), markerURL, 0644, fileManager);

        // No cancellation or request check from here on: once a destination is touched, the
        // media, the manifest and the removals complete or stop at a file error.
        phase(Phase::mediaPublication);
        for (std::size_t i = 0; i < prepared.size(); ++i) {
            Installer::install(prepared[i], preparedSources[i], fileManager);
        }
        phase(Phase::manifestWrite);
        Installer::installBytes(manifestData, manifestURL, 0644, fileManager);

        phase(Phase::removal);
        for (const auto& stale : removing) {
            try {
                Installer::remove(stale, fileManager);
            } catch (const std::system_error&) {
                // A file that is gone already, or cannot be removed, does not stop the update.
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // Copies already renamed into place no longer exist under their temporary names, so this
        // removes the ones not yet published.
        Installer::discardTemporaryFiles(prepared, fileManager);
        std::rethrow_exception(error);
    }
    Installer::discardTemporaryFiles(prepared, fileManager);
    // Without a marker no refresh is due any more. A marker folder that cannot be opened counts as
    // absent too.
    if (!Installer::exists(markerURL, fileManager)) {
        co_return;
    }
    co_await platform::core::checkCancellation();
    phase(Phase::serviceRefresh);
    if (manager.mode() == AerialSystemMode::legacy) {
        co_await manager.refreshLegacyStagedAssets();
    } else {
        co_await manager.refreshServicesForStagedAssets();
    }
    // Cancellation here keeps the marker although the refresh has returned.
    co_await platform::core::checkCancellation();
    phase(Phase::markerRemoval);
    Installer::remove(markerURL, fileManager);
}

} // namespace marivolt
