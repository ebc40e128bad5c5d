/*
 * Tests the index file on disk: where it lies, which error a faulty file raises, and that a write
 * swaps in a complete file. Each test works in a temporary folder of its own, whose listing also
 * reveals a temporary file left behind. Writes go to a hidden sibling that is then renamed over
 * the destination, and the tests on permissions, failures and concurrent reading each check one
 * consequence of that.
 */
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"
#include "MarivoltKit/SystemWallpaper/SystemFileWriter.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"

#include "SystemWallpaperStoreFixtures.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using marivolt::ExtensionWallpaperSelection;
using marivolt::SystemFileWriter;
using Selection = ExtensionWallpaperSelection;
using platform::foundation::Data;
using namespace store_fixtures;
namespace fs = std::filesystem;

namespace {

class IndexFileTest : public ::testing::Test {
protected:
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next line of a test reads it.
    void write(const fs::path& file, std::string_view text) { std::ofstream(file, std::ios::binary) << text; }
    std::vector<std::string> names() {
        std::vector<std::string> result;
        // The iterator also returns names that begin with a dot, so hidden temporary files are
        // listed. Its order is unspecified, hence the sort.
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            result.push_back(entry.path().filename().string());
        }
        std::sort(result.begin(), result.end());
        return result;
    }
    platform::foundation::TemporaryDirectory dir;
};

} // namespace

TEST_F(IndexFileTest, TheIndexLivesInTheSystemRootsHomeNeverInTheUsersOwn) {
    // Only the environment, as a user or the demo sets it.
    const auto root = dir.path() / "system";
    // HOME points to a folder apart from the system root, so a path built from the user's own home
    // would differ from the expected one.
    const auto home = dir.path() / "home";
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"MARIVOLT_SYSTEM_ROOT", "HOME"}) {
        const char* value = std::getenv(name);
        // The text is copied because a later setenv may invalidate the pointer from getenv. An
        // unset variable is kept apart from an empty one, so that it can be unset again.
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("MARIVOLT_SYSTEM_ROOT", root.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    // All paths are worked out while the variables are changed, and the expectations wait until
    // they are restored. The environment belongs to the whole process and would otherwise reach
    // other tests.
    const auto systemHome = platform::foundation::Paths::systemHome();
    const auto index = Selection::defaultIndexPath();
    const auto stored = marivolt::WallpaperManager().storePath();
    for (const auto& [name, value] : saved) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    EXPECT_EQ(systemHome.parent_path(), root / "Users");
    EXPECT_EQ(index, systemHome / "Library/Application Support/com.apple.wallpaper/Store/Index.plist");
    EXPECT_EQ(stored, index.string()) << "the store manager uses the same file";
}

TEST_F(IndexFileTest, ReadingFailsWithTheKindOfErrorOfTheFault) {
    auto file = dir.path() / "Index.plist";
    EXPECT_THROW(Selection::readIndex(file), std::system_error); // missing

    // A well-formed property list whose root is an array: parsing succeeds, and the check for a
    // dictionary at the root fails.
    write(file, "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>");
    EXPECT_THROW(Selection::readIndex(file), Selection::IndexCorruptError);

    write(file, "bplist00 damaged beyond repair");
    // Handlers are tried in order, so the one for the wrong root stands first and the broader
    // expected error second. A single EXPECT_THROW could not rule out the first kind.
    try {
        Selection::readIndex(file);
        ADD_FAILURE() << "a damaged file was read";
    } catch (const Selection::IndexCorruptError&) {
        ADD_FAILURE() << "a parse failure is the format error, not the wrong-root one";
    } catch (const platform::foundation::PropertyListError&) {
    }

    write(file, "<?xml version=\"1.0\"?><plist "
                "version=\"1.0\"><dict><key>A</key><integer>1</integer></dict></plist>");
    EXPECT_EQ(Selection::readIndex(file), (Store{{"A", PropertyList(1)}}));
}

TEST_F(IndexFileTest, WritingReplacesTheFileInOneStepAndLeavesNothingBehind) {
    auto file = dir.path() / "Index.plist";
    // The old file gets mode 0644, which differs from the 0600 of a new one, so the check below
    // can tell kept permissions from fresh ones.
    write(file, "old");
    ::chmod(file.c_str(), 0644);
    const Store store = xmlStore(key("AllSpacesAndDisplays") + linked(choice({kAerials})));
    Selection::writeIndex(store, file);

    EXPECT_EQ(names(), std::vector<std::string>{"Index.plist"}); // no temporary file remains
    // The index is written in the binary format, although the store was built from XML.
    EXPECT_EQ(platform::foundation::readFile(file).view().substr(0, 8), "bplist00");
    EXPECT_EQ(Selection::readIndex(file), store);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask removes the file type bits, which st_mode carries as well.
    EXPECT_EQ(info.st_mode & 0777, 0644u); // a replaced file keeps its permissions
    if (havePython()) {
        EXPECT_EQ(readBackWithPlistlib(file), asJson(store));
    }

    // A new file is private to the user.
    auto fresh = dir.path() / "New.plist";
    Selection::writeIndex(store, fresh);
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(IndexFileTest, FailedWritesLeaveTheDestinationAsItWas) {
    // The folder is missing: nothing is created.
    EXPECT_THROW(Selection::writeIndex(Store{}, dir.path() / "Missing" / "Index.plist"), std::system_error);
    // The missing folder is not created on the way either.
    EXPECT_TRUE(names().empty());

    // The rename fails (a non-empty folder stands at the destination): the temporary file goes.
    fs::create_directories(dir.path() / "Index.plist" / "inside");
    // The error comes at the last step, when the new content already lies in the temporary
    // sibling. The listing below shows that this sibling is removed again.
    EXPECT_THROW(SystemFileWriter::replace(dir.path() / "Index.plist", Data::fromString("new")),
                 std::system_error);
    EXPECT_EQ(names(), std::vector<std::string>{"Index.plist"});
    EXPECT_TRUE(fs::is_directory(dir.path() / "Index.plist" / "inside"));

    // Text the binary format cannot carry fails before anything is written.
    auto file = dir.path() / "Other.plist";
    write(file, "kept");
    // The length of 3 is needed to carry the zero character into the string; without it the text
    // would end after the a.
    EXPECT_THROW(Selection::writeIndex(Store{{"bad", PropertyList(std::string("a\0b", 3))}}, file),
                 platform::foundation::PropertyListError);
    EXPECT_EQ(platform::foundation::readFile(file).toString(), "kept");
}

TEST_F(IndexFileTest, TemporaryNamesAreUniqueHiddenSiblings) {
    auto a = SystemFileWriter::temporaryPath(dir.path() / "Index.plist");
    auto b = SystemFileWriter::temporaryPath(dir.path() / "Index.plist");
    EXPECT_NE(a, b);
    // The temporary file has to share the folder with its destination, because a rename replaces a
    // file in one step only within one file system.
    EXPECT_EQ(a.parent_path(), dir.path());
    const std::string name = a.filename().string();
    // The prefix has 22 characters and a UUID in text form has 36, which makes 58.
    ASSERT_EQ(name.size(), std::string(".Index.plist.marivolt-").size() + 36);
    EXPECT_EQ(name.substr(0, 22), ".Index.plist.marivolt-");
    auto uuid = name.substr(22);
    EXPECT_TRUE(platform::foundation::UUID::fromString(uuid).has_value());
    // Parsing accepts the text and uuidString writes it in upper case, so equality holds only if
    // the name was in upper case already.
    EXPECT_EQ(uuid, platform::foundation::UUID::fromString(uuid)->uuidString()); // upper case
}

TEST_F(IndexFileTest, ReadersNeverSeeAPartialFile) {
    auto file = dir.path() / "Index.plist";
    const Store small = xmlStore(key("A") + "<string>a</string>");
    // The two stores differ greatly in size, so a file written in place would at times be read cut
    // short or mixed.
    Store large;
    for (int i = 0; i < 2000; ++i) {
        large.emplace("key" + std::to_string(i), PropertyList(std::string(100, 'x')));
    }
    // The file has to exist before the reader starts, or a missing file would count as a bad read.
    Selection::writeIndex(small, file);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done) {
            try {
                auto read = Selection::readIndex(file);
                // Either complete store is fine, since the reader may come before or after any
                // rename.
                if (read != small && read != large) {
                    ++bad;
                }
            } catch (const std::exception&) {
                ++bad;
            }
        }
    });
    for (int i = 0; i < 50; ++i) {
        Selection::writeIndex(i % 2 ? small : large, file);
    }
    // The flag ends the reader's loop, and the join makes sure that it no longer uses the local
    // variables and that the count is final.
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}
