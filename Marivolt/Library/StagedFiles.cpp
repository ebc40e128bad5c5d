/*
 * Stages incoming files beside their destinations, swaps them in by rename, and either drops or
 * restores the earlier contents. A normal run stages, calls place(), then commit(); commit()
 * relies on place() having succeeded, and the destructor undoes a batch that reached neither
 * commit() nor undo(). One object serves one batch, because the finished flag is not cleared
 * again. Recovery in a later process uses no such state: it finds out how far a file got by
 * looking for the incoming content's device and inode under the two names.
 */
#include "Marivolt/Library/StagedFiles.hpp"

#include "Platform/foundation/CocoaError.hpp"
#include "Platform/foundation/UUID.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace marivolt {

namespace fs = std::filesystem;
using platform::foundation::CocoaError;

namespace {

// Owns one descriptor and closes it on every way out, exceptions included; a negative number means
// there is none. Helpers get the bare number, so ownership stays here.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

[[noreturn]] void fail(int error, CocoaError::Operation operation, const fs::path& path) {
    throw CocoaError::fromErrno(error, operation, path);
}

// write() may accept fewer bytes than asked, so each round goes on from the count so far; an
// interrupted call is simply repeated.
void writeAll(int fd, const std::uint8_t* bytes, std::size_t size, const fs::path& path) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, bytes + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(errno, CocoaError::Operation::writing, path);
        written += std::size_t(n);
    }
}

// Copies the whole file at `from` into the open, empty `fd`: in the kernel where it can, else
// through a buffer.
void copyInto(const fs::path& from, int fd, const fs::path& to) {
    Descriptor source{::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    if (source.fd < 0)
        fail(errno, CocoaError::Operation::reading, from);
    struct stat info {};
    if (::fstat(source.fd, &info) != 0)
        fail(errno, CocoaError::Operation::reading, from);
    // Whatever is not a regular file, a FIFO or device as well as a folder, is reported with the
    // folder error.
    if (!S_ISREG(info.st_mode))
        fail(EISDIR, CocoaError::Operation::reading, from);
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            // With null offsets the call advances both files' own positions. Each round therefore
            // continues where the last one stopped, and so does the buffered loop below if it has
            // to take over midway. One call asks for at most 1 GiB; 0 means the end of the source.
            const ssize_t n = ::copy_file_range(source.fd, nullptr, fd, nullptr, std::size_t(1) << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                break;
            if (errno == EINTR)
                continue;
            // These errors mean the kernel cannot copy between these two files, not that the copy
            // itself failed, so the buffered loop takes over.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                kernelCopy = false;
                continue;
            }
            fail(errno, CocoaError::Operation::writing, to);
        }
        std::vector<std::uint8_t> buffer(std::size_t(1) << 20);
        for (;;) {
            const ssize_t n = ::read(source.fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail(errno, CocoaError::Operation::reading, from);
            if (n == 0)
                return;
            writeAll(fd, buffer.data(), std::size_t(n), to);
        }
    }
}

// lstat does not follow links, so a dangling symbolic link counts as an existing item.
bool itemExists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Renames `from` to `to`, which must not exist; a file system without the flag gets a hard link
// and an unlink, which never replaces either.
int renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only an unsupported flag leads to the fallback. An existing target reports EEXIST on both
    // ways, since link() does not replace either.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

// Both names must exist. The error is returned, not thrown, so that the noexcept callers can use
// it too.
int exchange(const fs::path& a, const fs::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

void removeQuietly(const fs::path& path) noexcept {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Whether the item at `path` (links not followed) is the file of that identity.
bool holds(const fs::path& path, std::uint64_t device, std::uint64_t inode) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && std::uint64_t(info.st_dev) == device &&
           std::uint64_t(info.st_ino) == inode;
}

} // namespace

StagedFiles::~StagedFiles() {
    if (!finished_)
        undo();
}

fs::path StagedFiles::createStaged(const fs::path& to, int& fd) {
    // Each attempt draws a new UUID. Only a name collision is retried; any other error would come
    // back with the next name as well.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path staged = to.parent_path() / ("." + to.filename().string() + "." +
                                                    platform::foundation::UUID().uuidString() + ".tmp");
        fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd >= 0)
            return staged;
        if (errno != EEXIST)
            fail(errno, CocoaError::Operation::fileOperation, staged);
    }
    fail(EEXIST, CocoaError::Operation::fileOperation, to);
}

void StagedFiles::stageFile(const fs::path& from, const fs::path& to, bool move) {
    if (from == to)
        return;
    Entry entry;
    entry.destination = to;
    Descriptor staged;
    entry.staged = createStaged(to, staged.fd);
    try {
        bool copy = true;
        if (move) {
            // The exclusively created name is ours: the rename replaces our own empty file.
            if (::rename(from.c_str(), entry.staged.c_str()) == 0) {
                entry.movedFrom = from;
                copy = false;
            } else if (errno != EXDEV) {
                fail(errno, CocoaError::Operation::fileOperation, from);
            }
        }
        if (copy) {
            copyInto(from, staged.fd, entry.staged);
            // The source of a cross-device move stays until commit(), so undo() has only the copy
            // to remove.
            if (move)
                entry.removeFrom = from;
        }
        // Read by path once the content is in. A successful rename puts another inode under the
        // staged name, while the open descriptor still belongs to the empty file it replaced.
        identify(entry);
    } catch (...) {
        removeQuietly(entry.staged);
        throw;
    }
    entries_.push_back(std::move(entry));
}

void StagedFiles::identify(Entry& entry) {
    struct stat info {};
    if (::lstat(entry.staged.c_str(), &info) != 0)
        fail(errno, CocoaError::Operation::fileOperation, entry.staged);
    entry.device = std::uint64_t(info.st_dev);
    entry.inode = std::uint64_t(info.st_ino);
}

void StagedFiles::stageData(std::span<const std::uint8_t> data, const fs::path& to) {
    Entry entry;
    entry.destination = to;
    Descriptor staged;
    entry.staged = createStaged(to, staged.fd);
    try {
        writeAll(staged.fd, data.data(), data.size(), entry.staged);
        identify(entry);
    } catch (...) {
        // The entry is not in the list yet, so undo() would not find this file.
        removeQuietly(entry.staged);
        throw;
    }
    entries_.push_back(std::move(entry));
}

void StagedFiles::place(const std::function<void(std::size_t)>& afterEach) {
    std::size_t count = 0;
    for (Entry& entry : entries_) {
        // Entries placed by an earlier call are skipped but still counted: if the first of two is
        // already in place, the callback for the second gets 2.
        ++count;
        if (entry.placed)
            continue;
        int error = 0;
        if (itemExists(entry.destination)) {
            error = exchange(entry.staged, entry.destination);
            if (error == 0)
                entry.exchanged = true;
        } else {
            // If something appears at the destination after the check, this fails with EEXIST and
            // does not overwrite it.
            error = renameNoReplace(entry.staged, entry.destination);
        }
        if (error != 0)
            fail(error, CocoaError::Operation::fileOperation, entry.destination);
        // Set before the callback runs, so that if the callback throws, undo() takes this entry
        // back as well.
        entry.placed = true;
        if (afterEach)
            afterEach(count);
    }
}

void StagedFiles::undo() noexcept {
    finished_ = true;
    // Last placed goes first, which matters when two entries share a destination. With A in place
    // and B, then C, staged, placing leaves C at the destination, A under the first staged name
    // and B under the second. Going backwards restores B, then A; going forwards would end with B.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        Entry& entry = *it;
        if (entry.placed) {
            // Take the incoming file back under its staged name.
            const int error = entry.exchanged ? exchange(entry.staged, entry.destination)
                                              : renameNoReplace(entry.destination, entry.staged);
            if (error != 0)
                continue; // it stays in place rather than losing either file
        }
        if (entry.movedFrom && !itemExists(*entry.movedFrom) &&
            renameNoReplace(entry.staged, *entry.movedFrom) == 0)
            continue;
        removeQuietly(entry.staged);
    }
    entries_.clear();
}

void StagedFiles::commit() noexcept {
    finished_ = true;
    for (Entry& entry : entries_) {
        // Only an exchange leaves earlier content under the staged name; a new destination took
        // the staged file itself.
        if (entry.exchanged)
            removeQuietly(entry.staged);
        if (entry.removeFrom)
            removeQuietly(*entry.removeFrom);
    }
    entries_.clear();
}

// The placed and exchanged flags are left out on purpose of recovery: a rename keeps device and
// inode, so a plan taken before place() still describes the files after it.
std::vector<StagedFiles::Plan> StagedFiles::plan() const {
    std::vector<Plan> out;
    for (const Entry& entry : entries_)
        out.push_back(
            {entry.destination, entry.staged, entry.device, entry.inode, entry.movedFrom, entry.removeFrom});
    return out;
}

void StagedFiles::finishForward(const Plan& plan) noexcept {
    // Acts only when the incoming content is still under the staged name. Content already at the
    // destination needs no rename, and a second exchange would bring the earlier content back.
    if (!holds(plan.destination, plan.device, plan.inode) && holds(plan.staged, plan.device, plan.inode)) {
        // Not placed yet: the same step place() would have taken.
        const int error = itemExists(plan.destination) ? exchange(plan.staged, plan.destination)
                                                       : renameNoReplace(plan.staged, plan.destination);
        if (error != 0)
            return; // the incoming content stays staged rather than lost
    }
    // The staged name now holds the earlier content, if anything.
    if (itemExists(plan.staged) && !holds(plan.staged, plan.device, plan.inode))
        removeQuietly(plan.staged);
    if (plan.removeFrom)
        removeQuietly(*plan.removeFrom);
}

// Works in two stages: the incoming content first returns to its staged name, then leaves from
// there. A process that stopped between them can be resumed, because the first test then fails and
// the second stage runs.
void StagedFiles::revert(const Plan& plan) noexcept {
    if (holds(plan.destination, plan.device, plan.inode)) {
        // Placed: the earlier content, when there was one, waits under the staged name.
        const int error = itemExists(plan.staged) ? exchange(plan.staged, plan.destination)
                                                  : renameNoReplace(plan.destination, plan.staged);
        if (error != 0)
            return;
    }
    if (!holds(plan.staged, plan.device, plan.inode))
        return; // nothing of ours under the staged name
    if (plan.movedFrom && !itemExists(*plan.movedFrom) && renameNoReplace(plan.staged, *plan.movedFrom) == 0)
        return;
    removeQuietly(plan.staged);
}

bool StagedFiles::isStagedName(std::string_view name) {
    // "." + a name of at least one character + "." + 36 characters of UUID + ".tmp"
    constexpr std::size_t uuidLength = 36;
    constexpr std::string_view suffix = ".tmp";
    // The shortest match has 1 + 1 + 1 + 36 + 4 = 43 characters. In such a name the UUID starts at
    // index 43 - 4 - 36 = 3, with its dot at index 2. The length test also keeps the substr calls
    // below in range.
    if (name.size() < 1 + 1 + 1 + uuidLength + suffix.size() || name.front() != '.' ||
        name.substr(name.size() - suffix.size()) != suffix)
        return false;
    const std::string_view uuid = name.substr(name.size() - suffix.size() - uuidLength, uuidLength);
    if (name[name.size() - suffix.size() - uuidLength - 1] != '.')
        return false;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const char c = uuid[i];
        // Dashes at these places split the UUID into groups of 8, 4, 4, 4 and 12; hexadecimal
        // digits of either case are accepted.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

} // namespace marivolt
