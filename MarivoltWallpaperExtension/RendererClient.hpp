#pragma once

// The extension's one client of the agent's renderer service. For every hosted wallpaper it asks
// the renderer for its display's context and shows it above the still, tells the renderer each
// display's presentation, releases displays no longer shown, fetches snapshots, and when the
// connection drops hides every renderer layer (the stills show), reconnects with a doubling
// back-off, and after three drops within five minutes stays on the stills until the next acquire.
//
// All state lives on the main thread. Connection handlers and replies arrive on the connection's
// queue and only post main-thread jobs; delayed jobs are cancellable main-thread work on the
// client's clock.
//
// Wire form (the renderer service's): each call is one Platform/ipc message
// {"method": <selector>, "arguments": [...]}; acquire and snapshot are requests answered with
// {"result": ...}: the context id (0 when refused) with the context's surfaces in the same reply,
// or {"surface": 0} with a one-frame shared surface as the first descriptor ({} for none).

#include "MarivoltWallpaperExtension/ExtensionStills.hpp"
#include "MarivoltWallpaperExtension/HostedWallpaper.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/ipc/Connection.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace marivolt::extension {

// The selectors of the renderer protocol, as the agent's service names them.
struct WallpaperRendererProtocol {
    static constexpr const char* acquireSelector = "acquireWithDisplayID:width:height:scale:isPreview:reply:";
    static constexpr const char* updateSelector = "updateWithDisplayID:mode:activity:appearance:";
    static constexpr const char* releaseSelector = "releaseWithDisplayID:";
    static constexpr const char* snapshotSelector = "snapshotWithDisplayID:reply:";
    static constexpr const char* hostDidWakeSelector = "hostDidWake";
};

// The renderer's side of the connection: each call one message; failures are logged as
// "renderer message failed: <description>" and have no other effect.
class RendererProxy {
public:
    explicit RendererProxy(std::shared_ptr<platform::ipc::Connection> connection)
        : connection_(std::move(connection)) {}

    // `reply` gets the context id and the whole reply (with the context's surfaces) on the
    // connection's queue; it is not called when the message fails.
    void acquire(std::uint32_t displayID, double width, double height, double scale, bool isPreview,
                 std::function<void(std::uint32_t contextId, platform::ipc::Message reply)> reply);
    void update(std::uint32_t displayID, const std::string& mode, const std::string& activity,
                const std::string& appearance);
    void release(std::uint32_t displayID);
    // `reply` gets the picture's surface or none on the connection's queue, and none when the
    // message fails.
    void snapshot(std::uint32_t displayID, std::function<void(Surface)> reply);
    void hostDidWake();

private:
    std::shared_ptr<platform::ipc::Connection> connection_;
};

// A one-shot resume handle shared by a reply and a time-out: the first resume wins.
class OnceContinuation {
public:
    explicit OnceContinuation(platform::core::Continuation<Surface> continuation)
        : continuation_(std::move(continuation)) {}
    // True when this call resumed the waiting caller.
    bool resume(Surface surface);

private:
    std::mutex lock_; // guards continuation_
    std::optional<platform::core::Continuation<Surface>> continuation_;
};

class RendererClient {
public:
    using Clock = platform::core::Clock;
    using ConnectionFactory =
        std::function<std::shared_ptr<platform::ipc::Connection>(const std::string& service)>;

    struct Environment {
        // Delays (reconnect, retry, release, time-out, wake rebind) and the drop window's dates;
        // the continuous clock by default.
        Clock* clock = nullptr;
        // A connection to the named service, not yet resumed; a user-scope client by default.
        ConnectionFactory makeConnection;
        // The service; rendererServiceName() by default.
        std::string serviceName;
    };

    // The process's one client, made on first use.
    static RendererClient& shared();
    RendererClient();
    explicit RendererClient(Environment environment);
    ~RendererClient();
    RendererClient(const RendererClient&) = delete;
    RendererClient& operator=(const RendererClient&) = delete;

    static constexpr double initialRetryDelay = 0.5;
    static constexpr double maximumRetryDelay = 8.0;
    static constexpr double dropWindow = 300;
    static constexpr int noPlayerMarkerAttempt = 7;

    // ---- main thread ----
    // The renderer's side, connecting first when there is no connection; none while given up.
    std::optional<RendererProxy> proxy();
    void connect();
    // Asks for the wallpaper's display context (clears a give-up and the display's pending release).
    void acquire(const std::shared_ptr<HostedWallpaper>& wallpaper);
    // A scheduled retry: the same request, carrying `attempt`.
    void acquire(const std::shared_ptr<HostedWallpaper>& wallpaper, int attempt);
    void sendUpdate(std::uint32_t displayID);
    // The display's release, one second from now, unless acquired again or still shown meanwhile.
    void scheduleRelease(std::uint32_t displayID);
    // The extension stops: every display it shows or still holds is released at once (pending
    // releases included), over the current connection only, so the renderer sees it end in order.
    void releaseAllNow();
    // Detaches and re-attaches every hosted wallpaper's renderer context.
    void rebindAll();
    // Forwards the wake notice when a connection exists.
    void hostDidWake();
    // The renderer's current frame of the display, or none after `timeout` (never connects).
    platform::core::Task<Surface> snapshot(std::uint32_t displayID, Clock::Duration timeout);

    // What the connection's handlers post; a report from a connection no longer current does nothing.
    void handleDrop(const std::shared_ptr<platform::ipc::Connection>& connection, const std::string& reason);
    void reconnectAll();
    void acquireReplied(const std::shared_ptr<HostedWallpaper>& wallpaper, std::uint32_t contextId,
                        int attempt);
    void scheduleRetry(const std::shared_ptr<HostedWallpaper>& wallpaper, int attempt);

    // State, for tests and diagnostics.
    const std::shared_ptr<platform::ipc::Connection>& connection() const { return connection_; }
    bool gaveUp() const { return gaveUp_; }
    double retryDelay() const { return retryDelay_; }
    bool hasReconnectTask() const { return reconnectTask_.isValid() && !reconnectTask_.isCancelled(); }
    std::size_t pendingRetryCount() const { return pendingRetries_.size(); }
    bool hasPendingRelease(std::uint32_t displayID) const { return pendingReleases_.count(displayID) != 0; }
    const std::vector<Clock::WallTime>& recentDrops() const { return recentDrops_; }

private:
    Clock& clock() const;
    std::shared_ptr<platform::ipc::Connection> openConnection();
    void sendAcquire(const std::shared_ptr<HostedWallpaper>& wallpaper, int attempt);
    // Imports the contexts an acquire reply carries (main thread); false when none could be.
    bool importContexts(const platform::ipc::Message& reply);
    void forgetImportedContexts();

    Environment environment_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // for jobs that outlive a test's client

    std::shared_ptr<platform::ipc::Connection> connection_;
    platform::core::WorkHandle reconnectTask_;
    double retryDelay_ = initialRetryDelay;
    std::vector<Clock::WallTime> recentDrops_;
    bool gaveUp_ = false;
    std::map<const HostedWallpaper*, platform::core::WorkHandle> pendingRetries_;
    std::map<std::uint32_t, platform::core::WorkHandle> pendingReleases_;
    std::vector<std::uint32_t> importedContexts_; // brought by this client's connections
};

} // namespace marivolt::extension
