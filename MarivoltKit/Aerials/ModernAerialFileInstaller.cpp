/*
 * Replaces files by writing a hidden copy beside the destination, flushing it, renaming it over
 * the old name and comparing the result. AerialFileAccess opens the parent folder beneath the home
 * or the system root, and work at the destination goes through that descriptor, so a folder path
 * swapped midway does not redirect it. For files, prepareReplacement makes the copy, install
 * publishes it and discardTemporaryFiles clears what was not published; installBytes does it all
 * in one call for bytes in memory. File system errors surface as std::system_error with their
 * errno, content errors as AerialError.
 */
#include "MarivoltKit/Aerials/ModernAerialFileInstaller.hpp"

#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Records/KitResources.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/UUID.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>

namespace marivolt {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t bufferSize = 1 << 20;

// The default argument reads errno at the time of the call. A caller that closes or unlinks
// something first must save errno and pass it in.
[[noreturn]] void throwErrno(const std::string& what, int error = errno) {
    throw std::system_error(error, std::generic_category(), what);
}

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // Two owners would close the same number twice, and the second close could hit a descriptor
    // opened in the meantime.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Whether `inner` lies at or below `outer` (lexically); the relative part when it does.
std::optional<fs::path> relativeBeneath(const fs::path& inner, const fs::path& outer) {
    if (outer.empty()) {
        return std::nullopt;
    }
    // With outer "/r", the path "/r/a/b" gives "a/b", "/r" itself gives ".", and "/r2" gives
    // "../r2", which is refused below. No link is resolved here; the opening calls deal with
    // those.
    const fs::path relative = inner.lexically_normal().lexically_relative(outer.lexically_normal());
    if (relative.empty()) {
        return std::nullopt;
    }
    const auto first = *relative.begin();
    if (first == "..") {
        return std::nullopt;
    }
    return relative;
}

// Reads everything from `fd` in pieces, handing each to `sink`; false stops early.
template <class Sink> void readAll(int fd, const std::string& what, Sink&& sink) {
    std::vector<char> buffer(bufferSize);
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the call before any byte was read, so it is simply repeated.
            if (errno == EINTR) {
                continue;
            }
            throwErrno("read " + what);
        }
        if (n == 0 || !sink(buffer.data(), static_cast<std::size_t>(n))) {
            return;
        }
    }
}

// Whether the two open regular files hold the same bytes.
bool sameContents(int a, int b, const std::string& what) {
    struct stat sa {};
    struct stat sb {};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) {
        throwErrno("stat " + what);
    }
    // Sizes settle most differences without reading, and anything but two regular files counts as
    // different.
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) {
        return false;
    }
    std::vector<char> bufferA(bufferSize);
    std::vector<char> bufferB(bufferSize);
    while (true) {
        // Both files are read from their current positions, which move. Callers pass freshly
        // opened descriptors and must rewind one they want to read again.
        const ssize_t n = ::read(a, bufferA.data(), bufferA.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("read " + what);
        }
        if (n == 0) {
            char extra = 0;
            // The first file has ended, so the second must end here too; it may have grown since
            // its size was taken.
            return ::read(b, &extra, 1) == 0;
        }
        std::size_t have = 0;
        // A read may return less than was asked for, so the second buffer is filled to the same
        // length before the two are compared.
        while (have < static_cast<std::size_t>(n)) {
            const ssize_t m = ::read(b, bufferB.data() + have, static_cast<std::size_t>(n) - have);
            if (m < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throwErrno("read " + what);
            }
            if (m == 0) {
                return false;
            }
            have += static_cast<std::size_t>(m);
        }
        if (std::memcmp(bufferA.data(), bufferB.data(), have) != 0) {
            return false;
        }
    }
}

bool sameContents(int fd, const platform::foundation::Data& bytes, const std::string& what) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throwErrno("stat " + what);
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) != bytes.size()) {
        return false;
    }
    std::size_t offset = 0;
    bool same = true;
    readAll(fd, what, [&](const char* data, std::size_t count) {
        // The length is tested first, so a file that grew after fstat cannot make memcmp read past
        // the end of bytes.
        if (offset + count > bytes.size() || std::memcmp(bytes.data() + offset, data, count) != 0) {
            same = false;
            return false;
        }
        offset += count;
        return true;
    });
    // The offset also catches a file that became shorter after fstat: what was read matched, but
    // not all of it was there.
    return same && offset == bytes.size();
}

// Opens a regular file in the folder without following a link; -1 with errno otherwise.
int openNoFollow(int dir, const std::string& name) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name belongs to a pipe. For a
    // link at the name, O_NOFOLLOW makes the call fail with ELOOP.
    return ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

void writeAll(int fd, const char* data, std::size_t count, const std::string& what) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno("write " + what);
        }
        // A write may take fewer bytes than offered; the loop goes on with the rest.
        data += n;
        count -= static_cast<std::size_t>(n);
    }
}

void copyAll(int from, int to, const std::string& what) {
    while (true) {
        // Copies up to 16 MiB per call inside the kernel. The null offsets make it use and advance
        // the descriptors' own positions, so the fallback below continues where this stopped.
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, bufferSize * 16, 0);
        if (n > 0) {
            continue;
        }
        if (n == 0) {
            return;
        }
        if (errno == EINTR) {
            continue;
        }
        // These errors mean that the kernel cannot copy between these two files, for instance
        // across file systems, and not that the data is bad; plain reads and writes take over.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
            break;
        }
        throwErrno("copy " + what);
    }
    readAll(from, what, [&](const char* data, std::size_t count) {
        writeAll(to, data, count, what);
        return true;
    });
}

// Creates the hidden copy exclusively (never over an existing file or through a link).
int createExclusive(int dir, const std::string& name, unsigned mode) {
    // Opened with 0600 and then given its mode by fchmod, because the process's umask would strip
    // bits from a mode passed to openat.
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throwErrno("create " + name);
    }
    if (::fchmod(fd, mode & 07777) != 0) {
        // Saved first, since close and unlinkat may overwrite errno.
        const int error = errno;
        ::close(fd);
        ::unlinkat(dir, name.c_str(), 0);
        throwErrno("chmod " + name, error);
    }
    return fd;
}

void fsyncOrThrow(int fd, const std::string& what) {
    if (::fsync(fd) != 0) {
        throwErrno("fsync " + what);
    }
}

std::string nameOf(const fs::path& path) {
    return path.filename().string();
}

} // namespace

AerialFileAccess::AerialFileAccess()
    : AerialFileAccess(platform::foundation::Paths::systemRoot(), platform::foundation::Paths::systemHome()) {
}

AerialFileAccess::AerialFileAccess(fs::path systemRoot, fs::path home)
    : systemRoot_(std::move(systemRoot)), home_(std::move(home)) {}

const AerialFileAccess& AerialFileAccess::standard() {
    static const AerialFileAccess access;
    return access;
}

AerialFileAccess::Folder::~Folder() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

AerialFileAccess::Folder AerialFileAccess::openFolder(const fs::path& folder) const {
    // The home is tried first, the system root second; a folder beneath neither is refused with
    // EXDEV before anything is opened.
    fs::path base = home_;
    auto relative = relativeBeneath(folder, home_);
    if (!relative) {
        base = systemRoot_;
        relative = relativeBeneath(folder, systemRoot_);
    }
    if (!relative) {
        throwErrno("open " + folder.string() + " (outside the system folders)", EXDEV);
    }
    const Fd baseFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (baseFd.get() < 0) {
        throwErrno("open " + base.string());
    }
    // Zeroed because openat2 rejects a call whose mode is set when no file is being created.
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // The kernel refuses a link in any piece below the base and any step out of it. The base
    // itself is opened the ordinary way, so links leading to it are followed.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long fd = -1;
    do {
        // EAGAIN means that a rename or mount elsewhere kept the kernel from proving that the path
        // stayed beneath the base, so the lookup is repeated.
        fd = ::syscall(SYS_openat2, baseFd.get(), relative->c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EAGAIN);
    if (fd < 0) {
        throwErrno("open " + folder.string());
    }
    return Folder(static_cast<int>(fd), folder);
}

AerialFileAccess::Folder AerialFileAccess::createFolder(const fs::path& folder, bool* existed) const {
    fs::path base = home_;
    auto relative = relativeBeneath(folder, home_);
    if (!relative) {
        base = systemRoot_;
        relative = relativeBeneath(folder, systemRoot_);
    }
    if (!relative) {
        throwErrno("create " + folder.string() + " (outside the system folders)", EXDEV);
    }
    int current = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) {
        throwErrno("open " + base.string());
    }
    // Stays true when every piece was already there, including the case where the folder is the
    // base itself and nothing is walked.
    bool allExisted = true;
    fs::path reached = base;
    // Goes down one piece at a time, holding a single open descriptor. It is a plain int, so each
    // way out must close it or hand it to Folder.
    for (const auto& piece : *relative) {
        const std::string name = piece.string();
        if (name.empty() || name == ".") {
            continue;
        }
        reached /= piece;
        if (name == "..") {
            ::close(current);
            throwErrno("create " + reached.string(), EXDEV);
        }
        // Creating first and accepting EEXIST leaves no gap between a test and the creation.
        // EEXIST is also returned for a file or a link, which the openat below then refuses.
        if (::mkdirat(current, name.c_str(), 0755) == 0) {
            allExisted = false;
        } else if (errno != EEXIST) {
            const int error = errno;
            ::close(current);
            throwErrno("create " + reached.string(), error);
        }
        // O_NOFOLLOW refuses a link planted in place of the folder.
        const int next = ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(current);
        if (next < 0) {
            throwErrno("open " + reached.string(), error);
        }
        current = next;
    }
    if (existed) {
        *existed = allExisted;
    }
    return Folder(current, folder);
}

fs::path ModernAerialFileInstaller::temporaryURL(const fs::path& destination) {
    // A destination "a/b.mov" gets a name in "a" that starts with ".b.mov.marivolt-" and ends in a
    // fresh UUID and ".tmp", so two updates of one file do not meet.
    return destination.parent_path() /
           ("." + nameOf(destination) + ".marivolt-" + platform::foundation::UUID().uuidString() + ".tmp");
}

// Returns none when the destination already holds the source's bytes; its mode and date then stay
// as they are. Otherwise the caller owns the copy and must either install it or discard it.
std::optional<ModernAerialFileInstaller::PreparedReplacement>
ModernAerialFileInstaller::prepareReplacement(const fs::path& source, const fs::path& destination,
                                              bool advancingModificationDate,
                                              const AerialFileAccess& fileManager) {
    const auto folder = fileManager.openFolder(destination.parent_path());
    const std::string name = nameOf(destination);
    const Fd sourceFd(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (sourceFd.get() < 0) {
        throwErrno("open " + source.string());
    }
    {
        // A link (ELOOP), a folder or anything but a regular file at the destination differs.
        const Fd existing(openNoFollow(folder.fd(), name));
        // A destination that is missing or cannot be opened falls through to the copy as well.
        if (existing.get() >= 0 && sameContents(sourceFd.get(), existing.get(), name)) {
            return std::nullopt;
        }
    }
    // The comparison moved the source's position; without the rewind the copy would lack the
    // file's beginning.
    if (::lseek(sourceFd.get(), 0, SEEK_SET) != 0) {
        throwErrno("seek " + source.string());
    }
    struct stat sourceStat {};
    if (::fstat(sourceFd.get(), &sourceStat) != 0) {
        throwErrno("stat " + source.string());
    }

    const fs::path temporary = temporaryURL(destination);
    const std::string temporaryName = nameOf(temporary);
    // The copy takes the source's permission bits, without the set-user, set-group and sticky
    // bits.
    const Fd copy(createExclusive(folder.fd(), temporaryName, sourceStat.st_mode & 0777));
    // No caller knows the copy's name yet, so any failure from here on has to remove it.
    try {
        copyAll(sourceFd.get(), copy.get(), source.string());
        // The contents must be on disk before install renames the copy, or a crash could leave the
        // final name on incomplete data.
        fsyncOrThrow(copy.get(), temporaryName);
        struct stat copied {};
        if (::fstat(copy.get(), &copied) != 0) {
            throwErrno("stat " + temporaryName);
        }
        // Refuses an empty source. One that matches an empty destination has already returned
        // above as unchanged.
        if (copied.st_size < 1) {
            throw AerialError::invalidManifest(KitResources::localized("Prepared media file is empty: ") +
                                               nameOf(source));
        }
        if (advancingModificationDate) {
            std::int64_t oldDate = 0;
            struct stat old {};
            if (::fstatat(folder.fd(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
                oldDate = static_cast<std::int64_t>(old.st_mtim.tv_sec);
            }
            const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            // Later than the old date in whole seconds even if the clock runs behind: with now
            // 1000, an old date of 1500 gives 1501 and one of 900 gives 1000.
            const std::int64_t newDate = std::max<std::int64_t>(now, oldDate + 1);
            // UTIME_OMIT leaves the access time alone.
            struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(newDate), 0}};
            if (::futimens(copy.get(), times) != 0) {
                throwErrno("set the date of " + temporaryName);
            }
        }
    } catch (...) {
        ::unlinkat(folder.fd(), temporaryName.c_str(), 0);
        throw;
    }
    return PreparedReplacement{temporary, destination};
}

void ModernAerialFileInstaller::install(const PreparedReplacement& replacement, const fs::path& expected,
                                        const AerialFileAccess& fileManager) {
    const auto folder = fileManager.openFolder(replacement.destinationURL.parent_path());
    // Both names are looked up in the one folder opened above, so a copy from elsewhere would be
    // sought in the wrong place.
    if (replacement.temporaryURL.parent_path().lexically_normal() !=
        replacement.destinationURL.parent_path().lexically_normal()) {
        throwErrno("rename " + replacement.temporaryURL.string(), EXDEV);
    }
    const std::string name = nameOf(replacement.destinationURL);
    const std::string temporaryName = nameOf(replacement.temporaryURL);
    // rename() replaces a link at the destination as the link itself.
    if (::renameat(folder.fd(), temporaryName.c_str(), folder.fd(), name.c_str()) != 0) {
        throwErrno("rename " + temporaryName + " to " + name);
    }
    // The rename changes the folder, not the file, so the folder is flushed to make the new name
    // last through a crash.
    fsyncOrThrow(folder.fd(), folder.path().string());
    const Fd installed(openNoFollow(folder.fd(), name));
    if (installed.get() < 0) {
        throwErrno("open " + replacement.destinationURL.string());
    }
    // Compares what now stands at the destination with the source itself, which must therefore not
    // change between preparation and this point. The rename is not undone when this throws.
    const Fd source(::open(expected.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) {
        throwErrno("open " + expected.string());
    }
    if (!sameContents(source.get(), installed.get(), name)) {
        throw AerialError::invalidManifest(
            KitResources::localized("Installed file does not match its source: ") + name);
    }
}

void ModernAerialFileInstaller::installBytes(const platform::foundation::Data& bytes,
                                             const fs::path& destination, unsigned mode,
                                             const AerialFileAccess& fileManager) {
    const auto folder = fileManager.openFolder(destination.parent_path());
    const std::string name = nameOf(destination);
    struct stat existing {};
    if (::fstatat(folder.fd(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(existing.st_mode)) {
        // An existing regular file keeps its full mode; the mode passed in applies to a new file
        // or one that takes the place of a link.
        mode = existing.st_mode & 07777;
    }
    const std::string temporaryName = nameOf(temporaryURL(destination));
    // Covers the steps up to the rename. Afterwards the temporary name is gone, so the flush and
    // comparison stand outside. If the copy was never created, the unlink in the handler finds
    // nothing and its result is ignored.
    try {
        {
            // The inner scope closes the copy before it is renamed.
            const Fd copy(createExclusive(folder.fd(), temporaryName, mode));
            writeAll(copy.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size(), temporaryName);
            fsyncOrThrow(copy.get(), temporaryName);
        }
        if (::renameat(folder.fd(), temporaryName.c_str(), folder.fd(), name.c_str()) != 0) {
            throwErrno("rename " + temporaryName + " to " + name);
        }
    } catch (...) {
        ::unlinkat(folder.fd(), temporaryName.c_str(), 0);
        throw;
    }
    fsyncOrThrow(folder.fd(), folder.path().string());
    // Opened anew because the copy was open for writing alone, and so that the check reads what
    // the final name really leads to.
    const Fd installed(openNoFollow(folder.fd(), name));
    if (installed.get() < 0) {
        throwErrno("open " + destination.string());
    }
    if (!sameContents(installed.get(), bytes, name)) {
        throw AerialError::invalidManifest(
            KitResources::localized("Installed file does not match its source: ") + name);
    }
}

void ModernAerialFileInstaller::discardTemporaryFiles(const std::vector<PreparedReplacement>& replacements,
                                                      const AerialFileAccess& fileManager) noexcept {
    for (const auto& replacement : replacements) {
        // openFolder can throw, and an exception leaving this noexcept method would end the
        // process. Each copy has its own try, so one failure does not keep the others from being
        // removed. A copy already renamed is simply not found.
        try {
            const auto folder = fileManager.openFolder(replacement.temporaryURL.parent_path());
            ::unlinkat(folder.fd(), nameOf(replacement.temporaryURL).c_str(), 0);
        } catch (...) {
            // A copy that cannot be reached any more is left alone.
        }
    }
}

bool ModernAerialFileInstaller::exists(const fs::path& path, const AerialFileAccess& fileManager) {
    try {
        const auto folder = fileManager.openFolder(path.parent_path());
        struct stat st {};
        // The entry itself is examined: a link counts as existing even when its target does not.
        return ::fstatat(folder.fd(), nameOf(path).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    } catch (const std::system_error&) {
        // A parent folder that is missing or refused gives the same answer as a missing file.
        return false;
    }
}

void ModernAerialFileInstaller::remove(const fs::path& path, const AerialFileAccess& fileManager) {
    const auto folder = fileManager.openFolder(path.parent_path());
    // Removes a link and not its target. A missing file or a folder throws, so a caller that can
    // do without the removal, as the transaction does for stale files, must catch it.
    if (::unlinkat(folder.fd(), nameOf(path).c_str(), 0) != 0) {
        throwErrno("remove " + path.string());
    }
}

} // namespace marivolt
