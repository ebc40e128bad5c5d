/*
 * Shows a scene that an engine process draws, by giving the engine's context id to a layer host in
 * this view and to one in each remote mount. After start() the view joins a session, which binds
 * it to a display, reports the context and passes on the engine's events. Until a context arrives
 * contextID is 0: size changes go to the session and mounts wait without a picture. From then on
 * size and origin changes are sent over the session's connection. Frame events drive readiness,
 * progress and the redraw of the hosts, and dispose() ends all of it for good.
 */
#include "MarivoltWallpaper/Scenes/SceneContent.hpp"

#include "MarivoltWallpaper/Players/StillImageView.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt::wallpaper {

using pelwarn::AppLogger;
using platform::foundation::Json;
namespace ui = platform::ui;

namespace {

// Every live view, for the termination's memory save.
std::vector<std::weak_ptr<SceneContent>>& liveViews() {
    // Weak entries, so the list keeps no view alive; start() drops the expired ones each time it
    // adds a view.
    static std::vector<std::weak_ptr<SceneContent>> views;
    return views;
}

platform::core::Clock::TimePoint distantPast() {
    return platform::core::Clock::TimePoint::min();
}

double secondsBetween(platform::core::Clock::TimePoint from, platform::core::Clock::TimePoint to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

// MARK: Mounts

SceneMount::SceneMount(std::uint32_t context) : host_(ui::LayerHost::make()) {
    // With the anchor at the corner, the layer's position is its frame origin rather than its
    // centre.
    host_->setAnchorPoint({0, 0});
    // 0 means no context yet; engineAttached() sets it later on mounts made early.
    if (context != 0)
        host_->setContextId(context);
}

void SceneMount::layout(platform::graphics::Rect frame, double scale) {
    host_->setFrame(frame);
    contentsScale_ = scale;
}

void SceneMount::unmount() {
    // The mount stays in the view's list after this; the flag lets the next frame event drop it
    // there.
    isInvalidated = true;
    host_->removeFromSuperlayer();
}

// MARK: Construction

SceneHostInputs::Lock& SceneContent::lastLockState() {
    // One value for the whole process, handed out by reference, so a new view starts from the last
    // known lock state instead of a default one.
    static SceneHostInputs::Lock lock;
    return lock;
}

std::shared_ptr<SceneContent> SceneContent::make(Configuration configuration, Environment environment) {
    auto view = std::make_shared<SceneContent>(std::move(configuration), std::move(environment));
    // start() needs shared_from_this(), which works only once a shared_ptr owns the view, so it
    // cannot run in the constructor.
    view->start();
    return view;
}

SceneContent::SceneContent(Configuration configuration, Environment environment)
    : configuration_(std::move(configuration)), environment_(systemEnvironment(std::move(environment))),
      windowHost_(ui::LayerHost::make()) {
    windowHost_->setAnchorPoint({0, 0});
    lock_ = lastLockState();
}

// Repeats only part of dispose(), which calls shared_from_this() and would throw here because no
// owner is left. After a dispose() coverage_ is null, so the monitor is not unsubscribed twice.
SceneContent::~SceneContent() {
    for (auto& send : delayedSends_)
        send.cancel();
    if (coverage_)
        coverage_->unsubscribe();       // released without dispose(): the monitor's count stays right
    if (hasAudio && environment_.audio) // released without dispose(): the tap does not wait for it
        environment_.audio->removeListener(this, !environment_.sound());
}

void SceneContent::start() {
    if (started_)
        return;
    started_ = true;
    auto self = std::dynamic_pointer_cast<SceneContent>(shared_from_this());
    // The coverage callbacks hold this weak pointer; a strong one would tie the view to its own
    // observer and keep it from being released.
    std::weak_ptr<SceneContent> weak = self;
    liveViews().push_back(weak);
    std::erase_if(liveViews(), [](const auto& view) { return view.expired(); });

    // 1. The limits for the machine as it is now, not covered.
    auto power = environment_.power();
    limits_ = SceneLimits(static_cast<SceneLimits::ThermalState>(environment_.thermal->current()),
                          power.onBattery, power.lowPowerMode, false);

    // 2. The coverage monitor: every change of the fractions refreshes the limits and the state.
    coverage_ = environment_.coverage;
    if (coverage_) {
        coverage_->subscribe();
        coverageObserver_ = coverage_->coveredFractions().sink([weak](const CoverageMonitor::Fractions& map) {
            auto view = weak.lock();
            if (!view)
                return;
            view->coveredFractions_ = map;
            // The fractions are stored at once but the refresh runs later on the main executor.
            // The view may be gone or disposed by then, hence the second lock and the isDisposed
            // check.
            platform::core::MainExecutor::shared().post([weak] {
                if (auto view = weak.lock(); view && !view->isDisposed) {
                    view->refreshLimits();
                    view->sendState();
                }
            });
        });
    }

    // 3. The layer host under the view's own layer.
    layer()->setBackgroundColor(platform::graphics::Color::clear());
    layer()->addSublayer(windowHost_);

    // 4. The session of the scene.
    SceneEngineSession::join(self, configuration_.runtime, configuration_.source,
                             configuration_.sceneID.value_or(""));

    // 5. Observers and the settings subscription.
    addObservers();
}

std::string SceneContent::label() const {
    auto text = session ? session->label() : std::string();
    if (engineDisplay && *engineDisplay != 0)
        text += " [display " + std::to_string(*engineDisplay) + "]";
    return text;
}

void SceneContent::logInfo(const std::string& text) const {
    AppLogger::info("Scene " + label() + ": " + text);
}

platform::foundation::Date SceneContent::now() const {
    return environment_.now();
}

void SceneContent::saveAllMemories() {
    for (const auto& weak : liveViews())
        if (auto view = weak.lock(); view && view->configuration_.memory)
            view->configuration_.memory->flush();
}

// MARK: Playback

void SceneContent::play() {
    if (isDisposed)
        return;
    isPlaying_ = true;
    updateDisplayLink();
}

void SceneContent::pause() {
    if (isDisposed)
        return;
    isPlaying_ = false;
    updateDisplayLink();
    if (configuration_.memory)
        configuration_.memory->flush();
}

void SceneContent::stop() {
    pause();
}

void SceneContent::dispose() {
    if (isDisposed)
        return;
    // Holds the view until the end of this function, even if the session drops the last other
    // reference to it.
    auto keepAlive = std::dynamic_pointer_cast<SceneContent>(shared_from_this());
    // 1. Terminal from here; the memory saves what is pending.
    isDisposed = true;
    if (configuration_.memory)
        configuration_.memory->flush();
    // 2. No more ticks, and no more listening.
    updateDisplayLink();
    updateAudioFeed();
    // 3. Every mount leaves its tree.
    for (auto& mount : remoteMounts_)
        mount->unmount();
    remoteMounts_.clear();
    // 4. and 5. Observers, subscriptions and the coverage monitor.
    observers_.clear();
    thermalObservation_.reset();
    for (auto& send : delayedSends_)
        send.cancel();
    delayedSends_.clear();
    settingsObserver_ = {};
    coverageObserver_ = {};
    if (coverage_) {
        coverage_->unsubscribe();
        coverage_.reset();
    }
    // 6. The session lets the view go.
    if (session) {
        // The copy keeps the session alive through remove(), even if the view's own pointer is
        // cleared during the call.
        auto owner = session;
        owner->remove(keepAlive);
    }
}

platform::core::Task<platform::graphics::Image> SceneContent::getSnapshot() {
    // Copied before the first suspension, so nothing after it reads the view, which may be
    // released while the image loads.
    auto poster = configuration_.posterURL;
    auto image = co_await StillImageView::loadImageInBackground(poster, 0);
    // Both outcomes, the error and the image, are delivered from the main thread.
    co_await platform::core::resumeOnMain();
    if (!image)
        throw PlayableContentError(PlayableContentError::Code::fileReadUnknown,
                                   "The file \u201c" + std::filesystem::path(poster).filename().string() +
                                       "\u201d couldn't be opened.");
    co_return *image;
}

// Needs a first picture, then either the scene's own ready signal or two seconds since the first
// picture. With a first frame at 10.0 s and no signal, 11.9 s gives false and 12.0 s gives true.
// firstFrameAt_ survives bindEngine(), so a new engine does not restart the wait.
bool SceneContent::isReadyToReveal() const {
    if (!isReady_)
        return false;
    if (sceneSignalledReady_)
        return true;
    return firstFrameAt_ && secondsBetween(*firstFrameAt_, environment_.clock->now()) >= 2;
}

bool SceneContent::isActivelyPlaying() const {
    return !isDisposed && isPlaying_ && !limits_.paused;
}

std::optional<double> SceneContent::playbackProgress() const {
    if (!isReady_)
        return std::nullopt;
    // A running count of frame events, not a fraction; it is 0 after a "ready" event alone.
    return static_cast<double>(framesPresented_);
}

void SceneContent::setLocallyVisible(bool visible) {
    // Hides only the host in this view; remote mounts keep showing the scene.
    windowHost_->setHidden(!visible);
}

std::shared_ptr<ContentMount> SceneContent::makeRemoteMount() {
    if (isDisposed)
        return nullptr;
    auto mount = std::make_shared<SceneMount>(contextID);
    remoteMounts_.push_back(mount);
    sendOneShotTick();
    return mount;
}

void SceneContent::setHostEnvironment(const std::string& mode, const std::optional<std::string>& appearance) {
    setPresentation(mode, appearance);
}

// MARK: Layout and size

void SceneContent::layout() {
    windowHost_->setFrame(bounds());
    measure();
}

void SceneContent::viewDidMoveToWindow() {
    measure();
    updateDisplayLink();
}

void SceneContent::measure() {
    if (isDisposed)
        return;
    auto size = bounds().size;
    // Written as a negated comparison so that NaN is rejected along with zero and negative sizes.
    if (!(size.width > 0) || !(size.height > 0))
        return;
    double scale = 2;
    std::shared_ptr<ui::Screen> screen = window() ? window()->screen() : nullptr;
    if (!screen)
        screen = ui::Screen::main();
    if (screen)
        scale = screen->backingScaleFactor();
    // The scale is part of the size: a view of 800 by 600 that moves from a scale 1 screen to a
    // scale 2 one is a change, though its bounds are the same.
    Size measured{size.width, size.height, scale};
    if (lastSize == measured)
        return;
    lastSize = measured;
    if (contextID != 0)
        sendResize();
    else if (session)
        session->update();
}

SceneEngineClient::Point SceneContent::screenOrigin() const {
    if (auto* host = window(); host && host->isVisible()) {
        // With the window at (100, 50) and the view at (10, 20) inside it, the result is (110,
        // 70).
        auto inWindow = convertRectToWindow(bounds());
        auto frame = host->frame();
        return {frame.origin.x + inWindow.origin.x, frame.origin.y + inWindow.origin.y};
    }
    // Not on screen: the host screen's origin (the window's screen, else the main one).
    std::shared_ptr<ui::Screen> screen = window() ? window()->screen() : nullptr;
    if (!screen)
        screen = ui::Screen::main();
    if (screen)
        return {screen->frame().origin.x, screen->frame().origin.y};
    return {0, 0};
}

void SceneContent::sendResize() {
    if (contextID == 0 || !lastSize)
        return;
    auto origin = screenOrigin();
    // Skips geometry the engine already has; both size and origin must match. bindEngine() fills
    // in both, so the call from engineAttached() sends something only if the view changed between
    // binding and attaching.
    if (engineSize == lastSize && engineOrigin == origin)
        return;
    engineSize = lastSize;
    engineOrigin = origin;
    if (!session || !session->connection() || !engineDisplay)
        return;
    session->connection()->send(
        SceneWire::resize(*engineDisplay, SceneWire::Geometry{lastSize->width, lastSize->height,
                                                              lastSize->scale, origin.x, origin.y}));
}

// MARK: The engine

void SceneContent::bindEngine(std::uint64_t display, bool drawn, bool listening) {
    engineDisplay = display;
    wantsAudio_ = listening;
    updateAudioFeed();
    // Only the flags of this engine start are set again. isReady_, firstFrameAt_ and the frame
    // count go on, so a view that was ready stays ready through an engine change.
    hasFrameSinceStart_ = drawn;
    sceneReadySinceStart_ = drawn;
    // For a scene already drawn any set time will do: engineEvent() checks only that there is one,
    // and then does not log "first frame" again.
    if (drawn)
        firstFrameSinceStartAt_ = distantPast();
    else
        firstFrameSinceStartAt_.reset();
    if (lastSize && !isDisposed && !failure) {
        engineSize = lastSize;
        engineOrigin = screenOrigin();
    }
}

void SceneContent::engineAttached(std::uint32_t context) {
    contextID = context;
    logInfo("engine " + std::to_string(session ? session->pid() : 0) + " shows it, context " +
            std::to_string(context));
    // Starts the frame clock at attachment, so a time left from before does not count against this
    // engine.
    lastFrameAt = environment_.clock->now();
    windowHost_->setContextId(context);
    for (auto& mount : remoteMounts_)
        mount->host()->setContextId(context);
    // Must follow the assignment of contextID, since sendResize() returns while it is 0.
    sendResize();
    sendState();
    updateDisplayLink();
    sendOneShotTick();
}

void SceneContent::engineEvent(const std::string& name, std::optional<std::uint64_t>,
                               const std::optional<std::string>& message) {
    const auto time = environment_.clock->now();
    if (name == "ready" || name == "frame") {
        if (!firstFrameSinceStartAt_)
            logInfo("first frame");
        if (name == "frame")
            ++framesPresented_;
        isReady_ = true;
        hasFrameSinceStart_ = true;
        if (!firstFrameAt_)
            firstFrameAt_ = time;
        if (!firstFrameSinceStartAt_)
            firstFrameSinceStartAt_ = time;
        lastFrameAt = time;
        // "ready" marks a picture as available but is not a presented frame: it neither adds to
        // the count nor redraws the hosts.
        if (name == "ready") {
            updateDisplayLink();
            return;
        }
        // Unmounted hosts go first, so the loops below touch only mounts still in use.
        std::erase_if(remoteMounts_, [](const auto& mount) { return mount->isInvalidated; });
        for (auto& mount : remoteMounts_) {
            // Alternates the opacity so that every frame changes a property of the host. With flip
            // false this frame sets 0.9999 and the next one 1.0, a difference too small to see.
            const bool before = mount->flip;
            mount->flip = !mount->flip;
            mount->host()->setOpacity(before ? 1.0 : 0.9999);
        }
        // The window server here composites only when told: every host draws the new frame.
        windowHost_->setNeedsDisplay();
        for (auto& mount : remoteMounts_)
            mount->host()->setNeedsDisplay();
        return;
    }
    if (name == "sceneReady") {
        if (!sceneReadySinceStart_)
            logInfo("ready");
        sceneSignalledReady_ = true;
        sceneReadySinceStart_ = true;
    } else if (name == "alive") {
        // Counts as a sign of life only once this engine has drawn; before that lastFrameAt stays
        // at the time of attachment, so an engine that never draws still shows as late.
        if (hasFrameSinceStart_)
            lastFrameAt = time;
    } else if (name == "audio") {
        if (!wantsAudio_)
            logInfo("listens to sound");
        wantsAudio_ = true;
        updateAudioFeed();
    } else if (name == "quality") {
        logInfo(message ? *message : "quality changed");
    } else if (name == "memory") {
        if (!message || !configuration_.memory)
            return;
        // Text that cannot be normalized is dropped, and the stored memory stays as it was.
        if (auto values = SceneMemoryStore::normalized(*message))
            configuration_.memory->update(*values);
    }
}

std::string SceneContent::timeZoneIdentifier() const {
    return environment_.timeZone();
}

} // namespace marivolt::wallpaper
