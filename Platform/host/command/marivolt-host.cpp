// marivolt-host: the host simulation's own command.
//   marivolt-host install [--tools <folder>] [--generation <A-B-C>]
//       puts the simulated system's tools, its wallpaper agent and its aerial side under the
//       system root ($MARIVOLT_SYSTEM_ROOT, see Paths), taking the programs from <folder>, else
//       $MARIVOLT_HOST_TOOLS_DIR, else the build tree's host-tools folder; prints each path it
//       created or replaced. The generation is the built-in aerial catalog's (default 26-1-0).
//   marivolt-host aerials advertise <resources-A-B-C.tar>
//       keeps the archive under the system root and advertises it in the aerial preferences.
//   marivolt-host aerials status
//       prints what the running aerial extension loaded (a JSON object).
//   marivolt-host settings open
//       starts the settings application (detached) and prints its pid.
//   marivolt-host settings choose <display UUID> aerial <id>
//   marivolt-host settings choose <display UUID> default
//   marivolt-host settings choose <display UUID> extension <bundle identifier>
//       chooses a wallpaper for a display as a user would in the settings application.
//   marivolt-host settings list
//       lists the wallpapers of the running extensions as the settings application does: one line
//       per item of each extension's settings view models ("<bundle identifier> pane=... group=...
//       sort=... order=... name=... thumbnail=<path>"), or "<bundle identifier> no view models".
//   marivolt-host snapshot <display UUID or number> [<file.png>]
//       asks the running wallpaper service for the snapshot of the display's wallpaper
//       extension and writes it as PNG (default "<display>.png" in the current folder); prints
//       the file's path.
//   marivolt-host lock | unlock
//       locks or unlocks the simulated session (the wallpaper service then shows the "Idle"
//       choices over the desktop, or stops doing so).
//   marivolt-host status
//       prints what the wallpaper service shows, one line per display and surface:
//       "<display UUID> <display number> <desktop|idle> provider=<p> choice=<c> source=<s>
//       frames=<n>"; exit 1 when the service has written no status.
//   marivolt-host run
//       the simulated system's service manager: runs the wallpaper agent, the aerial extension
//       and the legacy asset service from the system root, starting each again after it ends,
//       until SIGTERM or SIGINT, or until the X display it was started on ends; then ends them and
//       exits 0. The advertised aerial archive is served on loopback for as long, reached through
//       the system's network settings.
//   marivolt-host start
//       starts `run` once for the login session, unless it runs already: as a transient unit of
//       the systemd user manager where one runs, else detached (a session of its own, its output
//       in <system root>/var/log/marivolt-host/services.log); returns once the services run and
//       prints "started <pid>" or "running <pid>".
//   marivolt-host stop
//       ends the running `run` of this system root and its services; prints "stopped <pid>" or
//       "not running".
// Errors exit 1, bad usage 64.
#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/host/AerialArchiveServer.hpp"
#include "Platform/host/AerialInstallation.hpp"
#include "Platform/host/AerialLayout.hpp"
#include "Platform/host/HostInstallation.hpp"
#include "Platform/host/HostServiceManager.hpp"
#include "Platform/host/HostSession.hpp"
#include "Platform/host/SystemSettingsStore.hpp"
#include "Platform/host/WallpaperServiceState.hpp"

#include "Platform/ipc/Route.hpp"
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using platform::host::AerialInstallation;
using platform::host::AerialLayout;
using platform::host::HostInstallation;

int usage() {
    std::fprintf(
        stderr,
        "usage: marivolt-host install [--tools folder] [--generation A-B-C]\n"
        "       marivolt-host aerials advertise <resources-A-B-C.tar>\n"
        "       marivolt-host aerials status\n"
        "       marivolt-host settings open\n"
        "       marivolt-host settings choose <display UUID> (aerial <id> | default | extension <id>)\n"
        "       marivolt-host snapshot <display> [file.png]\n"
        "       marivolt-host lock | unlock | status\n"
        "       marivolt-host run | start | stop\n");
    return 64;
}

int install(const std::vector<std::string>& arguments) {
    std::filesystem::path tools = HostInstallation::toolsDirectory();
    std::string generation(AerialLayout::defaultGeneration);
    for (std::size_t i = 1; i < arguments.size(); i += 2) {
        if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
            return usage();
        }
        if (arguments[i] == "--tools") {
            tools = std::filesystem::absolute(arguments[i + 1]);
        } else if (arguments[i] == "--generation") {
            generation = arguments[i + 1];
        } else {
            return usage();
        }
    }
    for (const auto& path : HostInstallation::install(tools)) {
        std::printf("installed %s\n", path.c_str());
    }
    for (const auto& path : AerialInstallation::install({tools, generation})) {
        std::printf("installed %s\n", path.c_str());
    }
    return 0;
}

int aerialsStatus() {
    using namespace platform;
    ipc::RouteClient client(std::string(AerialLayout::extensionServiceName), ipc::ServiceScope::user,
                            ipc::PeerRequirement::sameUser());
    auto handle = core::spawn(core::ThreadPool::shared(),
                              client.send(ipc::Route<ipc::NoMessage, std::string>{"status"}));
    if (!handle.wait(std::chrono::seconds(5))) {
        std::fprintf(stderr, "marivolt-host: the aerial extension does not answer\n");
        return 1;
    }
    std::printf("%s\n", handle.result().c_str());
    return 0;
}

int snapshot(const std::vector<std::string>& arguments) {
    using namespace platform;
    const auto path = std::filesystem::absolute(arguments.size() > 2 ? arguments[2] : arguments[1] + ".png");
    const std::string request =
        foundation::writeJson(foundation::Json{{"display", arguments[1]}, {"path", path.string()}});
    ipc::RouteClient client("com.apple.wallpaper.service", ipc::ServiceScope::user,
                            ipc::PeerRequirement::sameUser());
    auto handle = core::spawn(core::ThreadPool::shared(),
                              client.send(ipc::Route<std::string, std::string>{"snapshot"}, request));
    if (!handle.wait(std::chrono::seconds(10))) {
        std::fprintf(stderr, "marivolt-host: the wallpaper service does not answer\n");
        return 1;
    }
    const auto error = handle.result();
    if (!error.empty()) {
        std::fprintf(stderr, "marivolt-host: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}

int settingsList() {
    using namespace platform;
    ipc::RouteClient client("com.apple.wallpaper.service", ipc::ServiceScope::user,
                            ipc::PeerRequirement::sameUser());
    auto handle = core::spawn(core::ThreadPool::shared(),
                              client.send(ipc::Route<ipc::NoMessage, std::string>{"settingsViewModels"}));
    if (!handle.wait(std::chrono::seconds(10))) {
        std::fprintf(stderr, "marivolt-host: the wallpaper service does not answer\n");
        return 1;
    }
    std::printf("%s", handle.result().c_str());
    return 0;
}

int wallpaperStatus() {
    using namespace platform;
    const auto path = host::WallpaperServiceState::statusPath();
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) {
        std::fprintf(stderr, "marivolt-host: the wallpaper service has written no status\n");
        return 1;
    }
    const auto status = foundation::parseJson(foundation::readFile(path));
    for (const auto& shown : status.at("displays")) {
        std::printf(
            "%s %u %s provider=%s choice=%s source=%s frames=%llu\n",
            shown.at("display").get<std::string>().c_str(), shown.at("displayID").get<unsigned>(),
            shown.at("surface").get<std::string>().c_str(), shown.at("provider").get<std::string>().c_str(),
            shown.at("choice").get<std::string>().c_str(), shown.at("source").get<std::string>().c_str(),
            static_cast<unsigned long long>(shown.at("frames").get<std::uint64_t>()));
    }
    return 0;
}

int openSettings() {
    platform::foundation::Process::Configuration configuration;
    configuration.executable = AerialLayout::settingsExecutable();
    configuration.standardOutput = platform::foundation::ProcessStream::null();
    configuration.standardError = platform::foundation::ProcessStream::null();
    configuration.newSession = true;
    auto process = platform::foundation::Process::start(configuration);
    std::printf("%d\n", process.pid());
    process.detach();
    return 0;
}

int runServices() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    const int signals = ::signalfd(-1, &stop, SFD_CLOEXEC);
    // The graphical session's end: the display server the services draw on goes away.
    auto display = platform::host::DisplayWatch::open();
    // The aerial resource host first, so the services start with the network settings that
    // reach it.
    platform::host::AerialArchiveServer archive;
    platform::host::HostServiceManager manager(platform::host::HostServiceManager::systemServices());
    manager.start();
    for (const auto& service : platform::host::HostServiceManager::systemServices()) {
        std::printf("started %s %d\n", service.name.c_str(), manager.pidOf(service.name).value_or(-1));
    }
    std::fflush(stdout);
    for (;;) {
        pollfd fds[2] = {{signals, POLLIN, 0}, {display ? display->fd() : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
        if (fds[1].revents != 0 && display->hasEnded()) {
            std::printf("the display ended; stopping the services\n");
            std::fflush(stdout);
            break;
        }
    }
    manager.stop();
    ::close(signals);
    return 0;
}

int startServices(const char* self) {
    std::error_code error;
    const auto command = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto started =
        platform::host::HostSession::start(error ? std::filesystem::absolute(self) : command);
    std::printf("%s %d\n", started.alreadyRunning ? "running" : "started", started.pid);
    return 0;
}

int stopServices() {
    const auto pid = platform::host::HostSession::runningManager();
    if (!platform::host::HostSession::stop()) {
        std::printf("not running\n");
        return 0;
    }
    std::printf("stopped %d\n", pid.value_or(-1));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        if (!arguments.empty() && arguments[0] == "install") {
            return install(arguments);
        }
        if (arguments.size() == 3 && arguments[0] == "aerials" && arguments[1] == "advertise") {
            std::printf("%s\n",
                        AerialInstallation::advertise(std::filesystem::absolute(arguments[2])).c_str());
            return 0;
        }
        if (arguments.size() == 2 && arguments[0] == "settings" && arguments[1] == "open") {
            return openSettings();
        }
        if (arguments.size() == 5 && arguments[0] == "settings" && arguments[1] == "choose" &&
            arguments[3] == "aerial") {
            platform::host::SystemSettingsStore::chooseAerial(arguments[2], arguments[4]);
            return 0;
        }
        if (arguments.size() == 4 && arguments[0] == "settings" && arguments[1] == "choose" &&
            arguments[3] == "default") {
            platform::host::SystemSettingsStore::chooseDefault(arguments[2]);
            return 0;
        }
        if (arguments.size() == 5 && arguments[0] == "settings" && arguments[1] == "choose" &&
            arguments[3] == "extension") {
            platform::host::SystemSettingsStore::chooseExtension(arguments[2], arguments[4]);
            return 0;
        }
        if (arguments.size() == 2 && arguments[0] == "settings" && arguments[1] == "list") {
            return settingsList();
        }
        if ((arguments.size() == 2 || arguments.size() == 3) && arguments[0] == "snapshot") {
            return snapshot(arguments);
        }
        if (arguments.size() == 1 && (arguments[0] == "lock" || arguments[0] == "unlock")) {
            platform::host::WallpaperServiceState::setLocked(arguments[0] == "lock");
            return 0;
        }
        if (arguments.size() == 1 && arguments[0] == "status") {
            return wallpaperStatus();
        }
        if (arguments.size() == 1 && arguments[0] == "run") {
            return runServices();
        }
        if (arguments.size() == 1 && arguments[0] == "start") {
            return startServices(argv[0]);
        }
        if (arguments.size() == 1 && arguments[0] == "stop") {
            return stopServices();
        }
        if (arguments.size() == 2 && arguments[0] == "aerials" && arguments[1] == "status") {
            return aerialsStatus();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "marivolt-host: %s\n", error.what());
        return 1;
    }
    return usage();
}
