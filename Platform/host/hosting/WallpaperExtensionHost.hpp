#pragma once

// The simulated wallpaper service's hosting of wallpaper extensions. For every display whose
// desktop choice names a provider that the plug-in registry lists for the point
// "com.apple.wallpaper", it starts that bundle's executable (one process per plug-in,
// ExtensionProcess), waits for its check-in, checks it, and calls it as the other system does:
// acquire per display (an identifier with a fresh UUID and a creation request), an update when
// the lock, the screens' sleep or the appearance change, invalidate when the display's choice
// changes or it goes, a snapshot when asked, "hostDidWake" after each wake and the settings view
// models when asked. It answers the extension's proxy protocol (snapshot invalidations counted
// and logged). The context an acquire returns is imported (RemoteLayerContexts) and named to the
// service through contextChanged.
//
// A plug-in whose process ended (crashed, killed, exited, or refused at check-in) is not started
// again by this service: its displays show nothing of it until the service starts anew. A
// process that ended by a signal gets a crash report (ExtensionCrashReport) with what its crash
// handler recorded. Main thread only.

#include "Platform/core/RunLoop.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/host/ExtensionChannel.hpp"
#include "Platform/host/ExtensionProcess.hpp"
#include "Platform/host/PlugInRegistry.hpp"
#include "Platform/host/WallpaperPayloads.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::host {

/// One display as the service wants it shown.
struct HostedDisplay {
    std::string uuid;
    std::uint32_t displayID = 0;
    double width = 0;
    double height = 0;
    double scale = 1;
    std::string provider; // of its desktop choice
    bool operator==(const HostedDisplay&) const = default;
};

class WallpaperExtensionHost : public std::enable_shared_from_this<WallpaperExtensionHost> {
public:
    static constexpr const char* extensionPoint = "com.apple.wallpaper";
    /// How long a plug-in no display names any more is given to answer its invalidations.
    static constexpr std::chrono::seconds endGrace{2};
    /// How long an extension asked to end (SIGTERM) has before it is killed.
    static constexpr std::chrono::milliseconds stopGrace{1500};

    struct Options {
        std::filesystem::path registryFile = PlugInRegistry::defaultFile();
        /// Where the extensions' crash handlers write (Platform/analytics' default folder).
        std::filesystem::path crashHandlerFolder;
        /// Where crash reports go.
        std::filesystem::path reportsFolder;
        /// The operating system's version string the reports carry.
        std::string osVersion;
    };
    /// What the service shows of a display's extension.
    struct DisplayStatus {
        std::string plugIn;
        std::string state; // "starting", "acquiring", "shown", "failed", "ended"
        pid_t pid = 0;
        std::uint32_t context = 0;
    };

    static std::shared_ptr<WallpaperExtensionHost> make(Options options);
    ~WallpaperExtensionHost();

    /// Whether the provider is a registered wallpaper extension (as the registry read last).
    bool isExtensionProvider(const std::string& provider) const;
    /// Re-reads the registry, then starts, acquires, invalidates and stops so that exactly the
    /// displays given (those whose provider is an extension) are hosted.
    void setDisplays(const std::vector<HostedDisplay>& displays);
    /// The service stops in order: every running extension is asked to end (and killed after
    /// stopGrace), which it takes as a stop, not a crash; nothing is hosted afterwards.
    void stopAll();
    /// The session's state: sends an update to every hosted wallpaper whose presentation changed.
    void setPresentationState(bool locked, bool screensAsleep, bool dark);
    void hostDidWake();
    /// Asks every checked-in extension for its settings view models (logged as they come); `done`
    /// on the main thread with one line per extension, "<identifier> <description>" (or "<identifier>
    /// error <why>"), once all have answered.
    void requestSettingsViewModels(std::function<void(std::vector<std::string> lines)> done = nullptr);
    /// The display's snapshot from its extension; `done` on the main thread with the picture or
    /// why there is none. `display` is its UUID or its number.
    void snapshot(const std::string& display,
                  std::function<void(std::optional<graphics::Image> image, std::string error)> done);

    std::uint32_t context(const std::string& displayUUID) const;
    std::optional<DisplayStatus> status(const std::string& displayUUID) const;
    std::uint64_t snapshotInvalidations() const { return snapshotInvalidations_; }
    std::uint64_t refusals() const { return refusals_; }

    /// Called on the main thread whenever a display's context came or went.
    std::function<void(const std::string& displayUUID)> contextChanged;

private:
    struct Running;
    struct Hosted {
        HostedDisplay display;
        foundation::UUID id;
        WallpaperPresentation sent;
        bool requested = false; // the acquire went out
        bool failed = false;
        std::uint32_t context = 0;
    };

    explicit WallpaperExtensionHost(Options options);
    void reloadPlugIns();
    const PlugIn* plugInFor(const std::string& provider) const;
    Running* ensureRunning(const PlugIn& plugIn);
    void stop(const std::string& identifier, const std::string& why);
    bool isUsed(const std::string& identifier) const;
    /// Ends a plug-in no display names: at once, or once its invalidations are answered.
    void endIfUnused(const std::string& identifier);
    void invalidationAnswered(const std::string& identifier, const std::weak_ptr<ExtensionChannel>& channel);
    void exportProtocol(Running& running);
    void checkedIn(const std::string& identifier);
    void acquire(Hosted& hosted);
    void invalidate(Hosted& hosted);
    void processEnded(const std::string& identifier);
    void setContext(Hosted& hosted, std::uint32_t context);
    WallpaperPresentation presentation(const HostedDisplay& display) const;
    Running* runningFor(const std::string& provider);
    /// Posts to the main thread, for as long as this host exists.
    void onMain(std::function<void(WallpaperExtensionHost&)> work);
    static void post(std::weak_ptr<WallpaperExtensionHost> weak,
                     std::function<void(WallpaperExtensionHost&)> work);

    Options options_;
    std::vector<PlugIn> plugIns_;
    std::map<std::string, std::unique_ptr<Running>> running_; // by plug-in identifier
    std::set<std::string> ended_;                             // not started again
    std::map<std::string, Hosted> hosted_;                    // by display UUID
    bool locked_ = false;
    bool asleep_ = false;
    bool dark_ = false;
    std::uint64_t snapshotInvalidations_ = 0;
    std::uint64_t refusals_ = 0;
};

} // namespace platform::host
