#pragma once

// Per-wallpaper playback speeds under "playbackSpeeds" of the shared suite: the map from
// wallpaper id to speed that both processes read, write and follow. Normal speed (1.0) is never
// stored; an absent entry means normal speed.

#include "Marivolt/Model/PreferenceKey.hpp"
#include "Platform/foundation/Locale.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <map>
#include <memory>
#include <string>

namespace marivolt {

struct PlaybackSpeed {
    static constexpr double minimum = 0.5;
    static constexpr double maximum = 1.5;
    // The speed when finite and within [0.5, 1.5]; 1.0 otherwise (never pulled to a bound).
    static double clamped(double speed);
    // The clamped speed with up to two fraction digits in the locale, followed by "×".
    static std::string
    label(double speed, const platform::foundation::Locale& locale = platform::foundation::Locale::current());
};

// Observable: every change of `values` first sends objectWillChange, so views that observe the
// store redraw from it.
class PlaybackSpeedPreferences : public platform::reactive::ObservableObject,
                                 public std::enable_shared_from_this<PlaybackSpeedPreferences> {
public:
    using Map = std::map<std::string, double>;
    static constexpr const char* keyName = "playbackSpeeds";

    // Subscribes to the key; changes by either process reach `values` on the main executor.
    static std::shared_ptr<PlaybackSpeedPreferences> make(platform::foundation::UserDefaults defaults);

    // Keeps the entries that are finite, within [0.5, 1.5] and not exactly 1.0.
    static Map cleaned(const Map& stored);

    double speed(const std::string& marivoltId) const;
    void setSpeed(double speed, const std::string& marivoltId);

    platform::reactive::Published<Map> values;

private:
    explicit PlaybackSpeedPreferences(platform::foundation::UserDefaults defaults);
    void reload();

    PreferenceKey<Map> key_;
    platform::reactive::AnyCancellable observer_;
};

} // namespace marivolt
