#pragma once

#include "Platform/foundation/NotificationBus.hpp"
#include "Platform/ipc/PeerRequirement.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt::wallpaper {

// The process identifiers of a termination request: the object split at every ",", each piece
// kept when it is a signed 32-bit decimal number (an optional "+" or "-", digits, nothing else).
std::vector<std::int32_t> terminationRequestIdentifiers(std::string_view object);

// Whether a request may come from `sender`: a process of this user whose executable is the main
// application's code (`requirement`, checked through a pidfd). The reason when it may not.
std::optional<std::string>
terminationSenderRefusal(const platform::foundation::NotificationBus::Sender& sender,
                         const std::optional<platform::ipc::PeerRequirement>& requirement);

} // namespace marivolt::wallpaper
