#pragma once

// Reading and rewriting the system's aerial manifest as generic JSON, so that keys and entry
// fields this application does not model survive an update; and the choice of the system catalog
// an update is built on (the user's, the one shipped in the system aerial extension, or one read
// from the advertised resource archive).

#include "MarivoltKit/Aerials/AerialManifest.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Json.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace marivolt {

struct ModernAerialManifestEditor {
    ModernAerialManifestEditor() = delete;

    using Data = platform::foundation::Data;
    using Json = platform::foundation::Json;

    struct CatalogSummary {
        std::int64_t assetCount = 0;
        std::int64_t categoryCount = 0;
        std::int64_t marivoltAssetCount = 0;
        std::set<std::string> marivoltAssetIDs;
        bool hasMarivoltCategory = false;
        std::set<std::string> systemAssetIDs;
        std::set<std::string> systemCategoryIDs;

        bool operator==(const CatalogSummary&) const = default;
    };

    enum class CatalogBase { local, bundled, downloaded };

    struct CatalogDecision {
        CatalogBase base = CatalogBase::bundled;
        std::string expectedSource;
        bool shouldWriteSource = false;

        bool operator==(const CatalogDecision&) const = default;
    };

    /// Which entries of a manifest are the system's and which are the custom ones. Throws
    /// AerialError::invalidManifest for a structural fault, JsonError for text that is not JSON.
    static CatalogSummary summary(std::string_view manifest, const std::string& customCategoryID);

    /// The manifest with its custom assets and custom category replaced by the given ones (the
    /// custom assets last, in the given order; the category, when given, after the system ones).
    /// Everything else is carried through as parsed. Written pretty-printed, "/" not escaped, keys
    /// in their parsed order.
    static Data updatedManifest(std::string_view base, const std::vector<AerialAsset>& assets,
                                const std::optional<AerialCategory>& category,
                                const std::string& customCategoryID);

    /// The member `key` of `object` when it is an array; AerialError::invalidManifest otherwise.
    static const Json& jsonArray(std::string_view key, const Json& object);

    /// The resource-archive paths (percent-decoded) of the "https://.../resources-*.tar" URLs found
    /// in `bytes`, read as UTF-8 with invalid sequences replaced.
    static std::set<std::string> resourcePaths(std::string_view bytes);
    /// The generation (A, B, C) of a path ending in "resources-A-B-C.tar".
    static std::optional<std::array<std::int64_t, 3>> resourceGeneration(std::string_view path);
    /// -1, 0 or 1 as the generation of `a` is lower, equal or higher than that of `b`; nothing when
    /// either cannot be read or `b` is absent.
    static std::optional<int> compareResourceGenerations(std::string_view a,
                                                         const std::optional<std::string>& b);

    /// Whether the local catalog lacks (or, comparing content, alters) a system entry of the
    /// shipped one. One way: extra system entries in the local catalog do not count.
    static bool systemCatalogDiffers(std::string_view local, std::string_view bundled,
                                     const std::string& customCategoryID, bool comparingContent);
    static std::map<std::string, Json> systemAssetsByID(const Json& assets,
                                                        const std::string& customCategoryID);
    static std::map<std::string, Json> systemCategoriesByID(const Json& categories,
                                                            const std::string& customCategoryID);

    static CatalogDecision decideCatalogBase(const std::optional<Data>& local, const Data& bundled,
                                             const std::optional<std::string>& installedSource,
                                             const std::optional<std::string>& advertisedSource,
                                             const std::optional<std::string>& embeddedSource,
                                             const std::string& customCategoryID,
                                             const std::optional<Data>& downloaded,
                                             const std::optional<std::string>& downloadedSource);

    /// Deep equality of parsed JSON: objects as unordered maps, numbers by value.
    static bool jsonEqual(const Json& a, const Json& b);
};

} // namespace marivolt
