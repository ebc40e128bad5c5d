/*
 * Fills a LibraryInspectorLoadState for one item in steps that run one after another: the
 * thumbnail, the preview with its audition, then the author. The item, its id, the state and the
 * services sit in one Context that the steps share by reference, and each step writes its results
 * straight into the state. Cancellation is cooperative: it is tested after waits and before their
 * results are published, so a cancelled task stops at its next check. A service left unset is
 * skipped.
 */
#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorLoader.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/TaskCore.hpp"
#include "Platform/graphics/ImageDecoder.hpp"

#include <filesystem>
#include <unistd.h>

namespace marivolt {

namespace core = platform::core;
namespace fs = std::filesystem;
using platform::foundation::URL;

// Lives in the frame of run, which waits for each step before it goes on, so the references the
// steps hold stay valid across their suspensions.
struct LibraryInspectorLoader::Context {
    LibraryItem item;
    std::string id;
    std::shared_ptr<LibraryInspectorLoadState> state;
    LibraryInspectorLoadServices services;
};

// Binds the services to the app's shared objects. The library and the profile manager are taken
// once, here, while the catalog is looked up at each call, so one that appears later is still
// found.
LibraryInspectorLoadServices LibraryInspectorLoadServices::shared() {
    LibraryInspectorLoadServices services;
    const auto& container = AppServices::shared();
    services.library = container->library();
    services.cachedImageURL = [](const std::string& name) -> std::optional<URL> {
        auto catalog = CatalogManager::current();
        return catalog ? catalog->cachedImageURL(name) : std::nullopt;
    };
    services.fetchCatalogImage = [](std::string name) -> core::Task<std::optional<URL>> {
        auto catalog = CatalogManager::current();
        if (!catalog) {
            co_return std::nullopt;
        }
        auto fetching = catalog->fetchCatalogMedia(std::move(name), "", "image", "heic");
        co_return co_await std::move(fetching);
    };
    services.fetchRecord = [](platform::cloud::RecordID id) -> core::Task<platform::cloud::RecordPtr> {
        auto fetching =
            record(CloudKitManager::shared().database(), std::move(id), CloudKitRequestPolicy::interactive);
        co_return co_await std::move(fetching);
    };
    services.fetchProfile = [manager = container->profileManager()](
                                platform::cloud::Reference reference) -> core::Task<UserProfileRecord> {
        auto fetching = manager->fetchProfile(std::move(reference));
        co_return co_await std::move(fetching);
    };
    services.prepareAudition = [](URL video) { return PreparedWallpaperPreview::prepare(std::move(video)); };
    return services;
}

std::optional<URL> LibraryInspectorLoader::localLargePreview(const Library& library, const std::string& id,
                                                             bool* readable, std::int64_t* bytes) {
    const URL url = library.largePreviewURL(id);
    const std::string path = url.path();
    const bool canRead = ::access(path.c_str(), R_OK) == 0;
    // The error_code overloads keep a missing file from throwing. On failure file_size returns the
    // largest uintmax_t, hence the explicit 0; a folder also stays at 0 bytes.
    std::error_code error;
    std::int64_t size = 0;
    if (fs::is_regular_file(path, error)) {
        const auto found = fs::file_size(path, error);
        size = error ? 0 : static_cast<std::int64_t>(found);
    }
    // Both outputs are filled in before the decision, so a caller can log why no URL came back; a
    // null pointer means the value is not wanted.
    if (readable) {
        *readable = canRead;
    }
    if (bytes) {
        *bytes = size;
    }
    // An empty or unreadable file would only play as a black rectangle.
    if (canRead && size > 0) {
        return url;
    }
    return std::nullopt;
}

core::Task<void> LibraryInspectorLoader::run(LibraryItem item,
                                             std::shared_ptr<LibraryInspectorLoadState> state,
                                             LibraryInspectorLoadServices services) {
    // The identity is taken once: an entity without one is given it here, and every file name of
    // this task uses that same identifier.
    Context context{item, item.id(), std::move(state), std::move(services)};
    pelwarn::AppLogger::info("[LibraryInspector] taskStart " + item.logDescription());
    // Cleared before the first wait, so values of an earlier item do not stand while this one
    // loads.
    context.state->reset();

    auto thumbnail = loadThumbnail(context);
    co_await std::move(thumbnail);
    // A step that stops early returns normally, so the check is repeated here to keep the next
    // step from starting.
    if (co_await core::taskIsCancelled()) {
        co_return;
    }
    auto preview = loadPreview(context);
    co_await std::move(preview);
    if (co_await core::taskIsCancelled()) {
        co_return;
    }
    // The default wallpaper gets no author line, so nothing is fetched for it.
    if (context.id != Library::defaultMarivoltIdentifier) {
        auto author = loadAuthor(context);
        co_await std::move(author);
        if (co_await core::taskIsCancelled()) {
            co_return;
        }
    }
    // Read back only for the log; a run ended by one of the checks above writes no taskComplete
    // line.
    const auto thumbnailUrl = context.state->thumbnailUrl.get();
    const auto source = context.state->previewSource.get();
    pelwarn::AppLogger::info("[LibraryInspector] taskComplete id=" + context.id +
                             " thumbnail=" + (thumbnailUrl ? thumbnailUrl->lastPathComponent() : "nil") +
                             " preview=" + (source ? source->logSummary() : "nil") +
                             " author=" + context.state->authorUserId.get().value_or("nil"));
}

// A record names its image, which is looked up in the cache and fetched only on a miss; an
// entity's image is a file of the library.
core::Task<void> LibraryInspectorLoader::loadThumbnail(Context& context) {
    std::optional<URL> url;
    if (const auto* record = context.item.record()) {
        const auto reference = record->thumbnail();
        if (!reference) {
            co_return;
        }
        const std::string name = reference->recordID.recordName;
        url = context.services.cachedImageURL ? context.services.cachedImageURL(name) : std::nullopt;
        if (!url && context.services.fetchCatalogImage) {
            auto fetching = context.services.fetchCatalogImage(name);
            url = co_await std::move(fetching);
        }
    } else if (context.services.library) {
        url = context.services.library->thumbnailURL(context.id);
    }
    if (co_await core::taskIsCancelled()) {
        co_return;
    }
    std::shared_ptr<const platform::graphics::Image> image;
    if (url) {
        try {
            image = std::make_shared<const platform::graphics::Image>(
                platform::graphics::decodeImage(platform::graphics::ImageSource::fromFile(url->path())));
        } catch (const std::exception&) {
            // A missing file or one that is no image leaves the placeholder.
        }
    }
    // Checked again because decoding lies between the last check and the writes.
    if (co_await core::taskIsCancelled()) {
        co_return;
    }
    // The URL is published even when decoding failed, so a set URL does not promise an image.
    context.state->thumbnailUrl = url;
    context.state->thumbnailImage = image;
}

// Publishes what to play, then finds the entity whose own video can be auditioned. A record can
// lead to one too, when the library holds an entity under the same id.
core::Task<void> LibraryInspectorLoader::loadPreview(Context& context) {
    std::shared_ptr<Marivolt> entity;
    if (const auto* record = context.item.record()) {
        // The large preview wins; the plain one stands in only when there is no large one.
        auto reference = record->largePreview();
        if (!reference) {
            reference = record->preview();
        }
        context.state->previewSource =
            reference ? std::optional(PreviewSource::cloudKit(reference->recordID)) : std::nullopt;
        pelwarn::AppLogger::info("[LibraryInspector] previewRemote id=" + record->recordID().recordName +
                                 " previewRecord=" + (reference ? reference->recordID.recordName : "nil"));
        if (!context.services.library) {
            co_return;
        }
        // A failed lookup costs only the audition; the source set above stays.
        try {
            entity = context.services.library->fetchMarivolt(context.id);
        } catch (const std::exception&) {
            co_return;
        }
        if (!entity) {
            // Only a cloud favourite: there is no video of its own to audition.
            co_return;
        }
    } else {
        entity = context.item.marivolt();
        if (!context.services.library) {
            co_return;
        }
        // These two serve the log line only; the choice of source rests on the returned URL.
        bool readable = false;
        std::int64_t bytes = 0;
        const auto large = localLargePreview(*context.services.library, context.id, &readable, &bytes);
        context.state->previewSource = large ? std::optional(PreviewSource::localURL(*large)) : std::nullopt;
        pelwarn::AppLogger::info(
            "[LibraryInspector] previewLocal id=" + context.id +
            " largePreview=" + context.services.library->largePreviewURL(context.id).lastPathComponent() +
            " readable=" + (readable ? "true" : "false") + " bytes=" + std::to_string(bytes));
    }
    auto audition = loadAudition(context, std::move(entity));
    co_await std::move(audition);
}

// loadPreview calls this only with a library at hand, which is why the library is dereferenced
// unchecked. The entity must not be null.
core::Task<void> LibraryInspectorLoader::loadAudition(Context& context, std::shared_ptr<Marivolt> entity) {
    const std::string id = entity->id();
    const fs::path video =
        fs::path(context.services.library->assetsUrl().path()) / Library::fileName(id, ".mov");
    // Without a readable video there is nothing to prepare, and this returns without a log line.
    if (::access(video.c_str(), R_OK) != 0 || !context.services.prepareAudition) {
        co_return;
    }
    std::shared_ptr<PreparedWallpaperPreview> prepared;
    // Stays empty when preparing returns null without throwing; the log line then ends after the
    // colon.
    std::string failure;
    try {
        auto preparing = context.services.prepareAudition(URL::fileURL(video));
        prepared = co_await std::move(preparing);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // Comes before the result is looked at, so a failure during a cancelled task is not logged as
    // an unavailable audition.
    if (co_await core::taskIsCancelled()) {
        co_return;
    }
    if (prepared) {
        context.state->preparedPreview = prepared;
    } else {
        pelwarn::AppLogger::info("[LibraryInspector] original audition unavailable id=" + id + ": " +
                                 failure);
    }
}

// A record carries its author. An entity has only a record name, so that record is fetched first
// and the author read from it; a failure on the way leaves both author values empty.
core::Task<void> LibraryInspectorLoader::loadAuthor(Context& context) {
    std::optional<platform::cloud::Reference> author;
    if (const auto* record = context.item.record()) {
        author = record->author();
    } else {
        const auto recordName = context.item.marivolt()->recordID();
        if (!recordName || recordName->empty() || !context.services.fetchRecord) {
            co_return;
        }
        platform::cloud::RecordPtr fetched;
        try {
            auto fetching = context.services.fetchRecord(platform::cloud::RecordID(*recordName));
            fetched = co_await std::move(fetching);
        } catch (const std::exception&) {
            co_return;
        }
        if (co_await core::taskIsCancelled()) {
            co_return;
        }
        // A null record and one that makeSupported turns down both end here.
        const auto wallpaper = fetched ? Library::makeSupported(fetched) : std::nullopt;
        if (!wallpaper) {
            co_return;
        }
        author = wallpaper->author();
    }
    if (!author) {
        co_return;
    }
    if (co_await core::taskIsCancelled()) {
        co_return;
    }
    // Published before the profile is fetched, so an author line is possible while the fetch is
    // under way and also when it fails.
    context.state->authorUserId = author->recordID.recordName;
    if (!context.services.fetchProfile) {
        co_return;
    }
    std::optional<UserProfileRecord> profile;
    try {
        auto fetching = context.services.fetchProfile(*author);
        profile = co_await std::move(fetching);
    } catch (const std::exception&) {
        // A profile that cannot be fetched leaves the generic author name.
    }
    if (co_await core::taskIsCancelled()) {
        co_return;
    }
    if (profile) {
        context.state->authorProfile = std::move(profile);
    }
}

} // namespace marivolt
