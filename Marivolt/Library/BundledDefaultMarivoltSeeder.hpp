#pragma once

#include "Marivolt/Library/Library.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/foundation/Json.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace marivolt {

class AppPreferences;

// The default wallpaper's description in the application bundle: "<id>-manifest.json".
struct BundledMarivoltManifest {
    struct Files {
        std::string asset;
        std::string largeThumbnail;
        std::string preview;
        std::string largePreview;
    };

    std::string id;
    std::string title;
    std::string details;
    std::string categoryIdentifier;
    std::string type;
    std::string appVersion;
    std::int64_t version = 0;
    std::string checksum;
    std::string sourceChecksum;
    double duration = 0;
    std::int64_t fileSize = 0;
    std::int64_t bitrate = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    double thumbnailTimestamp = 0;
    std::string contentRating;
    std::string linkTitle;
    std::string linkURL;
    std::vector<std::string> keywords;
    std::vector<std::string> tags;
    std::optional<std::string> createdAt;
    std::optional<std::string> modifiedAt;
    Files files;

    // Every key but "createdAt" and "modifiedAt" is required; a missing key or a value of another
    // JSON type throws JsonError. Other keys are ignored.
    static BundledMarivoltManifest fromJSON(const platform::foundation::Json& json);
};

// The seeder's own failures (domain "DefaultMarivoltSeeder", code 1).
class DefaultMarivoltSeederError : public pelwarn::LocalizedError {
public:
    explicit DefaultMarivoltSeederError(const std::string& message) : LocalizedError(message) {}
    static constexpr const char* domain = "DefaultMarivoltSeeder";
    static constexpr int code = 1;
};

// Puts the bundle's default wallpaper into the library as if it had been downloaded: copies its
// resource files into the library's folders and inserts or updates its entity. Does nothing when
// the wallpaper is in place already or when the user removed it.
class BundledDefaultMarivoltSeeder {
public:
    using path = std::filesystem::path;

    struct SeedResourceURLs {
        path assetSourceURL;
        path largeThumbnailSourceURL;
        path previewSourceURL;
        path largePreviewSourceURL;
        path assetDestinationURL;
        path thumbnailDestinationURL;
        path largeThumbnailDestinationURL;
        path previewDestinationURL;
        path largePreviewDestinationURL;
    };

    static constexpr const char* identifier = Library::defaultMarivoltIdentifier;

    // `preferences` holds "removedDefaultMarivoltIds" (the application's shared preferences when
    // none are given).
    explicit BundledDefaultMarivoltSeeder(const Library& library, AppPreferences* preferences = nullptr);

    // Synchronous, on the main thread. Throws DefaultMarivoltSeederError, JsonError for a manifest
    // that does not decode, the copies' file-system errors and the store's errors.
    void seed();

    // Where the small thumbnail is encoded. Without a runner (the default) seed() encodes it
    // itself. With one, seed() first puts a copy of the large thumbnail in its place, so the
    // wallpaper is whole when seed() returns, and hands the encoding to the runner, whose job
    // replaces that copy in one step (a failure leaves the copy, as a picture that is no image
    // does). The application hands it to the thread pool: the HEIC encoder held the main thread
    // for about a second on a first start.
    using ThumbnailRunner = std::function<void(std::function<void()>)>;
    void setThumbnailRunner(ThumbnailRunner runner) { thumbnailRunner_ = std::move(runner); }
    // The encoding job for `runner`: counted while it runs, so that the process can wait for it
    // before its exit destroys the codecs' static state (waitForThumbnailEncodes).
    static void runThumbnailEncode(const ThumbnailRunner& runner, path from, path to);
    // Returns once no encoding handed to a runner is running or waiting.
    static void waitForThumbnailEncodes();

    // The removal memory in "removedDefaultMarivoltIds".
    static void recordRemoval(AppPreferences* preferences = nullptr);
    static void clearRemoval(AppPreferences* preferences = nullptr);

    // True when nothing is at `to`, or when both sizes read and differ.
    static bool needsCopy(const path& from, const path& to);
    // Copies (or writes) into a hidden temporary sibling of `to`, then renames it over `to` in one
    // step, so a reader never finds `to` missing. The sibling is removed on every path.
    static void copyReplacingItem(const path& from, const path& to);
    static void writeReplacingItem(std::span<const std::uint8_t> data, const path& to);
    // The 640 x 400 HEIC thumbnail of the image at `from`, or a copy of `from` when it is no image.
    static void ensureThumbnail(const path& from, const path& to, bool force);

    bool isAlreadySeeded(const BundledMarivoltManifest& manifest, const SeedResourceURLs& urls) const;
    static bool entityMatches(Marivolt& entity, const BundledMarivoltManifest& manifest);

private:
    BundledMarivoltManifest loadManifest() const;
    SeedResourceURLs resolve(const BundledMarivoltManifest& manifest) const;
    void upsertEntity(const BundledMarivoltManifest& manifest) const;

    const Library& library_;
    AppPreferences* preferences_;
    ThumbnailRunner thumbnailRunner_;
};

// Removes the item at `url` (a folder with its contents) and ignores every failure.
void removeItemIgnoringErrors(const std::filesystem::path& url) noexcept;

} // namespace marivolt
