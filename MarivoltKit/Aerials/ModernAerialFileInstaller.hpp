#pragma once

// Staging one aerial file into a folder the system's aerial services read: a copy beside the
// destination under a fresh hidden name, created exclusively, flushed to disk, checked not to be
// empty and, when asked, dated past the file it will replace; then put in place by a rename and
// read back. The system folders are never entered through a symbolic link: each folder is opened
// from its trusted base (the system root, or the home for the per-user folders) refusing every
// link on the way, and all work in it is done relative to that folder's descriptor. A link found
// at a destination counts as different content and is replaced as a link, never followed.

#include "Platform/foundation/Data.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

/// The installer's file access: the trusted bases the staged folders are opened from. A folder
/// under the home is opened from the home, any other from the system root; a folder under
/// neither, or one reached through a symbolic link below its base, is refused (ELOOP, EXDEV).
class AerialFileAccess {
public:
    /// Paths::systemRoot() and Paths::systemHome().
    AerialFileAccess();
    AerialFileAccess(std::filesystem::path systemRoot, std::filesystem::path home);

    static const AerialFileAccess& standard();

    /// An open folder: its descriptor (closed on destruction) and the folder's path.
    class Folder {
    public:
        Folder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
        ~Folder();
        Folder(Folder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
        Folder& operator=(Folder&&) = delete;
        int fd() const { return fd_; }
        const std::filesystem::path& path() const { return path_; }

    private:
        int fd_ = -1;
        std::filesystem::path path_;
    };

    /// Opens `folder` beneath its trusted base without following any symbolic link. Throws
    /// std::system_error.
    Folder openFolder(const std::filesystem::path& folder) const;
    /// Opens `folder` the same way, creating each missing folder on the way (mode 0755) relative
    /// to the one above it; `existed` tells whether the folder was there already. A symbolic link
    /// anywhere below the base is refused (ELOOP). Throws std::system_error.
    Folder createFolder(const std::filesystem::path& folder, bool* existed = nullptr) const;

    const std::filesystem::path& systemRoot() const { return systemRoot_; }
    const std::filesystem::path& home() const { return home_; }

private:
    std::filesystem::path systemRoot_;
    std::filesystem::path home_;
};

struct ModernAerialFileInstaller {
    ModernAerialFileInstaller() = delete;

    struct PreparedReplacement {
        std::filesystem::path temporaryURL;
        std::filesystem::path destinationURL;
        bool operator==(const PreparedReplacement&) const = default;
    };

    /// "." + the destination's name + ".marivolt-" + a fresh upper-case UUID + ".tmp", beside it.
    static std::filesystem::path temporaryURL(const std::filesystem::path& destination);

    /// A verified copy of `source` beside `destination`, or nothing when the destination is a
    /// regular file holding the same bytes. Throws the file system's error (std::system_error), or
    /// AerialError::invalidManifest "Prepared media file is empty: <source name>"; a failure leaves
    /// no copy behind.
    static std::optional<PreparedReplacement> prepareReplacement(const std::filesystem::path& source,
                                                                 const std::filesystem::path& destination,
                                                                 bool advancingModificationDate,
                                                                 const AerialFileAccess& fileManager);

    /// Puts a prepared copy in place by a rename (replacing a file or link at the destination),
    /// flushes the folder and reads the installed file back against `expected` (the source file).
    /// Throws std::system_error, or AerialError::invalidManifest when the read-back differs.
    static void install(const PreparedReplacement& replacement, const std::filesystem::path& expected,
                        const AerialFileAccess& fileManager);

    /// Writes `bytes` to `destination` the same way: a new hidden copy beside it (the permission
    /// bits of the file it replaces, else `mode`), flushed, renamed into place and read back.
    static void installBytes(const platform::foundation::Data& bytes,
                             const std::filesystem::path& destination, unsigned mode,
                             const AerialFileAccess& fileManager);

    /// Removes each temporary copy that still exists; never throws.
    static void discardTemporaryFiles(const std::vector<PreparedReplacement>& replacements,
                                      const AerialFileAccess& fileManager) noexcept;

    /// Whether something (a file, a link, anything) exists at `path`, not following a link.
    static bool exists(const std::filesystem::path& path, const AerialFileAccess& fileManager);
    /// Removes the item at `path` (a link as a link). Throws std::system_error.
    static void remove(const std::filesystem::path& path, const AerialFileAccess& fileManager);
};

} // namespace marivolt
