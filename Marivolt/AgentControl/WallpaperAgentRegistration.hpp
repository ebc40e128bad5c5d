#pragma once

// The application's control of the agent's launch-agent jobs: registering a job only when what
// would be registered changed, re-registering one that failed to start, unregistering it, and
// evicting a stale job with the launchctl tool.

#include "Marivolt/AgentControl/WallpaperAgentIdentity.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/services/AppService.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// The job's registration with the service manager. Status numbers: 0 not registered, 1 enabled,
// 2 requires approval, 3 not found.
class WallpaperAgentServicing {
public:
    virtual ~WallpaperAgentServicing() = default;
    virtual int status() const = 0;
    virtual void registerService() = 0;
    virtual platform::core::Task<void> unregister() = 0;
};

// The job registry's launch agent for "<label>.plist" of the application bundle.
class AppServiceAgentServicing final : public WallpaperAgentServicing {
public:
    explicit AppServiceAgentServicing(platform::services::AppService service)
        : service_(std::move(service)) {}
    int status() const override { return static_cast<int>(service_.status()); }
    void registerService() override { service_.registerService(); }
    platform::core::Task<void> unregister() override;

private:
    platform::services::AppService service_;
};

class WallpaperAgentRegistration {
public:
    using Fingerprint = std::function<std::string()>;
    using BootOut = std::function<platform::core::Task<void>(std::string label)>;

    // Main executor only. A null service is the job registry's agent for the identity's property
    // list; no fingerprint is defaultFingerprint(identity); no boot-out is bootOutOfLaunchd.
    WallpaperAgentRegistration(WallpaperAgentIdentity identity, platform::foundation::UserDefaults defaults,
                               std::shared_ptr<WallpaperAgentServicing> service = nullptr,
                               Fingerprint fingerprint = {}, BootOut bootOut = {});

    const WallpaperAgentIdentity& identity() const { return identity_; }
    WallpaperAgentServicing& service() const { return *service_; }
    std::string fingerprintKey() const { return identity_.label() + ".registration"; }

    // The job registered with the current fingerprint; throws WallpaperAgentError or the service's
    // and fingerprint's errors.
    platform::core::Task<void> prepare();
    // Registers the job from scratch.
    platform::core::Task<void> repair();
    // Unregisters an enabled job; never throws.
    platform::core::Task<void> remove();
    // Registers and stores `fingerprint` once the job is enabled.
    void registerFingerprint(const std::string& fingerprint);

    static std::string statusDescription(int status);

    // Boots "gui/<uid>/<label>" out of the service manager, then polls "print" up to 20 times
    // 0.25 s apart on the clock until the job is gone. Never fails.
    static platform::core::Task<void>
    bootOutOfLaunchd(std::string label, platform::core::Clock& clock = platform::core::defaultClock());
    // Runs the launchctl tool ($MARIVOLT_LAUNCHCTL, else "/bin/launchctl" under the system root)
    // with an argument vector, output to the null device; its exit status, or nothing when it
    // could not start (or ended by a signal).
    static platform::core::Task<std::optional<int>> launchctl(std::vector<std::string> arguments);
    static std::filesystem::path launchctlPath();

    // "<resolved app path>:<file number>:<base64 helper hash>:<base64 SHA-256 of the property list>".
    static std::string defaultFingerprint(const WallpaperAgentIdentity& identity);

private:
    platform::core::Task<void> unregisterLoggingFailure(bool asWarning);
    // The fingerprint: a given one computed where the task runs, the default on the thread pool.
    platform::core::Task<std::string> currentFingerprint();

    WallpaperAgentIdentity identity_;
    platform::foundation::UserDefaults defaults_;
    std::shared_ptr<WallpaperAgentServicing> service_;
    Fingerprint fingerprint_;
    bool fingerprintOnThreadPool_ = false;
    BootOut bootOut_;
};

// The helper's code hash: this system has no code signatures, so it is the SHA-256 of the helper
// bundle's main executable (kept with the file's identity, read again only when it changes). `architecture`
// is the other system's CPU type number (x86-64 0x01000007, arm64 0x0100000C); a number that does not name
// the executable's machine throws WallpaperAgentError invalidSignature, as does a bundle without its
// executable.
platform::foundation::Data helperCodeHash(const WallpaperAgentIdentity& identity,
                                          std::optional<std::int64_t> architecture = std::nullopt);
// Whether the running process is exactly the helper build on disk: the process's running image
// (read through /proc/<pid>/exe while a pidfd of it is held, the process checked alive after)
// hashes to helperCodeHash. Both digests are kept per file identity (FileDigestCache), so neither
// the executable nor a process's image is read again at every call. False on any failure.
bool isRunningHelperBuild(const WallpaperAgentIdentity& identity, pid_t pid,
                          std::optional<std::int64_t> architecture = std::nullopt);
// The CPU type number of an ELF executable's machine, or nothing for another machine or file.
std::optional<std::int64_t> executableArchitecture(const std::filesystem::path& executable);

} // namespace marivolt
