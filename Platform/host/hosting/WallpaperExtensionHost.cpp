/*
 * Runs the wallpaper extensions that displays name as their providers, one process per plug-in,
 * and tracks the layer context shown on each hosted display. setDisplays() drives it: it drops
 * entries that changed, starts the plug-ins it needs and acquires a wallpaper for each new entry,
 * at once or when the plug-in checks in. Messages from an extension are posted to the main
 * executor, which looks up the run or display again by its key, so late answers find nothing and
 * are dropped. A plug-in leaves through stop(), which lets it start again later, or through a
 * failed start, refusal or unexpected end, which puts it in ended_ and bars another start by this
 * host. Context changes are reported through contextChanged.
 */
#include "Platform/host/hosting/WallpaperExtensionHost.hpp"

#include "Platform/host/SettingsViewModelsListing.hpp"

#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/host/ExtensionCrashReport.hpp"
#include "Platform/host/ExtensionHostConnection.hpp"
#include "Platform/host/runtime/WallpaperPayloadClasses.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"

#include <cstdio>

namespace platform::host {

namespace fs = std::filesystem;

namespace {

// Built on the first call and kept for the life of the process, so the reference may be passed to
// calls whose replies carry no wallpaper payload.
const AllowedClasses& basicOnly() {
    static const auto classes = basicAllowedClasses();
    return classes;
}

// A missing key and a value that is no string both give an empty string, so absent version entries
// do not stop a start.
std::string infoString(const foundation::PropertyList::Dictionary& info, const char* key) {
    auto it = info.find(key);
    return it != info.end() && it->second.string() ? *it->second.string() : std::string();
}

void log(const std::string& line) {
    std::fprintf(stderr, "WallpaperAgent: %s\n", line.c_str());
}

// Gives, for domain "D", code 4 and description "x", the text "D 4: x".
std::string describe(const std::optional<ExtensionError>& error) {
    if (!error) {
        return "no error";
    }
    return error->domain + " " + std::to_string(error->code) + ": " + error->description;
}

} // namespace

// One run of one plug-in, from process start to end, held in running_ under the plug-in's
// identifier. It copies the PlugIn, since reloadPlugIns() empties the list the original sits in.
struct WallpaperExtensionHost::Running {
    PlugIn plugIn;
    fs::path executable;
    std::string shortVersion;
    std::string bundleVersion;
    std::unique_ptr<ExtensionProcess> process;
    std::shared_ptr<ExtensionChannel> channel;
    // Fires when the process ends. Its handler holds a plain pointer to the host, so the host's
    // destructor resets it, and a deliberate stop resets it first so that processEnded() does not
    // take the end for a crash.
    core::RunLoop::Watch exitWatch;
    bool checkedIn = false;
    // Ids this run has put into the shared RemoteLayerContexts, kept so that they can be taken out
    // again when the run ends.
    std::set<std::uint32_t> contexts;
    // Invalidations sent and not answered yet: a plug-in no display names any more ends once they
    // are answered (or after endGrace), so its last wallpaper hears of its end.
    int pendingInvalidations = 0;
    // Set while an unused plug-in waits for its last invalidation answers; endTimer bounds that
    // wait. A display that names the plug-in again clears it.
    bool ending = false;
    core::WorkHandle endTimer;
};

// The payload classes are registered before any message can need them. The object must be owned by
// a shared_ptr because the handlers take weak_from_this(), which is empty until such an owner
// exists; for the same reason the constructor starts no plug-in.
std::shared_ptr<WallpaperExtensionHost> WallpaperExtensionHost::make(Options options) {
    objc::registerWallpaperPayloadClasses();
    return std::shared_ptr<WallpaperExtensionHost>(new WallpaperExtensionHost(std::move(options)));
}

WallpaperExtensionHost::WallpaperExtensionHost(Options options) : options_(std::move(options)) {
    reloadPlugIns();
}

WallpaperExtensionHost::~WallpaperExtensionHost() {
    for (auto& [identifier, running] : running_) {
        running->exitWatch.reset();
        if (running->channel) {
            running->channel->invalidate();
        }
        for (auto context : running->contexts) {
            ui::RemoteLayerContexts::shared().remove(context);
        }
    }
}

// The work is dropped without notice when the host is gone by the time the main executor reaches
// it.
void WallpaperExtensionHost::onMain(std::function<void(WallpaperExtensionHost&)> work) {
    post(weak_from_this(), std::move(work));
}

// Static, with the weak pointer passed in, so that channel handlers can call it without touching a
// host that may already be destroyed. The host is locked only while the work runs, so pending work
// does not prolong its life.
void WallpaperExtensionHost::post(std::weak_ptr<WallpaperExtensionHost> weak,
                                  std::function<void(WallpaperExtensionHost&)> work) {
    core::MainExecutor::shared().post([weak, work = std::move(work)] {
        if (auto self = weak.lock()) {
            work(*self);
        }
    });
}

void WallpaperExtensionHost::reloadPlugIns() {
    try {
        // Cleared before the registry is read, so a read that throws leaves no plug-ins known.
        // isExtensionProvider() then answers false, and setDisplays() treats displays with
        // extension providers as no longer wanted.
        plugIns_.clear();
        for (auto& plugIn : PlugInRegistry(options_.registryFile).plugIns()) {
            if (plugIn.extensionPoint == extensionPoint) {
                plugIns_.push_back(std::move(plugIn));
            }
        }
    } catch (const std::exception& error) {
        log(std::string("cannot read the plug-in registry: ") + error.what());
    }
}

// The first plug-in with the identifier wins when the registry lists it twice. The pointer leads
// into plugIns_ and is dead after the next reloadPlugIns().
const PlugIn* WallpaperExtensionHost::plugInFor(const std::string& provider) const {
    for (const auto& plugIn : plugIns_) {
        if (plugIn.identifier == provider) {
            return &plugIn;
        }
    }
    return nullptr;
}

bool WallpaperExtensionHost::isExtensionProvider(const std::string& provider) const {
    return !provider.empty() && plugInFor(provider) != nullptr;
}

WallpaperExtensionHost::Running* WallpaperExtensionHost::runningFor(const std::string& provider) {
    auto it = running_.find(provider);
    return it == running_.end() ? nullptr : it->second.get();
}

// Returns the existing run, checked in or not, or starts one. Null means the plug-in cannot be
// had: it ended before, or this start failed and has just put it in ended_. A new run is not
// checked in yet, so the caller must look at checkedIn before calling the extension.
WallpaperExtensionHost::Running* WallpaperExtensionHost::ensureRunning(const PlugIn& plugIn) {
    if (auto* running = runningFor(plugIn.identifier)) {
        return running;
    }
    // ended_ grows here, in checkedIn() and in processEnded(), and is not emptied by any of them.
    // A crashing plug-in is thus not restarted each time setDisplays() is called.
    if (ended_.contains(plugIn.identifier)) {
        return nullptr;
    }
    auto running = std::make_unique<Running>();
    running->plugIn = plugIn;
    try {
        const auto data = foundation::readFile(plugIn.path / "Contents/Info.plist");
        const auto plist = foundation::readPropertyList(data);
        const auto* info = plist.dictionary();
        if (!info) {
            throw std::runtime_error("Info.plist is no dictionary");
        }
        const auto name = infoString(*info, "CFBundleExecutable");
        // The name comes from the bundle's own file and becomes part of a path, so it must be a
        // plain name first; the joined path is then checked against the bundle folder as well.
        if (!foundation::isSafeIdentifier(name)) {
            throw std::runtime_error("CFBundleExecutable is no plain file name");
        }
        running->executable = plugIn.path / "Contents/MacOS" / name;
        if (!ipc::isInsideFolder(running->executable, plugIn.path)) {
            throw std::runtime_error("the executable lies outside the bundle");
        }
        running->shortVersion = infoString(*info, "CFBundleShortVersionString");
        running->bundleVersion = infoString(*info, "CFBundleVersion");
    } catch (const std::exception& error) {
        log("the wallpaper extension " + plugIn.identifier + " cannot be started: " + error.what());
        ended_.insert(plugIn.identifier);
        return nullptr;
    }
    std::string error;
    running->process = ExtensionProcess::start(running->executable, {}, error);
    if (!running->process) {
        log("the wallpaper extension " + plugIn.identifier + " cannot be started: " + error);
        ended_.insert(plugIn.identifier);
        return nullptr;
    }
    // The connection adopts the socket together with the credentials of the process just started.
    // Exports, the contexts handler and the exit watch are set up before resume(), so that no
    // early message, the check-in above all, meets a channel without its handlers.
    const int socket = running->process->takeSocket();
    running->channel =
        ExtensionChannel::make(ipc::Connection::adopt(socket, running->process->credentials()));
    exportProtocol(*running);
    const std::string identifier = plugIn.identifier;
    running->channel->setContextsHandler([weak = weak_from_this(), identifier](ipc::Message exported) {
        // std::function requires a copyable target; the shared pointer lets the posted work be
        // copied without copying the message.
        auto shared = std::make_shared<ipc::Message>(std::move(exported));
        post(weak, [identifier, shared](WallpaperExtensionHost& host) {
            auto* running = host.runningFor(identifier);
            if (!running) {
                return;
            }
            // This import is what makes the contains() test in the acquire reply succeed. The root
            // id and the ids of the listed entries are both recorded, so the whole set can be
            // removed when the run ends. The unchecked find("contexts") relies on the import
            // having succeeded.
            if (auto root = ui::RemoteLayerContexts::shared().importContexts(*shared)) {
                running->contexts.insert(*root);
                for (const auto& entry : *shared->find("contexts")->array()) {
                    if (const auto* dictionary = entry.dictionary()) {
                        if (auto it = dictionary->find("id");
                            it != dictionary->end() && it->second.integer()) {
                            running->contexts.insert(std::uint32_t(*it->second.integer()));
                        }
                    }
                }
            } else {
                log("the wallpaper extension " + identifier + " sent contexts that cannot be shown");
            }
        });
    });
    running->exitWatch =
        core::RunLoop::main().watch(running->process->pidfd(), core::FdEvents::readable,
                                    [this, identifier](core::FdEvents) { processEnded(identifier); });
    running->channel->resume();
    log("started the wallpaper extension " + identifier + " (pid " + std::to_string(running->process->pid()) +
        ")");
    // The raw pointer is taken before the move; the object itself stays where it is, now owned by
    // running_.
    auto* result = running.get();
    running_[identifier] = std::move(running);
    return result;
}

// Sets up what the extension may call on the host. The handlers capture the identifier and a weak
// host rather than the Running, so a call that arrives as the run ends finds no run instead of a
// dead object.
void WallpaperExtensionHost::exportProtocol(Running& running) {
    const std::string identifier = running.plugIn.identifier;
    auto& channel = *running.channel;
    channel.exportMethod(
        ExtensionHostConnection::checkInSelector,
        [weak = weak_from_this(), identifier](std::vector<objc::Value>, ExtensionChannel::Responder) {
            post(weak, [identifier](WallpaperExtensionHost& host) { host.checkedIn(identifier); });
        });
    // The proxy protocol: what the extension may call back.
    channel.exportMethod(
        "invalidateSnapshotsWithReply:",
        [weak = weak_from_this(), identifier](std::vector<objc::Value>, ExtensionChannel::Responder respond) {
            // Answered before the count is posted, so the extension does not wait for the main
            // executor.
            respond({});
            post(weak, [identifier](WallpaperExtensionHost& host) {
                ++host.snapshotInvalidations_;
                log("snapshot invalidation from " + identifier + " (" +
                    std::to_string(host.snapshotInvalidations_) + " so far)");
            });
        });
    // The basic classes plus the known wallpaper payload classes: the set of types accepted as
    // arguments by the methods that carry payloads.
    const auto payloads = [] {
        auto classes = basicAllowedClasses();
        for (const auto name : objc::wallpaperPayloadClassNames) {
            classes.emplace(name);
        }
        return classes;
    }();
    channel.exportMethod(
        "pingWithId:", [](std::vector<objc::Value>, ExtensionChannel::Responder) {}, payloads, 1);
    channel.exportMethod(
        "updateSettingsViewModels:reply:",
        [identifier](std::vector<objc::Value> arguments, ExtensionChannel::Responder respond) {
            log("settings view models updated by " + identifier + ": " +
                (arguments.empty() ? std::string("nil") : arguments[0].description()));
            respond({});
        },
        payloads, 1);
    channel.exportMethod(
        "requestReadOnlyAccessTo:reply:",
        [](std::vector<objc::Value>, ExtensionChannel::Responder respond) {
            // Answers nil without an error, whatever was asked for.
            respond({{objc::Nil{}}, std::nullopt});
        },
        payloads, 1);
}

// Handles the extension's first check-in; repeated ones are ignored. Displays assigned while the
// process was starting have requested still false and are acquired here, which is why
// setDisplays() need not wait for the start.
void WallpaperExtensionHost::checkedIn(const std::string& identifier) {
    auto* running = runningFor(identifier);
    if (!running || running->checkedIn) {
        return;
    }
    // checkPeer() gives a reason when the peer is refused and nothing when it is accepted. The
    // check comes before checkedIn is set, so a refused extension is sent no acquire, update or
    // snapshot call.
    if (auto why = running->process->checkPeer()) {
        ++refusals_;
        log("refused the wallpaper extension " + identifier + ": " + *why);
        // Treated like an extension that ended: not started again by this service.
        running->exitWatch.reset();
        running->channel->invalidate();
        running->process->kill();
        ended_.insert(identifier);
        running_.erase(identifier);
        for (auto& [uuid, hosted] : hosted_) {
            if (hosted.display.provider == identifier) {
                hosted.failed = true;
            }
        }
        return;
    }
    running->checkedIn = true;
    log("the wallpaper extension " + identifier + " checked in");
    for (auto& [uuid, hosted] : hosted_) {
        if (hosted.display.provider == identifier && !hosted.requested) {
            acquire(hosted);
        }
    }
}

// Derives what an extension is told from the display and the three state flags. Locked gives mode
// "locked" and activity "suspended"; unlocked with sleeping screens gives "default" and
// "suspended"; otherwise it is "default" and "active".
WallpaperPresentation WallpaperExtensionHost::presentation(const HostedDisplay& display) const {
    WallpaperPresentation presentation;
    presentation.width = display.width;
    presentation.height = display.height;
    presentation.scaleFactor = display.scale;
    presentation.displayID = display.displayID;
    presentation.presentationMode = locked_ ? "locked" : "default";
    presentation.activity = locked_ || asleep_ ? "suspended" : "active";
    presentation.systemAppearance = dark_ ? "dark" : "light";
    return presentation;
}

// Asks the extension for a wallpaper on this display; does nothing until the extension has checked
// in. requested and sent are set before the call, so a second check-in pass does not ask twice and
// setPresentationState() compares with what this request carried.
void WallpaperExtensionHost::acquire(Hosted& hosted) {
    auto* running = runningFor(hosted.display.provider);
    if (!running || !running->checkedIn) {
        return;
    }
    hosted.requested = true;
    hosted.sent = presentation(hosted.display);
    const std::string uuid = hosted.display.uuid;
    const auto id = hosted.id;
    running->channel->call(
        "acquireWithId:request:reply:",
        {WallpaperPayloads::identifier(id), WallpaperPayloads::creationRequest(hosted.sent)},
        allowedClasses({"WallpaperRemoteContextXPC"}),
        [weak = weak_from_this(), uuid, id](ExtensionReply reply) {
            auto shared = std::make_shared<ExtensionReply>(std::move(reply));
            post(weak, [uuid, id, shared](WallpaperExtensionHost& host) {
                auto it = host.hosted_.find(uuid);
                // The display may have been dropped or given a new entry while the request was
                // under way. Comparing the id as well as the UUID keeps an answer for the old
                // entry from setting the context of the new one.
                if (it == host.hosted_.end() || !(it->second.id == id)) {
                    return; // invalidated meanwhile
                }
                const auto context =
                    shared->values.empty() ? 0 : WallpaperPayloads::remoteContext(shared->values[0]);
                // An answer counts when it carries no error, names a nonzero context and that
                // context has already been imported by the contexts handler. Zero stands for no
                // context throughout.
                if (shared->error || context == 0 || !ui::RemoteLayerContexts::shared().contains(context)) {
                    it->second.failed = true;
                    log("acquire for display " + uuid + " failed: " + describe(shared->error));
                    return;
                }
                log("acquired display " + uuid + ": context " + std::to_string(context));
                host.setContext(it->second, context);
            });
        });
}

// The single place where a display's context changes, so contextChanged is called once per real
// change. It is also called from loops over hosted_ in setDisplays() and processEnded(), so the
// callback must not itself remove entries, for instance by calling setDisplays() or stopAll().
void WallpaperExtensionHost::setContext(Hosted& hosted, std::uint32_t context) {
    if (hosted.context == context) {
        return;
    }
    hosted.context = context;
    if (contextChanged) {
        contextChanged(hosted.display.uuid);
    }
}

// Tells the extension to let go of a wallpaper, but only if it was asked for one; otherwise it has
// never heard of the id. The context is set to 0 at once, without waiting for the answer. The
// caller erases the entry afterwards.
void WallpaperExtensionHost::invalidate(Hosted& hosted) {
    auto* running = runningFor(hosted.display.provider);
    if (running && running->checkedIn && hosted.requested) {
        ++running->pendingInvalidations;
        // Weak: the reply handler lives in the channel until the answer comes.
        const std::weak_ptr<ExtensionChannel> channel = running->channel;
        running->channel->call(
            "invalidateWithId:reply:", {WallpaperPayloads::identifier(hosted.id)}, basicOnly(),
            [weak = weak_from_this(), identifier = hosted.display.provider, channel](ExtensionReply) {
                post(weak, [identifier, channel](WallpaperExtensionHost& host) {
                    host.invalidationAnswered(identifier, channel);
                });
            });
    }
    setContext(hosted, 0);
}

void WallpaperExtensionHost::invalidationAnswered(const std::string& identifier,
                                                  const std::weak_ptr<ExtensionChannel>& channel) {
    auto* running = runningFor(identifier);
    // An answer of an earlier run of the plug-in counts for nothing now.
    if (!running || running->channel != channel.lock() || running->pendingInvalidations == 0) {
        return;
    }
    if (--running->pendingInvalidations == 0 && running->ending) {
        endIfUnused(identifier);
    }
}

bool WallpaperExtensionHost::isUsed(const std::string& identifier) const {
    for (const auto& [uuid, hosted] : hosted_) {
        if (hosted.display.provider == identifier) {
            return true;
        }
    }
    return false;
}

// Decides whether a plug-in goes on, waits or stops. Example: its last display goes and one
// invalidation is sent, so the count is 1; the first call sets ending and starts the timer. The
// answer lowers the count to 0 and calls this again, which now reaches stop(). With no
// invalidation outstanding the first call stops it directly.
void WallpaperExtensionHost::endIfUnused(const std::string& identifier) {
    auto* running = runningFor(identifier);
    if (!running) {
        return;
    }
    if (isUsed(identifier)) {
        // A display named it again meanwhile: it keeps running.
        running->ending = false;
        running->endTimer.cancel();
        return;
    }
    if (running->pendingInvalidations > 0 && !running->ending) {
        running->ending = true;
        running->endTimer =
            core::postAfter(core::MainExecutor::shared(), endGrace, [weak = weak_from_this(), identifier] {
                if (auto self = weak.lock()) {
                    if (auto* late = self->runningFor(identifier); late && late->ending) {
                        // The grace period is over, so outstanding answers are given up. The count
                        // must be 0 before the call below, which would otherwise return at the
                        // pending check and leave the plug-in running.
                        late->pendingInvalidations = 0;
                        self->endIfUnused(identifier);
                    }
                }
            });
        return;
    }
    if (running->pendingInvalidations > 0) {
        return; // the answers or the grace period end it
    }
    stop(identifier, "no display shows it");
}

// Brings the hosted displays in line with the given list. An entry is kept only if its whole
// description is equal; a display that merely changed size is invalidated and acquired anew under
// a new entry. Providers that are no known extension are left out, and for a repeated UUID the
// last entry counts.
void WallpaperExtensionHost::setDisplays(const std::vector<HostedDisplay>& displays) {
    reloadPlugIns();
    std::map<std::string, HostedDisplay> wanted;
    for (const auto& display : displays) {
        if (isExtensionProvider(display.provider)) {
            wanted[display.uuid] = display;
        }
    }
    for (auto it = hosted_.begin(); it != hosted_.end();) {
        auto want = wanted.find(it->first);
        if (want != wanted.end() && want->second == it->second.display) {
            ++it;
            continue;
        }
        // Old entries go before new ones are added, and plug-ins are judged last. A plug-in whose
        // display only changed is therefore in use again by the time endIfUnused() looks, and
        // keeps its process.
        invalidate(it->second);
        it = hosted_.erase(it);
    }
    for (const auto& [uuid, display] : wanted) {
        if (hosted_.contains(uuid)) {
            continue;
        }
        Hosted hosted;
        hosted.display = display;
        auto& added = hosted_[uuid] = std::move(hosted);
        if (const auto* plugIn = plugInFor(display.provider)) {
            // A plug-in started just now has not checked in; checkedIn() acquires the display
            // later. When the start fails, the entry stays without a request and status() reports
            // "ended".
            if (auto* running = ensureRunning(*plugIn); running && running->checkedIn) {
                acquire(added);
            }
        }
    }
    // Plug-ins no display names any more end, once their invalidations are answered.
    std::vector<std::string> identifiers;
    // Copied first, because endIfUnused() may erase from running_ and that would break a loop over
    // it.
    for (const auto& [identifier, running] : running_) {
        identifiers.push_back(identifier);
    }
    for (const auto& identifier : identifiers) {
        endIfUnused(identifier);
    }
}

// Ends a run on purpose. Unlike processEnded() it neither writes a crash report nor adds to
// ended_, so the plug-in can start again when a display names it.
void WallpaperExtensionHost::stop(const std::string& identifier, const std::string& why) {
    auto it = running_.find(identifier);
    if (it == running_.end()) {
        return;
    }
    auto& running = *it->second;
    running.endTimer.cancel();
    // Reset before the process is told to end, otherwise its end would reach processEnded() and
    // could be recorded as a crash.
    running.exitWatch.reset();
    // Asked to end first, so it can let go of what it holds elsewhere (its renderer's displays);
    // killed when it does not in time. The channel closes once it has ended.
    running.process->stop(stopGrace);
    running.channel->invalidate();
    for (auto context : running.contexts) {
        ui::RemoteLayerContexts::shared().remove(context);
    }
    log("stopped the wallpaper extension " + identifier + ": " + why);
    running_.erase(it);
}

// Stops the runs without sending invalidations and then forgets the displays; contextChanged is
// not called for them.
void WallpaperExtensionHost::stopAll() {
    std::vector<std::string> identifiers;
    for (const auto& [identifier, running] : running_) {
        identifiers.push_back(identifier);
    }
    for (const auto& identifier : identifiers) {
        stop(identifier, "the wallpaper service stops");
    }
    hosted_.clear();
}

// Called by the exit watch when a process ends without stop() having been asked for. A signal
// leads to a crash report, a plain exit to a log line; both bar the plug-in from starting again.
// If reap() yields nothing, the run and its watch stay as they are.
void WallpaperExtensionHost::processEnded(const std::string& identifier) {
    auto it = running_.find(identifier);
    if (it == running_.end()) {
        return;
    }
    auto& running = *it->second;
    const auto exit = running.process->reap();
    if (!exit) {
        return;
    }
    running.exitWatch.reset();
    const pid_t pid = running.process->pid();
    if (exit->signalled) {
        log("the wallpaper extension " + identifier + " (pid " + std::to_string(pid) + ") ended by " +
            ExtensionCrashReport::signalName(exit->code));
        ExtensionCrash crash;
        crash.executableName = running.executable.filename().string();
        crash.executablePath = running.executable;
        crash.pid = pid;
        crash.signal = exit->code;
        crash.bundleIdentifier = identifier;
        crash.shortVersion = running.shortVersion;
        crash.bundleVersion = running.bundleVersion;
        crash.osVersion = options_.osVersion;
        // Looks for a record left under this pid; the report is written with whatever find()
        // returns. A report that cannot be written is logged and the cleanup below still runs.
        crash.record = CrashHandlerRecord::find(options_.crashHandlerFolder, pid);
        try {
            const auto path = ExtensionCrashReport::write(crash, options_.reportsFolder);
            log("wrote the crash report " + path.string());
        } catch (const std::exception& error) {
            log(std::string("cannot write the crash report: ") + error.what());
        }
    } else {
        log("the wallpaper extension " + identifier + " (pid " + std::to_string(pid) +
            ") exited with status " + std::to_string(exit->code));
    }
    running.channel->invalidate();
    for (auto context : running.contexts) {
        ui::RemoteLayerContexts::shared().remove(context);
    }
    ended_.insert(identifier);
    // This runs inside the process's watch: the watch's handler goes later, with the rest.
    std::shared_ptr<Running> ended(std::move(it->second));
    running_.erase(it);
    core::MainExecutor::shared().post([ended] {});
    // Comes after the run has left running_ and its identifier has joined ended_, so a
    // contextChanged callback that asks status() already reads "ended".
    for (auto& [uuid, hosted] : hosted_) {
        if (hosted.display.provider == identifier) {
            hosted.failed = true;
            setContext(hosted, 0);
        }
    }
}

void WallpaperExtensionHost::setPresentationState(bool locked, bool screensAsleep, bool dark) {
    locked_ = locked;
    asleep_ = screensAsleep;
    dark_ = dark;
    for (auto& [uuid, hosted] : hosted_) {
        // An entry not yet requested needs no update, since acquire() builds its request from the
        // flags just stored.
        if (!hosted.requested || hosted.failed) {
            continue;
        }
        const auto now = presentation(hosted.display);
        // Compares the derived presentation, not the flags. Screens falling asleep while locked
        // change nothing, since the activity is "suspended" already, so no message is sent.
        if (now == hosted.sent) {
            continue;
        }
        hosted.sent = now;
        if (auto* running = runningFor(hosted.display.provider); running && running->checkedIn) {
            running->channel->call(
                "updateWithId:request:reply:",
                {WallpaperPayloads::identifier(hosted.id), WallpaperPayloads::updateRequest(now)},
                basicOnly(), [](ExtensionReply) {});
        }
    }
}

void WallpaperExtensionHost::hostDidWake() {
    for (auto& [identifier, running] : running_) {
        if (running->checkedIn) {
            running->channel->call("handleNotificationWithNamed:reply:", {std::string("hostDidWake")},
                                   basicOnly(), [](ExtensionReply) {});
        }
    }
}

// Asks the checked-in extensions for their settings view models and calls done once with the
// collected lines, in the order the answers arrive. With none checked in, done is called with an
// empty list before this returns; otherwise it is called later on the main executor, and not at
// all if the host is gone by then.
void WallpaperExtensionHost::requestSettingsViewModels(std::function<void(std::vector<std::string>)> done) {
    struct Gathering {
        std::size_t waiting = 0;
        std::vector<std::string> lines;
        std::function<void(std::vector<std::string>)> done;
    };
    auto gathering = std::make_shared<Gathering>();
    gathering->done = std::move(done);
    // Counted in full before the first call goes out, so that waiting reaches 0 with the last
    // answer and not after an early one.
    for (auto& [identifier, running] : running_) {
        gathering->waiting += running->checkedIn ? 1 : 0;
    }
    if (gathering->waiting == 0) {
        if (gathering->done) {
            gathering->done({});
        }
        return;
    }
    for (auto& [identifier, running] : running_) {
        if (!running->checkedIn) {
            continue;
        }
        auto types = objc::ClassRegistry::shared().makeBareInstance("WallpaperContentTypeSetXPC");
        const std::string name = identifier;
        running->channel->call(
            "provideSettingsViewModelsWithContentTypes:reply:", {types},
            allowedClasses({"WallpaperSettingsViewModelsXPC"}),
            [weak = weak_from_this(), name, gathering](ExtensionReply reply) {
                std::vector<std::string> lines;
                if (reply.error) {
                    lines.push_back(name + " error " + describe(reply.error));
                } else {
                    lines = settingsListing(name, reply.values.empty() ? objc::Value() : reply.values[0]);
                }
                for (const auto& line : lines) {
                    log("settings view models of " + line);
                }
                // The shared lines and count are changed on the main executor alone, so they need
                // no lock.
                post(weak, [gathering, lines](WallpaperExtensionHost&) {
                    gathering->lines.insert(gathering->lines.end(), lines.begin(), lines.end());
                    if (--gathering->waiting == 0 && gathering->done) {
                        gathering->done(gathering->lines);
                    }
                });
            });
    }
}

// Accepts a display's UUID or its number as text, so "2" finds the display whose displayID is 2.
// done gets an image and an empty string on success, or no image and a reason; the reason comes
// before this returns when no checked-in extension has been asked for that display.
void WallpaperExtensionHost::snapshot(const std::string& display,
                                      std::function<void(std::optional<graphics::Image>, std::string)> done) {
    Hosted* found = nullptr;
    for (auto& [uuid, hosted] : hosted_) {
        if (uuid == display || std::to_string(hosted.display.displayID) == display) {
            found = &hosted;
        }
    }
    auto* running = found ? runningFor(found->display.provider) : nullptr;
    if (!found || !running || !running->checkedIn || !found->requested) {
        done(std::nullopt, "no wallpaper extension shows display " + display);
        return;
    }
    auto shared = std::make_shared<decltype(done)>(std::move(done));
    running->channel->call(
        "snapshotWithId:reply:", {WallpaperPayloads::identifier(found->id)},
        allowedClasses({"WallpaperSnapshotXPC"}), [weak = weak_from_this(), shared](ExtensionReply reply) {
            auto outcome = std::make_shared<ExtensionReply>(std::move(reply));
            post(weak, [shared, outcome](WallpaperExtensionHost&) {
                const auto surface = outcome->values.empty()
                                         ? objc::Surface{}
                                         : WallpaperPayloads::snapshotSurface(outcome->values[0]);
                // An answer without values leaves an empty surface, which fails here together with
                // a reported error, before the reader is given the descriptor.
                if (outcome->error || surface.descriptor() < 0) {
                    (*shared)(std::nullopt, "the extension gave no snapshot: " + describe(outcome->error));
                    return;
                }
                try {
                    graphics::SharedSurfaceReader reader(surface.descriptor());
                    graphics::SharedSurfaceReader::Frame frame;
                    if (reader.read(frame) != graphics::SharedSurfaceReader::Outcome::frame) {
                        (*shared)(std::nullopt, "the snapshot's surface holds no frame");
                        return;
                    }
                    (*shared)(std::move(frame.image), "");
                } catch (const std::exception& error) {
                    (*shared)(std::nullopt,
                              std::string("the snapshot's surface cannot be read: ") + error.what());
                }
            });
        });
}

std::uint32_t WallpaperExtensionHost::context(const std::string& displayUUID) const {
    auto it = hosted_.find(displayUUID);
    return it == hosted_.end() ? 0 : it->second.context;
}

std::optional<WallpaperExtensionHost::DisplayStatus>
WallpaperExtensionHost::status(const std::string& displayUUID) const {
    auto it = hosted_.find(displayUUID);
    if (it == hosted_.end()) {
        return std::nullopt;
    }
    const auto& hosted = it->second;
    DisplayStatus status;
    status.plugIn = hosted.display.provider;
    status.context = hosted.context;
    auto running = running_.find(hosted.display.provider);
    if (running != running_.end()) {
        status.pid = running->second->process->pid();
    }
    // The order of the tests matters. A shown context wins over the rest, and "ended" comes before
    // "failed" because processEnded() and a refusal set failed as well, which would hide the end.
    // "starting" remains for an entry whose extension has not checked in.
    if (hosted.context != 0) {
        status.state = "shown";
    } else if (ended_.contains(hosted.display.provider) && running == running_.end()) {
        status.state = "ended";
    } else if (hosted.failed) {
        status.state = "failed";
    } else if (hosted.requested) {
        status.state = "acquiring";
    } else {
        status.state = "starting";
    }
    return status;
}

} // namespace platform::host
