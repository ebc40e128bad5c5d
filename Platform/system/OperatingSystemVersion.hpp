#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::system {

// The version of the other operating system that this one stands in for. Linux has no such
// number, so it is a setting: $MARIVOLT_OS_VERSION ("26", "26.1" or "26.1.2"), else the default
// 26.0.0. Tests put a version of their own in place with ScopedOverride.
struct OperatingSystemVersion {
    std::int64_t majorVersion = 0;
    std::int64_t minorVersion = 0;
    std::int64_t patchVersion = 0;

    static constexpr std::int64_t defaultMajorVersion = 26;

    // The override, else the environment setting, else 26.0.0. A setting that does not parse is
    // ignored.
    static OperatingSystemVersion current();

    // One to three dot-separated non-negative decimal numbers; anything else gives no version.
    static std::optional<OperatingSystemVersion> fromString(std::string_view text);
    std::string toString() const;

    // The full version text every process compares (the extension's incompatibility record, the
    // heartbeat): "Version 26.1 (Build <build>)", the patch number only when it is not 0
    // ("Version 26.1.2 (Build ...)"). The build is $MARIVOLT_OS_BUILD, else the kernel's release
    // (uname -r).
    std::string versionString() const;
    static std::string currentVersionString() { return current().versionString(); }

    bool isAtLeast(const OperatingSystemVersion& other) const { return *this >= other; }

    auto operator<=>(const OperatingSystemVersion&) const = default;
    bool operator==(const OperatingSystemVersion&) const = default;

    // Sets the process-wide version while it lives and restores the previous one after.
    class ScopedOverride;
};

class OperatingSystemVersion::ScopedOverride {
public:
    explicit ScopedOverride(OperatingSystemVersion version);
    ~ScopedOverride();
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    std::optional<OperatingSystemVersion> previous_;
};

} // namespace platform::system
