/*
 * Places the programs of a tools folder at their paths under the simulated system root, as links
 * or as copies. install() first checks the root and looks for every program, and only then changes
 * anything. Links and copies are made under a temporary name beside their destination and renamed
 * over it, so the final path does not show a half-written program. What is already right stays
 * untouched, which lets a repeated install report only real changes.
 */
#include "Platform/host/HostInstallation.hpp"

#include "Platform/foundation/Paths.hpp"
#include "Platform/host/PlugInRegistry.hpp"
#include "Platform/services/JobRegistry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#ifndef MARIVOLT_HOST_TOOLS_DEFAULT_DIR
// The build may define another folder; an absolute path in the environment variable still takes
// precedence over either, see toolsDirectory().
#define MARIVOLT_HOST_TOOLS_DEFAULT_DIR "/usr/local/libexec/marivolt/host-tools"
#endif

namespace platform::host {

namespace fs = std::filesystem;

namespace {

// The random number keeps two installs running at once from sharing a name: "ps" may become
// ".ps.install.123". Callers put it in the destination's own folder, because rename() cannot cross
// file systems.
std::string temporaryName(const fs::path& path) {
    std::random_device random;
    std::string name = ".";
    return name.append(path.filename().string()).append(".install.").append(std::to_string(random()));
}

// Takes the error as an argument because callers clean up first, and close() or unlink() may
// overwrite errno.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw HostInstallationError(what + " " + path.string() + ": " + std::strerror(error));
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces `destination` by a symbolic link to `target` unless it is one already.
bool installLink(const fs::path& target, const fs::path& destination) {
    std::error_code error;
    // Compares the link's stored text and not the file it leads to. A link that reaches the same
    // tool by another path is therefore replaced.
    if (fs::is_symlink(fs::symlink_status(destination, error)) &&
        fs::read_symlink(destination, error) == target) {
        return false;
    }
    const fs::path temporary = destination.parent_path() / temporaryName(destination);
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        fail("cannot link", temporary, errno);
    }
    // rename() replaces a link at `destination` itself and leaves the file it pointed to alone.
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        const int cause = errno;
        ::unlink(temporary.c_str());
        fail("cannot replace", destination, cause);
    }
    return true;
}

// Replaces `destination` by an executable copy of `source` unless it holds the same bytes.
bool installCopy(const fs::path& source, const fs::path& destination) {
    const std::string bytes = contents(source);
    std::error_code error;
    // symlink_status() does not follow links, so a link counts as different even if it leads to
    // the same bytes. A file that lost its execute permission is also written again.
    if (fs::is_regular_file(fs::symlink_status(destination, error)) && contents(destination) == bytes &&
        ::access(destination.c_str(), X_OK) == 0) {
        return false;
    }
    const fs::path temporary = destination.parent_path() / temporaryName(destination);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (fd < 0) {
        fail("cannot create", temporary, errno);
    }
    std::size_t written = 0;
    // write() may take less than it was given, so each round goes on from `written`: if 4096 of
    // 10000 bytes went out, the next call offers the other 5904.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int cause = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            fail("cannot write", temporary, cause);
        }
        written += static_cast<std::size_t>(n);
    }
    ::fchmod(fd, 0755); // whatever the umask left
    ::close(fd);
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        const int cause = errno;
        ::unlink(temporary.c_str());
        fail("cannot replace", destination, cause);
    }
    return true;
}

// create_directories() returns false without an error for a folder that already exists, which
// keeps such folders out of the list install() returns.
bool makeFolder(const fs::path& folder) {
    std::error_code error;
    const bool created = fs::create_directories(folder, error);
    if (error) {
        throw HostInstallationError("cannot create " + folder.string() + ": " + error.message());
    }
    return created;
}

} // namespace

// install() walks this list twice and pairs the entries by index, so it has to stay the same
// during a run.
const std::vector<HostInstallation::Program>& HostInstallation::programs() {
    static const std::vector<Program> programs{
        {"pluginkit", "/usr/bin/pluginkit", false},
        {"ps", "/bin/ps", false},
        {"pgrep", "/usr/bin/pgrep", false},
        {"launchctl", "/bin/launchctl", false},
        {"ditto", "/usr/bin/ditto", false},
        {"open", "/usr/bin/open", false},
        {"WallpaperExtensionKit",
         "/System/Library/PrivateFrameworks/WallpaperExtensionKit.framework/WallpaperExtensionKit", false},
        {"WallpaperService",
         "/System/Library/CoreServices/WallpaperAgent.app/Contents/MacOS/WallpaperService", false},
        {"WallpaperAgent", "/System/Library/CoreServices/WallpaperAgent.app/Contents/MacOS/WallpaperAgent",
         true},
    };
    return programs;
}

fs::path HostInstallation::toolsDirectory() {
    if (const char* value = std::getenv("MARIVOLT_HOST_TOOLS_DIR"); value && value[0] == '/') {
        return value;
    }
    return MARIVOLT_HOST_TOOLS_DEFAULT_DIR;
}

void HostInstallation::checkSystemRoot(const fs::path& systemRoot) {
    if (!systemRoot.is_absolute()) {
        throw HostInstallationError("the system root " + systemRoot.string() + " is not an absolute path");
    }
    std::error_code error;
    // weakly_canonical() accepts a root that does not exist yet and resolves links and "..", so
    // "/usr/.." is recognised as "/" and refused.
    const fs::path resolved = fs::weakly_canonical(systemRoot, error);
    if (error || resolved == resolved.root_path()) {
        throw HostInstallationError("refusing to install into " + systemRoot.string() +
                                    ": the simulated system root must not be this machine's own");
    }
}

std::vector<fs::path> HostInstallation::install(const fs::path& toolsDir) {
    checkSystemRoot(foundation::Paths::systemRoot());
    std::vector<std::pair<fs::path, fs::path>> sources; // program, destination
    std::string missing;
    // Missing programs are collected, not thrown one by one: without ps and open, the message
    // names "ps, open". Each program adds an entry to `sources` even when missing, which keeps the
    // indexes equal to those of programs().
    for (const auto& program : programs()) {
        const fs::path source = toolsDir / program.name;
        if (::access(source.c_str(), X_OK) != 0) {
            missing += (missing.empty() ? "" : ", ") + program.name;
        }
        sources.emplace_back(source, foundation::Paths::systemPath(program.otherSystemPath));
    }
    if (!missing.empty()) {
        throw HostInstallationError("no " + missing + " in " + toolsDir.string() +
                                    " (build the host tools, or set MARIVOLT_HOST_TOOLS_DIR)");
    }
    std::error_code error;
    // Links must hold the resolved folder: a relative target would be looked up from the link's
    // own folder, not from the current one.
    const fs::path toolsFolder = fs::weakly_canonical(toolsDir, error);
    std::vector<fs::path> changed;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& [source, destination] = sources[i];
        // Parent folders made here are not reported; the result lists programs and the folders of
        // the last loop.
        makeFolder(destination.parent_path());
        const bool replaced = programs()[i].copied
                                  ? installCopy(source, destination)
                                  : installLink(toolsFolder / source.filename(), destination);
        if (replaced) {
            changed.push_back(destination);
        }
    }
    // The system-wide Applications folder, where the application may move itself.
    for (const fs::path& folder :
         {services::JobRegistry::defaultFolder() / "jobs", PlugInRegistry::defaultFile().parent_path(),
          foundation::Paths::systemPath("/Applications")}) {
        if (makeFolder(folder)) {
            changed.push_back(folder);
        }
    }
    return changed;
}

} // namespace platform::host
