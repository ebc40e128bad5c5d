#include "MarivoltKit/Daemon/DaemonStatus.hpp"

namespace marivolt {

namespace {
constexpr DaemonStatus all[] = {DaemonStatus::loading,  DaemonStatus::notRegistered,
                                DaemonStatus::insecure, DaemonStatus::requiresApproval,
                                DaemonStatus::notFound, DaemonStatus::connected};

std::string describe(DaemonStatus status, const std::optional<std::string>& registrationError) {
    std::string text = "Daemon installation failed. Final status: " + toString(status);
    if (registrationError) {
        text += "\nRegistration error: " + *registrationError;
    }
    return text;
}
} // namespace

std::string toString(DaemonStatus status) {
    switch (status) {
    case DaemonStatus::loading:
        return "loading";
    case DaemonStatus::notRegistered:
        return "notRegistered";
    case DaemonStatus::insecure:
        return "insecure";
    case DaemonStatus::requiresApproval:
        return "requiresApproval";
    case DaemonStatus::notFound:
        return "notFound";
    case DaemonStatus::connected:
        return "connected";
    }
    return "loading";
}

std::optional<DaemonStatus> daemonStatusFromString(std::string_view text) {
    for (auto status : all) {
        if (toString(status) == text) {
            return status;
        }
    }
    return std::nullopt;
}

DaemonInstallError::DaemonInstallError(DaemonStatus status, std::optional<std::string> registrationError)
    : std::runtime_error(describe(status, registrationError)), status_(status),
      registrationError_(std::move(registrationError)) {}

} // namespace marivolt
