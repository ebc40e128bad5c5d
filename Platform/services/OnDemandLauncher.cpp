#include "Platform/services/OnDemandLauncher.hpp"

#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SystemLog.hpp"

namespace platform::services {

namespace {
const foundation::SystemLog& log() {
    static const foundation::SystemLog logger("platform.services", "OnDemandLauncher");
    return logger;
}
} // namespace

OnDemandLauncher::OnDemandLauncher(std::shared_ptr<JobRegistry> registry) : registry_(std::move(registry)) {}

OnDemandLauncher::~OnDemandLauncher() {
    bool installed;
    {
        std::lock_guard lock(mutex_);
        installed = installed_;
    }
    if (installed) {
        ipc::setServiceLauncher(nullptr);
    }
    stopAll();
}

void OnDemandLauncher::install() {
    {
        std::lock_guard lock(mutex_);
        installed_ = true;
    }
    ipc::setServiceLauncher(
        [this](const std::string& name, ipc::ServiceScope scope) { return launch(name, scope); });
}

bool OnDemandLauncher::launch(const std::string& name, ipc::ServiceScope scope) {
    auto job = registry_->jobServing(name, scope == ipc::ServiceScope::privileged);
    if (!job || job->programArguments.empty()) {
        return false;
    }
    std::lock_guard lock(mutex_);
    if (auto it = processes_.find(job->label); it != processes_.end()) {
        if (it->second.isRunning()) {
            return true;
        }
        processes_.erase(it);
    }
    foundation::Process::Configuration configuration;
    configuration.executable = job->programArguments[0];
    configuration.arguments.assign(job->programArguments.begin() + 1, job->programArguments.end());
    auto environment = foundation::Process::currentEnvironment();
    environment["MARIVOLT_SYSTEM_ROOT"] = foundation::Paths::systemRoot().string();
    environment["MARIVOLT_RUNTIME_DIR"] = foundation::Paths::runtime().string();
    environment["XDG_DATA_HOME"] = foundation::Paths::applicationSupport().string();
    environment["MARIVOLT_JOB_LABEL"] = job->label;
    configuration.environment = std::move(environment);
    configuration.standardOutput = foundation::ProcessStream::null();
    pid_t pid = 0;
    try {
        pid = processes_.emplace(job->label, foundation::Process::start(configuration)).first->second.pid();
    } catch (const foundation::ProcessError& error) {
        log().log(foundation::LogType::error, "Cannot launch " + job->label + ": " + error.what());
        return false;
    }
    // Recorded for the service-control tool, which may boot the job out from another process.
    try {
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
    std::lock_guard lock(mutex_);
    auto it = processes_.find(label);
    if (it == processes_.end() || !it->second.isRunning()) {
        return std::nullopt;
    }
    return it->second.pid();
}

void OnDemandLauncher::stopAll() {
    std::map<std::string, foundation::Process> processes;
    {
        std::lock_guard lock(mutex_);
        processes.swap(processes_);
    }
    for (auto& [label, process] : processes) {
        try {
            if (auto recorded = registry_->runningProcess(label);
                recorded && recorded->pid == process.pid()) {
                registry_->setRunningProcess(label, std::nullopt);
            }
        } catch (const ServiceError& error) {
            log().log(foundation::LogType::error,
                      "Cannot clear the process record of " + label + ": " + error.what());
        }
        process.terminate();
        if (!process.waitFor(std::chrono::seconds(2))) {
            process.kill();
            process.wait();
        }
    }
}

} // namespace platform::services
