#pragma once

// The wallpaper diagnostics: read-only descriptions, as JSON, of the files, URLs, the system
// wallpaper store index and the aerial manifest that decide what the system's wallpaper path
// shows. Every function is static and keeps no state; the record and summary functions never
// fail (whatever cannot be read is described in place), the two copy functions throw.

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/URL.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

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
    // Copies the source over the destination when the source exists (its folders made as needed);
    // does nothing at all otherwise. Throws std::system_error.
    static void copyIfPresent(const URL& source, const URL& destination);
    // Writes the property list at `source` as an XML property list to `destination` (atomically),
    // when the source exists. Throws std::system_error or PropertyListError.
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

    // The kind name and the readable text written for a value that is not a dictionary.
    static std::string kindName(const PropertyList& value);
    static std::string textualForm(const PropertyList& value);
};

} // namespace marivolt
