/*
 * Replaces a file's contents so that a failure part way leaves the old file in place. replace
 * picks the permission bits, writes and syncs a temporary sibling, then renames it over the
 * destination. fail turns an error number into an exception, and the TemporaryFile guard cleans up
 * as that exception unwinds.
 */
#include "MarivoltKit/SystemWallpaper/SystemFileWriter.hpp"

#include "Platform/foundation/UUID.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace marivolt {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Closes the descriptor and removes the temporary file unless the write went through.
class TemporaryFile {
public:
    TemporaryFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    ~TemporaryFile() {
        closeDescriptor();
        if (!committed_) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    int closeDescriptor() {
        int result = 0;
        if (fd_ >= 0) {
            result = ::close(fd_);
            // Forgetting the descriptor keeps the destructor from closing a number that may since
            // belong to another file.
            fd_ = -1;
        }
        return result;
    }
    void commit() { committed_ = true; }

private:
    std::filesystem::path path_;
    int fd_;
    bool committed_ = false;
};

void writeAll(int fd, const platform::foundation::Data& data, const std::string& path) {
    const auto* bytes = data.bytes().data();
    std::size_t left = data.size();
    // write may take fewer bytes than asked, so the loop advances by what was accepted; an
    // interrupted call is retried.
    while (left > 0) {
        ssize_t written = ::write(fd, bytes, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno, "write " + path);
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace

std::filesystem::path SystemFileWriter::temporaryPath(const std::filesystem::path& destination) {
    std::string name = ".";
    name.append(destination.filename().string())
        .append(".marivolt-")
        .append(platform::foundation::UUID().uuidString());
    // Staying in the same folder keeps both names on one file system, which rename needs.
    return destination.parent_path() / name;
}

void SystemFileWriter::replace(const std::filesystem::path& destination,
                               const platform::foundation::Data& data) {
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat existing {};
    // lstat does not follow links: a symbolic link is no regular file, so it is itself replaced by
    // a 0600 file and its target stays untouched.
    if (::lstat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        mode = existing.st_mode & 07777;
    }

    const std::filesystem::path temporary = temporaryPath(destination);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        fail(errno, "create " + temporary.string());
    }
    TemporaryFile file(temporary, fd);
    // The mode given to open is cut by the umask, so the exact bits are set here, before any data
    // is written.
    if (::fchmod(fd, mode) != 0) {
        fail(errno, "chmod " + temporary.string());
    }
    writeAll(fd, data, temporary.string());
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (::fsync(fd) != 0) {
        fail(errno, "fsync " + temporary.string());
    }
    // Closed by hand because some file systems report a delayed write error only here.
    if (file.closeDescriptor() != 0) {
        fail(errno, "close " + temporary.string());
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        fail(errno, "rename " + temporary.string() + " to " + destination.string());
    }
    file.commit();

    // Make the rename itself durable; a failure here no longer changes what readers see.
    std::filesystem::path folder = destination.parent_path().empty() ? "." : destination.parent_path();
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

} // namespace marivolt
