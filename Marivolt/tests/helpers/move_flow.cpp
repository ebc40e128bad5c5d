// Runs the move to the Applications folder as a process of its own, for what cannot happen
// inside the test process: a bundle on a real read-only mount, and a relaunch that waits for the
// process to exit.
//
//   move_flow read-only <root> <volume> [<running bundle>]
//                                         private user and mount namespaces of this process
//                                         alone, <volume> bind-mounted read-only over itself;
//                                         the application is <volume>/Marivolt.app, its location
//                                         detected, or with a running bundle that bundle,
//                                         translocated from <volume>/Marivolt.app. The relaunch
//                                         is only printed
//   move_flow relaunch <root> <bundle>    the location given (read-only volume), the real
//                                         relaunch; after the flow has ended the process waits
//                                         for the end of its standard input before it exits
//
// Every folder of the system lies under <root> (as a test's Paths::ScopedOverride lays it out).
// Each alert is answered with its first button. Lines on standard output: "location <name>",
// "alert <message text>", "informative <text>" (line feeds as "|"), "relaunch <path>",
// "terminating". Exits 77 when namespaces are not
// permitted here.
#include "Marivolt/Shell/MoveToApplications.hpp"
#include "Platform/core/RunLoop.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/ui/Alert.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

bool writeText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// Makes `volume` a read-only mount seen by this process alone.
bool mountReadOnly(const char* volume) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER)) != 0)
        return false;
    if (uid != 0) {
        writeText("/proc/self/setgroups", "deny");
        if (!writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(volume, volume, nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
           ::mount(nullptr, volume, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

void say(const std::string& line) {
    std::cout << line << std::endl;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5)
        return 2;
    const std::string mode = argv[1];
    const std::filesystem::path volumeBundle = std::filesystem::path(argv[3]) / "Marivolt.app";
    std::filesystem::path bundle = mode == "read-only" ? volumeBundle : std::filesystem::path(argv[3]);
    if (argc == 5)
        bundle = argv[4];
    if (mode == "read-only" && !mountReadOnly(argv[3]))
        return 77;
    platform::foundation::Paths::ScopedOverride paths(argv[2]);

    marivolt::MoveToApplications::Environment environment;
    environment.bundle = bundle;
    if (mode == "relaunch") {
        environment.location = marivolt::ApplicationLocation::readOnlyVolume();
    } else {
        environment.relaunch = [](const std::filesystem::path& application) {
            say("relaunch " + application.string());
        };
        if (argc == 5)
            environment.location = marivolt::ApplicationLocation::translocated(volumeBundle);
    }
    environment.presentAlert = [](std::shared_ptr<platform::ui::Alert> alert,
                                  std::function<void(long)> done) {
        say("alert " + alert->messageText);
        std::string informative = alert->informativeText;
        std::replace(informative.begin(), informative.end(), '\n', '|');
        say("informative " + informative);
        done(platform::ui::ModalResponse::firstButton);
    };
    environment.terminate = [] {
        say("terminating");
        platform::core::RunLoop::main().stop(0);
    };
    say("location " + (environment.location ? *environment.location
                                            : marivolt::ApplicationLocation::detect(*environment.bundle))
                          .logName());
    if (!marivolt::MoveToApplications::offerIfNeeded(std::move(environment)))
        return 1;
    platform::core::RunLoop::main().run();
    if (mode == "relaunch") {
        std::string rest;
        while (std::getline(std::cin, rest)) {
        }
    }
    return 0;
}
