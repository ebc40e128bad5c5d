#pragma once

// The handler of the system's wallpaper protocol, one per accepted connection: acquire, update,
// invalidate and snapshot a display's hosted wallpaper, supply the settings view models, forward
// the wake notice, and answer the other fifteen methods with fixed replies. All handlers share
// the registry of hosted wallpapers; the acquire bookkeeping and the held displays go to the
// application group's suite for the agent and the main application.
//
// The system's objects are read the way the service writes them: the identifier by the first
// stored property's description (an upper-case UUID in it, else the whole text), the request by
// the labels of its stored properties and by its description.

#include "MarivoltWallpaperExtension/HostedWallpaper.hpp"
#include "MarivoltWallpaperExtension/RendererClient.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/host/ExtensionChannel.hpp"
#include "Platform/host/runtime/ObjectRuntime.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace marivolt::extension {

inline constexpr const char* extensionErrorDomain = "com.pelwarn.Marivolt.WallpaperExtension";

// The shared keys of the extension path, in the spellings every reader uses.
namespace SharedKeys {
inline constexpr const char* acquireFailures = "wallpaperExtensionAcquireFailures";
inline constexpr const char* lastAcquire = "wallpaperExtensionLastAcquire";
inline constexpr const char* lastAcquireBuild = "wallpaperExtensionLastAcquireBuild";
inline constexpr const char* lastAcquireOS = "wallpaperExtensionLastAcquireOS";
inline constexpr const char* heldDisplays = "wallpaperExtensionHeldDisplays";
inline constexpr const char* incompatibleOS = "wallpaperExtensionIncompatibleOS";
} // namespace SharedKeys

// The identifier a wallpaper is registered under: the first upper-case UUID in the description
// of the object's first stored property (the object itself when it has none), else that whole
// description; "nil" for nothing.
std::string wallpaperIdentifier(const platform::host::objc::Value& identifier);
// What the extension keeps of a request object; the defaults when it cannot be read.
WallpaperRequestInfo requestInfo(const platform::host::objc::Value& request);
// The text after "<key>: " up to the next "," (else ")"); none when either is missing.
std::optional<std::string> describedField(std::string_view key, std::string_view text);

// The operating system's version string every process compares.
std::string operatingSystemVersionString();
// After an acquire: a failure counts one more; a success stamps time, build and OS and clears
// the failure count.
void recordAcquire(bool succeeded);
// The distinct displays of the registered non-preview wallpapers (not 0), ascending, under
// "wallpaperExtensionHeldDisplays". Main thread.
void publishHeldDisplays();

class WallpaperXPCHandler {
public:
    using Responder = platform::host::ExtensionChannel::Responder;
    using Value = platform::host::objc::Value;
    // Makes the remote layer context of a request (the platform's remote context): none, or one
    // with id 0, fails the acquire.
    using ContextFactory = std::function<std::shared_ptr<platform::ui::RemoteLayerContext>(
        double scale, std::uint32_t displayID)>;

    struct Environment {
        RendererClient* renderer = nullptr;     // RendererClient::shared() by default
        platform::core::Clock* clock = nullptr; // the wake's second rebind; the continuous clock by default
        ContextFactory makeContext;             // RemoteLayerContext::make by default
        std::function<void(std::function<void()>)> background; // the settings job; the shared pool by default
    };

    WallpaperXPCHandler();
    explicit WallpaperXPCHandler(Environment environment);

    // Exports the twenty-one methods on `channel`, decoding every object argument with `allowed`.
    void exportOn(platform::host::ExtensionChannel& channel, const platform::host::AllowedClasses& allowed);

    // The five methods that work, called on the connection's queue; each answers once.
    void acquire(const Value& identifier, const Value& request, Responder respond);
    void update(const Value& identifier, const Value& request, Responder respond);
    void invalidate(const Value& identifier, Responder respond);
    void snapshot(const Value& identifier, Responder respond);
    void provideSettingsViewModels(Responder respond);
    void handleNotification(const Value& name, Responder respond);

    // Main thread: the acquire's work once posted (tests call it directly).
    void acquireOnMain(const std::string& id, const WallpaperRequestInfo& info, Responder respond);

private:
    RendererClient& renderer() const;
    platform::core::Clock& clock() const;
    Environment environment_;
};

} // namespace marivolt::extension
