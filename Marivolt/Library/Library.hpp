#pragma once

// The user's wallpaper library: where every file of a wallpaper lives under the store's folder
// "Library" (Thumbnails, Assets, Scenes, .cache), the lookups of its entities by identifier, the
// playlist item of a wallpaper, whether its content is present, the cache copy of a video and
// playing it through the player manager.
//
// Every file name of the layout is made from the identifier by one builder: an identifier that is
// not a safe file name (see isSafeIdentifier) names the reserved ".invalid-id", which nothing
// ever writes, so lookups of such an identifier find nothing and writers refuse it before they
// touch a file. Everything runs on the calling (main) thread.

#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/LibraryError.hpp"
#include "Marivolt/Library/Marivolt.hpp"
#include "Marivolt/Model/MarivoltType.hpp"
#include "Marivolt/Model/PlaylistItem.hpp"
#include "Marivolt/Model/SurfaceID.hpp"
#include "Marivolt/SceneSupport/SceneSupport.hpp"
#include "MarivoltKit/Packages/PackageInstaller.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltKit/Records/SceneCapabilities.hpp"
#include "MarivoltKit/Records/SubmissionRecord.hpp"
#include "MarivoltKit/Shared/MarivoltDraft.hpp"
#include "Platform/core/TaskCore.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/Image.hpp"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {
class UserDefaults;
}

namespace marivolt {

class AppPreferences;
class PlayerManager;
class PlaylistManager;
class SubmissionService;

enum class LocalAssetStatus { available, downloadable, missing, sceneUnsupported };

// A thumbnail that reads and decodes its file the first time it is drawn.
class ThumbnailImage {
public:
    explicit ThumbnailImage(platform::foundation::URL url) : url_(std::move(url)) {}
    const platform::foundation::URL& url() const { return url_; }
    // The decoded image; nothing when the file is missing or does not decode. Loaded once.
    const platform::graphics::Image* image() const;

private:
    platform::foundation::URL url_;
    mutable bool loaded_ = false;
    mutable std::optional<platform::graphics::Image> image_;
};

// What the analytics of a play read of the main window: the analytics name of its base route
// (none for a route without one) and whether a screen is pushed on it.
struct LibraryRouteInfo {
    std::optional<std::string> analyticsName;
    bool inSubpage = false;
};

class Library {
public:
    using URL = platform::foundation::URL;
    using UUID = platform::foundation::UUID;
    // Shows an error to the user (a modal alert in the application).
    using AlertPresenter = std::function<void(const std::exception&)>;
    // Whether this machine plays scenes of a kind (system version and runtime included).
    using SceneAvailability = std::function<bool(const MarivoltType&)>;
    using RouteProvider = std::function<LibraryRouteInfo()>;

    static constexpr const char* defaultMarivoltIdentifier = "3B2922AA-19BD-4D54-B43E-B45EE5DFA56E";
    // The one name of the layout an unsafe identifier maps to; never written.
    static constexpr const char* invalidIdentifierName = ".invalid-id";

    // Builds the folders below the store's root; a folder that cannot be made is logged and shown
    // through `presenter` (a Platform/ui alert when none is given and an application runs), and
    // the library is made all the same.
    explicit Library(std::shared_ptr<DataStore> dataStore, AlertPresenter presenter = {});

    const URL& thumbnailsUrl() const { return thumbnailsUrl_; }
    const URL& assetsUrl() const { return assetsUrl_; }
    const URL& scenesUrl() const { return scenesUrl_; }
    const MarivoltPackageInstaller& sceneInstaller() const { return sceneInstaller_; }
    const std::shared_ptr<DataStore>& dataStore() const { return dataStore_; }
    const URL& cacheDirectory() const { return cacheDirectory_; }

    // ---- The layout ----
    // The layout's file name of `identifier` followed by `suffix`: the identifier itself when it is
    // safe, ".invalid-id" otherwise.
    static std::string fileName(const std::string& identifier, std::string_view suffix = {});
    static bool isStorableIdentifier(const std::string& identifier);
    // Throws SimpleError for an identifier that cannot name a file; writers call it first.
    static void requireStorableIdentifier(const std::string& identifier);

    URL thumbnailURL(const std::string& identifier) const;
    URL largeThumbnailURL(const std::string& identifier) const;
    URL largePreviewURL(const std::string& identifier) const;
    URL previewURL(const std::string& identifier) const;
    URL assetURL(const std::string& identifier, const MarivoltType& type) const;
    URL assetURL(Marivolt& marivolt) const;
    URL sceneVersionURL(Marivolt& marivolt) const;
    ThumbnailImage thumbnailImage(Marivolt& marivolt) const;
    URL cachedAssetURL(Marivolt& marivolt) const;

    // ---- Lookups ----
    // Throws the store's fetch error.
    std::shared_ptr<Marivolt> fetchMarivolt(const std::string& identifier) const;
    // Never throws: a failure is logged and gives nothing.
    std::optional<PlaylistItem> playlistItem(const std::string& identifier) const;
    PlaylistItem playlistItem(Marivolt& marivolt) const;
    LocalAssetStatus hasLocalAsset(Marivolt& marivolt) const;
    // Scenes and videos of the current format, the default wallpaper left out. Throws the
    // store's error.
    std::size_t marivoltCount() const;

    // ---- Preparation and playback ----
    // Copies the video into the cache unless a copy is there; synchronous. Throws LibraryError
    // for a wallpaper that is not a video, CocoaError for a copy or move that fails.
    void prepare(Marivolt& marivolt) const;
    // Hands the wallpaper to the player manager (the shared one when none is given): to `surface`
    // alone when one is given, else to what `display` and `surfaces` select. Throws LibraryError
    // when its content is not available; nothing is played then.
    void play(Marivolt& marivolt, const std::optional<UUID>& display = std::nullopt,
              const std::optional<SurfaceTarget>& surfaces = std::nullopt,
              const std::optional<SurfaceID>& surface = std::nullopt,
              std::shared_ptr<PlayerManager> playerManager = nullptr, bool recordsAnalytics = true) const;
    // Throws SimpleError "Unable to get Marivolt with id <id>" when nothing has the identifier.
    void play(const std::string& identifier, const std::optional<UUID>& display = std::nullopt) const;

    // ---- Saving, installing, deleting, publishing ----
    // Saves the editor's draft as a new video wallpaper: its video, both thumbnails and the
    // preview movies that exist are staged beside their places, renamed into place, then the new
    // entity is saved. Throws SimpleError "Draft is missing data" (no asset or no thumbnail) and
    // for a draft that already carries an identifier, before anything is written; file and store
    // errors, after which nothing of the new wallpaper is left. With `recordsAnalytics` the
    // library's count goes to analytics.
    std::shared_ptr<Marivolt> saveMarivolt(const MarivoltDraft& draft, bool recordsAnalytics = true) const;
    // Installs a downloaded video wallpaper: the record (its name is the identifier) and the
    // downloaded files. Every file is put in place first, the entity inserted or updated and
    // saved last; on any failure before the save has completed the earlier files are back, the
    // context is rolled back and the incoming thumbnail and video are restored where they were.
    // Throws SimpleError for a record name that cannot name a file or a record of another kind,
    // file and store errors.
    void saveMarivolt(const MarivoltRecord& record, const std::filesystem::path& thumbnailURL,
                      const std::filesystem::path& assetURL,
                      const std::optional<std::filesystem::path>& largeThumbnailURL = std::nullopt,
                      const std::optional<std::filesystem::path>& previewURL = std::nullopt,
                      const std::optional<std::filesystem::path>& largePreviewURL = std::nullopt) const;
    // Both saves keep a journal in the library folder while they run (InstallJournal): when the
    // process ends between putting the files in place and saving the entity, the next library
    // opened on the store finishes the install or takes it back, so the entity describes its
    // files, and removes the staged copies left behind.
    //
    // A test hook: called with each step a save reaches, in order: "staging" (the first file
    // staged), "journaled" (the plan on disk), "placing" (the first file in place), "placed" and
    // "saved" (the entity saved, the earlier files not yet dropped).
    using SaveStepHook = std::function<void(std::string_view step)>;
    static void setSaveStepHookForTesting(SaveStepHook hook);
    // Throws SimpleError "Unable to get Marivolt with id <id>" when nothing has the identifier,
    // SimpleError for an identifier that cannot name a file, the fetch error, or what
    // deleteMarivolt(Marivolt&) throws.
    void deleteMarivolt(const std::string& identifier) const;
    // Deletes the entity and saves; then removes it from every playlist and removes its files. A
    // store failure is thrown with the entity, the playlists and the files as they were.
    void deleteMarivolt(Marivolt& marivolt) const;
    // Removes the wallpaper's content (the video and its cache copy, or every installed scene
    // version with its interactions) and its five thumbnail and preview files; logs each outcome
    // and never throws. An identifier that cannot name a file removes nothing.
    void removeFiles(const std::string& identifier, const MarivoltType& type) const;
    // The submission record of a wallpaper the user made (a new upper-case UUID record name).
    static SubmissionRecord submissionRecord(Marivolt& marivolt);
    // Checks the wallpaper (a video of the current format with a checksum, not published or
    // submitted before, all five files present) and hands it to the submission service. Each
    // refusal is a SimpleError; the service's errors pass through. Run it on the main executor.
    platform::core::Task<void> publish(std::shared_ptr<Marivolt> marivolt, SubmissionService& service,
                                       std::function<void(double)> progress) const;

    // ---- Scene import ----
    class SceneImportError; // SceneImport.hpp
    // The title of a scene picked without one: the name without its extension (the holding
    // folder's when the item is named "package"), "-" and "_" as blanks, capitalised word by word.
    static std::string defaultSceneTitle(const std::filesystem::path& picked);
    // The first readable "poster.heic", "poster.jpg", "poster.jpeg", "poster.png" or "<base>.jpg"
    // in the folder that holds the picked item, then in the item itself.
    static std::optional<std::filesystem::path> posterURL(const std::filesystem::path& picked);
    // 1920 x 1080: a dark vertical gradient with the title centred (96 points, semibold). Needs
    // the GUI application (platform::ui::Application).
    static platform::graphics::Image scenePlaceholderImage(const std::string& title);
    // "<id>-large.heic" (the poster's size) and "<id>.heic" (640 x 400) from the poster when it
    // loads and is at most 64 MiB, else from the placeholder. Both are encoded before either is
    // written; an encoding that gives nothing is CocoaError fileWriteUnknown.
    void writeSceneThumbnails(const std::string& identifier,
                              const std::optional<std::filesystem::path>& poster,
                              const std::string& title) const;

    // Imports a scene package the user picked (an archive file or a package folder) as version 1
    // of a new "scene-<uuid>" identifier: the package is installed off the main executor, then the
    // thumbnails, the interaction names and the entity are written on it. Without a title the
    // picked name gives one (defaultSceneTitle). Throws SceneImportError (unavailable,
    // unsupportedType), the installer's failure, file, image and store errors; after a failure
    // past the installation nothing of the scene is left: package, interactions, thumbnails and
    // entity are gone. Run it on the main executor.
    platform::core::Task<std::shared_ptr<Marivolt>>
    importScene(std::filesystem::path picked, std::optional<std::string> title = std::nullopt) const;
    // Installs a downloaded scene: `record` (a "MarivoltScene" record named "scene-..."), its
    // package archive (checked against the record's checksum), its thumbnail and the optional
    // large thumbnail and previews. The archive's manifest must name the record's kind and runtime
    // ABI; that is checked before anything is installed, so a valid earlier copy of the version is
    // never replaced by a package that does not match. The other installed versions are removed
    // only after the entity is saved. Throws SceneImportError, SimpleError for a name that cannot
    // name a file, the installer's failure, file and store errors. Run it on the main executor.
    platform::core::Task<void>
    saveScene(MarivoltRecord record, std::filesystem::path archiveURL, std::filesystem::path thumbnailURL,
              std::optional<std::filesystem::path> largeThumbnailURL = std::nullopt,
              std::optional<std::filesystem::path> previewURL = std::nullopt,
              std::optional<std::filesystem::path> largePreviewURL = std::nullopt) const;

    // ---- Scene interactions ----
    // The standard defaults' "sceneInteractions": identifier -> the interaction names its scene
    // declares. Read entry by entry: an entry that is not a list of strings reads as absent (and is
    // dropped at the next write); the others stay. `defaults` replaces the standard defaults.
    static constexpr const char* sceneInteractionsKey = "sceneInteractions";
    static constexpr const char* sceneInteractionsDidChange = "Marivolt.sceneInteractionsDidChange";
    static std::optional<std::vector<std::string>>
    sceneInteractions(const std::string& identifier, platform::foundation::UserDefaults* defaults = nullptr);
    // Stores the names (nil or an empty list removes the entry). A change writes the whole store and
    // posts sceneInteractionsDidChange on the default centre on a later turn of the main executor;
    // no change writes and posts nothing.
    static void setSceneInteractions(std::optional<std::vector<std::string>> interactions,
                                     const std::string& identifier,
                                     platform::foundation::UserDefaults* defaults = nullptr);
    // The capabilities of every stored scene identifier whose set is not empty.
    static std::map<std::string, SceneCapabilities>
    sceneCapabilitiesByID(platform::foundation::UserDefaults* defaults = nullptr);

    // Scenes run from system 26 on, with at least one runtime available (the process's when no
    // availability is given).
    static bool scenesCanRun(const SceneSupport::Availability* availability = nullptr);
    // The record wrapper of what this machine shows: "Marivolt" records, and "MarivoltScene" records
    // only where scenes can run; nothing for other types.
    static std::optional<MarivoltRecord>
    makeSupported(const platform::cloud::RecordPtr& record,
                  const SceneSupport::Availability* availability = nullptr);

    // ---- What the application sets ----
    // The scene test of hasLocalAsset (the process's scene support when none is set).
    void setSceneAvailability(SceneAvailability availability) {
        sceneAvailability_ = std::move(availability);
    }
    // What import and install check a package's kind and runtime ABI against (the process's scene
    // support when none is set).
    void setSceneSupport(std::shared_ptr<const SceneSupport::Availability> support) {
        sceneSupport_ = std::move(support);
    }
    // Where import and install keep the interaction names (the standard defaults when none is set).
    void setInteractionsDefaults(platform::foundation::UserDefaults* defaults) {
        interactionsDefaults_ = defaults;
    }
    // The main window's route for the analytics of play ("unknown" and no subpage until set).
    void setRouteProvider(RouteProvider provider) { routeProvider_ = std::move(provider); }
    // The defaults that count applied wallpapers and keep the user properties last sent (the
    // standard defaults when none is set).
    void setAnalyticsDefaults(platform::foundation::UserDefaults* defaults) { analyticsDefaults_ = defaults; }
    // The playlists a deleted wallpaper leaves (PlaylistManager::shared() when none is set).
    void setPlaylistManager(std::shared_ptr<PlaylistManager> manager) {
        playlistManager_ = std::move(manager);
    }
    // Where the default wallpaper's removal is remembered (the application's preferences when none
    // is set).
    void setPreferences(AppPreferences* preferences) { preferences_ = preferences; }

private:
    std::filesystem::path libraryFolder() const;
    std::filesystem::path thumbnailsFolder() const;
    // What a journal compares to tell whether a save reached the store: the entity's identity and
    // the facts that describe its files.
    static std::string saveFingerprint(Marivolt& marivolt);
    // Finishes or takes back the saves that ended unfinished (see InstallJournal); never throws.
    void recoverSaves() const;
    std::filesystem::path sceneFolder(const std::string& identifier) const;
    std::filesystem::path sceneVersionFolder(const std::string& identifier, std::int64_t version) const;
    bool isSceneAvailable(const MarivoltType& type) const;
    const SceneSupport::Availability& sceneSupport() const;
    void recordLibraryCount() const;
    void recordApplied(Marivolt& marivolt, const std::optional<SurfaceTarget>& surfaces,
                       const std::optional<SurfaceID>& surface, PlayerManager& playerManager) const;

    // The answers of thumbnailURL, kept while the thumbnails folder stays as it was (Library.cpp).
    struct ThumbnailAnswers;
    std::shared_ptr<ThumbnailAnswers> thumbnailAnswers_;

    URL thumbnailsUrl_;
    URL assetsUrl_;
    URL scenesUrl_;
    MarivoltPackageInstaller sceneInstaller_;
    std::shared_ptr<DataStore> dataStore_;
    URL cacheDirectory_;

    SceneAvailability sceneAvailability_;
    RouteProvider routeProvider_;
    platform::foundation::UserDefaults* analyticsDefaults_ = nullptr;
    std::shared_ptr<const SceneSupport::Availability> sceneSupport_;
    platform::foundation::UserDefaults* interactionsDefaults_ = nullptr;
    std::shared_ptr<PlaylistManager> playlistManager_;
    AppPreferences* preferences_ = nullptr;
};

} // namespace marivolt
