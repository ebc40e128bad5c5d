/*
 * Carries out item operations with system calls and turns their failures into CocoaError. copyItem
 * wraps a recursive copy that treats links, regular files and folders separately and applies
 * attributes, mode and times after the content. moveItem tries a rename first and falls back to
 * copyItem and removeItem across file systems. Existence is judged with lstat, so a link counts as
 * an item even when its target is missing.
 */
#include "Platform/foundation/FileManager.hpp"

#include "Platform/foundation/CocoaError.hpp"
#include "Platform/foundation/Trash.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace platform::foundation {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error, const fs::path& path) {
    throw CocoaError::fromErrno(error, CocoaError::Operation::fileOperation, path);
}

// Closes a descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool isUserAttribute(std::string_view name) {
    return name.starts_with("user.");
}

// The names of the item's extended attributes (of the link itself for a link).
std::vector<std::string> attributeNames(const fs::path& path) {
    // The list is measured first and then fetched; if it grew in between, the fetch fails with
    // ERANGE and both steps run again.
    for (;;) {
        const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP)
                return {};
            fail(errno, path);
        }
        std::string buffer(std::size_t(size), '\0');
        // An empty list is not fetched, because a call with a zero-length buffer only asks for the
        // size again and would return a count the buffer does not hold.
        const ssize_t got = size == 0 ? 0 : ::llistxattr(path.c_str(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == ERANGE)
                continue; // grew in between
            fail(errno, path);
        }
        std::vector<std::string> names;
        // The names lie one after another, each ended by a zero byte: for "user.a" and "user.bc"
        // the position goes from 0 to 7 to 15.
        for (std::size_t at = 0; at < std::size_t(got);) {
            std::string name(buffer.c_str() + at);
            at += name.size() + 1;
            if (!name.empty())
                names.push_back(std::move(name));
        }
        return names;
    }
}

// Copies the user attributes of `from` to the open file or folder `to`. A destination that keeps
// no user attributes gets none.
void copyAttributes(const fs::path& from, int toFd, const fs::path& to) {
    for (const std::string& name : attributeNames(from)) {
        if (!isUserAttribute(name))
            continue;
        std::string value;
        // Measures and fetches like attributeNames. A value that grows from 5 to 9 bytes in
        // between gives ERANGE and is measured again; one that shrinks is cut to the bytes really
        // read.
        for (;;) {
            const ssize_t size = ::lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
            if (size < 0) {
                if (errno == ENODATA)
                    break; // removed meanwhile
                fail(errno, from);
            }
            value.assign(std::size_t(size), '\0');
            const ssize_t got =
                size == 0 ? 0 : ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
            if (got < 0 && errno == ERANGE)
                continue;
            if (got < 0)
                fail(errno, from);
            value.resize(std::size_t(got));
            if (::fsetxattr(toFd, name.c_str(), value.data(), value.size(), 0) != 0) {
                // The refusal concerns the destination as a whole, so the remaining attributes are
                // not tried either.
                if (errno == ENOTSUP)
                    return;
                fail(errno, to);
            }
            break;
        }
    }
}

void copyFileContents(int in, int out, const fs::path& from, const fs::path& to) {
    for (;;) {
        // With null offsets the call moves the file positions of both descriptors. The loop below
        // can therefore take over after a partial copy without repeating or losing bytes.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            break; // copy by hand from the current offsets
        fail(errno, from);
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            return;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, from);
        }
        // Repeats until the whole block is out, since a write may accept only part of it.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, std::size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno, to);
            }
            done += w;
        }
    }
}

// Runs last on each file and folder, because writing content or adding entries would set a new
// modification time.
void setTimes(int fd, const struct stat& source, const fs::path& to) {
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(fd, times) != 0)
        fail(errno, to);
}

void copyTree(const fs::path& from, const fs::path& to) {
    struct stat status {};
    if (::lstat(from.c_str(), &status) != 0)
        fail(errno, from);
    if (S_ISLNK(status.st_mode)) {
        // readlink adds no terminator, so the string is cut to the n bytes it reports before it is
        // used as the target.
        std::string target(std::size_t(status.st_size) + 1, '\0');
        const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0)
            fail(errno, from);
        target.resize(std::size_t(n));
        if (::symlink(target.c_str(), to.c_str()) != 0)
            fail(errno, to);
        // Linux keeps no user attributes on links; only the time goes along.
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return;
    }
    if (S_ISREG(status.st_mode)) {
        Descriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.get() < 0)
            fail(errno, from);
        // Created readable by the owner alone; the source's permission bits follow once content
        // and attributes are in place. O_EXCL refuses an item that appeared at `to` in the
        // meantime.
        Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0)
            fail(errno, to);
        copyFileContents(in.get(), out.get(), from, to);
        copyAttributes(from, out.get(), to);
        if (::fchmod(out.get(), status.st_mode & 0777) != 0)
            fail(errno, to);
        setTimes(out.get(), status, to);
        return;
    }
    if (!S_ISDIR(status.st_mode))
        fail(ENOTSUP, from);
    // The folder starts as 0700 so that its children can be created. With a source of mode 0500,
    // setting the final mode now would make the copies inside it fail.
    if (::mkdir(to.c_str(), 0700) != 0)
        fail(errno, to);
    // All names are collected and the folder is closed before the recursion, so a deep tree does
    // not hold one open folder for each level.
    std::vector<std::string> names;
    {
        DIR* folder = ::opendir(from.c_str());
        if (!folder)
            fail(errno, from);
        // readdir returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart. It is saved before closedir can change it.
        errno = 0;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        const int error = errno;
        ::closedir(folder);
        if (error != 0)
            fail(error, from);
    }
    for (const std::string& name : names)
        copyTree(from / name, to / name);
    // Reopened after the children are done: their creation has already changed the folder's
    // modification time, which setTimes now puts right.
    Descriptor out(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (out.get() < 0)
        fail(errno, to);
    copyAttributes(from, out.get(), to);
    if (::fchmod(out.get(), status.st_mode & 0777) != 0)
        fail(errno, to);
    setTimes(out.get(), status, to);
}

bool itemExists(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace

void FileManager::copyItem(const fs::path& from, const fs::path& to) {
    // Stays outside the try block, since the clean-up there deletes whatever stands at `to`.
    if (itemExists(to))
        fail(EEXIST, to);
    try {
        copyTree(from, to);
    } catch (...) {
        // An error during the clean-up is dropped, so the caller gets the one that stopped the
        // copy.
        std::error_code ignored;
        if (itemExists(to))
            fs::remove_all(to, ignored);
        throw;
    }
}

void FileManager::moveItem(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    int error = errno;
    // EINVAL also comes from moving a folder into itself. The plain rename then fails with it too,
    // and that error is reported.
    if (error == EINVAL && itemExists(from)) {
        // A file system that cannot rename without replacing: look first.
        if (itemExists(to))
            fail(EEXIST, to);
        if (::rename(from.c_str(), to.c_str()) == 0)
            return;
        error = errno;
    }
    if (error != EXDEV)
        fail(error, error == EEXIST ? to : from);
    // `from` is removed only after copyItem has returned, so a copy that fails leaves the source
    // as it was.
    copyItem(from, to);
    removeItem(from);
}

void FileManager::removeItem(const fs::path& item) {
    // remove_all treats a missing item as success with nothing removed; this check turns it into
    // ENOENT.
    if (!itemExists(item))
        fail(ENOENT, item);
    std::error_code error;
    fs::remove_all(item, error);
    if (error)
        throw CocoaError::fromErrorCode(error, CocoaError::Operation::fileOperation, item);
}

void FileManager::createDirectory(const fs::path& folder, bool intermediates) {
    std::error_code error;
    if (intermediates) {
        fs::create_directories(folder, error);
        // Runs only if create_directories reported nothing, so its error is not overwritten.
        // is_directory follows links, which lets a link to a folder pass.
        if (!error && !fs::is_directory(folder, error))
            fail(EEXIST, folder);
    } else if (::mkdir(folder.c_str(), 0777) != 0) {
        fail(errno, folder);
    }
    if (error)
        throw CocoaError::fromErrorCode(error, CocoaError::Operation::fileOperation, folder);
}

bool FileManager::isWritableFile(const fs::path& item) {
    // access follows links, so a link is judged by its target, and it checks against the real
    // rather than the effective user.
    return ::access(item.c_str(), W_OK) == 0;
}

fs::path FileManager::trashItem(const fs::path& item) {
    return Trash::home().trashItem(item);
}

} // namespace platform::foundation
