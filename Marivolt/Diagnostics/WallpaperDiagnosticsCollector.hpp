#pragma once

// The wallpaper diagnostics: read-only descriptions, as JSON, of the files, URLs, the system
// wallpaper store index and the aerial manifest that decide what the system's wallpaper path
// shows. Every function is static and keeps no state; the record and summary functions never
// fail (whatever cannot be read is described in place), the two copy functions throw.

#include "PelwarnProduct/Feedback/FeedbackUploadAttachment.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/URL.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::system {
class RunningApplication;
}
namespace platform::ui {
class Screen;
}

namespace marivolt {

// A failed archiver: its exit status, and "ditto failed with status <n>".
class WallpaperDiagnosticsArchiveError : public std::runtime_error {
public:
    static constexpr const char* domain = "WallpaperDiagnosticsCollector";
    explicit WallpaperDiagnosticsArchiveError(int status)
        : std::runtime_error("ditto failed with status " + std::to_string(status)), status_(status) {}
    int code() const { return status_; }
    std::string localizedDescription() const { return what(); }

private:
    int status_;
};

class WallpaperDiagnosticsCollector {
public:
    using Json = platform::foundation::Json;
    using PropertyList = platform::foundation::PropertyList;
    using URL = platform::foundation::URL;

    // ---- file probes ----------------------------------------------------------------------

    // Longest URL string looked at, after trimming (characters).
    static constexpr std::size_t maximumURLStringLength = 4096;
    // A registration file is read up to one byte more than this; a longer file names no archive.
    static constexpr std::size_t maximumRegistrationFileBytes = 4096;
    // Bound of the store index and the aerial manifest as read here.
    static constexpr std::uint64_t maximumIndexBytes = std::uint64_t{64} << 20;
    static constexpr std::uint64_t maximumManifestBytes = std::uint64_t{64} << 20;

    static constexpr std::string_view resourcePathPattern =
        R"(^/(?:[A-Za-z0-9._-]+/)*resources-[A-Za-z0-9._-]+\.tar$)";
    static constexpr std::string_view embeddedResourceURLPattern =
        R"(https://[^\x00\s\"']+/resources-[A-Za-z0-9._-]+\.tar)";

    // "path", "exists", "isDirectory", "isReadable", then when the item exists "sizeBytes" (not for
    // folders), "modifiedAt", "posixPermissions", "owner" and "group" as far as they can be read.
    static Json fileRecord(const URL& fileURL);
    // The file record plus "resourcePath" when the file holds the URL of a resource archive.
    static Json registrationFileRecord(const URL& fileURL);
    // "raw", "isValidURL", and for a URL "isFileURL", for a file URL "path" and "file".
    static Json urlRecord(std::string_view string);
    // The percent-decoded path of a URL naming a "resources-<name>.tar" archive, or nothing.
    static std::optional<std::string> resourcePath(std::string_view urlString);
    // The resource paths of every archive URL in the bytes (decoded as UTF-8 with replacement),
    // sorted and unique.
    static std::vector<std::string> embeddedResourcePaths(std::string_view bytes);
    // The texts the embedded resource URL pattern matches in the bytes, in order, before any of
    // them is read as a URL.
    static std::vector<std::string> embeddedResourceURLMatches(std::string_view bytes);
    // Copies the source over the destination when the source is a regular file (the destination's
    // folders made as needed, the copy written atomically); does nothing at all when nothing is
    // there or the item is a symbolic link, a folder, a FIFO or any other kind (never followed,
    // never waited on). Throws std::system_error when it cannot be read or written, or is larger
    // than maximumCopyBytes.
    static void copyIfPresent(const URL& source, const URL& destination);
    static constexpr std::uint64_t maximumCopyBytes = std::uint64_t{256} << 20;
    // Writes the property list at `source` as an XML property list to `destination` (atomically),
    // when the source exists and parses (a source that is no property list gets no copy). Throws
    // std::system_error when the source cannot be read or the copy written.
    static void writeXMLCopy(const URL& source, const URL& destination);

    // ---- the system wallpaper store index ----------------------------------------------------

    static constexpr std::string_view aerialProvider = "com.apple.wallpaper.choice.aerials";

    static Json indexSummary(const URL& indexURL);
    static Json configurationSummary(const PropertyList* value);
    static Json spaceSummary(const PropertyList& value);
    static std::vector<const PropertyList::Dictionary*> choices(const PropertyList* surfaceEntry);
    static std::optional<std::string> aerialAssetID(const PropertyList::Dictionary& choice);

    // ---- the aerial manifest and its cross-check with the store --------------------------------

    static constexpr std::string_view marivoltAerialCategory = "FE000000-0000-4000-8000-000000000001";

    static Json manifestSummary(const URL& manifestURL);
    static Json consistencySummary(const URL& manifestURL, const URL& indexURL);
    static Json assetSummary(const Json& asset);
    static std::vector<std::string> duplicateIDs(const std::vector<std::string>& identifiers);
    static std::vector<Json> selectedAerialReferences(const PropertyList::Dictionary& indexRoot);
    static std::vector<Json> aerialReferences(const PropertyList* configuration, const std::string& location);
    static Json manifestAssetSummary(const Json& asset, bool selected);
    static bool hasMissingMedia(const Json& summary);

    // ---- the report ------------------------------------------------------------------------

    static constexpr std::int64_t schemaVersion = 2;

    // One wallpaper folder of the user: "home-directory" (under the home folder) or
    // "users-username" (under "/Users/<login name>" of the system root).
    struct DiagnosticRoot {
        std::string label;
        URL rootURL;
        bool isRealHomeRoot = false;
        bool operator==(const DiagnosticRoot&) const = default;
    };

    // Fills the existing report folder ("raw", "parsed", one folder per root in each) and returns
    // the document. Throws the file system's error when a folder, a copy or a parsed file cannot
    // be written; whatever cannot be read is described in the document instead.
    static Json collectReport(const URL& reportFolder);
    static std::vector<DiagnosticRoot> diagnosticRoots();
    static Json screenRecord(const platform::ui::Screen& screen);
    // Nothing for an application whose name and identifier both lack "wallpaper".
    static std::optional<Json>
    runningApplicationRecord(const platform::system::RunningApplication& application);

    // ---- the feedback attachment --------------------------------------------------------------

    static constexpr std::uint64_t maximumAttachmentBytes = 8'000'000;
    static constexpr std::string_view attachmentFilename = "wallpaper-diagnostics.zip";
    static constexpr std::string_view attachmentContentType = "application/zip";
    static constexpr std::string_view temporaryFolderPrefix = "MarivoltWallpaperDiagnostics-";

    // The report zipped, or nothing when any step failed or the archive is too large (logged as a
    // warning). Main executor; never suspends, never throws. Its temporary folder is removed in
    // every outcome.
    static platform::core::Task<std::optional<pelwarn::FeedbackUploadAttachment>> makeFeedbackAttachment();
    // Runs the archiver on the folder; throws platform::foundation::ProcessError when it cannot
    // start and WallpaperDiagnosticsArchiveError for a non-zero exit.
    static void zipDirectory(const URL& folder, const URL& archive);
    // $MARIVOLT_DITTO, else "/usr/bin/ditto" under the system root.
    static std::filesystem::path archiverPath();
    // The document's JSON: pretty-printed, keys sorted, "/" not escaped.
    static std::string documentText(const Json& document);

    // The kind name and the readable text written for a value that is not a dictionary.
    static std::string kindName(const PropertyList& value);
    static std::string textualForm(const PropertyList& value);
};

} // namespace marivolt
