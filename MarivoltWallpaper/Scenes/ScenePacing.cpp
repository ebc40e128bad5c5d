// When a scene view's ticks run, the display link that drives them, what each tick carries, the
// frame watchdog and the once-a-second refresh of the limits, the state and the engine's memory.
#include "MarivoltWallpaper/Scenes/SceneContent.hpp"
#include "MarivoltWallpaper/Scenes/ScenePointerCache.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <cstdio>

namespace marivolt::wallpaper {

namespace ui = platform::ui;
using Clock = platform::core::Clock;

namespace {

constexpr int maxFramesPerSecond = 30;
constexpr double loadedAfterSeconds = 2;       // a paused scene that only draws has loaded by then
constexpr double tickGapSeconds = 1;           // ticks further apart restart the watchdog's count
constexpr double firstFrameAllowance = 20;     // seconds to the first frame after a (re)start
constexpr double frameAllowance = 3;           // seconds between frames afterwards
constexpr double attachingFrameAllowance = 20; // while another display waits for its attach

double secondsSince(Clock::TimePoint from, Clock::TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

const char* text(bool value) {
    return value ? "true" : "false";
}

std::string formatScale(double scale) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", scale);
    return buffer;
}

} // namespace

std::shared_ptr<ui::Screen> SceneContent::hostScreen() const {
    std::shared_ptr<ui::Screen> screen = window() ? window()->screen() : nullptr;
    return screen ? screen : ui::Screen::main();
}

bool SceneContent::isLoadedSinceStart() const {
    if (sceneReadySinceStart_)
        return true;
    return firstFrameSinceStartAt_ &&
           (*firstFrameSinceStartAt_ == Clock::TimePoint::min() ||
            secondsSince(*firstFrameSinceStartAt_, environment_.clock->now()) >= loadedAfterSeconds);
}

bool SceneContent::shouldTick() const {
    if (isDisposed || failure || contextID == 0)
        return false;
    if (isPlaying_ && !limits_.paused)
        return true;
    if (sceneReadySinceStart_)
        return false;
    if (!firstFrameSinceStartAt_)
        return true;
    return !isLoadedSinceStart();
}

void SceneContent::dropDisplayLink() {
    if (displayLink_)
        displayLink_->invalidate();
    displayLink_.reset();
}

void SceneContent::observeHeat(bool observes) {
    if (!observes) {
        thermalObservation_.reset();
        return;
    }
    if (thermalObservation_ || isDisposed)
        return;
    std::weak_ptr<SceneContent> weak = std::dynamic_pointer_cast<SceneContent>(shared_from_this());
    thermalObservation_ = environment_.thermal->observe([weak](platform::system::ThermalLevel) {
        if (auto view = weak.lock(); view && !view->isDisposed)
            view->refreshLimits();
    });
    // The heat may have changed while nobody watched: the limits follow it before ticks start
    // (a change re-enters updateDisplayLink with the new limits).
    refreshLimits();
}

void SceneContent::updateDisplayLink() {
    if (shouldTick())
        observeHeat(true);
    auto screen = shouldTick() ? hostScreen() : nullptr;
    if (screen) {
        const std::optional<std::uint32_t> display =
            screen->displayID() != 0 ? std::optional<std::uint32_t>(screen->displayID()) : std::nullopt;
        const int rate = std::min(limits_.framesPerSecond, maxFramesPerSecond);
        // a. Another screen or another rate: the link is made anew.
        if (displayLink_ && (linkDisplay != display || linkRate_ != rate))
            dropDisplayLink();
        // b. The link in force stays.
        if (displayLink_) {
            updateAudioFeed();
            return;
        }
        // c. A link for this screen at this rate.
        linkDisplay = display;
        sendResize();
        logInfo("ticks start on " + screen->localizedName() + " (playing " + text(isPlaying_) + ")");
        const auto now = environment_.clock->now();
        lastFrameAt = now; // the watchdog counts from here
        lastTickAt_ = now;
        std::weak_ptr<SceneContent> weak = std::dynamic_pointer_cast<SceneContent>(shared_from_this());
        displayLink_ = screen->displayLink([weak] {
            if (auto view = weak.lock())
                view->tick();
        });
        linkRate_ = rate;
        const double fps = std::max(rate, 1);
        displayLink_->setPreferredFrameRateRange({fps, fps, fps});
        displayLink_->addToMainRunLoop(*environment_.clock);
        updateAudioFeed();
        return;
    }
    if (displayLink_) {
        logInfo(std::string("ticks stop (playing ") + text(isPlaying_) + ", loaded " +
                text(isLoadedSinceStart()) + ")");
        dropDisplayLink();
    }
    // Limits that pause a playing scene keep watching the heat, so it resumes when the machine
    // cools.
    observeHeat(!isDisposed && !failure && contextID != 0 && limits_.paused && isPlaying_);
    updateAudioFeed();
}

void SceneContent::updateAudioFeed() {
    if (!environment_.audio)
        return;
    const bool sound = environment_.sound();
    if (wantsAudio_ && displayLink_ && !isDisposed) {
        if (sound != hasAudio) {
            hasAudio = sound;
            if (sound)
                environment_.audio->addListener(this);
            else
                environment_.audio->removeListener(this, true);
        }
        return;
    }
    if (hasAudio) {
        // With sound on, the tap closes 5 s later unless a view listens again.
        hasAudio = false;
        environment_.audio->removeListener(this, !sound);
    }
}

bool SceneContent::pointerCovered() const {
    if (!environment_.windowServer)
        return false;
    return ScenePointerCache::shared().covered(*environment_.windowServer, environment_.clock->now());
}

void SceneContent::tick() {
    // 1. Ticks that should not run stop their link.
    if (!shouldTick()) {
        updateDisplayLink();
        return;
    }
    // 2. The window went to another screen: a link of that screen takes over.
    auto screen = hostScreen();
    const std::optional<std::uint32_t> display =
        screen && screen->displayID() != 0 ? std::optional<std::uint32_t>(screen->displayID()) : std::nullopt;
    if (display != linkDisplay) {
        updateDisplayLink();
        return;
    }
    // 3. The tick itself.
    const bool covered = pointerCovered();
    std::optional<SceneWire::AudioSpectrum> audio;
    if (hasAudio && environment_.audio)
        audio = environment_.audio->latestLevels();
    if (session && session->connection() && engineDisplay)
        session->connection()->send(SceneWire::tick(*engineDisplay, covered, audio));
    // 4. The watchdog and the housekeeping.
    housekeeping();
}

void SceneContent::housekeeping() {
    const auto now = environment_.clock->now();
    // 1. Ticks more than a second apart (a sleep, a busy main thread) say nothing about the engine.
    if (secondsSince(lastTickAt_, now) > tickGapSeconds)
        lastFrameAt = now;
    lastTickAt_ = now;
    // 2. Nothing to watch without an engine.
    if (contextID == 0)
        return;
    // 3. and 4. The watchdog.
    const bool drawnSinceStart = firstFrameSinceStartAt_.has_value();
    double threshold = firstFrameAllowance;
    if (drawnSinceStart)
        threshold = session && !session->attaching().empty() ? attachingFrameAllowance : frameAllowance;
    if (secondsSince(lastFrameAt, now) > threshold) {
        const auto seconds = std::to_string(static_cast<int>(threshold));
        const auto reason = drawnSinceStart ? label() + ": no frame for " + seconds + " s"
                                            : label() + ": no first frame within " + seconds + " s";
        if (auto owner = session)
            owner->stop(reason);
        return;
    }
    // 5. About once a second: limits, state and the engine's memory.
    ++watchdogCounter_;
    if (watchdogCounter_ % static_cast<std::uint64_t>(std::max(linkRate_, 1)) == 0) {
        refreshLimits();
        sendState();
        if (auto owner = session)
            owner->checkMemory();
    }
}

void SceneContent::sendOneShotTick() {
    if (isDisposed || failure || contextID == 0 || displayLink_)
        return;
    if (!session || !session->connection() || !engineDisplay)
        return;
    session->connection()->send(SceneWire::tick(*engineDisplay, pointerCovered(), std::nullopt));
}

void SceneContent::refreshLimits() {
    if (isDisposed)
        return;
    // 1. and 2. The display, and whether its desktop is mostly covered.
    const auto display = linkDisplay ? linkDisplay : hostDisplayID();
    const bool mostlyCovered =
        presentation_ == "desktop" && display && !lockPromptShown_ && coverage_ && coveredFraction() >= 0.9;
    // 3. The machine.
    const auto power = environment_.power();
    const auto thermal = static_cast<SceneLimits::ThermalState>(environment_.thermal->current());
    // 4. Nothing changed.
    SceneLimits fresh(thermal, power.onBattery, power.lowPowerMode, mostlyCovered);
    if (fresh == limits_)
        return;
    // 5. Say so, tell the scene and pace to the new limits.
    if (fresh.reason)
        logInfo("limited, " + *fresh.reason + ": " + std::to_string(fresh.framesPerSecond) +
                " fps, render scale \u00d7" + formatScale(fresh.renderScale) +
                (fresh.paused ? ", paused" : ""));
    else
        logInfo("no longer limited");
    limits_ = fresh;
    sendState();
    updateDisplayLink();
}

} // namespace marivolt::wallpaper
