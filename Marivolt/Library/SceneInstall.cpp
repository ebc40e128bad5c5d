// Scene packages into the library: the import of a picked package and the install of a download.
#include "Marivolt/Library/BundledDefaultMarivoltSeeder.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Library/SceneImport.hpp"
#include "MarivoltKit/Packages/PackageArchive.hpp"
#include "MarivoltKit/Scenes/SceneInteractions.hpp"
#include "PelwarnFoundation/Bundle/FileOperations.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/store/Error.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace marivolt {

namespace fs = std::filesystem;
using platform::core::ThreadPool;

namespace {

// The Cocoa code of a store failure with nothing more to say.
constexpr std::int64_t coreDataErrorCode = 134060;

// This string form of the kind is what gets compared with a record's type, tested for support and
// stored in the entity's `type`.
std::string kindName(const MarivoltPackageManifest& manifest) {
    return std::string(MarivoltPackageManifest::toString(manifest.type));
}

// The manifest inside a package archive, read through the archive reader under the installer's
// limits without unpacking anything else; nothing when the archive or its manifest does not read
// (the installer then says why).
std::optional<MarivoltPackageManifest> archivedManifest(const fs::path& archive,
                                                        const PackageLimits& limits) {
    try {
        auto reader = MarivoltPackageArchive::openReader(archive, limits);
        for (const auto& entry : reader->entries(limits)) {
            if (entry.name != MarivoltPackageManifest::fileName)
                continue;
            // Checked before the buffer below is sized from the entry, so an oversized manifest
            // costs no memory.
            if (entry.size > limits.maxManifestBytes)
                return std::nullopt;
            // The reader extracts into a file descriptor, so an anonymous in-memory file takes the
            // manifest and nothing is written to disk.
            const int fd = ::memfd_create("manifest", MFD_CLOEXEC);
            if (fd < 0)
                return std::nullopt;
            // Closes the descriptor on every way out, including a throw from extract or from the
            // JSON parsing.
            struct Closer {
                int fd;
                ~Closer() { ::close(fd); }
            } closer{fd};
            reader->extract(entry, fd);
            std::string text(std::size_t(entry.size), '\0');
            // Reads from offset 0 wherever extract left the file position. A short read counts as
            // an unreadable manifest.
            if (::pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
                return std::nullopt;
            return MarivoltPackageManifest::fromJSON(platform::foundation::parseJson(text));
        }
    } catch (const std::exception&) {
    }
    // Reached when no entry has the manifest's name or when something above threw.
    return std::nullopt;
}

bool matchesRecord(const MarivoltPackageManifest& manifest, const MarivoltRecord& record) {
    // Both parts must agree: the right kind with a different runtime ABI is still a mismatch.
    return kindName(manifest) == record.type() && manifest.runtimeABI == record.runtimeABI();
}

// Runs `work` on the view context's queue and rethrows what it threw.
template <class F> void performAndWait(platform::store::ManagedObjectContext& context, F&& work) {
    // The exception is parked here so that it does not pass through the context's own code, then
    // thrown again in the caller once the block has finished.
    std::exception_ptr failure;
    context.performAndWait([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

// An availability held by the library wins over the machine's current one.
const SceneSupport::Availability& Library::sceneSupport() const {
    return sceneSupport_ ? *sceneSupport_ : SceneSupport::current();
}

// Installs first and asks questions later, because a picked package has no record: its kind and
// ABI are known only from the validated manifest. Images and interactions follow, and the entity
// is saved last, so a failure before that leaves no library entry.
platform::core::Task<std::shared_ptr<Marivolt>> Library::importScene(fs::path picked,
                                                                     std::optional<std::string> title) const {
    const SceneSupport::Availability& support = sceneSupport();
    if (!scenesCanRun(&support))
        throw SceneImportError::unavailable();

    // A new identifier for each import, so importing the same package twice gives two separate
    // wallpapers.
    const std::string identifier = std::string(MarivoltSceneID::prefix) + UUID().lowercaseString();
    std::error_code ec;
    // An error here reads as "not a folder", which sends the path down the archive branch.
    const bool isFolder = fs::is_directory(picked, ec);

    // The package is unpacked and validated off the main executor, on a copy of the installer, in a
    // task of its own (no cancellation of ours reaches it).
    auto install = [installer = sceneInstaller_, picked, identifier,
                    isFolder]() -> platform::core::Task<ValidatedMarivoltPackage> {
        // No checksum is passed, as there is none to compare with; saveScene passes the record's.
        co_return isFolder ? installer.installDirectory(picked, identifier, 1)
                           : installer.install(picked, identifier, 1, std::nullopt);
    };
    // A coroutine lambda's captures live in the closure object, not in the coroutine frame.
    // `install` is therefore a named local, which outlasts the co_await below.
    auto installation = platform::core::spawn(ThreadPool::shared(), install);
    const ValidatedMarivoltPackage package = co_await installation.value();

    const std::string kind = kindName(package.manifest);
    // This check lies before the try block, so it has to remove the installed package itself.
    if (!support.supports(kind, package.manifest.runtimeABI)) {
        sceneInstaller_.removeInstalled(identifier, 0, true);
        throw SceneImportError::unsupportedType(kind);
    }

    // Only an absent title falls back to the default; an empty one is used as given.
    const std::string resolvedTitle = title ? *title : defaultSceneTitle(picked);
    auto context = dataStore_->context();
    try {
        writeSceneThumbnails(identifier, posterURL(picked), resolvedTitle);
        setSceneInteractions(SceneInteractions::declared(URL::fileURL(picked, isFolder)), identifier,
                             interactionsDefaults_);
        performAndWait(*context, [&] {
            auto entity = Marivolt::make(*context);
            const auto now = platform::foundation::Date::now();
            entity->setIdentifier(identifier);
            entity->setTitle(resolvedTitle);
            entity->setType(kind);
            // Must stay equal to the version given to the installer above.
            entity->setVersion(1);
            entity->setFileSize(package.totalBytes);
            entity->setCreatedAt(now);
            entity->setModifiedAt(now);
            context->save();
        });
    } catch (...) {
        // The identifier was made for this import alone, so everything stored under it can be
        // removed without asking what was there before. Passing no interactions erases their
        // entry.
        context->rollback();
        sceneInstaller_.removeInstalled(identifier, 0, true);
        setSceneInteractions(std::nullopt, identifier, interactionsDefaults_);
        removeItemIgnoringErrors(fs::path(thumbnailURL(identifier).path()));
        removeItemIgnoringErrors(fs::path(largeThumbnailURL(identifier).path()));
        throw;
    }

    pelwarn::AppLogger::info("Imported scene " + resolvedTitle + " as " + identifier + " (" +
                                 std::to_string(package.totalBytes) + " bytes, digest " +
                                 package.digest.substr(0, 12) + ")",
                             __FILE__, "importScene(from:title:)", __LINE__);
    // The entity was local to the block on the context's queue, so it is looked up again by
    // identifier; finding nothing is reported as a store error.
    auto imported = fetchMarivolt(identifier);
    if (!imported)
        throw platform::store::Error(platform::store::errors::kCocoaDomain, coreDataErrorCode);
    co_return imported;
}

// The parameters are taken by value so that the coroutine owns them across its suspension. Unlike
// importScene, the record states kind, ABI, version and checksum up front, so the refusals come
// before any unpacking. The same scene may already be in the library, hence the care to undo only
// what this call added.
platform::core::Task<void> Library::saveScene(MarivoltRecord record, fs::path archiveURL,
                                              fs::path thumbnailURL, std::optional<fs::path> largeThumbnail,
                                              std::optional<fs::path> preview,
                                              std::optional<fs::path> largePreview) const {
    const SceneSupport::Availability& support = sceneSupport();
    if (!scenesCanRun(&support))
        throw SceneImportError::unavailable();

    // The record's name is the identifier, so saving the same record again updates the same entity
    // and files.
    const std::string identifier = record.recordID().recordName;
    if (!record.isScene() || !MarivoltSceneID::isSceneID(identifier))
        throw SceneImportError::notAScene();
    // The record's name becomes folder and file names: refused before any path is made from it.
    requireStorableIdentifier(identifier);
    // The installer is given this checksum to hold the archive to; an empty one is refused here,
    // before any work is done.
    if (record.checksum().empty())
        throw SceneImportError::missingChecksum();
    if (!support.supports(record.type(), record.runtimeABI()))
        throw SceneImportError::unsupportedType(record.type());
    const std::int64_t version = record.version();

    struct Installed {
        ValidatedMarivoltPackage package;
        bool hadEarlierCopy = false;
    };
    // Off the main executor on a copy of the installer. The archive's own manifest is compared
    // with the record before anything is installed: installing first would swap a valid earlier
    // copy of this version for the mismatching package.
    auto install = [installer = sceneInstaller_, archiveURL, identifier, version,
                    record]() -> platform::core::Task<Installed> {
        // An archive whose manifest does not read skips this comparison and goes on to the
        // installer.
        if (auto manifest = archivedManifest(archiveURL, installer.limits);
            manifest && !matchesRecord(*manifest, record))
            throw SceneImportError::recordMismatch();
        Installed out;
        // Has to be asked before install, after which a copy of this version would exist in any
        // case.
        out.hadEarlierCopy = installer.installedPackage(identifier, version).has_value();
        out.package = installer.install(archiveURL, identifier, version, record.checksum());
        co_return out;
    };
    auto installation = platform::core::spawn(ThreadPool::shared(), install);
    const Installed installed = co_await installation.value();

    const fs::path packageDirectory = sceneInstaller_.packageDirectory(identifier, version);
    // Compares again with the validated manifest, which covers the case where the early look
    // returned nothing. The folder is removed only if this call created it.
    if (!matchesRecord(installed.package.manifest, record)) {
        if (!installed.hadEarlierCopy)
            MarivoltPackageInstaller::removeTree(packageDirectory);
        throw SceneImportError::recordMismatch();
    }

    // Read before anything changes, so that the catch block can put the earlier names back.
    const auto previousInteractions = sceneInteractions(identifier, interactionsDefaults_);
    auto context = dataStore_->context();
    try {
        // `this->` is needed because the parameter thumbnailURL hides the method of the same name.
        // This image is required, so a failure here ends the save.
        pelwarn::replaceItem(fs::path(this->thumbnailURL(identifier).path()), thumbnailURL);
        // A path that is absent or names no existing file is skipped, and an image already stored
        // at the target stays.
        auto putOptional = [](const std::optional<fs::path>& from, const URL& to) {
            std::error_code ec;
            if (from && fs::exists(*from, ec))
                pelwarn::replaceItem(fs::path(to.path()), *from);
        };
        putOptional(largeThumbnail, largeThumbnailURL(identifier));
        putOptional(preview, previewURL(identifier));
        putOptional(largePreview, largePreviewURL(identifier));
        setSceneInteractions(record.interactions(), identifier, interactionsDefaults_);
        // Updates the entity already stored under this identifier, or makes one for a first
        // install.
        performAndWait(*context, [&] {
            auto entity = fetchMarivolt(identifier);
            if (!entity)
                entity = Marivolt::make(*context);
            entity->update(record);
            context->save();
        });
    } catch (...) {
        // A copy that was there before this call keeps its folder, so an entity that already
        // refers to it still finds its package.
        context->rollback();
        if (!installed.hadEarlierCopy)
            MarivoltPackageInstaller::removeTree(packageDirectory);
        setSceneInteractions(previousInteractions, identifier, interactionsDefaults_);
        throw;
    }

    // Runs only once the entity is saved, so a failed save never gets as far as this removal.
    sceneInstaller_.removeInstalled(identifier, version, false);
    pelwarn::AppLogger::info("Installed scene " + record.title().value_or(identifier) + " (" + identifier +
                                 " v" + std::to_string(version) + ", digest " +
                                 installed.package.digest.substr(0, 12) + ")",
                             __FILE__,
                             "saveScene(record:archiveURL:thumbnailURL:largeThumbnailURL:previewURL:"
                             "largePreviewURL:)",
                             __LINE__);
}

} // namespace marivolt
