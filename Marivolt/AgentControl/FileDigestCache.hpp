#pragma once

#include "Platform/foundation/Data.hpp"

#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>

namespace marivolt {

/// SHA-256 digests of files, kept with each file's identity (device, inode, size, modification
/// and change times): a file is read again only when it is another file or was changed. The
/// agent's executable is hundreds of megabytes, and the helper checks ask for its digest, and
/// for the digests of the running agents' images, again and again.
class FileDigestCache {
public:
    static FileDigestCache& shared();

    /// The digest of the file `path` names (links followed; "/proc/<pid>/exe" gives the image a
    /// process runs, also when its file was replaced). Throws std::system_error when it cannot be
    /// read.
    platform::foundation::Data digest(const std::filesystem::path& path);

    /// How many times a file was read to be hashed (the calls the kept digests did not answer).
    std::uint64_t filesRead() const;

    /// Digests kept at most; the oldest entries go first.
    static constexpr std::size_t capacity = 32;

private:
    struct Identity {
        dev_t device;
        ino_t inode;
        off_t size;
        std::int64_t modified;
        std::int64_t changed;
        auto operator<=>(const Identity&) const = default;
    };
    struct Entry {
        platform::foundation::Data digest;
        std::uint64_t used;
    };

    mutable std::mutex mutex_; // guards entries_, clock_ and reads_
    std::map<Identity, Entry> entries_;
    std::uint64_t clock_ = 0;
    std::uint64_t reads_ = 0;
};

} // namespace marivolt
