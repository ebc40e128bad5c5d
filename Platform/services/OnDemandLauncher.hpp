#pragma once

#include "Platform/foundation/Process.hpp"
#include "Platform/ipc/ServiceAddress.hpp"
#include "Platform/services/JobRegistry.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::services {

/// Launch on demand: installed as the connection layer's launcher, it starts the enabled job that
/// serves a name nobody listens on, from the executable its bundle names. Started jobs get the
/// folders of this process (system root, runtime, data home) in their environment, so they live in
/// the same (simulated) system, and their process is recorded in the registry for the
/// service-control tool.
///
/// Who the started jobs belong to:
/// - `owning` (the default, for tests and tools): the launcher owns what it started; stopAll() and
///   the destructor end those processes, and only those.
/// - `outliving` (the application): as the system's service manager does, jobs run in a session of
///   their own and go on when the launcher (or its process) goes. They are reaped when they end;
///   the service-control tool's bootout ends them through the registry's record. stopAll() still
///   ends them when asked.
class OnDemandLauncher {
public:
    enum class Ownership { owning, outliving };

    explicit OnDemandLauncher(std::shared_ptr<JobRegistry> registry = JobRegistry::shared(),
                              Ownership ownership = Ownership::owning);
    ~OnDemandLauncher();
    OnDemandLauncher(const OnDemandLauncher&) = delete;
    OnDemandLauncher& operator=(const OnDemandLauncher&) = delete;

    Ownership ownership() const { return ownership_; }
    /// Makes this launcher the one the connection layer asks (until it is destroyed).
    void install();
    /// Starts the job serving `name`; true when one runs (already or now).
    bool launch(const std::string& name, ipc::ServiceScope scope);
    /// The pid of a job this launcher started and that still runs.
    std::optional<pid_t> runningPid(const std::string& label);
    void stopAll();

    struct State;

private:
    std::shared_ptr<JobRegistry> registry_;
    Ownership ownership_;
    std::shared_ptr<State> state_;
};

} // namespace platform::services
