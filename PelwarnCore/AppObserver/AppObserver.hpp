#pragma once

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/reactive/Published.hpp"
#include "Platform/system/RunningApplication.hpp"

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pelwarn {

// Watches the running instances (clients) of one application, named by its bundle identifier,
// and publishes them keyed by process identifier. Instances are learnt from the workspace's list
// of running applications (throttled to one list per half second) and, for an instance seen to
// start, from its own exit. Every start, end and disappearance is logged.
//
// The table, the termination watches and the log lines change only on the executor (the main one
// by default), so subscribers of the table get every table there.
class AppObserver : public std::enable_shared_from_this<AppObserver> {
public:
    struct Client {
        std::shared_ptr<platform::system::RunningApplication> application;
        // The instance's bundle information; absent when no bundle opens at its location.
        std::optional<Bundle::Info> info;
    };
    using Clients = std::map<pid_t, Client>;
    using Applications = std::map<pid_t, std::shared_ptr<platform::system::RunningApplication>>;

    struct Environment {
        platform::system::Workspace* workspace = nullptr; // the shared one when null
        platform::core::Clock* clock = nullptr;           // the default clock when null
        platform::core::Executor* executor = nullptr;     // the main executor when null
    };

    static constexpr platform::core::Clock::Duration throttleInterval = std::chrono::milliseconds(500);

    // Logs the start and posts one task to the executor that starts observing; the workspace's
    // first list (read on the thread pool: the process table is read whole, too long for the
    // main thread) is the initial scan. The table is empty until that list has come.
    static std::shared_ptr<AppObserver> make(std::string bundleIdentifier, Environment environment);
    static std::shared_ptr<AppObserver> make(std::string bundleIdentifier) {
        return make(std::move(bundleIdentifier), Environment{});
    }

    Clients clients() const { return clients_.get(); }
    // The current table on subscribing, then every new table (also after one entry is removed).
    platform::reactive::AnyPublisher<Clients> clientsPublisher() const { return clients_.publisher(); }
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }

    // The listed instances of the watched application that have not terminated (exact,
    // case-sensitive identifier); a later entry with the same process identifier wins.
    static Applications matchingApplications(const platform::system::Workspace::ApplicationList& list,
                                             const std::string& bundleIdentifier);
    // Each instance with its bundle information.
    static Clients clientRecords(const Applications& applications);

    // The steps, run on the executor; `initial` is the first list's table.
    void initialScan(const Clients& initial);
    void observeRunningApplications();
    void updateClients(const Clients& next);
    void observeTermination(const std::shared_ptr<platform::system::RunningApplication>& application,
                            pid_t pid, const std::optional<Bundle::Info>& info);

private:
    AppObserver(std::string bundleIdentifier, Environment environment);

    platform::reactive::Published<Clients> clients_;
    platform::reactive::Cancellables cancellables_;
    std::map<pid_t, platform::reactive::AnyCancellable> terminationCancellables_;
    std::string bundleIdentifier_;
    platform::system::Workspace* workspace_;
    platform::core::Clock* clock_;
    platform::core::Executor* executor_;
    bool scanned_ = false; // the first list came (executor only)
};

} // namespace pelwarn
