/*
 * Keeps the agent's launch job registered for the build on disk and checks whether a running
 * process is that build. A fingerprint of the application and its helper is stored in the defaults
 * after a successful registration, and prepare() compares it with a fresh one to decide whether
 * anything has to be done. Both prepare() and repair() clear out an old job before they end in
 * registerFingerprint(), which alone stores the value. Work that hashes files by default or waits
 * for launchctl runs on the thread pool.
 */
#include "Marivolt/AgentControl/WallpaperAgentRegistration.hpp"

#include "Marivolt/AgentControl/FileDigestCache.hpp"
#include "Marivolt/AgentControl/WallpaperAgentError.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Cancellation.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/system/RunningApplication.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace marivolt {

namespace fs = std::filesystem;
using platform::core::Task;
using platform::foundation::Data;

namespace {

constexpr std::int64_t kArchitectureX86_64 = platform::system::kCpuTypeX86_64;
constexpr std::int64_t kArchitectureArm64 = platform::system::kCpuTypeArm64;

// Swallowing the cancellation lets the polling in bootOutOfLaunchd() carry on to its own end
// instead of leaving a re-registration half done.
Task<void> pause(platform::core::Clock& clock, std::chrono::milliseconds duration) {
    try {
        co_await platform::core::sleepFor(duration, clock);
    } catch (const platform::core::CancellationError&) {
        // An interrupted sleep still counts as one wait.
    }
}

fs::path helperExecutable(const WallpaperAgentIdentity& identity) {
    const auto bundle = pelwarn::Bundle::open(identity.helperURL);
    const auto name = bundle ? bundle->infoString("CFBundleExecutable") : std::nullopt;
    // The name comes from the bundle's property list; a slash in it could lead the path out of
    // Contents/MacOS. A bundle that cannot be opened ends here too, as it yields no name.
    if (!name || name->empty() || name->find('/') != std::string::npos)
        throw WallpaperAgentError(WallpaperAgentError::Code::invalidSignature);
    const fs::path executable = identity.helperURL / "Contents" / "MacOS" / *name;
    std::error_code error;
    // The overload with an error code returns false for an unreadable path instead of throwing, so
    // that case becomes invalidSignature as well. A name such as ".." is refused here because it
    // is a directory.
    if (!fs::is_regular_file(executable, error))
        throw WallpaperAgentError(WallpaperAgentError::Code::invalidSignature);
    return executable;
}

std::string errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

Task<void> AppServiceAgentServicing::unregister() {
    co_await service_.unregisterAsync();
}

WallpaperAgentRegistration::WallpaperAgentRegistration(WallpaperAgentIdentity identity,
                                                       platform::foundation::UserDefaults defaults,
                                                       std::shared_ptr<WallpaperAgentServicing> service,
                                                       Fingerprint fingerprint, BootOut bootOut)
    : identity_(std::move(identity)), defaults_(std::move(defaults)), service_(std::move(service)),
      fingerprint_(std::move(fingerprint)), bootOut_(std::move(bootOut)) {
    // The defaults are built from identity_, as the parameter has been moved from by now.
    if (!service_) {
        service_ = std::make_shared<AppServiceAgentServicing>(
            platform::services::AppService::agent(identity_.label() + ".plist", identity_.appURL));
    }
    if (!fingerprint_) {
        // The function holds its own copy of the identity, so it does not reach into this object
        // when it runs on another thread.
        fingerprint_ = [identity = identity_] { return defaultFingerprint(identity); };
        fingerprintOnThreadPool_ = true;
    }
    if (!bootOut_) {
        bootOut_ = [](std::string label) { return bootOutOfLaunchd(std::move(label)); };
    }
}

std::string WallpaperAgentRegistration::statusDescription(int status) {
    switch (status) {
    case 0:
        return "not registered";
    case 1:
        return "enabled";
    case 2:
        return "requires approval";
    case 3:
        return "not found";
    default:
        return "status " + std::to_string(status);
    }
}

// The status is read again after registering, because a call that returns normally may still leave
// the job waiting for approval. The fingerprint is stored last: when this throws, the defaults
// keep what they held before.
void WallpaperAgentRegistration::registerFingerprint(const std::string& fingerprint) {
    service_->registerService();
    const int status = service_->status();
    if (status != 1) {
        pelwarn::AppLogger::warning(identity_.label() +
                                    " not enabled after registering: " + statusDescription(status));
        // Status 2 is something the user can resolve and gets its own code; 0, 3 or an unknown
        // number becomes unavailable.
        throw WallpaperAgentError(status == 2 ? WallpaperAgentError::Code::approvalRequired
                                              : WallpaperAgentError::Code::unavailable);
    }
    defaults_.set(platform::foundation::PropertyList(fingerprint), fingerprintKey());
}

// Unregisters the job; a failure is logged (at info or warning) and goes no further.
Task<void> WallpaperAgentRegistration::unregisterLoggingFailure(bool asWarning) {
    std::exception_ptr failure;
    try {
        // The catch below takes every exception, a cancellation included, so callers go on to
        // their next step.
        co_await service_->unregister();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const std::string line = "Could not unregister " + identity_.label() + ": " + errorText(failure);
    if (asWarning)
        pelwarn::AppLogger::warning(line);
    else
        pelwarn::AppLogger::info(line);
}

// Does nothing when the job is enabled and the fingerprint matches. For example, stored "A",
// current "B" and status 0 leads to unregister, boot-out, register and then storing "B"; with
// nothing stored, status 0 goes straight to registering.
Task<void> WallpaperAgentRegistration::prepare() {
    // Checked before the fingerprint, so no hashing is done for a job that the user has yet to
    // approve.
    if (service_->status() == 2)
        throw WallpaperAgentError(WallpaperAgentError::Code::approvalRequired);
    const std::string fingerprint = co_await currentFingerprint();
    const std::optional<std::string> stored = defaults_.string(fingerprintKey());
    const bool same = stored == fingerprint;
    // Read afresh, since the status may have changed while the fingerprint was being computed.
    const int status = service_->status();
    if (status == 1 && same)
        co_return;
    const char* reason = !stored ? "no earlier registration"
                         : same  ? "same registration"
                                 : "registration changed";
    pelwarn::AppLogger::info("Registering " + identity_.label() + ": status " + statusDescription(status) +
                             ", " + reason);
    // Enabled, but with a different fingerprint or none stored. Here an error from unregister()
    // reaches the caller, and the new registration is not attempted.
    if (status == 1) {
        co_await service_->unregister();
        registerFingerprint(fingerprint);
        co_return;
    }
    // The job is not enabled, yet an earlier build was registered and may still be loaded.
    // Unregistering may fail here without harm to the sequence, and the boot-out waits for the old
    // job to go before the new one is registered.
    if (stored && !same) {
        co_await unregisterLoggingFailure(false);
        co_await bootOut_(identity_.label());
    }
    registerFingerprint(fingerprint);
}

Task<std::string> WallpaperAgentRegistration::currentFingerprint() {
    if (!fingerprintOnThreadPool_)
        co_return fingerprint_();
    // The default one hashes the helper's executable (its digest is kept per file identity, so
    // only a first start or a new build reads it): on the thread pool, not in the first frames.
    auto compute = fingerprint_;
    co_return co_await platform::core::runOn(platform::core::ThreadPool::shared(), compute);
}

// Unlike prepare(), this evicts and registers even when the fingerprint is unchanged.
Task<void> WallpaperAgentRegistration::repair() {
    const int status = service_->status();
    if (status == 2)
        throw WallpaperAgentError(WallpaperAgentError::Code::approvalRequired);
    // Computed before anything is removed: if the helper cannot be read, this throws and leaves
    // the existing registration as it was.
    const std::string fingerprint = co_await currentFingerprint();
    pelwarn::AppLogger::warning("Re-registering " + identity_.label() + " after it failed to start (status " +
                                statusDescription(status) + ")");
    // Forgotten first, so that if a later step fails, the next prepare() finds no match and
    // registers again rather than returning early.
    defaults_.removeObject(fingerprintKey());
    co_await unregisterLoggingFailure(false);
    co_await bootOut_(identity_.label());
    registerFingerprint(fingerprint);
}

// A job in any state but enabled is left alone, its stored fingerprint included.
Task<void> WallpaperAgentRegistration::remove() {
    if (service_->status() != 1)
        co_return;
    co_await unregisterLoggingFailure(true);
    try {
        // Done even if unregistering failed; a later prepare() then sees an enabled job with no
        // fingerprint and registers it anew.
        defaults_.removeObject(fingerprintKey());
    } catch (const std::exception& error) {
        pelwarn::AppLogger::warning("Could not forget the registration of " + identity_.label() + ": " +
                                    error.what());
    }
}

fs::path WallpaperAgentRegistration::launchctlPath() {
    // A variable that is set but empty counts as unset.
    if (const char* setting = std::getenv("MARIVOLT_LAUNCHCTL"); setting && *setting)
        return setting;
    return platform::foundation::Paths::systemPath("/bin/launchctl");
}

Task<std::optional<int>> WallpaperAgentRegistration::launchctl(std::vector<std::string> arguments) {
    // The arguments are copied into the function because it runs on a pool thread, where wait()
    // can block until the tool ends.
    auto body = [arguments]() -> std::optional<int> {
        platform::foundation::Process::Configuration configuration;
        configuration.executable = launchctlPath();
        configuration.arguments = arguments;
        configuration.standardOutput = platform::foundation::ProcessStream::null();
        configuration.standardError = platform::foundation::ProcessStream::null();
        try {
            auto process = platform::foundation::Process::start(configuration);
            const auto termination = process.wait();
            // Only a normal exit has a status to report. A nonzero exit is still a result, so
            // callers must tell it apart from no value.
            if (termination.reason != platform::foundation::ProcessTermination::Reason::Exit)
                return std::nullopt;
            return termination.status;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    co_return co_await platform::core::runOn(platform::core::ThreadPool::shared(), body);
}

Task<void> WallpaperAgentRegistration::bootOutOfLaunchd(std::string label, platform::core::Clock& clock) {
    // For user 501 and label "a.b.agent" the target is "gui/501/a.b.agent".
    const std::string target = "gui/" + std::to_string(::getuid()) + "/" + label;
    // (Argument lists named first: g++ 12 miscompiles braced lists inside a co_await.)
    std::vector<std::string> bootout{"bootout", target};
    std::vector<std::string> print{"print", target};
    // The exit status is only logged; whether the job is really gone is decided by the polling
    // below.
    const auto status = co_await launchctl(bootout);
    pelwarn::AppLogger::info("launchctl bootout " + label + ": exit " +
                             (status ? std::to_string(*status) : std::string("did not run")));
    // The first check comes at once, and 20 pauses of 250 ms add up to about 5 seconds besides the
    // tool's own running time.
    for (int checks = 0; checks < 20; ++checks) {
        const auto printed = co_await launchctl(print);
        // A nonzero exit from print is taken to mean that the job is no longer loaded. A tool that
        // did not run ends the polling too, since it can tell nothing.
        if (!printed || *printed != 0)
            co_return;
        co_await pause(clock, std::chrono::milliseconds(250));
    }
    // Not an error for the caller, which goes on to register.
    pelwarn::AppLogger::warning(label + " still loaded after bootout");
}

// Any part that differs makes prepare() register again: a moved application, a bundle replaced at
// the same path (new file number), a new helper executable or an edited property list. Changing
// this format has the same effect once for every stored value.
std::string WallpaperAgentRegistration::defaultFingerprint(const WallpaperAgentIdentity& identity) {
    const Data hash = helperCodeHash(identity);
    const Data plist = platform::foundation::readFile(identity.launchAgentPlistURL(), 1u << 20);
    // Links are resolved, so the same bundle reached by two paths gives one fingerprint; a missing
    // bundle throws.
    const fs::path path = fs::canonical(identity.appURL);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw std::system_error(errno, std::generic_category(),
                                "cannot read the file number of " + path.string());
    return path.string() + ":" + std::to_string(info.st_ino) + ":" + hash.base64EncodedString() + ":" +
           platform::foundation::Sha256::base64(plist);
}

std::optional<std::int64_t> executableArchitecture(const fs::path& executable) {
    return platform::system::executableArchitecture(executable);
}

Data helperCodeHash(const WallpaperAgentIdentity& identity, std::optional<std::int64_t> architecture) {
    const fs::path executable = helperExecutable(identity);
    // An executable whose machine is not recognised yields no value, which also differs from the
    // requested number and is refused. Without a requested number the check is skipped.
    if (architecture && executableArchitecture(executable) != architecture)
        throw WallpaperAgentError(WallpaperAgentError::Code::invalidSignature);
    return FileDigestCache::shared().digest(executable);
}

bool isRunningHelperBuild(const WallpaperAgentIdentity& identity, pid_t pid,
                          std::optional<std::int64_t> architecture) {
    Data expected;
    try {
        expected = helperCodeHash(identity, architecture);
    } catch (const std::exception&) {
        return false;
    }
    // Zero and negative numbers do not name a single process.
    if (pid <= 0)
        return false;
    // The descriptor stays tied to this one process even if its number is reused later, which the
    // last check relies on.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return false;
    // Closes the descriptor on each of the returns below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{pidfd};
    const std::string image = "/proc/" + std::to_string(pid) + "/exe";
    std::optional<Data> running;
    try {
        // Opening the link under /proc reads the image the process is running, even if the file at
        // its original path has since been replaced.
        running = FileDigestCache::shared().digest(image);
    } catch (const std::exception&) {
        return false;
    }
    // The image read was this process's only if it is still the one the pidfd holds.
    if (::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) != 0)
        return false;
    // Suppose process 4242 exits and a new one takes its number before the image is read: the
    // digest is the newcomer's, but the signal check above has already failed, so this comparison
    // is not reached.
    return *running == expected;
}

} // namespace marivolt
