/*
 * Answers the wallpaper service's calls by reading a request into plain values on the calling
 * queue and posting the work to the main executor, where the registry of hosted wallpapers is
 * looked up and changed. Acquire, update and invalidate change the registry or its entries first
 * and then tell the renderer and the shared suite which displays are in use. A snapshot runs as a
 * coroutine on main, while the settings job goes to the background executor. The work posted to
 * main holds the handler by raw pointer, so the handler has to outlive it.
 */
#include "MarivoltWallpaperExtension/WallpaperXPCHandler.hpp"

#include "MarivoltWallpaperExtension/ExtensionNames.hpp"
#include "MarivoltWallpaperExtension/SettingsViewModelsBuilder.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>

namespace marivolt::extension {

namespace objc = platform::host::objc;
namespace fnd = platform::foundation;
namespace core = platform::core;
using platform::host::ExtensionError;
using platform::host::ExtensionReply;

namespace {

// A suite that cannot be opened becomes an empty optional. The callers then skip their
// bookkeeping, so an acquire is still answered without it.
std::optional<fnd::UserDefaults> sharedSuite() {
    try {
        return fnd::UserDefaults(applicationGroupIdentifier());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Handlers arrive on the connection's queue; whatever touches the registry goes through here, so
// the registry needs no lock of its own.
void onMain(std::function<void()> work) {
    core::MainExecutor::shared().post(std::move(work));
}

// The reply carries no values, only the error. Code 1 stands for an acquire without a usable
// context or payload, code 2 for a snapshot that could not be stored.
ExtensionReply failure(std::int64_t code) {
    return {{}, ExtensionError{extensionErrorDomain, code, ""}};
}

// The stored properties of an object, else of a structure; none for other values.
std::optional<std::vector<std::pair<std::string, objc::Value>>> storedProperties(const objc::Value& value) {
    // Two tests are needed: the value must hold an object at all, and the reference it holds must
    // not be null.
    if (const auto* object = value.get<objc::ObjectRef>(); object && *object) {
        return (*object)->storedProperties();
    }
    if (const auto* structure = value.get<objc::StructureRef>(); structure && *structure) {
        return (*structure)->fields;
    }
    return std::nullopt;
}

// The result points into the caller's list and is valid only as long as that list; the first
// matching label wins.
const objc::Value* property(const std::vector<std::pair<std::string, objc::Value>>& properties,
                            std::string_view label) {
    for (const auto& [name, value] : properties) {
        if (name == label) {
            return &value;
        }
    }
    return nullptr;
}

} // namespace

// Acquire, update, invalidate and snapshot each derive the registry key here, so one wallpaper has
// to give the same text in every call.
std::string wallpaperIdentifier(const objc::Value& identifier) {
    std::string text = "nil";
    if (const auto* object = identifier.get<objc::ObjectRef>(); object && *object) {
        const auto properties = (*object)->storedProperties();
        text = properties.empty() ? identifier.description() : properties.front().second.description();
    }
    // Compiled once, on first use. Lower-case hex digits do not match, so such an identifier is
    // registered under its whole description.
    static const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    std::smatch match;
    if (std::regex_search(text, match, uuid)) {
        return match.str();
    }
    return text;
}

// Looks for the comma first and for the bracket only if no comma follows. With the key "activity",
// both "(activity: idle, x: 1)" and "(x: 1, activity: idle)" give "idle".
std::optional<std::string> describedField(std::string_view key, std::string_view text) {
    const std::string marker = std::string(key) + ": ";
    const auto at = text.find(marker);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const auto start = at + marker.size();
    auto end = text.find(',', start);
    if (end == std::string_view::npos) {
        end = text.find(')', start);
    }
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(text.substr(start, end - start));
}

// Reads the request in two ways: preview flag and destination come from labelled, typed
// properties, while mode, activity and appearance are cut out of the payload's printed
// description. Whatever is not found keeps its default.
WallpaperRequestInfo requestInfo(const objc::Value& request) {
    WallpaperRequestInfo info;
    const auto* object = request.get<objc::ObjectRef>();
    if (!object || !*object) {
        return info;
    }
    const auto top = (*object)->storedProperties();
    if (top.empty()) {
        return info;
    }
    objc::Value payload = top.front().second;
    // Peels up to three wrappers off the payload and stops early once a "destination" is visible.
    // For {rawValue: {box: {destination, isPreview}}} the first pass takes "rawValue", the second
    // takes "box" and the third finds the destination and stops.
    for (int i = 0; i < 3; ++i) {
        const auto properties = storedProperties(payload);
        if (!properties || property(*properties, "destination")) {
            break;
        }
        const objc::Value* next = nullptr;
        for (const auto& [label, value] : *properties) {
            if (label == "rawValue" || label == "box") {
                next = &value;
                break;
            }
        }
        // A wrapper with an unfamiliar label is still opened when it has a single property, since
        // there is no doubt which one to follow. With several unknown labels the walk ends here.
        if (!next && properties->size() == 1) {
            next = &properties->front().second;
        }
        if (!next) {
            break;
        }
        const objc::Value copy = *next;
        payload = copy;
    }
    if (const auto properties = storedProperties(payload)) {
        for (const auto& [label, value] : *properties) {
            // The type is checked along with the label, here and for the fields below, so a value
            // of another type leaves the default in place.
            if (label == "isPreview" && value.get<bool>()) {
                info.isPreview = *value.get<bool>();
            } else if (label == "destination") {
                // Set by the label alone. Update compares geometry only when this is set, so a
                // request without a destination leaves size, scale and display as they were.
                info.hasDestination = true;
                if (const auto destination = storedProperties(value)) {
                    for (const auto& [name, field] : *destination) {
                        if (name == "size" && field.get<objc::Size>()) {
                            info.size = {field.get<objc::Size>()->width, field.get<objc::Size>()->height};
                        } else if (name == "scaleFactor" && field.get<double>()) {
                            info.scale = *field.get<double>();
                        } else if (name == "directDisplayID" && field.get<objc::UInt32>()) {
                            info.displayID = field.get<objc::UInt32>()->value;
                        }
                    }
                }
            }
        }
    }
    // Taken from the unwrapped payload, not from the request object, so the description searched
    // is that of the level where the walk above stopped.
    const std::string text = payload.description();
    info.mode = describedField("presentationMode", text).value_or("default");
    info.activity = describedField("activity", text).value_or("active");
    info.appearance = describedField("systemAppearance", text).value_or("light");
    return info;
}

std::string operatingSystemVersionString() {
    return platform::system::OperatingSystemVersion::currentVersionString();
}

void recordAcquire(bool succeeded) {
    auto suite = sharedSuite();
    if (!suite) {
        return;
    }
    if (!succeeded) {
        suite->set(suite->integer(SharedKeys::acquireFailures) + 1, SharedKeys::acquireFailures);
        return;
    }
    // Seconds since the Unix epoch, with their fraction.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    suite->set(now, SharedKeys::lastAcquire);
    if (auto build = pelwarn::Bundle::main().infoString("CFBundleVersion")) {
        suite->set(*build, SharedKeys::lastAcquireBuild);
    } else {
        // Without a known build the old entry is removed, or the new time would stand beside the
        // build of an earlier acquire.
        suite->removeObject(SharedKeys::lastAcquireBuild);
    }
    suite->set(operatingSystemVersionString(), SharedKeys::lastAcquireOS);
    // Writes only when there is something to clear: a stored 3 becomes 0, a stored 0 or a missing
    // entry is left untouched, and a value that is not an integer is replaced.
    if (const auto failures = suite->object(SharedKeys::acquireFailures);
        failures && !(failures->integer() && *failures->integer() == 0)) {
        suite->set(0, SharedKeys::acquireFailures);
    }
}

void publishHeldDisplays() {
    auto suite = sharedSuite();
    if (!suite) {
        return;
    }
    // The set removes duplicates and sorts: wallpapers on displays 2, 1 and 2 are published as 1,
    // 2.
    std::set<std::uint32_t> displays;
    for (const auto& [id, wallpaper] : hostedWallpapers()) {
        if (!wallpaper->info.isPreview && wallpaper->info.displayID != 0) {
            displays.insert(wallpaper->info.displayID);
        }
    }
    PropertyList::Array held;
    for (auto display : displays) {
        held.push_back(std::int64_t(display));
    }
    // Written even when empty, which is how the last display disappears from the list after an
    // invalidate.
    suite->set(std::move(held), SharedKeys::heldDisplays);
}

WallpaperXPCHandler::WallpaperXPCHandler() : WallpaperXPCHandler(Environment{}) {}

// Fills in the two missing functions once. The renderer and clock pointers may stay null, because
// their accessors choose the shared instance at each use.
WallpaperXPCHandler::WallpaperXPCHandler(Environment environment) : environment_(std::move(environment)) {
    if (!environment_.makeContext) {
        environment_.makeContext =
            [](double scale, std::uint32_t display) -> std::shared_ptr<platform::ui::RemoteLayerContext> {
            try {
                return platform::ui::RemoteLayerContext::make({scale, display});
            } catch (const std::exception&) {
                // An exception becomes null, so the acquire has a single failure path for a
                // context that throws, is missing or has the id 0.
                return nullptr;
            }
        };
    }
    if (!environment_.background) {
        environment_.background = [](std::function<void()> work) {
            core::ThreadPool::shared().post(std::move(work));
        };
    }
}

RendererClient& WallpaperXPCHandler::renderer() const {
    return environment_.renderer ? *environment_.renderer : RendererClient::shared();
}

core::Clock& WallpaperXPCHandler::clock() const {
    return environment_.clock ? *environment_.clock : core::ContinuousClock::shared();
}

void WallpaperXPCHandler::acquire(const Value& identifier, const Value& request, Responder respond) {
    const auto info = requestInfo(request);
    const auto id = wallpaperIdentifier(identifier);
    extensionLog("acquire " + id + " display=" + std::to_string(info.displayID) + " (" +
                 objc::shortestDouble(info.size.width) + ", " + objc::shortestDouble(info.size.height) +
                 ")@" + objc::shortestDouble(info.scale) + "x mode=" + info.mode +
                 " preview=" + (info.isPreview ? "true" : "false"));
    // The closure is mutable because the responder is moved out of it; a const closure would copy
    // the responder instead.
    onMain([this, id, info, respond = std::move(respond)]() mutable {
        acquireOnMain(id, info, std::move(respond));
    });
}

void WallpaperXPCHandler::acquireOnMain(const std::string& id, const WallpaperRequestInfo& info,
                                        Responder respond) {
    // Both the context and the reply object are made and checked before the registry is touched,
    // so a failed acquire leaves a wallpaper already registered under this id in place.
    auto context = environment_.makeContext(info.scale, info.displayID);
    auto payload = objc::ClassRegistry::shared().makeBareInstance("WallpaperRemoteContextXPC");
    // The context's identifier goes into the payload's "box" by name; a class without it (another
    // layout) fails the acquire rather than having bytes written at a guessed offset.
    const bool boxed = payload && payload->objectClass().instanceVariable("box").has_value();
    if (!context || context->contextId() == 0 || !boxed) {
        extensionLog("acquire " + id + ": could not create a remote context");
        // A failure is counted for previews too, whereas a success is stamped below only for a
        // non-preview wallpaper.
        recordAcquire(false);
        recordHealthMarker("acquire_failed", "no_remote_context");
        respond(failure(1));
        return;
    }
    auto wallpaper = std::make_shared<HostedWallpaper>(context, info);
    auto& registry = hostedWallpapers();
    // Holds on to the old wallpaper after its registry entry is overwritten, since its display is
    // still needed further down.
    std::shared_ptr<HostedWallpaper> replaced;
    if (auto it = registry.find(id); it != registry.end()) {
        replaced = it->second;
    }
    // Registered before the renderer is called, because a retry that finds its wallpaper
    // unregistered gives up.
    registry[id] = wallpaper;
    renderer().acquire(wallpaper);
    // A replaced wallpaper's display is released as invalidate would, unless another
    // non-preview wallpaper still shows it; its pending retry finds it unregistered and stops.
    if (replaced && !replaced->info.isPreview && replaced->info.displayID != 0) {
        const auto display = replaced->info.displayID;
        // The new wallpaper is already in the registry and counts here. Acquiring an id again on
        // display 2 therefore releases nothing, while moving it from 2 to 3 releases 2 unless
        // another non-preview entry shows it.
        const bool stillShown = std::any_of(registry.begin(), registry.end(), [display](const auto& entry) {
            return !entry.second->info.isPreview && entry.second->info.displayID == display;
        });
        if (!stillShown) {
            renderer().scheduleRelease(display);
        }
    }
    // The context's id is what the service gets back; the context itself stays with the hosted
    // wallpaper.
    payload->set("box", objc::UInt32{context->contextId()});
    if (!info.isPreview) {
        recordAcquire(true);
    }
    publishHeldDisplays();
    respond({{payload}, std::nullopt});
}

void WallpaperXPCHandler::update(const Value& identifier, const Value& request, Responder respond) {
    const auto info = requestInfo(request);
    const auto id = wallpaperIdentifier(identifier);
    extensionLog("update " + id + " mode=" + info.mode + " activity=" + info.activity +
                 " appearance=" + info.appearance);
    onMain([this, id, info, respond = std::move(respond)] {
        auto& registry = hostedWallpapers();
        const auto it = registry.find(id);
        // An unknown id is answered without an error and changes nothing; update does not register
        // wallpapers.
        if (it == registry.end()) {
            respond({});
            return;
        }
        auto wallpaper = it->second;
        // Saved now because the display may be overwritten below, and the release at the end needs
        // the former one.
        const auto old = wallpaper->info.displayID;
        // Display 0 means the request named none, so it does not count as a move. On display 3, a
        // request with the same size and scale and display 0 is no geometry change; the same
        // request with another scale is one.
        const bool geometry = info.hasDestination && (info.size.width != wallpaper->info.size.width ||
                                                      info.size.height != wallpaper->info.size.height ||
                                                      info.scale != wallpaper->info.scale ||
                                                      (info.displayID != 0 && info.displayID != old));
        if (geometry) {
            wallpaper->resize(info.size.width, info.size.height);
            wallpaper->info.scale = info.scale;
            if (info.displayID != 0) {
                wallpaper->info.displayID = info.displayID;
            }
            // Loaded after the display is set, so the still is the one for the new display. If
            // there is none, the layer keeps its present contents.
            if (auto still = loadStill(wallpaper->info.displayID)) {
                wallpaper->still()->setContents(
                    std::make_shared<const platform::graphics::Image>(std::move(*still)));
            }
        }
        // Stored before the renderer is told in either branch, so both messages go out with the
        // new state already in place.
        wallpaper->info.mode = info.mode;
        wallpaper->info.activity = info.activity;
        wallpaper->info.appearance = info.appearance;
        // Changed geometry needs a fresh acquire with the renderer, while a change of mode,
        // activity or appearance alone is sent as an update for the display.
        if (geometry) {
            renderer().acquire(wallpaper);
            // The old display is released only after the wallpaper has been acquired on its new
            // one. The held list depends on displays, so a mere resize does not publish it again.
            if (wallpaper->info.displayID != old) {
                renderer().scheduleRelease(old);
                publishHeldDisplays();
            }
        } else {
            renderer().sendUpdate(wallpaper->info.displayID);
        }
        respond({});
    });
}

void WallpaperXPCHandler::invalidate(const Value& identifier, Responder respond) {
    const auto id = wallpaperIdentifier(identifier);
    extensionLog("invalidate " + id);
    onMain([this, id, respond = std::move(respond)] {
        auto& registry = hostedWallpapers();
        if (const auto it = registry.find(id); it != registry.end()) {
            // Copied before the erase, which makes the iterator unusable.
            const auto display = it->second->info.displayID;
            registry.erase(it);
            // Its pending retry finds it unregistered and does nothing.
            renderer().scheduleRelease(display);
        }
        // Sent whether or not the id was registered, so a repeated invalidate also succeeds.
        respond({});
        publishHeldDisplays();
    });
}

void WallpaperXPCHandler::snapshot(const Value& identifier, Responder respond) {
    const auto id = wallpaperIdentifier(identifier);
    core::spawnOnMain([this, id, respond = std::move(respond)]() -> core::Task<void> {
        // A shared pointer keeps the wallpaper alive across the wait below, during which an
        // invalidate may take it out of the registry.
        std::shared_ptr<HostedWallpaper> wallpaper;
        if (const auto it = hostedWallpapers().find(id); it != hostedWallpapers().end()) {
            wallpaper = it->second;
        }
        const std::uint32_t display = wallpaper ? wallpaper->info.displayID : 0;
        // Tries three sources in turn: the renderer, given a two-second limit, then the hosted
        // wallpaper's own surface, then a placeholder of 1920 by 1080. An unknown id asks for
        // display 0 and skips the second.
        Surface surface = co_await renderer().snapshot(display, std::chrono::seconds(2));
        if (!surface && wallpaper) {
            surface = wallpaper->snapshotSurface();
        }
        if (!surface) {
            surface = placeholderSurface(1920, 1080);
        }
        // The reply object gets a duplicate of the surface's descriptor, so the two are closed
        // independently; the duplicate is also closed on exec.
        auto payload = objc::ClassRegistry::shared().makeBareInstance("WallpaperSnapshotXPC");
        // The surface goes into the class's first declared instance variable, by its name.
        const bool stored =
            surface && payload && !payload->objectClass().instanceVariables().empty() &&
            payload->set(payload->objectClass().instanceVariables().front().name,
                         objc::Surface::adopt(::fcntl(surface->descriptor(), F_DUPFD_CLOEXEC, 0)));
        // Reached with false when there is no surface, the class cannot be instantiated or
        // declares no instance variable, or the value is not accepted.
        if (!stored) {
            respond(failure(2));
            co_return;
        }
        respond({{payload}, std::nullopt});
    });
}

void WallpaperXPCHandler::provideSettingsViewModels(Responder respond) {
    // The job captures only the responder, not the handler, so unlike the work posted to main it
    // does not depend on the handler's lifetime.
    environment_.background([respond = std::move(respond)] {
        if (auto models = makeSettingsViewModels()) {
            extensionLog("settings models supplied");
            respond({{models}, std::nullopt});
            return;
        }
        extensionLog("settings models unavailable; supplying an empty list");
        // The empty list takes the same remapping step, and nil is sent only if that fails as
        // well. The service gets a reply without an error in each case.
        auto empty = remapSettingsViewModels(emptySettingsViewModels());
        respond({{empty ? Value(empty) : Value(objc::Nil{})}, std::nullopt});
    });
}

void WallpaperXPCHandler::handleNotification(const Value& name, Responder respond) {
    const std::string text = name.isNil() ? std::string("nil") : name.description();
    extensionLog("notification " + text);
    // Searched as a substring, since the description may have other text around the name. Other
    // notifications are only logged and answered.
    if (text.find("hostDidWake") != std::string::npos) {
        onMain([this] {
            // Rebinds at once and again two seconds later. The timer's callback posts to main
            // rather than calling the renderer from wherever the clock runs it.
            renderer().rebindAll();
            clock().callAfter(std::chrono::seconds(2),
                              [this] { onMain([this] { renderer().rebindAll(); }); });
            renderer().hostDidWake();
        });
    }
    // Does not wait for the work posted above.
    respond({});
}

void WallpaperXPCHandler::exportOn(platform::host::ExtensionChannel& channel,
                                   const platform::host::AllowedClasses& allowed) {
    using Arguments = std::vector<Value>;
    // A missing argument reads as nil instead of running past the end of the list. A nil
    // identifier then becomes the key "nil", and a nil request gives the default values.
    const auto at = [](const Arguments& arguments, std::size_t i) {
        return i < arguments.size() ? arguments[i] : Value(objc::Nil{});
    };
    // The closing number counts the object arguments before the reply block: two here, for the id
    // and the request.
    channel.exportMethod(
        "acquireWithId:request:reply:",
        [this, at](Arguments a, Responder r) { acquire(at(a, 0), at(a, 1), std::move(r)); }, allowed, 2);
    channel.exportMethod(
        "updateWithId:request:reply:",
        [this, at](Arguments a, Responder r) { update(at(a, 0), at(a, 1), std::move(r)); }, allowed, 2);
    channel.exportMethod(
        "invalidateWithId:reply:",
        [this, at](Arguments a, Responder r) { invalidate(at(a, 0), std::move(r)); }, allowed, 1);
    channel.exportMethod(
        "snapshotWithId:reply:", [this, at](Arguments a, Responder r) { snapshot(at(a, 0), std::move(r)); },
        allowed, 1);
    // The content types are accepted but not used; the same models are supplied whatever is asked
    // for.
    channel.exportMethod(
        "provideSettingsViewModelsWithContentTypes:reply:",
        [this](Arguments, Responder r) { provideSettingsViewModels(std::move(r)); }, allowed, 1);
    channel.exportMethod(
        "handleNotificationWithNamed:reply:",
        [this, at](Arguments a, Responder r) { handleNotification(at(a, 0), std::move(r)); }, allowed, 1);

    // The fixed replies, on the connection's queue.
    const auto noError = [](Arguments, Responder r) { r({}); };
    // Answers with one nil value, for methods whose reply has a result; the reply above carries no
    // value at all.
    const auto nothing = [](Arguments, Responder r) { r({{Value(objc::Nil{})}, std::nullopt}); };
    channel.exportMethod("addChoiceRequestWithChoiceRequest:onBehalfOfProcess:reply:", nothing, allowed, 2);
    for (const char* selector :
         {"removeChoiceRequestWithChoiceRequest:reply:", "selectedChoicesDidChangeFor:reply:",
          "pauseDownloadFor:reply:", "cancelDownloadFor:reply:", "resumeDownloadFor:reply:",
          "removeDownloadFor:reply:", "skipShuffledContentWithId:reply:", "downloadWithChoiceID:reply:"}) {
        channel.exportMethod(selector, noError, allowed, 1);
    }
    channel.exportMethod("invokeContextMenuActionWithMenuItemID:groupItemID:reply:", noError, allowed, 2);
    channel.exportMethod("migrateFrom:to:reply:", noError, allowed, 2);
    channel.exportMethod("migrateSelectedChoiceFor:reply:", nothing, allowed, 1);
    channel.exportMethod("handleDebugRequestFor:reply:", nothing, allowed, 1);
    // Answers true for any choice, without looking at the argument.
    channel.exportMethod(
        "isChoiceDownloadedWith:reply:",
        [](Arguments, Responder r) {
            r({{Value(true)}, std::nullopt});
        },
        allowed, 1);
    // Answers false for any id, in keeping with the skip method above, which does nothing but
    // reply.
    channel.exportMethod(
        "canSkipShuffledContentWithId:reply:",
        [](Arguments, Responder r) {
            r({{Value(false)}, std::nullopt});
        },
        allowed, 1);
}

} // namespace marivolt::extension
