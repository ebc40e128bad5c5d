/*
 * Parses an untrusted archive into a table of names, offsets and sizes, and reads contents later
 * on request. The constructor walks the entries once, checking each length against both the limits
 * and the bytes left before using it, and throws on the first violation. Lookups and content reads
 * then work from that finished table. All file access goes through one positional read helper, so
 * reads share no file position.
 */
#include "Platform/scene/SceneArchiveReader.hpp"

#include "Platform/foundation/Utf8.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace platform::scene {

namespace {

// Eight characters without a terminating NUL, which is why it is compared with memcmp and its
// size.
constexpr char magic[8] = {'F', 'E', 'S', 'C', 'E', 'N', 'E', '1'};

std::uint64_t littleEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    // Starts at the last byte, the most significant one: 05 01 00 00 becomes 0x0105 = 261. `count`
    // may be at most 8, the width of the result.
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

} // namespace

bool SceneArchiveReader::isPlainPath(std::string_view name) {
    if (name.empty() || name.front() == '/' || !foundation::isValidUtf8(name)) {
        return false;
    }
    for (const char c : name) {
        // The cast matters where char is signed: bytes of a multi-byte UTF-8 character would be
        // negative there and be taken for control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    std::size_t start = 0;
    // `<=` rather than `<`, so that a trailing slash is caught: for "a/" the second round starts
    // at 2, finds an empty component and refuses it. For "a" the start moves to 2, past the size
    // of 1, and the loop ends.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view component = name.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

void SceneArchiveReader::readExactly(std::uint64_t offset, void* into, std::size_t size) const {
    auto* out = static_cast<unsigned char*>(into);
    while (size > 0) {
        // pread may return fewer bytes than asked for, so the loop goes on with the rest; an
        // interrupted call is simply repeated.
        const ssize_t got = ::pread(fd_, out, size, off_t(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw SceneError(std::string("the scene archive cannot be read: ") + std::strerror(errno));
        }
        if (got == 0) {
            throw SceneError("the scene archive is cut short");
        }
        out += got;
        offset += std::uint64_t(got);
        size -= std::size_t(got);
    }
}

SceneArchiveReader::SceneArchiveReader(int fd, const SceneArchiveLimits& limits) : fd_(fd) {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw SceneError("the scene archive is no readable file");
    }
    const std::uint64_t fileSize = std::uint64_t(info.st_size);
    char head[8];
    if (fileSize < sizeof head) {
        throw SceneError("the scene archive is cut short");
    }
    readExactly(0, head, sizeof head);
    if (std::memcmp(head, magic, sizeof magic) != 0) {
        throw SceneError("the scene archive has no FESCENE1 magic");
    }
    // The table is bounded by the limits; the file's size bounds every offset, so no length
    // read from the file is trusted before it is compared with what is left.
    std::uint64_t at = sizeof head;
    std::uint64_t total = 0;
    std::uint64_t listing = 0;
    std::unordered_set<std::string> names;
    while (at < fileSize) {
        // Written as a subtraction, which cannot wrap because `at` never exceeds `fileSize`; `at +
        // 4` would need its own overflow check.
        if (fileSize - at < 4) {
            throw SceneError("the scene archive is cut short");
        }
        unsigned char length[8];
        readExactly(at, length, 4);
        const std::uint64_t nameBytes = littleEndian(length, 4);
        at += 4;
        // Checked before the name is allocated, so a huge length in the file cannot cause a huge
        // allocation. The 8 added below is the content length that follows the name.
        if (nameBytes > limits.maxNameBytes) {
            throw SceneError("a scene archive name is longer than " + std::to_string(limits.maxNameBytes) +
                             " bytes");
        }
        if (fileSize - at < nameBytes + 8) {
            throw SceneError("the scene archive is cut short");
        }
        Entry entry;
        entry.name.resize(std::size_t(nameBytes));
        readExactly(at, entry.name.data(), entry.name.size());
        at += nameBytes;
        if (!isPlainPath(entry.name)) {
            throw SceneError("the scene archive holds a name outside the package");
        }
        if (!entries_.empty()) {
            // The first entry is left out of the sum. A later name of 7 bytes adds 10. Repeated
            // names count here every time, although their contents count once.
            listing += nameBytes + 3;
            if (listing > limits.maxListingBytes) {
                throw SceneError("the scene archive lists more than a manifest of " +
                                 std::to_string(limits.maxListingBytes) + " bytes can");
            }
        }
        const bool repeated = !names.insert(entry.name).second;
        if (names.size() > limits.maxFiles) {
            throw SceneError("the scene archive holds more than " + std::to_string(limits.maxFiles) +
                             " files");
        }
        readExactly(at, length, 8);
        at += 8;
        entry.size = littleEndian(length, 8);
        // Compared with what is left after the length field, so an accepted entry ends at or
        // before the end of the file.
        if (entry.size > (std::uint64_t(1) << 62) || entry.size > fileSize - at) {
            throw SceneError("the scene archive is cut short (" + entry.name + ")");
        }
        total += repeated ? 0 : entry.size;
        if (total > limits.maxTotalBytes) {
            throw SceneError("the scene archive is larger than the package limit");
        }
        entry.offset = at;
        at += entry.size;
        entries_.push_back(std::move(entry));
    }
}

// A linear search from the front, so the first of several equal names wins. The pointer leads into
// the reader's own table and must not outlive it.
const SceneArchiveReader::Entry* SceneArchiveReader::find(std::string_view name) const {
    for (const auto& entry : entries_) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

std::string SceneArchiveReader::read(const Entry& entry, std::uint64_t maxBytes) const {
    // Checked before allocating. Should the file have shrunk since the table was read, readExactly
    // throws instead of returning a partly filled string.
    if (entry.size > maxBytes) {
        throw SceneError(entry.name + " is larger than " + std::to_string(maxBytes) + " bytes");
    }
    std::string content(std::size_t(entry.size), '\0');
    readExactly(entry.offset, content.data(), content.size());
    return content;
}

} // namespace platform::scene
