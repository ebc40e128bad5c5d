#pragma once

// What the coordinator needs of the aerial staging: the types that travel with each request and
// the small interface of the aerial manager (its mode, the files it names for watching and its
// reconciliation). The kit's aerial manager is one through AerialManagerStaging; without a
// factory (a test's coordinator) the coordinator logs its reconciliations as failed.

#include "MarivoltKit/Aerials/AerialManifest.hpp"
#include "MarivoltKit/Aerials/AerialReconciliation.hpp"
#include "MarivoltKit/Aerials/AerialRepairBudget.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/UUID.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt::wallpaper {

// The mode, the reason and the result are the kit's (MarivoltKit/Aerials/AerialReconciliation.hpp).
using marivolt::AerialReconcileReason;
using marivolt::AerialReconciliationResult;
using marivolt::AerialSystemMode;
using marivolt::toString;

// The request types are the kit's (MarivoltKit/Aerials): CustomAerialDefinition,
// AerialRequestGeneration, AerialRequestTicket and AerialRequestSupersededError, which the agent
// and the aerial manager share.

// The aerial manager as the coordinator uses it.
class AerialStaging {
public:
    virtual ~AerialStaging() = default;

    virtual AerialSystemMode mode() const = 0;
    // The files and folders whose changes mean the system wallpaper or aerial setup changed.
    virtual std::vector<std::filesystem::path> monitoredURLs() const = 0;
    // Stages the aerials, brings the system wallpaper store in line with `screenWallpapers`
    // (display UUID string to wallpaper identifier) and repairs external changes. Throws
    // AerialRequestSupersededError once `requestTicket` is no longer the newest of its generation.
    virtual platform::core::Task<AerialReconciliationResult>
    validateAndRepair(std::vector<CustomAerialDefinition> stagedAerials,
                      std::map<std::string, std::string> screenWallpapers, AerialReconcileReason reason,
                      bool playbackActive, bool lockScreenEnabled,
                      std::optional<platform::foundation::UUID> recoveryRequestID,
                      std::optional<AerialRequestTicket> requestTicket) = 0;
};

} // namespace marivolt::wallpaper
