#pragma once

// The records of the extension path's health that the application, the agent and the extension
// share in the application-group suite: who the running renderer is, whether the extension path
// was given up in this login, how often the system's wallpaper process was restarted for it in
// the last hour, on which system version the extension found itself incompatible, and which
// displays it holds. Stateless; every function reads and writes the suite directly, from any
// thread, and none throws.

#include "Platform/core/Clock.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <sys/types.h>

namespace marivolt {

// The raw keys of the suite, with their stored forms. The extension links no Marivolt library and
// keeps its own copies of the spellings it writes; these are the reference.
namespace ExtensionHealthKeys {
inline constexpr const char* rendererPID = "wallpaperRendererPID";               // integer
inline constexpr const char* rendererLaunchedAt = "wallpaperRendererLaunchedAt"; // real, s since 1970
inline constexpr const char* crashedLogin = "wallpaperExtensionCrashedLogin";    // string
inline constexpr const char* crashRestarts = "wallpaperExtensionCrashRestarts";  // array of reals
inline constexpr const char* crashRestartsLogin = "wallpaperExtensionCrashRestartsLogin"; // string
inline constexpr const char* incompatibleOS = "wallpaperExtensionIncompatibleOS";         // string
inline constexpr const char* heldDisplays = "wallpaperExtensionHeldDisplays";             // array of integers
// Named by the wallpaper-path controller, written by the agent and the extension.
inline constexpr const char* agentRestartedAt = "wallpaperAgentRestartedAt";          // real
inline constexpr const char* acquireFailures = "wallpaperExtensionAcquireFailures";   // integer
inline constexpr const char* lastAcquire = "wallpaperExtensionLastAcquire";           // real
inline constexpr const char* lastAcquireBuild = "wallpaperExtensionLastAcquireBuild"; // string
inline constexpr const char* lastAcquireOS = "wallpaperExtensionLastAcquireOS";       // string
} // namespace ExtensionHealthKeys

// At most this many restarts of the system's wallpaper process per rolling hour and login.
inline constexpr std::size_t extensionRestartBudget = 3;
inline constexpr double extensionRestartWindowSeconds = 3600;

// Whether two start times of a process identifier name one process. Start times come from the
// kernel's clock ticks (10 ms): the same tick is the same process, a process started one tick
// later is another.
bool isSameProcessStart(double recorded, double observed);

class ExtensionHealthRecords {
public:
    using UserDefaults = platform::foundation::UserDefaults;

    // Over the application-group suite and the real clock.
    ExtensionHealthRecords();
    // Over another suite and clock (tests).
    ExtensionHealthRecords(UserDefaults suite, platform::core::Clock& clock);

    bool isRecordedRenderer(pid_t pid) const;
    // The login session's identifier: the session dictionary's unique session UUID, else its audit
    // id, "-" and the kernel's boot time in seconds; nothing when neither can be had.
    static std::optional<std::string> loginSessionIdentifier();
    bool extensionCrashedThisLogin() const;
    void markExtensionCrashedThisLogin() const;
    // True (and recorded) when a restart fits the budget of this login's last hour.
    bool recordExtensionRestart() const;
    bool isSystemCompatibleWithExtension() const;
    std::set<std::uint32_t> extensionHeldDisplays() const;

private:
    double now() const;

    mutable UserDefaults suite_;
    platform::core::Clock* clock_;
};

} // namespace marivolt
