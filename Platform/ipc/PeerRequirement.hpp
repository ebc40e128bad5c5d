#pragma once

#include "Platform/ipc/ProcessTable.hpp"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform::ipc {

/// Who the kernel says is at the other end of a socket.
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

/// SO_PEERCRED of a connected Unix socket; nullopt when it cannot be read.
std::optional<PeerCredentials> peerCredentials(int socket);

/// What a peer must be for a connection to be accepted: of an allowed user (or of any user, for a
/// privileged service), and, when a bundle is named, running an executable inside that bundle (our
/// code-signing requirement: the executable file is resolved through a pidfd of the peer, never
/// through a bare pid).
struct PeerRequirement {
    /// The users accepted: this process's effective user unless set otherwise. Root is accepted
    /// too when `acceptRoot` is set (a client of a privileged service checks for it).
    std::optional<uid_t> user;
    bool acceptRoot = false;
    /// Peers of every user pass the user check (`user` and `acceptRoot` are not read): a
    /// privileged service serves all users and tells its clients apart by their executable.
    bool anyUser = false;
    /// The bundle folder whose files the peer's executable must be one of.
    std::optional<std::filesystem::path> bundle;
    /// Where executables are resolved; the system's table when unset.
    std::shared_ptr<ProcessTable> processes;

    /// nullopt when the peer passes, else why it was refused.
    std::optional<std::string> check(const PeerCredentials& peer) const;

    /// A requirement that accepts only peers of this user (the default).
    static PeerRequirement sameUser() { return PeerRequirement{}; }
    /// The same user, running an executable of `bundle`.
    static PeerRequirement insideBundle(std::filesystem::path bundle,
                                        std::shared_ptr<ProcessTable> processes = nullptr);
    /// Any user, running an executable of `bundle`: the clients of a privileged service that
    /// belong to one application bundle, whoever runs them.
    static PeerRequirement anyUserInsideBundle(std::filesystem::path bundle,
                                               std::shared_ptr<ProcessTable> processes = nullptr);
};

/// Whether `file` lies inside `folder` (both made absolute and normal; symbolic links of `file`
/// resolved).
bool isInsideFolder(const std::filesystem::path& file, const std::filesystem::path& folder);

} // namespace platform::ipc
