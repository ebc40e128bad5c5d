// The legacy folder's permission check and its repair through the privileged daemon. The check
// reads the same table the daemon's repair applies (MarivoltXPC), never follows a symbolic link,
// and ends at the first row that fails.
#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "MarivoltKit/Aerials/AerialManagerLog.hpp"
#include "MarivoltKit/Daemon/DaemonClient.hpp"
#include "MarivoltXPC/LegacyFilePermissions.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace marivolt {

namespace fs = std::filesystem;

namespace {

std::string ownerName(uid_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return found->pw_name;
    }
    return "nil";
}

std::string groupName(gid_t gid) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return found->gr_name;
    }
    return "nil";
}

} // namespace

bool AerialManager::hasLegacyWritePermissions() const {
    for (const auto& row : LegacyFilePermissions::rows()) {
        const fs::path path = row.location();
        struct stat attributes {};
        if (::lstat(path.c_str(), &attributes) != 0 && errno == ENOENT) {
            continue; // a missing row passes; the daemon skips it as well
        }
        if (!isWorldWritable(path)) {
            aerial_log::info("Legacy path not world-writable: " + path.string());
            return false;
        }
    }
    return true;
}

bool AerialManager::isWorldWritable(const fs::path& path) const {
    struct stat attributes {};
    if (::lstat(path.c_str(), &attributes) != 0) {
        aerial_log::error("Error reading permissions for " + path.string() + ": " + std::strerror(errno));
        return false;
    }
    if (S_ISLNK(attributes.st_mode)) {
        // The services would follow it anywhere; only the daemon may decide what stands here.
        aerial_log::info("Legacy path is a symbolic link: " + path.string());
        return false;
    }
    const mode_t mode = attributes.st_mode & 0777;
    if (S_ISDIR(attributes.st_mode)) {
        if (mode != 0777) {
            aerial_log::info("Legacy directory permissions incorrect: " + path.string() +
                             " - expected 777, got " + LegacyFilePermissions::octal(mode));
            return false;
        }
    } else if (mode != 0666) {
        aerial_log::info("Legacy file permissions incorrect: " + path.string() + " - expected 666, got " +
                         LegacyFilePermissions::octal(mode));
        return false;
    }
    const std::string owner = ownerName(attributes.st_uid);
    const std::string group = groupName(attributes.st_gid);
    if (owner == LegacyFilePermissions::ownerName() && group == LegacyFilePermissions::groupName()) {
        return true;
    }
    aerial_log::info("Legacy path ownership check failed: " + path.string() + " - owner: " + owner +
                     ", group: " + group);
    return false;
}

platform::core::Task<bool> AerialManager::fixLegacyPermissionsViaDaemon() {
    auto client = environment_.daemonClient();
    if (!client) {
        throw AerialError::daemonUnavailable();
    }
    co_return co_await client->fixLegacyFilePermissions();
}

} // namespace marivolt
