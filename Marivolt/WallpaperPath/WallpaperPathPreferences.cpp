#include "Marivolt/WallpaperPath/WallpaperPathPreferences.hpp"

namespace marivolt {

// The defaults registered here are the values an absent key reads as anyway ("absent or 0 means
// never"); registration only affects this process.
WallpaperPathGroupKeys::WallpaperPathGroupKeys(UserDefaults suite)
    : crashedLogin(ExtensionHealthKeys::crashedLogin, std::nullopt, suite),
      acquireFailures(ExtensionHealthKeys::acquireFailures, 0, suite),
      lastAcquire(ExtensionHealthKeys::lastAcquire, 0, suite),
      agentRestartedAt(ExtensionHealthKeys::agentRestartedAt, 0, suite),
      rendererPID(ExtensionHealthKeys::rendererPID, 0, suite),
      rendererLaunchedAt(ExtensionHealthKeys::rendererLaunchedAt, 0, suite) {}

} // namespace marivolt
