#pragma once

// The package archive: a ZIP archive of a narrow profile (stored or raw-deflate entries, Unix
// regular files only, no comment, no ZIP64, no data descriptors), its reader for hostile input and
// its writer.

#include "MarivoltKit/Packages/PackageValidator.hpp"
#include "Platform/foundation/RawDeflate.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace marivolt::MarivoltPackageArchive {

// Every refusal of the archive code; what() is the whole reason.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& reason) : std::runtime_error(reason), reason(reason) {}
    std::string reason;
    bool operator==(const Failure& other) const { return reason == other.reason; }
};

enum class Method : std::uint16_t { stored = 0, deflate = 8 };

struct DirectoryEntry {
    std::string name;
    Method method = Method::stored;
    std::uint32_t crc = 0;
    std::int64_t compressedSize = 0;
    std::int64_t size = 0;
    std::int64_t localOffset = 0;
    std::int64_t dataStart = 0;
    bool operator==(const DirectoryEntry&) const = default;
};

// One raw deflate (encode) or raw inflate (decode) zlib stream with a 1 MiB output buffer.
class Stream {
public:
    enum class Direction { encode, decode };
    static constexpr std::size_t outputSize = 1048576;
    explicit Stream(Direction direction); // throws Failure
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    Direction direction;
    std::unique_ptr<platform::foundation::RawDeflate> deflate;
    std::unique_ptr<std::uint8_t[]> output;
    bool ended = false;
    bool trailing = false;
};

class Reader {
public:
    Reader(const std::filesystem::path& url, std::int64_t maxSize); // throws Failure
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::vector<std::uint8_t> read(std::int64_t offset, std::int64_t count) const;
    std::string sha256Hex() const;
    std::vector<DirectoryEntry> entries(const PackageLimits& limits) const;
    // Writes the entry's data at the descriptor's current position, checking size and CRC-32.
    void extract(const DirectoryEntry& entry, int fd) const;
    // Into an existing, empty folder; the names in the order written.
    std::vector<std::string> extractAll(const std::filesystem::path& destination,
                                        const PackageLimits& limits) const;

    int fd = -1;
    std::int64_t size = 0;

private:
    void extractBody(const DirectoryEntry& entry, int fd) const;
};

std::unique_ptr<Reader> openReader(const std::filesystem::path& archive, const PackageLimits& limits);
std::vector<std::string> extract(const std::filesystem::path& archive,
                                 const std::filesystem::path& destination, const PackageLimits& limits);

std::string sha256Hex(const platform::foundation::Data& digest);
std::string sha256HexOfFile(const std::filesystem::path& file);

// Writing.
bool pwriteAll(int fd, const std::uint8_t* bytes, std::size_t count, std::int64_t offset);

class StreamWriter {
public:
    explicit StreamWriter(const std::filesystem::path& destination); // throws Failure
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    void write(const std::vector<std::uint8_t>& bytes);
    struct Copied {
        std::uint32_t crc = 0;
        std::int64_t written = 0;
    };
    Copied copy(int source, std::int64_t length, bool compress);
    // Opens `from` without following a link in its last component.
    void add(const std::string& path, const std::filesystem::path& from, bool compress);
    // Adds from a descriptor the caller opened (and closes).
    void addOpen(const std::string& path, int source, bool compress);
    void finish();
    // Closes and deletes the temporary file of an abandoned writer.
    void abandon();

    std::filesystem::path destination;
    std::filesystem::path temporary;
    int fd = -1;
    std::int64_t offset = 0;
    std::vector<std::uint8_t> central;
    std::int64_t count = 0;
};

// Packs the relative paths under `directory` (sorted) into an archive at `destination`. Every
// source is opened beneath the folder without following any symbolic link.
void write(const std::filesystem::path& directory, std::vector<std::string> files,
           const std::filesystem::path& destination);

// Opens `relative` beneath the open folder `dirfd`, refusing a symbolic link in any component
// (errno ELOOP). Returns the descriptor or -1 with errno set.
int openBeneath(int dirfd, const std::string& relative, int flags);

} // namespace marivolt::MarivoltPackageArchive
