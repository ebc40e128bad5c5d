#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace platform::update {

// Unpacks a release archive (a tar archive, xz-compressed or not, of one bundle folder such as
// "Marivolt.app/...") into an empty staging folder, refusing anything that could write outside
// it: absolute names, "..", symbolic links whose target leaves the bundle, hard links, device
// nodes, pipes and sockets, and more than the limits. Permissions are kept without set-user and
// set-group bits and without group or world write; owners are never restored.
struct BundleArchiveLimits {
    std::uint64_t maximumBytes = std::uint64_t{4} << 30; // of file contents, unpacked
    std::size_t maximumEntries = 200'000;
};

// The unpacked bundle folder (staging / its top folder). Throws UpdateError (archiveRefused)
// naming the first entry refused; what was written so far stays for the caller to remove.
std::filesystem::path unpackBundleArchive(const std::filesystem::path& archive,
                                          const std::filesystem::path& stagingFolder,
                                          const BundleArchiveLimits& limits = {});

} // namespace platform::update
