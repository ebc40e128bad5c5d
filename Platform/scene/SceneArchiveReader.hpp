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

/// The bounds an archive is held to: those of a package that passed validation. The writer
/// writes a path as often as the manifest lists it, so the entries are bounded the way the
/// package bounds them: distinct files by the package's file count and size, and the listing by
/// the manifest's size (every entry after the manifest's own is a name the manifest spells out
/// between quotes, with a separator).
struct SceneArchiveLimits {
    std::uint64_t maxFiles = 2048;           // distinct names, the manifest among them
    std::uint64_t maxNameBytes = 512;        // longest package path
    std::uint64_t maxTotalBytes = 536870912; // the package size limit, over distinct names
    std::uint64_t maxListingBytes = 1048576; // the manifest size limit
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
    /// plain relative UTF-8 path inside the package, or anything past the limits. A name written
    /// more than once is one file: its first entry is the one found.
    SceneArchiveReader(int fd, const SceneArchiveLimits& limits = {});

    const std::vector<Entry>& entries() const { return entries_; }
    /// The first entry of that name, or null.
    const Entry* find(std::string_view name) const;
    /// The content of `entry`; SceneError when it is larger than `maxBytes` or cannot be read.
    std::string read(const Entry& entry, std::uint64_t maxBytes) const;

    /// A package path as the package rules allow it: well-formed UTF-8, relative, "/"-separated
    /// components that are neither empty, "." nor "..", without NUL or other control characters.
    static bool isPlainPath(std::string_view name);

private:
    void readExactly(std::uint64_t offset, void* into, std::size_t size) const;

    int fd_ = -1;
    std::vector<Entry> entries_;
};

} // namespace platform::scene
