// The compatibility path: the manifest decoded into the typed model, its custom category and
// assets rewritten, and installed with the media in one staging transaction; the check whether a
// request is staged already, and whether the system's installed catalog metadata can be trusted.
#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "MarivoltKit/Aerials/AerialManagerLog.hpp"
#include "MarivoltKit/Records/KitResources.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <algorithm>

namespace marivolt {

namespace fs = std::filesystem;
using platform::core::Task;
using platform::foundation::Data;
using Editor = ModernAerialManifestEditor;

namespace {

constexpr const char* descriptionKey = "Use Marivolt app to change custom wallpapers";

[[noreturn]] void fail(const char* message) {
    throw AerialError::invalidManifest(KitResources::localized(message));
}

bool fromOS27() {
    return platform::system::OperatingSystemVersion::current().majorVersion >= 27;
}

const char* boolText(bool value) {
    return value ? "true" : "false";
}

bool isMarivoltAsset(const AerialAsset& asset) {
    return std::find(asset.categories.begin(), asset.categories.end(), AerialConstants::customCategoryID) !=
           asset.categories.end();
}

std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1));
}

// A set of strings as the platform writes one: ["a", "b"].
std::string setText(const std::set<std::string>& values) {
    std::string text = "[";
    for (const auto& value : values) {
        text += (text.size() > 1 ? ", \"" : "\"") + value + "\"";
    }
    return text + "]";
}

AerialManifest decodeManifest(const Data& bytes) {
    return AerialManifest::fromJSON(platform::foundation::parseJson(bytes));
}

} // namespace

std::pair<fs::path, fs::path> AerialManager::stagedFileURLs(const std::string& marivoltId) const {
    if (mode_ == AerialSystemMode::legacy) {
        return {legacyVideosDirectory() / (marivoltId + ".mov"),
                legacySnapshotsDirectory() / ("asset-preview-" + marivoltId + ".jpg")};
    }
    return {modernVideosDirectory() / (marivoltId + ".mov"),
            modernThumbnailsDirectory() / (marivoltId + ".png")};
}

std::string AerialManager::sortedIDList(std::vector<std::string> identifiers) {
    if (identifiers.empty()) {
        return "none";
    }
    std::sort(identifiers.begin(), identifiers.end());
    std::string text;
    for (const auto& identifier : identifiers) {
        text += (text.empty() ? "" : ", ") + identifier;
    }
    return text;
}

std::string AerialManager::definitionsSummary(const std::vector<CustomAerialDefinition>& definitions) {
    std::vector<std::string> items;
    for (const auto& definition : definitions) {
        items.push_back(definition.marivoltId + "@screen:" + definition.screenID);
    }
    return sortedIDList(std::move(items));
}

AerialManager::ScreenWallpapers
AerialManager::screenWallpapers(const std::vector<CustomAerialDefinition>& definitions) {
    ScreenWallpapers screens;
    for (const auto& definition : definitions) {
        if (!definition.screenID.empty()) {
            screens[definition.screenID] = definition.marivoltId;
        }
    }
    return screens;
}

AerialManager::CompatibilityManifest
AerialManager::prepareCompatibilityManifest(const std::vector<CustomAerialDefinition>& definitions,
                                            const fs::path& path) const {
    const std::string modeName(toString(mode_));
    aerial_log::info("Loading " + modeName + " aerial manifest at " + path.string());
    const Data bytes = platform::foundation::readFile(path);
    AerialManifest manifest;
    try {
        manifest = decodeManifest(bytes);
    } catch (const std::exception& error) {
        aerial_log::error("Failed to decode " + modeName +
                          " aerial manifest before update: path=" + path.string() +
                          ", bytes=" + std::to_string(bytes.size()) + ", error=" + error.what());
        throw;
    }

    CompatibilityManifest result;
    std::size_t missingRepresentative = 0;
    bool hadMarivoltCategory = false;
    for (const auto& asset : manifest.assets) {
        if (isMarivoltAsset(asset)) {
            result.previousMarivoltAssets.push_back(asset);
        }
    }
    for (const auto& category : manifest.categories) {
        hadMarivoltCategory = hadMarivoltCategory || category.id == AerialConstants::customCategoryID;
        if (category.representativeAssetID.empty()) {
            ++missingRepresentative;
        }
    }
    aerial_log::info("Decoded " + modeName + " manifest: bytes=" + std::to_string(bytes.size()) +
                     ", assets=" + std::to_string(manifest.assets.size()) +
                     ", categories=" + std::to_string(manifest.categories.size()) +
                     ", marivoltAssets=" + std::to_string(result.previousMarivoltAssets.size()) +
                     ", marivoltCategory=" + boolText(hadMarivoltCategory) +
                     ", categoriesMissingRepresentativeAssetID=" + std::to_string(missingRepresentative));

    const bool modern = mode_ == AerialSystemMode::modern;
    const auto previewOf = [&](const std::string& id) { return mediaURLText(stagedFileURLs(id).second); };

    std::vector<AerialAsset> assets;
    for (auto& asset : manifest.assets) {
        if (!isMarivoltAsset(asset)) {
            assets.push_back(std::move(asset));
        }
    }
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const auto& definition = definitions[i];
        AerialAsset asset;
        asset.localizedNameKey = definition.title;
        asset.shotID = "CUSTOM_" + shotStem(definition.marivoltId);
        asset.showInTopLevel = true;
        asset.preferredOrder = static_cast<std::int64_t>(i);
        asset.pointsOfInterest = {{"0", asset.shotID + "_0"}};
        asset.previewImage = previewOf(definition.marivoltId);
        asset.accessibilityLabel = definition.title;
        asset.id = definition.marivoltId;
        asset.includeInShuffle = true;
        asset.subcategories = {AerialConstants::customSubcategoryID};
        asset.categories = {AerialConstants::customCategoryID};
        asset.url4KSDR240FPS = mediaURLText(stagedFileURLs(definition.marivoltId).first);
        assets.push_back(std::move(asset));
    }
    manifest.assets = std::move(assets);

    const std::int64_t categoryOrder = modern && fromOS27() ? 1 : 0;
    if (definitions.empty()) {
        std::erase_if(manifest.categories, [](const AerialCategory& category) {
            return category.id == AerialConstants::customCategoryID;
        });
        aerial_log::info("Removed Marivolt category for empty aerial update: hadMarivoltCategory=" +
                         std::string(boolText(hadMarivoltCategory)));
    } else {
        const std::string& representative = definitions.front().marivoltId;
        const std::string preview = previewOf(representative);
        auto existing =
            std::find_if(manifest.categories.begin(), manifest.categories.end(),
                         [](const AerialCategory& c) { return c.id == AerialConstants::customCategoryID; });
        if (existing == manifest.categories.end()) {
            AerialSubcategory subcategory;
            subcategory.previewImage = preview;
            subcategory.preferredOrder = 0;
            subcategory.representativeAssetID = representative;
            subcategory.id = AerialConstants::customSubcategoryID;
            subcategory.localizedNameKey = "Marivolt";
            subcategory.localizedDescriptionKey = descriptionKey;
            AerialCategory category;
            category.id = AerialConstants::customCategoryID;
            category.preferredOrder = categoryOrder;
            category.previewImage = preview;
            category.localizedNameKey = "Marivolt";
            category.representativeAssetID = representative;
            category.localizedDescriptionKey = descriptionKey;
            category.subcategories = {subcategory};
            manifest.categories.push_back(std::move(category));
            aerial_log::info("Added Marivolt category with representativeAssetID=" + representative);
        } else {
            existing->preferredOrder = categoryOrder;
            existing->representativeAssetID = representative;
            existing->previewImage = preview;
            bool subcategoryUpdated = false;
            for (auto& subcategory : existing->subcategories) {
                if (subcategory.id == AerialConstants::customSubcategoryID) {
                    subcategory.representativeAssetID = representative;
                    subcategory.previewImage = preview;
                    subcategoryUpdated = true;
                    break;
                }
            }
            aerial_log::info("Updated Marivolt category representativeAssetID=" + representative +
                             ", subcategoryUpdated=" + boolText(subcategoryUpdated));
        }
    }
    const bool hasSystemCategory =
        std::any_of(manifest.categories.begin(), manifest.categories.end(),
                    [](const AerialCategory& c) { return c.id != AerialConstants::customCategoryID; });
    if (!hasSystemCategory) {
        fail("Manifest would have no system categories after update");
    }

    std::vector<std::string> desiredIDs;
    std::set<std::string> desired;
    for (const auto& definition : definitions) {
        desiredIDs.push_back(definition.marivoltId);
        desired.insert(definition.marivoltId);
    }
    std::size_t finalMarivolt = 0;
    for (const auto& asset : manifest.assets) {
        finalMarivolt += isMarivoltAsset(asset) ? 1 : 0;
    }
    aerial_log::info("Prepared " + modeName +
                     " manifest update: finalAssets=" + std::to_string(manifest.assets.size()) +
                     ", finalCategories=" + std::to_string(manifest.categories.size()) +
                     ", finalMarivoltAssets=" + std::to_string(finalMarivolt) +
                     ", desiredIDs=" + sortedIDList(desiredIDs));

    if (!fromOS27()) {
        for (auto& asset : manifest.assets) {
            asset.variant.reset();
            asset.videoGravity.reset();
        }
    }
    result.data = platform::foundation::writeJsonData(
        manifest.toJSON(), {.sortedKeys = false, .escapeSlashes = false, .prettyPrinted = true});

    const AerialManifest written = decodeManifest(result.data);
    std::set<std::string> writtenIDs;
    for (const auto& asset : written.assets) {
        if (isMarivoltAsset(asset)) {
            writtenIDs.insert(asset.id);
        }
    }
    if (writtenIDs != desired || writtenIDs.size() != definitions.size()) {
        fail("Prepared manifest did not contain exactly the desired Marivolt IDs");
    }
    return result;
}

bool AerialManager::hasTrustedSystemAerialCatalog() const {
    if (fromOS27()) {
        return true;
    }
    std::error_code code;
    if (!fs::exists(systemAerialsExtensionBinaryPath(), code) ||
        !fs::exists(systemCatalogEntriesPath(), code)) {
        return false;
    }
    std::optional<std::string> installed;
    try {
        installed = platform::foundation::readFile(manifestSourcePath()).toString();
    } catch (const std::exception&) {
    }
    const bool marker = fs::exists(serviceRefreshMarkerPath(), code);
    std::optional<std::string> expected;
    if (auto remote = currentRemoteResourceURL()) {
        expected = remote->path();
    }
    std::optional<std::string> builtIn;
    try {
        const auto paths =
            Editor::resourcePaths(platform::foundation::readFile(systemAerialsExtensionBinaryPath()).view());
        if (paths.size() == 1) {
            builtIn = *paths.begin();
        }
    } catch (const std::exception&) {
    }
    if (marker) {
        return true;
    }
    if (!installed || !expected || !builtIn) {
        return false;
    }
    const std::string want = trim(*expected);
    if (trim(*installed) == want) {
        return false;
    }
    return trim(*builtIn) == want;
}

Task<bool> AerialManager::areAerialAssetsStaged(std::vector<CustomAerialDefinition> definitions,
                                                fs::path manifestPath, bool isModern) const {
    std::error_code code;
    if (!fs::exists(manifestPath, code)) {
        aerial_log::info("Aerial manifest missing for existing-state check: " + manifestPath.string());
        co_return false;
    }
    try {
        const Data bytes = platform::foundation::readFile(manifestPath);
        std::size_t assetCount = 0;
        std::size_t categoryCount = 0;
        std::set<std::string> marivoltIDs;
        std::size_t marivoltCount = 0;
        bool hasCategory = false;
        if (isModern && hasTrustedSystemAerialCatalog()) {
            const auto context = buildModernContext(bytes, std::nullopt, std::nullopt);
            if (context.decision.base != Editor::CatalogBase::local) {
                aerial_log::info("Modern aerial catalog generation is stale - manifest must be rebased");
                co_return false;
            }
            const auto summary = Editor::summary(bytes.view(), AerialConstants::customCategoryID);
            assetCount = static_cast<std::size_t>(summary.assetCount);
            categoryCount = static_cast<std::size_t>(summary.categoryCount);
            marivoltIDs = summary.marivoltAssetIDs;
            hasCategory = summary.hasMarivoltCategory;
        } else {
            const AerialManifest manifest = decodeManifest(bytes);
            assetCount = manifest.assets.size();
            categoryCount = manifest.categories.size();
            for (const auto& asset : manifest.assets) {
                if (isMarivoltAsset(asset)) {
                    marivoltIDs.insert(asset.id);
                }
            }
            for (const auto& category : manifest.categories) {
                hasCategory = hasCategory || category.id == AerialConstants::customCategoryID;
            }
        }
        marivoltCount = marivoltIDs.size();
        aerial_log::info("Existing " + std::string(isModern ? "modern" : "legacy") +
                         " manifest check: bytes=" + std::to_string(bytes.size()) + ", assets=" +
                         std::to_string(assetCount) + ", categories=" + std::to_string(categoryCount) +
                         ", marivoltAssets=" + std::to_string(marivoltCount) + ", marivoltCategory=" +
                         boolText(hasCategory) + ", requested=" + definitionsSummary(definitions));
        if (marivoltCount != definitions.size()) {
            aerial_log::info("Aerial count mismatch: existing=" + std::to_string(marivoltCount) +
                             ", desired=" + std::to_string(definitions.size()));
            co_return false;
        }
        std::set<std::string> desired;
        for (const auto& definition : definitions) {
            desired.insert(definition.marivoltId);
        }
        if (marivoltIDs != desired) {
            aerial_log::info("Aerial IDs mismatch: existing=" + setText(marivoltIDs) +
                             ", desired=" + setText(desired));
            co_return false;
        }
        if (!definitions.empty() && !hasCategory) {
            aerial_log::info("Marivolt category is missing from the manifest");
            co_return false;
        }
        for (const auto& definition : definitions) {
            const fs::path video = isModern ? modernVideosDirectory() / (definition.marivoltId + ".mov")
                                            : legacyVideosDirectory() / (definition.marivoltId + ".mov");
            const fs::path thumbnail =
                isModern ? modernThumbnailsDirectory() / (definition.marivoltId + ".png")
                         : legacySnapshotsDirectory() / ("asset-preview-" + definition.marivoltId + ".jpg");
            if (!fs::exists(video, code)) {
                aerial_log::info("Video file missing: " + video.string());
                co_return false;
            }
            if (!fs::exists(thumbnail, code)) {
                aerial_log::info("Thumbnail file missing: " + thumbnail.string());
                co_return false;
            }
        }
        co_return true;
    } catch (const std::exception& error) {
        aerial_log::warning("Failed to check existing aerials: " + std::string(error.what()));
    }
    co_return false;
}

void AerialManager::writeServiceRefreshMarker(const std::string& text) const {
    ModernAerialFileInstaller::installBytes(Data::fromString(text), serviceRefreshMarkerPath(), 0644,
                                            fileAccess());
}

Task<bool> AerialManager::stageCompatibilityAssets(std::vector<CustomAerialDefinition> definitions,
                                                   fs::path manifestPath, fs::path markerURL) {
    for (const auto& definition : definitions) {
        if (!platform::foundation::isSafeIdentifier(definition.marivoltId)) {
            fail("Marivolt IDs must be safe file names for staging");
        }
    }
    const CompatibilityManifest manifest = prepareCompatibilityManifest(definitions, manifestPath);
    std::set<std::string> requested;
    for (const auto& definition : definitions) {
        requested.insert(definition.marivoltId);
    }
    std::vector<fs::path> stale;
    std::set<std::string> seen;
    for (const auto& asset : manifest.previousMarivoltAssets) {
        if (requested.contains(asset.id) || !seen.insert(asset.id).second) {
            continue;
        }
        // An id read from the manifest becomes a path only when it is a plain file name.
        if (!platform::foundation::isSafeIdentifier(asset.id)) {
            aerial_log::warning("Skipping removal of an aerial whose id is not a safe file name: " +
                                asset.id);
            continue;
        }
        const auto [video, preview] = stagedFileURLs(asset.id);
        stale.push_back(video);
        stale.push_back(preview);
    }
    std::vector<AerialStagingTransaction::MediaFile> media;
    for (const auto& definition : definitions) {
        const auto [video, preview] = stagedFileURLs(definition.marivoltId);
        media.push_back({definition.videoURL.path(), video});
        media.push_back({definition.thumbnailURL.path(), preview});
    }
    const AerialFileAccess access = fileAccess();
    co_await AerialStagingTransaction::commit(
        std::move(media), manifest.data, manifestPath, std::move(stale), markerURL, *this,
        [this](AerialStagingTransaction::Phase phase) {
            using Phase = AerialStagingTransaction::Phase;
            switch (phase) {
            case Phase::mediaPreparation:
                diagnosticStep = Step::mediaPreparation;
                reachStagingStep("compatibility.mediaPreparation");
                break;
            case Phase::markerWrite:
                reachStagingStep("compatibility.markerWrite");
                break;
            case Phase::mediaPublication:
                diagnosticStep = Step::mediaPublication;
                reachStagingStep("compatibility.mediaPublication");
                break;
            case Phase::manifestWrite:
                diagnosticStep = Step::catalogPublication;
                reachStagingStep("compatibility.manifestWrite");
                break;
            case Phase::removal:
                reachStagingStep("compatibility.removal");
                break;
            case Phase::serviceRefresh:
                reachStagingStep("compatibility.serviceRefresh");
                break;
            case Phase::markerRemoval:
                reachStagingStep("compatibility.markerRemoval");
                break;
            }
        },
        access);
    aerial_log::info("Staged " + std::string(toString(mode_)) + " manifest and media with " +
                     std::to_string(definitions.size()) + " custom aerials");
    co_return true;
}

} // namespace marivolt
