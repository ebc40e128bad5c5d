#pragma once

// One update of the compatibility staging path, committed as a whole: media files, the manifest,
// the removal of stale files and the service refresh, bracketed by a refresh marker that exists
// from before the first destination changes until the refresh has succeeded. Media are in place
// before the manifest that names them; the manifest is replaced by a rename, so a reader sees the
// old or the new one whole; stale files go only after the new manifest is on disk.

#include "MarivoltKit/Aerials/AerialReconciliation.hpp"
#include "MarivoltKit/Aerials/ModernAerialFileInstaller.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/Data.hpp"

#include <filesystem>
#include <functional>
#include <vector>

namespace marivolt {

/// What the transaction needs of the aerial manager.
class AerialStagingManager {
public:
    virtual ~AerialStagingManager() = default;
    /// Throws AerialRequestSupersededError when a newer wallpaper request superseded this one.
    virtual void checkRequestCurrent() = 0;
    virtual AerialSystemMode mode() const = 0;
    virtual platform::core::Task<void> refreshLegacyStagedAssets() = 0;
    virtual platform::core::Task<void> refreshServicesForStagedAssets() = 0;
};

struct AerialStagingTransaction {
    AerialStagingTransaction() = delete;

    struct MediaFile {
        std::filesystem::path sourceURL;
        std::filesystem::path destinationURL;
        bool operator==(const MediaFile&) const = default;
    };

    /// The marker's contents; only its presence carries meaning.
    static constexpr std::string_view markerContents = "pending";

    /// The step a commit is about to take, for the caller's diagnostics.
    enum class Phase {
        mediaPreparation,
        markerWrite,
        mediaPublication,
        manifestWrite,
        removal,
        serviceRefresh,
        markerRemoval
    };
    using PhaseObserver = std::function<void(Phase)>;

    /// Throws what the failing step threw (cancellation, AerialRequestSupersededError, a file
    /// system error, the refresh's error); every thrown error leaves no temporary copy behind.
    static platform::core::Task<void>
    commit(std::vector<MediaFile> mediaFiles, platform::foundation::Data manifestData,
           std::filesystem::path manifestURL, std::vector<std::filesystem::path> removing,
           std::filesystem::path markerURL, AerialStagingManager& manager, PhaseObserver observer = {},
           const AerialFileAccess& fileManager = AerialFileAccess::standard());
};

} // namespace marivolt
