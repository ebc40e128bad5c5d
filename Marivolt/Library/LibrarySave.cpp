// New video wallpapers into the library: a draft of the editor, and a download of the catalog.
// Both put every file in place first and save the entity last, so a failure never leaves an
// entity whose files are missing or half replaced, nor files that no entity names. A journal on
// disk carries the same promise across the end of the process (see InstallJournal.hpp).
#include "Marivolt/Library/BundledDefaultMarivoltSeeder.hpp"
#include "Marivolt/Library/InstallJournal.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Library/StagedFiles.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "PelwarnFoundation/Bundle/FileOperations.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/foundation/CocoaError.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace marivolt {

namespace fs = std::filesystem;
using platform::foundation::CocoaError;

namespace {

template <class F> void performAndWait(platform::store::ManagedObjectContext& context, F&& work) {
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

bool itemExists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool existsFollowingLinks(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

fs::path filePath(const platform::foundation::URL& url) {
    return fs::path(url.filePath().value_or(url.path()));
}

// A copy of an incoming download in the temporary folder, to give it back after a failed install:
// a hard link where the folder is on the same file system (no bytes copied; nothing ever writes
// into these files), else a copy.
class IncomingBackup {
public:
    explicit IncomingBackup(fs::path incoming) : incoming_(std::move(incoming)) {}
    IncomingBackup(const IncomingBackup&) = delete;
    IncomingBackup& operator=(const IncomingBackup&) = delete;
    // A backup that was not given back or discarded stays in the temporary folder: it may be the
    // only copy left of the download.
    ~IncomingBackup() = default;

    void make() {
        if (!existsFollowingLinks(incoming_))
            return;
        const fs::path backup = pelwarn::temporaryFileURL();
        std::error_code ec;
        fs::create_directories(backup.parent_path(), ec);
        if (::link(incoming_.c_str(), backup.c_str()) != 0) {
            if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOTSUP)
                throw CocoaError::fromErrno(errno, CocoaError::Operation::fileOperation, backup);
            pelwarn::replaceItem(backup, incoming_);
        }
        backup_ = backup;
    }
    // Puts the backup back where the incoming file was; throws when that fails.
    void restore() {
        if (!backup_)
            return;
        if (::rename(backup_->c_str(), incoming_.c_str()) != 0) {
            if (errno != EXDEV)
                throw CocoaError::fromErrno(errno, CocoaError::Operation::fileOperation, incoming_);
            pelwarn::replaceItem(incoming_, *backup_);
        }
        discard();
    }
    void discard() noexcept {
        if (backup_) {
            std::error_code ec;
            fs::remove(*backup_, ec);
            backup_.reset();
        }
    }

private:
    fs::path incoming_;
    std::optional<fs::path> backup_;
};

Library::SaveStepHook& saveStepHook() {
    static Library::SaveStepHook hook;
    return hook;
}

void reachStep(std::string_view step) {
    if (const auto& hook = saveStepHook())
        hook(step);
}

void afterEachPlaced(std::size_t placed) {
    if (placed == 1)
        reachStep("placing");
}

constexpr const char* draftFunction = "saveMarivolt(draft:recordsAnalytics:)";
constexpr const char* installFunction =
    "saveMarivolt(record:thumbnailURL:assetURL:largeThumbnailURL:previewURL:largePreviewURL:)";

} // namespace

void Library::setSaveStepHookForTesting(SaveStepHook hook) {
    saveStepHook() = std::move(hook);
}

std::string Library::saveFingerprint(Marivolt& marivolt) {
    using platform::foundation::Json;
    auto text = [](const std::optional<std::string>& value) { return value ? Json(*value) : Json(); };
    const auto modified = marivolt.modifiedAt();
    return Json::array({text(marivolt.identifier()), text(marivolt.type()), marivolt.version(),
                        text(marivolt.checksum()), text(marivolt.sourceChecksum()), marivolt.fileSize(),
                        marivolt.thumbnailTimestamp(),
                        modified ? Json(modified->timeIntervalSinceReferenceDate()) : Json()})
        .dump();
}

void Library::recoverSaves() const {
    auto fingerprint = [this](const std::string& identifier) {
        std::optional<std::string> result;
        performAndWait(*dataStore_->context(), [&] {
            if (auto entity = fetchMarivolt(identifier))
                result = saveFingerprint(*entity);
        });
        return result;
    };
    InstallJournal::recover(libraryFolder(), {fs::path(assetsUrl_.path()), thumbnailsFolder()}, fingerprint);
}

void Library::recordLibraryCount() const {
    std::size_t count = 0;
    try {
        count = marivoltCount();
    } catch (const std::exception&) {
        return;
    }
    sendUserProperties({{MarivoltUserProperty::marivoltCount, pelwarn::AnyValue(std::int64_t(count))}},
                       analyticsDefaults_ ? *analyticsDefaults_
                                          : platform::foundation::UserDefaults::standard());
}

std::shared_ptr<Marivolt> Library::saveMarivolt(const MarivoltDraft& draft, bool recordsAnalytics) const {
    if (!draft.asset || !draft.thumbnail)
        throw pelwarn::SimpleError("Draft is missing data");
    // A draft with an identifier is an edit of a wallpaper that exists; saving it as a new one
    // would make a second entity over the same files.
    if (draft.identifier)
        throw pelwarn::SimpleError("A draft that already has an identifier (" + *draft.identifier +
                                   ") can't be saved as a new wallpaper.");
    pelwarn::AppLogger::info("Saving Marivolt (identifier: nil)", __FILE__, draftFunction, __LINE__);

    auto context = dataStore_->context();
    std::shared_ptr<Marivolt> entity;
    StagedFiles files;
    std::optional<InstallJournal> journal;
    try {
        journal.emplace(libraryFolder());
        performAndWait(*context, [&] {
            entity = Marivolt::make(*context);
            entity->update(draft, *draft.asset, *draft.thumbnail);
            const std::string identifier = entity->id();
            requireStorableIdentifier(identifier);
            const fs::path folder = thumbnailsFolder();
            const fs::path video = filePath(assetURL(identifier, entity->marivoltType()));
            files.stageFile(filePath(draft.asset->url()), video, false);
            reachStep("staging");
            const auto& thumbnail = *draft.thumbnail;
            files.stageData(std::span(thumbnail.data.data(), thumbnail.data.size()),
                            folder / fileName(identifier, ".heic"));
            files.stageData(std::span(thumbnail.largeData.data(), thumbnail.largeData.size()),
                            folder / fileName(identifier, "-large.heic"));
            if (thumbnail.previewURL && existsFollowingLinks(filePath(*thumbnail.previewURL)))
                files.stageFile(filePath(*thumbnail.previewURL),
                                folder / fileName(identifier, "-preview.mov"), false);
            if (thumbnail.largePreviewURL && existsFollowingLinks(filePath(*thumbnail.largePreviewURL)))
                files.stageFile(filePath(*thumbnail.largePreviewURL),
                                folder / fileName(identifier, "-preview-large.mov"), false);
            journal->record(identifier, saveFingerprint(*entity), files.plan());
            reachStep("journaled");
            files.place(afterEachPlaced);
            reachStep("placed");
            context->save();
            reachStep("saved");
        });
    } catch (...) {
        // The identifier is new: nothing of it existed before, so undoing removes all of it.
        context->rollback();
        files.undo();
        journal.reset();
        throw;
    }
    files.commit();
    journal.reset();

    if (recordsAnalytics)
        recordLibraryCount();
    return entity;
}

void Library::saveMarivolt(const MarivoltRecord& record, const fs::path& thumbnailURL,
                           const fs::path& assetURL, const std::optional<fs::path>& largeThumbnailURL,
                           const std::optional<fs::path>& previewURL,
                           const std::optional<fs::path>& largePreviewURL) const {
    const std::string identifier = record.recordID().recordName;
    // The record's name names every file below: refused before anything is read or written.
    requireStorableIdentifier(identifier);
    const MarivoltType kind =
        record.type().empty() ? MarivoltType::video() : MarivoltType::fromRawValue(record.type());
    if (record.isScene() || !kind.isVideo())
        throw pelwarn::SimpleError("The wallpaper \"" + identifier + "\" of kind " + kind.rawValue() +
                                   " can't be installed as a video.");

    IncomingBackup videoBackup(assetURL);
    IncomingBackup thumbnailBackup(thumbnailURL);
    try {
        videoBackup.make();
        thumbnailBackup.make();
    } catch (...) {
        videoBackup.discard();
        thumbnailBackup.discard();
        throw;
    }

    auto context = dataStore_->context();
    StagedFiles files;
    std::optional<InstallJournal> journal;
    try {
        journal.emplace(libraryFolder());
        const fs::path folder = thumbnailsFolder();
        // A file replacing one already installed is moved into place; a new one is copied.
        // The journal follows the staging, so that a download moved into a staged name is given
        // back even when the process ends before the plan is complete (no fingerprint yet: such
        // a journal always takes the install back).
        auto stage = [&](const fs::path& from, const fs::path& to) {
            files.stageFile(from, to, itemExists(to));
            journal->record(identifier, "", files.plan());
        };
        stage(assetURL, filePath(this->assetURL(identifier, kind)));
        reachStep("staging");
        stage(thumbnailURL, filePath(this->thumbnailURL(identifier)));
        auto stageOptional = [&](const std::optional<fs::path>& from, const char* suffix) {
            if (from && existsFollowingLinks(*from))
                stage(*from, folder / fileName(identifier, suffix));
        };
        stageOptional(largeThumbnailURL, "-large.heic");
        stageOptional(previewURL, "-preview.mov");
        stageOptional(largePreviewURL, "-preview-large.mov");
        // The entity is filled before any file moves, so the journal can name what it will be
        // once saved; the store sees nothing of it until the save.
        std::string fingerprint;
        performAndWait(*context, [&] {
            auto entity = fetchMarivolt(identifier);
            if (!entity)
                entity = Marivolt::make(*context);
            entity->update(record);
            fingerprint = saveFingerprint(*entity);
        });
        journal->record(identifier, fingerprint, files.plan());
        reachStep("journaled");
        files.place(afterEachPlaced);
        reachStep("placed");
        performAndWait(*context, [&] { context->save(); });
        reachStep("saved");
    } catch (...) {
        context->rollback();
        files.undo();
        journal.reset();
        // Give the caller its downloads back where they were, to retry or clean up. A failure
        // here is thrown in place of the first one.
        thumbnailBackup.restore();
        videoBackup.restore();
        throw;
    }
    files.commit();
    journal.reset();
    videoBackup.discard();
    thumbnailBackup.discard();

    if (identifier == defaultMarivoltIdentifier)
        BundledDefaultMarivoltSeeder::clearRemoval(preferences_);
    pelwarn::AppLogger::info("Installed Marivolt " + identifier, __FILE__, installFunction, __LINE__);
}

} // namespace marivolt
