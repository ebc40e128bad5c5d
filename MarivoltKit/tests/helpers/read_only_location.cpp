// Classifies a bundle folder that lies on a read-only file system: mounts a read-only tmpfs on
// the given (empty, temporary) folder inside private user and mount namespaces of this process
// alone, then prints the location's log name. Exits 77 when namespaces are not permitted here.
#include "MarivoltKit/Application/ApplicationLocation.hpp"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool writeText(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    int flags = CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER);
    if (unshare(flags) != 0) {
        return 77;
    }
    if (uid != 0) {
        writeText("/proc/self/setgroups", "deny");
        if (!writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return 77;
        }
    }
    // Nothing mounted here may reach the outer namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return 77;
    }
    if (mount("none", argv[1], "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0) {
        return 77;
    }
    std::string name = marivolt::ApplicationLocation::detect(std::filesystem::path(argv[1])).logName();
    std::printf("%s\n", name.c_str());
    umount(argv[1]);
    return 0;
}
