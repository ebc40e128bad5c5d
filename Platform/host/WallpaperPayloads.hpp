#pragma once

// The objects the simulated wallpaper service hands a wallpaper extension, built as the other
// system's framework builds them (its payload classes must be registered):
//
//   WallpaperIDXPC               box: WallpaperID(uuid: <UPPER-CASE UUID>)
//   WallpaperCreationRequestXPC  box: WallpaperCreationRequest(isPreview: false,
//                                  destination: WallpaperDestination(size: (1512.0, 982.0),
//                                  scaleFactor: 2.0, directDisplayID: 1), presentationMode: default,
//                                  activity: active, systemAppearance: light)
//   WallpaperUpdateRequestXPC    box: WallpaperUpdateRequest(destination: ..., presentationMode:
//                                  locked, activity: suspended, systemAppearance: dark)
//
// So the description of the request's content names "presentationMode", "activity" and
// "systemAppearance" in that order, the last one closed by the parenthesis.

#include "Platform/foundation/UUID.hpp"
#include "Platform/host/runtime/ObjectRuntime.hpp"

#include <cstdint>
#include <string>

namespace platform::host {

/// What a display shows and how, as a request tells the extension.
struct WallpaperPresentation {
    bool isPreview = false;
    double width = 1920;
    double height = 1080;
    double scaleFactor = 2;
    std::uint32_t displayID = 0;
    std::string presentationMode = "default"; // "default", "locked"
    std::string activity = "active";          // "active", "suspended"
    std::string systemAppearance = "light";   // "light", "dark"
    bool operator==(const WallpaperPresentation&) const = default;
};

class WallpaperPayloads {
public:
    WallpaperPayloads() = delete;
    /// Null when the payload classes are not registered.
    static objc::ObjectRef identifier(const foundation::UUID& uuid);
    static objc::ObjectRef creationRequest(const WallpaperPresentation& presentation);
    static objc::ObjectRef updateRequest(const WallpaperPresentation& presentation);
    /// The context identifier a "WallpaperRemoteContextXPC" object carries in its "box" (0 when
    /// none).
    static std::uint32_t remoteContext(const objc::Value& value);
    /// The surface a "WallpaperSnapshotXPC" object carries first (none when there is none).
    static objc::Surface snapshotSurface(const objc::Value& value);
};

} // namespace platform::host
