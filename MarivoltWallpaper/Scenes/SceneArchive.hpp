#pragma once

// The scene archive handed to a scene runtime: one unnamed temporary file holding every file of a
// validated scene package behind an 8-byte magic. All integers little-endian:
//
//     "FESCENE1"                                  8 bytes
//     entries up to the end of the file:
//         name length N (uint32), name (N bytes of UTF-8, the path inside the package),
//         content length M (int64, never negative), content (M bytes)
//
// Entries: "manifest.json", the manifest's entry, then each asset in manifest order (a path
// listed twice is written twice). No count, padding, checksum or trailer.

#include "MarivoltKit/Packages/PackageValidator.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt::wallpaper {

class SceneArchive {
public:
    SceneArchive() = delete;

    static constexpr std::string_view magic = "FESCENE1";
    static constexpr std::size_t copyBufferSize = 1048576;

    // Seams for tests: called with an entry's name and its open descriptor after it was
    // measured and before its content is copied.
    struct Hooks {
        std::function<void(const std::string& name, int fd)> afterStat;
    };

    // The names in archive order.
    static std::vector<std::string> entryNames(const MarivoltPackageManifest& manifest);

    // Writes the archive of `package` into "<temporary>/scene-<UUID>.fescene", created
    // exclusively with mode 0600 and unlinked at once, and returns its open descriptor (owned by
    // the caller, close-on-exec, positioned at the end of the file). Every name is opened beneath
    // the package root without following any symbolic link. Throws std::system_error with the
    // POSIX error (EIO for a failed stat, read or write, and for a file that shrank or is no
    // regular file; EINVAL for a name the package rules refuse); nothing is left open or on disk.
    static int writeArchive(const ValidatedMarivoltPackage& package);
    static int writeArchive(const ValidatedMarivoltPackage& package, const Hooks& hooks);
};

} // namespace marivolt::wallpaper
