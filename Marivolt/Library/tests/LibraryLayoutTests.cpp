// Where the library keeps a wallpaper's files, the lookups by identifier, the playlist item of a
// wallpaper, whether its content is present and the count of the user's wallpapers, over a store
// and a library folder in a temporary directory.
#include "LibraryFixtures.hpp"

#include "Platform/core/MainTurn.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <functional>
#include <regex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marivolt::testing {
namespace {

using platform::system::OperatingSystemVersion;

// The fixture's constructor has already made the library, so this looks at what construction alone
// left on disk.
TEST_F(LibraryFolderTest, InitMakesTheFoldersButLeavesScenesToTheInstaller) {
    EXPECT_TRUE(fs::is_directory(thumbnails()));
    EXPECT_TRUE(fs::is_directory(assets()));
    EXPECT_TRUE(fs::is_directory(cache()));
    EXPECT_FALSE(fs::exists(scenes()));
    // The URL ends in a slash although the folder does not exist yet, so the slash cannot come
    // from a look at the disk.
    EXPECT_EQ(library_->scenesUrl().absoluteString(), "file://" + scenes().string() + "/");
    EXPECT_EQ(library_->sceneInstaller().root, scenes());
    // 512 MiB, that is 512 * 1024 * 1024 bytes.
    EXPECT_EQ(library_->sceneInstaller().limits.maxPackageBytes, 536'870'912);
    EXPECT_EQ(library_->sceneInstaller().limits.maxImagePixels, 16'000'000);
    EXPECT_TRUE(alerts_.empty());
}

TEST_F(LibraryFolderTest, InitSweepsStaleStagingOfTheScenesFolder) {
    write(scenes() / ".staging-old" / "manifest.json", "{}");
    write(scenes() / ".staging-new" / "manifest.json", "{}");
    write(scenes() / "scene-1" / "0" / "manifest.json", "{}");
    // Eleven minutes is old enough to be swept, while .staging-new, written a moment ago, must
    // survive because an install could still be filling it.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(11);
    // Both the file and its folder are dated back, so the staging folder looks old whichever of
    // the two times is examined.
    fs::last_write_time(scenes() / ".staging-old" / "manifest.json", old);
    fs::last_write_time(scenes() / ".staging-old", old);
    // The fixture's library was made before these folders existed. The sweep belongs to
    // construction, so a second library over the same store is needed to see it.
    Library again(store_, [](const std::exception&) {});
    EXPECT_EQ(names(scenes()), (std::vector<std::string>{".staging-new", "scene-1"}));
}

TEST_F(LibraryFolderTest, AFolderThatCannotBeMadeIsLoggedAndShownAndTheLibraryStillWorks) {
    // A file where the next library's root folder would go.
    auto other =
        std::make_shared<DataStore>(DataStore::StorageOption::custom(temporary_ / "Other"), "Marivolt");
    // A regular file takes the name of the library's root, so no folder can be made below it.
    write(temporary_ / "Other" / "Library", "not a folder");
    std::vector<std::string> shown;
    Library blocked(other, [&](const std::exception& e) { shown.push_back(e.what()); });
    // Exactly one alert, although several folders could not be made. The assertion also guards the
    // call to front() further down, which is undefined on an empty vector.
    ASSERT_EQ(shown.size(), 1u);
    const auto errors = logged(LogType::error);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().message.find("Failed to prepare library directories: "), std::string::npos);
    // The logged message contains the same error text that the alert was given.
    EXPECT_NE(errors.back().message.find(shown.front()), std::string::npos);
    // Its lookups still answer.
    auto m = Marivolt::make(*other->context());
    m->setIdentifier(std::string("abc"));
    // The entity has neither a file nor a record identifier, so the answer is missing rather than
    // downloadable.
    EXPECT_EQ(blocked.hasLocalAsset(*m), LocalAssetStatus::missing);
}

// For the small thumbnail .heic wins over .jpg; for the large one the order is -large.heic,
// _large.heic, _large.jpg. When none is present the first name of the order is returned, so a
// caller always gets a path even if no file is there.
TEST_F(LibraryFolderTest, ThumbnailChoicesFollowTheFilesPresent) {
    struct Case {
        std::vector<std::string> present;
        std::string small;
        std::string large;
    };
    // Small and large are chosen apart: with only w_large.jpg present, the large answer is that
    // file while the small one falls back to w.heic.
    const std::vector<Case> cases = {
        {{}, "w.heic", "w-large.heic"},
        {{"w.heic", "w.jpg"}, "w.heic", "w-large.heic"},
        {{"w.jpg"}, "w.jpg", "w-large.heic"},
        {{"w_large.jpg"}, "w.heic", "w_large.jpg"},
        {{"w_large.heic", "w_large.jpg"}, "w.heic", "w_large.heic"},
        {{"w-large.heic", "w_large.heic", "w_large.jpg"}, "w.heic", "w-large.heic"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty folder, because files left by the case before would
        // change the choice.
        fs::remove_all(thumbnails());
        fs::create_directories(thumbnails());
        std::string label;
        for (const auto& name : c.present) {
            write(thumbnails() / name);
            label += name + " ";
        }
        SCOPED_TRACE(label);
        EXPECT_EQ(library_->thumbnailURL("w").path(), (thumbnails() / c.small).string());
        EXPECT_EQ(library_->largeThumbnailURL("w").path(), (thumbnails() / c.large).string());
    }
    // The large preview has one fixed name with no alternatives, and it is answered here without
    // such a file present.
    EXPECT_EQ(library_->largePreviewURL("w").path(), (thumbnails() / "w-preview-large.mov").string());
}

TEST_F(LibraryFolderTest, AThumbnailFileAddedRemovedOrAFolderReplacedChangesTheAnswerAtOnce) {
    // The answers are kept while the folder stands still; its time is put an hour back after each
    // change, so that they are kept (a folder changed in the last seconds is always tested).
    const auto settle = [&](fs::path folder, std::chrono::minutes ago) {
        // Sets the folder's own time, not that of the files in it. Adding or removing a name
        // updates the folder's time, and that is what tells a kept answer from an outdated one.
        fs::last_write_time(folder, fs::file_time_type::clock::now() - ago);
    };
    const auto small = [&] { return library_->thumbnailURL("w").path(); };
    settle(thumbnails(), std::chrono::minutes(60));
    EXPECT_EQ(small(), (thumbnails() / "w.heic").string());
    EXPECT_EQ(small(), (thumbnails() / "w.heic").string()) << "kept";

    // The write moves the folder's time from an hour ago to now, so the kept w.heic no longer
    // applies even before the time is settled again.
    write(thumbnails() / "w.jpg"); // a download or another process writing it
    EXPECT_EQ(small(), (thumbnails() / "w.jpg").string());
    settle(thumbnails(), std::chrono::minutes(50));
    EXPECT_EQ(small(), (thumbnails() / "w.jpg").string());
    // Answers belong to one identifier: w.jpg being present must not turn the answer for v into a
    // .jpg.
    EXPECT_EQ(library_->thumbnailURL("v").path(), (thumbnails() / "v.heic").string());

    write(thumbnails() / "w.heic"); // the preferred file written later
    settle(thumbnails(), std::chrono::minutes(40));
    EXPECT_EQ(small(), (thumbnails() / "w.heic").string());
    // With both files gone the answer returns to the default name, w.heic, which at this point
    // names no file.
    fs::remove(thumbnails() / "w.heic");
    fs::remove(thumbnails() / "w.jpg");
    settle(thumbnails(), std::chrono::minutes(30));
    EXPECT_EQ(small(), (thumbnails() / "w.heic").string());
    write(thumbnails() / "w.jpg");
    // The same 30 minutes as above, but counted from a later clock reading. The two folder times
    // lie close together, and the new w.jpg must still be noticed.
    settle(thumbnails(), std::chrono::minutes(30));
    EXPECT_EQ(small(), (thumbnails() / "w.jpg").string());

    // Another folder put in its place with the same time (the old one still there, so its inode is
    // not given again): the files are tested anew.
    const fs::path fresh = thumbnails().parent_path() / "Thumbnails-new";
    // Built beside the old folder and holding only v.jpg. Answers kept from the old folder would
    // be w.jpg for w; the new folder must give w.heic for w and v.jpg for v.
    fs::create_directories(fresh);
    write(fresh / "v.jpg");
    // Equal times leave the folder's identity as the difference to be noticed, so a comparison of
    // times alone would not be enough.
    fs::last_write_time(fresh, fs::last_write_time(thumbnails()));
    fs::rename(thumbnails(), thumbnails().parent_path() / "Thumbnails-old");
    fs::rename(fresh, thumbnails());
    // Set once more after the moves, so that the times are equal at the moment of the lookups.
    fs::last_write_time(thumbnails(), fs::last_write_time(thumbnails().parent_path() / "Thumbnails-old"));
    EXPECT_EQ(small(), (thumbnails() / "w.heic").string());
    EXPECT_EQ(library_->thumbnailURL("v").path(), (thumbnails() / "v.jpg").string());
}

// The lookups of one stretch of the main thread's work (the cards a grid builds in one update)
// look at the folder once; a file written, replaced or removed after it is seen by the next
// stretch's lookups and by any lookup outside a stretch, also when the folder's time says it has
// stood still for minutes (a change in the same tick of its clock as the time it was kept with is
// the one case a look at the folder cannot tell, and the time is put back to other minutes here).
TEST_F(LibraryFolderTest, ThumbnailLookupsOfOneStretchLookAtTheFolderOnceAndTheNextSeesEveryChange) {
    const auto w = [&](const char* name) { return (thumbnails() / name).string(); };
    const auto lookUp = [&](const std::string& id) { return library_->thumbnailURL(id).path(); };
    // One change to the folder, with the answer for w before it and after it.
    struct Change {
        const char* name;
        std::function<void()> make;
        std::string before;
        std::string after;
    };
    // The entries build on each other, since the folder is not emptied between them: each `before`
    // is the `after` of the previous entry. Reordering or removing one breaks those that follow.
    const Change changes[] = {
        {"written", [&] { write(thumbnails() / "w.jpg"); }, w("w.heic"), w("w.jpg")},
        {"the preferred file written", [&] { write(thumbnails() / "w.heic"); }, w("w.jpg"), w("w.heic")},
        {"the preferred file removed", [&] { fs::remove(thumbnails() / "w.heic"); }, w("w.heic"), w("w.jpg")},
        {"replaced by the preferred file",
         [&] { fs::rename(thumbnails() / "w.jpg", thumbnails() / "w.heic"); },
         w("w.jpg"),
         w("w.heic")},
        {"removed, another item's written",
         [&] {
             fs::remove(thumbnails() / "w.heic");
             write(thumbnails() / "v.jpg");
         },
         w("w.heic"),
         w("w.heic")},
    };
    // Counts down at each use, so no two settings of the folder's time fall on the same minute:
    // the first change uses 60 and 59, the second 58 and 57, the fifth 52 and 51.
    int minutes = 60;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        fs::last_write_time(thumbnails(), fs::file_time_type::clock::now() - std::chrono::minutes(minutes--));
        {
            // The inner braces matter: the stretch ends with the scope, and the next one must not
            // begin inside it.
            platform::core::MainTurn::Scope stretch;
            EXPECT_EQ(lookUp("w"), c.before);
            c.make();
            fs::last_write_time(thumbnails(), fs::file_time_type::clock::now() - std::chrono::minutes(minutes--));
            // The old answer is expected here although the file has already changed, because the
            // look taken by the first lookup serves the whole stretch.
            EXPECT_EQ(lookUp("w"), c.before) << "one look at the folder for the stretch";
        }
        {
            platform::core::MainTurn::Scope next;
            EXPECT_EQ(lookUp("w"), c.after);
            // Only the last entry's name starts with "removed", and only that entry writes v.jpg.
            // "the preferred file removed" does not match, so v keeps its default name there.
            EXPECT_EQ(lookUp("v"), std::string(c.name).starts_with("removed") ? w("v.jpg") : w("v.heic"));
        }
        // No scope is open at this point, so this lookup cannot rely on a stretch's earlier look.
        EXPECT_EQ(lookUp("w"), c.after) << "outside a stretch";
    }
    // A stretch renewed after a write inside it looks again.
    fs::last_write_time(thumbnails(), fs::file_time_type::clock::now() - std::chrono::minutes(minutes--));
    // Stays open to the end of the test. Only v.jpg is left in the folder, which is why w starts
    // from its default name.
    platform::core::MainTurn::Scope stretch;
    EXPECT_EQ(lookUp("w"), w("w.heic"));
    write(thumbnails() / "w.jpg");
    fs::last_write_time(thumbnails(), fs::file_time_type::clock::now() - std::chrono::minutes(minutes--));
    // Without this call the lookup below would still answer w.heic, as the lookups inside the
    // loop's stretches do.
    platform::core::MainTurn::renew();
    EXPECT_EQ(lookUp("w"), w("w.jpg"));
}

TEST_F(LibraryFolderTest, AnEntityWithoutIdentifierGetsOneUuidForEveryLaterPath) {
    auto m = add("placeholder");
    // Clears the identifier that add() has set, since the case needs an entity with none.
    m->setIdentifier(std::nullopt);
    // Asking for the path is what assigns the identifier: the lookup writes it into the entity,
    // and the lookups below must reuse it.
    const std::string asset = library_->assetURL(*m).path();
    ASSERT_TRUE(m->identifier().has_value());
    const std::string id = *m->identifier();
    // Upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12, 36 characters with the
    // hyphens.
    EXPECT_TRUE(
        std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << id;
    EXPECT_EQ(asset, (assets() / (id + ".mov")).string());
    EXPECT_EQ(library_->playlistItem(*m).marivoltId, id);
    EXPECT_EQ(library_->cachedAssetURL(*m).path(), (cache() / (id + ".mov")).string());
    EXPECT_EQ(library_->hasLocalAsset(*m), LocalAssetStatus::missing);
    // Still the same identifier after three more lookups; a fresh one each time would give the
    // entity's files different names.
    EXPECT_EQ(*m->identifier(), id);
    // Stored with the next save.
    store_->context()->save();
    // Compares pointers, so the fetch must return the very object that was saved and not a copy
    // with equal fields.
    EXPECT_EQ(library_->fetchMarivolt(id), m);
}

TEST_F(LibraryFolderTest, PlaylistItemsMapEachField) {
    auto scene = add("scene-1", "wescene");
    scene->setVersion(4);
    scene->setDuration(30);
    scene->setAppVersion(std::string("3"));
    scene->setChecksum(std::string("c0ffee"));
    const PlaylistItem sceneItem = library_->playlistItem(*scene);
    // A scene's item points to the folder of the scene as a whole. Its version, 4, appears only in
    // sceneVersionURL() below.
    EXPECT_EQ(sceneItem.url, "file://" + (scenes() / "scene-1").string() + "/");
    EXPECT_EQ(sceneItem.type, MarivoltType::wescene());
    EXPECT_EQ(sceneItem.duration, 30.0);
    EXPECT_EQ(sceneItem.appVersion, "3");
    EXPECT_EQ(sceneItem.checksum, "c0ffee");
    // The thumbnail URL is filled in although no thumbnail file was written.
    EXPECT_EQ(sceneItem.thumbnailUrl, "file://" + (thumbnails() / "scene-1.heic").string());
    EXPECT_EQ(library_->sceneVersionURL(*scene).absoluteString(),
              "file://" + (scenes() / "scene-1" / "4").string() + "/");

    // An entity with no type is treated as a video. A missing title becomes an empty string and a
    // missing app version "1.0", while duration and checksum stay absent.
    auto plain = add("v1");
    plain->setTitle(std::nullopt);
    const PlaylistItem videoItem = library_->playlistItem(*plain);
    EXPECT_EQ(videoItem.url, "file://" + (assets() / "v1.mov").string());
    EXPECT_EQ(videoItem.type, MarivoltType::video());
    EXPECT_EQ(videoItem.title, "");
    EXPECT_EQ(videoItem.appVersion, "1.0");
    EXPECT_EQ(videoItem.duration, std::nullopt);
    EXPECT_EQ(videoItem.checksum, std::nullopt);
}

// Usable content gives available. Without it, a record identifier decides between downloadable and
// missing. A scene kind that cannot run here gives sceneUnsupported, even when its manifest is
// present.
TEST_F(LibraryFolderTest, LocalAssetStatusFollowsTheContentAndTheRecord) {
    struct Case {
        const char* name;
        std::optional<std::string> type;
        std::optional<std::string> recordID;
        std::function<void(const std::string& id)> arrange;
        LocalAssetStatus expected;
        OperatingSystemVersion system = {26, 0, 0};
    };
    // The inner lambda copies the bytes, because it is called long after the parameter of the
    // outer one is gone.
    auto video = [this](std::string bytes) {
        return [this, bytes](const std::string& id) { write(assets() / (id + ".mov"), bytes); };
    };
    // The manifest goes into version folder 0, the version an entity has when add() leaves it
    // unset.
    auto manifest = [this](const std::string& id) { write(scenes() / id / "0" / "manifest.json", "{}"); };
    auto nothing = [](const std::string&) {};
    // A record identifier made only of white space counts as none. The fixture's bundle declares a
    // runtime for "shader" alone, which is why "threejs" is unsupported on system 26 too.
    std::vector<Case> cases = {
        {"video present", std::nullopt, std::nullopt, video("movie"), LocalAssetStatus::available},
        {"video with type", "video", "abc", video("movie"), LocalAssetStatus::available},
        {"zero bytes, record", std::nullopt, "abc", video(""), LocalAssetStatus::downloadable},
        {"zero bytes, blank record", std::nullopt, "  \n", video(""), LocalAssetStatus::missing},
        {"zero bytes, no record", std::nullopt, std::nullopt, video(""), LocalAssetStatus::missing},
        {"no file, record", std::nullopt, "abc", nothing, LocalAssetStatus::downloadable},
        {"folder in place of the video", std::nullopt, "abc",
         [this](const std::string& id) { fs::create_directories(assets() / (id + ".mov")); },
         LocalAssetStatus::downloadable},
        {"dangling link", std::nullopt, std::nullopt,
         [this](const std::string& id) {
             // The target gone.mov is never created, so the name exists in the folder while there
             // is nothing to open behind it.
             fs::create_symlink(assets() / "gone.mov", assets() / (id + ".mov"));
         },
         LocalAssetStatus::missing},
        {"scene with manifest", "shader", std::nullopt, manifest, LocalAssetStatus::available},
        {"scene without manifest", "shader", "abc",
         [this](const std::string& id) { write(scenes() / id / "0" / "scene.json"); },
         LocalAssetStatus::downloadable},
        {"manifest is a folder", "shader", std::nullopt,
         [this](const std::string& id) { fs::create_directories(scenes() / id / "0" / "manifest.json"); },
         LocalAssetStatus::missing},
        {"scene before 26", "shader", "abc", manifest, LocalAssetStatus::sceneUnsupported, {25, 4, 0}},
        {"scene without a runtime", "threejs", "abc", manifest, LocalAssetStatus::sceneUnsupported},
        {"unknown kind", "hologram", "abc", manifest, LocalAssetStatus::sceneUnsupported},
    };
    if (::geteuid() != 0) { // root reads whatever the mode says
        cases.push_back({"unreadable video", std::nullopt, "abc",
                         [this](const std::string& id) {
                             write(assets() / (id + ".mov"), "movie");
                             // The bytes are there but cannot be read, so the video has to be
                             // downloaded again and does not count as available.
                             fs::permissions(assets() / (id + ".mov"), fs::perms::none);
                         },
                         LocalAssetStatus::downloadable});
    }
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own identifier (w1, w2 and so on), so the files arranged for one are
        // not seen by another.
        const std::string id = "w" + std::to_string(++n);
        auto m = add(id, c.type);
        m->setRecordID(c.recordID);
        c.arrange(id);
        // Holds for the rest of this pass of the loop, so the version set for one case does not
        // carry over to the next.
        OperatingSystemVersion::ScopedOverride system(c.system);
        EXPECT_EQ(library_->hasLocalAsset(*m), c.expected);
    }
}

TEST_F(LibraryFolderTest, SceneVersionsFollowTheEntitysVersion) {
    auto m = add("scene-2", "shader");
    m->setVersion(3);
    // A manifest of another version does not make the wallpaper available: with version 3
    // recorded, only folder 3 is considered.
    write(scenes() / "scene-2" / "2" / "manifest.json", "{}");
    EXPECT_EQ(library_->hasLocalAsset(*m), LocalAssetStatus::missing);
    write(scenes() / "scene-2" / "3" / "manifest.json", "{}");
    EXPECT_EQ(library_->hasLocalAsset(*m), LocalAssetStatus::available);
}

// A scene counts if it is one of four kinds, whatever its app version; a video counts only in a
// newer format. The default identifier is left out whatever its type.
TEST_F(LibraryFolderTest, CountLeavesOutTheDefaultWallpaperAndOldVideoFormats) {
    struct Row {
        std::string id;
        std::optional<std::string> type;
        std::optional<std::string> appVersion;
    };
    // Six of the thirteen rows count: s1 to s4, v3 and vnone. An empty or absent app version
    // leaves a video out but not a scene.
    const std::vector<Row> rows = {
        {Library::defaultMarivoltIdentifier, "video", "3"},  // not counted
        {Library::defaultMarivoltIdentifier, "shader", "3"}, // not counted either
        {"s1", "threejs", std::nullopt},
        {"s2", "rive", "1"},
        {"s3", "shader", ""},
        {"s4", "wescene", "2"},
        {"v3", "video", "3"},           // counted
        {"vnone", std::nullopt, "3.1"}, // counted: no type is a video of a newer format
        {"v2", "video", "2"},
        {"v1", "video", "1"},
        {"vempty", "video", ""},
        {"vabsent", "video", std::nullopt},
        {"fescene", "fescene", std::nullopt}, // not one of the counted scene kinds
    };
    // An empty store gives zero.
    EXPECT_EQ(library_->marivoltCount(), 0u);
    for (const auto& row : rows) {
        auto m = add(row.id, row.type);
        m->setAppVersion(row.appVersion);
    }
    store_->context()->save();
    EXPECT_EQ(library_->marivoltCount(), 6u);
}

TEST_F(LibraryFolderTest, LookupsOfAnUnknownIdentifier) {
    add("known");
    store_->context()->save();
    ASSERT_NE(library_->fetchMarivolt("known"), nullptr);
    EXPECT_EQ(library_->fetchMarivolt("unknown"), nullptr);
    // Drops what the setup and the fetches above logged, so that the counts below cover the single
    // playlistItem() call.
    sink_->clear();
    EXPECT_EQ(library_->playlistItem("unknown"), std::nullopt);
    EXPECT_EQ(linesContaining("Unable to get Marivolt with id unknown"), 1u);
    const auto errors = logged(LogType::error);
    // One failed lookup logs one error, and the message names the function that was asked.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.front().message.find("playlistItem(for:)"), std::string::npos) << errors.front().message;
    ASSERT_TRUE(library_->playlistItem("known").has_value());
}

// Identifiers that must not name a file: every path of the layout names the reserved
// ".invalid-id" inside the library, nothing reads or writes the canary beside it, and the
// operations that write refuse them.
TEST_F(LibraryFolderTest, UnsafeIdentifiersNameNothingOutsideTheLibrary) {
    // These files lie beside the library folder, in the store's own folder, where a path that
    // climbs out of the library could land.
    const fs::path canary = storeFolder() / "x.mov";
    write(canary, "canary");
    write(storeFolder() / "x" / "0" / "manifest.json", "{}");
    write(storeFolder() / "x.heic", "canary");
    // The identifiers "a/b" and ".hidden", joined to the Assets folder unchecked, would name
    // exactly these two files.
    write(assets() / "a" / "b.mov", "nested");
    write(assets() / ".hidden.mov", "hidden");
    // Any open, read or write of the files beside the library shows as an event here.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watches are added after the files are written, so the test's own writes raise no events.
    for (const fs::path& watched :
         {canary, storeFolder() / "x.heic", storeFolder() / "x" / "0" / "manifest.json",
          assets() / "a" / "b.mov", assets() / ".hidden.mov"})
        ASSERT_GE(::inotify_add_watch(watch, watched.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB),
                  0);

    // Covers climbing paths, a separator, a leading dot, a length of 129, the empty string and a
    // space.
    const std::vector<std::string> unsafe = {"../x", "a/b",           ".hidden", std::string(129, 'a'),
                                             "",     "../../Store/x", "..",      "a b"};
    // All these identifiers map to the one reserved name, which keeps the suffix the caller asked
    // for, as in ".invalid-id-large.heic".
    for (const auto& id : unsafe) {
        SCOPED_TRACE("identifier \"" + id + "\"");
        EXPECT_FALSE(Library::isStorableIdentifier(id));
        EXPECT_EQ(Library::fileName(id, ".mov"), ".invalid-id.mov");
        EXPECT_EQ(library_->assetURL(id, MarivoltType::video()).path(),
                  (assets() / ".invalid-id.mov").string());
        EXPECT_EQ(library_->assetURL(id, MarivoltType::shader()).path(), (scenes() / ".invalid-id").string());
        EXPECT_EQ(library_->thumbnailURL(id).path(), (thumbnails() / ".invalid-id.heic").string());
        EXPECT_EQ(library_->largeThumbnailURL(id).path(), (thumbnails() / ".invalid-id-large.heic").string());
        EXPECT_EQ(library_->largePreviewURL(id).path(),
                  (thumbnails() / ".invalid-id-preview-large.mov").string());

        auto video = add("placeholder");
        video->setIdentifier(id);
        // The record is why the video below is downloadable while the scene, which has none, is
        // missing.
        video->setRecordID(std::string("rec"));
        EXPECT_EQ(library_->cachedAssetURL(*video).path(), (cache() / ".invalid-id.mov").string());
        EXPECT_EQ(library_->hasLocalAsset(*video), LocalAssetStatus::downloadable);
        auto scene = add("placeholder", "shader");
        scene->setIdentifier(id);
        EXPECT_EQ(library_->hasLocalAsset(*scene), LocalAssetStatus::missing);
        EXPECT_EQ(library_->sceneVersionURL(*scene).path(), (scenes() / ".invalid-id" / "0").string());
        // Lookups answer with the reserved name, but operations that would write throw instead;
        // otherwise different identifiers would share one file.
        EXPECT_THROW(library_->prepare(*video), pelwarn::SimpleError);
        EXPECT_THROW(Library::requireStorableIdentifier(id), pelwarn::SimpleError);
        // Removes both entities, so that none with an unusable identifier stays in the context for
        // the next pass.
        store_->context()->deleteObject(video);
        store_->context()->deleteObject(scene);
    }
    // Even a reserved file put there by hand is not taken for content.
    write(assets() / ".invalid-id.mov", "planted");
    auto planted = add("placeholder");
    planted->setIdentifier(std::string("../x"));
    EXPECT_EQ(library_->hasLocalAsset(*planted), LocalAssetStatus::missing);

    char events[4096];
    // The descriptor is non-blocking, so with no event waiting the read returns -1 instead of
    // hanging; any event would give a positive length.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "a file outside the library's names was touched";
    ::close(watch);
    // Done after the event check, because this read opens the canary itself and would have raised
    // an event.
    EXPECT_EQ(read(canary), "canary");
    // The refused prepare() calls left nothing in the cache folder.
    EXPECT_EQ(names(cache()), std::vector<std::string>{});
    EXPECT_EQ(names(storeFolder() / "x" / "0"), std::vector<std::string>{"manifest.json"});
}

} // namespace
} // namespace marivolt::testing

namespace marivolt::testing {
namespace {

// The thumbnail object names the thumbnail of the moment it is made and reads the file only when
// first drawn, so a thumbnail written after it was made still shows.
TEST_F(LibraryFolderTest, ThumbnailImagesLoadWhenFirstDrawn) {
    auto m = add("t1");
    // Made before the file exists, yet its URL already names the default thumbnail.
    const ThumbnailImage image = library_->thumbnailImage(*m);
    EXPECT_EQ(image.url().path(), (thumbnails() / "t1.heic").string());
    platform::graphics::Image pixels(4, 2, platform::graphics::PixelFormat::RGBA8);
    pixels.fill({10, 200, 30, 255});
    // A real HEIC image, so that the drawing below goes through decoding; its 4 by 2 size, unequal
    // on purpose, would reveal swapped dimensions.
    const auto encoded = platform::graphics::encodeHEIC(pixels);
    write(thumbnails() / "t1.heic", std::string(encoded.begin(), encoded.end()));
    const auto* drawn = image.image();
    // Asserted rather than expected, because the lines below dereference the pointer.
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->width(), 4);
    EXPECT_EQ(drawn->height(), 2);
    fs::remove(thumbnails() / "t1.heic");
    // The file is gone by now, so the same pointer shows that the decoded image is held by the
    // object and not read again.
    EXPECT_EQ(image.image(), drawn); // loaded once

    const ThumbnailImage missing = library_->thumbnailImage(*add("t2"));
    // A thumbnail whose file was never written draws as null, without an exception.
    EXPECT_EQ(missing.image(), nullptr);
}

} // namespace
} // namespace marivolt::testing
