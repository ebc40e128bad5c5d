/*
 * Packs the files of a validated package into one unlinked temporary file and hands its descriptor
 * to the caller. The archive is written front to back: the magic, then for each name from
 * entryNames() a header and as many bytes as fstat() measured. Each name is checked and opened
 * again beneath the package root, because the folder may have changed since it was validated.
 * Failures throw through fail(), and the OwnedFd holders close whatever is open on the way out.
 */
#include "MarivoltWallpaper/Scenes/SceneArchive.hpp"

#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/UUID.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>
#include <utility>

namespace marivolt::wallpaper {

namespace {

[[noreturn]] void fail(int error) {
    throw std::system_error(error, std::generic_category());
}

// Closes the descriptor it holds unless released.
class OwnedFd {
public:
    explicit OwnedFd(int fd = -1) : fd_(fd) {}
    ~OwnedFd() { reset(); }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership: the holder is left with -1, so its destructor closes nothing.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// Loops because write() may take fewer bytes than asked: if 600 of 1000 are taken, the pointer
// moves on by 600 and 400 stay to be written.
void writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 counts as a failure too, since retrying it could loop for ever; whatever
        // errno says, the caller sees EIO.
        if (written <= 0) {
            fail(EIO);
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

// Shifts the value instead of copying its memory, so the bytes come out the same on a host of
// either byte order: a uint32 of 258 becomes 2, 1, 0, 0.
template <class T> void writeLittleEndian(int fd, T value) {
    std::uint8_t bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    }
    writeAll(fd, bytes, sizeof bytes);
}

// Opens `name` beneath `root` for reading: no component may be a symbolic link and the name may
// not leave the root, whatever the folder looks like now (it may have changed since validation).
int openBeneath(int root, const std::string& name) {
    open_how how{};
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the regular-file check
    // in writeArchive() then refuses it.
    how.flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        int fd = static_cast<int>(::syscall(SYS_openat2, root, name.c_str(), &how, sizeof how));
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}

// The package rule for paths (relative, no empty, "." or ".." piece), with the length left to
// the validator.
bool isAcceptableName(const std::string& name) {
    return isValidPackagePath(name, 4096);
}

} // namespace

std::vector<std::string> SceneArchive::entryNames(const MarivoltPackageManifest& manifest) {
    std::vector<std::string> names{std::string(MarivoltPackageManifest::fileName)};
    for (auto& [role, path] : manifest.referencedPaths()) {
        names.push_back(path);
    }
    return names;
}

int SceneArchive::writeArchive(const ValidatedMarivoltPackage& package) {
    return writeArchive(package, Hooks{});
}

int SceneArchive::writeArchive(const ValidatedMarivoltPackage& package, const Hooks& hooks) {
    const auto path = platform::foundation::Paths::temporary() /
                      ("scene-" + platform::foundation::UUID().uuidString() + ".fescene");
    OwnedFd archive(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (archive.get() < 0) {
        fail(errno);
    }
    if (::unlink(path.c_str()) != 0) {
        fail(errno); // the descriptor closes; nothing may keep a name
    }
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(copyBufferSize);
    writeAll(archive.get(), reinterpret_cast<const std::uint8_t*>(magic.data()), magic.size());

    // O_PATH is enough here: the descriptor only serves as the starting point for openBeneath()
    // and is never read.
    OwnedFd root(::open(package.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) {
        fail(errno);
    }
    for (const auto& name : entryNames(package.manifest)) {
        if (!isAcceptableName(name)) {
            fail(EINVAL);
        }
        OwnedFd file(openBeneath(root.get(), name));
        if (file.get() < 0) {
            fail(errno);
        }
        struct stat status {};
        // Measures the open descriptor, not the name, so the size belongs to the very file that is
        // read below, even if the name is replaced meanwhile.
        if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
            fail(EIO);
        }
        const std::int64_t size = status.st_size;
        if (hooks.afterStat) {
            hooks.afterStat(name, file.get());
        }
        // The cast cannot cut the length, as isAcceptableName() limits names to 4096 bytes.
        writeLittleEndian<std::uint32_t>(archive.get(), static_cast<std::uint32_t>(name.size()));
        writeAll(archive.get(), reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
        writeLittleEndian<std::int64_t>(archive.get(), size);
        // Copies exactly the measured size, which is already in the header. Bytes added to the
        // file since then are left out, and a file that became shorter fails, so the next entry
        // starts where a reader expects it.
        std::int64_t left = size;
        while (left > 0) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(left, copyBufferSize));
            ssize_t count = ::read(file.get(), buffer.get(), want);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                fail(EIO); // a read error, or the file ended before its measured size
            }
            writeAll(archive.get(), buffer.get(), static_cast<std::size_t>(count));
            left -= count;
        }
    }
    // Without release() the holder would close the descriptor on return and the caller would get a
    // dead number.
    return archive.release();
}

} // namespace marivolt::wallpaper
