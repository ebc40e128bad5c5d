/*
 * Tracks the running instances of one application, keyed by process id, and publishes them through
 * clients_. The workspace's application lists pass through a filtering pipeline, and the result is
 * posted to the executor, where the first list becomes the initial scan and later ones are
 * compared with the current clients. Instances that start later also get a pidfd watch, which can
 * remove them before the next list arrives. State changes are made in tasks on the executor, and
 * these tasks hold the observer weakly, so dropping it ends the work.
 */
#include "PelwarnCore/AppObserver/AppObserver.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/FdSource.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/reactive/Operators.hpp"
#include "Platform/reactive/TimingOperators.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace pelwarn {

using platform::system::RunningApplication;
using platform::system::Workspace;

namespace {

std::string versionText(const std::optional<Bundle::Info>& info) {
    return info ? info->versionDescription() : "Unknown";
}

// The line is a parameter because __LINE__ used in here would name this helper and not the caller.
void log(const std::string& message, int line) {
    AppLogger::info(message, __FILE__, "AppObserver", line);
}

// The same instances: the same processes under the same identifiers.
bool sameApplications(const AppObserver::Applications& a, const AppObserver::Applications& b) {
    // Equal sizes let the loop below advance both iterators while testing only one for the end.
    if (a.size() != b.size())
        return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        // Start ticks tell apart two processes that had the same id one after the other, so a
        // reused id counts as a change.
        if (i->first != j->first || i->second->startTicks() != j->second->startTicks())
            return false;
    }
    return true;
}

} // namespace

// Null entries in the environment select the shared workspace, clock and executor. The pointers
// are not owned, so whatever is passed in must outlive the observer.
AppObserver::AppObserver(std::string bundleIdentifier, Environment environment)
    : bundleIdentifier_(std::move(bundleIdentifier)),
      workspace_(environment.workspace ? environment.workspace : &Workspace::shared()),
      clock_(environment.clock ? environment.clock : &platform::core::defaultClock()),
      executor_(environment.executor ? environment.executor : &platform::core::MainExecutor::shared()) {}

// Observation starts in a posted task and not in the constructor, because weak_from_this() works
// only once a shared_ptr owns the object.
std::shared_ptr<AppObserver> AppObserver::make(std::string bundleIdentifier, Environment environment) {
    std::shared_ptr<AppObserver> observer(new AppObserver(std::move(bundleIdentifier), environment));
    log("Starting AppObserver for " + observer->bundleIdentifier_ + ".", __LINE__);
    // The task holds the observer until it has run.
    observer->executor_->post([observer] { observer->observeRunningApplications(); });
    return observer;
}

AppObserver::Applications AppObserver::matchingApplications(const Workspace::ApplicationList& list,
                                                            const std::string& bundleIdentifier) {
    Applications result;
    for (const auto& application : list) {
        // An instance that has ended but is still listed is left out, so it is not reported as a
        // client.
        if (application->bundleIdentifier() != bundleIdentifier || application->isTerminated())
            continue;
        result[application->processIdentifier()] = application;
    }
    return result;
}

AppObserver::Clients AppObserver::clientRecords(const Applications& applications) {
    Clients result;
    for (const auto& [pid, application] : applications) {
        Client client{application, std::nullopt};
        // An application without a bundle URL is tried with an empty path. When no bundle opens,
        // the client is kept without info and is logged with version "Unknown".
        if (auto bundle = Bundle::open(application->bundleURL().value_or(std::filesystem::path())))
            client.info = Bundle::Info(*bundle);
        result.emplace(pid, std::move(client));
    }
    return result;
}

void AppObserver::initialScan(const Clients& initial) {
    // From here on, incoming lists go to updateClients() and not to this method.
    scanned_ = true;
    clients_.set(initial);
    log("Initial client scan complete: Found " + std::to_string(clients_.get().size()) + " clients.",
        __LINE__);
}

void AppObserver::observeRunningApplications() {
    const std::string identifier = bundleIdentifier_;
    std::weak_ptr<AppObserver> weak = weak_from_this();
    platform::core::Executor* executor = executor_;
    // Duplicates are removed before the client records are made, so bundles are opened only when
    // the set of instances has changed.
    cancellables_.push_back(
        workspace_->runningApplicationsPublisher(*executor_)
            .throttle(throttleInterval, *executor_, true, *clock_)
            .map([identifier](const Workspace::ApplicationList& list) {
                return matchingApplications(list, identifier);
            })
            .removeDuplicates(sameApplications)
            .map([](const Applications& applications) { return clientRecords(applications); })
            .sink([weak, executor](const Clients& next) {
                if (!weak.lock())
                    return;
                // The observer may go away between this post and the task, so the weak pointer is
                // checked again inside.
                executor->post([weak, next] {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    if (self->scanned_)
                        self->updateClients(next);
                    else
                        self->initialScan(next);
                });
            }));
}

// Compares the new list with the published one by process id, ends the watches of those gone,
// starts watches for those added, and then publishes. If 10 and 11 are known and 11 and 12 arrive,
// 10 is dropped, 12 is watched and 11 is left alone.
void AppObserver::updateClients(const Clients& next) {
    const Clients previous = clients_.get();
    for (const auto& [pid, client] : previous) {
        if (next.count(pid) != 0)
            continue;
        // The watch may already be gone or never have existed, so a missing entry is normal.
        if (auto token = terminationCancellables_.find(pid); token != terminationCancellables_.end()) {
            token->second.cancel();
            terminationCancellables_.erase(token);
        }
        log("Client (PID: " + std::to_string(pid) + ", version " + versionText(client.info) +
                ") no longer running",
            __LINE__);
    }
    for (const auto& [pid, client] : next) {
        if (previous.count(pid) != 0)
            continue;
        observeTermination(client.application, pid, client.info);
        log("Client (PID: " + std::to_string(pid) + ", version " + versionText(client.info) + ") started",
            __LINE__);
    }
    // The new set is published once, after the watches and log lines are done, so subscribers do
    // not see a partial state.
    clients_.set(next);
}

// Watches one process through a pidfd, which becomes readable when the process exits, and removes
// the client on the executor.
void AppObserver::observeTermination(const std::shared_ptr<RunningApplication>& application, pid_t pid,
                                     const std::optional<Bundle::Info>& info) {
    std::weak_ptr<AppObserver> weak = weak_from_this();
    platform::core::Executor* executor = executor_;
    // The exit is reported once, although the pidfd stays readable until the watch ends.
    auto fired = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<platform::core::FdSource> source;
    // A descriptor of its own: the workspace's observation watches the application's one.
    const int pidfd = application->pidfd() >= 0 ? ::fcntl(application->pidfd(), F_DUPFD_CLOEXEC, 0) : -1;
    try {
        if (pidfd < 0)
            throw std::runtime_error("no pidfd");
        source = std::make_shared<platform::core::FdSource>(
            pidfd, platform::core::FdEvents::readable, *executor_,
            [weak, executor, pid, info, fired, application](platform::core::FdEvents) {
                // exchange() returns the previous value, so only the first event passes, however
                // often the handler is called.
                if (fired->exchange(true) || !weak.lock())
                    return;
                executor->post([weak, pid, info] {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    if (auto token = self->terminationCancellables_.find(pid);
                        token != self->terminationCancellables_.end()) {
                        token->second.cancel();
                        self->terminationCancellables_.erase(token);
                    }
                    // The removal starts from the current clients, not from a set captured when
                    // the watch began, so changes made in between are kept.
                    Clients remaining = self->clients_.get();
                    remaining.erase(pid);
                    self->clients_.set(remaining);
                    log("Client (PID: " + std::to_string(pid) + ", version " + versionText(info) +
                            ") terminated",
                        __LINE__);
                });
            });
    } catch (const std::exception&) {
        // No pidfd to watch: the instance's end is seen in the next list.
        source.reset();
    }
    // The source is cancelled before its descriptor is closed, since a closed number could be
    // reused while still being watched. The entry is stored even without a source, so a duplicated
    // descriptor is also closed when creating the source failed.
    terminationCancellables_[pid] = platform::reactive::AnyCancellable([source, pidfd] {
        if (source)
            source->cancel();
        if (pidfd >= 0)
            ::close(pidfd);
    });
}

} // namespace pelwarn
