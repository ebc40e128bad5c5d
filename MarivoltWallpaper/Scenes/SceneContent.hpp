#pragma once
// The content view a display's player shows for a scene wallpaper. The pixels come from a scene
// runtime process: the view hosts the runtime's layer for its display (a LayerHost bound by
// context id), tells the runtime its size, position and surroundings (the "state"), hands out
// further hosts of the same layer to remote hosts, keeps the scene's memory, and tears it all
// down when the player lets it go. One engine process may serve several views (one per display)
// through one SceneEngineSession; each view is one engine display of that session.
//
// Main thread only. Notification callbacks, the coverage and settings subscriptions and engine
// events are delivered on (or hop to) the main executor and hold the view weakly.
#include "Marivolt/Model/SceneSettingsPreferences.hpp"
#include "Marivolt/Players/PlayableContent.hpp"
#include "Marivolt/SceneSupport/SceneSupport.hpp"
#include "MarivoltKit/Scenes/SceneHostInputs.hpp"
#include "MarivoltKit/Scenes/SceneMemory.hpp"
#include "MarivoltWallpaper/Players/CoverageMonitor.hpp"
#include "MarivoltWallpaper/Scenes/SceneAudio.hpp"
#include "MarivoltWallpaper/Scenes/SceneEngineSession.hpp"
#include "MarivoltWallpaper/Scenes/SceneLimits.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/reactive/Reactive.hpp"
#include "Platform/system/Appearance.hpp"
#include "Platform/system/SessionDictionary.hpp"
#include "Platform/system/SystemEvents.hpp"
#include "Platform/system/ThermalState.hpp"
#include "Platform/system/TimeEnvironment.hpp"
#include "Platform/system/WindowServer.hpp"
#include "Platform/ui/LayerHost.hpp"
#include "Platform/ui/Screen.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt::wallpaper {

// One further host of a scene's remote layer, placed by a remote host (the extension bridge)
// into a layer tree of its own.
class SceneMount final : public ContentMount {
public:
    // Bound to `context` at once unless it is 0.
    explicit SceneMount(std::uint32_t context);

    std::shared_ptr<platform::ui::Layer> layer() const override { return host_; }
    const std::shared_ptr<platform::ui::LayerHost>& host() const { return host_; }
    // Frame and contents scale. The layer stand-in has no contents scale: the mount keeps it.
    void layout(platform::graphics::Rect frame, double scale) override;
    // Marks the mount invalidated and takes its layer out of the remote tree.
    void unmount() override;

    double contentsScale() const { return contentsScale_; }
    bool isInvalidated = false;
    // Toggled by every frame: the layer's opacity alternates 0.9999 and 1.0, so a host that
    // composites only on change shows each new frame.
    bool flip = false;

private:
    std::shared_ptr<platform::ui::LayerHost> host_;
    double contentsScale_ = 1;
};

class SceneContent : public WallpaperContent, public SceneEngineClient {
public:
    // A display as the state describes it: its number, UUID and frame in the toolkit's global
    // space (origin at the top-left corner of the primary display, y growing downwards; the space
    // X11 and the runtime use for "x" and "y").
    struct Screen {
        std::uint32_t displayID = 0;
        std::string uuid;
        platform::graphics::Rect frame;
        bool operator==(const Screen&) const = default;
    };

    struct PowerReading {
        bool onBattery = false;
        bool lowPowerMode = false;
        bool operator==(const PowerReading&) const = default;
    };

    // Where the view reads its surroundings and hears of their changes. An empty field takes the
    // process's own source (systemEnvironment()).
    struct Environment {
        std::shared_ptr<platform::system::AppearanceSource> appearance;
        std::shared_ptr<platform::system::ThermalState> thermal;
        std::shared_ptr<platform::system::TimeChanges> timeChanges;
        std::shared_ptr<platform::system::SystemEvents> systemEvents;
        std::shared_ptr<CoverageMonitor> coverage;
        std::function<std::string()> timeZone;
        std::function<void()> resetTimeZone; // drops a cached time zone after a change
        std::function<std::string()> locale;
        std::function<bool(const std::string& locale)> hour24;
        std::function<double()> userIdle; // seconds since the last input event
        std::function<std::optional<platform::system::SessionDictionary>()> session;
        std::function<PowerReading()> power;
        std::optional<platform::reactive::AnyPublisher<PowerReading>> powerChanges;
        std::function<bool()> clicks; // "scenesReactToClicks"
        std::function<bool()> sound;  // "scenesReactToSound"
        std::function<std::vector<Screen>()> screens;
        // Screen parameter changes (connected, gone, moved, rescaled).
        std::optional<platform::reactive::AnyPublisher<platform::reactive::Void>> screenChanges;
        std::function<platform::foundation::Date()> now; // the wall time (lock times, the sun)
        platform::core::Clock* clock = nullptr;          // every time and timer; the default clock
        // The pointer and the window list, for the "covered" flag of the ticks.
        std::shared_ptr<platform::system::WindowServer> windowServer;
        // The shared capture of what the computer plays (SceneAudio::shared()).
        std::shared_ptr<SceneAudio> audio;
    };
    // The process's sources; fields already set in `environment` are kept.
    static Environment systemEnvironment(Environment environment);

    struct Configuration {
        MarivoltType kind = MarivoltType::shader();
        std::string posterURL; // the item's still image (a file URL or path)
        std::optional<std::string> sceneID;
        std::filesystem::path source; // the item's scene package folder
        SceneSupport::Runtime runtime;
        std::shared_ptr<SceneSettingsPreferences> settings;
        std::shared_ptr<SceneMemory> memory;
    };

    // Builds the view and joins it to its engine session.
    static std::shared_ptr<SceneContent> make(Configuration configuration, Environment environment);
    // The two steps of make(): construction, then start() once the view is held by a shared
    // pointer (limits, coverage, layers, the session, observers). Subclasses made by hand call
    // start() themselves.
    SceneContent(Configuration configuration, Environment environment);
    void start();
    ~SceneContent() override;

    // Saves the pending memory of every live scene view (the agent's termination).
    static void saveAllMemories();

    // MARK: PlayableView and WallpaperContent
    void play() override;
    void pause() override;
    void stop() override;
    void dispose() override;
    // The decoded poster; PlayableContentError fileReadUnknown when it cannot be read.
    platform::core::Task<platform::graphics::Image> getSnapshot() override;
    MarivoltType kind() const override { return configuration_.kind; }
    bool isReadyToReveal() const override;
    bool isActivelyPlaying() const override;
    bool hasFailed() const override { return failure.has_value(); }
    std::optional<double> playbackProgress() const override;
    void setLocallyVisible(bool visible) override;
    std::shared_ptr<ContentMount> makeRemoteMount() override;
    // The player's host mode ("locked", "idle"; "default" and anything else present as
    // "desktop") and appearance name.
    void setHostEnvironment(const std::string& mode, const std::optional<std::string>& appearance) override;

    // MARK: The view
    void layout() override;
    void viewDidMoveToWindow() override;

    // MARK: SceneEngineClient
    void bindEngine(std::uint64_t display, bool drawn, bool listening) override;
    void engineAttached(std::uint32_t context) override;
    void engineEvent(const std::string& name, std::optional<std::uint64_t> frame,
                     const std::optional<std::string>& message) override;
    Point screenOrigin() const override;
    std::string initialStateText() const override;
    std::string timeZoneIdentifier() const override;

    // MARK: Pacing
    // Starts, re-creates or stops the display link of the host screen to match shouldTick() and
    // the rate (the limits' frame rate, at most 30).
    void updateDisplayLink() override;
    // The display link's target: a "tick" to the engine, then the watchdog and, about once a
    // second, the limits, the state and the engine's memory check.
    void tick();
    // A single "tick" while attached and no display link runs.
    virtual void sendOneShotTick();
    // Recomputes the limits from the heat, the power and how much of the desktop is covered.
    virtual void refreshLimits();
    // Whether ticks should run now (disposed, failed and unattached views never tick; a paused
    // one ticks until its scene has loaded).
    bool shouldTick() const;
    // Joins or leaves the shared audio tap: a view listens while its scene wants sound, a display
    // link runs, it is not disposed and "scenesReactToSound" is on.
    void updateAudioFeed();
    bool isListening() const { return hasAudio; }
    // Whether the pointer is over another application's window (the ticks' "covered").
    bool pointerCovered() const;
    // The window's screen (the one it overlaps most), else the main screen.
    std::shared_ptr<platform::ui::Screen> hostScreen() const;
    const std::shared_ptr<platform::ui::ScreenDisplayLink>& displayLink() const { return displayLink_; }
    int linkRate() const { return linkRate_; }
    std::optional<std::uint32_t> linkDisplayID() const { return linkDisplay; }
    std::uint64_t watchdogCounter() const { return watchdogCounter_; }
    // Loaded: the scene said "sceneReady" since the engine (re)start, or its first frame since
    // then is at least 2 s old.
    bool isLoadedSinceStart() const;

    // MARK: Environment and state
    platform::foundation::Json stateDictionary();
    void sendState();
    void updateLockInput();
    // "desktop", "locked" or "idle"; the appearance name turns into "dark" or "light".
    void setPresentation(const std::string& presentation, const std::optional<std::string>& appearance);
    // The serialised form of a state: sorted keys, "/" escaped, reals with a fraction; empty when
    // it cannot be written.
    static std::string stateText(const platform::foundation::Json& state);

    // MARK: For inspection
    const std::shared_ptr<platform::ui::LayerHost>& windowHost() const { return windowHost_; }
    const std::vector<std::shared_ptr<SceneMount>>& remoteMounts() const { return remoteMounts_; }
    const std::string& presentation() const { return presentation_; }
    const std::optional<std::string>& hostAppearance() const { return hostAppearance_; }
    bool lockPromptShown() const { return lockPromptShown_; }
    int timeEpoch() const { return timeEpoch_; }
    int wakeCount() const { return wakeCount_; }
    const std::optional<std::string>& lastStateSent() const { return lastStateSent_; }
    const SceneLimits& limits() const { return limits_; }
    const SceneHostInputs::Lock& lock() const { return lock_; }
    std::optional<double> desktopCovered() const { return desktopCovered_; }
    bool isPlaying() const { return isPlaying_; }
    bool isReady() const { return isReady_; }
    bool sceneSignalledReady() const { return sceneSignalledReady_; }
    bool wantsAudio() const { return wantsAudio_; }
    std::uint64_t framesPresented() const { return framesPresented_; }
    // The view's label in log lines: the session's, with " [display <n>]" past display 0.
    std::string label() const;
    // The host screen's display number: the window's screen, else the main screen.
    std::optional<std::uint32_t> hostDisplayID() const;
    // The process-wide last lock state a new view starts from.
    static SceneHostInputs::Lock& lastLockState();

protected:
    const Environment& environment() const { return environment_; }
    std::optional<std::uint32_t> linkDisplay;
    bool hasAudio = false;
    SceneLimits limits_;

private:
    void measure();
    void sendResize();
    void addObservers();
    void sendStateNowAndSoon();
    void timeChanged();
    platform::foundation::Json settingsObject() const;
    std::optional<Screen> screenFor(std::optional<std::uint32_t> displayID) const;
    double coveredFraction() const;
    platform::foundation::Date now() const;
    void logInfo(const std::string& text) const;
    void housekeeping();
    void dropDisplayLink();
    // Starts (and then refreshes the limits) or drops the heat observation.
    void observeHeat(bool observes);

    Configuration configuration_;
    Environment environment_;
    std::shared_ptr<platform::ui::LayerHost> windowHost_;
    std::vector<std::shared_ptr<SceneMount>> remoteMounts_;
    bool wantsAudio_ = false;
    bool isPlaying_ = false;
    bool isReady_ = false;
    bool hasFrameSinceStart_ = false;
    bool sceneSignalledReady_ = false;
    std::optional<platform::core::Clock::TimePoint> firstFrameAt_;
    std::optional<platform::core::Clock::TimePoint> firstFrameSinceStartAt_; // the distant past: drawn
    bool sceneReadySinceStart_ = false;
    std::string presentation_ = "desktop";
    std::optional<std::string> hostAppearance_;
    bool lockPromptShown_ = false; // no unlock prompt is heard on this platform: stays false
    int timeEpoch_ = 0;
    int wakeCount_ = 0;
    mutable std::optional<std::string> lastStateSent_;
    mutable SceneHostInputs::Lock lock_;
    mutable std::optional<double> desktopCovered_;
    std::optional<std::optional<platform::system::SessionDictionary>> sessionRead_;
    CoverageMonitor::Fractions coveredFractions_;
    std::shared_ptr<CoverageMonitor> coverage_;
    platform::reactive::AnyCancellable coverageObserver_;
    platform::reactive::AnyCancellable settingsObserver_;
    platform::reactive::Cancellables observers_;
    std::unique_ptr<platform::system::ThermalState::Observation> thermalObservation_;
    std::vector<platform::core::WorkHandle> delayedSends_;
    std::uint64_t framesPresented_ = 0;
    bool started_ = false;
    std::shared_ptr<platform::ui::ScreenDisplayLink> displayLink_;
    int linkRate_ = 0;
    platform::core::Clock::TimePoint lastTickAt_{};
    std::uint64_t watchdogCounter_ = 0;
};

} // namespace marivolt::wallpaper
