#pragma once

#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace marivolt {

/// What the daemon manager knows of the daemon; the raw values are the case names.
enum class DaemonStatus { loading, notRegistered, insecure, requiresApproval, notFound, connected };

std::string toString(DaemonStatus status);
std::optional<DaemonStatus> daemonStatusFromString(std::string_view text);

/// installFailed: a reinstall ended in another status than connected or requires approval.
class DaemonInstallError : public pelwarn::LocalizedError {
public:
    DaemonInstallError(DaemonStatus status, std::optional<std::string> registrationError);

    DaemonStatus status() const { return status_; }
    const std::optional<std::string>& registrationError() const { return registrationError_; }
    /// "Daemon installation failed. Final status: <status>", and "\nRegistration error: <error>"
    /// when registering failed, in the language of the current locale (the kit's strings table,
    /// keys "Daemon installation failed. Final status: %@" and "\nRegistration error: %@");
    /// `what()` is the English text.
    std::string localizedDescription() const override;

private:
    DaemonStatus status_;
    std::optional<std::string> registrationError_;
};

} // namespace marivolt
