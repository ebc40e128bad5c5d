/*
 * Checks, and if asked ends, a process known only by a recorded pid, start time and executable.
 * JobProcessHandle::open() pins the pid with a pidfd and compares the record with what runs there;
 * signals and waits then go through that descriptor. stopJobProcess() goes from SIGTERM to SIGKILL
 * and reports how far it had to go.
 */
#include "Platform/host/JobProcessControl.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform::host {

namespace fs = std::filesystem;

const char* toString(JobStop stop) {
    switch (stop) {
    case JobStop::notRunning:
        return "not running";
    case JobStop::otherProgram:
        return "runs another program";
    case JobStop::ended:
        return "ended";
    case JobStop::killed:
        return "killed";
    case JobStop::failed:
        return "still running";
    }
    return "not running";
}

namespace {

bool sameFile(const fs::path& running, const fs::path& expected) {
    std::error_code error;
    // The link in /proc names the resolved file, so symbolic links in the recorded path are
    // resolved before comparing. If that fails, the path is compared as recorded.
    fs::path canonical = fs::weakly_canonical(expected, error);
    if (error) {
        canonical = expected;
    }
    // An executable replaced on disk while it runs reads as "<path> (deleted)": still the job's.
    return running == canonical || running.string() == canonical.string() + " (deleted)";
}

} // namespace

std::optional<JobProcessHandle> JobProcessHandle::open(const services::JobProcess& process) {
    if (process.pid <= 0) {
        return std::nullopt;
    }
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, process.pid, 0));
    if (pidfd < 0) {
        return std::nullopt;
    }
    // From here the handle owns the descriptor, and each return below closes it.
    JobProcessHandle handle(pidfd, false);
    // Read while the pidfd pins the process; if it has ended since, what was read may belong to a
    // process that got its pid, so nothing read counts.
    const auto start = services::processStartTime(process.pid);
    std::error_code error;
    const fs::path executable =
        fs::read_symlink(fs::path("/proc") / std::to_string(process.pid) / "exe", error);
    // Signal 0 delivers nothing and only tests that the process exists. EPERM also proves that: it
    // is there but may not be signalled by this user.
    const bool alive = ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0 || errno == EPERM;
    if (!alive || !start || *start != process.startTime) {
        return std::nullopt;
    }
    // An executable that cannot be read counts as another program, not as a process that is gone.
    handle.runsProgram_ = !error && sameFile(executable, process.executable);
    return handle;
}

JobProcessHandle::~JobProcessHandle() {
    if (pidfd_ >= 0) {
        ::close(pidfd_);
    }
}

// The source is left with -1, so the descriptor is closed once, by its new owner.
JobProcessHandle::JobProcessHandle(JobProcessHandle&& other) noexcept
    : pidfd_(std::exchange(other.pidfd_, -1)), runsProgram_(other.runsProgram_) {}

JobProcessHandle& JobProcessHandle::operator=(JobProcessHandle&& other) noexcept {
    if (this != &other) {
        if (pidfd_ >= 0) {
            ::close(pidfd_);
        }
        pidfd_ = std::exchange(other.pidfd_, -1);
        runsProgram_ = other.runsProgram_;
    }
    return *this;
}

bool JobProcessHandle::signal(int number) const {
    return ::syscall(SYS_pidfd_send_signal, pidfd_, number, nullptr, 0) == 0;
}

bool JobProcessHandle::waitForExit(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Worked out anew each round, so signals that interrupt the poll do not lengthen the wait.
        // A negative rest becomes 0, since poll would take it as no limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{pidfd_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            return false;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

bool isJobProcessRunning(const services::JobProcess& process) {
    auto handle = JobProcessHandle::open(process);
    // The wait of zero length catches a process that ended after open() had checked it.
    return handle && handle->runsProgram() && !handle->waitForExit(std::chrono::milliseconds(0));
}

JobStop stopJobProcess(const services::JobProcess& process, std::chrono::milliseconds grace) {
    auto handle = JobProcessHandle::open(process);
    if (!handle) {
        return JobStop::notRunning;
    }
    if (!handle->runsProgram()) {
        return JobStop::otherProgram;
    }
    if (!handle->signal(SIGTERM)) {
        // SIGTERM fails either because the process has just ended or because it may not be
        // signalled; the wait tells the two apart.
        return handle->waitForExit(std::chrono::milliseconds(0)) ? JobStop::notRunning : JobStop::failed;
    }
    if (handle->waitForExit(grace)) {
        return JobStop::ended;
    }
    handle->signal(SIGKILL);
    // The wait decides, not the result of the signal: a process that ended by itself just after
    // the grace time is reported as killed too.
    return handle->waitForExit(std::chrono::seconds(2)) ? JobStop::killed : JobStop::failed;
}

} // namespace platform::host
