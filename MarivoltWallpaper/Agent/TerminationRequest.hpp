#pragma once

#include "Platform/foundation/NotificationBus.hpp"
#include "Platform/ipc/ProcessTable.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt::wallpaper {

// The process identifiers of a termination request: the object split at every ",", each piece
// kept when it is a signed 32-bit decimal number (an optional "+" or "-", digits, nothing else).
std::vector<std::int32_t> terminationRequestIdentifiers(std::string_view object);

// Whether a request may come from `sender`: the main application of any copy, that is a process
// of this user running the main executable of a bundle ("<name>.app/Contents/MacOS/<executable>"
// named by its Info.plist) whose bundle identifier is `applicationIdentifier`. The executable is
// read through a pidfd of the sender (`processes`, the system's table when null). An agent of an
// older copy of the application is retired by the newer copy, so the agent cannot insist on its
// own host application; another program never passes. The reason when it may not.
std::optional<std::string>
terminationSenderRefusal(const platform::foundation::NotificationBus::Sender& sender,
                         const std::optional<std::string>& applicationIdentifier,
                         std::shared_ptr<platform::ipc::ProcessTable> processes = nullptr);

} // namespace marivolt::wallpaper
