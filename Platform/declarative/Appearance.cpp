/*
 * Keeps the process's current appearance settings and passes changes on to registered listeners
 * and to this process's notification observers. One shared state holds the source, its
 * subscription, the last settings and the listeners. A value from the source is first merged with
 * the local transparency override, then compared with the stored settings, and only a difference
 * is stored and announced. Starting reads the source at once and hands the result to listeners
 * registered earlier, without that comparison.
 */
#include "Platform/declarative/Appearance.hpp"

#include "Platform/foundation/DistributedNotificationCenter.hpp"

#include <cstdio>
#include <map>

namespace platform::declarative {

namespace {

struct AppearanceState {
    std::shared_ptr<system::AppearanceSource> source;
    reactive::AnyCancellable subscription;
    system::AppearanceSettings settings;
    bool reduceTransparency = false;
    std::map<std::uint64_t, std::function<void(const system::AppearanceSettings&)>> listeners;
    std::uint64_t nextListener = 1;
};

AppearanceState& state() {
    static AppearanceState s;
    return s;
}

// The two transparency flags are ORed: a source reporting false with the local override on gives
// true, and turning the override off cannot hide a true from the source.
system::AppearanceSettings effective(system::AppearanceSettings settings) {
    settings.reduceTransparency = settings.reduceTransparency || state().reduceTransparency;
    return settings;
}

// Listeners run in ascending id order, from the copy, so one removed during a round still gets
// that round's call.
void announce(const system::AppearanceSettings& settings) {
    // Copy first: a listener may add or remove listeners.
    auto listeners = state().listeners;
    for (auto& [id, listener] : listeners) {
        listener(settings);
    }
    // Every process hears the desktop by itself, so the news goes to this process's observers
    // only: each observer hears one notification per change, however many processes run.
    try {
        foundation::DistributedNotificationCenter::defaultCenter().postToOwnObservers(
            interfaceThemeChangedNotification);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Cannot announce the appearance change: %s\n", error.what());
    }
}

void received(const system::AppearanceSettings& raw) {
    auto next = effective(raw);
    if (next == state().settings) {
        return;
    }
    // Stored before announcing, so a listener that asks for the current settings already sees the
    // new ones.
    state().settings = next;
    announce(next);
}

} // namespace

void applyAppearance(EnvironmentValues& environment, const system::AppearanceSettings& settings) {
    environment.set<ColorSchemeKey>(settings.dark ? ColorScheme::dark : ColorScheme::light);
    environment.set<ColorSchemeContrastKey>(settings.increaseContrast ? ColorSchemeContrast::increased
                                                                      : ColorSchemeContrast::standard);
    environment.set<ReduceMotionKey>(settings.reduceMotion);
    environment.set<ReduceTransparencyKey>(settings.reduceTransparency);
}

void SystemAppearance::start(std::shared_ptr<system::AppearanceSource> source) {
    stop();
    auto& s = state();
    s.source = source ? std::move(source) : system::AppearanceSource::shared();
    s.settings = effective(s.source->current());
    s.subscription =
        s.source->changes().sink([](const system::AppearanceSettings& settings) { received(settings); });
    // Views mounted before the start take the look at once.
    auto listeners = s.listeners;
    for (auto& [id, listener] : listeners) {
        listener(s.settings);
    }
}

// The stored settings and the listeners survive, so current settings stay readable and a later
// start reaches the same listeners.
void SystemAppearance::stop() {
    auto& s = state();
    s.subscription = {};
    s.source.reset();
}

bool SystemAppearance::isFollowing() {
    return state().source != nullptr;
}

system::AppearanceSettings SystemAppearance::current() {
    return state().settings;
}

void SystemAppearance::setReduceTransparency(bool on) {
    auto& s = state();
    if (s.reduceTransparency == on) {
        return;
    }
    // Must be set before the source is re-read, because the merge takes the flag from the shared
    // state.
    s.reduceTransparency = on;
    if (s.source) {
        received(s.source->current());
    } else {
        s.settings.reduceTransparency = on;
    }
}

bool SystemAppearance::reduceTransparency() {
    return state().reduceTransparency;
}

std::uint64_t SystemAppearance::addListener(std::function<void(const system::AppearanceSettings&)> listener) {
    // Ids count up from 1 and are not reused after removal, so 0 is never handed out first.
    auto id = state().nextListener++;
    state().listeners.emplace(id, std::move(listener));
    return id;
}

void SystemAppearance::removeListener(std::uint64_t id) {
    state().listeners.erase(id);
}

} // namespace platform::declarative
