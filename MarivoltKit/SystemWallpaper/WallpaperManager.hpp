#pragma once

#include "MarivoltKit/SystemWallpaper/WallpaperConfigurationSnapshot.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperExternalChangeClassification.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/ipc/ProcessTable.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace marivolt {

// The manager's own errors. The writers never raise them: they pass on the error of the failing
// file or property-list operation (std::system_error, PropertyListError, or
// WallpaperStoreIndex::VerificationError).
class WallpaperError : public pelwarn::LocalizedError {
public:
    enum class Code { storeNotFound, invalidConfiguration, decodingFailed };
    explicit WallpaperError(Code code);
    Code code() const { return code_; }
    // "Wallpaper store not found", "Invalid wallpaper configuration", "Failed to decode wallpaper
    // data", through the kit's string table.
    std::string localizedDescription() const override;
    bool operator==(const WallpaperError& other) const { return code_ == other.code_; }

private:
    Code code_;
};

// What the manager works with beyond the file: the clock its writes take their date from, and
// the process control of the restart. Empty members take the system's.
struct WallpaperManagerEnvironment {
    platform::core::Clock* clock = nullptr;
    std::shared_ptr<platform::ipc::ProcessTable> processes;
    // The system wallpaper agent's executable; only processes running it are signalled.
    std::filesystem::path agentExecutable;
};

// The gateway to the system wallpaper store index: the aerial writers, the reset, the readers that
// check, summarise and classify what the store shows, and the restart of the system's wallpaper
// agent. It keeps no state between calls: every operation reads the store anew. It takes no lock;
// callers run its writes one at a time.
//
// Screen wallpapers are a map from display identifier (the display's UUID string, used as a key
// unchanged) to aerial asset identifier.
class WallpaperManager {
public:
    using PropertyList = platform::foundation::PropertyList;
    using Dictionary = PropertyList::Dictionary;
    using ScreenWallpapers = std::map<std::string, std::string>;
    using LocationMap = std::map<std::string, std::set<std::string>>;

    using Environment = WallpaperManagerEnvironment;

    explicit WallpaperManager(std::optional<std::string> storePathOverride = std::nullopt,
                              Environment environment = {});
    virtual ~WallpaperManager() = default;
    WallpaperManager(const WallpaperManager&) = delete;
    WallpaperManager& operator=(const WallpaperManager&) = delete;

    // The override, else Paths::systemHome()/"Library/Application Support/com.apple.wallpaper/Store/
    // Index.plist" (the other system's home under the system root).
    virtual std::string storePath() const;
    virtual platform::foundation::URL storeURL() const;
    virtual platform::foundation::URL storeDirectoryURL() const;

    // ---- writers ----
    // Their whole body runs when the task is awaited, on the awaiting task; the manager must
    // outlive the task.

    // Replaces the whole store with one aerial for all spaces and displays.
    virtual platform::core::Task<void> setWallpaperForAllSpacesAndDisplays(std::string aerialID);
    // Gives each display its own aerial, keeping what the store holds for other displays.
    virtual platform::core::Task<void> setWallpapersForDisplays(ScreenWallpapers screenWallpapers);

    // ---- readers ----

    // Whether the store shows the aerial of every display (logs a summary, and on failure what
    // each display shows). Never throws.
    virtual bool isConfiguredForAerials(const ScreenWallpapers& screenWallpapers);
    // Reads the store now; never throws.
    virtual WallpaperConfigurationSnapshot configurationSnapshot();
    // Takes a snapshot now and classifies it.
    virtual WallpaperExternalChangeClassification
    classifyExternalChange(const ScreenWallpapers& screenWallpapers,
                           const std::set<std::string>& knownMarivoltIDs,
                           const std::set<std::string>& validManifestIDs, bool playbackActive,
                           bool lockScreenEnabled, bool recentWrite, bool repairAttempted);
    // The choice identifiers of each location of the managed displays; absent when the store
    // cannot be read or its root is not a dictionary.
    virtual std::optional<LocationMap> choiceIdentifiersByLocation(const std::set<std::string>& displays);
    // The store selects aerials of the allowed set only, and selects something beyond defaults.
    virtual bool holdsUserSelection(const std::set<std::string>& allowedAerialIDs);
    // One line about the store for logs.
    virtual std::string storeSummary(const ScreenWallpapers& screenWallpapers);
    virtual std::string configurationSummary(const Dictionary& plist, std::int64_t dataSize,
                                             const ScreenWallpapers& screenWallpapers);

    // ---- maintenance ----

    // Ends the system's wallpaper agent so that the system starts it afresh: every process named
    // "WallpaperAgent" that runs the system agent's executable gets SIGTERM through its pidfd.
    // Synchronous; a failure is logged, never thrown.
    virtual void restartWallpaperAgent();
    // Replaces the store with the default store.
    virtual platform::core::Task<void> resetToDefaults();

    // ---- pure rules ----

    static WallpaperConfigurationSnapshot snapshot(const Dictionary& root, std::int64_t dataSize,
                                                   bool modernLayout);
    static bool snapshotMatches(const WallpaperConfigurationSnapshot& snapshot,
                                const ScreenWallpapers& screenWallpapers);
    static WallpaperExternalChangeClassification
    classify(const WallpaperConfigurationSnapshot& snapshot, const ScreenWallpapers& screenWallpapers,
             const std::set<std::string>& knownMarivoltIDs, const std::set<std::string>& validManifestIDs,
             bool playbackActive, bool lockScreenEnabled, bool recentWrite, bool repairAttempted);
    static bool gainedForeignChoice(const LocationMap& baseline, const LocationMap& current,
                                    const std::set<std::string>& ownAerialIDs,
                                    const std::set<std::string>& validAerialIDs);
    static std::set<std::string> choiceIdentifiers(const PropertyList& value);
    // The identifier of one choice dictionary, and the canonical text of a decoded value.
    static std::string choiceIdentifier(const Dictionary& choice);
    static std::string canonicalForm(const PropertyList& value);

    // The ID list ("a, b", or "none") and the screen-wallpapers list ("D1=a, D2=b").
    static std::string idList(const std::set<std::string>& ids);
    static std::string screenWallpapersList(const ScreenWallpapers& screenWallpapers);

    // The layout of the running system: the current one from major version 27.
    static bool isModernLayout();

    // ---- entry builders (the shapes the writers put into the store) ----

    static platform::foundation::Data aerialConfigurationData(const std::string& assetID);
    static Dictionary aerialChoice(const std::string& assetID);
    static Dictionary content(const Dictionary& choice, const PropertyList& encodedOptionValues);
    // "individual" from major version 27, "linked" before (the version is read at every build).
    static Dictionary aerialEntry(const std::string& aerialID, platform::foundation::Date date);
    static Dictionary defaultChoice();
    static platform::foundation::Data defaultEncodedOptionValues();
    static Dictionary defaultDesktopConfiguration(platform::foundation::Date date);
    static Dictionary defaultDesktopEntry(platform::foundation::Date date);
    static bool choosesOnlyForeignProviders(const PropertyList* configuration);
    static PropertyList retainedAllSpacesEntry(const PropertyList* found, platform::foundation::Date date);

    // The file identifiers of the manager's sources, which carry the framed-picture emoji.
    static const std::set<std::string>& logFiles();

protected:
    platform::foundation::Date now() const;

private:
    std::filesystem::path storeFile() const { return std::filesystem::path(storePath()); }

    std::optional<std::string> storePathOverride_;
    Environment environment_;
};

} // namespace marivolt
