/*
 * Converts surfaces to and from text: a bare word for a shared surface, or a kind, a slash and a
 * display UUID. The kind comes first here, while in a slot key the display does.
 */
#include "Marivolt/Model/SurfaceID.hpp"

#include "Marivolt/Model/SlotKey.hpp"
#include "Platform/foundation/Json.hpp"

namespace marivolt {

using namespace coding;

std::string SurfaceID::stringValue() const {
    switch (case_) {
    case Case::desktops:
        return "desktops";
    case Case::lockScreens:
        return "lockScreens";
    case Case::desktop:
        return "desktop/" + display_->uuidString();
    case Case::lockScreen:
        break;
    }
    // Only `lockScreen` leaves the switch. The display is set here because the factories give one
    // to both per-display kinds.
    return "lockScreen/" + display_->uuidString();
}

std::optional<SurfaceID> SurfaceID::fromStringValue(std::string_view text) {
    // The shared names hold no slash, so splitTwoPieces() would reject them; they must be matched
    // first.
    if (text == "desktops")
        return desktops();
    if (text == "lockScreens")
        return lockScreens();
    auto pieces = detail::splitTwoPieces(text);
    if (!pieces)
        return std::nullopt;
    auto display = UUID::fromString(pieces->second);
    if (!display)
        return std::nullopt;
    if (pieces->first == "desktop")
        return desktop(*display);
    if (pieces->first == "lockScreen")
        return lockScreen(*display);
    return std::nullopt;
}

SurfaceID SurfaceID::fromJSON(const Json& json) {
    std::string text = decodeString(json, "surface");
    auto surface = fromStringValue(text);
    if (!surface)
        fail("Bad surface " + text);
    return *surface;
}

coding::Json SurfaceID::toJSON() const {
    return stringValue();
}

} // namespace marivolt
