#pragma once

// The file of one defaults suite: reading it, the advisory lock that serialises writers of all
// processes, and the atomic replacement of its contents.
//
// Writers take an exclusive lock on a companion file ("<suite file>.lock"; the suite file itself
// cannot carry the lock, since every write replaces it) and replace the suite file by renaming a
// fully written, synced temporary file over it. Readers take no lock: they see either the old or the
// new file, never a mix. The folder is made private to the user (0700) when it is created, the files
// are 0600 whatever the umask.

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

    const std::filesystem::path& path() const { return file_; }
    std::filesystem::path lockPath() const;
    std::filesystem::path corruptCopyPath() const;

    // The identity of the file on disk now (one stat), absent when there is none.
    std::optional<Identity> currentIdentity() const;

    // Reads the whole file; the identity is that of the inode the bytes came from. Throws
    // UserDefaultsError when the file exists but cannot be read.
    Contents read() const;

    // Creates the folder when missing and waits for the exclusive lock.
    Lock lockExclusive();

    // Replaces the file's contents atomically; the caller holds the lock. Returns the new identity.
    Identity replace(const Data& bytes, const Lock& lock);

    // Keeps the current (unreadable) file as corruptCopyPath() before it is replaced.
    void keepCorruptCopy(const Lock& lock);

    // Creates the missing folders of the file's path, each private to the user (0700); existing
    // folders are left as they are.
    void prepareFolder();

private:
    std::filesystem::path file_;
};

} // namespace platform::foundation
