#include "Platform/foundation/TemporaryDirectory.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform::foundation {

namespace {

std::filesystem::path temporaryBase() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Removes `path` with everything in it; folders made read-only (by a test) are given back to
// their owner first, or they would stop the removal.
void removeFolder(const std::filesystem::path& path) noexcept {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             path, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path, ec);
}

// The held folders still alive, by the process that made them: removed at the normal end of
// that process (not of a child forked from it, which shares the entries but not the folders).
// Never destroyed, so that an object that goes after the exit handlers can still leave it.
struct HeldFolders {
    std::mutex mutex;
    std::vector<std::pair<std::filesystem::path, pid_t>> folders;

    static HeldFolders& shared() {
        static auto* held = new HeldFolders();
        static std::once_flag registered;
        std::call_once(registered, [] { std::atexit([] { HeldFolders::shared().removeAll(); }); });
        return *held;
    }
    void add(const std::filesystem::path& path) {
        std::lock_guard lock(mutex);
        folders.emplace_back(path, ::getpid());
    }
    void remove(const std::filesystem::path& path) {
        std::lock_guard lock(mutex);
        std::erase_if(folders, [&](const auto& entry) { return entry.first == path; });
    }
    void removeAll() {
        std::vector<std::pair<std::filesystem::path, pid_t>> taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(folders);
        }
        for (const auto& [path, pid] : taken)
            if (pid == ::getpid())
                removeFolder(path);
    }
};

// The folder opened and locked for this process, or -1 (with `busy` set when another process
// holds it).
int lockFolder(const std::filesystem::path& path, bool* busy = nullptr) {
    if (busy)
        *busy = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (busy)
            *busy = errno == EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    return fd;
}

// A held folder's name: "<prefix>.held.XXXXXX". The infix keeps the sweep to folders that are
// locked while in use, never a plain TemporaryDirectory of the same prefix (nor one made by a
// program that does not lock its folders), which would look abandoned.
std::string heldPrefix(std::string_view prefix) {
    return std::string(prefix) + ".held";
}

// Removes the held folders of `prefix` under `base` that are this user's own real folders and
// that no process holds: their process ended without removing them. A folder is removed while
// it is locked here, so its maker, which locks its new folder before using it, never loses one.
void removeAbandoned(const std::filesystem::path& base, std::string_view prefix) noexcept {
    std::error_code ec;
    const std::string start = heldPrefix(prefix) + ".";
    for (auto it = std::filesystem::directory_iterator(base, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != start.size() + 6 || name.compare(0, start.size(), start) != 0)
            continue;
        struct stat entry {};
        if (::lstat(it->path().c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode) || entry.st_uid != ::geteuid())
            continue;
        const int fd = lockFolder(it->path());
        if (fd < 0)
            continue;
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && opened.st_dev == entry.st_dev && opened.st_ino == entry.st_ino &&
            opened.st_nlink > 0)
            removeFolder(it->path());
        ::close(fd);
    }
}

} // namespace

TemporaryDirectory::TemporaryDirectory(std::string_view prefix) {
    std::filesystem::path base = temporaryBase();
    std::string pattern = (base / (std::string(prefix) + ".XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw std::system_error(errno, std::generic_category(),
                                "cannot create a temporary folder in " + base.string());
    path_ = buffer.data();
}

TemporaryDirectory::~TemporaryDirectory() {
    remove();
}

TemporaryDirectory::TemporaryDirectory(TemporaryDirectory&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

TemporaryDirectory& TemporaryDirectory::operator=(TemporaryDirectory&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

void TemporaryDirectory::remove() noexcept {
    if (path_.empty())
        return;
    removeFolder(path_);
    path_.clear();
}

HeldTemporaryDirectory::HeldTemporaryDirectory(std::string_view prefix) : folder_(heldPrefix(prefix)) {
    // Another process's sweep may lock and remove the new folder before this one locks it; then
    // a new folder is made. A file system without locks leaves the folder unheld: it still goes
    // with the object and at exit, and no sweep removes it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        bool busy = false;
        const int fd = lockFolder(folder_.path(), &busy);
        struct stat opened {};
        if (fd >= 0 && ::fstat(fd, &opened) == 0 && opened.st_nlink > 0) {
            lock_ = fd;
            break;
        }
        if (fd >= 0)
            ::close(fd);
        if (busy) {
            // A sweep holds it and is removing it.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (std::error_code ec; busy || !std::filesystem::is_directory(folder_.path(), ec)) {
            folder_ = TemporaryDirectory(heldPrefix(prefix));
            continue;
        }
        break;
    }
    HeldFolders::shared().add(folder_.path());
    removeAbandoned(folder_.path().parent_path(), prefix);
}

HeldTemporaryDirectory::~HeldTemporaryDirectory() {
    release();
}

HeldTemporaryDirectory::HeldTemporaryDirectory(HeldTemporaryDirectory&& other) noexcept
    : folder_(std::move(other.folder_)), lock_(std::exchange(other.lock_, -1)) {}

HeldTemporaryDirectory& HeldTemporaryDirectory::operator=(HeldTemporaryDirectory&& other) noexcept {
    if (this != &other) {
        release();
        folder_ = std::move(other.folder_);
        lock_ = std::exchange(other.lock_, -1);
    }
    return *this;
}

void HeldTemporaryDirectory::release() noexcept {
    if (!folder_.path().empty())
        HeldFolders::shared().remove(folder_.path());
    // Removed while still locked, so that no sweep takes it meanwhile.
    { TemporaryDirectory gone(std::move(folder_)); }
    if (lock_ >= 0)
        ::close(std::exchange(lock_, -1));
}

} // namespace platform::foundation
