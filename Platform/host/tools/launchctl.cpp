// The service-control tool of the simulated system, over the job registry under the system root:
//   launchctl print <domain>/<label>       exit 0 and a short description when the job is loaded
//                                           (or its process still runs), 113 when not
//   launchctl bootout <domain>/<label>     marks the job not loaded and ends its running process;
//                                           3 when the job is not loaded
//   launchctl bootstrap <domain> <plist>   loads a registered job again, named by its property
//                                           list; 5 when there is no such job, 37 when it is loaded
// Domains: "gui/<uid>" and "user/<uid>" (launch agents and login items of that user, who must be
// the caller) and "system" (launch daemons; changing them needs root). A domain of another user
// is refused with status 1; bad usage is status 64.
#include "Platform/host/JobProcessControl.hpp"
#include "Platform/services/JobRegistry.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::services::Job;
using platform::services::JobRegistry;
using platform::services::ServiceKind;

constexpr int usageStatus = 64;
constexpr int notPermittedStatus = 1;   // EPERM
constexpr int noSuchProcessStatus = 3;  // ESRCH
constexpr int inputOutputStatus = 5;    // EIO
constexpr int alreadyLoadedStatus = 37; // EALREADY
constexpr int serviceNotFoundStatus = 113;

struct Domain {
    std::string name; // "gui/501", "user/501", "system"
    bool system = false;
    uid_t uid = 0;
};

std::optional<Domain> parseDomain(std::string_view text) {
    if (text == "system") {
        return Domain{"system", true, 0};
    }
    for (std::string_view kind : {"gui/", "user/"}) {
        if (text.starts_with(kind)) {
            const std::string_view number = text.substr(kind.size());
            std::uint32_t uid = 0;
            auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), uid);
            if (number.empty() || error != std::errc() || end != number.data() + number.size()) {
                return std::nullopt;
            }
            return Domain{std::string(text), false, static_cast<uid_t>(uid)};
        }
    }
    return std::nullopt;
}

// "<domain>/<label>": the label is what follows the domain's last component.
std::optional<std::pair<Domain, std::string>> parseTarget(std::string_view text) {
    const auto slash = text.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == text.size()) {
        return std::nullopt;
    }
    auto domain = parseDomain(text.substr(0, slash));
    if (!domain) {
        return std::nullopt;
    }
    return std::make_pair(*domain, std::string(text.substr(slash + 1)));
}

bool servesDomain(const Job& job, const Domain& domain) {
    return (job.kind == ServiceKind::launchDaemon) == domain.system;
}

// A user domain only for its own user; changes in the system domain only for root.
bool permitted(const Domain& domain, bool changes, const char* verb) {
    if (domain.system ? (changes && ::geteuid() != 0) : domain.uid != ::getuid()) {
        std::fprintf(stderr, "%s failed: 1: Operation not permitted (%s)\n", verb, domain.name.c_str());
        return false;
    }
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: launchctl print <domain>/<label>\n"
                         "       launchctl bootout <domain>/<label>\n"
                         "       launchctl bootstrap <domain> <plist>\n"
                         "domains: gui/<uid>, user/<uid>, system\n");
    return usageStatus;
}

int print(JobRegistry& registry, const Domain& domain, const std::string& label) {
    if (!permitted(domain, false, "Print")) {
        return notPermittedStatus;
    }
    auto job = registry.job(label);
    if (job && !servesDomain(*job, domain)) {
        job.reset();
    }
    const bool loaded = job && registry.isLoaded(label);
    auto process = registry.runningProcess(label);
    const bool running = process && platform::host::isJobProcessRunning(*process);
    // Only a process left over from an unregistered job shows without a registration.
    if (!loaded && !(running && (job || !registry.job(label)))) {
        std::fprintf(stderr, "Could not find service \"%s\" in domain %s\n", label.c_str(),
                     domain.name.c_str());
        return serviceNotFoundStatus;
    }
    std::printf("%s/%s = {\n", domain.name.c_str(), label.c_str());
    std::printf("\tstate = %s\n", running ? "running" : "not running");
    std::printf("\tloaded = %s\n", loaded ? "yes" : "no");
    if (job && !job->programArguments.empty()) {
        std::printf("\tprogram = %s\n", job->programArguments[0].c_str());
    } else if (process) {
        std::printf("\tprogram = %s\n", process->executable.c_str());
    }
    if (running) {
        std::printf("\tpid = %d\n", static_cast<int>(process->pid));
    }
    if (job) {
        std::printf("\tkind = %s\n", platform::services::toString(job->kind));
        std::printf("\tpath = %s\n", job->propertyList.c_str());
    }
    std::printf("}\n");
    return 0;
}

int bootout(JobRegistry& registry, const Domain& domain, const std::string& label) {
    if (!permitted(domain, true, "Boot-out")) {
        return notPermittedStatus;
    }
    auto job = registry.job(label);
    if (job && !servesDomain(*job, domain)) {
        std::fprintf(stderr, "Boot-out failed: 3: No such process\n");
        return noSuchProcessStatus;
    }
    const bool loaded = job && registry.isLoaded(label);
    auto process = registry.runningProcess(label);
    const bool running = process && platform::host::isJobProcessRunning(*process);
    if (!loaded && !running) {
        if (process) {
            registry.setRunningProcess(label, std::nullopt); // a record of a process long gone
        }
        std::fprintf(stderr, "Boot-out failed: 3: No such process\n");
        return noSuchProcessStatus;
    }
    // Not loaded first, so that nobody launches it again on demand while it ends.
    if (job) {
        registry.setLoaded(label, false);
    }
    int status = 0;
    if (process) {
        const auto stop = platform::host::stopJobProcess(*process);
        if (stop == platform::host::JobStop::otherProgram) {
            std::fprintf(stderr, "launchctl: process %d does not run %s; not signalled\n",
                         static_cast<int>(process->pid), process->executable.c_str());
        } else if (stop == platform::host::JobStop::failed) {
            std::fprintf(stderr, "Boot-out failed: process %d did not end\n", static_cast<int>(process->pid));
            return notPermittedStatus;
        }
        registry.setRunningProcess(label, std::nullopt);
    }
    return status;
}

int bootstrap(JobRegistry& registry, const Domain& domain, const fs::path& propertyList) {
    if (!permitted(domain, true, "Bootstrap")) {
        return notPermittedStatus;
    }
    std::error_code error;
    const fs::path wanted = fs::weakly_canonical(fs::absolute(propertyList, error), error);
    for (const auto& job : registry.jobs()) {
        std::error_code ignored;
        if (!servesDomain(job, domain) || fs::weakly_canonical(job.propertyList, ignored) != wanted) {
            continue;
        }
        if (registry.isLoaded(job.label)) {
            std::fprintf(stderr, "Bootstrap failed: 37: Operation already in progress\n");
            return alreadyLoadedStatus;
        }
        registry.setLoaded(job.label, true);
        if (!registry.isLoaded(job.label)) {
            std::fprintf(stderr, "Bootstrap failed: 5: Input/output error (%s is not enabled)\n",
                         job.label.c_str());
            return inputOutputStatus;
        }
        return 0;
    }
    std::fprintf(stderr, "Bootstrap failed: 5: Input/output error (no registered job has %s)\n",
                 propertyList.c_str());
    return inputOutputStatus;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        return usage();
    }
    const std::string& verb = arguments[0];
    try {
        JobRegistry registry;
        if ((verb == "print" || verb == "bootout") && arguments.size() == 2) {
            auto target = parseTarget(arguments[1]);
            if (!target) {
                return usage();
            }
            return verb == "print" ? print(registry, target->first, target->second)
                                   : bootout(registry, target->first, target->second);
        }
        if (verb == "bootstrap" && arguments.size() == 3) {
            auto domain = parseDomain(arguments[1]);
            if (!domain || arguments[2].empty()) {
                return usage();
            }
            return bootstrap(registry, *domain, arguments[2]);
        }
    } catch (const std::exception& error) {
        // An unsafe label, an unreadable or unwritable registry.
        std::fprintf(stderr, "launchctl: %s\n", error.what());
        return inputOutputStatus;
    }
    return usage();
}
