#pragma once

#include "Platform/services/JobRegistry.hpp"

#include <chrono>
#include <optional>

namespace platform::host {

/// What stopping a job's recorded process came to.
enum class JobStop {
    notRunning,   // no process has that pid and start time any more
    otherProgram, // the pid names the recorded process, but it runs another program: left alone
    ended,        // it ended after SIGTERM
    killed,       // it ended after SIGKILL, once the grace time had passed
    failed        // it was still there after SIGKILL
};

const char* toString(JobStop stop);

/// A job's recorded process, checked and held through a pidfd: while the handle lives, what it
/// signals is the process that was checked, never a later one that got the same pid.
class JobProcessHandle {
public:
    /// nullopt when the recorded process is gone (no process with that pid and start time).
    /// `runsProgram` tells whether it runs the recorded executable.
    static std::optional<JobProcessHandle> open(const services::JobProcess& process);
    ~JobProcessHandle();
    JobProcessHandle(JobProcessHandle&& other) noexcept;
    JobProcessHandle& operator=(JobProcessHandle&& other) noexcept;
    JobProcessHandle(const JobProcessHandle&) = delete;
    JobProcessHandle& operator=(const JobProcessHandle&) = delete;

    bool runsProgram() const { return runsProgram_; }
    bool signal(int number) const;
    /// True once the process has ended (it need not be this process's child).
    bool waitForExit(std::chrono::milliseconds timeout) const;

private:
    JobProcessHandle(int pidfd, bool runsProgram) : pidfd_(pidfd), runsProgram_(runsProgram) {}
    int pidfd_ = -1;
    bool runsProgram_ = false;
};

/// True when the recorded process still runs the job's program.
bool isJobProcessRunning(const services::JobProcess& process);

/// Ends the recorded process when it still runs the job's program: SIGTERM, and SIGKILL when it
/// has not ended after `grace`.
JobStop stopJobProcess(const services::JobProcess& process,
                       std::chrono::milliseconds grace = std::chrono::seconds(5));

} // namespace platform::host
