#pragma once

#include "Platform/ipc/PeerRequirement.hpp"
#include "Platform/services/JobRegistry.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace marivolt::daemon {

/// Why the daemon's server cannot be made; the text says what is missing.
class ServerCriteriaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What the daemon serves and whom: the one Mach service of the launch-daemon property list that
/// describes it, and the requirement its clients must meet (the daemon's own user running an
/// executable of the containing application bundle).
struct ServerCriteria {
    std::filesystem::path bundle;       // the containing application bundle
    std::filesystem::path propertyList; // its launch-daemon property list that runs this executable
    std::string machServiceName;
    platform::ipc::PeerRequirement clientRequirement;

    /// Found from the running executable (resolved), the label of the job it was started as
    /// ($MARIVOLT_JOB_LABEL, which the launcher sets) and the job registry:
    /// - the containing bundle is the parent of the nearest "Contents" folder above the executable;
    /// - the label must name a registered launch daemon whose program is this executable and
    ///   whose property list lies in the bundle's "Contents/Library/LaunchDaemons";
    /// - that property list's "BundleProgram" must be this executable and its "MachServices" must
    ///   hold exactly one name.
    /// Throws ServerCriteriaError otherwise.
    static ServerCriteria find(const std::filesystem::path& executable,
                               const std::optional<std::string>& jobLabel,
                               const platform::services::JobRegistry& registry);
};

} // namespace marivolt::daemon
