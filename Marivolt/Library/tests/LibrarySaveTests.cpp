// Saving drafts of the editor and installing downloads of the catalog, over a real store, real
// folders and the file system's own refusals; the library, the store file, the temporary folder
// and the downloads are compared before and after every failure.
#include "LibraryEditFixtures.hpp"

#include "Marivolt/Library/BundledDefaultMarivoltSeeder.hpp"
#include "Platform/cloud/Record.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace marivolt::testing {
namespace {

using platform::foundation::Data;
using platform::foundation::URL;

class LibrarySaveTest : public LibraryEditTest {
protected:
    fs::path downloads() const { return temporary_ / "downloads"; }
    fs::path editor() const { return temporary_ / "editor"; }

    MarivoltDraft draft(bool previews) {
        write(editor() / "export.mov", "edited video");
        MarivoltDraft d;
        d.title = "Dunes";
        d.tags = "sand,wind";
        d.asset = AnyAsset(VideoAsset(URL::fileURL(editor() / "export.mov"), {1920, 1080, 8.0, 12, 900},
                                      "sum", "source-sum"));
        MarivoltDraft::Thumbnail thumbnail;
        thumbnail.data = Data::fromString("small heic");
        thumbnail.largeData = Data::fromString("large heic");
        thumbnail.timestamp = 2.5;
        if (previews) {
            write(editor() / "preview.mov", "preview movie");
            write(editor() / "preview-large.mov", "large preview movie");
            thumbnail.previewURL = URL::fileURL(editor() / "preview.mov");
            thumbnail.largePreviewURL = URL::fileURL(editor() / "preview-large.mov");
        }
        d.thumbnail = thumbnail;
        return d;
    }

    MarivoltRecord record(const std::string& name, std::int64_t version = 2) {
        MarivoltRecord r(
            platform::cloud::Record::make(MarivoltRecord::recordType, platform::cloud::RecordID(name)));
        r.setType("video");
        r.setAppVersion("3");
        r.setVersion(version);
        r.setTitle(std::string("Harbour"));
        r.setChecksum("c" + std::to_string(version));
        return r;
    }

    // Downloads named by what they hold; the optional ones only when asked for.
    struct Download {
        fs::path thumbnail, video;
        std::optional<fs::path> large, preview, largePreview;
    };
    Download download(bool optionals, const std::string& tag = "new") {
        Download d{downloads() / "thumb.heic", downloads() / "video.mov", {}, {}, {}};
        write(d.thumbnail, tag + " thumbnail");
        write(d.video, tag + " video");
        if (optionals) {
            d.large = downloads() / "large.heic";
            d.preview = downloads() / "preview.mov";
            d.largePreview = downloads() / "preview-large.mov";
            write(*d.large, tag + " large thumbnail");
            write(*d.preview, tag + " preview");
            write(*d.largePreview, tag + " large preview");
        }
        return d;
    }
    void install(const MarivoltRecord& r, const Download& d) {
        library_->saveMarivolt(r, d.thumbnail, d.video, d.large, d.preview, d.largePreview);
    }

    // Everything an install may touch.
    struct Snapshot {
        Tree library, temporary, downloads;
        std::vector<std::string> rows;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot() const {
        return {tree(root()), tree(temporaryFolder()), tree(downloads()), storedRows()};
    }
};

TEST_F(LibrarySaveTest, DraftsMissingDataOrCarryingAnIdentifierWriteNothing) {
    struct Case {
        const char* name;
        std::function<void(MarivoltDraft&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no thumbnail", [](MarivoltDraft& d) { d.thumbnail.reset(); }, "Draft is missing data"},
        {"no asset", [](MarivoltDraft& d) { d.asset.reset(); }, "Draft is missing data"},
        {"an identifier", [](MarivoltDraft& d) { d.identifier = "A1"; },
         "A draft that already has an identifier (A1) can't be saved as a new wallpaper."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MarivoltDraft d = draft(true);
        c.change(d);
        const Tree before = tree(root());
        EXPECT_EQ(failure([&] { library_->saveMarivolt(d, true); }), c.message);
        EXPECT_EQ(tree(root()), before);
        EXPECT_EQ(entities(), 0u);
        EXPECT_TRUE(storedRows().empty());
    }
}

TEST_F(LibrarySaveTest, DraftSavesItsVideoThumbnailsAndOnlyThePreviewsItHas) {
    for (bool previews : {false, true}) {
        SCOPED_TRACE(previews ? "with previews" : "without previews");
        auto entity = library_->saveMarivolt(draft(previews), false);
        ASSERT_TRUE(entity);
        const std::string id = entity->id();
        EXPECT_EQ(entity->title(), "Dunes");
        EXPECT_EQ(entity->appVersion(), "3");
        EXPECT_EQ(entity->checksum(), "sum");
        EXPECT_TRUE(library_->fetchMarivolt(id));
        EXPECT_EQ(read(assets() / (id + ".mov")), "edited video");
        EXPECT_EQ(read(thumbnails() / (id + ".heic")), "small heic");
        EXPECT_EQ(read(thumbnails() / (id + "-large.heic")), "large heic");
        EXPECT_EQ(fs::exists(thumbnails() / (id + "-preview.mov")), previews);
        EXPECT_EQ(fs::exists(thumbnails() / (id + "-preview-large.mov")), previews);
        if (previews) {
            EXPECT_EQ(read(thumbnails() / (id + "-preview-large.mov")), "large preview movie");
        }
        // The editor's export stays where it was: the library took a copy.
        EXPECT_EQ(read(editor() / "export.mov"), "edited video");
        EXPECT_EQ(linesContaining("Saving Marivolt (identifier: nil)"), previews ? 2u : 1u);
    }
    // No staged name is left behind in either folder.
    for (const auto& folder : {assets(), thumbnails()})
        for (const auto& name : names(folder)) {
            EXPECT_NE(name[0], '.') << name;
        }
}

TEST_F(LibrarySaveTest, FailedDraftSaveLeavesNoFile) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Unwritable>()> plant;
    };
    const std::vector<Case> cases = {
        // The video is staged in Assets before the thumbnails folder refuses its first file.
        {"thumbnails folder unwritable", [this] { return std::make_unique<Unwritable>(thumbnails()); }},
        // Every file is in place when the save is refused.
        {"store refuses the insert",
         [this] {
             refuseStoreWrites();
             return std::unique_ptr<Unwritable>();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Tree before = tree(root());
        auto planted = c.plant();
        if (planted && !planted->holds()) {
            GTEST_SKIP() << "this file system keeps no unwritable folders";
        }
        EXPECT_NE(failure([&] { library_->saveMarivolt(draft(true), false); }), "");
        planted.reset();
        EXPECT_EQ(tree(root()), before);
        EXPECT_EQ(entities(), 0u);
        EXPECT_TRUE(storedRows().empty());
        EXPECT_EQ(read(editor() / "export.mov"), "edited video");
    }
}

TEST_F(LibrarySaveTest, InstallWritesOnlyTheGivenFilesAndKeepsNoBackup) {
    const Tree temporaryBefore = tree(temporaryFolder());
    const Download d = download(false);
    install(record("REC-1"), d);
    EXPECT_EQ(names(assets()), std::vector<std::string>{"REC-1.mov"});
    EXPECT_EQ(names(thumbnails()), std::vector<std::string>{"REC-1.heic"});
    EXPECT_EQ(read(assets() / "REC-1.mov"), "new video");
    EXPECT_EQ(read(thumbnails() / "REC-1.heic"), "new thumbnail");
    // A new wallpaper's files are copies: the downloads stay for the caller.
    EXPECT_EQ(read(d.video), "new video");
    EXPECT_EQ(tree(temporaryFolder()), temporaryBefore);
    auto entity = library_->fetchMarivolt("REC-1");
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->title(), "Harbour");
    EXPECT_EQ(entity->recordID(), "REC-1");
}

TEST_F(LibrarySaveTest, InstallOverAnInstalledWallpaperUpdatesTheSameEntityAndReplacesItsFiles) {
    auto previous = installed("REC-2");
    const auto objectID = previous->objectID();
    const Download d = download(true);
    install(record("REC-2", 7), d);

    store_->context()->reset();
    auto all = store_->context()->fetch(Marivolt::fetchRequest());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->objectID(), objectID);
    EXPECT_EQ(all[0]->version(), 7);
    EXPECT_EQ(all[0]->checksum(), "c7");
    EXPECT_EQ(tree(root() / "Assets"), (Tree{{"REC-2.mov", "new video"}}));
    EXPECT_EQ(tree(thumbnails()), (Tree{{"REC-2.heic", "new thumbnail"},
                                        {"REC-2-large.heic", "new large thumbnail"},
                                        {"REC-2-preview.mov", "new preview"},
                                        {"REC-2-preview-large.mov", "new large preview"}}));
    // A file that replaced an installed one was moved; the new large preview was copied.
    EXPECT_FALSE(fs::exists(d.video));
    EXPECT_FALSE(fs::exists(d.thumbnail));
    EXPECT_TRUE(fs::exists(*d.largePreview));
}

TEST_F(LibrarySaveTest, InstallingTheDefaultWallpaperClearsItsRemovalMark) {
    BundledDefaultMarivoltSeeder::recordRemoval(&preferences_);
    ASSERT_EQ(preferences_.removedDefaultMarivoltIds().get().count(Library::defaultMarivoltIdentifier), 1u);
    install(record(Library::defaultMarivoltIdentifier), download(false));
    EXPECT_TRUE(preferences_.removedDefaultMarivoltIds().get().empty());
    EXPECT_TRUE(library_->fetchMarivolt(Library::defaultMarivoltIdentifier));
}

// An install made to fail at each of its steps leaves the library, the store file, the temporary
// folder and the downloads exactly as they were.
TEST_F(LibrarySaveTest, InstallFailingAtAnyStepChangesNothing) {
    struct Case {
        const char* name;
        // Plants the fault; gives what undoes it.
        std::function<std::unique_ptr<Unwritable>()> plant;
    };
    const std::vector<Case> cases = {
        // The video is moved into its staged name in Assets; the thumbnail cannot be staged.
        {"a staged copy", [this] { return std::make_unique<Unwritable>(thumbnails()); }},
        // Video, thumbnail and large thumbnail are already exchanged with the installed ones when
        // the installed preview refuses to be replaced.
        {"a rename", [this] { return std::make_unique<Unwritable>(thumbnails() / "REC-3-preview.mov"); }},
        // Every file is in place when the store refuses the update.
        {"the save",
         [this] {
             refuseStoreWrites();
             return std::unique_ptr<Unwritable>();
         }},
    };
    installed("REC-3");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Download d = download(true);
        const Snapshot before = snapshot();
        auto planted = c.plant();
        if (planted && !planted->holds()) {
            GTEST_SKIP() << "this file system keeps no unchangeable items";
        }
        EXPECT_NE(failure([&] { install(record("REC-3", 9), d); }), "");
        planted.reset();
        EXPECT_EQ(snapshot(), before);
        // The context holds the saved wallpaper again, not the half-made update.
        auto entity = library_->fetchMarivolt("REC-3");
        ASSERT_TRUE(entity);
        EXPECT_EQ(entity->version(), 1);
        EXPECT_FALSE(store_->context()->hasChanges());
        storeSQL("DROP TRIGGER IF EXISTS refuseINSERT; DROP TRIGGER IF EXISTS refuseUPDATE; "
                 "DROP TRIGGER IF EXISTS refuseDELETE;");
    }
}

// A file size limit as a user meets it: the kernel refuses the large preview's copy (the one file
// of the update that is new, so copied) in a child process, after video and thumbnail were moved.
TEST_F(LibrarySaveTest, InstallOverTheFileSizeLimitChangesNothing) {
    installed("REC-4");
    Download d = download(true);
    write(*d.largePreview, std::string(256 * 1024, 'p'));
    const Snapshot before = snapshot();

    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string outcome = "installed";
        try {
            install(record("REC-4", 5), d);
        } catch (const std::exception& e) {
            outcome = std::string("failed: ") + e.what();
        }
        [[maybe_unused]] auto written = ::write(channel[1], outcome.data(), outcome.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string outcome;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        outcome.append(buffer, std::size_t(n));
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(outcome.rfind("failed: ", 0), 0u) << outcome;
    EXPECT_EQ(snapshot(), before);
}

TEST_F(LibrarySaveTest, UnsafeRecordNamesAreRefusedBeforeAnyFileIsTouched) {
    // Where the names would lead if they were joined to the library's folders.
    write(storeFolder() / "x.mov", "canary");
    write(storeFolder() / "x.heic", "canary");
    write(assets() / "a" / "b.mov", "canary");
    write(thumbnails() / "a" / "b.heic", "canary");
    for (const std::string name : {"../../x", "a/b", ".hidden"}) {
        SCOPED_TRACE(name);
        const Download d = download(true);
        const Snapshot before = snapshot();
        const Tree outside = tree(storeFolder());
        const std::string message = failure([&] { install(record(name), d); });
        EXPECT_NE(message.find("\"" + name + "\""), std::string::npos) << message;
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(tree(storeFolder()), outside);
        EXPECT_EQ(failure([&] { library_->deleteMarivolt(name); }), message);
        EXPECT_EQ(tree(storeFolder()), outside);
    }
}

} // namespace
} // namespace marivolt::testing
