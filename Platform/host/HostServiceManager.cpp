/*
 * Keeps a fixed list of programs running, one child process each, from a single background thread.
 * start() takes a file lock, launches everything, writes the status file and then starts the
 * thread, which sleeps in poll on an eventfd and the children's pidfds and relaunches what has
 * ended after a delay. stop() clears the running flag, wakes and joins the thread, ends the
 * children and gives up the lock last. The list is shared between the thread and the query methods
 * under one mutex; the eventfd exists before the thread starts and is closed only after it was
 * joined.
 */
#include "Platform/host/HostServiceManager.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/host/AerialLayout.hpp"
#include "Platform/host/WallpaperAgentHost.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace platform::host {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Reaps `pid` when it has ended; true when it had.
bool reaped(pid_t pid) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs and -1 on an error; both count as
    // "not ended".
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

} // namespace

std::vector<HostServiceManager::Service> HostServiceManager::systemServices() {
    return {
        {"WallpaperAgent", WallpaperAgentHost::agentExecutable()},
        {std::string(AerialLayout::extensionName), AerialLayout::extensionExecutable()},
        {std::string(AerialLayout::legacyServiceName), AerialLayout::legacyServiceExecutable()},
    };
}

fs::path HostServiceManager::statusFile() {
    return foundation::Paths::systemPath("/var/run/marivolt-host/services.json");
}

fs::path HostServiceManager::lockFile() {
    return foundation::Paths::systemPath("/var/run/marivolt-host/manager.lock");
}

HostServiceManager::HostServiceManager(std::vector<Service> services, std::chrono::milliseconds restartDelay)
    : restartDelay_(restartDelay) {
    // The list is filled only here, so its order is also the launch order and the order in which
    // stop() waits.
    for (auto& service : services) {
        Running running;
        running.service = std::move(service);
        services_.push_back(std::move(running));
    }
}

HostServiceManager::~HostServiceManager() {
    stop();
}

// Expects mutex_ to be held and the entry to have no process. The entry changes only after both
// the start and the pidfd succeeded, so a throw leaves it as it was.
void HostServiceManager::launch(Running& running) {
    foundation::Process::Configuration configuration;
    configuration.executable = running.service.executable;
    configuration.standardOutput = foundation::ProcessStream::null();
    configuration.standardError = foundation::ProcessStream::inherit();
    configuration.newSession = true; // a terminal's signals reach the manager only
    auto process = foundation::Process::start(configuration);
    const pid_t pid = process.pid();
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    process.detach();
    if (pidfd < 0) {
        // Without a pidfd the process could not be signalled safely later: end it now.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error("cannot open a pidfd of " + running.service.name);
    }
    running.pid = pid;
    running.pidfd = pidfd;
    running.launches += 1;
}

void HostServiceManager::start() {
    if (running_.load()) {
        return;
    }
    fs::create_directories(lockFile().parent_path());
    // Opened without O_TRUNC: a start that loses the lock must not wipe the pid the holder wrote.
    // The file is emptied only once the lock is held.
    lock_ = ::open(lockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        if (lock_ >= 0) {
            ::close(lock_);
            lock_ = -1;
        }
        throw std::runtime_error("another service manager runs for " +
                                 foundation::Paths::systemRoot().string());
    }
    // The holder's pid, for `marivolt-host stop` (HostSession), which signals only the process
    // that still holds the lock.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lock_, 0) != 0 ||
        ::pwrite(lock_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        ::close(lock_);
        lock_ = -1;
        throw std::runtime_error("cannot record the service manager in " + lockFile().string());
    }
    {
        std::lock_guard lock(mutex_);
        try {
            for (auto& running : services_) {
                launch(running);
            }
        } catch (...) {
            // Either all services run or none. Entries the loop had not reached, and the one whose
            // launch threw, still have pidfd -1 and are skipped.
            for (auto& running : services_) {
                if (running.pidfd >= 0) {
                    ::syscall(SYS_pidfd_send_signal, running.pidfd, SIGKILL, nullptr, 0);
                    ::waitpid(running.pid, nullptr, 0);
                    ::close(running.pidfd);
                    running.pidfd = -1;
                    running.pid = -1;
                }
            }
            ::close(lock_);
            lock_ = -1;
            throw;
        }
    }
    // Called after the block above because writeStatus() locks mutex_ itself. HostSession takes
    // the existence of this file as the sign that the services were launched, so it must not be
    // written earlier.
    writeStatus();
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    // Set before the thread starts: supervise() loops on this flag and would return at once if it
    // still read false.
    running_ = true;
    thread_ = std::thread([this] { supervise(); });
}

void HostServiceManager::stop() {
    // The exchange lets one call do the work; a second call, or the destructor after a start that
    // failed, returns at once.
    if (!running_.exchange(false)) {
        return;
    }
    std::uint64_t one = 1;
    // supervise() may be in a poll without a timeout, so clearing the flag is not enough: the
    // write makes the eventfd readable and wakes it.
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    // Joined before mutex_ is taken, since the thread locks it in its loop and could otherwise
    // never finish. After the join nothing can be relaunched behind the signals below.
    thread_.join();
    std::lock_guard lock(mutex_);
    for (auto& running : services_) {
        if (running.pidfd >= 0) {
            ::syscall(SYS_pidfd_send_signal, running.pidfd, SIGTERM, nullptr, 0);
        }
    }
    // One deadline for all services, which were all signalled above and end side by side. If the
    // first takes 1.5 s, the second has 0.5 s left.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    for (auto& running : services_) {
        if (running.pidfd < 0) {
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fd{running.pidfd, POLLIN, 0};
        // A time already past is raised to 0, because poll takes a negative timeout as "wait
        // forever". A timeout or an error leads to SIGKILL, so the waitpid that follows can
        // finish.
        if (::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(0, left.count()))) <= 0) {
            ::syscall(SYS_pidfd_send_signal, running.pidfd, SIGKILL, nullptr, 0);
        }
        ::waitpid(running.pid, nullptr, 0);
        ::close(running.pidfd);
        running.pidfd = -1;
        running.pid = -1;
    }
    ::close(wake_);
    wake_ = -1;
    std::error_code error;
    // Removed while the lock is still held; later it could be the record of the next manager.
    fs::remove(statusFile(), error);
    ::close(lock_);
    lock_ = -1;
}

std::optional<pid_t> HostServiceManager::pidOf(const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (const auto& running : services_) {
        // A service waiting for its restart has pid -1 and so gives nullopt, like an unknown name.
        if (running.service.name == name && running.pid > 0) {
            return running.pid;
        }
    }
    return std::nullopt;
}

int HostServiceManager::launchCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (const auto& running : services_) {
        if (running.service.name == name) {
            // Counts successful launches, the first included: a start and two restarts give 3.
            return running.launches;
        }
    }
    return 0;
}

void HostServiceManager::writeStatus() {
    foundation::Json status = foundation::Json::object();
    {
        std::lock_guard lock(mutex_);
        for (const auto& running : services_) {
            if (running.pid > 0) {
                status[running.service.name] = running.pid;
            }
        }
    }
    try {
        foundation::writeFileAtomically(statusFile(), foundation::Data::fromString(status.dump()));
    } catch (const std::exception&) {
        // The record is for observers; supervision goes on without it.
    }
}

void HostServiceManager::supervise() {
    while (running_.load()) {
        // The eventfd is always entry 0, which the check after the poll relies on.
        std::vector<pollfd> fds{{wake_, POLLIN, 0}};
        int timeout = -1;
        {
            std::lock_guard lock(mutex_);
            const auto now = Clock::now();
            for (const auto& running : services_) {
                if (running.pidfd >= 0) {
                    fds.push_back({running.pidfd, POLLIN, 0});
                } else {
                    const auto wait =
                        std::chrono::duration_cast<std::chrono::milliseconds>(running.restartAt - now);
                    const int ms = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
                    // Sleeps until the earliest restart: waits of 200 ms and 1000 ms give 200.
                    // With every service running the timeout stays -1 and only a descriptor ends
                    // the sleep.
                    timeout = timeout < 0 ? ms : std::min(timeout, ms);
                }
            }
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        bool changed = false;
        {
            std::lock_guard lock(mutex_);
            const auto now = Clock::now();
            for (auto& running : services_) {
                if (running.pidfd >= 0) {
                    // Polled again one by one because fds skips services that are down, so its
                    // positions do not match services_: with the second of three down, the third
                    // is at fds[2], not fds[3].
                    pollfd fd{running.pidfd, POLLIN, 0};
                    if (::poll(&fd, 1, 0) > 0 && reaped(running.pid)) {
                        ::close(running.pidfd);
                        running.pidfd = -1;
                        running.pid = -1;
                        running.restartAt = now + restartDelay_;
                        changed = true;
                    }
                } else if (now >= running.restartAt) {
                    try {
                        launch(running);
                        changed = true;
                    } catch (const std::exception&) {
                        // Five times the usual delay, 1000 ms for the default 200. `changed` stays
                        // false, as the recorded pids are the same.
                        running.restartAt = now + restartDelay_ * 5; // try again later
                    }
                }
            }
        }
        if (changed) {
            writeStatus();
        }
    }
}

} // namespace platform::host
