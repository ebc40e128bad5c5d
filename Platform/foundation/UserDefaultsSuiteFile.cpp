/*
 * Keeps one suite in a file that is replaced whole, beside a lock file whose first eight bytes
 * hold the generation counter. A write runs lockExclusive, then keepCorruptCopy if the old bytes
 * are worth keeping, then replace, which advances the counter through the descriptor inside the
 * Lock. Reads take no lock: read and currentIdentity fetch the counter first and look at the file
 * second. An Identity can therefore carry a counter older than its bytes, which costs a needless
 * re-read later but does not hide a change.
 */
#include "Platform/foundation/UserDefaultsSuiteFile.hpp"

#include "Platform/foundation/UserDefaultsFolderError.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::foundation {

namespace {

namespace fs = std::filesystem;

std::string describe(const std::string& what, const fs::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

// Leaves generation at 0, since a stat cannot know it; callers fill it in from the lock file.
UserDefaultsSuiteFile::Identity identityOf(const struct stat& info) {
    UserDefaultsSuiteFile::Identity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    // Widened to 64 bits before multiplying: 2 s and 5 ns become 2000000005.
    identity.modified = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
    identity.changed = std::int64_t{info.st_ctim.tv_sec} * 1'000'000'000 + info.st_ctim.tv_nsec;
    return identity;
}

// A replaced file of this size or more is not freed by the rename that replaces it: freeing a
// large file's blocks costs the filesystem milliseconds (about 10 ms for 15 MB on ext4), which
// the writer would wait for inside its save. It is kept under a second name ("<file>.<digits>
// .retired") across the rename and unlinked on a thread of its own.
constexpr off_t kRetiredSize = off_t{1} << 20;
constexpr std::string_view kRetiredExtension = ".retired";

// The thread is detached, so nothing waits for it, and a process that exits first leaves the file
// behind for sweepRetiredOnce in a later process.
void unlinkLater(fs::path path) {
    try {
        std::thread([path = std::move(path)] { ::unlink(path.c_str()); }).detach();
    } catch (const std::system_error&) {
        ::unlink(path.c_str());
    }
}

// The first replace of a file in a process also unlinks what a process that ended before its
// thread did left beside it.
void sweepRetiredOnce(const fs::path& file) {
    // The mutex guards only the set; the folder scan runs after it is released, so saves of other
    // suites do not wait for it.
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard guard(mutex);
        if (!swept.insert(file.string()).second)
            return;
    }
    // The trailing dot keeps a neighbour such as "s.plist2.7.retired" from matching the suite
    // "s.plist".
    const std::string prefix = file.filename().string() + ".";
    std::error_code error;
    for (fs::directory_iterator it(file.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The length test demands something between prefix and extension. Without it
        // "s.plist.retired" would match, because its single dot would count for both "s.plist."
        // and ".retired". The file that replace has just handed over may be found here too; the
        // second unlink then simply fails.
        if (name.size() > prefix.size() + kRetiredExtension.size() && name.starts_with(prefix) &&
            name.ends_with(kRetiredExtension))
            unlinkLater(it->path());
    }
}

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw UserDefaultsError(describe("cannot write", path, errno));
        }
        // write may accept only part of the bytes: if 4 of 10 are taken, the loop goes on with the
        // remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Gives 0 when fewer than eight bytes are there, as in a newly created lock file, so the first
// replace stores 1. The bytes are little-endian whatever the machine: 02 01 followed by zeros is 1
// * 256 + 2 = 258.
std::uint64_t readGeneration(int fd) {
    unsigned char bytes[8] = {};
    if (::pread(fd, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        return 0;
    }
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// Must mirror readGeneration: byte i carries bits 8i to 8i + 7.
void writeGeneration(int fd, std::uint64_t value, const fs::path& path) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    if (::pwrite(fd, bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        throw UserDefaultsError(describe("cannot advance the generation in", path, errno));
    }
}

} // namespace

UserDefaultsSuiteFile::Lock::Lock(Lock&& other) noexcept : fd_(other.fd_) {
    // Only one Lock may own the descriptor; -1 tells the moved-from object's destructor to leave
    // it alone.
    other.fd_ = -1;
}

UserDefaultsSuiteFile::Lock::~Lock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

UserDefaultsSuiteFile::UserDefaultsSuiteFile(std::filesystem::path file) : file_(std::move(file)) {
    // A path ending in a slash has no file name, and the suffixes added later would then name
    // files inside that folder.
    if (file_.filename().empty()) {
        throw UserDefaultsError("a suite file needs a file name: " + file_.string());
    }
}

UserDefaultsSuiteFile::~UserDefaultsSuiteFile() {
    if (generationFd_ >= 0) {
        ::close(generationFd_);
    }
}

std::uint64_t UserDefaultsSuiteFile::generation() const {
    if (generationFd_ < 0) {
        // Opened once and kept: replace renames over the suite file and writes the lock file in
        // place, so this descriptor keeps seeing new counters. While the lock file is missing,
        // each call tries again.
        generationFd_ = ::open(lockPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (generationFd_ < 0) {
            return 0;
        }
    }
    return readGeneration(generationFd_);
}

std::filesystem::path UserDefaultsSuiteFile::lockPath() const {
    fs::path path = file_;
    // += extends the last name ("s.plist.lock"), where /= would add a path component.
    path += ".lock";
    return path;
}

std::filesystem::path UserDefaultsSuiteFile::corruptCopyPath() const {
    fs::path path = file_;
    path += ".corrupt";
    return path;
}

std::optional<UserDefaultsSuiteFile::Identity> UserDefaultsSuiteFile::currentIdentity() const {
    const std::uint64_t current = generation();
    struct stat info {};
    if (::stat(file_.c_str(), &info) != 0) {
        return std::nullopt;
    }
    auto identity = identityOf(info);
    identity.generation = current;
    return identity;
}

UserDefaultsSuiteFile::Contents UserDefaultsSuiteFile::read() const {
    Contents contents;
    // The generation first: a writer advances it only after its file is in place, so bytes read
    // after it are at least as new as the generation says.
    const std::uint64_t current = generation();
    // From here on everything goes through this descriptor, so a rename meanwhile cannot pair one
    // file's identity with another's bytes.
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No file is an ordinary state, reported as empty bytes without an identity.
        if (errno == ENOENT || errno == ENOTDIR) {
            return contents;
        }
        throw UserDefaultsError(describe("cannot open", file_, errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, as close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw UserDefaultsError(describe("cannot inspect", file_, error));
    }
    contents.identity = identityOf(info);
    contents.identity->generation = current;
    std::vector<std::uint8_t>& bytes = contents.bytes.bytes();
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    std::uint8_t beyond[4096];
    for (;;) {
        // Once the size the stat gave is read, a small read finds the end (the file may have
        // grown since the stat): the buffer grows only for bytes that are there, rather than
        // being moved to a larger one for every file.
        const bool full = filled == bytes.size();
        const ssize_t got = full ? ::read(fd, beyond, sizeof beyond)
                                 : ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got > 0 && full) {
            // If the stat said 100 bytes and the file now has 150, the extra 50 are appended here;
            // filled then equals the size again, so the next read also goes to the small buffer.
            bytes.insert(bytes.end(), beyond, beyond + got);
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            throw UserDefaultsError(describe("cannot read", file_, error));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    // Cuts the unused tail when the file turned out shorter than the stat said.
    bytes.resize(filled);
    ::close(fd);
    return contents;
}

void UserDefaultsSuiteFile::prepareFolder() {
    const fs::path folder = file_.parent_path();
    if (folder.empty()) {
        return;
    }
    // Create every missing folder private to the user; existing folders are left as they are.
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty() && !fs::exists(at); at = at.parent_path()) {
        missing.push_back(at);
        // A root is its own parent, so without this the walk would not end.
        if (at == at.parent_path()) {
            break;
        }
    }
    // The list runs deepest first, so it is walked backwards: with only /a present, /a/b is made
    // before /a/b/c. EEXIST is accepted because another process may have made the folder since the
    // check.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            throw UserDefaultsFolderError(*it, std::strerror(errno));
        }
    }
}

UserDefaultsSuiteFile::Lock UserDefaultsSuiteFile::lockExclusive() {
    prepareFolder();
    const fs::path path = lockPath();
    // Opened for reading and writing because replace reads and advances the generation through
    // this same descriptor. O_CREAT makes the file but not its folders, hence prepareFolder first.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        throw UserDefaultsError(describe("cannot open the lock", path, errno));
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            throw UserDefaultsError(describe("cannot lock", path, error));
        }
    }
    return Lock(fd);
}

// The order matters: contents are written and synced under a temporary name, renamed into place,
// and only then is the counter advanced. A failure up to the rename leaves the old file in place;
// a throw after it leaves the new one there.
UserDefaultsSuiteFile::Identity UserDefaultsSuiteFile::replace(const Data& bytes, const Lock& lock) {
    std::random_device device;
    std::uniform_int_distribution<unsigned long long> digits;
    fs::path temporary;
    int fd = -1;
    // O_EXCL refuses a name already in use, and only that case draws new digits. The file sits
    // beside the target because rename cannot cross filesystems.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = file_;
        temporary += ".";
        temporary += std::to_string(digits(device));
        temporary += ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) {
            throw UserDefaultsError(describe("cannot create", temporary, errno));
        }
    }
    if (fd < 0) {
        throw UserDefaultsError("cannot create a temporary file beside " + file_.string());
    }
    try {
        ::fchmod(fd, 0600);
        writeAll(fd, bytes.view(), temporary);
        if (::fsync(fd) != 0) {
            throw UserDefaultsError(describe("cannot sync", temporary, errno));
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    ::close(fd);
    fs::path retired;
    struct stat replaced {};
    // The second hard link keeps the old inode alive through the rename. If there is no old file
    // or the link fails, retired stays empty and the rename frees the old file itself.
    if (::stat(file_.c_str(), &replaced) == 0 && replaced.st_size >= kRetiredSize) {
        retired = temporary;
        // "s.plist.123.tmp" becomes "s.plist.123.retired", the pattern sweepRetiredOnce looks for.
        retired.replace_extension(kRetiredExtension);
        if (::link(file_.c_str(), retired.c_str()) != 0)
            retired.clear();
    }
    if (::rename(temporary.c_str(), file_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        if (!retired.empty())
            ::unlink(retired.c_str());
        throw UserDefaultsError(describe("cannot replace", file_, error));
    }
    if (!retired.empty())
        unlinkLater(std::move(retired));
    sweepRetiredOnce(file_);
    // Reading and adding one is free of lost updates only because the caller holds the lock.
    const std::uint64_t next = readGeneration(lock.fd_) + 1;
    writeGeneration(lock.fd_, next, lockPath());
    struct stat info {};
    if (::stat(file_.c_str(), &info) != 0) {
        throw UserDefaultsError(describe("cannot inspect", file_, errno));
    }
    auto identity = identityOf(info);
    identity.generation = next;
    return identity;
}

void UserDefaultsSuiteFile::keepCorruptCopy(const Lock&) {
    const fs::path copy = corruptCopyPath();
    ::unlink(copy.c_str());
    // A hard link copies no bytes, and the old inode stays under this name once replace renames
    // over the other. link does not overwrite, so the previous copy is removed first. ENOENT means
    // there was nothing to keep.
    if (::link(file_.c_str(), copy.c_str()) != 0 && errno != ENOENT) {
        // Not fatal: the copy only helps someone find out what went wrong.
        std::error_code ignored;
        fs::copy_file(file_, copy, fs::copy_options::overwrite_existing, ignored);
    }
}

} // namespace platform::foundation
