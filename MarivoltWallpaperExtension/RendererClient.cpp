/*
 * Keeps hosted wallpapers supplied with renderer contexts over one IPC connection and falls back
 * to their stills when the connection or a context fails. An acquire leaves through RendererProxy
 * as a message; its reply arrives on the connection's queue, is posted to the main thread, checked
 * against the hosted wallpapers and ends in acquireReplied, which attaches the context or plans a
 * retry. Drops take the same route into handleDrop, which clears the shared connection and plans
 * reconnectAll. Posted jobs hold the client's alive_ flag weakly and check it when they run, since
 * the client may be gone by then.
 */
#include "MarivoltWallpaperExtension/RendererClient.hpp"

#include "MarivoltWallpaperExtension/ExtensionNames.hpp"
#include "MarivoltWallpaperExtension/ExtensionPrincipal.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/ipc/IpcError.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <set>

namespace marivolt::extension {

namespace core = platform::core;
namespace graphics = platform::graphics;
namespace ipc = platform::ipc;
using core::MainExecutor;
using platform::foundation::PropertyList;

namespace {

// Arguments are positional: their order has to follow the parts of the selector, so acquire's list
// runs display ID, width, height, scale, isPreview.
ipc::Message call(const char* method, PropertyList::Array arguments) {
    ipc::Message message;
    message.body["method"] = method;
    message.body["arguments"] = std::move(arguments);
    return message;
}

// sendPlain and acquire pass this directly as their error handler; snapshot calls it and then also
// answers its waiting caller.
void logFailure(const ipc::IpcError& error) {
    extensionLog("renderer message failed: " + error.localizedDescription());
}

// Plain messages go as requests too, so that a failure is seen and logged; their empty answer
// is dropped.
void sendPlain(const std::shared_ptr<ipc::Connection>& connection, ipc::Message message) {
    connection->sendWithReply(
        std::move(message), [](ipc::Message) {}, logFailure);
}

// Matches by address, not by identifier, so a wallpaper that took over an identifier does not pass
// for the old one. Replies and retries need this besides their weak pointer, which still locks
// when something else keeps a removed wallpaper alive.
bool isRegistered(const HostedWallpaper* wallpaper) {
    for (const auto& [identifier, registered] : hostedWallpapers()) {
        if (registered.get() == wallpaper) {
            return true;
        }
    }
    return false;
}

core::Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(value));
}

// The picture of a snapshot reply copied into a surface of our own; none for {} or a surface
// that does not read.
Surface surfaceOfReply(const ipc::Message& reply) {
    const auto* result = reply.find("result");
    const auto* dictionary = result ? result->dictionary() : nullptr;
    if (!dictionary) {
        return nullptr;
    }
    auto index = dictionary->find("surface");
    if (index == dictionary->end() || !index->second.integer()) {
        return nullptr;
    }
    // The integer is an index into the descriptors that came with the message, not a descriptor
    // itself. Index 0 with one descriptor passes; index 0 with none, or a negative index, gives no
    // picture.
    auto at = *index->second.integer();
    if (at < 0 || std::size_t(at) >= reply.descriptors.size()) {
        return nullptr;
    }
    // An exception from reading or copying the frame ends here as a null surface, so the snapshot
    // callback is still called and its caller does not have to wait for the time-out.
    try {
        graphics::SharedSurfaceReader reader(reply.descriptors[std::size_t(at)].get());
        graphics::SharedSurfaceReader::Frame frame;
        if (reader.read(frame) != graphics::SharedSurfaceReader::Outcome::frame || frame.image.isEmpty()) {
            return nullptr;
        }
        return Surface(graphics::SharedSurfaceWriter::holding(frame.image));
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

// ---- RendererProxy ---------------------------------------------------------------------------

void RendererProxy::acquire(std::uint32_t displayID, double width, double height, double scale,
                            bool isPreview, std::function<void(std::uint32_t, ipc::Message)> reply) {
    PropertyList::Array arguments;
    // Widened to a signed 64-bit integer, which holds the full unsigned 32-bit range, so a large
    // display ID does not turn negative.
    arguments.emplace_back(std::int64_t(displayID));
    arguments.emplace_back(width);
    arguments.emplace_back(height);
    arguments.emplace_back(scale);
    arguments.emplace_back(isPreview);
    connection_->sendWithReply(
        call(WallpaperRendererProtocol::acquireSelector, std::move(arguments)),
        [reply = std::move(reply)](ipc::Message message) {
            const auto* value = message.find("result");
            auto context = value ? value->integer() : std::nullopt;
            // The ID arrives as a 64-bit integer and must fit 32 bits: 4294967295 passes, while
            // 4294967296 would be cut to 0 by the cast below and look like a refusal. Zero itself
            // is passed on, because acquireReplied handles refusals. A reply that fails this check
            // is logged and the callback is not called.
            if (!context || *context < 0 ||
                *context > std::int64_t(std::numeric_limits<std::uint32_t>::max())) {
                extensionLog("renderer message failed: the acquire reply carries no context");
                return;
            }
            reply(std::uint32_t(*context), std::move(message));
        },
        logFailure);
}

void RendererProxy::update(std::uint32_t displayID, const std::string& mode, const std::string& activity,
                           const std::string& appearance) {
    sendPlain(connection_, call(WallpaperRendererProtocol::updateSelector,
                                {PropertyList(std::int64_t(displayID)), mode, activity, appearance}));
}

void RendererProxy::release(std::uint32_t displayID) {
    sendPlain(connection_,
              call(WallpaperRendererProtocol::releaseSelector, {PropertyList(std::int64_t(displayID))}));
}

void RendererProxy::snapshot(std::uint32_t displayID, std::function<void(Surface)> reply) {
    // Both the reply and the failure handler need the callback, and moving it into one would leave
    // the other empty, so they share it.
    auto shared = std::make_shared<std::function<void(Surface)>>(std::move(reply));
    connection_->sendWithReply(
        call(WallpaperRendererProtocol::snapshotSelector, {PropertyList(std::int64_t(displayID))}),
        [shared](ipc::Message message) { (*shared)(surfaceOfReply(message)); },
        [shared](const ipc::IpcError& error) {
            logFailure(error);
            (*shared)(nullptr);
        });
}

void RendererProxy::hostDidWake() {
    sendPlain(connection_, call(WallpaperRendererProtocol::hostDidWakeSelector, {}));
}

// ---- OnceContinuation ------------------------------------------------------------------------

bool OnceContinuation::resume(Surface surface) {
    std::optional<core::Continuation<Surface>> taken;
    {
        // Swapping with an empty optional takes the continuation and marks it used in one step, so
        // when the reply and the time-out race, only one of them finds it.
        std::lock_guard guard(lock_);
        taken.swap(continuation_);
    }
    if (!taken) {
        return false;
    }
    // Runs after the lock is released, because the waiting code may continue from inside this
    // call.
    taken->resume(std::move(surface));
    return true;
}

// ---- RendererClient --------------------------------------------------------------------------

RendererClient& RendererClient::shared() {
    // Allocated and never deleted, so its destructor does not run during process exit, when
    // callbacks could still arrive.
    static RendererClient& client = *new RendererClient();
    return client;
}

RendererClient::RendererClient() : RendererClient(Environment{}) {}

// Fills in the service name and the factory when they are left empty; a missing clock is resolved
// at each use by clock(). A factory passed in is called with the resolved service name.
RendererClient::RendererClient(Environment environment) : environment_(std::move(environment)) {
    if (environment_.serviceName.empty()) {
        environment_.serviceName = rendererServiceName();
    }
    if (!environment_.makeConnection) {
        environment_.makeConnection = [](const std::string& service) {
            return ipc::Connection::toService(service, ipc::ServiceScope::user);
        };
    }
}

RendererClient::~RendererClient() {
    *alive_ = false;
    // Delayed jobs are cancelled first. The handlers are then emptied before invalidate(), so that
    // closing the connection is not reported as a drop, and the imported contexts leave the shared
    // table last.
    reconnectTask_.cancel();
    for (auto& [wallpaper, job] : pendingRetries_) {
        job.cancel();
    }
    for (auto& [display, job] : pendingReleases_) {
        job.cancel();
    }
    if (connection_) {
        connection_->setInterruptionHandler({});
        connection_->setInvalidationHandler({});
        connection_->invalidate();
    }
    forgetImportedContexts();
}

core::Clock& RendererClient::clock() const {
    return environment_.clock ? *environment_.clock : core::continuousClock();
}

std::shared_ptr<ipc::Connection> RendererClient::openConnection() {
    auto connection = environment_.makeConnection(environment_.serviceName);
    if (!connection) {
        return nullptr;
    }
    // The handlers are stored in the connection, so a strong pointer captured in them would make
    // it keep itself alive.
    std::weak_ptr<ipc::Connection> weak = connection;
    std::weak_ptr<bool> alive = alive_;
    auto report = [this, weak, alive](std::string reason) {
        // Handlers run on the connection's queue, while handleDrop changes main-thread state, so
        // the report is only posted. The connection is locked again there so that handleDrop can
        // compare it with the current one.
        MainExecutor::shared().post([this, weak, alive, reason] {
            auto reporting = weak.lock();
            if (!alive.lock() || !reporting) {
                return;
            }
            handleDrop(reporting, reason);
        });
    };
    // Both handlers are set before resume(), so a drop straight after it is still reported.
    // Because the report is a posted job, it cannot run on the main thread before connection_ is
    // set below.
    connection->setInterruptionHandler([report] { report("renderer_interrupted"); });
    connection->setInvalidationHandler([report] { report("renderer_invalidated"); });
    connection->resume();
    connection_ = connection;
    extensionLog("renderer: connecting to " + environment_.serviceName);
    return connection;
}

void RendererClient::connect() {
    // This refusal is what makes proxy() come back empty after a give-up. The acquire overload
    // without an attempt number clears the flag.
    if (gaveUp_) {
        return;
    }
    openConnection();
}

std::optional<RendererProxy> RendererClient::proxy() {
    if (!connection_) {
        connect();
    }
    if (!connection_) {
        return std::nullopt;
    }
    return RendererProxy(connection_);
}

void RendererClient::acquire(const std::shared_ptr<HostedWallpaper>& wallpaper) {
    // Has to be cleared before sendAcquire asks for a proxy, or connect() would refuse. It is
    // cleared even for display 0, for which no message is sent.
    gaveUp_ = false;
    auto display = wallpaper->info.displayID;
    // A waiting release is withdrawn before the new request goes out, so the renderer does not get
    // that release after the acquire.
    if (auto pending = pendingReleases_.find(display); pending != pendingReleases_.end()) {
        pending->second.cancel();
        pendingReleases_.erase(pending);
    }
    if (display != 0) {
        sendAcquire(wallpaper, 0);
    }
}

// Leaves gaveUp_ alone, unlike the overload above: a retry that fires after a give-up gets no
// proxy, sends nothing and ends its chain.
void RendererClient::acquire(const std::shared_ptr<HostedWallpaper>& wallpaper, int attempt) {
    if (wallpaper->info.displayID != 0) {
        sendAcquire(wallpaper, attempt);
    }
}

void RendererClient::sendAcquire(const std::shared_ptr<HostedWallpaper>& wallpaper, int attempt) {
    auto renderer = proxy();
    if (!renderer) {
        return;
    }
    const auto& info = wallpaper->info;
    std::weak_ptr<HostedWallpaper> weak = wallpaper;
    std::weak_ptr<bool> alive = alive_;
    renderer->acquire(info.displayID, info.size.width, info.size.height, info.scale, info.isPreview,
                      [this, weak, alive, attempt](std::uint32_t contextId, ipc::Message reply) {
                          // The reply is moved into shared storage so that the posted job can
                          // carry it, with its descriptors, without copying it.
                          auto message = std::make_shared<ipc::Message>(std::move(reply));
                          MainExecutor::shared().post([this, weak, alive, attempt, contextId, message] {
                              auto target = weak.lock();
                              if (!alive.lock() || !target || !isRegistered(target.get())) {
                                  return;
                              }
                              std::uint32_t shown = contextId;
                              // Without surfaces that read there is nothing to show, so the
                              // context is treated as refused, and acquireReplied detaches the
                              // wallpaper and plans a retry unless it is a preview.
                              if (shown != 0 && !importContexts(*message)) {
                                  extensionLog("renderer: context " + std::to_string(shown) +
                                               " came without a surface that reads");
                                  shown = 0;
                              }
                              acquireReplied(target, shown, attempt);
                          });
                      });
}

bool RendererClient::importContexts(const ipc::Message& reply) {
    auto& table = platform::ui::RemoteLayerContexts::shared();
    const auto* root = reply.find("root");
    auto rootId = root ? root->integer() : std::nullopt;
    // Asked before the import, after which the table would hold the context in either case. A
    // context that was already there is not recorded as this client's, so forgetImportedContexts
    // leaves it alone.
    bool known = rootId && table.contains(std::uint32_t(*rootId));
    auto imported = table.importContexts(reply);
    if (!imported) {
        return false;
    }
    if (!known &&
        std::find(importedContexts_.begin(), importedContexts_.end(), *imported) == importedContexts_.end()) {
        importedContexts_.push_back(*imported);
    }
    return true;
}

void RendererClient::forgetImportedContexts() {
    auto& table = platform::ui::RemoteLayerContexts::shared();
    for (auto context : importedContexts_) {
        table.remove(context);
    }
    importedContexts_.clear();
}

// A nonzero context is attached and resets the reconnect back-off; zero detaches the wallpaper
// and, unless it is a preview, plans the next attempt. Both outcomes send the display's
// presentation to the renderer.
void RendererClient::acquireReplied(const std::shared_ptr<HostedWallpaper>& wallpaper,
                                    std::uint32_t contextId, int attempt) {
    if (!isRegistered(wallpaper.get())) {
        return;
    }
    auto display = wallpaper->info.displayID;
    if (contextId != 0) {
        retryDelay_ = initialRetryDelay;
        // Compared before attachRenderer hands the host the new ID; afterwards the difference
        // could no longer be seen.
        const bool changed = wallpaper->rendererHost()->contextId() != contextId;
        wallpaper->attachRenderer(contextId);
        // The system was sent the wallpaper's context with the acquire's reply, before any
        // renderer context was attached to it: it gets the renderer's context only this way.
        if (changed) {
            exportToHosts(*wallpaper);
        }
        sendUpdate(display);
        return;
    }
    wallpaper->attachRenderer(0);
    sendUpdate(display);
    if (wallpaper->info.isPreview) {
        return;
    }
    int next = attempt + 1;
    // Attempts count from 0, so next reaches 7 after seven refusals in a row, with 0.5 + 1 + 2 + 4
    // + 8 + 8 = 23.5 seconds of delays between them. The equality test records the marker once per
    // chain, while the retries go on.
    if (next == noPlayerMarkerAttempt) {
        recordHealthMarker("acquire_failed", "renderer_no_player");
    }
    scheduleRetry(wallpaper, next);
}

void RendererClient::scheduleRetry(const std::shared_ptr<HostedWallpaper>& wallpaper, int attempt) {
    // The raw pointer serves only as a map key and is not dereferenced; the job reaches the
    // wallpaper through the weak pointer.
    const HostedWallpaper* key = wallpaper.get();
    if (auto pending = pendingRetries_.find(key); pending != pendingRetries_.end()) {
        pending->second.cancel();
    }
    // Attempt 1 waits 0.5 seconds, 2 waits 1, 3 waits 2, 4 waits 4 and 5 waits 8; attempt 6 would
    // give 16 and is capped at 8. This delay is separate from retryDelay_, which spaces
    // reconnects.
    double delay = std::min(initialRetryDelay * std::pow(2.0, attempt - 1), maximumRetryDelay);
    std::weak_ptr<HostedWallpaper> weak = wallpaper;
    std::weak_ptr<bool> alive = alive_;
    // The job has to look at its own handle, which exists only once postAfter returns, so both
    // share a holder that is filled in afterwards.
    auto job = std::make_shared<core::WorkHandle>();
    *job = core::postAfter(
        MainExecutor::shared(), seconds(delay),
        [this, weak, alive, key, attempt, job] {
            if (!alive.lock() || job->isCancelled()) {
                return;
            }
            // Removes the map entry only if it is still this job's; a newer retry under the same
            // key must stay cancellable.
            if (auto own = pendingRetries_.find(key);
                own != pendingRetries_.end() && own->second.state() == job->state()) {
                pendingRetries_.erase(own);
            }
            auto target = weak.lock();
            if (target && isRegistered(target.get())) {
                acquire(target, attempt);
            }
        },
        clock());
    pendingRetries_[key] = *job;
}

void RendererClient::sendUpdate(std::uint32_t displayID) {
    // Returns without a connection instead of letting proxy() open one; the display's state is
    // sent again when an acquire is answered.
    if (displayID == 0 || !connection_) {
        return;
    }
    std::vector<const HostedWallpaper*> shown;
    for (const auto& [identifier, wallpaper] : hostedWallpapers()) {
        if (wallpaper->info.displayID == displayID && !wallpaper->info.isPreview) {
            shown.push_back(wallpaper.get());
        }
    }
    // Needed before the folding below: all_of over an empty list is true, and front() needs an
    // element.
    if (shown.empty()) {
        return;
    }
    // One suspended wallpaper does not suspend the display; the renderer hears "suspended" only
    // when all the non-preview ones on it are.
    bool allSuspended = std::all_of(shown.begin(), shown.end(),
                                    [](const HostedWallpaper* w) { return w->info.activity == "suspended"; });
    auto anyMode = [&shown](const char* mode) {
        return std::any_of(shown.begin(), shown.end(),
                           [mode](const HostedWallpaper* w) { return w->info.mode == mode; });
    };
    // "locked" outranks "idle", which outranks "default". With one wallpaper in default and one in
    // idle, the display is sent as idle with the idle one's appearance.
    std::string mode = anyMode("locked") ? "locked" : anyMode("idle") ? "idle" : "default";
    // Stays in use when no wallpaper has exactly the chosen mode, which can happen when "default"
    // was reached because neither of the other two matched.
    std::string appearance = shown.front()->info.appearance;
    for (const auto* wallpaper : shown) {
        if (wallpaper->info.mode == mode) {
            appearance = wallpaper->info.appearance;
            break;
        }
    }
    if (auto renderer = proxy()) {
        renderer->update(displayID, mode, allSuspended ? "suspended" : "active", appearance);
    }
}

void RendererClient::releaseAllNow() {
    // A set, so a display that is both waiting for release and still hosted gets one release
    // message.
    std::set<std::uint32_t> displays;
    for (auto& [display, pending] : pendingReleases_) {
        pending.cancel();
        displays.insert(display);
    }
    pendingReleases_.clear();
    for (const auto& [identifier, wallpaper] : hostedWallpapers()) {
        if (!wallpaper->info.isPreview && wallpaper->info.displayID != 0) {
            displays.insert(wallpaper->info.displayID);
        }
    }
    if (!connection_ || connection_->isInvalidated()) {
        return;
    }
    // Built on the existing connection rather than through proxy(), which could open a new one.
    RendererProxy renderer(connection_);
    for (auto display : displays) {
        renderer.release(display);
    }
}

void RendererClient::scheduleRelease(std::uint32_t displayID) {
    if (displayID == 0 || !connection_) {
        return;
    }
    // Wallpapers that remain on the display may now add up to a different mode or activity, so the
    // renderer is told at once; if none remain, this sends nothing.
    sendUpdate(displayID);
    // Scheduling again restarts the one-second wait instead of adding a second release.
    if (auto pending = pendingReleases_.find(displayID); pending != pendingReleases_.end()) {
        pending->second.cancel();
    }
    std::weak_ptr<bool> alive = alive_;
    auto job = std::make_shared<core::WorkHandle>();
    *job = core::postAfter(
        MainExecutor::shared(), std::chrono::seconds(1),
        [this, alive, displayID, job] {
            if (!alive.lock() || job->isCancelled()) {
                return;
            }
            if (auto own = pendingReleases_.find(displayID);
                own != pendingReleases_.end() && own->second.state() == job->state()) {
                pendingReleases_.erase(own);
            }
            // Checked before proxy(), which would otherwise open a connection just to send a
            // release.
            if (!connection_) {
                return;
            }
            // The display may have gained a wallpaper during the wait. Previews do not count and
            // do not hold the release back.
            for (const auto& [identifier, wallpaper] : hostedWallpapers()) {
                if (wallpaper->info.displayID == displayID && !wallpaper->info.isPreview) {
                    return;
                }
            }
            if (auto renderer = proxy()) {
                renderer->release(displayID);
            }
        },
        clock());
    pendingReleases_[displayID] = *job;
}

void RendererClient::rebindAll() {
    for (const auto& [identifier, wallpaper] : hostedWallpapers()) {
        auto& host = wallpaper->rendererHost();
        auto old = host->contextId();
        // Nothing is attached, so there is nothing to renew; such a wallpaper stays on its still.
        if (old == 0) {
            continue;
        }
        host->setContextId(0);
        host->setHidden(true);
        // Publish the detached tree before attaching again, so the host reconnects to the context.
        if (wallpaper->context()) {
            wallpaper->context()->publishIfChanged();
        }
        wallpaper->attachRenderer(old);
    }
}

void RendererClient::hostDidWake() {
    if (connection_) {
        RendererProxy(connection_).hostDidWake();
    }
}

core::Task<Surface> RendererClient::snapshot(std::uint32_t displayID, Clock::Duration timeout) {
    if (displayID == 0 || !connection_) {
        co_return nullptr;
    }
    auto renderer = proxy();
    if (!renderer) {
        co_return nullptr;
    }
    // Taken here so that the body holds the clock itself and not the client.
    auto& timerClock = clock();
    auto body = [renderer, displayID, timeout,
                 &timerClock](core::Continuation<Surface> continuation) mutable {
        auto once = std::make_shared<OnceContinuation>(std::move(continuation));
        renderer->snapshot(displayID, [once](Surface surface) { once->resume(std::move(surface)); });
        // The timer is not cancelled when the reply comes first; it fires later, finds the
        // continuation taken and does nothing. A reply after the time-out is dropped in the same
        // way.
        core::postAfter(
            MainExecutor::shared(), timeout, [once] { once->resume(nullptr); }, timerClock);
    };
    try {
        co_return co_await core::withContinuation<Surface>(body);
    } catch (const core::BrokenContinuationError&) {
        co_return nullptr;
    }
}

void RendererClient::handleDrop(const std::shared_ptr<ipc::Connection>& connection,
                                const std::string& reason) {
    // One connection can report both an interruption and an invalidation. The first report
    // replaces or clears connection_, so the second no longer matches and is not counted as
    // another drop.
    if (!connection_ || connection_ != connection) {
        return;
    }
    recordHealthMarker(reason, reason == "renderer_interrupted" ? "xpc_interrupted" : "xpc_invalidated");

    // Detached from the client first, then silenced, then closed: with the handlers empty,
    // invalidate() does not report this connection again.
    auto old = std::move(connection_);
    connection_.reset();
    old->setInterruptionHandler({});
    old->setInvalidationHandler({});
    old->invalidate();
    extensionLog("renderer: connection dropped; showing stills");

    // Hosts let go of their contexts before forgetImportedContexts removes those from the shared
    // table.
    for (const auto& [identifier, wallpaper] : hostedWallpapers()) {
        wallpaper->rendererHost()->setContextId(0);
        wallpaper->rendererHost()->setHidden(true);
    }
    forgetImportedContexts();

    auto now = clock().wallNow();
    // A drop exactly 300 seconds old no longer counts. With drops at 0, 100 and 299 seconds the
    // third gives up; with the last at 300 only two remain and a reconnect is planned.
    std::erase_if(recentDrops_,
                  [now](Clock::WallTime date) { return now - date >= std::chrono::seconds(300); });
    recentDrops_.push_back(now);

    if (recentDrops_.size() < 3) {
        // The first drop waits 0.5 seconds and leaves 1.0 for the next one, up to 8. An attached
        // context sets it back to 0.5.
        double delay = retryDelay_;
        retryDelay_ = std::min(2 * delay, maximumRetryDelay);
        reconnectTask_.cancel();
        std::weak_ptr<bool> alive = alive_;
        auto job = std::make_shared<core::WorkHandle>();
        *job = core::postAfter(
            MainExecutor::shared(), seconds(delay),
            [this, alive, job] {
                if (!alive.lock() || job->isCancelled()) {
                    return;
                }
                // Clears the handle only if it is still this job's, so that hasReconnectTask()
                // turns false before the reconnect starts.
                if (reconnectTask_.state() == job->state()) {
                    reconnectTask_ = {};
                }
                reconnectAll();
            },
            clock());
        reconnectTask_ = *job;
        return;
    }
    gaveUp_ = true;
    extensionLog("renderer: 3 drops in 5 minutes; staying on stills until the next acquire");
    recordHealthMarker("renderer_gave_up", "three_drops_in_five_minutes");
}

void RendererClient::reconnectAll() {
    // A copy: a reply job cannot run inside this loop, but a connection's set-up may log.
    std::vector<std::shared_ptr<HostedWallpaper>> wallpapers;
    for (const auto& [identifier, wallpaper] : hostedWallpapers()) {
        wallpapers.push_back(wallpaper);
    }
    for (const auto& wallpaper : wallpapers) {
        if (wallpaper->info.displayID == 0) {
            continue;
        }
        // The first wallpaper with a display opens the connection and the later ones use it. A
        // retry may have opened one before this job ran, and then that one is kept.
        if (!connection_ && !gaveUp_) {
            openConnection();
        }
        if (!connection_) {
            continue;
        }
        sendAcquire(wallpaper, 0);
    }
}

} // namespace marivolt::extension
