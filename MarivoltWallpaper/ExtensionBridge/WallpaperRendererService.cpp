/*
 * Runs display requests from extension connections against the agent's players. A connection is
 * vetted, given a session object, and from then on its calls hop to the main thread, where the
 * service changes its maps without locks. Acquire creates or resizes the host of a display and
 * records the session as an owner. Update and release change those records, after which
 * applyPresentation folds them into one state for the player. When the list of players changes,
 * refreshHosts attaches the current player to each host again. Closing a session releases what it
 * still owns, and an idle timer starts once no session is left.
 */
#include "MarivoltWallpaper/ExtensionBridge/WallpaperRendererService.hpp"

#include "Marivolt/AgentControl/CodeRequirement.hpp"
#include "MarivoltWallpaper/Coordinator/DesktopPlayerAdapter.hpp"
#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"
#include "MarivoltWallpaper/Players/WallpaperPlayer.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/graphics/SharedSurface.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <unistd.h>

namespace marivolt::wallpaper {

namespace core = platform::core;
namespace graphics = platform::graphics;
namespace ipc = platform::ipc;
namespace reactive = platform::reactive;
namespace fs = std::filesystem;
using core::MainExecutor;
using pelwarn::AppLogger;

// --- the player of a display --------------------------------------------------------------------

namespace {

// Answers from two sources: link_ serves what a host follows, while player_ serves what the
// service drives. The player is held weakly, so each call that uses player_ locks it first and
// falls back to a harmless result once the player has gone.
class MarivoltRendererPlayer final : public RendererPlayer {
public:
    explicit MarivoltRendererPlayer(const std::shared_ptr<MarivoltPlayer>& player)
        : player_(player), link_(HostedPlayer::of(player)) {}

    const void* identity() const override { return link_->identity(); }
    bool isGone() const override { return link_->isGone(); }
    std::shared_ptr<MarivoltPlayer> marivoltPlayer() const override { return player_.lock(); }
    reactive::AnyPublisher<VideoPlayer> visiblePlayer() const override { return link_->visiblePlayer(); }
    reactive::AnyPublisher<std::shared_ptr<WallpaperContent>> visibleContent() const override {
        return link_->visibleContent();
    }
    reactive::AnyPublisher<std::optional<platform::foundation::Date>> lockRampSettledAt() const override {
        return link_->lockRampSettledAt();
    }
    bool revealIsSurfaceSwitch() const override { return link_->revealIsSurfaceSwitch(); }
    std::string hostMode() const override { return link_->hostMode(); }
    void beginRemoteHosting() override { link_->beginRemoteHosting(); }
    void endRemoteHosting() override { link_->endRemoteHosting(); }

    // A player that has gone away counts as destroyed, while isHostSuspended() reports false for
    // it. Callers therefore test isDestroyed() before they compare the suspended state.
    bool isDestroyed() const override {
        auto player = player_.lock();
        return !player || player->isDestroyed();
    }
    bool isHostSuspended() const override {
        auto player = player_.lock();
        return player && player->isHostSuspended;
    }
    void setHostSuspended(bool suspended) override {
        if (auto player = player_.lock()) {
            player->isHostSuspended = suspended;
        }
    }
    void setNeedsPlaybackVerification() override {
        if (auto player = player_.lock()) {
            player->needsPlaybackVerification = true;
        }
    }
    void updatePausedState(bool forcePause) override {
        if (auto player = player_.lock()) {
            player->updatePausedState(forcePause);
        }
    }
    void setHostPresentation(const std::string& mode, const std::optional<std::string>& appearance) override {
        if (auto player = player_.lock()) {
            player->setHostMode(mode, appearance);
        }
    }
    core::Task<std::optional<graphics::Image>> snapshotImage(int maxWidth, int maxHeight) override {
        // The strong reference lives in the coroutine frame, so the player cannot be destroyed
        // while the snapshot is awaited.
        auto player = player_.lock();
        if (!player) {
            co_return std::nullopt;
        }
        co_return co_await player->lockScreenSnapshot(maxWidth, maxHeight);
    }

private:
    std::weak_ptr<MarivoltPlayer> player_;
    std::shared_ptr<HostedPlayer> link_;
};

// Seconds with a decimal fraction, as "60.0" or "0.25".
std::string secondsText(core::Clock::Duration delay) {
    const double seconds = std::chrono::duration<double>(delay).count();
    char buffer[64];
    // to_chars picks the shortest text that reads back as the same number: 60 seconds gives "60",
    // which gets ".0" added below, while 100000 seconds gives "1e+05", which the search for an "e"
    // leaves alone.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::to_string(seconds);
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

// NaN fails both tests and infinity fails the first, so sizes that pass can be multiplied and
// rounded up without meeting either one as an operand.
bool isUsableSize(double value) {
    return std::isfinite(value) && value > 0;
}

// Whether a display of width x height points at `scale` fits one shared surface (16,384 pixels a
// side, and as many points): a larger context would be allocated for before anything could draw.
bool fitsASurface(double width, double height, double scale) {
    // Points and pixels are both bounded. At scale 2 a width of 8192 points makes 16384 pixels and
    // fits, but 8193 points makes 16386 and does not. At scale 0.5 a width of 20000 points makes
    // just 10000 pixels and is still refused for its points.
    constexpr double side = platform::graphics::shared_surface::maxSide;
    return width <= side && height <= side && std::ceil(width * scale) <= side &&
           std::ceil(height * scale) <= side;
}

} // namespace

std::shared_ptr<RendererPlayer> RendererPlayer::of(const std::shared_ptr<MarivoltPlayer>& player) {
    if (!player) {
        return nullptr;
    }
    return std::make_shared<MarivoltRendererPlayer>(player);
}

// --- sessions ------------------------------------------------------------------------------------

void WallpaperRendererSession::acquire(DisplayID displayID, double width, double height, double scale,
                                       bool isPreview, std::function<void(AcquireReply)> reply) {
    // The strong reference keeps the session alive until the posted task has run. The service uses
    // the session's address as its key, so the address must stay valid there.
    auto self = shared_from_this();
    MainExecutor::shared().post([self, displayID, width, height, scale, isPreview, reply = std::move(reply)] {
        AcquireReply answer;
        // A request can still be queued when its session is closed. Acquiring then would record an
        // owner that no later close removes, so a closed session gets the default answer.
        if (auto service = self->service.lock(); service && !self->closed_) {
            answer.contextID = service->acquire(displayID, width, height, scale, isPreview, self.get());
            if (answer.contextID != 0) {
                answer.surfaces = service->contextSurfaces(displayID);
            }
        }
        // The reply is sent on each path, including a refusal or a missing service, so the caller
        // is not left waiting.
        if (reply) {
            reply(std::move(answer));
        }
    });
}

void WallpaperRendererSession::update(DisplayID displayID, std::string mode, std::string activity,
                                      std::string appearance) {
    auto self = shared_from_this();
    MainExecutor::shared().post([self, displayID, mode = std::move(mode), activity = std::move(activity),
                                 appearance = std::move(appearance)] {
        // No test of closed_ is needed here: closing removes the session from the owners, and the
        // service ignores an update from a session that does not own the display.
        if (auto service = self->service.lock()) {
            service->update(displayID, mode, activity, appearance, self.get());
        }
    });
}

void WallpaperRendererSession::release(DisplayID displayID) {
    auto self = shared_from_this();
    MainExecutor::shared().post([self, displayID] {
        if (auto service = self->service.lock()) {
            service->release(displayID, self.get());
        }
    });
}

void WallpaperRendererSession::snapshot(DisplayID displayID, std::function<void(SnapshotSurface)> reply) {
    auto self = shared_from_this();
    // A task of its own: while it waits for the capture the later requests run.
    core::spawnOnMain([self, displayID, reply = std::move(reply)]() -> core::Task<void> {
        SnapshotSurface surface;
        if (auto service = self->service.lock()) {
            auto capture = service->snapshot(displayID);
            // This reference is given up before the wait, so a slow capture does not put off the
            // destruction of the service.
            service.reset();
            surface = co_await std::move(capture);
        }
        if (reply) {
            reply(std::move(surface));
        }
    });
}

void WallpaperRendererSession::hostDidWake() {
    auto self = shared_from_this();
    MainExecutor::shared().post([self] {
        if (auto service = self->service.lock()) {
            service->hostDidWake();
        }
    });
}

// --- construction --------------------------------------------------------------------------------

fs::path WallpaperRendererService::extensionBundle(const fs::path& hostAppURL) {
    return hostAppURL / "Contents" / "Extensions" / ("MarivoltWallpaperExtension" + std::string(".appex"));
}

std::shared_ptr<WallpaperRendererService> WallpaperRendererService::make(const fs::path& hostAppURL) {
    return make(hostAppURL, Options{});
}

std::shared_ptr<WallpaperRendererService> WallpaperRendererService::make(const fs::path& hostAppURL,
                                                                         Options options) {
    const auto extension = extensionBundle(hostAppURL);
    std::error_code error;
    // With an error code the check does not throw; a path that cannot be examined counts as
    // missing and gives null.
    if (!fs::exists(extension, error)) {
        return nullptr;
    }
    std::string requirement;
    ipc::PeerRequirement peerRequirement;
    // Both steps can fail: reading the requirement from the bundle and parsing its text. Either
    // failure ends in null before a listener exists, so no service runs without a requirement to
    // check its clients against.
    try {
        requirement = designatedRequirement(extension);
        peerRequirement = peerRequirementForText(requirement);
    } catch (const std::exception& failure) {
        AppLogger::error("The wallpaper extension's designated requirement cannot be read: " +
                         AppLogger::describe(failure));
        return nullptr;
    }
    // The parsed requirement goes to the listener, and its text goes on to create(), where
    // shouldAcceptNewConnection() checks each peer against it once more.
    auto listener =
        std::make_unique<ipc::Listener>(options.serviceName, ipc::ServiceScope::user, peerRequirement);
    auto coordinator = options.coordinator ? options.coordinator : PlayerCoordinator::shared();
    std::optional<reactive::AnyPublisher<reactive::Void>> playersChanged;
    // Stays in place when there is no coordinator. It finds no player, so acquire() answers 0 for
    // each display and creates no host.
    Lookup lookup = [](DisplayID) { return std::shared_ptr<RendererPlayer>(); };
    if (coordinator) {
        // The new value is dropped because it serves just as a signal; refreshHosts() looks the
        // players up again itself.
        playersChanged = coordinator->players.publisher().map(
            [](const PlayerCoordinator::Players&) { return reactive::Void{}; });
        // The lookup is stored in the service, so a strong capture here would keep the coordinator
        // alive as long as the service.
        std::weak_ptr<PlayerCoordinator> weak = coordinator;
        lookup = [weak](DisplayID displayID) {
            auto strong = weak.lock();
            return strong ? player(displayID, *strong) : nullptr;
        };
    } else {
        AppLogger::warning("The renderer has no player coordinator; every display is refused");
    }
    return create(std::move(listener), requirement, std::move(playersChanged), std::move(lookup),
                  std::move(options.makeHost), options.clock);
}

std::shared_ptr<WallpaperRendererService>
WallpaperRendererService::create(std::unique_ptr<ipc::Listener> listener,
                                 std::optional<std::string> clientRequirement,
                                 std::optional<reactive::AnyPublisher<reactive::Void>> playersChanged,
                                 Lookup lookup, HostFactory makeHost, core::Clock* clock) {
    // The constructor is private, so make_shared cannot reach it. The handlers are installed here
    // and not in the constructor because a weak reference to the service exists only once a
    // shared_ptr owns it.
    std::shared_ptr<WallpaperRendererService> service(new WallpaperRendererService(
        std::move(listener), std::move(clientRequirement), std::move(lookup), std::move(makeHost), clock));
    std::weak_ptr<WallpaperRendererService> weak = service;
    if (service->listener_) {
        // The service owns the listener, which holds this handler, so a strong capture would form
        // a cycle and the service would never be freed. Once the service has gone, a connection is
        // refused.
        service->listener_->setConnectionHandler([weak](const std::shared_ptr<ipc::Connection>& connection) {
            auto self = weak.lock();
            return self && self->shouldAcceptNewConnection(connection);
        });
    }
    if (playersChanged) {
        // Values may arrive on another thread, while the maps belong to the main thread. Storing
        // the subscription in cancellables_ ties it to the life of the service.
        playersChanged->receiveOn(MainExecutor::shared())
            .sink([weak](const reactive::Void&) {
                if (auto self = weak.lock()) {
                    self->refreshHosts();
                }
            })
            .store(service->cancellables_);
    }
    return service;
}

WallpaperRendererService::WallpaperRendererService(std::unique_ptr<ipc::Listener> listener,
                                                   std::optional<std::string> clientRequirement,
                                                   Lookup lookup, HostFactory makeHost, core::Clock* clock)
    : listener_(std::move(listener)), clientRequirement_(std::move(clientRequirement)),
      lookup_(std::move(lookup)), makeHost_(std::move(makeHost)), clock_(clock) {
    if (!makeHost_) {
        makeHost_ = [](DisplayID displayID, double width, double height, double scale) {
            return RemoteDisplayHost::make(displayID, width, height, scale);
        };
    }
}

WallpaperRendererService::~WallpaperRendererService() {
    if (idleTask_) {
        idleTask_->cancel();
    }
    if (listener_) {
        listener_->setConnectionHandler(nullptr);
    }
    // Hosts are shared, and a snapshot in progress may hold one, so emptying the map might not end
    // them. They are torn down explicitly.
    for (auto& [display, host] : hosts_) {
        host->teardown();
    }
}

core::Clock& WallpaperRendererService::clock() const {
    return clock_ ? *clock_ : core::defaultClock();
}

std::shared_ptr<RendererPlayer> WallpaperRendererService::player(DisplayID displayID,
                                                                 const PlayerCoordinator& coordinator) {
    for (const auto& [id, coordinated] : coordinator.players.get()) {
        // Entries without a desktop adapter, or whose adapter has no player yet, are passed over
        // because they have no screen to compare.
        auto* adapter = dynamic_cast<DesktopPlayerAdapter*>(coordinated.get());
        if (!adapter || !adapter->player()) {
            continue;
        }
        if (adapter->player()->currentScreen().displayID == displayID) {
            // Each call builds a new wrapper, so two lookups of the same player give different
            // RendererPlayer objects. Compare players by identity(), not by pointer.
            return RendererPlayer::of(adapter->player());
        }
    }
    return nullptr;
}

// --- connections ---------------------------------------------------------------------------------

bool WallpaperRendererService::shouldAcceptNewConnection(const std::shared_ptr<ipc::Connection>& connection) {
    auto peer = connection->peer();
    // A connection whose peer cannot be determined is refused in the same way as one from a
    // different effective user.
    if (!peer || peer->uid != ::geteuid()) {
        AppLogger::warning("Refused a renderer client of another user");
        return false;
    }
    if (clientRequirement_) {
        std::optional<std::string> refusal;
        try {
            // check() yields the reason for a refusal, or nothing when the peer satisfies the
            // requirement. An exception is turned into a reason as well, so a check that cannot be
            // carried out refuses the connection.
            refusal = peerRequirementForText(*clientRequirement_).check(*peer);
        } catch (const std::exception& failure) {
            refusal = AppLogger::describe(failure);
        }
        if (refusal) {
            AppLogger::warning("Refused renderer client " + std::to_string(peer->pid) + ": " + *refusal);
            return false;
        }
    }
    auto session = std::make_shared<WallpaperRendererSession>(weak_from_this());
    exportWallpaperRendererProtocol(*connection, session);
    // The handler holds the session strongly. The service's maps are keyed by the session's raw
    // address, so the object must outlive its entries, which sessionClosed() removes; otherwise a
    // new session could be given the same address and inherit them.
    connection->setInvalidationHandler([session] {
        MainExecutor::shared().post([session] {
            if (auto service = session->service.lock()) {
                service->sessionClosed(session);
            }
        });
    });
    std::weak_ptr<WallpaperRendererService> weak = weak_from_this();
    // Posted before resume() lets requests in, so the opening is queued ahead of the session's own
    // tasks and of its closing.
    MainExecutor::shared().post([weak] {
        if (auto self = weak.lock()) {
            self->sessionOpened();
        }
    });
    connection->resume();
    return true;
}

void WallpaperRendererService::sessionOpened() {
    ++sessionCount_;
    // A session that arrives during the idle delay calls off the pending exit. The handle is
    // cleared too, because hasPendingIdleCheck() looks at whether it is set.
    if (idleTask_) {
        idleTask_->cancel();
        idleTask_.reset();
    }
    if (onSessionOpened) {
        onSessionOpened();
    }
}

void WallpaperRendererService::sessionClosed(const std::shared_ptr<WallpaperRendererSession>& session) {
    session->closed_ = true;
    bool held = false;
    // Must run before releaseAll(), which would clear the ownership this looks for.
    for (const auto& [display, owners] : owners_) {
        held = held || owners.count(session.get()) != 0;
    }
    // The erase comes first in the condition, so the record goes whatever the outcome. A session
    // that acquired display 1 and released it gives 1 and not held: stopped. One closed while
    // still holding display 1 is lost, and so is one that never received a context, as its erase
    // gives 0.
    const auto end = haveHeld_.erase(session.get()) != 0 && !held ? SessionEnd::stopped : SessionEnd::lost;
    releaseAll(session.get());
    sessionCount_ = std::max(0, sessionCount_ - 1);
    scheduleIdleCheck();
    if (onSessionClosed) {
        onSessionClosed(end);
    }
}

void WallpaperRendererService::scheduleIdleCheck() {
    // Nothing is armed while onIdle is empty. For a timeout before the first session, set onIdle
    // and then call this method, since otherwise it runs only when a session closes.
    if (sessionCount_ != 0 || !onIdle) {
        return;
    }
    if (idleTask_) {
        idleTask_->cancel();
    }
    std::weak_ptr<WallpaperRendererService> weak = weak_from_this();
    // Copied so that the log line names the delay that was really waited, even if idleDelay
    // changes in the meantime.
    const auto delay = idleDelay;
    idleTask_ = core::postAfter(
        MainExecutor::shared(), delay,
        [weak, delay] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Cleared before onIdle runs, so the callback sees no pending check and may schedule
            // another.
            self->idleTask_.reset();
            // Tested again because a session may have opened, or the hook may have been removed,
            // since the timer was started.
            if (self->sessionCount_ != 0 || !self->onIdle) {
                return;
            }
            AppLogger::info("No wallpaper extension connected for " + secondsText(delay) +
                            " seconds; the renderer exits");
            self->onIdle();
        },
        clock());
}

// --- displays ------------------------------------------------------------------------------------

std::shared_ptr<RendererPlayer> WallpaperRendererService::playerOf(const RemoteDisplayHost& host) {
    // Gives null when the host has no player attached, or one that is a HostedPlayer without being
    // a RendererPlayer; callers have to test for it.
    return std::dynamic_pointer_cast<RendererPlayer>(host.player());
}

std::uint32_t WallpaperRendererService::acquire(DisplayID displayID, double width, double height,
                                                double scale, bool isPreview, SessionID session) {
    if (isPreview) {
        return 0;
    }
    if (!isUsableSize(width) || !isUsableSize(height) || !isUsableSize(scale)) {
        return 0;
    }
    if (!fitsASurface(width, height, scale)) {
        AppLogger::error("Refusing to acquire display " + std::to_string(displayID) + " at " +
                         std::to_string(width) + " x " + std::to_string(height) + " points, scale " +
                         std::to_string(scale) + ": more than " +
                         std::to_string(platform::graphics::shared_surface::maxSide) + " pixels a side");
        return 0;
    }
    // Asked before anything is created, so a display without a player leaves no host and no
    // ownership record behind.
    if (!lookup_ || !lookup_(displayID)) {
        return 0;
    }
    std::shared_ptr<RemoteDisplayHost> host;
    if (auto found = hosts_.find(displayID); found != hosts_.end()) {
        host = found->second;
        // Owners of one display share its host, so the size of the latest acquire applies to all
        // of them.
        host->resize(width, height, scale);
    } else {
        host = makeHost_(displayID, width, height, scale);
        if (!host) {
            return 0;
        }
        hosts_[displayID] = host;
    }
    owners_[displayID].insert(session);
    host->attach(std::shared_ptr<HostedPlayer>(lookup_(displayID)));
    // The player just attached may not know the state that earlier owners reported, so the
    // combined state is handed over at once.
    applyPresentation(displayID);
    if (host->contextID() != 0) {
        haveHeld_.insert(session);
    }
    return host->contextID();
}

void WallpaperRendererService::update(DisplayID displayID, const std::string& mode,
                                      const std::string& activity, const std::string& appearance,
                                      SessionID session) {
    auto owners = owners_.find(displayID);
    // Only owners may report a state. This keeps the sessions in suspendedBy_, modeBy_ and
    // appearanceBy_ a subset of the owners, on which the release of a display relies.
    if (owners == owners_.end() || owners->second.count(session) == 0) {
        return;
    }
    if (activity == "suspended") {
        // Just the exact text "suspended" marks the session; any other activity takes the mark
        // away.
        suspendedBy_[displayID].insert(session);
    } else if (auto suspended = suspendedBy_.find(displayID); suspended != suspendedBy_.end()) {
        suspended->second.erase(session);
    }
    modeBy_[displayID][session] = mode;
    appearanceBy_[displayID][session] = appearance;
    applyPresentation(displayID);
}

void WallpaperRendererService::applyPresentation(DisplayID displayID) {
    const auto owners = owners_.find(displayID);
    const auto suspendedSet = suspendedBy_.find(displayID);
    // The player is suspended only if there is an owner and each owner is suspended. With owners A
    // and B and just A suspended, the loop stops at B and the display keeps playing.
    bool suspended = owners != owners_.end() && !owners->second.empty();
    if (suspended) {
        for (SessionID owner : owners->second) {
            if (suspendedSet == suspendedBy_.end() || suspendedSet->second.count(owner) == 0) {
                suspended = false;
                break;
            }
        }
    }

    std::shared_ptr<RendererPlayer> player;
    if (auto host = hosts_.find(displayID); host != hosts_.end()) {
        player = playerOf(*host->second);
    }
    // Acting only on a change keeps repeated updates from disturbing playback. The suspended flag,
    // and on resuming the request for verification, are set before updatePausedState() so that it
    // runs with the new values in place.
    if (player && !player->isDestroyed() && player->isHostSuspended() != suspended) {
        player->setHostSuspended(suspended);
        if (!suspended) {
            player->setNeedsPlaybackVerification();
        }
        player->updatePausedState(false);
    }

    // One session in "locked" outweighs any in "idle", and "idle" outweighs the rest. With A in
    // "idle" and B in "locked" the state is "locked".
    std::string state = "default";
    std::optional<std::string> appearance;
    if (auto modes = modeBy_.find(displayID); modes != modeBy_.end()) {
        auto any = [&](const char* wanted) {
            return std::any_of(modes->second.begin(), modes->second.end(),
                               [&](const auto& entry) { return entry.second == wanted; });
        };
        if (any("locked")) {
            state = "locked";
        } else if (any("idle")) {
            state = "idle";
        }
        const auto appearances = appearanceBy_.find(displayID);
        // The appearance comes from the first session whose mode is the chosen state, so an idle
        // session cannot colour a locked display. The map is ordered by session address, so which
        // of two locked sessions comes first is not fixed. If no mode equals the state, as with an
        // unknown text that falls back to "default", the appearance stays empty.
        for (const auto& [owner, mode] : modes->second) {
            if (mode != state) {
                continue;
            }
            if (appearances != appearanceBy_.end()) {
                if (auto found = appearances->second.find(owner); found != appearances->second.end()) {
                    appearance = found->second;
                }
            }
            break;
        }
    }
    if (player) {
        player->setHostPresentation(state, appearance);
    }
}

void WallpaperRendererService::release(DisplayID displayID, SessionID session) {
    auto owners = owners_.find(displayID);
    if (owners != owners_.end()) {
        owners->second.erase(session);
    }
    if (auto suspended = suspendedBy_.find(displayID); suspended != suspendedBy_.end()) {
        suspended->second.erase(session);
    }
    if (auto modes = modeBy_.find(displayID); modes != modeBy_.end()) {
        modes->second.erase(session);
    }
    if (auto appearances = appearanceBy_.find(displayID); appearances != appearanceBy_.end()) {
        appearances->second.erase(session);
    }
    // Other owners remain, so the host stays, but the state is worked out again. If A was "locked"
    // and leaves while B is "idle", the display goes to "idle".
    if (owners != owners_.end() && !owners->second.empty()) {
        applyPresentation(displayID);
        return;
    }
    owners_.erase(displayID);
    suspendedBy_.erase(displayID);
    modeBy_.erase(displayID);
    appearanceBy_.erase(displayID);
    if (auto host = hosts_.find(displayID); host != hosts_.end()) {
        // Taken out of the map before the teardown, so code that runs during it no longer finds
        // the display, while this reference keeps the host alive until it is done.
        auto removed = std::move(host->second);
        hosts_.erase(host);
        removed->teardown();
    }
}

void WallpaperRendererService::releaseAll(SessionID session) {
    // The displays are collected first because release() can erase entries of owners_, which would
    // invalidate the iterator of a loop running over it.
    std::vector<DisplayID> held;
    for (const auto& [display, owners] : owners_) {
        if (owners.count(session) != 0) {
            held.push_back(display);
        }
    }
    for (DisplayID display : held) {
        release(display, session);
    }
}

void WallpaperRendererService::hostDidWake() {
    for (const auto& [display, host] : hosts_) {
        auto player = playerOf(*host);
        if (player && !player->isDestroyed()) {
            // Set before updatePausedState(), as in applyPresentation(), but here for each live
            // player and without a change of its suspended state.
            player->setNeedsPlaybackVerification();
            player->updatePausedState(false);
        }
    }
}

void WallpaperRendererService::refreshHosts() {
    // The keys are copied and each host is looked up again, so the loop stays valid even if
    // attaching a player leads to a display being released.
    std::vector<DisplayID> displays;
    for (const auto& [display, host] : hosts_) {
        displays.push_back(display);
    }
    for (DisplayID display : displays) {
        auto host = hosts_.find(display);
        if (host == hosts_.end()) {
            continue;
        }
        // A display whose player has gone gets null and keeps its host and owners, so a later
        // player for the same display is picked up here without a new acquire.
        host->second->attach(std::shared_ptr<HostedPlayer>(lookup_ ? lookup_(display) : nullptr));
        applyPresentation(display);
    }
}

std::optional<ipc::Message> WallpaperRendererService::contextSurfaces(DisplayID displayID) const {
    auto host = hosts_.find(displayID);
    // The absence of a host and a host without a context are answered alike, with no message.
    if (host == hosts_.end() || !host->second->context()) {
        return std::nullopt;
    }
    return host->second->context()->exportMessage();
}

core::Task<WallpaperRendererService::SnapshotSurface>
WallpaperRendererService::snapshot(DisplayID displayID) {
    auto found = hosts_.find(displayID);
    if (found == hosts_.end()) {
        co_return nullptr;
    }
    // Values taken now: the display may be released while the capture runs.
    std::shared_ptr<RemoteDisplayHost> host = found->second;
    // The player's own picture is preferred. Without a player, or when it has no image to give,
    // the frame is grabbed from the host instead. After the first wait just locals and static
    // members are used, since the session has let go of the service by then.
    if (auto player = playerOf(*host)) {
        if (auto image = co_await player->snapshotImage(snapshotLimit, snapshotLimit)) {
            co_return ioSurface(*image);
        }
    }
    auto frame = co_await host->grabFrame(snapshotLimit, snapshotLimit);
    co_return frame ? ioSurface(*frame) : nullptr;
}

WallpaperRendererService::SnapshotSurface WallpaperRendererService::ioSurface(const graphics::Image& image) {
    if (image.width() <= 0 || image.height() <= 0) {
        return nullptr;
    }
    // A surface that cannot be made is logged and answered with null, so the failure does not
    // escape into the snapshot coroutine and the caller still gets its reply.
    try {
        return SnapshotSurface(graphics::SharedSurfaceWriter::holding(image));
    } catch (const std::exception& failure) {
        AppLogger::info(std::string("No snapshot surface: ") + failure.what());
        return nullptr;
    }
}

} // namespace marivolt::wallpaper
