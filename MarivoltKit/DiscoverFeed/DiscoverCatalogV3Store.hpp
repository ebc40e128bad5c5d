#pragma once

// The last good Discover feed on disk, byte for byte as it was received, content-addressed:
//
//   current.json                 the pointer: the current revision and its entity tag
//   manifests/<revision>.json    a manifest, named by the SHA-256 of its bytes
//   sections/<sha256>.json       a section document, named by the SHA-256 of its bytes
//
// Reads never fail (any problem reads as nothing); writes replace their file atomically and pass
// the file system's error on. Every name is 64 lower-case hexadecimal characters: a read with any
// other name gives nothing and a write refuses it, both without touching the disk.

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/JsonFwd.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace marivolt {

class DiscoverCatalogV3Store {
public:
    struct Pointer {
        std::string revision;
        std::optional<std::string> etag; // as received; absent when the answer had none

        bool operator==(const Pointer&) const = default;

        // {"revision": ..., "etag": ...}, "etag" only when present.
        platform::foundation::Json toJSON() const;
        // Requires "revision" as a string; "etag" may be missing or null; other keys are ignored.
        // Throws JsonError otherwise.
        static Pointer fromJSON(const platform::foundation::Json& json);
        // The pointer of a "current.json", or nothing when the bytes are not one.
        static std::optional<Pointer> decode(const platform::foundation::Data& bytes) noexcept;
        platform::foundation::Data encoded() const;
    };

    // A write was given a name that is not a digest; nothing was touched.
    class InvalidName : public std::invalid_argument {
    public:
        explicit InvalidName(const std::string& name);
    };

    // Nothing is touched on disk; the writes create the folder.
    explicit DiscoverCatalogV3Store(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return directory_; }

    // Exactly 64 characters, each 0-9 or a-f.
    static bool isValidName(std::string_view name) noexcept;

    std::optional<Pointer> readPointer() const;
    std::optional<platform::foundation::Data> readManifest(std::string_view revision) const;
    std::optional<platform::foundation::Data> readSection(std::string_view sha256) const;

    // Throw InvalidName for a name that is not a digest, else the file system's error.
    void writeSection(const platform::foundation::Data& bytes, std::string_view sha256) const;
    // The manifest file, then the pointer naming it.
    void writeManifest(const platform::foundation::Data& bytes, std::string_view revision,
                       const std::optional<std::string>& etag) const;
    void writePointer(std::string_view revision, const std::optional<std::string>& etag) const;

    // Removes every entry of "manifests" but "<revision>.json" and every entry of "sections" not
    // named by one of the digests; nothing else. Failures are ignored.
    void prune(std::string_view keepingRevision, const std::set<std::string>& sectionHashes) const;

private:
    std::optional<platform::foundation::Data> readNamed(std::string_view folder, std::string_view name) const;
    void writeNamed(std::string_view folder, std::string_view name,
                    const platform::foundation::Data& bytes) const;

    std::filesystem::path directory_;
};

} // namespace marivolt
