// Artwork files: saved as PNG in the artwork folder, removed once no stored playlist uses them,
// and never removed when they are not the folder's own artwork files.
#include "PlaylistFixtures.hpp"

#include "Platform/foundation/Process.hpp"

namespace marivolt::testing {
namespace {

using platform::foundation::UUID;
namespace fs = std::filesystem;

// Gives none for a playlist without artwork. The text must be a valid URL, since the parse result
// is used unchecked.
std::optional<fs::path> pathOf(const std::optional<std::string>& url) {
    if (!url)
        return std::nullopt;
    return platform::foundation::URL::parse(*url)->filePath();
}

TEST_F(PlaylistTest, SettingArtworkTwiceLeavesOnlyTheSecondFile) {
    auto p = playlistOf("P", {"a"});
    seedPlaylists({p});
    makePlaylists();
    EXPECT_FALSE(fs::exists(artwork())); // nothing makes the folder before the first save

    ASSERT_TRUE(playlists->setArtwork(checkerImage(), p.id));
    const auto first = pathOf(storedPlaylists()[0].artworkURL);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parent_path(), artwork());
    const auto stem = first->stem().string();
    // 73 is two identifiers of 36 characters and the hyphen between them. Asserting the length
    // first keeps the substring and index checks below in range.
    ASSERT_EQ(stem.size(), 73u);
    EXPECT_EQ(stem.substr(0, 36), p.id.uuidString());
    EXPECT_EQ(stem[36], '-');

    ASSERT_TRUE(playlists->setArtwork(checkerImage(6), p.id));
    const auto second = pathOf(storedPlaylists()[0].artworkURL);
    // The name starts with the same playlist identifier both times, so it is the second half that
    // must differ. A new save therefore gets a new file instead of overwriting the one still in
    // use.
    EXPECT_NE(second, first);
    // Once the second address is stored, no playlist refers to the first file, so it has to be
    // gone.
    EXPECT_EQ(artworkFiles(), std::vector<fs::path>{*second});
    EXPECT_TRUE(logged("PlaylistManager: saved artwork for playlist " + p.id.uuidString()));

    // An image without a bitmap and a playlist that is not stored both fail without a file.
    EXPECT_FALSE(playlists->setArtwork(platform::graphics::Image(), p.id));
    EXPECT_FALSE(playlists->setArtwork(checkerImage(), UUID()));
    // The unknown playlist came with a good image, so this also shows that no file is left behind
    // for a playlist that could not take it.
    EXPECT_EQ(artworkFiles(), std::vector<fs::path>{*second});
    EXPECT_EQ(pathOf(storedPlaylists()[0].artworkURL), second);
}

TEST_F(PlaylistTest, ASharedFileOutlivesOneOfItsPlaylists) {
    auto p = playlistOf("P", {"a"});
    auto q = playlistOf("Q", {"b"});
    seedPlaylists({p, q});
    makePlaylists();
    ASSERT_TRUE(playlists->setArtwork(checkerImage(), p.id));
    ASSERT_TRUE(playlists->setArtwork(checkerImage(), q.id));
    // The copy is made from the stored playlist because the local p was built before the artwork
    // was set and has no address to share.
    playlists->duplicate(storedPlaylists()[0]);
    const auto list = storedPlaylists();
    // The copy is stored directly after its original, so the order is P, copy, Q, and Q has moved
    // to index 2.
    const auto copyID = list[1].id;
    const auto shared = *pathOf(list[0].artworkURL);
    const auto own = *pathOf(list[2].artworkURL);

    // The copy still refers to the file, so clearing P's artwork must leave it. Clearing the
    // copy's drops the last reference, and only then does the file go.
    playlists->clearArtwork(p.id);
    EXPECT_TRUE(fs::exists(shared));
    EXPECT_TRUE(logged("PlaylistManager: cleared artwork for playlist " + p.id.uuidString()));
    playlists->clearArtwork(copyID);
    EXPECT_FALSE(fs::exists(shared));

    // Deleting a playlist has to clean up its file just as clearing the artwork does.
    playlists->remove(q.id);
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(artworkFiles().empty());
}

// A file counts as the folder's own when it lies directly in the folder and is named by one
// identifier, or two joined by a hyphen, with the extension .png in lower case. Each case that
// must survive breaks one part of that rule.
TEST_F(PlaylistTest, OnlyTheFoldersOwnArtworkFilesAreEverRemoved) {
    makePlaylists();
    const auto outside = folder.path() / "Elsewhere";
    const std::string id = UUID().uuidString();
    const std::string pair = UUID().uuidString() + "-" + UUID().uuidString();
    struct Case {
        const char* label;
        fs::path file;
        bool removed;
    };
    const std::vector<Case> cases{
        {"two identifiers", artwork() / (pair + ".png"), true},
        {"one identifier", artwork() / (id + ".png"), true},
        {"lower-case identifier", artwork() / (UUID().lowercaseString() + ".png"), true},
        {"another folder", outside / (pair + ".png"), false},
        {"a sub-folder", artwork() / "nested" / (id + ".png"), false},
        {"another extension", artwork() / (id + ".jpg"), false},
        {"upper-case extension", artwork() / (id + ".PNG"), false},
        {"another name", artwork() / "cover.png", false},
        {"73 characters, wrong joint", artwork() / (pair.substr(0, 36) + "_" + pair.substr(37) + ".png"),
         false},
        {"identifier with a suffix", artwork() / (id + "x.png"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        touch(c.file);
        auto p = playlistOf("P", {"a"});
        p.artworkURL = fileURL(c.file);
        // The stored list is replaced for every case, so after the removal no playlist refers to
        // the file. Whether it survives then depends on its place and name alone. The manager made
        // earlier sees the new list because edits start from the store.
        seedPlaylists({p});
        playlists->remove(p.id);
        EXPECT_EQ(!fs::exists(c.file), c.removed);
    }

    // Through a link to the folder the file is still the folder's own; while any playlist
    // refers to it, it stays.
    fs::create_directory_symlink(artwork(), folder.path() / "link");
    // The first case removed this file from the artwork folder; touching it through the link makes
    // it again there. The keeper names it by the direct path and P by the linked one, so comparing
    // the addresses as text would miss that both mean one file.
    const auto linked = folder.path() / "link" / (pair + ".png");
    touch(linked);
    auto keeper = playlistOf("Keeper", {"a"});
    keeper.artworkURL = fileURL(artwork() / (pair + ".png"));
    auto p = playlistOf("P", {"a"});
    p.artworkURL = fileURL(linked);
    seedPlaylists({keeper, p});
    playlists->remove(p.id);
    EXPECT_TRUE(fs::exists(linked));
    playlists->removeUnreferencedArtwork(fileURL(linked));
    EXPECT_TRUE(fs::exists(linked));
    // With no playlists left, the same call that just spared the file must delete it, and the
    // check looks for it under its direct path.
    seedPlaylists({});
    playlists->removeUnreferencedArtwork(fileURL(linked));
    EXPECT_FALSE(fs::exists(artwork() / (pair + ".png")));
}

TEST_F(PlaylistTest, AFolderThatCannotBeMadeFailsTheSaveWithALogLine) {
    // A plain file at that path makes creating the folder fail. Both ways of saving artwork must
    // then return false and leave the stored list as it was: still one playlist, still without
    // artwork.
    touch(artwork()); // a file where the folder should be
    auto p = playlistOf("P", {"a"});
    seedPlaylists({p});
    makePlaylists();
    EXPECT_FALSE(playlists->create("New", checkerImage()));
    EXPECT_FALSE(playlists->setArtwork(checkerImage(), p.id));
    EXPECT_EQ(storedPlaylists().size(), 1u);
    EXPECT_FALSE(storedPlaylists()[0].artworkURL);
    EXPECT_TRUE(logged("PlaylistManager: could not save artwork: "));
}

TEST_F(PlaylistTest, SavedArtworkReadsBackInOutsideReaders) {
    if (!fs::exists("/usr/bin/python3") || !fs::exists("/usr/bin/pngfix"))
        GTEST_SKIP() << "needs /usr/bin/python3 with PIL and pngfix (scripts/setup installs them)";
    auto p = playlistOf("P", {"a"});
    seedPlaylists({p});
    makePlaylists();
    const auto image = checkerImage(5);
    ASSERT_TRUE(playlists->setArtwork(image, p.id));
    const auto file = *pathOf(storedPlaylists()[0].artworkURL);

    // pngfix checks the structure of the file and reports problems through its exit status. The
    // pixels are compared separately below.
    platform::foundation::Process::Configuration fix;
    fix.executable = "/usr/bin/pngfix";
    fix.arguments = {file.string()};
    auto checked = platform::foundation::Process::run(fix);
    EXPECT_EQ(checked.termination.status, 0) << checked.output << checked.error;

    platform::foundation::Process::Configuration python;
    python.executable = "/usr/bin/python3";
    // Prints width and height, then every pixel, row by row, as four comma-separated numbers.
    // Converting to RGBA gives four values per pixel whichever colour type the PNG was written
    // with.
    python.arguments = {"-c",
                        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGBA')\n"
                        "print(im.size[0], im.size[1], ' '.join('%d,%d,%d,%d' % px for px in im.getdata()))",
                        file.string()};
    auto read = platform::foundation::Process::run(python);
    ASSERT_EQ(read.termination.status, 0) << read.error;
    // Builds the same text from the bitmap, which holds four bytes per pixel with no gaps between
    // rows. Pixel 7, in the second row, comes from bytes 28 to 31.
    std::string expected = "5 5";
    const auto& bytes = image.bytes();
    for (int i = 0; i < 25; ++i) {
        expected += " ";
        for (int k = 0; k < 4; ++k)
            expected += std::to_string(bytes[static_cast<std::size_t>(i * 4 + k)]) + (k < 3 ? "," : "");
    }
    // Python's print ends its line with a newline, so the expected text needs one too.
    EXPECT_EQ(read.output, expected + "\n");
}

} // namespace
} // namespace marivolt::testing
