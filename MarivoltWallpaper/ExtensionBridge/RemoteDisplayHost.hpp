#pragma once

#include "Marivolt/Players/PlayableContent.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/media/Observation.hpp"
#include "Platform/reactive/Reactive.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/RemoteLayerContext.hpp"
#include "Platform/ui/VideoLayer.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::media {
class QueuePlayer;
}

namespace marivolt::wallpaper {

class MarivoltPlayer;

// What a remote display host follows of a display's player: the player view's published video
// player, content and lock-ramp settle time (each sends its current value to a new subscriber at
// once, on the main thread), the reveal's surface-switch flag, the host mode and the remote
// hosting count. `of()` gives the one of a MarivoltPlayer; tests give their own.
class HostedPlayer {
public:
    using VideoPlayer = std::shared_ptr<platform::media::QueuePlayer>;
    virtual ~HostedPlayer() = default;

    /// What makes two of these the same player (a MarivoltPlayer's link is that player).
    virtual const void* identity() const { return this; }
    /// True once the player itself went away (a link to a released MarivoltPlayer).
    virtual bool isGone() const { return false; }

    virtual platform::reactive::AnyPublisher<VideoPlayer> visiblePlayer() const = 0;
    virtual platform::reactive::AnyPublisher<std::shared_ptr<WallpaperContent>> visibleContent() const = 0;
    virtual platform::reactive::AnyPublisher<std::optional<platform::foundation::Date>>
    lockRampSettledAt() const = 0;
    virtual bool revealIsSurfaceSwitch() const = 0;
    virtual std::string hostMode() const = 0;
    virtual void beginRemoteHosting() = 0;
    virtual void endRemoteHosting() = 0;

    /// The MarivoltPlayer behind this, if any and still there.
    virtual std::shared_ptr<MarivoltPlayer> marivoltPlayer() const { return nullptr; }

    /// A link to `player` that holds it weakly; null for null.
    static std::shared_ptr<HostedPlayer> of(const std::shared_ptr<MarivoltPlayer>& player);
};

// Publishes the wallpaper of one display to the system wallpaper extension: a remote layer context
// whose tree mirrors what the display's player shows. Video is shown through the host's own video
// layers attached to the player's visible queue player (one decode feeds the player's window and
// the context); still images and scenes through mounts their content makes. Changes become fades
// in the tree; a still of the display is captured shortly after each change. Main thread only.
class RemoteDisplayHost : public std::enable_shared_from_this<RemoteDisplayHost> {
public:
    using Layer = platform::ui::Layer;
    using VideoLayer = platform::ui::VideoLayer;
    using Image = platform::graphics::Image;

    struct FadeTiming {
        std::optional<platform::ui::TimingFunction> timing; // none: linear
        double duration = 0.3;
        bool operator==(const FadeTiming&) const = default;
    };

    struct RetiringMount {
        std::shared_ptr<Layer> container;
        std::shared_ptr<ContentMount> mount;
    };

    // What the host uses from outside; empty fields take the real ones.
    struct Environment {
        /// Delays: reveal fallback, retirement, readiness polls, still capture. Null: the default clock.
        platform::core::Clock* clock = nullptr;
        /// The remote context; the default makes a platform::ui::RemoteLayerContext.
        std::function<std::shared_ptr<platform::ui::RemoteLayerContext>(
            platform::ui::RemoteLayerContext::Options)>
            makeContext;
        /// Whether a video layer shows a picture, and its changes (the player layer's by default).
        std::function<bool(const VideoLayer&)> isReadyForDisplay;
        std::function<platform::media::Observation(VideoLayer&, std::function<void(bool)>)>
            observeReadyForDisplay;
        /// Hands a captured still on (WallpaperStills::store by default).
        std::function<void(Image, std::uint32_t displayID)> storeStill;
    };

    static constexpr const char* fadeInKey = "marivolt.fadeIn";
    static constexpr const char* fadeOutKey = "marivolt.fadeOut";
    static constexpr int frameGrabLimit = 3840;

    /// The host of one display, or null when no remote context can be made or it has no id.
    static std::shared_ptr<RemoteDisplayHost> make(std::uint32_t displayID, double width, double height,
                                                   double scale);
    static std::shared_ptr<RemoteDisplayHost> make(std::uint32_t displayID, double width, double height,
                                                   double scale, Environment environment);
    ~RemoteDisplayHost();
    RemoteDisplayHost(const RemoteDisplayHost&) = delete;
    RemoteDisplayHost& operator=(const RemoteDisplayHost&) = delete;

    void resize(double width, double height, double scale);
    void attach(std::shared_ptr<HostedPlayer> player);
    void attach(const std::shared_ptr<MarivoltPlayer>& player);
    void teardown();
    /// An image of what the host shows: the mounted content's snapshot, else the current video
    /// frame at the player's time (at most maxWidth x maxHeight, turned upright); none on failure.
    platform::core::Task<std::optional<Image>> grabFrame(int maxWidth, int maxHeight);

    std::uint32_t displayID() const { return displayID_; }
    std::uint32_t contextID() const { return contextID_; }
    /// The player followed; null when none is, or it went away.
    std::shared_ptr<HostedPlayer> player() const;
    FadeTiming fadeTiming() const;

    // The tree, for the renderer service and tests.
    const std::shared_ptr<platform::ui::RemoteLayerContext>& context() const { return context_; }
    const std::shared_ptr<Layer>& root() const { return root_; }
    const std::shared_ptr<VideoLayer>& videoLayer() const { return videoLayer_; }
    const std::vector<std::shared_ptr<VideoLayer>>& retiringVideo() const { return retiringVideo_; }
    const std::shared_ptr<VideoLayer>& parkedLayer() const { return parkedLayer_; }
    const std::shared_ptr<Layer>& contentContainer() const { return contentContainer_; }
    const std::shared_ptr<ContentMount>& contentMount() const { return contentMount_; }
    const std::vector<RetiringMount>& retiringMounts() const { return retiringMounts_; }
    double scale() const { return scale_; }
    bool isStillPending() const;

private:
    struct Reveal;

    RemoteDisplayHost(std::uint32_t displayID, Environment environment);
    platform::core::Clock& clock() const;
    std::weak_ptr<RemoteDisplayHost> weakSelf() { return weak_from_this(); }
    bool isReady(const VideoLayer& layer) const;

    std::shared_ptr<VideoLayer> makeVideoLayer() const;
    void attachVideo(const HostedPlayer::VideoPlayer& player);
    void reveal(const std::shared_ptr<Reveal>& arming);
    void park(const std::shared_ptr<VideoLayer>& layer);
    void retireVideo(std::vector<std::shared_ptr<VideoLayer>> layers, double after);
    void clearParkedLayer();
    void mount(std::shared_ptr<WallpaperContent> content);
    void retireMounts(const std::vector<RetiringMount>& mounts);
    void fadeIn(const std::shared_ptr<Layer>& layer, const FadeTiming& timing,
                std::function<void()> completion);
    void fadeOut(const std::shared_ptr<Layer>& layer, const FadeTiming& timing,
                 std::function<void()> completion);
    void scheduleStill(platform::core::Clock::Duration after);
    void dropSubscriptions();

    Environment env_;
    std::uint32_t displayID_ = 0;
    std::uint32_t contextID_ = 0;
    std::shared_ptr<platform::ui::RemoteLayerContext> context_;
    std::shared_ptr<Layer> root_;
    std::shared_ptr<VideoLayer> videoLayer_;
    platform::media::Observation readyObservation_;
    std::vector<std::shared_ptr<VideoLayer>> retiringVideo_;
    std::shared_ptr<VideoLayer> parkedLayer_;
    std::shared_ptr<Layer> contentContainer_;
    std::vector<RetiringMount> retiringMounts_;
    std::map<const Layer*, platform::foundation::UUID> fadeOutTokens_;
    double scale_ = 2.0;
    std::shared_ptr<HostedPlayer> player_;
    platform::reactive::AnyCancellable playerObservation_;
    platform::reactive::AnyCancellable contentObservation_;
    platform::reactive::AnyCancellable pauseObservation_;
    platform::core::TaskHandle<void> stillTask_;
    std::weak_ptr<WallpaperContent> mountedContent_;
    std::shared_ptr<ContentMount> contentMount_;
};

} // namespace marivolt::wallpaper
