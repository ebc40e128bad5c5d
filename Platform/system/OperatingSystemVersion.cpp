/*
 * Decides which operating system version the process reports and turns versions into text and
 * back. The current version comes from a scoped override, then the environment, then a default,
 * and the environment is read again on each call that gets that far. The override is one
 * process-wide value under a mutex, and a scope object swaps it in and puts the earlier one back.
 */
#include "Platform/system/OperatingSystemVersion.hpp"

#include <cstdlib>
#include <sys/utsname.h>

#include <charconv>
#include <cstdlib>
#include <mutex>

namespace platform::system {

namespace {

std::mutex overrideMutex; // guards overrideVersion
std::optional<OperatingSystemVersion> overrideVersion;

} // namespace

std::optional<OperatingSystemVersion> OperatingSystemVersion::fromString(std::string_view text) {
    // Parts not given stay 0, so "26.1" becomes 26, 1, 0.
    std::int64_t parts[3] = {0, 0, 0};
    std::size_t count = 0;
    std::size_t at = 0;
    while (true) {
        if (count == 3) {
            return std::nullopt;
        }
        std::size_t end = text.find('.', at);
        std::string_view piece =
            text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // An empty piece comes from "", "26." or "26..1". Nine digits reach at most 999999999, so
        // the conversion below cannot overflow and its result needs no check.
        if (piece.empty() || piece.size() > 9) {
            return std::nullopt;
        }
        // from_chars would accept a leading minus and stop quietly at a letter, so the piece must
        // be all digits first.
        for (char c : piece) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
        }
        std::from_chars(piece.data(), piece.data() + piece.size(), parts[count]);
        ++count;
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    return OperatingSystemVersion{parts[0], parts[1], parts[2]};
}

std::string OperatingSystemVersion::toString() const {
    // This form keeps a zero patch number: 26.1 prints as "26.1.0" here but as "26.1" in
    // versionString.
    return std::to_string(majorVersion) + "." + std::to_string(minorVersion) + "." +
           std::to_string(patchVersion);
}

OperatingSystemVersion OperatingSystemVersion::current() {
    {
        std::lock_guard lock(overrideMutex);
        if (overrideVersion) {
            return *overrideVersion;
        }
    }
    if (const char* setting = std::getenv("MARIVOLT_OS_VERSION")) {
        if (auto version = fromString(setting)) {
            return *version;
        }
    }
    return OperatingSystemVersion{defaultMajorVersion, 0, 0};
}

OperatingSystemVersion::ScopedOverride::ScopedOverride(OperatingSystemVersion version) {
    std::lock_guard lock(overrideMutex);
    // Saving the earlier override lets scopes nest. They must end in reverse order of creation, or
    // an outer one's value is put back too late.
    previous_ = overrideVersion;
    overrideVersion = version;
}

OperatingSystemVersion::ScopedOverride::~ScopedOverride() {
    std::lock_guard lock(overrideMutex);
    overrideVersion = previous_;
}

std::string OperatingSystemVersion::versionString() const {
    std::string number = std::to_string(majorVersion) + "." + std::to_string(minorVersion);
    if (patchVersion != 0)
        number += "." + std::to_string(patchVersion);
    std::string build;
    // An empty setting counts as unset and falls through to the kernel release.
    if (const char* setting = std::getenv("MARIVOLT_OS_BUILD"); setting && *setting) {
        build = setting;
    } else {
        struct utsname names {};
        build = ::uname(&names) == 0 ? names.release : "unknown";
    }
    return "Version " + number + " (Build " + build + ")";
}

} // namespace platform::system
