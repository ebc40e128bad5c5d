#pragma once

// The kit's aerial manager as the coordinator's aerial staging, and the seam that installs it in
// the agent.

#include "MarivoltWallpaper/Coordinator/AerialStaging.hpp"

namespace marivolt {
class AerialManager;
}

namespace marivolt::wallpaper {

// Hands each call to one AerialManager. The manager's operations run on the shared thread pool,
// never on the caller's executor; the caller resumes where it awaited.
class AerialManagerStaging final : public AerialStaging {
public:
    explicit AerialManagerStaging(marivolt::AerialManager& manager) : manager_(manager) {}

    AerialSystemMode mode() const override;
    std::vector<std::filesystem::path> monitoredURLs() const override;
    platform::core::Task<AerialReconciliationResult>
    validateAndRepair(std::vector<CustomAerialDefinition> stagedAerials,
                      std::map<std::string, std::string> screenWallpapers, AerialReconcileReason reason,
                      bool playbackActive, bool lockScreenEnabled,
                      std::optional<platform::foundation::UUID> recoveryRequestID,
                      std::optional<AerialRequestTicket> requestTicket) override;

    marivolt::AerialManager& manager() const { return manager_; }

private:
    marivolt::AerialManager& manager_;
};

// Gives the coordinator the shared aerial manager of the mode it asks for (the coordinator asks
// once, when it first needs one) and tells the agent's seams that aerial staging is available.
// Call it before the application delegate starts.
void installAerialStagingSeam();

} // namespace marivolt::wallpaper
