#pragma once

#include "Platform/core/Task.hpp"
#include "Platform/services/JobRegistry.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace platform::services {

/// A service of an application bundle that the bundle registers with the system: a launch daemon
/// or launch agent named by its property list in "Contents/Library/LaunchDaemons" or
/// "Contents/Library/LaunchAgents", or a login item, a helper application in
/// "Contents/Library/LoginItems".
///
/// The job's property list holds "Label", "BundleProgram" (the executable, relative to the bundle,
/// inside it), optional "ProgramArguments" (argv; the first entry is replaced by the executable)
/// and optional "MachServices" (a dictionary whose keys are the names it serves).
class AppService {
public:
    static AppService daemon(std::string plistName, std::filesystem::path bundle,
                             std::shared_ptr<JobRegistry> registry = JobRegistry::shared());
    static AppService agent(std::string plistName, std::filesystem::path bundle,
                            std::shared_ptr<JobRegistry> registry = JobRegistry::shared());
    /// `identifier` names "Contents/Library/LoginItems/<identifier>.app", whose executable is
    /// "Contents/MacOS/<identifier>".
    static AppService loginItem(std::string identifier, std::filesystem::path bundle,
                                std::shared_ptr<JobRegistry> registry = JobRegistry::shared());

    ServiceKind kind() const { return kind_; }
    const std::filesystem::path& propertyListPath() const { return plist_; }

    /// notFound when the property list or its executable is missing or unreadable; otherwise the
    /// registry's status of the job's label.
    ServiceStatus status() const;
    /// Registers the job (again). Throws ServiceError (notFound, invalidPropertyList). A job that
    /// needs the user's approval is registered and waits for it (status requiresApproval).
    void registerService();
    /// Removes the registration; ServiceError notRegistered when there was none.
    void unregister();
    /// unregister() as an awaitable call (completes on the caller's executor).
    core::Task<void> unregisterAsync();

    /// The job as the bundle describes it (no registration involved). Throws ServiceError.
    Job describe() const;

    /// Where the settings application lives ("/System/Applications/System Settings.app" under
    /// the system root) and the arguments that open it at its Login Items pane.
    static std::filesystem::path systemSettingsBundle();
    static constexpr const char* loginItemsPaneArgument = "--pane=login-items";
    /// Starts the settings application at its Login Items pane, detached (a session of its own,
    /// standard streams on /dev/null). Nothing is reported back, as on the other system: a
    /// settings application that is missing or does not start is logged to standard error.
    static void openSystemSettingsLoginItems();

private:
    AppService(ServiceKind kind, std::string name, std::filesystem::path bundle, std::filesystem::path plist,
               std::shared_ptr<JobRegistry> registry);

    ServiceKind kind_;
    std::string name_;
    std::filesystem::path bundle_;
    std::filesystem::path plist_;
    std::shared_ptr<JobRegistry> registry_;
};

} // namespace platform::services
