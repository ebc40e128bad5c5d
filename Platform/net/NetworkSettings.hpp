#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

/// The simulated system's network settings, which every session applies on its own: its resolver
/// (connections for a host and port made to another address, as the system's resolver and routing
/// would) and its trust store (certificates trusted besides the usual roots). They live in one
/// property list under the system root, file(): {"ConnectTo": ["host:port:address:port", ...],
/// "TrustedCertificates": "<PEM file>"}. The host simulation writes it; the system's code
/// configures nothing for it. A missing or unreadable file means no settings.
struct NetworkSettings {
    std::vector<std::string> connectOverrides;
    std::optional<std::filesystem::path> trustedCertificatesFile;

    /// Paths::systemPath("/Library/Preferences/SystemConfiguration/marivolt-network.plist").
    static std::filesystem::path file();
    static NetworkSettings current();
    /// Writes the settings (replaced atomically); an empty value removes the file.
    static void write(const NetworkSettings& settings);

    bool operator==(const NetworkSettings&) const = default;
};

} // namespace platform::net
