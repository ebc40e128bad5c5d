#include "MarivoltDaemon/Server/LegacyPermissionRepair.hpp"

#include "MarivoltXPC/LegacyFilePermissions.hpp"
#include "Platform/foundation/Paths.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace marivolt::daemon {

namespace {

using Row = LegacyFilePermissions::Row;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

struct Ownership {
    std::optional<uid_t> owner;
    std::optional<gid_t> group;
    std::string text; // "root:admin"
    std::string problem;
};

// The owner and group by name, through the user and group databases.
Ownership resolveOwnership() {
    Ownership ownership;
    const std::string owner = LegacyFilePermissions::ownerName();
    const std::string group = LegacyFilePermissions::groupName();
    ownership.text = owner + ":" + group;
    std::vector<char> buffer(16384);
    passwd user{};
    passwd* foundUser = nullptr;
    if (::getpwnam_r(owner.c_str(), &user, buffer.data(), buffer.size(), &foundUser) == 0 && foundUser) {
        ownership.owner = foundUser->pw_uid;
    } else {
        ownership.problem = "no user is named " + owner;
    }
    struct group entry {};
    struct group* foundGroup = nullptr;
    if (::getgrnam_r(group.c_str(), &entry, buffer.data(), buffer.size(), &foundGroup) == 0 && foundGroup) {
        ownership.group = foundGroup->gr_gid;
    } else if (ownership.problem.empty()) {
        ownership.problem = "no group is named " + group;
    } else {
        ownership.problem += " and no group is named " + group;
    }
    return ownership;
}

enum class Walk { reached, absent, failed };

struct Reached {
    Walk walk = Walk::failed;
    Descriptor item;
    std::string reason; // when failed
};

// Describes why openat of `name` in `folder` failed, looking at the entry itself.
std::string refusal(int folder, const std::string& name, const std::string& shown, int error) {
    struct stat entry {};
    if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
        return shown + " is a symbolic link";
    }
    return shown + ": " + std::strerror(error);
}

// Walks the row from the system root, never following a symbolic link below the root.
Reached reach(const Row& row) {
    Reached result;
    const std::string root = platform::foundation::Paths::systemRoot().string();
    Descriptor current(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0) {
        if (errno == ENOENT) {
            result.walk = Walk::absent;
            return result;
        }
        result.reason = root + ": " + std::strerror(errno);
        return result;
    }
    const auto components = row.components();
    std::string shown = root;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        const std::string& name = components[i];
        shown += "/" + name;
        int flags = O_NOFOLLOW | O_CLOEXEC;
        if (!last) {
            flags |= O_PATH | O_DIRECTORY;
        } else if (row.kind == LegacyFilePermissions::Kind::directory) {
            flags |= O_RDONLY | O_DIRECTORY;
        } else {
            flags |= O_RDONLY | O_NONBLOCK | O_NOCTTY;
        }
        Descriptor next(::openat(current.get(), name.c_str(), flags));
        if (next.get() < 0) {
            const int error = errno;
            if (error == ENOENT) {
                result.walk = Walk::absent;
                return result;
            }
            result.reason = refusal(current.get(), name, shown, error);
            return result;
        }
        current = std::move(next);
    }
    if (row.kind == LegacyFilePermissions::Kind::file) {
        struct stat status {};
        if (::fstat(current.get(), &status) != 0) {
            result.reason = shown + ": " + std::strerror(errno);
            return result;
        }
        if (!S_ISREG(status.st_mode)) {
            result.reason = shown + " is not a regular file";
            return result;
        }
        // A second name of the same file may be anywhere on the file system: changing it here
        // would change that file too.
        if (status.st_nlink != 1) {
            result.reason = shown + " has other hard links";
            return result;
        }
    }
    result.walk = Walk::reached;
    result.item = std::move(current);
    return result;
}

} // namespace

bool LegacyPermissionRepair::run(const Reporter& reporter) {
    const Ownership ownership = resolveOwnership();
    for (const Row& row : LegacyFilePermissions::rows()) {
        const std::string path = row.location().string();
        Reached reached = reach(row);
        if (reached.walk == Walk::absent) {
            continue;
        }
        if (reached.walk == Walk::failed) {
            reporter.error("Failed to set permissions for " + path + ": " + reached.reason);
            return false;
        }
        if (!ownership.owner || !ownership.group) {
            reporter.error("Cannot give " + path + " to " + ownership.text + ": " + ownership.problem);
        } else if (::fchown(reached.item.get(), *ownership.owner, *ownership.group) != 0) {
            reporter.error("Cannot give " + path + " to " + ownership.text + ": " + std::strerror(errno));
        }
        if (::fchmod(reached.item.get(), row.mode) != 0) {
            reporter.error("Failed to set permissions for " + path + ": " + std::strerror(errno));
            return false;
        }
        reporter.info("Fixed permissions for " + std::string(LegacyFilePermissions::toString(row.kind)) +
                      ": " + path + " (" + LegacyFilePermissions::octal(row.mode) + ")");
    }
    reporter.info("Successfully fixed all legacy file permissions");
    return true;
}

} // namespace marivolt::daemon
