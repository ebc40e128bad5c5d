#pragma once

// The renderer's service: the system wallpaper extension connects to it, one session per accepted
// connection, and asks for each display it shows a remote layer context that mirrors the agent's
// player of that display. The service keeps one RemoteDisplayHost per held display, records which
// session holds which display in which presentation state and hands the combined state to the
// player; it answers snapshots with one-frame shared surfaces and calls onIdle when no session has
// been open for idleDelay. All its state lives on the main thread.

#include "MarivoltWallpaper/ExtensionBridge/RemoteDisplayHost.hpp"
#include "MarivoltWallpaper/ExtensionBridge/WallpaperRendererProtocol.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/ipc/Listener.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace marivolt::wallpaper {

class MarivoltPlayer;
class PlayerCoordinator;
class WallpaperRendererService;

// What the service drives of a display's player beyond what its host follows. `of()` gives the
// one of a MarivoltPlayer (held weakly: destroyed once the player went away); tests give fakes.
class RendererPlayer : public HostedPlayer {
public:
    virtual bool isDestroyed() const = 0;
    virtual bool isHostSuspended() const = 0;
    virtual void setHostSuspended(bool suspended) = 0;
    virtual void setNeedsPlaybackVerification() = 0;
    virtual void updatePausedState(bool forcePause) = 0;
    virtual void setHostPresentation(const std::string& mode,
                                     const std::optional<std::string>& appearance) = 0;
    // What the player shows, at most maxWidth x maxHeight pixels; none when it shows nothing.
    virtual platform::core::Task<std::optional<platform::graphics::Image>> snapshotImage(int maxWidth,
                                                                                         int maxHeight) = 0;

    static std::shared_ptr<RendererPlayer> of(const std::shared_ptr<MarivoltPlayer>& player);
};

// The exported object of one accepted connection: each call becomes one main-thread task that
// hands it to the service with this session as its identity. Without a service any more an
// acquire is answered with 0, a snapshot with none, and the rest does nothing.
class WallpaperRendererSession final : public WallpaperRendererProtocol,
                                       public std::enable_shared_from_this<WallpaperRendererSession> {
public:
    explicit WallpaperRendererSession(std::weak_ptr<WallpaperRendererService> service)
        : service(std::move(service)) {}

    const std::weak_ptr<WallpaperRendererService> service;

    void acquire(DisplayID displayID, double width, double height, double scale, bool isPreview,
                 std::function<void(AcquireReply)> reply) override;
    void update(DisplayID displayID, std::string mode, std::string activity, std::string appearance) override;
    void release(DisplayID displayID) override;
    void snapshot(DisplayID displayID, std::function<void(SnapshotSurface)> reply) override;
    void hostDidWake() override;

    // Set on the main thread once the service closed the session; later requests hold nothing.
    bool isClosed() const { return closed_; }

private:
    friend class WallpaperRendererService;
    bool closed_ = false;
};

class WallpaperRendererService : public std::enable_shared_from_this<WallpaperRendererService> {
public:
    using DisplayID = std::uint32_t;
    using SessionID = const WallpaperRendererSession*;
    using Lookup = std::function<std::shared_ptr<RendererPlayer>(DisplayID)>;
    using HostFactory = std::function<std::shared_ptr<RemoteDisplayHost>(DisplayID, double width,
                                                                         double height, double scale)>;
    using SnapshotSurface = WallpaperRendererProtocol::SnapshotSurface;

    static constexpr const char* machServiceName = "H8MW3TRV5N.group.com.pelwarn.Marivolt.renderer";
    static constexpr int snapshotLimit = 3840;

    // hostAppURL/Contents/Extensions/MarivoltWallpaperExtension.appex
    static std::filesystem::path extensionBundle(const std::filesystem::path& hostAppURL);

    // What make() uses; empty fields take the process's own.
    struct Options {
        std::string serviceName = machServiceName;
        std::shared_ptr<PlayerCoordinator> coordinator; // PlayerCoordinator::shared()
        platform::core::Clock* clock = nullptr;
        HostFactory makeHost;
    };

    // The service of the application at `hostAppURL`, or null when it carries no extension bundle
    // or the bundle's designated requirement cannot be read. Its listener (not yet resumed) accepts
    // processes of this user that satisfy that requirement. Main thread.
    static std::shared_ptr<WallpaperRendererService> make(const std::filesystem::path& hostAppURL);
    static std::shared_ptr<WallpaperRendererService> make(const std::filesystem::path& hostAppURL,
                                                          Options options);

    // The service over its parts. `listener` may be null (sessions made by hand); each value of
    // `playersChanged` refreshes the hosts on the main executor. `makeHost` and `clock` may be empty.
    static std::shared_ptr<WallpaperRendererService>
    create(std::unique_ptr<platform::ipc::Listener> listener, std::optional<std::string> clientRequirement,
           std::optional<platform::reactive::AnyPublisher<platform::reactive::Void>> playersChanged,
           Lookup lookup, HostFactory makeHost = nullptr, platform::core::Clock* clock = nullptr);

    // The first player among the coordinator's whose screen is the display.
    static std::shared_ptr<RendererPlayer> player(DisplayID displayID, const PlayerCoordinator& coordinator);

    ~WallpaperRendererService();
    WallpaperRendererService(const WallpaperRendererService&) = delete;
    WallpaperRendererService& operator=(const WallpaperRendererService&) = delete;

    // Hooks of the renderer's start-up.
    std::function<void()> onIdle;
    std::function<void()> onSessionOpened;
    // How a session ended: `stopped` when it had held displays and released every one of them
    // before its connection closed (an extension ended in order, say by its wallpaper service
    // stopping); `lost` otherwise (it crashed or was killed holding displays, or never held one).
    enum class SessionEnd { stopped, lost };
    std::function<void(SessionEnd)> onSessionClosed;
    platform::core::Clock::Duration idleDelay = std::chrono::seconds(60);

    platform::ipc::Listener* listener() const { return listener_.get(); }
    const std::optional<std::string>& clientRequirement() const { return clientRequirement_; }
    int sessionCount() const { return sessionCount_; }
    bool hasPendingIdleCheck() const { return idleTask_.has_value(); }

    // The listener's decision about a new connection (any thread): refuses another user's peer
    // and one that does not satisfy the client requirement; otherwise exports a new session on it
    // and resumes it.
    bool shouldAcceptNewConnection(const std::shared_ptr<platform::ipc::Connection>& connection);

    // ---- main thread ----
    void scheduleIdleCheck();
    void sessionOpened();
    void sessionClosed(const std::shared_ptr<WallpaperRendererSession>& session);
    // The context's identifier, 0 when refused.
    std::uint32_t acquire(DisplayID displayID, double width, double height, double scale, bool isPreview,
                          SessionID session);
    void update(DisplayID displayID, const std::string& mode, const std::string& activity,
                const std::string& appearance, SessionID session);
    void release(DisplayID displayID, SessionID session);
    void releaseAll(SessionID session);
    void applyPresentation(DisplayID displayID);
    platform::core::Task<SnapshotSurface> snapshot(DisplayID displayID);
    void hostDidWake();
    void refreshHosts();
    // A surface holding `image` as premultiplied BGRA; null for an empty image or when none can be made.
    static SnapshotSurface ioSurface(const platform::graphics::Image& image);
    // The surfaces of a held display's context, as an acquire's reply carries them.
    std::optional<platform::ipc::Message> contextSurfaces(DisplayID displayID) const;

    // The records, for tests.
    const std::map<DisplayID, std::shared_ptr<RemoteDisplayHost>>& hosts() const { return hosts_; }
    const std::map<DisplayID, std::set<SessionID>>& owners() const { return owners_; }
    const std::map<DisplayID, std::set<SessionID>>& suspendedBy() const { return suspendedBy_; }
    const std::map<DisplayID, std::map<SessionID, std::string>>& modeBy() const { return modeBy_; }
    const std::map<DisplayID, std::map<SessionID, std::string>>& appearanceBy() const {
        return appearanceBy_;
    }

private:
    WallpaperRendererService(std::unique_ptr<platform::ipc::Listener> listener,
                             std::optional<std::string> clientRequirement, Lookup lookup,
                             HostFactory makeHost, platform::core::Clock* clock);
    platform::core::Clock& clock() const;
    static std::shared_ptr<RendererPlayer> playerOf(const RemoteDisplayHost& host);

    std::unique_ptr<platform::ipc::Listener> listener_;
    const std::optional<std::string> clientRequirement_;
    Lookup lookup_;
    HostFactory makeHost_;
    platform::core::Clock* clock_ = nullptr;
    std::map<DisplayID, std::shared_ptr<RemoteDisplayHost>> hosts_;
    std::map<DisplayID, std::set<SessionID>> owners_;
    std::set<SessionID> haveHeld_; // sessions that were answered with a context, until they close
    std::map<DisplayID, std::set<SessionID>> suspendedBy_;
    std::map<DisplayID, std::map<SessionID, std::string>> modeBy_;
    std::map<DisplayID, std::map<SessionID, std::string>> appearanceBy_;
    platform::reactive::Cancellables cancellables_;
    int sessionCount_ = 0;
    std::optional<platform::core::WorkHandle> idleTask_;
};

} // namespace marivolt::wallpaper
