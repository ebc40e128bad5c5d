/*
 * Hashes a file only when its identity is not among the kept entries. digest opens the file, takes
 * its identity, looks that up, and on a miss hashes the file and keeps the result if the identity
 * is still the same. The mutex is released during hashing, so a long read does not hold up other
 * callers; two threads that miss on one file may both read it.
 */
#include "Marivolt/AgentControl/FileDigestCache.hpp"

#include "Platform/foundation/Sha256.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

namespace marivolt {

namespace fs = std::filesystem;

namespace {

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

FileDigestCache& FileDigestCache::shared() {
    static FileDigestCache cache;
    return cache;
}

std::uint64_t FileDigestCache::filesRead() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

platform::foundation::Data FileDigestCache::digest(const fs::path& path) {
    // The identity and the bytes come from one open file, so a file put in the path's place
    // meanwhile cannot lend its identity to another's digest.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    // Closes the descriptor on every way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    auto identityOf = [&]() {
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot inspect " + path.string());
        if (!S_ISREG(info.st_mode))
            throw std::system_error(EINVAL, std::generic_category(), path.string() + " is not a file");
        return Identity{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim),
                        nanoseconds(info.st_ctim)};
    };
    const Identity before = identityOf();
    {
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find(before); it != entries_.end()) {
            // A use counter rather than a time orders the entries, so a hit makes this one the
            // last to be evicted.
            it->second.used = ++clock_;
            return it->second.digest;
        }
    }
    {
        std::lock_guard lock(mutex_);
        ++reads_;
    }
    // Going through the descriptor reaches the file already inspected, even if the path names
    // another by now.
    const auto digest = platform::foundation::Sha256::hashFile("/proc/self/fd/" + std::to_string(fd));
    if (identityOf() != before)
        return digest; // written to while it was read: good for this answer, not to keep
    std::lock_guard lock(mutex_);
    // Evicting before the insertion keeps the map within 32 entries; the entry with the smallest
    // counter is the least recently used.
    if (entries_.size() >= capacity) {
        entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a.second.used < b.second.used;
        }));
    }
    entries_[before] = Entry{digest, ++clock_};
    return digest;
}

} // namespace marivolt
