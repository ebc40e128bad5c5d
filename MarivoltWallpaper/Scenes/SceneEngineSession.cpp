/*
 * Runs one engine process for the scene views that joined it. A new session validates its package
 * on a pool thread, writes an archive there, launches a service instance and then attaches further
 * views as numbered displays, with display 0 belonging to the owner. update() is the hub: a join,
 * a validated package, a reply, a lost owner or a stop leads back to it, and it takes whatever
 * step the state allows next. Pool, timer and connection callbacks post to the main executor
 * before they change the session. A stopped engine is restarted within a limit, whereas a failure
 * is final and is handed to the views.
 */
#include "MarivoltWallpaper/Scenes/SceneEngineSession.hpp"

#include "MarivoltWallpaper/Scenes/SceneArchive.hpp"
#include "MarivoltWallpaper/Trackers/PerformanceMonitor.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace marivolt::wallpaper {

using pelwarn::AppLogger;
using platform::core::Clock;
using platform::ipc::Connection;
using platform::ipc::Message;
namespace fs = std::filesystem;

namespace {

// Guards the test override. A session copies the environment once, when it is made, so a later
// override leaves existing sessions as they were.
std::mutex environmentMutex;
std::optional<SceneEngineSession::Environment>& testEnvironment() {
    static std::optional<SceneEngineSession::Environment> environment;
    return environment;
}

std::optional<std::uint64_t> readFootprint(const Connection& connection) {
    return connection.readInstanceProcess([](int pid) -> std::optional<std::uint64_t> {
        return PerformanceMonitor::processMemoryFootprint("/proc/" + std::to_string(pid) + "/status");
    });
}

// "en_US.UTF-8" -> "en-US"; "C" and "POSIX" -> "en-US".
std::string currentLocaleIdentifier() {
    // The first variable that is set and not empty wins, so an empty LC_ALL falls through to
    // LC_MESSAGES and then LANG.
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string value;
    for (const char* name : names) {
        const char* text = std::getenv(name);
        if (text && *text) {
            value = text;
            break;
        }
    }
    // Cuts the encoding or modifier: "de_DE@euro" becomes "de_DE". Without either mark the search
    // returns npos and substr() keeps the whole text.
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX")
        return "en-US";
    std::replace(value.begin(), value.end(), '_', '-');
    return value;
}

// Fills in only the footprint reader and the locale. The clock may stay null, because clock()
// picks the default one at each call.
SceneEngineSession::Environment completed(SceneEngineSession::Environment environment) {
    if (!environment.footprint)
        environment.footprint = readFootprint;
    if (!environment.locale)
        environment.locale = currentLocaleIdentifier;
    return environment;
}

SceneEngineSession::Environment currentEnvironment() {
    std::lock_guard lock(environmentMutex);
    return completed(testEnvironment().value_or(SceneEngineSession::Environment{}));
}

// Works on the text alone and resolves no symbolic links: "/a/b/../c/" becomes "/a/c". The result
// serves as registry key and for comparing folders, so a trailing slash must not make two paths
// differ; the size check keeps "/" itself.
fs::path standardized(const fs::path& path) {
    auto normal = path.lexically_normal();
    auto text = normal.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Accepts an optional sign followed by digits only: "12" and "+3" are versions, while "1.2", "v2"
// and a lone "+" are not. The check comes first because stoll() alone would read "12abc" as 12.
std::optional<long long> versionNumber(const std::string& name) {
    std::size_t at = 0;
    if (!name.empty() && (name[0] == '+' || name[0] == '-'))
        at = 1;
    if (at >= name.size() || name.find_first_not_of("0123456789", at) != std::string::npos)
        return std::nullopt;
    try {
        return std::stoll(name);
    } catch (const std::exception&) {
        return std::nullopt; // out of range
    }
}

constexpr const char* manifestFileName = "manifest.json";

Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}

} // namespace

// Multiplying before each xor makes the position count, so exchanging the source and scene texts
// normally gives another hash.
std::size_t SceneEngineSession::KeyHash::operator()(const Key& key) const {
    std::hash<std::string> hash;
    std::size_t value = hash(key.service);
    value = value * 1000003u ^ hash(key.source);
    value = value * 1000003u ^ hash(key.sceneID);
    return value;
}

std::optional<std::uint64_t> SceneEngineSession::engineFootprint(const Connection& connection) {
    return readFootprint(connection);
}

void SceneEngineSession::setEnvironmentForTesting(std::optional<Environment> environment) {
    std::lock_guard lock(environmentMutex);
    testEnvironment() = std::move(environment);
}

// The registry owns its sessions, so a shared one stays alive until unregister() takes it out,
// which close(), fail() and an unanswered attach do.
std::unordered_map<SceneEngineSession::Key, std::shared_ptr<SceneEngineSession>, SceneEngineSession::KeyHash>&
SceneEngineSession::sessions() {
    static std::unordered_map<Key, std::shared_ptr<SceneEngineSession>, KeyHash> registry;
    return registry;
}

std::shared_ptr<SceneEngineSession> SceneEngineSession::join(const std::shared_ptr<SceneEngineClient>& view,
                                                             const SceneSupport::Runtime& runtime,
                                                             const fs::path& sourceURL,
                                                             const std::string& sceneID) {
    std::optional<Key> key;
    std::shared_ptr<SceneEngineSession> session;
    // Without display sharing the key stays empty: the session is never registered, and each view
    // that joins gets an engine of its own.
    if (runtime.sharesDisplays) {
        key = Key{runtime.service, standardized(sourceURL).string(), sceneID};
        auto found = sessions().find(*key);
        if (found != sessions().end())
            session = found->second;
    }
    if (!session) {
        session = make(runtime, sourceURL, key);
        if (key)
            sessions()[*key] = session;
    }
    // Set before add(), which can already bind the view to an engine or hand it a failure.
    view->session = session;
    session->add(view);
    return session;
}

std::shared_ptr<SceneEngineSession> SceneEngineSession::make(SceneSupport::Runtime runtime,
                                                             fs::path sourceURL, std::optional<Key> key) {
    std::shared_ptr<SceneEngineSession> session(new SceneEngineSession(
        std::move(runtime), std::move(sourceURL), std::move(key), currentEnvironment()));
    // Not done in the constructor, since validate() takes weak_from_this(), which is empty until a
    // shared pointer owns the session.
    session->validate(session->packageURL_);
    return session;
}

SceneEngineSession::SceneEngineSession(SceneSupport::Runtime runtime, fs::path sourceURL,
                                       std::optional<Key> key, Environment environment)
    : runtime_(std::move(runtime)), sourceURL_(std::move(sourceURL)), key_(std::move(key)),
      environment_(std::move(environment)) {
    packageURL_ = resolvePackageDirectory(sourceURL_);
}

// Gives back what outlives the object: pending timers, the connection and the contexts registered
// with the process-wide layer table.
SceneEngineSession::~SceneEngineSession() {
    for (auto& timer : timers_)
        timer.cancel();
    if (connection_)
        connection_->invalidate();
    for (auto context : hostedContexts_)
        platform::ui::RemoteLayerContexts::shared().remove(context);
}

Clock& SceneEngineSession::clock() const {
    return environment_.clock ? *environment_.clock : platform::core::defaultClock();
}

// A folder with its own manifest is the package. Otherwise the child with the highest version
// number and a manifest wins: of "9", "10" and "beta" it is "10", as the names compare as numbers.
// With no such child, or an unreadable folder, the source itself is returned and validation
// decides.
fs::path SceneEngineSession::resolvePackageDirectory(const fs::path& source) {
    std::error_code error;
    if (fs::is_regular_file(source / manifestFileName, error))
        return source;
    std::optional<long long> best;
    for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        auto version = versionNumber(it->path().filename().string());
        if (!version)
            continue;
        // Kept apart from the iterator's error, which ends the loop: a child without a manifest
        // must only be skipped.
        std::error_code statError;
        if (!fs::is_regular_file(source / std::to_string(*version) / manifestFileName, statError))
            continue;
        if (!best || *version > *best)
            best = version;
    }
    return best ? source / std::to_string(*best) : source;
}

// 2 GiB for the first display and 1 GiB for each further one, so three displays may use 4 GiB. The
// condition also keeps displays - 1 from wrapping round when the count is 0.
std::uint64_t SceneEngineSession::memoryCeiling(std::size_t displays) {
    std::uint64_t ceiling = std::uint64_t(1) << 31;
    if (displays > 1)
        ceiling += (std::uint64_t(1) << 30) * (displays - 1);
    return ceiling;
}

// The last two parts of the package path, so that a version folder is logged with its parent:
// "/x/scene/12" gives "scene/12".
std::string SceneEngineSession::label() const {
    std::vector<std::string> parts;
    for (const auto& part : standardized(packageURL_))
        if (!part.empty() && part != "/")
            parts.push_back(part.string());
    if (parts.empty())
        return "";
    if (parts.size() == 1)
        return parts.back();
    return parts[parts.size() - 2] + "/" + parts.back();
}

SceneWire::Geometry SceneEngineSession::geometry(const SceneEngineClient& view) const {
    auto size = view.lastSize.value_or(SceneEngineClient::Size{});
    auto origin = view.screenOrigin();
    return {size.width, size.height, size.scale, origin.x, origin.y};
}

// Posts work for a given connection and drops it if, by the time it runs, the session is gone or
// has another connection or none. Late replies and events of a stopped engine therefore cannot
// touch its successor.
void SceneEngineSession::onMain(const std::weak_ptr<Connection>& connection,
                                std::function<void(SceneEngineSession&)> work) {
    std::weak_ptr<SceneEngineSession> weak = weak_from_this();
    platform::core::MainExecutor::shared().post([weak, connection, work = std::move(work)] {
        auto session = weak.lock();
        auto current = connection.lock();
        if (!session || !current || session->connection_ != current)
            return;
        work(*session);
    });
}

// MARK: Views

void SceneEngineSession::add(const std::shared_ptr<SceneEngineClient>& view) {
    clients_.push_back(view);
    // update() does nothing after a failure, so a view that comes late has to be told here.
    if (failure_) {
        if (!view->failure) {
            view->failure = failure_;
            view->updateDisplayLink();
        }
        return;
    }
    update();
}

// Returns the view to its unattached state. A context of 0 means there is nothing to show, and the
// display link is then re-evaluated because an unattached view must not tick.
void SceneEngineSession::unbind(SceneEngineClient& view) {
    view.contextID = 0;
    view.engineDisplay.reset();
    view.engineSize.reset();
    view.engineOrigin.reset();
    view.updateDisplayLink();
}

// Erasing the number from attaching_ also voids an attach under way: its reply and its timeout
// both go on only if they find the number there.
void SceneEngineSession::forget(std::uint64_t display) {
    attaching_.erase(display);
    listening_.erase(display);
    drawn_.erase(display);
}

std::shared_ptr<SceneEngineClient> SceneEngineSession::viewWithDisplay(std::uint64_t display) const {
    for (const auto& view : clients_)
        if (view->engineDisplay == display)
            return view;
    return nullptr;
}

void SceneEngineSession::remove(const std::shared_ptr<SceneEngineClient>& view) {
    auto found = std::find(clients_.begin(), clients_.end(), view);
    if (found == clients_.end())
        return;
    // close() takes the session out of the registry, and that may be the last reference; this one
    // keeps the object alive until the method returns.
    auto keepAlive = shared_from_this();
    clients_.erase(found);
    // Copied first, because unbind() clears the field.
    auto display = view->engineDisplay;
    unbind(*view);
    if (clients_.empty()) {
        close();
        return;
    }
    if (!connection_ || !display)
        return;
    // Display 0 is not detached. Giving up the owner lets update() move another view onto it, and
    // the engine keeps running.
    if (*display == 0) {
        owner_.reset();
        update();
        return;
    }
    forget(*display);
    connection_->send(SceneWire::detach(*display));
}

// Fails a single view and lets the others carry on, where fail() ends the session for all of them.
// The view leaves the list before update() runs, so it is not attached again.
void SceneEngineSession::drop(const std::shared_ptr<SceneEngineClient>& view, const std::string& reason) {
    auto keepAlive = shared_from_this();
    std::erase(clients_, view);
    if (owner_ == view)
        owner_.reset();
    if (view->engineDisplay)
        forget(*view->engineDisplay);
    unbind(*view);
    if (!view->failure) {
        view->failure = reason;
        view->updateDisplayLink();
    }
    if (!clients_.empty())
        update();
    else
        close();
}

void SceneEngineSession::moveToOwnSession(const std::shared_ptr<SceneEngineClient>& view) {
    auto keepAlive = shared_from_this();
    std::erase(clients_, view);
    unbind(*view);
    // Without a key the new session is not registered, so no other view can join it. It validates
    // the package again and launches its own engine.
    auto own = make(runtime_, sourceURL_, std::nullopt);
    view->session = own;
    own->add(view);
    if (clients_.empty())
        close();
}

// MARK: Validation

void SceneEngineSession::validate(const fs::path& directory) {
    // The token stands for the current validation. A newer call or close() replaces or drops it,
    // which expires the weak copy held by the pool job and turns an outdated result away on the
    // main executor.
    auto token = std::make_shared<Token>();
    validation_ = token;
    std::weak_ptr<SceneEngineSession> weak = weak_from_this();
    std::weak_ptr<Token> weakToken = token;
    platform::core::ThreadPool::shared().post([weak, weakToken, directory] {
        if (weakToken.expired())
            return; // cancelled before it ran
        MarivoltPackageValidator validator;
        validator.limits = MarivoltPackageValidator::Limits{1048576,  536870912, 2048,     256, 16, 512,
                                                            33554432, 8192,      16000000, 32,  64, 50};
        std::optional<ValidatedMarivoltPackage> result;
        auto outcome = validator.validate(directory);
        if (auto* package = std::get_if<ValidatedMarivoltPackage>(&outcome))
            result = std::move(*package);
        platform::core::MainExecutor::shared().post([weak, weakToken, result = std::move(result)] {
            auto session = weak.lock();
            auto token = weakToken.lock();
            if (!session || !token || session->validation_ != token || session->clients_.empty())
                return;
            if (!result) {
                session->fail("package rejected");
                return;
            }
            session->package_ = result;
            session->update();
        });
    });
}

// MARK: Bringing the engine in line

void SceneEngineSession::update() {
    // Safe to call at any time in the sense that each stage waits for its condition: a package,
    // then a connection, then a context, then an owner, and only then further displays.
    if (failure_ || !package_ || clients_.empty())
        return;
    auto keepAlive = shared_from_this();
    if (!connection_) {
        if (isStarting_)
            return;
        // No process is launched for views that are not eligible; the session stays idle until a
        // later update() finds one that is.
        if (std::any_of(clients_.begin(), clients_.end(),
                        [](const auto& view) { return view->isEligible(); }))
            start(*package_);
        return;
    }
    // The start message is still unanswered. Its reply sets the context and calls update() again.
    if (context_ == 0)
        return;
    if (!owner_) {
        std::shared_ptr<SceneEngineClient> chosen;
        bool anyWithoutDisplay = false;
        // A vacant display 0 goes to the first eligible view that has no display yet. Only when
        // every view has one does the most recently added attached view move over: with views on
        // displays 1 and 2, the later one takes 0 and gives up its number. If some view lacks a
        // display but none of those is eligible, 0 stays vacant for now.
        for (const auto& view : clients_) {
            if (view->engineDisplay)
                continue;
            anyWithoutDisplay = true;
            if (view->isEligible()) {
                chosen = view;
                break;
            }
        }
        if (!anyWithoutDisplay) {
            for (auto it = clients_.rbegin(); it != clients_.rend(); ++it)
                if ((*it)->contextID != 0) {
                    chosen = *it;
                    break;
                }
        }
        if (chosen)
            promote(chosen);
    }
    // Iterates over a copy, since attach() and moveToOwnSession() call into views and can change
    // the list; hence also the checks for a lost connection and for views that have left
    // meanwhile.
    auto views = clients_;
    for (const auto& view : views) {
        if (failure_ || !connection_)
            return;
        if (view->engineDisplay || !view->isEligible())
            continue;
        if (std::find(clients_.begin(), clients_.end(), view) == clients_.end())
            continue;
        // Once this engine has left an attach unanswered, it is not asked again, and remaining
        // views get engines of their own.
        if (attachUnanswered_)
            moveToOwnSession(view);
        else
            attach(view);
    }
}

// MARK: Starting

void SceneEngineSession::start(const ValidatedMarivoltPackage& package) {
    // The folder is resolved afresh at every start, so a version installed since the validation is
    // picked up. It must be validated first, and the result of that calls update(), which leads
    // back here.
    auto directory = resolvePackageDirectory(sourceURL_);
    if (standardized(directory) != standardized(package.root)) {
        AppLogger::info("Scene " + label() + ": switching to " + directory.filename().string());
        package_.reset();
        packageURL_ = directory;
        validate(directory);
        return;
    }
    // Keeps update() from starting a second engine while the archive is being written and no
    // connection exists yet.
    isStarting_ = true;
    std::weak_ptr<SceneEngineSession> weak = weak_from_this();
    platform::core::ThreadPool::shared().post([weak, package] {
        int archive = -1;
        std::string error;
        try {
            archive = SceneArchive::writeArchive(package);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        platform::core::MainExecutor::shared().post([weak, archive, error] {
            auto session = weak.lock();
            if (!session || session->failure_ || session->clients_.empty()) {
                // Nobody is left to take the descriptor, so it is closed here; otherwise launch()
                // takes it over.
                if (archive >= 0)
                    ::close(archive);
                return;
            }
            if (archive < 0) {
                session->fail("archive: " + error);
                return;
            }
            session->launch(archive);
        });
    });
}

void SceneEngineSession::installHandlers(const std::shared_ptr<Connection>& connection) {
    // The handlers are stored in the connection, so a strong pointer inside them would keep it
    // alive through itself.
    std::weak_ptr<Connection> weakConnection = connection;
    connection->setInvalidationHandler([weakSelf = weak_from_this(), weakConnection] {
        if (auto self = weakSelf.lock())
            self->onMain(weakConnection, [](SceneEngineSession& session) {
                session.fail("engine unavailable (is " + session.runtime_.name + ".xpc embedded?)");
            });
    });
    connection->setInterruptionHandler([weakSelf = weak_from_this(), weakConnection] {
        if (auto self = weakSelf.lock())
            self->onMain(weakConnection, [](SceneEngineSession& session) { session.interrupted(); });
    });
    connection->setMessageHandler(
        [weakSelf = weak_from_this(), weakConnection](Message message, std::optional<platform::ipc::Reply>) {
            // A dictionary naming no event still reaches the view, as an event without a name
            // but with its display, frame and message.
            auto event = SceneWire::readEventFields(message);
            if (auto self = weakSelf.lock())
                self->onMain(weakConnection, [event = std::move(event)](SceneEngineSession& session) {
                    session.handleEvent(event);
                });
        });
}

void SceneEngineSession::launch(int archive) {
    std::shared_ptr<SceneEngineClient> view;
    for (const auto& candidate : clients_)
        if (candidate->isEligible()) {
            view = candidate;
            break;
        }
    // Eligibility may have changed while the archive was written. Clearing isStarting_ lets a
    // later update() try again with a new archive.
    if (!view) {
        isStarting_ = false;
        ::close(archive);
        return;
    }
    auto descriptor = platform::ipc::FileDescriptor::adopt(archive);
    // A fresh UUID asks for a separate instance on every launch, including a restart.
    auto connection = Connection::toServiceInstance(runtime_.service, platform::foundation::UUID());
    installHandlers(connection);
    connection_ = connection;
    // Numbers start over with each connection, at 1 because the owner takes 0.
    nextDisplay_ = 1;
    owner_ = view;
    view->engineDisplay = 0;
    // A new engine has neither drawn nor asked for sound, so both flags are false; promote()
    // passes what display 0 has already reported.
    view->bindEngine(0, false, false);
    connection->resume();

    auto message = SceneWire::start(descriptor, geometry(*view), environment_.locale(),
                                    view->timeZoneIdentifier(), view->initialStateText());
    descriptor = {}; // the message holds its own reference; ours is closed now
    std::weak_ptr<Connection> weakConnection = connection;
    auto weakSelf = weak_from_this();
    auto handle = [weakSelf, weakConnection](std::optional<Message> reply) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        std::optional<SceneWire::Reply> read;
        std::optional<std::string> failure;
        if (reply) {
            read = SceneWire::readReply(*reply);
            failure = SceneWire::replyFailure(*reply, "start");
        }
        auto connection = weakConnection.lock();
        int pid = connection ? connection->instanceProcessId() : 0;
        self->onMain(weakConnection,
                     [read, failure, pid, reply = std::move(reply)](SceneEngineSession& session) {
                         session.isStarting_ = false;
                         // No readable reply is not a failure in itself. The interruption and
                         // invalidation handlers deal with a lost engine, and the timeout below
                         // with one that stays without a context.
                         if (!read)
                             return;
                         if (!read->context) {
                             session.fail(failure.value_or("engine start: no context"));
                             return;
                         }
                         session.context_ = *read->context;
                         session.pid_ = pid;
                         // The surface is registered before the owner hears of the context, so
                         // that a layer host bound to it can find the surface.
                         session.hostSurface(session.context_, *reply);
                         AppLogger::info("Scene " + session.label() + ": engine " + std::to_string(pid) +
                                         " started, context " + std::to_string(session.context_));
                         // The owner may have left while the start was pending. In that case
                         // update() promotes another view to display 0.
                         if (session.owner_)
                             session.owner_->engineAttached(session.context_);
                         session.update();
                     });
    };
    connection->sendWithReply(
        std::move(message), [handle](Message reply) { handle(std::move(reply)); },
        [handle](const platform::ipc::IpcError&) { handle(std::nullopt); });

    // A runtime that hangs before answering would leave every display of the scene blank for good:
    // the frame watchdog only runs once a context is attached. Stop it as a stop counts.
    timers_.push_back(clock().callAfter(seconds(startReplyTimeoutSeconds), [weakSelf, weakConnection] {
        platform::core::MainExecutor::shared().post([weakSelf, weakConnection] {
            auto session = weakSelf.lock();
            auto connection = weakConnection.lock();
            // A context means the start was answered, and a different connection means that this
            // launch is already over.
            if (!session || !connection || session->connection_ != connection || session->context_ != 0)
                return;
            AppLogger::warning("Scene " + session->label() + ": stopping its engine: " + session->label() +
                               ": no reply to start within 20 s");
            auto now = session->clock().now();
            for (auto& view : session->clients_)
                view->lastFrameAt = now;
            if (!connection->signalInstance(SIGKILL))
                session->interrupted(); // nothing left to kill: it counts as the stop all the same
        });
    }));
}

// The "surface" entry is an index into the descriptors sent with the reply. A missing entry, an
// index out of range or an invalid descriptor leaves the context without a hosted surface.
void SceneEngineSession::hostSurface(std::uint32_t context, const Message& reply) {
    auto* index = reply.find("surface");
    if (!index || !index->integer())
        return;
    auto at = *index->integer();
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (at < 0 || static_cast<std::size_t>(at) >= reply.descriptors.size() ||
        !reply.descriptors[at].isValid())
        return;
    // Only contexts that were really added are recorded, so disconnect() removes no others.
    if (platform::ui::RemoteLayerContexts::shared().add(context, reply.descriptors[at].get()))
        hostedContexts_.insert(context);
}

// MARK: Attaching and promoting

void SceneEngineSession::attach(const std::shared_ptr<SceneEngineClient>& view) {
    if (!connection_ || !view->isEligible())
        return;
    // Numbers are not reused on a connection, so a late reply or event for one view cannot reach
    // another.
    const auto display = nextDisplay_++;
    attaching_.insert(display);
    view->engineDisplay = display;
    view->bindEngine(display, false, false);
    auto message = SceneWire::attach(display, geometry(*view), view->initialStateText());
    AppLogger::info("Scene " + label() + ": attaching display " + std::to_string(display) + " to engine " +
                    std::to_string(pid_));
    std::weak_ptr<Connection> weakConnection = connection_;
    auto weakSelf = weak_from_this();
    auto handle = [weakSelf, weakConnection, display](std::optional<Message> reply) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        std::optional<SceneWire::Reply> read;
        std::optional<std::string> failure;
        if (reply) {
            read = SceneWire::readReply(*reply);
            failure = SceneWire::replyFailure(*reply, "attach");
        }
        self->onMain(weakConnection,
                     [display, read, failure, reply = std::move(reply)](SceneEngineSession& session) {
                         // Reply and timeout both try to erase the number, and whichever comes
                         // first handles the attach. The other finds nothing and returns, as it
                         // does after the view was removed.
                         if (!session.attaching_.erase(display))
                             return;
                         auto view = session.viewWithDisplay(display);
                         if (!view || !read)
                             return;
                         if (!read->context) {
                             session.drop(view, failure.value_or("engine attach: no context"));
                             return;
                         }
                         session.hostSurface(*read->context, *reply);
                         view->engineAttached(*read->context);
                         session.update();
                     });
    };
    connection_->sendWithReply(
        std::move(message), [handle](Message reply) { handle(std::move(reply)); },
        [handle](const platform::ipc::IpcError&) { handle(std::nullopt); });

    timers_.push_back(clock().callAfter(seconds(attachTimeoutSeconds), [weakSelf, weakConnection, display] {
        platform::core::MainExecutor::shared().post([weakSelf, weakConnection, display] {
            auto session = weakSelf.lock();
            auto connection = weakConnection.lock();
            if (!session || !connection || session->connection_ != connection ||
                !session->attaching_.erase(display))
                return;
            auto view = session->viewWithDisplay(display);
            if (!view)
                return;
            AppLogger::warning("Scene " + session->label() + ": no reply from " + session->runtime_.name +
                               " to attaching display " + std::to_string(display) +
                               " within 10 s (an older service, or a busy one); displays still joining get "
                               "processes of their own");
            // From here on update() attaches nothing more to this engine. Views already shown stay
            // on it, and leaving the registry makes later joins create a fresh session. The detach
            // covers an engine that takes up the request after all.
            session->attachUnanswered_ = true;
            session->unregister();
            connection->send(SceneWire::detach(display));
            session->moveToOwnSession(view);
        });
    }));
}

void SceneEngineSession::promote(const std::shared_ptr<SceneEngineClient>& view) {
    if (!connection_ || !view->isEligible())
        return;
    // Read before it is overwritten, because the old number must still be detached at the end.
    auto old = view->engineDisplay;
    owner_ = view;
    view->engineDisplay = 0;
    // Display 0 lives on in the engine under a new view, so what it has already reported, a drawn
    // frame or a wish for sound, is passed along instead of being awaited again.
    view->bindEngine(0, drawn_.count(0) != 0, listening_.count(0) != 0);
    // The engine still has the former owner's size, position and state for display 0, so it gets
    // those of the new view.
    connection_->send(SceneWire::resize(0, geometry(*view)));
    connection_->send(SceneWire::state(0, view->initialStateText()));
    view->engineAttached(context_);
    AppLogger::info("Scene " + label() + ": display " + (old ? std::to_string(*old) : std::string("new")) +
                    " moves to display 0 of engine " + std::to_string(pid_));
    if (old && *old != 0) {
        forget(*old);
        connection_->send(SceneWire::detach(*old));
    }
}

// MARK: Events

void SceneEngineSession::handleEvent(const SceneWire::Event& event) {
    auto kind = event.kind();
    // The bookkeeping was done when the detach was sent, so the confirmation needs no action.
    if (kind == SceneWire::Event::Kind::detached)
        return;
    // An error on display 0 counts for the whole engine and fails the session; on another display
    // it drops only that view.
    if (kind == SceneWire::Event::Kind::error && event.display == 0) {
        fail(event.failureText());
        return;
    }
    // Recorded before the view is looked up, so that reports of a vacant display 0 are kept for
    // the view promoted to it later.
    if (kind == SceneWire::Event::Kind::audio)
        listening_.insert(event.display);
    if (kind == SceneWire::Event::Kind::ready || kind == SceneWire::Event::Kind::frame)
        drawn_.insert(event.display);
    auto view = viewWithDisplay(event.display);
    if (!view)
        return;
    if (kind == SceneWire::Event::Kind::error) {
        drop(view, event.failureText());
        return;
    }
    view->engineEvent(event.name, event.frame, event.message);
}

// MARK: Stops and failures

void SceneEngineSession::interrupted() {
    if (failure_)
        return;
    auto keepAlive = shared_from_this();
    // Clears the connection first, so that views are unbound from an engine the session no longer
    // holds. The validated package is kept for the restart.
    disconnect();
    for (auto& view : clients_)
        unbind(*view);
    auto now = clock().now();
    // Only recent stops count. With the limits named in the message, stops at minutes 0, 2 and 4
    // each lead to a restart, and a fourth at minute 9 fails the session. At minute 10 the first
    // would have left the window, leaving three, and the engine would restart.
    std::erase_if(restartTimes_,
                  [&](Clock::TimePoint time) { return now - time >= seconds(restartWindowSeconds); });
    restartTimes_.push_back(now);
    if (restartTimes_.size() > static_cast<std::size_t>(maxRestarts)) {
        fail("engine stopped repeatedly (more than 3 times within 10 minutes)");
        return;
    }
    AppLogger::warning("Scene engine stopped; restarting for " + std::to_string(clients_.size()) +
                       " display(s) (" + std::to_string(restartTimes_.size()) + " within 10 minutes)");
    update();
}

void SceneEngineSession::stop(const std::string& reason) {
    // The signal is sent only while the connection still names the process that answered the
    // start, so that no other instance is hit.
    if (!connection_ || pid_ < 1 || connection_->instanceProcessId() != pid_)
        return;
    AppLogger::warning("Scene " + label() + ": stopping its engine: " + reason);
    auto now = clock().now();
    // Restarts the count of time without a frame for every view, as no frames can come while the
    // engine goes down.
    for (auto& view : clients_)
        view->lastFrameAt = now;
    connection_->signalInstance(SIGKILL);
}

void SceneEngineSession::checkMemory() {
    if (pid_ < 1 || !connection_)
        return;
    auto now = clock().now();
    if (lastMemoryCheck_ && now - *lastMemoryCheck_ < seconds(memoryCheckInterval))
        return;
    // Set before the reading, so that an unavailable footprint also waits for the next interval.
    lastMemoryCheck_ = now;
    std::size_t displays = 0;
    for (const auto& view : clients_)
        if (view->engineDisplay)
            ++displays;
    // A vacant display 0 still exists in the engine and uses memory. Views on 1 and 2 without an
    // owner count as three displays, with a ceiling of 4 GiB.
    if (!owner_ && context_ != 0)
        ++displays;
    const auto ceiling = memoryCeiling(displays);
    auto footprint = environment_.footprint(*connection_);
    if (!footprint || *footprint <= ceiling)
        return;
    // Shifting by 20 turns bytes into units of 1048576: the ceiling for one display reads 2048.
    stop("memory " + std::to_string(*footprint >> 20) + " MB over the " + std::to_string(ceiling >> 20) +
         " MB ceiling for " + std::to_string(displays) + " display(s)");
}

void SceneEngineSession::fail(const std::string& message) {
    auto keepAlive = shared_from_this();
    AppLogger::error("Scene " + label() + ": " + message);
    failure_ = message;
    isStarting_ = false;
    disconnect();
    unregister();
    // The list is emptied before the views are told, so calls they make back into the session find
    // no clients. A view that already has a failure keeps its own text.
    auto views = std::move(clients_);
    clients_.clear();
    owner_.reset();
    for (auto& view : views) {
        unbind(*view);
        if (!view->failure) {
            view->failure = message;
            view->updateDisplayLink();
        }
    }
}

void SceneEngineSession::close() {
    auto keepAlive = shared_from_this();
    // Dropping the token cancels a validation still under way. Unlike fail(), closing records no
    // failure.
    validation_.reset();
    disconnect();
    unregister();
}

void SceneEngineSession::unregister() {
    if (!key_)
        return;
    auto found = sessions().find(*key_);
    // Another session may hold the key by now, since an unanswered attach takes this one out early
    // while it keeps running. Comparing the pointers keeps that successor registered.
    if (found != sessions().end() && found->second.get() == this)
        sessions().erase(found);
}

void SceneEngineSession::disconnect() {
    if (connection_) {
        // The member is empty before invalidate() runs, so onMain() discards the invalidation
        // callback of a deliberate disconnect instead of reporting a failed engine.
        auto connection = std::move(connection_);
        connection_.reset();
        connection->invalidate();
    }
    for (auto context : hostedContexts_)
        platform::ui::RemoteLayerContexts::shared().remove(context);
    hostedContexts_.clear();
    context_ = 0;
    pid_ = 0;
    owner_.reset();
    isStarting_ = false;
    attaching_.clear();
    listening_.clear();
    drawn_.clear();
}

} // namespace marivolt::wallpaper
