/*
 * Reads files under a size limit and writes them so that a finished file appears under its name in
 * one step. Both writers share one helper that fills a temporary file, flushes it and renames it;
 * they differ only in whether the rename may replace an existing item. The reading functions
 * differ in how they report trouble: readFile throws, readFileHead returns nothing.
 */
#include "Platform/foundation/FileIO.hpp"

#include "Platform/foundation/UUID.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::foundation {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

Data readFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(errno, "cannot open " + path.string());
    // Closes the descriptor on every way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        fail(errno, "cannot inspect " + path.string());
    if (!S_ISREG(info.st_mode))
        fail(EISDIR, path.string() + " is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
        fail(EFBIG, path.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
    // The size from fstat only sets the first reservation; the loop reads until the end of the
    // file, whatever that size was. With a limit of 10, a file that had 8 bytes at fstat and
    // yields 12 when read still ends in EFBIG.
    Data out;
    out.bytes().reserve(static_cast<std::size_t>(info.st_size));
    unsigned char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, "cannot read " + path.string());
        }
        if (n == 0)
            break;
        // The file may grow while it is read; the limit holds for what is read too.
        if (out.size() + static_cast<std::size_t>(n) > maxBytes)
            fail(EFBIG, path.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::optional<std::string> readFileHead(const std::filesystem::path& path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // The one byte beyond the limit is what shows a larger file: with maxBytes 4 and a file of 6
    // bytes, 5 bytes come back.
    std::string bytes(maxBytes + 1, '\0');
    std::size_t length = 0;
    bool failed = false;
    while (length < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + length, bytes.size() - length);
        // A FIFO with a writer but no data yet fails here with EAGAIN and gives nothing; one
        // without a writer reads as empty. A folder opens but fails here with EISDIR.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (n == 0)
            break;
        length += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (failed)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

namespace {

// Writes `data` to a temporary file beside `path` and renames it into place; with `replace`
// false the rename refuses an existing item (false is returned and the temporary file goes).
bool writeThroughTemporary(const std::filesystem::path& path, const Data& data,
                           std::filesystem::perms permissions, bool replace) {
    // The temporary file has to lie in the target's folder, because a rename cannot cross file
    // systems. A bare file name has no parent path, so "." stands in for it.
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string name = ".";
    name.append(path.filename().string()).append(".").append(UUID().uuidString()).append(".tmp");
    const std::filesystem::path temporary = folder / name;
    const auto mode = static_cast<mode_t>(permissions) & 07777;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        fail(errno, "cannot create a temporary file beside " + path.string());
    // Takes the error by value, so the close and unlink here cannot change the errno that gets
    // reported.
    const auto abandon = [&](int error, const std::string& what) {
        ::close(fd);
        ::unlink(temporary.c_str());
        fail(error, what);
    };
    // The mode given to open() is narrowed by the umask; set exactly what was asked.
    if (::fchmod(fd, mode) != 0)
        abandon(errno, "cannot set the permissions of " + temporary.string());
    std::size_t written = 0;
    // A write may take fewer bytes than offered: of 10 bytes it may take 6, and the next round
    // offers the remaining 4 from offset 6.
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            abandon(errno, "cannot write " + temporary.string());
        }
        written += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that the final name is not given to data the disk has yet to
    // receive.
    if (::fsync(fd) != 0)
        abandon(errno, "cannot flush " + temporary.string());
    // Does not go through abandon(), which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(error, "cannot close " + temporary.string());
    }
    // RENAME_NOREPLACE makes the check for an existing item and the rename one step in the kernel,
    // leaving no gap for another process.
    const int renamed =
        replace ? ::rename(temporary.c_str(), path.c_str())
                : ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (renamed != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        if (!replace && error == EEXIST)
            return false;
        fail(error, (replace ? "cannot replace " : "cannot create ") + path.string());
    }
    return true;
}

} // namespace

void writeFileAtomically(const std::filesystem::path& path, const Data& data,
                         std::filesystem::perms permissions) {
    writeThroughTemporary(path, data, permissions, true);
}

bool writeFileIfAbsent(const std::filesystem::path& path, const Data& data,
                       std::filesystem::perms permissions) {
    return writeThroughTemporary(path, data, permissions, false);
}

} // namespace platform::foundation
