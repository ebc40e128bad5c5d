/*
 * Checks that atomic and create-only writes either finish completely or leave the folder as it
 * was, and that reads honour a size limit. Each test works in a TemporaryDirectory of its own,
 * writes through the functions under test and reads the bytes back with readFile. Counting the
 * folder's entries afterwards exposes a temporary file that was not cleaned up. Failed operations
 * are expected as std::system_error, while a name already taken is an ordinary false from
 * writeFileIfAbsent.
 */
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace platform::foundation;
namespace fs = std::filesystem;

namespace {

// Counts direct children only. Names starting with a dot are included, so a hidden temporary file
// would be counted too.
std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

} // namespace

TEST(FileIO, AtomicWriteReplacesWithExactPermissionsAndLeavesNothingBehind) {
    TemporaryDirectory dir("fileio-test");
    const auto file = dir / "settings.json";
    writeFileAtomically(file, Data::fromString("first"));
    EXPECT_EQ(readFile(file), Data::fromString("first"));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    struct stat before {};
    ::stat(file.c_str(), &before);
    // With this mask, a mode handed only to open() would lose its group and other bits: 0644 would
    // come out as 0600. Expecting 0644 below proves the requested permissions win over the mask.
    // The mask belongs to the whole process, so it is put back right after the write.
    const mode_t oldMask = ::umask(077);
    writeFileAtomically(file, Data::fromString("second, longer"),
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
    ::umask(oldMask);
    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_NE(before.st_ino,
              after.st_ino); // a new file took the name: readers of the old one are undisturbed
    EXPECT_EQ(readFile(file), Data::fromString("second, longer"));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    // Empty data must still leave a file of zero bytes under the name, not remove it.
    writeFileAtomically(file, Data());
    EXPECT_TRUE(readFile(file).empty());
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(FileIO, SymbolicLinkAtTheDestinationIsReplacedNotFollowed) {
    TemporaryDirectory dir("fileio-test");
    const auto target = dir / "elsewhere";
    writeFileAtomically(target, Data::fromString("keep"));
    fs::create_symlink(target, dir / "link");
    writeFileAtomically(dir / "link", Data::fromString("new"));
    // is_symlink looks at the name itself, so this shows that a regular file took the link's
    // place.
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(readFile(target), Data::fromString("keep"));
    EXPECT_EQ(readFile(dir / "link"), Data::fromString("new"));
}

TEST(FileIO, CreatingIfAbsentNeverReplacesWhatStandsThere) {
    TemporaryDirectory dir("fileio-test");
    EXPECT_TRUE(writeFileIfAbsent(dir / "index", Data::fromString("first")));
    EXPECT_FALSE(writeFileIfAbsent(dir / "index", Data::fromString("second")));
    EXPECT_EQ(readFile(dir / "index"), Data::fromString("first"));
    // A dangling link or a folder counts as standing there too.
    fs::create_symlink(dir / "nowhere", dir / "link");
    EXPECT_FALSE(writeFileIfAbsent(dir / "link", Data::fromString("x")));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(writeFileIfAbsent(dir / "folder", Data::fromString("x")));
    // The three are "index", "link" and "folder".
    EXPECT_EQ(entriesIn(dir.path()), 3u); // no temporary file left
    // A missing parent folder is an error, not a reason to return false.
    EXPECT_THROW(writeFileIfAbsent(dir / "missing" / "x", Data::fromString("x")), std::system_error);
}

TEST(FileIO, Failures) {
    TemporaryDirectory dir("fileio-test");
    EXPECT_THROW(writeFileAtomically(dir / "missing" / "x", Data::fromString("x")), std::system_error);
    // Renaming over a folder fails; the temporary file goes and the folder stays.
    fs::create_directory(dir / "folder");
    EXPECT_THROW(writeFileAtomically(dir / "folder", Data::fromString("x")), std::system_error);
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    // Only "folder" remains, so the first failed write did not create "missing" either.
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    EXPECT_THROW(readFile(dir / "absent"), std::system_error);
    EXPECT_THROW(readFile(dir / "folder"), std::system_error);
    // The unnamed stream is destroyed at the end of this statement, which flushes all 1000 bytes
    // before the read.
    std::ofstream(dir / "big") << std::string(1000, 'x');
    // The limit is inclusive: 1000 bytes pass with a limit of 1000 and fail with 999.
    EXPECT_EQ(readFile(dir / "big", 1000).size(), 1000u);
    try {
        readFile(dir / "big", 999);
        FAIL() << "a file over the limit was read";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EFBIG);
    }
}
