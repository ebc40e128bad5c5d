#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::host {

class PlugInRegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One registered plug-in (an extension bundle).
struct PlugIn {
    std::string identifier;     // CFBundleIdentifier
    std::string version;        // CFBundleShortVersionString, else CFBundleVersion
    std::string extensionPoint; // NSExtension / NSExtensionPointIdentifier
    std::string uuid;           // given at registration
    std::filesystem::path path; // the bundle
    bool operator==(const PlugIn&) const = default;
};

/// The simulated system's plug-in registry: the plug-in tool stand-in reads and changes it. It is
/// one property list, "/var/db/marivolt-pluginkit.plist" under the system root, replaced
/// atomically.
class PlugInRegistry {
public:
    explicit PlugInRegistry(std::filesystem::path file = defaultFile());
    static std::filesystem::path defaultFile();

    std::vector<PlugIn> plugIns() const;
    /// Reads the bundle's Contents/Info.plist and registers it (again). Throws PlugInRegistryError.
    PlugIn add(const std::filesystem::path& bundle);
    /// False when no plug-in of that path was registered.
    bool remove(const std::filesystem::path& bundle);

    /// The tool's verbose listing line: "+    id(version)\tuuid\tpath".
    static std::string listingLine(const PlugIn& plugIn, bool verbose);

private:
    void write(const std::vector<PlugIn>& plugIns) const;
    std::filesystem::path file_;
};

} // namespace platform::host
