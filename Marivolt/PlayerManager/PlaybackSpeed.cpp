/*
 * Keeps an observable map of per-wallpaper speeds in step with a stored preference key. Whatever
 * is read from the key passes through cleaned(), at construction and again on each published
 * change, so speed() looks entries up without checking them again. A new speed is merged into the
 * stored map, shown through `values` and then written back.
 */
#include "Marivolt/PlayerManager/PlaybackSpeed.hpp"

#include "PelwarnFoundation/Formatters/SharedFormatters.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <cmath>

namespace marivolt {

double PlaybackSpeed::clamped(double speed) {
    return std::isfinite(speed) && speed >= minimum && speed <= maximum ? speed : 1.0;
}

std::string PlaybackSpeed::label(double speed, const platform::foundation::Locale& locale) {
    pelwarn::NumberFormatter::Settings settings;
    settings.style = pelwarn::NumberFormatter::Style::decimal;
    settings.maximumFractionDigits = 2;
    const pelwarn::NumberFormatter formatter(settings, locale);
    const double value = clamped(speed);
    // When the formatter yields nothing, std::to_string gives six decimals: 1.25 becomes
    // "1.250000×".
    return formatter.string(value).value_or(std::to_string(value)) + "\u00D7";
}

PlaybackSpeedPreferences::PlaybackSpeedPreferences(platform::foundation::UserDefaults defaults)
    : values(*this, Map{}), key_(keyName, Map{}, std::move(defaults)) {
    values = cleaned(key_.get());
}

std::shared_ptr<PlaybackSpeedPreferences>
PlaybackSpeedPreferences::make(platform::foundation::UserDefaults defaults) {
    std::shared_ptr<PlaybackSpeedPreferences> self(new PlaybackSpeedPreferences(std::move(defaults)));
    // The object owns this subscription, so a strong capture would be a cycle that keeps it alive
    // forever.
    std::weak_ptr<PlaybackSpeedPreferences> weak = self;
    self->observer_ = self->key_.publisher(false)
                          .receiveOn(platform::core::MainExecutor::shared())
                          .sink([weak](const Map&) {
                              if (auto strong = weak.lock())
                                  strong->reload();
                          });
    return self;
}

void PlaybackSpeedPreferences::reload() {
    auto fresh = cleaned(key_.get());
    // After setSpeed() `values` already equals the stored map, so its own change coming back
    // causes no second redraw.
    if (fresh != values.get())
        values = fresh;
}

PlaybackSpeedPreferences::Map PlaybackSpeedPreferences::cleaned(const Map& stored) {
    Map result;
    for (const auto& [id, speed] : stored) {
        if (std::isfinite(speed) && speed != 1.0 && speed >= PlaybackSpeed::minimum &&
            speed <= PlaybackSpeed::maximum)
            result.emplace(id, speed);
    }
    return result;
}

double PlaybackSpeedPreferences::speed(const std::string& marivoltId) const {
    const auto map = values.get();
    const auto found = map.find(marivoltId);
    return found == map.end() ? 1.0 : found->second;
}

void PlaybackSpeedPreferences::setSpeed(double speed, const std::string& marivoltId) {
    // Starts from the key, not `values`, which may lag behind a change still queued for the main
    // executor.
    auto map = cleaned(key_.get());
    const double value = PlaybackSpeed::clamped(speed);
    if (value == 1.0)
        map.erase(marivoltId);
    else
        map[marivoltId] = value;
    if (map != values.get())
        values = map;
    // Compares with the uncleaned stored map, so entries that cleaned() dropped are removed from
    // storage even if this speed is unchanged.
    if (key_.get() != map)
        key_.set(map);
}

} // namespace marivolt
