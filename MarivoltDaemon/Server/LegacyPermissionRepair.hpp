#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace marivolt::daemon {

/// The repair of the legacy aerial-asset folder: every row of LegacyFilePermissions in order,
/// given to the configured owner and group and set to the row's mode.
///
/// The folders are writable by every user, so nothing is done by path: each row is walked from
/// the system root one component at a time with openat(O_NOFOLLOW) (folders with O_DIRECTORY, the
/// file with O_NONBLOCK and checked to be a regular file of one link), and owner and mode are
/// changed on the descriptor reached. A symbolic link anywhere in a row's path, or an item of the wrong kind,
/// fails the row; a row whose item (or a folder above it) does not exist is skipped.
class LegacyPermissionRepair {
public:
    /// Where the lines of the repair go: info and error.
    struct Reporter {
        std::function<void(const std::string&)> info;
        std::function<void(const std::string&)> error;
    };

    /// True when every row that exists was set (also when none exists). At the first row whose
    /// mode cannot be set, reports "Failed to set permissions for <path>: <reason>" and returns
    /// false; earlier rows stay changed, later rows are not visited. An owner or group that does
    /// not resolve, or an owner change the kernel refuses, is reported and the row goes on.
    static bool run(const Reporter& reporter);
};

} // namespace marivolt::daemon
