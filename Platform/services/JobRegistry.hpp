#pragma once

#include "Platform/foundation/PropertyList.hpp"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::services {

enum class ServiceKind { launchAgent, launchDaemon, loginItem };

const char* toString(ServiceKind kind);
std::optional<ServiceKind> serviceKindFromString(std::string_view text);

/// The registration status of a service, numbered as the system numbers it.
enum class ServiceStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

class ServiceError : public std::runtime_error {
public:
    enum class Code { notFound, invalidPropertyList, notRegistered, registryUnavailable };
    ServiceError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const { return code_; }
    std::string localizedDescription() const { return what(); }

private:
    Code code_;
};

/// One registered job, as the registry keeps it.
struct Job {
    std::string label;
    ServiceKind kind = ServiceKind::launchAgent;
    std::filesystem::path bundle;              // the bundle that registered it
    std::filesystem::path propertyList;        // the job's property list inside that bundle
    std::vector<std::string> programArguments; // [0] is the executable's absolute path
    std::vector<std::string> machServices;
    bool operator==(const Job&) const = default;
};

/// The process a job runs in, as the launcher that started it recorded it. The start time tells
/// the process from a later one that was given the same pid.
struct JobProcess {
    pid_t pid = 0;
    std::uint64_t startTime = 0;      // clock ticks after boot, as /proc/<pid>/stat gives it
    std::filesystem::path executable; // the job's program
    bool operator==(const JobProcess&) const = default;
};

/// The start time of a running process (field 22 of /proc/<pid>/stat), nullopt when it is gone.
std::optional<std::uint64_t> processStartTime(pid_t pid);

/// The registered jobs and the user's approvals, kept under the (simulated) system root in
/// "/var/db/marivolt-launchd": one property list per job in "jobs/", approvals in
/// "approvals.plist". Files are replaced atomically; several registries on one folder (several
/// processes) see each other's writes at their next read.
///
/// Approval is the user's: launch daemons and login items need it by default, launch agents do
/// not (setApprovalRequired changes that per kind). A job waiting for approval is registered but
/// not enabled, so it is not launched on demand.
class JobRegistry {
public:
    explicit JobRegistry(std::filesystem::path folder = defaultFolder());
    static std::filesystem::path defaultFolder();
    static std::shared_ptr<JobRegistry> shared();

    const std::filesystem::path& folder() const { return folder_; }

    void add(const Job& job);
    /// False when the label was not registered.
    bool remove(const std::string& label);
    std::optional<Job> job(const std::string& label) const;
    std::vector<Job> jobs() const;

    /// The user's approval of a label (given in advance or afterwards).
    void setApproved(const std::string& label, bool approved);
    bool isApproved(const std::string& label) const;
    void setApprovalRequired(ServiceKind kind, bool required);
    bool isApprovalRequired(ServiceKind kind) const;

    /// notRegistered, enabled or requiresApproval for a label (notFound is the service's).
    ServiceStatus status(const std::string& label) const;

    /// The enabled, loaded job that serves `machService` in the given kind of scope.
    std::optional<Job> jobServing(const std::string& machService, bool privileged) const;

    /// A registered job is loaded until it is booted out (setLoaded false); registering it again
    /// or loading it again (setLoaded true) brings it back. A job that is not loaded is not
    /// launched on demand. setLoaded of a label that is not registered throws notRegistered.
    bool isLoaded(const std::string& label) const;
    void setLoaded(const std::string& label, bool loaded);

    /// The job's running process as its launcher recorded it (kept in "state/<label>.plist",
    /// beside the job, so that it outlives an unregistration). Readers must check that the pid
    /// still names that process before they act on it.
    std::optional<JobProcess> runningProcess(const std::string& label) const;
    void setRunningProcess(const std::string& label, const std::optional<JobProcess>& process);

    /// Where enabled login items are also published as desktop autostart entries, so that the
    /// session starts them at login (see LoginAutostart). Unset (the default) publishes nothing;
    /// shared() publishes into LoginAutostart::defaultFolder(). Entries follow add, remove and
    /// setApproved of this object.
    void setAutostartFolder(std::optional<std::filesystem::path> folder);

private:
    foundation::PropertyList::Dictionary readSettings() const;
    void writeSettings(const foundation::PropertyList::Dictionary& settings);
    std::filesystem::path jobPath(const std::string& label) const;
    std::filesystem::path statePath(const std::string& label) const;
    foundation::PropertyList::Dictionary readState(const std::string& label) const;
    void writeState(const std::string& label, const foundation::PropertyList::Dictionary& state);

    void publishAutostart(const std::string& label);

    std::filesystem::path folder_;
    std::optional<std::filesystem::path> autostartFolder_; // set before use, read without the lock
    mutable std::mutex mutex_;                             // serialises this object's file reads and writes
};

} // namespace platform::services
