// The scene's surroundings: the "state" dictionary sent to the runtime, where each value comes
// from, and when it is rebuilt and sent again.
#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "MarivoltKit/Scenes/SceneSun.hpp"
#include "MarivoltWallpaper/Players/PowerPlaybackMonitor.hpp"
#include "MarivoltWallpaper/Scenes/SceneContent.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/system/UserIdle.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt::wallpaper {

using platform::foundation::Json;
namespace system = platform::system;
namespace ui = platform::ui;

namespace {

constexpr double stateResendDelay = 0.5; // lock and session changes settle a moment later

// A flag may be stored as a boolean or as a number, so both are tried: true and 1 read as true, 0
// as false. A missing key or a value of another type also reads as false, so callers can't tell
// "absent" from "off".
bool sessionFlag(const system::SessionDictionary& session, const char* key) {
    auto found = session.find(key);
    if (found == session.end())
        return false;
    if (auto flag = found->second.boolean())
        return *flag;
    if (auto number = found->second.integer())
        return *number != 0;
    return false;
}

} // namespace

// Fills in only the members the caller left empty, so one source can be replaced while the rest
// stay the system's.
SceneContent::Environment SceneContent::systemEnvironment(Environment environment) {
    if (!environment.appearance)
        environment.appearance = system::AppearanceSource::shared();
    if (!environment.thermal)
        environment.thermal = system::ThermalState::shared();
    if (!environment.timeChanges)
        environment.timeChanges = system::TimeChanges::shared();
    if (!environment.systemEvents)
        environment.systemEvents = system::SystemEvents::shared();
    if (!environment.coverage)
        environment.coverage = CoverageMonitor::shared();
    if (!environment.timeZone)
        environment.timeZone = [] { return system::currentTimeZoneIdentifier(); };
    if (!environment.resetTimeZone)
        environment.resetTimeZone = [] { system::resetTimeZoneCache(); };
    if (!environment.locale)
        environment.locale = [] { return system::currentLocaleIdentifier(); };
    if (!environment.hour24)
        environment.hour24 = [](const std::string& locale) {
            return system::usesTwentyFourHourClock(locale);
        };
    if (!environment.userIdle)
        environment.userIdle = [] { return system::userIdleSeconds(); };
    if (!environment.session)
        environment.session = [] { return system::currentSessionDictionary(); };
    // The reading and its change stream are set as a pair. A caller that supplies `power` keeps
    // its own `powerChanges`, and if that is empty addObservers() subscribes to no power changes;
    // a `powerChanges` given without `power` is replaced here.
    if (!environment.power) {
        environment.power = [] {
            auto state = PowerPlaybackMonitor::shared().state.get();
            return PowerReading{state.source == PowerPlaybackMonitor::Source::battery, state.lowPowerMode};
        };
        environment.powerChanges = PowerPlaybackMonitor::shared().state.publisher().map(
            [](const PowerPlaybackMonitor::State& state) {
                return PowerReading{state.source == PowerPlaybackMonitor::Source::battery,
                                    state.lowPowerMode};
            });
    }
    if (!environment.clicks)
        environment.clicks = [] { return SharedSettings::shared().scenesReactToClicks().get(); };
    if (!environment.sound)
        environment.sound = [] { return SharedSettings::shared().scenesReactToSound().get(); };
    if (!environment.screens) {
        environment.screens = [] {
            std::vector<Screen> screens;
            for (const auto& screen : ui::Screen::screens())
                screens.push_back({screen->displayID(), screen->uuid().uuidString(), screen->frame()});
            return screens;
        };
        // A stream the caller supplied is kept. With no application running, `screenChanges` stays
        // empty and addObservers() skips that subscription.
        if (!environment.screenChanges && ui::Application::exists())
            environment.screenChanges = ui::Application::shared().screenChanges().map(
                [](const ui::ScreenChange&) { return platform::reactive::Void{}; });
    }
    if (!environment.now)
        environment.now = [] { return platform::foundation::Date::now(); };
    if (!environment.clock)
        environment.clock = &platform::core::defaultClock();
    if (!environment.windowServer) {
        // The pointer and the windows under it mean something only where the views are shown on
        // that server: on the offscreen platform (a renderer) nothing is ever covered.
        const bool offscreen =
            ui::Application::exists() && ui::Application::shared().platformName() == "offscreen";
        environment.windowServer =
            offscreen ? std::make_shared<system::UnavailableWindowServer>() : system::WindowServer::shared();
    }
    if (!environment.audio)
        environment.audio = SceneAudio::shared();
    return environment;
}

// MARK: Observers

void SceneContent::addObservers() {
    // The view owns its observers, so their closures hold it weakly; a strong pointer would form a
    // cycle and keep the view alive for good. shared_from_this() also requires that a shared_ptr
    // already owns the view, so this can't run from the constructor.
    std::weak_ptr<SceneContent> weak = std::dynamic_pointer_cast<SceneContent>(shared_from_this());
    auto onMain = [weak](std::function<void(SceneContent&)> work) {
        // The generic parameter lets one wrapper serve sources with different payloads. The
        // payload is dropped: the work reads current values from the environment instead. It runs
        // directly in the source's delivery, without being posted.
        return [weak, work = std::move(work)](const auto&) {
            auto view = weak.lock();
            if (view && !view->isDisposed)
                work(*view);
        };
    };

    // The look: appearance, accent colour and the accessibility options.
    observers_.push_back(
        environment_.appearance->changes().sink(std::function<void(const system::AppearanceSettings&)>(
            onMain([](SceneContent& view) { view.sendState(); }))));
    // Power.
    if (environment_.powerChanges)
        observers_.push_back(environment_.powerChanges->dropFirst().sink(
            std::function<void(const PowerReading&)>(onMain([](SceneContent& view) {
                // The state copies `limits_`, so the limits are refreshed first and the state sent
                // next already reflects the new power reading.
                view.refreshLimits();
                view.sendState();
            }))));
    // Heat is read every 10 s while observed, so it is observed only while ticks run (the
    // pacing starts and drops the observation): a paused scene wakes nobody.
    // Time zone, clock and day.
    observers_.push_back(
        environment_.timeChanges->changes().sink(std::function<void(const system::TimeChange&)>(
            onMain([](SceneContent& view) { view.timeChanged(); }))));
    // Screens.
    if (environment_.screenChanges)
        observers_.push_back(environment_.screenChanges->sink(
            std::function<void(const platform::reactive::Void&)>(onMain([](SceneContent& view) {
                view.measure(); // a new backing scale is a new size (there is no backing change of its own)
                view.sendResize();
                view.sendState();
            }))));
    // Wake, lock and the login session.
    observers_.push_back(environment_.systemEvents->events().sink(
        std::function<void(const system::SystemEvent&)>([weak](const system::SystemEvent& event) {
            // This sink needs the event's value, which the wrapper above discards, so it repeats
            // the lock and the disposed check itself.
            auto view = weak.lock();
            if (!view || view->isDisposed)
                return;
            switch (event) {
            case system::SystemEvent::didWake:
                // The count is part of the state, so raising it makes the text differ from the
                // last one. Otherwise a wake with nothing else changed would be dropped by
                // sendState() as a duplicate.
                ++view->wakeCount_;
                view->sendState();
                break;
            case system::SystemEvent::screenUnlocked:
                view->sendStateNowAndSoon();
                view->lockPromptShown_ = false;
                view->sendState();
                view->refreshLimits();
                break;
            case system::SystemEvent::screenLocked:
            case system::SystemEvent::sessionDidBecomeActive:
            case system::SystemEvent::sessionDidResignActive:
                view->sendStateNowAndSoon();
                break;
            default:
                break;
            }
        })));
    // The user's values for the scene's settings (changes only).
    if (configuration_.settings)
        settingsObserver_ = configuration_.settings->values.publisher().dropFirst().sink(
            std::function<void(const SceneSettingsMap&)>([weak](const SceneSettingsMap&) {
                // The delivered map is ignored; settingsObject() reads the values again when the
                // posted work runs. The view is locked only at that point, as it may be gone or
                // disposed by then.
                platform::core::MainExecutor::shared().post([weak] {
                    if (auto view = weak.lock(); view && !view->isDisposed)
                        view->sendState();
                });
            }));
}

// The cached zone is dropped before the state is built, since the state reads the zone. The epoch
// covers changes the zone doesn't show: a clock set from 10:00 back to 09:00 in the same zone
// still produces a new text.
void SceneContent::timeChanged() {
    environment_.resetTimeZone();
    ++timeEpoch_;
    sendState();
}

// Sends at once, then again half a second later with a fresh look at the session. If nothing has
// changed by then, the second text equals the first and sendState() sends nothing.
void SceneContent::sendStateNowAndSoon() {
    sendState();
    std::weak_ptr<SceneContent> weak = std::dynamic_pointer_cast<SceneContent>(shared_from_this());
    // Bounds the list at 8 handles: with 8 stored, the oldest goes before the new one is added.
    if (delayedSends_.size() >= 8) // long done by now
        delayedSends_.erase(delayedSends_.begin());
    // The delay runs on the environment's clock, so a replaced clock also controls when the second
    // send happens.
    delayedSends_.push_back(platform::core::postAfter(
        platform::core::MainExecutor::shared(),
        std::chrono::duration_cast<platform::core::Clock::Duration>(
            std::chrono::duration<double>(stateResendDelay)),
        [weak] {
            if (auto view = weak.lock(); view && !view->isDisposed)
                view->sendState();
        },
        *environment_.clock));
}

// MARK: Presentation

void SceneContent::setPresentation(const std::string& presentation,
                                   const std::optional<std::string>& appearance) {
    // Only these two values are kept as given; anything else, such as "preview", becomes
    // "desktop". Only that branch clears the lock prompt, so "idle" with the prompt showing is
    // still reported as "locked".
    if (presentation == "locked" || presentation == "idle") {
        presentation_ = presentation;
    } else {
        presentation_ = "desktop";
        lockPromptShown_ = false;
    }
    refreshLimits();
    if (appearance) {
        auto lower = *appearance;
        // std::tolower is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the unsigned parameter.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // A substring test on the lower-cased name: "DarkAqua" gives "dark", and every name
        // without "dark" in it counts as "light".
        hostAppearance_ = lower.find("dark") != std::string::npos ? "dark" : "light";
    } else {
        // With no host appearance, the state falls back to the system's own dark or light setting.
        hostAppearance_.reset();
    }
    sendState();
}

// MARK: Inputs

std::optional<std::uint32_t> SceneContent::hostDisplayID() const {
    // A view without a window, or whose window has no screen, is taken to be on the main screen;
    // the result is empty only when there is no main screen either.
    std::shared_ptr<ui::Screen> screen = window() ? window()->screen() : nullptr;
    if (!screen)
        screen = ui::Screen::main();
    if (!screen)
        return std::nullopt;
    return screen->displayID();
}

// A screen without a UUID counts as not found, because the UUID is what identifies the display in
// the state and when scene memory is bound.
std::optional<SceneContent::Screen> SceneContent::screenFor(std::optional<std::uint32_t> displayID) const {
    if (!displayID)
        return std::nullopt;
    for (const auto& screen : environment_.screens())
        if (screen.displayID == *displayID && !screen.uuid.empty())
            return screen;
    return std::nullopt;
}

// Zero, meaning uncovered, is the answer whenever coverage isn't observed, the display is unknown
// or no fraction has been recorded for it. The link's display takes precedence over the window's.
double SceneContent::coveredFraction() const {
    if (!coverage_)
        return 0;
    auto display = linkDisplay ? linkDisplay : hostDisplayID();
    if (!display)
        return 0;
    auto found = coveredFractions_.find(*display);
    return found == coveredFractions_.end() ? 0 : found->second;
}

// Refreshes the lock, coverage and session inputs that stateDictionary() then reads, so it has to
// run just before it, as sendState() and initialStateText() both do.
void SceneContent::updateLockInput() {
    auto session = environment_.session();
    sessionRead_ = session; // the state built next uses this reading: one look at the session per state
    const bool screenLocked = session && sessionFlag(*session, "CGSSessionScreenIsLocked");
    // Any one of the three is enough: the prompt, the host's presentation or the login session's
    // own flag.
    const bool locked = lockPromptShown_ || presentation_ == "locked" || screenLocked;
    if (lock_.update(locked, now()))
        lastLockState() = lock_;
    // The previous result goes in along with the new fraction, so this field must keep its value
    // between calls.
    desktopCovered_ = SceneHostInputs::quantizedCoverage(coveredFraction(), desktopCovered_);
}

// Gives an empty object until the session has a package, because the manifest's declarations
// decide which values are looked up. The accent colour is applied after the user's values have
// been read.
Json SceneContent::settingsObject() const {
    Json object = Json::object();
    if (!configuration_.sceneID || !session || !session->package() || !configuration_.settings)
        return object;
    const auto& declared = session->package()->manifest.settings;
    auto values = configuration_.settings->valuesFor(*configuration_.sceneID, declared);
    values = applyingAccentColor(declared, system::accentColorText(environment_.appearance->current()),
                                 std::move(values));
    for (const auto& [name, value] : values)
        object[name] = value.toJSON();
    return object;
}

// Builds the whole state afresh on every call. It isn't a pure read: it uses up the session
// reading left by updateLockInput().
Json SceneContent::stateDictionary() {
    const auto look = environment_.appearance->current();
    const auto power = environment_.power();
    const auto timeZone = environment_.timeZone();
    const auto locale = environment_.locale();
    const auto date = now();

    Json state = Json::object();
    // The lock prompt overrides the host's presentation without changing it, so the earlier value
    // shows again once the prompt is cleared.
    state["presentation"] = lockPromptShown_ ? std::string("locked") : presentation_;
    state["appearance"] = hostAppearance_ ? *hostAppearance_ : std::string(look.dark ? "dark" : "light");
    state["accent"] =
        Json{{"name", system::accentName(look.accentColorIndex)}, {"color", system::accentColorText(look)}};
    state["increaseContrast"] = look.increaseContrast;
    state["reduceTransparency"] = look.reduceTransparency;
    state["lowPower"] = power.lowPowerMode;
    state["onBattery"] = power.onBattery;
    state["reducedMotion"] = look.reduceMotion;
    state["timeZone"] = timeZone;
    state["locale"] = locale;
    state["hour24"] = environment_.hour24(locale);
    state["timeEpoch"] = timeEpoch_;
    state["wakeCount"] = wakeCount_;
    const double idle = environment_.userIdle();
    // Whole seconds from 0 to 3600: 59.9 becomes 59 and 7200 becomes 3600. The finite test is
    // needed because clamp lets NaN through, and converting NaN to an integer is undefined.
    state["userIdle"] = static_cast<std::int64_t>(std::isfinite(idle) ? std::clamp(idle, 0.0, 3600.0) : 0.0);
    state["clicks"] = environment_.clicks();
    state["sound"] = environment_.sound();
    state["settings"] = settingsObject();
    auto sessionNow = sessionRead_ ? std::move(*sessionRead_) : environment_.session();
    // Moving the value out leaves the optional engaged, so it is cleared explicitly; otherwise a
    // later call would reuse a moved-from reading instead of asking again.
    sessionRead_.reset();
    if (auto& session = sessionNow)
        state["session"] = Json{{"onConsole", sessionFlag(*session, "kCGSSessionOnConsoleKey")},
                                {"locked", sessionFlag(*session, "CGSSessionScreenIsLocked")}};
    else
        state["session"] = Json::object();
    // The frame rate is capped at 30 here: a limit of 60 is sent as 30, a limit of 15 stays 15.
    state["limits"] = Json{{"renderScale", static_cast<double>(limits_.renderScale)},
                           {"framesPerSecond", static_cast<double>(std::min(limits_.framesPerSecond, 30))}};
    state["lock"] = lock_.dictionary();
    state["desktopCovered"] = desktopCovered_.value_or(0.0);

    std::optional<SceneHostInputs::Display> display;
    std::vector<SceneHostInputs::Display> arrangement;
    auto shown = screenFor(linkDisplay ? linkDisplay : hostDisplayID());
    for (const auto& screen : environment_.screens()) {
        // The same rule as in screenFor(), so a display left out there is missing from the
        // arrangement too.
        if (screen.uuid.empty())
            continue;
        arrangement.push_back({screen.uuid, screen.frame});
    }
    if (shown)
        display = SceneHostInputs::Display{shown->uuid, shown->frame};
    auto payload = SceneHostInputs::payload(display, arrangement);
    state["display"] = payload["display"];
    state["arrangement"] = payload["arrangement"];

    // When no position can be worked out for the zone, the key is still sent, with a null value.
    if (auto sun = SceneSun::position(timeZone, date))
        state["sun"] =
            Json{{"altitude", sun->altitude}, {"phase", std::string(SceneSun::toString(sun->phase))}};
    else
        state["sun"] = nullptr;
    return state;
}

std::string SceneContent::stateText(const Json& state) {
    try {
        platform::foundation::JsonWriteOptions options;
        // Sorted keys give equal states identical text, which the string comparison in sendState()
        // depends on. Slashes are escaped as well, so "Europe/Paris" is written "Europe\/Paris".
        options.sortedKeys = true;
        options.escapeSlashes = true;
        return platform::foundation::writeJson(state, options);
    } catch (const std::exception&) {
        return {};
    }
}

// Rebuilds the state and sends it only if its text differs from the last one, so observers can
// call this freely, even several times for one event.
void SceneContent::sendState() {
    if (isDisposed || contextID == 0)
        return;
    updateLockInput();
    auto text = stateText(stateDictionary());
    // Placed before the duplicate check, so the audio feed is updated even when the state text
    // hasn't changed.
    updateAudioFeed();
    if (lastStateSent_ == text)
        return;
    lastStateSent_ = text;
    if (!session || !session->connection() || !engineDisplay)
        return;
    // Views on several displays share one connection, so the message names the display it is for.
    session->connection()->send(SceneWire::state(*engineDisplay, text));
}

std::string SceneContent::initialStateText() const {
    // The interface declares this method const, yet building a state updates the lock input and
    // uses up the session reading, so constness is cast away.
    auto& self = const_cast<SceneContent&>(*this);
    self.updateLockInput();
    auto state = self.stateDictionary();
    // The text is recorded before the memory is added. sendState() never includes memory, so
    // recording the fuller text would make its next comparison fail and resend an unchanged state.
    lastStateSent_ = stateText(state);
    if (session && session->package() && configuration_.memory) {
        const auto& package = *session->package();
        auto screen = screenFor(linkDisplay ? linkDisplay : hostDisplayID());
        auto values =
            configuration_.memory->bind(configuration_.sceneID, package.digest,
                                        screen ? std::optional<std::string>(screen->uuid) : std::nullopt,
                                        platform::foundation::URL::fileURL(package.root, true));
        if (values) {
            // The stored text is parsed so that it nests as JSON rather than as a quoted string.
            // If it is absent or doesn't parse, the state goes out without a "memory" key.
            if (auto memory = platform::foundation::tryParseJson(*values)) {
                state["memory"] = *memory;
                return stateText(state);
            }
        }
    }
    return *lastStateSent_;
}

} // namespace marivolt::wallpaper
