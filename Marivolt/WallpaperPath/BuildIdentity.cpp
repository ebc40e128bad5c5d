/*
 * Builds a text that tells one installed copy of an application from another, and keeps the main
 * bundle's for the life of the process.
 */
#include "Marivolt/WallpaperPath/BuildIdentity.hpp"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace marivolt {

std::string buildIdentity(const pelwarn::Bundle& bundle) {
    std::string identity = bundle.infoString("CFBundleVersion").value_or("");
    identity += "|";
    std::error_code error;
    const auto resolved = std::filesystem::canonical(bundle.bundlePath(), error);
    struct stat status {};
    if (!error && ::stat(resolved.c_str(), &status) == 0)
        identity += std::to_string(static_cast<unsigned long long>(status.st_ino));
    return identity;
}

const std::string& currentBuildIdentity() {
    // Initialised on the first call, so a bundle replaced while the process runs does not change
    // the answer.
    static const std::string identity = buildIdentity(pelwarn::Bundle::main());
    return identity;
}

} // namespace marivolt
