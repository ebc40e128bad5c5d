// The modern catalog update: the user's catalog with Marivolt's category and assets replaced,
// built on the catalog the system's generations say can be trusted, recovered from the advertised
// archive while the system advertises a newer catalog than its extension carries. Nothing is
// written here but the recovery memory and the diagnostic step.
#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "MarivoltKit/Aerials/AerialManagerLog.hpp"
#include "MarivoltKit/Aerials/ModernAerialCatalogDownload.hpp"
#include "MarivoltKit/Records/KitResources.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <algorithm>
#include <cctype>

namespace marivolt {

namespace fs = std::filesystem;
using platform::core::Task;
using platform::foundation::Data;
using platform::foundation::URL;
using Editor = ModernAerialManifestEditor;

namespace {

constexpr const char* trustedGenerationError =
    "Could not identify one trusted aerial resource generation in Apple's installed extension";
constexpr const char* descriptionKey = "Use Marivolt app to change custom wallpapers";

// Callers pass the message untranslated; it is localized here. Since control does not return, code
// after a failed check can rely on the checked condition.
[[noreturn]] void fail(const char* message) {
    throw AerialError::invalidManifest(KitResources::localized(message));
}

bool fromOS27() {
    return platform::system::OperatingSystemVersion::current().majorVersion >= 27;
}

// Turns any read failure into nullopt, so a missing file and an unreadable one look the same to
// callers.
std::optional<Data> readOptional(const fs::path& path) {
    try {
        return platform::foundation::readFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> readText(const fs::path& path) {
    auto data = readOptional(path);
    if (!data) {
        return std::nullopt;
    }
    return data->toString();
}

// Text of nothing but whitespace gives an empty string. The + 1 turns the index of the last kept
// character into a length: for a space, ab and a newline, first is 1 and last is 2, so two
// characters are kept.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1));
}

// Keeps a missing value apart from a blank one: nullopt stays nullopt, while a lone newline
// becomes an empty string. Recovery relies on this to notice a source file that appeared or
// vanished.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return trim(*text);
}

std::string_view baseName(Editor::CatalogBase base) {
    switch (base) {
    case Editor::CatalogBase::local:
        return "local";
    case Editor::CatalogBase::bundled:
        return "bundled";
    case Editor::CatalogBase::downloaded:
        return "downloaded";
    }
    return "local";
}

} // namespace

// Builds an upper-case stem for the shot id: ab-12 gives AB_12, --x-- gives X, and an id without
// letters or digits gives MARIVOLT. The mapping is not one to one, as a-b and a_b both give A_B,
// so identity rests on the asset's id and not on its shot id.
std::string AerialManager::shotStem(const std::string& marivoltId) {
    std::string stem;
    // The unsigned type matters: isalnum and toupper are undefined for negative values, which
    // bytes of non-ASCII text can have as plain char.
    for (unsigned char c : marivoltId) {
        stem += std::isalnum(c) ? static_cast<char>(std::toupper(c)) : '_';
    }
    const auto first = stem.find_first_not_of('_');
    if (first == std::string::npos) {
        return "MARIVOLT";
    }
    stem = stem.substr(first, stem.find_last_not_of('_') - first + 1);
    // The cut to 48 characters comes after the underscores are trimmed, so a shortened stem may
    // still end in one.
    return stem.substr(0, 48);
}

std::string AerialManager::mediaURLText(const fs::path& path) {
    if (fromOS27()) {
        return URL::fileURL(path).absoluteString();
    }
    return "file://" + path.string();
}

AerialAsset AerialManager::modernAsset(const CustomAerialDefinition& definition, std::int64_t position) {
    AerialAsset asset;
    asset.id = definition.marivoltId;
    asset.localizedNameKey = definition.title;
    asset.accessibilityLabel = definition.title;
    // For id ab-1 this is CUSTOM_AB_1, and the single point of interest below becomes
    // CUSTOM_AB_1_0 under key 0.
    asset.shotID = "CUSTOM_" + shotStem(definition.marivoltId);
    asset.showInTopLevel = true;
    asset.includeInShuffle = true;
    asset.preferredOrder = position;
    asset.pointsOfInterest = {{"0", asset.shotID + "_0"}};
    // The directory and the id plus extension must match the destinations that the staging code
    // installs to; otherwise the catalog would name files that are not there.
    asset.previewImage = mediaURLText(modernThumbnailsDirectory() / (definition.marivoltId + ".png"));
    asset.url4KSDR240FPS = mediaURLText(modernVideosDirectory() / (definition.marivoltId + ".mov"));
    asset.categories = {AerialConstants::customCategoryID};
    asset.subcategories = {AerialConstants::customSubcategoryID};
    return asset;
}

// The first definition stands for the whole category and its one subcategory, supplying their
// preview and representative asset. The caller therefore needs at least one definition.
AerialCategory AerialManager::modernCategory(const CustomAerialDefinition& first) {
    const std::string preview = mediaURLText(modernThumbnailsDirectory() / (first.marivoltId + ".png"));
    AerialSubcategory subcategory;
    subcategory.id = AerialConstants::customSubcategoryID;
    subcategory.preferredOrder = 0;
    subcategory.previewImage = preview;
    subcategory.representativeAssetID = first.marivoltId;
    subcategory.localizedNameKey = "Marivolt";
    subcategory.localizedDescriptionKey = descriptionKey;

    AerialCategory category;
    category.id = AerialConstants::customCategoryID;
    category.preferredOrder = fromOS27() ? 1 : 0;
    category.previewImage = preview;
    category.localizedNameKey = "Marivolt";
    category.representativeAssetID = first.marivoltId;
    category.localizedDescriptionKey = descriptionKey;
    category.subcategories = {subcategory};
    return category;
}

// Searches the extension's executable for resource paths and accepts the result only if there is
// exactly one. With none or several the generation is ambiguous, and this throws instead of
// picking one.
std::string AerialManager::bundledGeneration() const {
    const Data executable = platform::foundation::readFile(systemAerialsExtensionBinaryPath());
    const auto paths = Editor::resourcePaths(executable.view());
    if (paths.size() != 1) {
        fail(trustedGenerationError);
    }
    return *paths.begin();
}

// Gathers the inputs for the choice of base catalog and loads the chosen bytes. It runs first
// without a download and, if that throws, again from recoverModernCatalog with the fetched catalog
// and its URL. The bundled catalog and the extension binary must be readable both times.
AerialManager::ModernManifestContext
AerialManager::buildModernContext(const std::optional<Data>& local, const std::optional<Data>& downloaded,
                                  const std::optional<URL>& downloadURL) const {
    ModernManifestContext context;
    const Data bundledCatalog = platform::foundation::readFile(systemCatalogEntriesPath());
    context.installedSource = readText(manifestSourcePath());
    std::optional<std::string> remote;
    if (auto url = currentRemoteResourceURL()) {
        remote = url->path();
    }
    context.bundledSource = bundledGeneration();
    std::optional<std::string> downloadedSource;
    if (downloadURL) {
        downloadedSource = downloadURL->path();
    }
    context.decision = Editor::decideCatalogBase(local, bundledCatalog, context.installedSource, remote,
                                                 context.bundledSource, AerialConstants::customCategoryID,
                                                 downloaded, downloadedSource);
    // The dereferences below depend on decideCatalogBase choosing local or downloaded only when
    // that catalog was passed in. The download URL is recorded only if the downloaded catalog
    // really became the base.
    switch (context.decision.base) {
    case Editor::CatalogBase::local:
        context.baseData = *local;
        break;
    case Editor::CatalogBase::bundled:
        context.baseData = bundledCatalog;
        break;
    case Editor::CatalogBase::downloaded:
        context.baseData = *downloaded;
        context.downloadedURL = downloadURL;
        break;
    }
    return context;
}

// Takes a snapshot of the local catalog, picks a base, swaps in the desired assets and then checks
// the finished bytes. The returned update carries the observed state along with the new data, so
// the caller can test for changes before publishing.
Task<AerialManager::ModernManifestUpdate>
AerialManager::prepareModernManifestUpdate(std::vector<CustomAerialDefinition> definitions) {
    // Identifiers become file names of the staged media: refuse the request before anything else.
    for (const auto& definition : definitions) {
        if (!platform::foundation::isSafeIdentifier(definition.marivoltId)) {
            fail("Marivolt IDs must be safe file names for modern staging");
        }
    }

    // Read once and used for the decision, the recovery and the returned update, so later
    // comparisons are made against the very bytes this update was built from.
    const std::optional<Data> observedLocalData = readOptional(modernEntriesPath());
    std::set<std::string> previousMarivoltIDs;
    if (observedLocalData) {
        // A local catalog that cannot be parsed does not end the update, since the base may come
        // from elsewhere. The previous ids then stay empty, and the caller finds no stale files to
        // remove.
        try {
            previousMarivoltIDs =
                Editor::summary(observedLocalData->view(), AerialConstants::customCategoryID)
                    .marivoltAssetIDs;
        } catch (const std::exception&) {
        }
    }

    std::optional<ModernManifestContext> context;
    std::exception_ptr firstError;
    try {
        context = buildModernContext(observedLocalData, std::nullopt, std::nullopt);
    } catch (...) {
        // The exception is kept because co_await is not allowed inside a handler. Recovery runs
        // after the block and throws this same error again when it does not apply.
        firstError = std::current_exception();
    }
    if (!context) {
        context = co_await recoverModernCatalog(firstError, observedLocalData);
    }

    // True when the new catalog starts from the bundled or downloaded one, so the user's existing
    // local catalog is not its base.
    const bool rebased = context->decision.base != Editor::CatalogBase::local;
    if (rebased) {
        const auto installed = trimmed(context->installedSource);
        aerial_log::warning("Rebasing modern aerial catalog from Apple's " +
                            std::string(baseName(context->decision.base)) + " generation: installedSource=" +
                            installed.value_or("missing") + ", bundledSource=" + context->bundledSource +
                            ", expectedSource=" + context->decision.expectedSource);
    }

    std::vector<AerialAsset> assets;
    std::set<std::string> desired;
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        // The index becomes the preferred order, so the catalog keeps the order of the request:
        // the first definition gets 0, the second 1.
        assets.push_back(modernAsset(definitions[i], static_cast<std::int64_t>(i)));
        desired.insert(definitions[i].marivoltId);
    }
    std::optional<AerialCategory> category;
    // An empty request is valid and means removal: no assets and no category are passed on, and
    // the checks below then require that the result has neither.
    if (!definitions.empty()) {
        category = modernCategory(definitions.front());
    }

    Data data = Editor::updatedManifest(context->baseData.view(), assets, category,
                                        AerialConstants::customCategoryID);
    // The checks work on a fresh summary of the produced bytes, not on the values that went in, so
    // they also cover what the editor did with them.
    const auto summary = Editor::summary(data.view(), AerialConstants::customCategoryID);
    if (summary.systemCategoryIDs.empty()) {
        fail("Manifest would have no system categories after update");
    }
    // Two definitions with id a leave one entry in the set against a count of two. The set
    // comparison that follows could not show this, because a set drops the repeat.
    if (desired.size() != definitions.size()) {
        fail("Duplicate Marivolt IDs were supplied for modern staging");
    }
    // Equality catches both directions: a desired asset that is missing and an old one that was
    // left behind.
    if (summary.marivoltAssetIDs != desired) {
        fail("Prepared manifest did not contain exactly the desired Marivolt IDs");
    }
    if (summary.hasMarivoltCategory != !definitions.empty()) {
        fail("Prepared manifest Marivolt category did not match the desired state");
    }

    std::string ids;
    for (const auto& id : desired) {
        ids += (ids.empty() ? "" : ", ") + id;
    }
    aerial_log::info(
        "Prepared lossless modern manifest update: rebased=" + std::string(rebased ? "true" : "false") +
        ", finalAssets=" + std::to_string(summary.assetCount) +
        ", finalCategories=" + std::to_string(summary.categoryCount) + ", finalMarivoltAssets=" +
        std::to_string(summary.marivoltAssetCount) + ", desiredIDs=" + (ids.empty() ? "none" : ids));

    ModernManifestUpdate update;
    update.data = std::move(data);
    update.expectedSource = context->decision.expectedSource;
    update.bundledSource = context->bundledSource;
    update.observedInstalledSource = context->installedSource;
    update.observedLocalData = observedLocalData;
    update.shouldWriteSource = context->decision.shouldWriteSource;
    update.rebased = rebased;
    update.previousMarivoltIDs = std::move(previousMarivoltIDs);
    update.desiredMarivoltIDs = std::move(desired);
    update.downloadedURL = context->downloadedURL;
    co_return update;
}

// Returns a context built with the advertised catalog, from memory or freshly fetched, or throws
// firstError when recovery does not apply. The parameters are taken by value so that they live in
// the coroutine across its suspensions.
Task<AerialManager::ModernManifestContext>
AerialManager::recoverModernCatalog(std::exception_ptr firstError, std::optional<Data> observedLocalData) {
    const std::optional<URL> remote = currentRemoteResourceURL();
    if (!remote) {
        std::rethrow_exception(firstError);
    }
    const std::string builtIn = trim(bundledGeneration());
    const auto order = Editor::compareResourceGenerations(trim(remote->path()), builtIn);
    // Generations that cannot be compared give no order and are treated like an equal or older
    // remote: the first error stands.
    if (!order || *order <= 0) {
        // Recovery is only for the window in which the advertised catalog is newer than the one
        // the installed extension carries.
        std::rethrow_exception(firstError);
    }
    ModernAerialCatalogDownload::validateResourceURL(*remote);

    // Taken before the first suspension and compared again after it. The snapshot of the local
    // catalog comes from the caller.
    const std::optional<std::string> sourceSnapshot = readText(manifestSourcePath());
    const std::string builtInSnapshot = bundledGeneration();

    Data catalog;
    // A cached catalog for this exact URL skips both the cool-down and the download, so a retry
    // after a detected change need not fetch again.
    if (auto cached = modernCatalogRecovery.cachedData(*remote)) {
        catalog = std::move(*cached);
        diagnosticStep = Step::catalogResolution;
        co_await platform::core::checkCancellation();
    } else {
        // The cool-down is bound to the URL that failed, so a newly advertised archive can be
        // tried at once.
        const auto& failure = modernCatalogRecovery.failure;
        if (failure && failure->url == *remote &&
            clock().wallNow() - failure->date < ModernAerialCatalogRecovery::cooldown) {
            diagnosticStep = Step::downloadCooldown;
            fail("Apple's catalog download failed recently; waiting before retrying");
        }
        diagnosticStep = Step::catalogDownload;
        aerial_log::info("Recovering missing or invalid aerial catalog from Apple's advertised archive: " +
                         remote->path());
        // A fetch supplied by the environment takes precedence over the built-in download.
        auto fetch = environment_.catalogFetch;
        if (!fetch) {
            fetch = [](URL url) { return ModernAerialCatalogDownload::fetchCatalog(std::move(url)); };
        }
        std::optional<Data> fetched;
        std::exception_ptr error;
        try {
            fetched = co_await fetch(*remote);
        } catch (...) {
            // Held until after the block, because the cancellation query below has to be awaited
            // and a handler cannot do that.
            error = std::current_exception();
        }
        if (error) {
            // A cancelled pass leaves no cool-down for the next one.
            if (!(co_await platform::core::taskIsCancelled())) {
                modernCatalogRecovery.failure =
                    ModernAerialCatalogRecovery::Failure{*remote, clock().wallNow()};
            }
            std::rethrow_exception(error);
        }
        // Stored before the cancellation check, so a pass cancelled at this point still leaves its
        // download for the next one.
        modernCatalogRecovery.cached = ModernAerialCatalogRecovery::Cached{*remote, *fetched};
        modernCatalogRecovery.failure.reset();
        catalog = std::move(*fetched);
        diagnosticStep = Step::catalogResolution;
        co_await platform::core::checkCancellation();
    }

    // Nothing of the system's may have moved while the catalog was fetched.
    constexpr const char* moved =
        "Apple's aerial catalog changed during recovery; retrying with the current state";
    if (currentRemoteResourceURL() != remote) {
        fail(moved);
    }
    if (bundledGeneration() != builtInSnapshot) {
        fail(moved);
    }
    // Compared after trimming, so a change in surrounding whitespace alone does not count as a
    // move.
    if (trimmed(readText(manifestSourcePath())) != trimmed(sourceSnapshot)) {
        fail(moved);
    }
    // Comparing optionals also catches a local catalog that appeared or vanished in the meantime,
    // not just one whose bytes changed.
    if (readOptional(modernEntriesPath()) != observedLocalData) {
        fail(moved);
    }
    // Reads the system's files anew instead of reusing earlier values. An error here goes straight
    // to the caller; there is no second recovery.
    co_return buildModernContext(observedLocalData, catalog, remote);
}

} // namespace marivolt
