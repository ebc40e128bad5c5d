/*
 * Starts the job behind a service name when a client asks for it, and tracks the started processes
 * by job label. A request goes from the installed hook to launch(), which looks the job up in the
 * registry, starts its executable and records the pid. The process map sits in a shared state
 * behind one mutex, since requests, the exit watch on the thread pool and stopAll() may reach it
 * from different threads. The ownership decides whether destruction ends the jobs or lets them go
 * on.
 */
#include "Platform/services/OnDemandLauncher.hpp"

#include "Platform/core/FdSource.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SystemLog.hpp"

namespace platform::services {

namespace {
const foundation::SystemLog& log() {
    static const foundation::SystemLog logger("platform.services", "OnDemandLauncher");
    return logger;
}
} // namespace

// One started job: its process and, for jobs that outlive the launcher, the watch that reaps it
// when it ends.
struct LaunchedJob {
    foundation::Process process;
    // Declared after the process, so it is destroyed first: the watch uses the pidfd that the
    // process holds.
    std::unique_ptr<core::FdSource> exitWatch;
};

// Held by shared pointer so that an exit handler can keep a weak one: a handler that runs after
// the launcher is gone finds no state and returns.
struct OnDemandLauncher::State {
    std::mutex mutex; // guards every field below
    std::map<std::string, LaunchedJob> processes;
    bool installed = false;
};

OnDemandLauncher::OnDemandLauncher(std::shared_ptr<JobRegistry> registry, Ownership ownership)
    : registry_(std::move(registry)), ownership_(ownership), state_(std::make_shared<State>()) {}

OnDemandLauncher::~OnDemandLauncher() {
    bool installed;
    {
        std::lock_guard lock(state_->mutex);
        installed = state_->installed;
    }
    if (installed) {
        // The hook captures a bare `this`, so it is taken out before anything else is torn down.
        // The mutex is released by then, as launch() takes the same one.
        ipc::setServiceLauncher(nullptr);
    }
    if (ownership_ == Ownership::owning) {
        stopAll();
        return;
    }
    std::map<std::string, LaunchedJob> processes;
    {
        std::lock_guard lock(state_->mutex);
        processes.swap(state_->processes);
    }
    for (auto& [label, job] : processes) {
        if (job.exitWatch) {
            job.exitWatch->cancel();
        }
        // Detached, so the job goes on without this object. Its registry record stays, and bootout
        // can still find the process.
        job.process.detach();
    }
}

void OnDemandLauncher::install() {
    {
        std::lock_guard lock(state_->mutex);
        state_->installed = true;
    }
    ipc::setServiceLauncher(
        [this](const std::string& name, ipc::ServiceScope scope) { return launch(name, scope); });
}

// The mutex is held from the lookup to the return, so two requests at once cannot start the same
// job twice: the second one waits, then finds the first one's process.
bool OnDemandLauncher::launch(const std::string& name, ipc::ServiceScope scope) {
    auto job = registry_->jobServing(name, scope == ipc::ServiceScope::privileged);
    if (!job || job->programArguments.empty()) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    auto& processes = state_->processes;
    // Keyed by label, not by the requested name: a job that serves two names gets one process for
    // both. An entry whose process has ended is dropped, and the job starts anew.
    if (auto it = processes.find(job->label); it != processes.end()) {
        if (it->second.process.isRunning()) {
            return true;
        }
        processes.erase(it);
    }
    foundation::Process::Configuration configuration;
    configuration.executable = job->programArguments[0];
    // The first element is the executable and only the rest are arguments: {"/x/Agent", "a", "b"}
    // runs /x/Agent with "a" and "b". The check for an empty list above keeps `begin() + 1` valid.
    configuration.arguments.assign(job->programArguments.begin() + 1, job->programArguments.end());
    auto environment = foundation::Process::currentEnvironment();
    // Set after the copy of the current environment, so these values win over inherited ones.
    environment["MARIVOLT_SYSTEM_ROOT"] = foundation::Paths::systemRoot().string();
    environment["MARIVOLT_RUNTIME_DIR"] = foundation::Paths::runtime().string();
    environment["XDG_DATA_HOME"] = foundation::Paths::applicationSupport().string();
    environment["MARIVOLT_JOB_LABEL"] = job->label;
    configuration.environment = std::move(environment);
    configuration.standardOutput = foundation::ProcessStream::null();
    configuration.newSession = ownership_ == Ownership::outliving;
    pid_t pid = 0;
    LaunchedJob* launched = nullptr;
    try {
        // The process starts before the map takes the entry, so a failed start leaves no entry
        // behind. The pointer stays valid because a std::map does not move its elements.
        launched =
            &processes.emplace(job->label, LaunchedJob{foundation::Process::start(configuration), nullptr})
                 .first->second;
        pid = launched->process.pid();
    } catch (const foundation::ProcessError& error) {
        log().log(foundation::LogType::error, "Cannot launch " + job->label + ": " + error.what());
        return false;
    }
    if (ownership_ == Ownership::outliving && launched->process.pidfd() >= 0) {
        // Reaped as soon as it ends, so no finished job lingers as a zombie that the
        // service-control tool or a process listing would take for a running one.
        std::weak_ptr<State> weak = state_;
        const std::string label = job->label;
        try {
            launched->exitWatch = std::make_unique<core::FdSource>(
                launched->process.pidfd(), core::FdEvents::readable, core::ThreadPool::shared(),
                [weak, label, pid](core::FdEvents) {
                    auto state = weak.lock();
                    if (!state) {
                        return;
                    }
                    // Declared before the lock, so it is destroyed after the mutex is released.
                    std::unique_ptr<core::FdSource> watch;
                    std::lock_guard lock(state->mutex);
                    auto it = state->processes.find(label);
                    // The label may have been started again since this watch was made; comparing
                    // pids keeps a late handler from removing the newer process.
                    if (it == state->processes.end() || it->second.process.pid() != pid ||
                        it->second.process.isRunning()) {
                        return;
                    }
                    // The watch stops before the process (and its pidfd) goes.
                    watch = std::move(it->second.exitWatch);
                    if (watch) {
                        watch->cancel();
                    }
                    state->processes.erase(it);
                });
        } catch (const std::system_error& error) {
            // The job runs all the same, so this is logged and the launch still counts as a
            // success.
            log().log(foundation::LogType::error,
                      "Cannot watch the process of " + job->label + ": " + error.what());
        }
    }
    // Recorded for the service-control tool, which may boot the job out from another process.
    try {
        // The start time goes with the pid because the system can give the same pid to a later
        // process. Without a start time, no record is written.
        if (auto start = processStartTime(pid)) {
            registry_->setRunningProcess(job->label, JobProcess{pid, *start, configuration.executable});
        }
    } catch (const ServiceError& error) {
        log().log(foundation::LogType::error,
                  "Cannot record the process of " + job->label + ": " + error.what());
    }
    log().log(foundation::LogType::info, "Launched " + job->label + " for " + name);
    return true;
}

std::optional<pid_t> OnDemandLauncher::runningPid(const std::string& label) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->processes.find(label);
    if (it == state_->processes.end() || !it->second.process.isRunning()) {
        return std::nullopt;
    }
    return it->second.process.pid();
}

void OnDemandLauncher::stopAll() {
    std::map<std::string, LaunchedJob> processes;
    {
        std::lock_guard lock(state_->mutex);
        // Taken out under the lock and stopped without it, so the waits below do not hold up
        // launch() or runningPid(). An exit handler that comes now finds no entry and returns.
        processes.swap(state_->processes);
    }
    for (auto& [label, job] : processes) {
        if (job.exitWatch) {
            job.exitWatch->cancel();
        }
        auto& process = job.process;
        try {
            // Cleared only when the record names this very process; a record of another pid stays.
            if (auto recorded = registry_->runningProcess(label);
                recorded && recorded->pid == process.pid()) {
                registry_->setRunningProcess(label, std::nullopt);
            }
        } catch (const ServiceError& error) {
            log().log(foundation::LogType::error,
                      "Cannot clear the process record of " + label + ": " + error.what());
        }
        process.terminate();
        // Jobs are stopped one after another, each with two seconds to end by itself before it is
        // killed: three that ignore the request take about six seconds.
        if (!process.waitFor(std::chrono::seconds(2))) {
            process.kill();
            process.wait();
        }
    }
}

} // namespace platform::services
