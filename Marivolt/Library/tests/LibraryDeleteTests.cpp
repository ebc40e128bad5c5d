// Deleting wallpapers: the store first, then the playlists, then the files, each step logged.
#include "LibraryEditFixtures.hpp"

#include "Marivolt/Library/BundledDefaultMarivoltSeeder.hpp"
#include "Marivolt/Model/Playlist.hpp"

namespace marivolt::testing {
namespace {

using Names = std::vector<std::string>;

// Adds playlists and questions about the log to the editing fixture. The order of the log lines
// stands in for the order of the steps, which the final state alone could not show.
class LibraryDeleteTest : public LibraryEditTest {
protected:
    // Two playlists holding the wallpaper beside another one.
    void addToPlaylists(const std::string& id) {
        // The identifier must belong to a stored wallpaper, as the result of the fetch is
        // dereferenced at once.
        auto item = library_->playlistItem(*library_->fetchMarivolt(id));
        // A copy that differs only in its wallpaper identifier, so a removal that matched on
        // anything else would take this item away as well.
        auto other = item;
        other.marivoltId = "OTHER";
        playlists_->create("Morning", std::nullopt);
        playlists_->create("Evening", std::nullopt);
        for (const auto& playlist : playlists_->playlists.get()) {
            playlists_->addItem(item, playlist.id);
            playlists_->addItem(other, playlist.id);
        }
    }
    // Reads the lists back from the playback store instead of the manager's published value, so a
    // removal that was never stored would be noticed.
    std::vector<Names> playlistIds() const {
        std::vector<Names> out;
        for (const auto& playlist : playlists_->playbackStore().playlists()) {
            Names ids;
            for (const auto& item : playlist.items)
                ids.push_back(item.marivoltId);
            out.push_back(ids);
        }
        return out;
    }
    // The position of the first log line containing `text`, or the number of lines.
    std::size_t lineOf(const std::string& text) const {
        // Works on one copy of the entries, so the position and the count belong to the same
        // state. Returning the count for a missing line makes it sort after every real one: a
        // missing first step then fails an EXPECT_LT.
        const auto entries = sink_->entries();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].message.find(text) != std::string::npos)
                return i;
        return entries.size();
    }
};

TEST_F(LibraryDeleteTest, DeletingAVideoRemovesItFromThePlaylistsBeforeItsFiles) {
    installed("VID-1");
    // Adds files that installed() does not account for: a cache copy, a large preview, and a large
    // thumbnail under an older name with an underscore.
    write(cache() / "VID-1.mov", "cache copy");
    write(thumbnails() / "VID-1-preview-large.mov", "large preview");
    write(thumbnails() / "VID-1_large.heic", "older large thumbnail");
    installed("KEEP");
    addToPlaylists("VID-1");
    // Confirms the starting point; without it, an empty playlist afterwards could mean that
    // nothing had been added.
    ASSERT_EQ(playlistIds(), (std::vector<Names>{{"VID-1", "OTHER"}, {"VID-1", "OTHER"}}));

    library_->deleteMarivolt("VID-1");

    EXPECT_FALSE(library_->fetchMarivolt("VID-1"));
    EXPECT_TRUE(library_->fetchMarivolt("KEEP"));
    EXPECT_EQ(playlistIds(), (std::vector<Names>{{"OTHER"}, {"OTHER"}}));
    EXPECT_EQ(names(assets()), Names{"KEEP.mov"});
    EXPECT_TRUE(names(cache()).empty());
    // The older large-thumbnail name is not the library's to remove.
    EXPECT_EQ(names(thumbnails()),
              (Names{"KEEP-large.heic", "KEEP-preview.mov", "KEEP.heic", "VID-1_large.heic"}));

    const std::size_t removed = lineOf("Removed Marivolt VID-1");
    const std::size_t fromPlaylists = lineOf("PlaylistManager: removed all items with marivoltId=VID-1");
    const std::size_t asset = lineOf("Removed Marivolt asset: file://" + (assets() / "VID-1.mov").string());
    // The three comparisons chain the steps: store row, playlists, movie file, cache copy.
    // Playlists thus stop naming the wallpaper before its movie disappears.
    EXPECT_LT(removed, fromPlaylists);
    EXPECT_LT(fromPlaylists, asset);
    EXPECT_LT(asset, lineOf("Removed cached asset: file://" + (cache() / "VID-1.mov").string()));
    for (const char* name :
         {"VID-1.heic", "VID-1-large.heic", "VID-1-preview.mov", "VID-1-preview-large.mov"})
        EXPECT_EQ(linesContaining(std::string("Removed thumbnail file: ") + name), 1u) << name;
    // The delete tries each possible thumbnail name. No .jpg was there, and that is noted as
    // expected instead of being logged as an error.
    EXPECT_EQ(linesContaining("Thumbnail file not found (expected): VID-1.jpg"), 1u);
    EXPECT_TRUE(logged(LogType::error).empty());
}

TEST_F(LibraryDeleteTest, AVideoWhoseThumbnailsNeverExistedLogsFiveDebugLinesAndNoError) {
    add("BARE", "video");
    store_->context()->save();
    // The movie and the cache copy are present, so the thumbnails are the only files missing and
    // any error would have to come from them.
    write(assets() / "BARE.mov");
    write(cache() / "BARE.mov");
    library_->deleteMarivolt("BARE");
    Names debug;
    for (const auto& entry : logged(LogType::debug))
        if (auto at = entry.message.find("Thumbnail file"); at != std::string::npos)
            debug.push_back(entry.message.substr(at));
    EXPECT_EQ(debug, (Names{"Thumbnail file not found (expected): BARE.heic",
                            "Thumbnail file not found (expected): BARE.jpg",
                            "Thumbnail file not found (expected): BARE-large.heic",
                            "Thumbnail file not found (expected): BARE-preview.mov",
                            "Thumbnail file not found (expected): BARE-preview-large.mov"}));
    EXPECT_TRUE(logged(LogType::error).empty());
}

TEST_F(LibraryDeleteTest, DeletingTheDefaultWallpaperMarksItRemoved) {
    installed(Library::defaultMarivoltIdentifier);
    library_->deleteMarivolt(Library::defaultMarivoltIdentifier);
    // Besides deleting the row, the library records the identifier in the preferences. The
    // expected set has one member, so nothing else may be marked.
    EXPECT_EQ(preferences_.removedDefaultMarivoltIds().get(),
              std::set<std::string>{Library::defaultMarivoltIdentifier});
    EXPECT_FALSE(library_->fetchMarivolt(Library::defaultMarivoltIdentifier));
}

TEST_F(LibraryDeleteTest, DeletingASceneRemovesEveryVersionItsInteractionsAndItsThumbnails) {
    const std::string id = "scene-waves";
    write(
        temporary_ / "package" / "manifest.json",
        R"({"schemaVersion":1,"type":"shader","runtimeABI":1,"entry":"s.metal","assets":[],"shader":{"language":"msl"}})");
    write(temporary_ / "package" / "s.metal", "kernel void k() {}");
    // Installs the same package as versions 1 and 2. The entity below names only version 2, so
    // removing just the current version would leave version 1 in the folder.
    for (std::int64_t version : {1, 2})
        library_->sceneInstaller().installDirectory(temporary_ / "package", id, version);
    ASSERT_TRUE(library_->sceneInstaller().installedPackage(id, 2));
    Library::setSceneInteractions(std::vector<std::string>{"cursor"}, id, &analytics_);
    // A second scene serves as a control: its interactions must still be there when those of the
    // deleted scene are gone.
    Library::setSceneInteractions(std::vector<std::string>{"audio"}, "scene-other", &analytics_);
    auto entity = add(id, "shader");
    entity->setVersion(2);
    store_->context()->save();
    // Writes one file for each of the five thumbnail names, which is why exactly five removals are
    // expected in the log.
    for (const char* suffix : {".heic", ".jpg", "-large.heic", "-preview.mov", "-preview-large.mov"})
        write(thumbnails() / (id + suffix));

    library_->deleteMarivolt(*entity);

    // The whole folder of the scene must be gone, not only the version folders in it.
    EXPECT_FALSE(fs::exists(scenes() / id));
    EXPECT_FALSE(Library::sceneInteractions(id, &analytics_));
    EXPECT_EQ(Library::sceneInteractions("scene-other", &analytics_), std::vector<std::string>{"audio"});
    EXPECT_TRUE(names(thumbnails()).empty());
    EXPECT_EQ(linesContaining("Removed scene packages: file://" + (scenes() / id).string()), 1u);
    EXPECT_EQ(linesContaining("Removed thumbnail file: "), 5u);
    EXPECT_FALSE(library_->fetchMarivolt(id));
}

TEST_F(LibraryDeleteTest, AStoreFailureLeavesEntityPlaylistsAndFilesAsTheyWere) {
    installed("VID-2");
    addToPlaylists("VID-2");
    // The snapshots are taken after the preparation and before the store starts refusing writes,
    // because the preparation itself has to write to the store.
    const Tree files = tree(root());
    const auto rows = storedRows();
    const auto lists = playlistIds();
    refuseStoreWrites();

    // failure() returns the text of the error, so an empty result would mean that the delete had
    // reported success.
    EXPECT_NE(failure([&] { library_->deleteMarivolt("VID-2"); }), "");
    EXPECT_EQ(tree(root()), files);
    EXPECT_EQ(storedRows(), rows);
    EXPECT_EQ(playlistIds(), lists);
    // The delete does not linger in the context for a later save to write.
    EXPECT_FALSE(store_->context()->hasChanges());
    EXPECT_TRUE(library_->fetchMarivolt("VID-2"));
    // The line may be logged only once the store has accepted the delete.
    EXPECT_EQ(linesContaining("Removed Marivolt VID-2"), 0u);
}

TEST_F(LibraryDeleteTest, AnUnknownIdentifierIsReported) {
    EXPECT_EQ(failure([&] { library_->deleteMarivolt("NOPE"); }), "Unable to get Marivolt with id NOPE");
}

TEST_F(LibraryDeleteTest, FilesThatCannotBeRemovedAreLoggedAndStay) {
    installed("VID-3");
    {
        // The folder stays locked only inside this block, so that the checks after it run with the
        // lock released.
        Unwritable locked(thumbnails());
        // Permissions do not bind every user or file system; root, for one, can usually write
        // regardless. The files would then be removed after all, so the test is skipped instead of
        // failing.
        if (!locked.holds()) {
            GTEST_SKIP() << "this file system keeps no unwritable folders";
        }
        library_->deleteMarivolt("VID-3");
    }
    // The delete does not throw over files it cannot remove: the row and the movie are gone, and
    // only the three thumbnails in the locked folder remain.
    EXPECT_FALSE(library_->fetchMarivolt("VID-3"));
    EXPECT_FALSE(fs::exists(assets() / "VID-3.mov"));
    EXPECT_EQ(names(thumbnails()), (Names{"VID-3-large.heic", "VID-3-preview.mov", "VID-3.heic"}));
    EXPECT_EQ(linesContaining("Failed to remove thumbnail file VID-3.heic: "), 1u);
    // This test writes no cache copy itself, and the attempt to remove one is logged once as a
    // failure without stopping the rest.
    EXPECT_EQ(linesContaining("Failed to remove cached asset: "), 1u);
}

} // namespace
} // namespace marivolt::testing
