#pragma once

#include "Platform/core/Executor.hpp"
#include "Platform/core/SignalSource.hpp"

#include <functional>

namespace marivolt::extension {

/// The wallpaper service's request to end (SIGTERM), taken as a stop from the first moment of the
/// process. The service, and the application when it restarts the service, may send it while the
/// extension is still starting: its application, principal and connection are being made, and no
/// stop handler exists yet. Left to the signal's default action, the process would end by the
/// signal, which the service reports as a crash. The service starts extensions with SIGTERM
/// blocked, which covers the time the loader takes before main; `catchFromStart` runs first in
/// main and only notes a request (for a start without the mask); `listen` installs the stop
/// handler on its executor, hands it a request noted before and unblocks the signal, so a request
/// held since the exec reaches it too, and the extension ends in order either way.
class StopRequest {
public:
    /// Notes SIGTERM instead of ending the process, until `listen` takes over. Call it before
    /// anything else in main.
    static void catchFromStart();

    /// Whether a request came since `catchFromStart` that `listen` has not handed on yet.
    static bool noted();

    /// The stop handler, run on `executor` for every request from now on and once for a request
    /// noted before. The returned source keeps it; while it lives the signal never ends the process.
    static platform::core::SignalSource listen(platform::core::Executor& executor,
                                               std::function<void()> handler);
};

} // namespace marivolt::extension
