#pragma once

// Reads a scene archive from the descriptor a runtime receives: "FESCENE1", then entries of
// (name length uint32, name, content length int64, content) up to the end of the file, all
// little-endian. Every read is positional from offset 0, so the descriptor's own offset (left at
// the end by the writer) does not matter. Nothing but the entry table is held in memory; contents
// are read on demand, each within a caller's bound.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::scene {

/// A refused scene: the text is what the runtime replies to "start".
class SceneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The bounds an archive is held to: those of a package that passed validation.
struct SceneArchiveLimits {
    std::uint64_t maxEntries = 2050;         // 2048 files, the manifest and the entry
    std::uint64_t maxNameBytes = 512;        // longest package path
    std::uint64_t maxTotalBytes = 536870912; // the package size limit
};

class SceneArchiveReader {
public:
    struct Entry {
        std::string name;
        std::uint64_t offset = 0; // of the content
        std::uint64_t size = 0;
    };

    /// Reads the entry table of the archive behind `fd` (not owned; kept open by the caller for
    /// later reads). Throws SceneError for a wrong magic, an entry cut short, a name that is no
    /// plain relative path inside the package, or anything past the limits.
    SceneArchiveReader(int fd, const SceneArchiveLimits& limits = {});

    const std::vector<Entry>& entries() const { return entries_; }
    /// The first entry of that name, or null.
    const Entry* find(std::string_view name) const;
    /// The content of `entry`; SceneError when it is larger than `maxBytes` or cannot be read.
    std::string read(const Entry& entry, std::uint64_t maxBytes) const;

    /// A package path as the package rules allow it: relative, "/"-separated components that
    /// are neither empty, "." nor "..", without NUL or other control characters.
    static bool isPlainPath(std::string_view name);

private:
    void readExactly(std::uint64_t offset, void* into, std::size_t size) const;

    int fd_ = -1;
    std::vector<Entry> entries_;
};

} // namespace platform::scene
