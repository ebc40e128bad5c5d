// Importing picked scene packages and installing downloaded ones, over a real installer, store and
// defaults file; store failures come from a trigger put into the store file by a second connection.
#include "LibraryFixtures.hpp"

#include "Marivolt/Library/SceneImport.hpp"
#include "MarivoltKit/Packages/PackageArchive.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/ImageSource.hpp"
#include "Platform/store/Error.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <regex>

// The application its tests make on first use ends when they have run.
[[maybe_unused]] static auto* const applicationEnding =
    ::testing::AddGlobalTestEnvironment(new platform::ui::test::ApplicationEnding());

namespace marivolt::testing {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// A package folder: its manifest and its entry file.
struct Package {
    std::string manifest;
    // Relative to the package folder, and the same path as "entry" in the manifest: writePackage()
    // puts the bytes there and archive() packs that path, so the two have to be changed together.
    std::string entry;
    std::string entryBytes = "content";
};

// The ABI and the script vary so that a test can build a package that disagrees with its record,
// or tell two versions apart by the bytes of js/main.js. The entry lies in a subfolder, so nested
// paths are covered too.
Package threejs(int abi = 1, const std::string& script = "run()") {
    return {R"({"schemaVersion":1,"type":"threejs","runtimeABI":)" + std::to_string(abi) +
                R"(,"entry":"js/main.js","assets":[]})",
            "js/main.js", script};
}
Package shader() {
    return {
        R"({"schemaVersion":1,"type":"shader","runtimeABI":1,"entry":"s.metal","assets":[],"shader":{"language":"msl"}})",
        "s.metal", "kernel void k() {}"};
}
// A kind left out of the set given to setSceneSupport() in the fixture, so it stands for a scene
// that no runtime plays.
Package fescene() {
    return {
        R"({"schemaVersion":1,"type":"fescene","runtimeABI":1,"entry":"doc.json","assets":[],"fescene":{"format":"1.0"}})",
        "doc.json", "{}"};
}
// A kind the fixture does support: when it is refused for a threejs record, the mismatch is the
// reason and not a missing runtime.
Package rive() {
    return {
        R"({"schemaVersion":1,"type":"rive","runtimeABI":1,"entry":"a.riv","assets":[],"rive":{"stateMachine":"m"}})",
        "a.riv", "RIVE"};
}

std::string png(int width, int height) {
    platform::graphics::Image image(width, height, platform::graphics::PixelFormat::RGBA8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // RGBA8 takes four bytes a pixel, so pixel x starts 4 * x bytes into its row.
            std::uint8_t* p = image.mutableRow(y) + 4 * x;
            // Red and green follow the position and wrap at 256: in a 320 wide image, x = 300
            // stores red 44.
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = 90, p[3] = 255;
        }
    auto bytes = platform::graphics::encodePNG(image);
    return std::string(bytes.begin(), bytes.end());
}

// Every file below a folder with its bytes, by relative path.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    // With the error code the walk does not throw: a folder that doesn't exist gives an empty map.
    // A test that compares two results should therefore first make sure that the earlier one holds
    // something.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            out[fs::relative(it->path(), folder).string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
    return out;
}

class SceneInstallTest : public LibraryFolderTest {
protected:
    SceneInstallTest() {
        // A fixture is built for each test but the application is made once per process. The
        // platform variable has to be set before that, as Qt reads it when the application starts;
        // "offscreen" needs no display.
        if (!platform::ui::Application::exists()) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            // Static, because the application outlives this constructor and Qt needs argc and argv
            // to stay valid as long as it does.
            static int argc = 1;
            static char name[] = "MarivoltLibraryTests";
            static char* argv[] = {name, nullptr};
            platform::ui::Application::make(argc, argv);
        }
        // "fescene" is left out on purpose: the refusal tests depend on it having no runtime.
        library_->setSceneSupport(std::make_shared<SceneSupport::Availability>(
            std::set<std::string, std::less<>>{"shader", "threejs", "rive"}));
        // Interactions go to this test's own defaults file, where the tests read them back through
        // the same object.
        library_->setInteractionsDefaults(&defaults_);
    }
    // Runs what is still queued on the main executor while defaults_ and the library exist;
    // members are destroyed after this body.
    ~SceneInstallTest() override { platform::core::MainExecutor::shared().runUntilIdle(); }

    static fs::path writePackage(const fs::path& folder, const Package& package) {
        write(folder / "manifest.json", package.manifest);
        write(folder / package.entry, package.entryBytes);
        return folder;
    }
    // The package is first laid out under "sources", in a folder named after the archive, so
    // nothing but the archive appears where the test picks or downloads it. Two archives of the
    // same file name share that folder. The manifest and the entry are all that is packed: another
    // asset named in a manifest would not be in it.
    fs::path archive(const fs::path& file, const Package& package) {
        const fs::path source = writePackage(temporary_ / "sources" / file.filename(), package);
        fs::create_directories(file.parent_path());
        MarivoltPackageArchive::write(source, {"manifest.json", package.entry}, file);
        return file;
    }

    // Runs the operation on the main executor until it finishes and gives its result.
    template <class T> T finish(platform::core::Task<T> task) {
        auto handle = platform::core::spawn(platform::core::MainExecutor::shared(), std::move(task));
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that gives one. An exception of the task comes out of result() below, which
        // failure() relies on.
        EXPECT_TRUE(handle.wait(20s));
        return handle.result();
    }
    // Gives the message of the exception, or "" when the task succeeds. Tests that compare with ""
    // by EXPECT_NE accept any error, because the text comes from the file system or the store.
    template <class T> std::string failure(platform::core::Task<T> task) {
        try {
            finish(std::move(task));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    // Without a title the library derives one from the picked path; an empty string counts as a
    // given title. A refused import throws out of here, so tests of refusals use failure() or a
    // try block.
    std::shared_ptr<Marivolt> import(const fs::path& picked,
                                     std::optional<std::string> title = std::nullopt) {
        return finish(library_->importScene(picked, std::move(title)));
    }

    // The type, ABI and version are set independently of what the archive's manifest says, which
    // lets a test make the two disagree.
    MarivoltRecord record(const std::string& name, const std::string& type, std::int64_t version,
                          const fs::path& archive, Names interactions = {},
                          const char* recordType = MarivoltRecord::sceneRecordType, std::int64_t abi = 1) {
        MarivoltRecord r(platform::cloud::Record::make(recordType, platform::cloud::RecordID(name)));
        r.setType(type);
        r.setRuntimeABI(abi);
        r.setVersion(version);
        r.setTitle(std::string("Lagoon"));
        r.setInteractions(std::move(interactions));
        std::error_code ec;
        // The checksum is that of the very file passed in, so even a package that doesn't match
        // its record gets past a checksum comparison and is refused for the mismatch. When there
        // is no file, the checksum stays unset.
        if (fs::exists(archive, ec))
            r.setChecksum(MarivoltPackageArchive::sha256HexOfFile(archive));
        return r;
    }
    // The record is taken by reference and tests often pass a temporary one, so hand the task to
    // finish() or failure() in the same expression.
    platform::core::Task<void> save(const MarivoltRecord& r, const fs::path& archive) {
        // Written anew for every call, so a second save in a test finds its downloads whatever the
        // first did with them. The large preview is never written: its path stands for an optional
        // download that is missing.
        write(temporary_ / "download" / "thumb.heic", "small thumbnail");
        write(temporary_ / "download" / "large.heic", "large thumbnail");
        write(temporary_ / "download" / "preview.mov", "preview");
        return library_->saveScene(
            r, archive, temporary_ / "download" / "thumb.heic", temporary_ / "download" / "large.heic",
            temporary_ / "download" / "preview.mov", temporary_ / "download" / "missing-large-preview.mov");
    }

    // Makes every insert into (or update of) the wallpaper table fail from now on.
    void refuseStoreWrites() {
        // The triggers are stored in the database file, so they also bind the library's own
        // connection, and they last until dropped. A second call without dropping them fails, as
        // the names are taken.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(store_->storeURL().c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        const int rc =
            sqlite3_exec(db,
                         "CREATE TRIGGER refuseInsert BEFORE INSERT ON Marivolt BEGIN SELECT "
                         "RAISE(ABORT, 'refused'); END; CREATE TRIGGER refuseUpdate BEFORE UPDATE ON "
                         "Marivolt BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                         nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
        // The message is allocated by SQLite and has to be released with its own function, after
        // the expectation above has printed it. Null is allowed.
        sqlite3_free(error);
        sqlite3_close(db);
    }

    std::size_t entities() { return store_->context()->fetch(Marivolt::fetchRequest()).size(); }
    // No value means that nothing is stored for the scene, which differs from a stored empty list.
    std::optional<Names> interactions(const std::string& id) {
        return Library::sceneInteractions(id, &defaults_);
    }

    // temporary_ is inherited and so exists before this member is initialised.
    platform::foundation::UserDefaults defaults_{"install-tests", temporary_ / "install.plist"};
};

TEST_F(SceneInstallTest, BeforeSystem26NothingIsTouched) {
    platform::system::OperatingSystemVersion::ScopedOverride system{{25, 0, 0}};
    const fs::path picked = writePackage(temporary_ / "picks" / "Waves", shader());
    // Declares an interaction, so that an import which got as far as the defaults would show up in
    // the check of the key below.
    write(picked / "scene.json", R"({"interactions":["cursor"]})");
    EXPECT_EQ(failure(library_->importScene(picked)), "Scenes need macOS 26 or later.");
    const fs::path file = archive(temporary_ / "dl" / "a.fepkg", threejs());
    EXPECT_EQ(failure(save(record("scene-a", "threejs", 1, file), file)), "Scenes need macOS 26 or later.");
    // Stronger than finding no package: not even the scenes folder may have been created.
    EXPECT_FALSE(fs::exists(scenes()));
    EXPECT_TRUE(names(thumbnails()).empty());
    EXPECT_FALSE(defaults_.object(Library::sceneInteractionsKey));
    EXPECT_EQ(entities(), 0u);
}

TEST_F(SceneInstallTest, ImportsArchivesAndFoldersWithTheirTitlesPostersAndInteractions) {
    // An archive: the title from its name, placeholder thumbnails, nothing declared.
    const fs::path cool = archive(temporary_ / "picks" / "my-cool_scene.fepkg", shader());
    auto first = import(cool);
    ASSERT_TRUE(first);
    const std::string id = first->id();
    EXPECT_TRUE(std::regex_match(
        id, std::regex("scene-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << id;
    // The extension is dropped, "-" and "_" become spaces and words are capitalised:
    // "my-cool_scene.fepkg" gives "My Cool Scene".
    EXPECT_EQ(first->title(), "My Cool Scene");
    EXPECT_EQ(first->type(), "shader");
    EXPECT_EQ(first->version(), 1);
    auto installed = library_->sceneInstaller().installedPackage(id, 1);
    ASSERT_TRUE(installed);
    EXPECT_EQ(first->fileSize(), installed->totalBytes);
    EXPECT_TRUE(first->createdAt() && first->modifiedAt() && first->insertedAt());
    // The expected order is by byte: "-" (0x2D) sorts before "." (0x2E), so the large thumbnail
    // comes first.
    EXPECT_EQ(names(thumbnails()), (Names{id + "-large.heic", id + ".heic"}));
    EXPECT_FALSE(interactions(id));
    EXPECT_EQ(linesContaining("Imported scene My Cool Scene as " + id + " (" +
                              std::to_string(installed->totalBytes) + " bytes, digest " +
                              installed->digest.substr(0, 12) + ")"),
              1u);

    // "package.fepkg" takes its folder's name.
    EXPECT_EQ(import(archive(temporary_ / "picks" / "Forest" / "package.fepkg", shader()))->title(),
              "Forest");

    // A folder named "package": the poster in the folder that holds it wins over the one inside,
    // the holding folder's scene.json names are kept, and a given title is used as it is, even
    // empty.
    Package withPoster = shader();
    // The 11 characters replaced are exactly "assets":[] with its quotes: 8 for the quoted name, 1
    // for the colon and 2 for the brackets. A changed manifest text in shader() needs this
    // adjusted.
    withPoster.manifest.replace(withPoster.manifest.find(R"("assets":[])"), 11,
                                R"("assets":["poster.heic"])");
    const fs::path folder = writePackage(temporary_ / "picks" / "Waves" / "package", withPoster);
    {
        // 100 by 100, unlike the 320 by 200 poster beside the folder: the size of the resulting
        // thumbnail tells which of the two was used.
        platform::graphics::Image inside(100, 100, platform::graphics::PixelFormat::RGBA8);
        auto heic = platform::graphics::encodeHEIC(inside, 0.9, false);
        write(folder / "poster.heic", std::string(heic.begin(), heic.end()));
    }
    write(folder.parent_path() / "scene.json", R"({"interactions":["sound","cursor"]})");
    // A poster exactly as large as the embedded thumbnail (320 wide) is encoded without one.
    write(folder.parent_path() / "poster.png", png(320, 200));
    auto waves = import(folder, "");
    EXPECT_EQ(waves->title(), "");
    // Written as "sound", "cursor" and read back in alphabetical order.
    EXPECT_EQ(interactions(waves->id()), (Names{"cursor", "sound"}));
    EXPECT_EQ(Library::sceneCapabilitiesByID(&defaults_).at(waves->id()),
              SceneCapabilities::interactive | SceneCapabilities::sound);
    auto large = platform::graphics::decodeImage(
        platform::graphics::ImageSource::fromFile(thumbnails() / (waves->id() + "-large.heic")));
    EXPECT_EQ(large.width(), 320);
    EXPECT_EQ(large.height(), 200);
    EXPECT_EQ(entities(), 3u);
}

TEST_F(SceneInstallTest, AKindNoRuntimePlaysIsRemovedAgain) {
    // A try block instead of failure(), which keeps the message alone; the error's case and kind
    // are checked here as well. An exception of another type leaves the test and fails it.
    try {
        import(archive(temporary_ / "picks" / "doc.fepkg", fescene()));
        ADD_FAILURE() << "imported";
    } catch (const Library::SceneImportError& error) {
        EXPECT_EQ(error.errorCase(), Library::SceneImportError::Case::unsupportedType);
        EXPECT_EQ(error.kind(), "fescene");
        EXPECT_STREQ(error.what(), "This version of Marivolt can't play fescene scenes yet.");
    }
    EXPECT_TRUE(names(scenes()).empty());
    EXPECT_TRUE(names(thumbnails()).empty());
    EXPECT_EQ(entities(), 0u);
}

// A failure after the installation takes back everything the import did.
TEST_F(SceneInstallTest, AFailedThumbnailOrSaveLeavesNothingBehind) {
    // The store case has to come last: its triggers stay in the store file and would also make a
    // later round fail at the save.
    for (const bool storeFails : {false, true}) {
        SCOPED_TRACE(storeFails ? "entity save" : "thumbnail write");
        const fs::path folder = writePackage(temporary_ / (storeFails ? "b" : "a") / "Waves", shader());
        write(folder / "scene.json", R"({"interactions":["cursor"]})");
        if (storeFails) {
            refuseStoreWrites();
        } else {
            // A regular file in place of the folder makes every write below that path fail,
            // whatever the permissions of the user who runs the tests.
            fs::remove_all(thumbnails());
            write(thumbnails(), "a file where the folder was");
        }
        EXPECT_NE(failure(library_->importScene(folder)), "");
        EXPECT_TRUE(names(scenes()).empty());
        // A missing key and an empty dictionary both count as nothing left behind.
        EXPECT_EQ(defaults_.dictionary(Library::sceneInteractionsKey)
                      .value_or(platform::foundation::PropertyList::Dictionary{})
                      .size(),
                  0u);
        // In the other round the thumbnails path is a file, so there is no folder to list.
        if (storeFails) {
            EXPECT_TRUE(names(thumbnails()).empty());
        }
        EXPECT_EQ(entities(), 0u);
        // Removes the planted file, or the folder, so that the next round starts with an empty
        // one.
        fs::remove_all(thumbnails());
        fs::create_directories(thumbnails());
    }
}

// Records that are no scenes, have no checksum, name a kind no runtime plays or cannot name a
// file are refused before anything is installed.
TEST_F(SceneInstallTest, RefusedRecordsInstallNothing) {
    const fs::path file = archive(temporary_ / "dl" / "a.fepkg", threejs());
    auto noChecksum = record("scene-a", "threejs", 1, file);
    // record() has filled in the checksum because the archive exists, so it has to be cleared
    // afterwards.
    noChecksum.setChecksum("");
    struct Case {
        const char* name;
        MarivoltRecord record;
        // The exact message expected; empty accepts any error, as for the unsafe name.
        std::string error;
    } cases[] = {
        {"video record", record("scene-a", "threejs", 1, file, {}, MarivoltRecord::recordType),
         "This item isn't a scene."},
        {"no prefix", record("lagoon", "threejs", 1, file), "This item isn't a scene."},
        {"no checksum", noChecksum, "This scene is missing its checksum and can't be installed."},
        {"fescene", record("scene-a", "fescene", 1, file),
         "This version of Marivolt can't play fescene scenes yet."},
        {"abi", record("scene-a", "threejs", 1, file, {}, MarivoltRecord::sceneRecordType, 9),
         "This version of Marivolt can't play threejs scenes yet."},
        {"unsafe name", record("scene-../../x", "threejs", 1, file), ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = failure(save(c.record, file));
        if (c.error.empty()) {
            EXPECT_NE(error, "");
        } else {
            EXPECT_EQ(error, c.error);
        }
        // The text after << is evaluated on failure alone, when the list is known to have a first
        // name, so front() is not called on an empty list.
        EXPECT_FALSE(fs::exists(scenes()) && !names(scenes()).empty()) << names(scenes()).front();
        EXPECT_TRUE(names(thumbnails()).empty());
    }
    EXPECT_FALSE(fs::exists(root().parent_path() / "x"));
    EXPECT_EQ(entities(), 0u);
}

// A package whose kind or ABI is not the record's is refused before it is installed, so a valid
// copy of that version already there stays as it was, byte for byte.
TEST_F(SceneInstallTest, APackageThatDoesNotMatchItsRecordNeverReplacesTheInstalledCopy) {
    const fs::path good = archive(temporary_ / "dl" / "good.fepkg", threejs(1, "the good one"));
    finish(save(record("scene-lagoon", "threejs", 2, good, {"cursor"}), good));
    const fs::path installed = library_->sceneInstaller().packageDirectory("scene-lagoon", 2);
    const auto before = contents(installed);
    // Proves that the snapshot holds the package: contents() gives an empty map for a wrong path,
    // and two empty maps would compare equal below.
    ASSERT_EQ(before.at("js/main.js"), "the good one");

    struct Case {
        const char* name;
        Package package;
        // Version 2 aims at the folder that is already installed; version 5 would get a new folder
        // beside it.
        std::int64_t version;
    } cases[] = {
        {"rive for threejs", rive(), 2}, {"abi 2 for 1", threejs(2, "other"), 2}, {"new version", rive(), 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path bad = archive(temporary_ / "dl" / (std::string(c.name) + ".fepkg"), c.package);
        EXPECT_EQ(failure(save(record("scene-lagoon", "threejs", c.version, bad, {"sound"}), bad)),
                  "This scene's package doesn't match its catalog entry.");
        EXPECT_EQ(contents(installed), before);
        // Version 2 is the one folder left, so the refused version 5 has not left a folder of its
        // own.
        EXPECT_EQ(names(installed.parent_path()), Names{"2"});
        // The refused record carried "sound", so "cursor" shows that the interactions were not
        // written before the refusal.
        EXPECT_EQ(interactions("scene-lagoon"), Names{"cursor"});
    }
    EXPECT_EQ(library_->fetchMarivolt("scene-lagoon")->version(), 2);
}

TEST_F(SceneInstallTest, ANewVersionReplacesTheOldOnlyOnceItsEntityIsSaved) {
    const fs::path two = archive(temporary_ / "dl" / "two.fepkg", threejs(1, "two"));
    finish(save(record("scene-lagoon", "threejs", 2, two, {"cursor"}), two));
    const fs::path three = archive(temporary_ / "dl" / "three.fepkg", threejs(1, "three"));
    const fs::path folder = scenes() / "scene-lagoon";

    // The entity save fails: version 2 and its interactions stay, version 3's folder goes.
    refuseStoreWrites();
    // The package is valid and matches its record, so the refused write to the store is what stops
    // this install.
    EXPECT_NE(failure(save(record("scene-lagoon", "threejs", 3, three, {"sound", "time"}), three)), "");
    EXPECT_EQ(names(folder), Names{"2"});
    EXPECT_EQ(interactions("scene-lagoon"), Names{"cursor"});
    EXPECT_EQ(library_->fetchMarivolt("scene-lagoon")->version(), 2);

    // Dropping the triggers lets the same record and archive be installed again, which also shows
    // that the failed attempt does not block a retry.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store_->storeURL().c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "DROP TRIGGER refuseInsert; DROP TRIGGER refuseUpdate;", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    finish(save(record("scene-lagoon", "threejs", 3, three, {"sound", "time"}), three));
    // Folder "2" disappears here, after a successful save, while the failed attempt above kept it.
    EXPECT_EQ(names(folder), Names{"3"});
    EXPECT_EQ(read(folder / "3" / "js" / "main.js"), "three");
    auto entity = library_->fetchMarivolt("scene-lagoon");
    EXPECT_EQ(entity->version(), 3);
    EXPECT_EQ(entity->type(), "threejs");
    EXPECT_EQ(entities(), 1u);
    EXPECT_EQ(interactions("scene-lagoon"), (Names{"sound", "time"}));
    // The given files, the large preview left out because its download is missing.
    EXPECT_EQ(names(thumbnails()),
              (Names{"scene-lagoon-large.heic", "scene-lagoon-preview.mov", "scene-lagoon.heic"}));
    EXPECT_EQ(read(thumbnails() / "scene-lagoon.heic"), "small thumbnail");
    const auto digest = library_->sceneInstaller().installedPackage("scene-lagoon", 3)->digest;
    EXPECT_EQ(
        linesContaining("Installed scene Lagoon (scene-lagoon v3, digest " + digest.substr(0, 12) + ")"), 1u);
}

// A first install whose entity cannot be saved leaves no package.
TEST_F(SceneInstallTest, AFailedFirstInstallLeavesNoPackage) {
    const fs::path file = archive(temporary_ / "dl" / "a.fepkg", threejs());
    refuseStoreWrites();
    EXPECT_NE(failure(save(record("scene-a", "threejs", 1, file, {"cursor"}), file)), "");
    // Unlike a failed update, there is no earlier version to go back to: no version folder may
    // remain, and the interactions must have no value at all, although the record declared
    // "cursor".
    EXPECT_TRUE(names(scenes() / "scene-a").empty());
    EXPECT_FALSE(interactions("scene-a"));
}

} // namespace
} // namespace marivolt::testing
