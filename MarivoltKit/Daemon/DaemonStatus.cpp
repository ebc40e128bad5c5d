#include "MarivoltKit/Daemon/DaemonStatus.hpp"

#include "MarivoltKit/Records/KitResources.hpp"

#include <functional>

namespace marivolt {

namespace {
constexpr DaemonStatus all[] = {DaemonStatus::loading,  DaemonStatus::notRegistered,
                                DaemonStatus::insecure, DaemonStatus::requiresApproval,
                                DaemonStatus::notFound, DaemonStatus::connected};

constexpr const char* finalStatusKey = "Daemon installation failed. Final status: %@";
constexpr const char* registrationErrorKey = "\nRegistration error: %@";

// The format with its one "%@" replaced by `value`.
std::string filled(std::string format, const std::string& value) {
    if (auto at = format.find("%@"); at != std::string::npos) {
        format.replace(at, 2, value);
    }
    return format;
}

std::string describe(DaemonStatus status, const std::optional<std::string>& registrationError,
                     const std::function<std::string(const char*)>& lookup) {
    std::string text = filled(lookup(finalStatusKey), toString(status));
    if (registrationError) {
        text += filled(lookup(registrationErrorKey), *registrationError);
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
    : pelwarn::LocalizedError(
          describe(status, registrationError, [](const char* key) { return std::string(key); })),
      status_(status), registrationError_(std::move(registrationError)) {}

std::string DaemonInstallError::localizedDescription() const {
    return describe(status_, registrationError_,
                    [](const char* key) { return KitResources::localized(key); });
}

} // namespace marivolt
