/*
 * Gives the places of the simulated system's aerial files and handles the URLs that tie them
 * together. Paths are computed at each call from the system root or the system home and are not
 * checked for existence. The URL functions form a chain: isGeneration guards resourceURL, whose
 * result can be read back from an executable's bytes by embeddedResourceURL or from the
 * preferences by advertisedResourceURL.
 */
#include "Platform/host/AerialLayout.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PercentEncoding.hpp"
#include "Platform/foundation/PropertyList.hpp"

#include <cstdlib>
#include <stdexcept>

namespace platform::host {

namespace fs = std::filesystem;
using foundation::Paths;

fs::path AerialLayout::extensionBundle() {
    return Paths::systemPath(extensionBundlePath);
}
fs::path AerialLayout::extensionExecutable() {
    return extensionBundle() / "Contents" / "MacOS" / std::string(extensionName);
}
fs::path AerialLayout::builtInCatalog() {
    return extensionBundle() / "Contents" / "Resources" / "entries.json";
}
fs::path AerialLayout::builtInVideosFolder() {
    return extensionBundle() / "Contents" / "Resources" / "videos";
}
fs::path AerialLayout::legacyRoot() {
    return Paths::systemPath(legacyRootPath);
}
fs::path AerialLayout::legacyCustomerFolder() {
    return legacyRoot() / "Customer";
}
fs::path AerialLayout::legacyEntries() {
    return legacyCustomerFolder() / "entries.json";
}
fs::path AerialLayout::legacyVideosFolder() {
    return legacyCustomerFolder() / "4KSDR240FPS";
}
fs::path AerialLayout::legacySnapshotsFolder() {
    return legacyRoot() / "snapshots";
}
fs::path AerialLayout::legacyDatabase() {
    return legacyRoot() / "Aerial.sqlite";
}
fs::path AerialLayout::legacyServiceExecutable() {
    return Paths::systemPath(legacyServicePath);
}
fs::path AerialLayout::settingsBundle() {
    return Paths::systemPath(settingsBundlePath);
}
fs::path AerialLayout::settingsExecutable() {
    return settingsBundle() / "Contents" / "MacOS" / std::string(settingsName);
}
// This folder and the preferences below hang off the system home, not the system root as the
// bundles do.
fs::path AerialLayout::wallpaperFolder() {
    return Paths::systemHome() / "Library" / "Application Support" / "com.apple.wallpaper";
}
fs::path AerialLayout::userCatalog() {
    return wallpaperFolder() / "aerials" / "manifest" / "entries.json";
}
fs::path AerialLayout::userCatalogSource() {
    return wallpaperFolder() / "aerials" / "manifest" / "manifest.source";
}
fs::path AerialLayout::aerialPreferences() {
    return Paths::systemHome() / "Library" / "Preferences" / "com.apple.wallpaper.aerial.plist";
}

// Takes the host from the environment only if it has at most 253 characters, all letters, digits,
// "-" or "."; anything else gives the default. The name goes into URLs and into
// AerialArchiveServer's colon-separated mapping, where a "/" or ":" would shift the fields.
std::string AerialLayout::resourceHost() {
    if (const char* value = std::getenv("MARIVOLT_AERIAL_RESOURCE_HOST"); value && *value) {
        std::string host = value;
        bool valid = host.size() <= 253;
        for (char c : host) {
            valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == '-' || c == '.');
        }
        if (valid) {
            return host;
        }
    }
    return "aerial-resources.simulated-system.invalid";
}

// Each "-" closes a number and needs a digit before it; the last number has no "-" after it.
// "26-1-0" ends with numbers at 2 and digits at 1 and passes, "26--1" stops at the second "-", and
// "26-1-" fails because digits is 0.
bool AerialLayout::isGeneration(std::string_view generation) {
    int numbers = 0;
    std::size_t digits = 0;
    for (char c : generation) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '-' && digits > 0) {
            ++numbers;
            digits = 0;
        } else {
            return false;
        }
    }
    return digits > 0 && numbers == 2 && generation.size() <= 32;
}

std::string AerialLayout::resourceURL(std::string_view generation) {
    if (!isGeneration(generation)) {
        throw std::invalid_argument("not a resource generation: " + std::string(generation));
    }
    return "https://" + resourceHost() +
           "/itunes-assets/Aerials26/v4/5a/e1/07/5ae10700-0000-4000-8000-000000000001/resources-" +
           std::string(generation) + ".tar";
}

std::optional<std::string> AerialLayout::embeddedResourceURL(std::string_view bytes) {
    std::string marker(embeddedURLMarker);
    marker.push_back('\0');
    // Searches from the end because install appends the marker after the program, whose own bytes
    // may contain the same text earlier.
    const auto at = bytes.rfind(marker);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const auto start = at + marker.size();
    const auto end = bytes.find('\0', start);
    // A URL without its closing NUL, or an empty one, counts as none.
    if (end == std::string_view::npos || end == start) {
        return std::nullopt;
    }
    return std::string(bytes.substr(start, end - start));
}

std::optional<fs::path> AerialLayout::fileForURL(std::string_view text) {
    constexpr std::string_view scheme = "file://";
    if (text.substr(0, scheme.size()) != scheme) {
        return std::nullopt;
    }
    std::string_view rest = text.substr(scheme.size());
    if (rest.substr(0, 9) == "localhost") {
        rest.remove_prefix(9);
    }
    if (rest.empty() || rest.front() != '/') {
        return std::nullopt;
    }
    const fs::path raw{std::string(rest)};
    std::error_code error;
    // The literal path goes first, so a file really named "a%20b" is found; only when it does not
    // exist is the text decoded to "a b".
    if (fs::exists(raw, error)) {
        return raw;
    }
    if (auto decoded = foundation::percentDecode(rest); decoded && !decoded->empty()) {
        return fs::path(*decoded);
    }
    return raw;
}

// Reads the file at each call, which lets the archive server follow a change while it runs. A
// missing or unreadable file, a missing key and a value that is not a string all give nullopt.
std::optional<std::string> AerialLayout::advertisedResourceURL() {
    try {
        const auto list = foundation::readPropertyList(foundation::readFile(aerialPreferences(), 1 << 20));
        if (const auto* value = list.find("remoteResourceURL"); value && value->string()) {
            return *value->string();
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace platform::host
