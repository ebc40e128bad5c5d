/*
 * Checks the lowest layer of store access: replacing the file with a verified read-back, telling
 * missing, unreadable and readable files apart, and choosing the entry layout by OS version. The
 * write test lets a second writer step in between the write and the read-back and expects an error
 * for a changed size as well as for changed content. The version test changes an environment
 * variable of the whole process, so it has to put the earlier value back.
 */
#include "SystemWallpaperStoreTestSupport.hpp"

#include "MarivoltKit/SystemWallpaper/SystemFileWriter.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperStoreIndex.hpp"

#include <cstdlib>
#include <fstream>

using namespace store_support;
using marivolt::WallpaperManager;
using marivolt::WallpaperStoreIndex;

namespace {

class WallpaperStoreIndexTest : public StoreTest {};

// The read-back is compared with what was written: a store that another writer replaced (or that
// the file system kept short) is a failure, never "verified".
TEST_F(WallpaperStoreIndexTest, ReadBackMustBeWhatWasWritten) {
    const Dictionary root = WallpaperStoreIndex::defaultRoot();
    LogCapture log;
    // The return value is the number of bytes written; the cases below build their contents and
    // messages from it.
    const auto written = WallpaperStoreIndex::replace(root, store_, "writing");
    EXPECT_EQ(written, std::filesystem::file_size(store_));
    EXPECT_EQ(WallpaperStoreIndex::read(store_).root, PropertyList(root));

    // "other" is what the second writer leaves in the store. "short" has 5 bytes and is caught by
    // its size, while the row of x characters has exactly the written size, so a size check alone
    // would accept it.
    struct Case {
        const char* name;
        std::string other;
        std::string message;
    } cases[] = {
        {"shorter", "short", "reads back 5 bytes after " + std::to_string(written) + " bytes were written"},
        {"same size", std::string(written, 'x'),
         "does not read back as the " + std::to_string(written) + " bytes written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The callback runs after the new store is in place and before it is read back, which
            // is the gap where another writer could interfere.
            WallpaperStoreIndex::replace(root, store_, "writing", [&] {
                marivolt::SystemFileWriter::replace(store_, platform::foundation::Data::fromString(c.other));
            });
            ADD_FAILURE() << "no error";
        } catch (const WallpaperStoreIndex::VerificationError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // A serialiser error leaves the store as it was.
    const Dictionary unwritable{{"AllSpacesAndDisplays", std::string("bad\0text", 8)}};
    // The explicit length of 8 (3 letters, the zero character, 4 letters) keeps the zero inside
    // the string; built from the literal alone it would end at "bad". The serialiser must refuse
    // this value before the file is touched.
    EXPECT_THROW(WallpaperStoreIndex::replace(unwritable, store_, "writing"),
                 platform::foundation::PropertyListError);
    std::ifstream in(store_, std::ios::binary);
    // The file still holds what the last row of the table left there, so this check depends on
    // "same size" staying the last row.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(written, 'x'));
}

TEST_F(WallpaperStoreIndexTest, ReadStatuses) {
    // A missing file has a status of its own here, although a configuration snapshot reports both
    // cases as unreadable.
    EXPECT_EQ(WallpaperStoreIndex::read(store_).status, WallpaperStoreIndex::ReadResult::Status::missing);
    // Balanced tags, but a key without a value: the text parses as XML and still is not a valid
    // property list.
    writeRaw("<plist><dict><key>a</key></plist>");
    auto read = WallpaperStoreIndex::read(store_);
    EXPECT_EQ(read.status, WallpaperStoreIndex::ReadResult::Status::unreadable);
    EXPECT_FALSE(read.error.empty());
    writeData(platform::foundation::writePropertyList(PropertyList("text"),
                                                      platform::foundation::PropertyListFormat::XML));
    read = WallpaperStoreIndex::read(store_);
    EXPECT_TRUE(read.isReadable());
    // A root that is not a dictionary counts as readable and yields an empty dictionary, so
    // callers need no special case for it.
    EXPECT_EQ(read.rootDictionary(), Dictionary{});
}

// The layout follows the OS version setting, read at every entry the writers build.
TEST(WallpaperStoreIndexVersion, EntryTypeFollowsTheSetting) {
    const char* saved = std::getenv("MARIVOLT_OS_VERSION");
    // Copied into a string because setenv may invalidate the pointer from getenv. An empty
    // optional means the variable was not set, which differs from being set to empty text.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    // The switch is at major version 27: 26.4 gives a linked entry, 27 and above an individual
    // one. Text that is not a version falls back to the linked layout.
    struct Case {
        const char* setting;
        const char* type;
        std::set<std::string> keys;
    } cases[] = {
        {"26.4", "linked", {"Linked", "Type"}},
        {"27", "individual", {"Desktop", "Idle", "Type"}},
        {"27.0.1", "individual", {"Desktop", "Idle", "Type"}},
        {"30", "individual", {"Desktop", "Idle", "Type"}},
        {"not a version", "linked", {"Linked", "Type"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        ::setenv("MARIVOLT_OS_VERSION", c.setting, 1);
        const Dictionary entry = WallpaperManager::aerialEntry("A", platform::foundation::Date(1));
        EXPECT_EQ(*entry.at("Type").string(), c.type);
        std::set<std::string> keys;
        for (const auto& [key, value] : entry) {
            keys.insert(key);
        }
        // Comparing the full key set also catches keys of the other layout left in the entry.
        EXPECT_EQ(keys, c.keys);
    }
    // Failed EXPECT checks do not leave the test, so this restore runs after failing rows too.
    if (previous) {
        ::setenv("MARIVOLT_OS_VERSION", previous->c_str(), 1);
    } else {
        ::unsetenv("MARIVOLT_OS_VERSION");
    }
}

} // namespace
