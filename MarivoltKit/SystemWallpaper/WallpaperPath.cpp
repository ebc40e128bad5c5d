#include "MarivoltKit/SystemWallpaper/WallpaperPath.hpp"

namespace marivolt {

namespace {

struct ReasonTexts {
    std::string_view raw;
    std::string_view analytics;
};

// Indexed by the reason's declaration order.
constexpr std::array<ReasonTexts, 11> kReasonTexts{{
    {"the extension is not part of this build", "not_embedded"},
    {"Marivolt isn't playing yet", "not_playing"},
    {"this macOS version is not supported by the extension", "unsupported_os"},
    {"the classic path was chosen in Settings", "user_choice"},
    {"the classic path is forced remotely", "remote_override"},
    {"macOS did not register the extension", "not_registered"},
    {"WallpaperAgent repeatedly failed to load the extension", "acquire_failures"},
    {"WallpaperAgent never loaded the selected extension", "never_acquired"},
    {"this macOS changed the private wallpaper interface", "incompatible_system"},
    {"the wallpaper renderer could not be registered", "renderer_unavailable"},
    {"the wallpaper extension crashed and didn't come back", "extension_crashed"},
}};

} // namespace

std::string_view WallpaperPath::rawValue(ClassicReason reason) {
    return kReasonTexts[static_cast<std::size_t>(reason)].raw;
}

std::string_view WallpaperPath::analyticsIdentifier(ClassicReason reason) {
    return kReasonTexts[static_cast<std::size_t>(reason)].analytics;
}

std::optional<WallpaperPath::ClassicReason> WallpaperPath::classicReasonFromRawValue(std::string_view text) {
    for (auto reason : allClassicReasons) {
        if (rawValue(reason) == text) {
            return reason;
        }
    }
    return std::nullopt;
}

std::string_view WallpaperPathInputs::rawValue(Preference preference) {
    return preference == Preference::classic ? "classic" : "automatic";
}

std::optional<WallpaperPathInputs::Preference>
WallpaperPathInputs::preferenceFromRawValue(std::string_view text) {
    if (text == "automatic") {
        return Preference::automatic;
    }
    if (text == "classic") {
        return Preference::classic;
    }
    return std::nullopt;
}

} // namespace marivolt
