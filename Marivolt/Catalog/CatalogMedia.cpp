// The catalog media cache of the manager: look-ups of thumbnails and preview movies already in the
// media folder, and the fetch that fills it from the media records' assets.

#include "Marivolt/Catalog/CatalogLog.hpp"
#include "Marivolt/Catalog/CatalogManager.hpp"
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/core/Cancellation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace marivolt {

namespace core = platform::core;
namespace fs = std::filesystem;
using platform::foundation::URL;
using namespace catalog_log;

namespace {

// Media files are read whole into memory before they are written to the media folder.
constexpr std::uint64_t kMaximumMediaBytes = std::uint64_t{1} << 30;

fs::path folderOf(const URL& url) {
    return url.filePath().value_or(fs::path());
}

// The first usable file among the candidates, as a file URL.
std::optional<URL> firstValid(std::initializer_list<fs::path> candidates) {
    for (const auto& candidate : candidates)
        if (CatalogMediaCache::isValidFile(candidate))
            return URL::fileURL(candidate);
    return std::nullopt;
}

// `path` with every link and ".." resolved, when it lies strictly inside `root` (itself resolved).
std::optional<fs::path> resolvedInside(const fs::path& path, const fs::path& root) {
    std::error_code error;
    const fs::path resolvedRoot = fs::weakly_canonical(root, error);
    if (error || resolvedRoot.empty())
        return std::nullopt;
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error)
        return std::nullopt;
    auto [rootEnd, at] =
        std::mismatch(resolvedRoot.begin(), resolvedRoot.end(), resolved.begin(), resolved.end());
    if (rootEnd != resolvedRoot.end() || at == resolved.end())
        return std::nullopt;
    return resolved;
}

using RecordFetch =
    std::function<core::Task<platform::cloud::RecordPtr>(platform::cloud::RecordID, CloudKitRequestPolicy)>;

// The bytes of the media record's asset in `field`. (A coroutine of its own, so that it owns its
// arguments while it runs.)
core::Task<platform::foundation::Data> loadMedia(RecordFetch fetchRecord, std::string identifier,
                                                 std::string field) {
    // No temporaries inside the awaited expression: they would have to live across the suspension.
    auto pending = fetchRecord(platform::cloud::RecordID(identifier), CloudKitRequestPolicy::transfer);
    auto fetched = co_await std::move(pending);
    const auto* value = fetched ? fetched->valueForKey(field) : nullptr;
    const auto* asset = value ? value->asset() : nullptr;
    if (!asset || asset->fileURL.empty())
        throw pelwarn::SimpleError("No " + field + " asset found in CloudKit record");
    auto bytes = platform::foundation::readFile(asset->fileURL, kMaximumMediaBytes);
    // The fetched file is this process's own copy; its bytes now go to the media folder.
    std::error_code ignored;
    fs::remove(asset->fileURL, ignored);
    co_return bytes;
}

} // namespace

std::optional<URL> CatalogManager::cachedImageURL(const std::string& identifier) const {
    if (identifier.starts_with("/")) {
        // Only the media folders' own files: a catalog entry's identifier crafted as a path must
        // not make the application read and show any file of the user's.
        for (const fs::path& root : {folderOf(library_->thumbnailsUrl()), folderOf(cacheUrl_)}) {
            if (root.empty())
                continue;
            if (auto inside = resolvedInside(fs::path(identifier), root))
                return firstValid({*inside});
        }
        return std::nullopt;
    }
    if (!platform::foundation::isSafeIdentifier(identifier))
        return std::nullopt;
    const fs::path folder = folderOf(cacheUrl_);
    return firstValid(
        {folder / (identifier + ".heic"), folder / (identifier + ".png"), folder / (identifier + ".jpg")});
}

std::optional<URL> CatalogManager::cachedPreviewURL(const std::string& identifier) const {
    if (!platform::foundation::isSafeIdentifier(identifier))
        return std::nullopt;
    const fs::path folder = folderOf(cacheUrl_);
    return firstValid({folder / (identifier + "-preview.mov"), folder / (identifier + "-preview-large.mov")});
}

core::Task<std::optional<URL>> CatalogManager::fetchCatalogMedia(std::string identifier, std::string suffix,
                                                                 std::string field, std::string extension) {
    if (identifier.empty() || identifier == "placeholder")
        co_return std::nullopt;
    auto self = shared_from_this();
    std::exception_ptr failure;
    std::optional<URL> found;
    try {
        // The name is made of an identifier that came from a record or the feed.
        if (!platform::foundation::isSafeIdentifier(identifier))
            throw pelwarn::SimpleError("The media identifier is not a safe file name");
        const fs::path folder = folderOf(cacheUrl_);
        const fs::path target = folder / (identifier + suffix + "." + extension);
        std::vector<fs::path> alternatives;
        if (field == "image")
            alternatives = {folder / (identifier + suffix + ".png"), folder / (identifier + suffix + ".jpg")};
        else
            alternatives = {folder / (identifier + "-preview-large.mov")};

        // The fetch of the record, with the database taken now.
        auto fetchRecord = fetchMediaRecord_;
        if (!fetchRecord) {
            platform::cloud::Database* database = database_;
            fetchRecord = [database](platform::cloud::RecordID id, CloudKitRequestPolicy policy) {
                return record(*database, std::move(id), policy);
            };
        }
        CatalogMediaCache::Load load = [fetchRecord, identifier, field] {
            return loadMedia(fetchRecord, identifier, field);
        };
        auto transfer = self->mediaCache_->file(target, std::move(alternatives), std::move(load));
        auto file = co_await std::move(transfer);
        found = URL::fileURL(file);
    } catch (const core::CancellationError&) {
        // A caller that went away is told nothing.
    } catch (...) {
        failure = std::current_exception();
    }
    co_await core::resumeOnMain();
    if (failure) {
        MARIVOLT_CATALOG_LOG(warning, kFetchMedia,
                             "Failed to fetch catalog media " + identifier + ": " +
                                 CloudKitError::describe(failure));
        co_return std::nullopt;
    }
    co_return found;
}

} // namespace marivolt
