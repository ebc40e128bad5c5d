#pragma once

// The machine the program runs on: an identifier, the operating system's version text and the
// hardware model, as a value that can be coded, compared and hashed.

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/UUID.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelwarn {

struct DeviceInfo {
    // The machine's identifier for this application: derived from the machine id with the
    // application's own key, so it stays the same on this machine (every process, every start)
    // but is not the machine id, which other programs could link it with.
    std::string uuid;
    // "Linux <PRETTY_NAME> (<kernel release>)", or "Linux (<kernel release>)" without a name.
    std::string osVersion;
    // The product name the firmware reports, or empty.
    std::string model;

    // The machine's record; none when the machine has no id to derive the identifier from.
    static std::optional<DeviceInfo> init();

    // The key the identifier is derived with (fixed for the application).
    static const platform::foundation::UUID& applicationID();
    static std::string osVersionText(const std::optional<std::string>& prettyName,
                                     std::string_view kernelRelease);

    // "DeviceInfo:\nUUID: ...\nOS Version: ...\nModel: ..."
    std::string debugDescription() const;

    // {"uuid", "osVersion", "model"}; reading requires all three as strings (JsonError otherwise).
    platform::foundation::Json toJSON() const;
    static DeviceInfo fromJSON(const platform::foundation::Json& json);

    bool operator==(const DeviceInfo&) const = default;
};

} // namespace pelwarn

template <> struct std::hash<pelwarn::DeviceInfo> {
    std::size_t operator()(const pelwarn::DeviceInfo& info) const noexcept;
};
