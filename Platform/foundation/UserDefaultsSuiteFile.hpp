#pragma once

// The file of one defaults suite: reading it, the advisory lock that serialises writers of all
// processes, and the atomic replacement of its contents.
//
// Writers take an exclusive lock on a companion file ("<suite file>.lock"; the suite file itself
// cannot carry the lock, since every write replaces it) and replace the suite file by renaming a
// fully written, synced temporary file over it. Readers take no lock: they see either the old or the
// new file, never a mix. The folder is made private to the user (0700) when it is created, the files
// are 0600 whatever the umask.
//
// The lock file also holds the suite's generation: a 64-bit counter that every writer increments,
// under the lock, after it replaced the file. The file's own inode, size and times do not tell two
// versions apart reliably (inode numbers are reused at once and file times are coarse), so a
// reader that wants to know whether its copy is current compares the generation as well.

#include <sys/types.h>

#include "Platform/foundation/Data.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::foundation {

class UserDefaultsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UserDefaultsSuiteFile {
public:
    // Which version of the file is on disk: every replacement makes a new inode, and the change
    // times catch edits in place.
    struct Identity {
        std::uint64_t generation = 0; // read before the file itself
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modified = 0; // nanoseconds
        std::int64_t changed = 0;  // nanoseconds
        bool operator==(const Identity&) const = default;
    };

    struct Contents {
        std::optional<Identity> identity; // absent when there is no file
        Data bytes;
    };

    // Holds the exclusive lock until destroyed.
    class Lock {
    public:
        Lock(Lock&& other) noexcept;
        Lock& operator=(Lock&&) = delete;
        ~Lock();

    private:
        friend class UserDefaultsSuiteFile;
        explicit Lock(int fd) : fd_(fd) {}
        int fd_;
    };

    explicit UserDefaultsSuiteFile(std::filesystem::path file);
    ~UserDefaultsSuiteFile();
    UserDefaultsSuiteFile(const UserDefaultsSuiteFile&) = delete;
    UserDefaultsSuiteFile& operator=(const UserDefaultsSuiteFile&) = delete;

    const std::filesystem::path& path() const { return file_; }
    std::filesystem::path lockPath() const;
    std::filesystem::path corruptCopyPath() const;

    // The identity of the file on disk now (the generation and one stat), absent when there is none.
    std::optional<Identity> currentIdentity() const;

    // Reads the whole file; the identity is that of the inode the bytes came from. Throws
    // UserDefaultsError when the file exists but cannot be read.
    Contents read() const;

    // Creates the folder when missing and waits for the exclusive lock.
    Lock lockExclusive();

    // Replaces the file's contents atomically and advances the generation; the caller holds the
    // lock. Returns the new identity.
    Identity replace(const Data& bytes, const Lock& lock);

    // Keeps the current (unreadable) file as corruptCopyPath() before it is replaced.
    void keepCorruptCopy(const Lock& lock);

    // Creates the missing folders of the file's path, each private to the user (0700); existing
    // folders are left as they are.
    void prepareFolder();

    // The generation in the lock file (0 while there is none).
    std::uint64_t generation() const;

private:
    std::filesystem::path file_;
    mutable int generationFd_ = -1; // the lock file, opened for reading once it exists
};

} // namespace platform::foundation
