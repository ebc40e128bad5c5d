/*
 * Passes the wallpaper service's state between processes through two files under the system root.
 * One is the screen lock: setLocked() creates or removes it, and isLocked() only asks whether it
 * exists. The other is a JSON status, which showsExtensionFrames() believes only while the process
 * named in it runs. Nothing is cached, so each call sees the files as they are at that moment.
 */
#include "Platform/host/WallpaperServiceState.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Paths.hpp"

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace platform::host {

namespace fs = std::filesystem;

fs::path WallpaperServiceState::lockPath() {
    return foundation::Paths::systemPath("/var/run/marivolt-host/screen-locked");
}

fs::path WallpaperServiceState::statusPath() {
    return foundation::Paths::systemPath("/var/run/marivolt-host/wallpaper-status.json");
}

void WallpaperServiceState::setLocked(bool locked) {
    if (locked) {
        fs::create_directories(lockPath().parent_path());
        const std::string text = "locked\n";
        foundation::writeFileAtomically(lockPath(), foundation::Data(text.data(), text.size()));
    } else {
        std::error_code ignored;
        fs::remove(lockPath(), ignored);
    }
}

bool WallpaperServiceState::isLocked() {
    std::error_code ignored;
    // An error during the check also gives false, so a lock file that cannot be examined counts as
    // unlocked.
    return fs::exists(lockPath(), ignored);
}

namespace {

// Whether `pid` names a process that runs (a zombie has ended: its windows are gone).
bool running(pid_t pid) {
    // Signal 0 sends nothing and only tests that the process exists; EPERM means it does, under
    // another user. Zero and negative numbers are refused first because kill() takes them for
    // process groups.
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) {
        return false;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state letter follows the name in parentheses, and the name may itself hold spaces and
    // parentheses. In "42 (a) b) S 1" the last ") " is the one after b, and two characters on
    // stands S.
    const auto end = text.rfind(") ");
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z';
}

} // namespace

bool WallpaperServiceState::showsExtensionFrames(const std::vector<std::string>& displays) {
    if (displays.empty()) {
        return true;
    }
    foundation::Json status;
    try {
        status = foundation::parseJson(foundation::readFile(statusPath(), 1 << 20));
    } catch (const std::exception&) {
        return false;
    }
    // The status outlives the service that wrote it, and a service being stopped (restarted)
    // takes its windows with it: neither shows anything a moment later.
    const auto writer = status.find("pid");
    if (writer == status.end() || !writer->is_number_integer() ||
        !running(static_cast<pid_t>(writer->get<std::int64_t>())) || status.value("stopping", false)) {
        return false;
    }
    const auto shown = status.find("displays");
    if (shown == status.end() || !shown->is_array()) {
        return false;
    }
    for (const auto& display : displays) {
        bool found = false;
        for (const auto& entry : *shown) {
            if (!entry.is_object() || entry.value("display", std::string()) != display ||
                entry.value("surface", std::string()) != "desktop") {
                continue;
            }
            const auto source = entry.value("source", std::string());
            const auto frames = entry.find("frames");
            // The source only has to begin with "extension"; a count of 0 frames means nothing was
            // drawn yet and fails.
            found = source.rfind("extension", 0) == 0 && frames != entry.end() &&
                    frames->is_number_unsigned() && frames->get<std::uint64_t>() > 0;
            // The first desktop entry of the display decides, whether or not it passed.
            break;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

} // namespace platform::host
