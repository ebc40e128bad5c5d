/*
 * Keeps one agent process running for as long as the host is started. start() launches it and a
 * thread, supervise() waits on the process's pidfd and launches again after a delay, and stop()
 * ends both. The thread and its callers share pid_ and pidfd_ under mutex_, while running_ and an
 * eventfd tell the thread to leave. The eventfd is made before the thread begins and closed after
 * it is joined, so the thread never polls a closed descriptor.
 */
#include "Platform/host/WallpaperAgentHost.hpp"

#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/host/SystemProcesses.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::host {

namespace {

// Starts the agent detached from any Process object; returns its pid and a pidfd of it.
std::pair<pid_t, int> launch() {
    foundation::Process::Configuration configuration;
    configuration.executable = WallpaperAgentHost::agentExecutable();
    configuration.environment = systemProgramEnvironment();
    configuration.standardOutput = foundation::ProcessStream::null();
    configuration.standardError = foundation::ProcessStream::null();
    auto process = foundation::Process::start(configuration);
    const pid_t pid = process.pid();
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    process.detach();
    return {pid, pidfd};
}

} // namespace

std::filesystem::path WallpaperAgentHost::agentExecutable() {
    return foundation::Paths::systemPath(
        "/System/Library/CoreServices/WallpaperAgent.app/Contents/MacOS/WallpaperAgent");
}

WallpaperAgentHost::WallpaperAgentHost(std::chrono::milliseconds restartDelay)
    : restartDelay_(restartDelay) {}

WallpaperAgentHost::~WallpaperAgentHost() {
    stop();
}

void WallpaperAgentHost::start() {
    if (running_.exchange(true)) {
        return;
    }
    auto [pid, pidfd] = launch();
    {
        std::lock_guard lock(mutex_);
        pid_ = pid;
        pidfd_ = pidfd;
    }
    launches_.fetch_add(1);
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { supervise(); });
}

void WallpaperAgentHost::stop() {
    if (!running_.exchange(false)) {
        return;
    }
    // An eventfd takes an eight-byte counter. The thread never reads it back, so it stays readable
    // and ends whichever poll in supervise() comes next.
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    // pidfd_ is -1 here when the agent ended and no new one was launched, for instance when stop()
    // came during the restart delay; then there is no child to kill or reap.
    if (pidfd_ >= 0) {
        ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
        ::waitpid(pid_, nullptr, 0);
        ::close(pidfd_);
    }
    pidfd_ = -1;
    pid_ = -1;
    ::close(wake_);
    wake_ = -1;
}

std::optional<pid_t> WallpaperAgentHost::currentPid() const {
    std::lock_guard lock(mutex_);
    if (pid_ < 0) {
        return std::nullopt;
    }
    return pid_;
}

void WallpaperAgentHost::supervise() {
    while (running_.load()) {
        int pidfd;
        pid_t pid;
        {
            std::lock_guard lock(mutex_);
            pidfd = pidfd_;
            pid = pid_;
        }
        pollfd fds[2] = {{pidfd, POLLIN, 0}, {wake_, POLLIN, 0}};
        // A wake-up wins even when the agent ended at the same moment: the fields stay set, and
        // stop() does the reaping.
        if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents == 0) {
            continue;
        }
        ::waitpid(pid, nullptr, 0);
        {
            std::lock_guard lock(mutex_);
            ::close(pidfd_);
            pidfd_ = -1;
            pid_ = -1;
        }
        // The restart delay is also a wait for stop(): 0 means the time (200 ms by default) passed
        // undisturbed, and another result ends the thread.
        pollfd wait{wake_, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(restartDelay_.count())) != 0) {
            return;
        }
        // An exception leaving a thread's function would terminate the program, so a failed launch
        // ends supervision instead, with pid_ still -1.
        try {
            auto [next, nextfd] = launch();
            std::lock_guard lock(mutex_);
            pid_ = next;
            pidfd_ = nextfd;
            launches_.fetch_add(1);
        } catch (const std::exception&) {
            return;
        }
    }
}

} // namespace platform::host
