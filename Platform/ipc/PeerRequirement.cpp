/*
 * Decides whether the process at the other end of a socket is acceptable. The kernel's credentials
 * supply its pid and user; check() tests the user first and then, if a bundle is set, the
 * executable that the process table reports for that pid. A refusal comes back as text and
 * acceptance as nullopt. The factories only fill in fields, so the rules themselves are applied in
 * check().
 */
#include "Platform/ipc/PeerRequirement.hpp"

#include <sys/socket.h>
#include <unistd.h>

namespace platform::ipc {

namespace fs = std::filesystem;

std::optional<PeerCredentials> peerCredentials(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return std::nullopt;
    }
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

bool isInsideFolder(const fs::path& file, const fs::path& folder) {
    std::error_code error;
    fs::path resolvedFile = fs::weakly_canonical(file, error);
    if (error) {
        return false;
    }
    fs::path resolvedFolder = fs::weakly_canonical(folder, error);
    if (error || resolvedFolder.empty()) {
        return false;
    }
    // Compares whole path components, so /opt/app2/tool is not inside /opt/app, although a plain
    // string prefix test would say it is.
    auto f = resolvedFile.begin();
    for (auto it = resolvedFolder.begin(); it != resolvedFolder.end(); ++it) {
        if (it->empty()) {
            continue; // a trailing separator
        }
        if (f == resolvedFile.end() || *f != *it) {
            return false;
        }
        ++f;
    }
    // The folder has matched completely; something must remain, so the folder itself does not
    // count as inside.
    return f != resolvedFile.end();
}

std::optional<std::string> PeerRequirement::check(const PeerCredentials& peer) const {
    const uid_t wanted = user.value_or(::geteuid());
    if (!anyUser && peer.uid != wanted && !(acceptRoot && peer.uid == 0)) {
        return "peer " + std::to_string(peer.pid) + " runs as user " + std::to_string(peer.uid) + ", not " +
               std::to_string(wanted);
    }
    if (bundle) {
        auto table = processes ? processes : ProcessTable::system();
        auto info = table->lookup(peer.pid);
        if (!info) {
            return "peer " + std::to_string(peer.pid) + " cannot be inspected";
        }
        // The kernel recorded the credentials when the connection was made, while the lookup runs
        // now. Differing users mean that the two do not describe the same process in the same
        // state.
        if (info->uid != peer.uid) {
            return "peer " + std::to_string(peer.pid) + " changed hands";
        }
        if (!isInsideFolder(info->executable, *bundle)) {
            return "peer " + std::to_string(peer.pid) + " runs " + info->executable.string() + ", outside " +
                   bundle->string();
        }
    }
    return std::nullopt;
}

PeerRequirement PeerRequirement::insideBundle(fs::path bundle, std::shared_ptr<ProcessTable> processes) {
    PeerRequirement requirement;
    requirement.bundle = std::move(bundle);
    requirement.processes = std::move(processes);
    return requirement;
}

PeerRequirement PeerRequirement::anyUserInsideBundle(fs::path bundle,
                                                     std::shared_ptr<ProcessTable> processes) {
    PeerRequirement requirement = insideBundle(std::move(bundle), std::move(processes));
    requirement.anyUser = true;
    return requirement;
}

} // namespace platform::ipc
