#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace marivolt {

// The two ways a desktop wallpaper reaches the screen: the agent's own desktop-level windows
// (classic, with the reason the extension is not used) or the system wallpaper extension.
class WallpaperPath {
public:
    enum class ClassicReason {
        notEmbedded,
        notPlaying,
        unsupportedOS,
        userChoice,
        remoteOverride,
        notRegistered,
        acquireFailures,
        neverAcquired,
        incompatibleSystem,
        rendererUnavailable,
        extensionCrashed,
    };
    static constexpr std::array<ClassicReason, 11> allClassicReasons{
        ClassicReason::notEmbedded,        ClassicReason::notPlaying,
        ClassicReason::unsupportedOS,      ClassicReason::userChoice,
        ClassicReason::remoteOverride,     ClassicReason::notRegistered,
        ClassicReason::acquireFailures,    ClassicReason::neverAcquired,
        ClassicReason::incompatibleSystem, ClassicReason::rendererUnavailable,
        ClassicReason::extensionCrashed,
    };

    static WallpaperPath classic(ClassicReason reason) { return WallpaperPath(reason); }
    static WallpaperPath extension() { return WallpaperPath(std::nullopt); }

    bool isClassic() const { return reason_.has_value(); }
    bool isExtension() const { return !reason_.has_value(); }
    // The reason of a classic path; absent for the extension path.
    std::optional<ClassicReason> classicReason() const { return reason_; }

    bool operator==(const WallpaperPath&) const = default;

    // The user-facing text, which is also the stored form of a reason.
    static std::string_view rawValue(ClassicReason reason);
    // Exactly one of the eleven texts, byte for byte; anything else gives no reason.
    static std::optional<ClassicReason> classicReasonFromRawValue(std::string_view text);
    // The snake_case identifier analytics events carry.
    static std::string_view analyticsIdentifier(ClassicReason reason);

private:
    explicit WallpaperPath(std::optional<ClassicReason> reason) : reason_(reason) {}
    std::optional<ClassicReason> reason_;
};

// The facts the path is chosen from, gathered by the wallpaper-path controller.
struct WallpaperPathInputs {
    enum class Preference { automatic, classic };

    bool extensionEmbedded = false;
    std::int64_t osMajorVersion = 0;
    Preference preference = Preference::automatic;
    bool extensionInUseOrPlaying = false;
    bool remoteForceClassic = false;
    bool extensionRegistered = false;
    std::int64_t acquireFailures = 0;
    std::optional<double> secondsSelectedWithoutAcquire;
    bool systemCompatible = false;
    std::optional<WallpaperPath::ClassicReason> rememberedFallback;

    // Two absent optionals are equal. A NaN seconds value is unequal to itself, as doubles are.
    bool operator==(const WallpaperPathInputs&) const = default;

    // "automatic" and "classic"; anything else gives no preference.
    static std::string_view rawValue(Preference preference);
    static std::optional<Preference> preferenceFromRawValue(std::string_view text);
};

} // namespace marivolt
