#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::update {

// One release of the feed: what the delegate is told of an update, and what the download and the
// installer check against.
struct UpdateItem {
    std::string displayVersionString; // "CFBundleShortVersionString" of the release's bundle
    std::string versionString;        // its "CFBundleVersion" (the build)
    std::optional<std::string> minimumSystemVersion;
    std::string releaseNotes;
    std::string archiveURL;          // https only
    std::uint64_t archiveLength = 0; // bytes
    std::string sha256;              // 64 lower-case hex digits
    std::string signature;           // Ed25519 over the archive's bytes, standard base64
    std::optional<std::string> releasePageURL;

    bool operator==(const UpdateItem&) const = default;
};

} // namespace platform::update
