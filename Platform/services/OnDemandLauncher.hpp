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
/// the same (simulated) system. The launcher owns what it started: stopAll() and the destructor end
/// those processes, and only those.
class OnDemandLauncher {
public:
    explicit OnDemandLauncher(std::shared_ptr<JobRegistry> registry = JobRegistry::shared());
    ~OnDemandLauncher();
    OnDemandLauncher(const OnDemandLauncher&) = delete;
    OnDemandLauncher& operator=(const OnDemandLauncher&) = delete;

    /// Makes this launcher the one the connection layer asks (until it is destroyed).
    void install();
    /// Starts the job serving `name`; true when one runs (already or now).
    bool launch(const std::string& name, ipc::ServiceScope scope);
    /// The pid of a job this launcher started and that still runs.
    std::optional<pid_t> runningPid(const std::string& label);
    void stopAll();

private:
    std::shared_ptr<JobRegistry> registry_;
    std::mutex mutex_; // guards processes_, installed_
    std::map<std::string, foundation::Process> processes_;
    bool installed_ = false;
};

} // namespace platform::services
