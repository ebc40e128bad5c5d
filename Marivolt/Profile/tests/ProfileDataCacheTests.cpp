/*
 * Checks how profile snapshots and avatars are stored, using real files in a temporary folder. The
 * fixture gives each test its own defaults file and caches folder, so nothing carries over between
 * tests. Values go in through the cache or, with storeRaw(), underneath it, and are read back
 * through the same cache, a second one over the same file, or Python's plistlib as an independent
 * reader.
 */
#include "Marivolt/Profile/ProfileDataCache.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace marivolt {
namespace {

namespace fd = platform::foundation;
namespace gr = platform::graphics;

// What python3's plistlib reads from the defaults file: `script` gets the file as sys.argv[1].
std::string readWithPlistlib(const std::filesystem::path& file, const std::string& script) {
    // The script is written beside the defaults file, so it goes away with the test's folder.
    const auto scriptFile = file.parent_path() / "read.py";
    fd::writeFileAtomically(scriptFile, fd::Data(std::vector<std::uint8_t>(script.begin(), script.end())));
    // Error output joins the normal output, so a Python traceback shows up in the failed
    // comparison instead of being lost.
    const std::string command = "python3 '" + scriptFile.string() + "' '" + file.string() + "' 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 512> buffer{};
        // fgets() returns at most 511 characters at a time; a longer line arrives in pieces that
        // are simply joined. If the pipe cannot be opened the result is empty.
        while (std::fgets(buffer.data(), buffer.size(), pipe))
            out += buffer.data();
        ::pclose(pipe);
    }
    return out;
}

// Squares of 8 pixels alternate between two colours: at x = 0, y = 0 red is 20 and blue 235, at x
// = 8, y = 0 the sum is 1, so red is 230 and blue 25. The tests tell pictures apart by their side
// length.
gr::Image checkerboard(int side) {
    gr::Image image(side, side, gr::PixelFormat::RGBA8);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            auto* pixel = image.mutableRow(y) + static_cast<std::size_t>(x) * 4;
            const std::uint8_t value = ((x / 8 + y / 8) % 2) ? 230 : 20;
            pixel[0] = value;
            pixel[1] = 100;
            pixel[2] = static_cast<std::uint8_t>(255 - value);
            pixel[3] = 255;
        }
    return image;
}

class ProfileDataCacheTests : public ::testing::Test {
protected:
    // The order of the members matters: the paths come from the folder, and the cache is built
    // from the defaults and the caches path. Destruction runs the other way, so the folder goes
    // last.
    fd::TemporaryDirectory folder{"profile-cache"};
    std::filesystem::path defaultsFile = folder.path() / "com.pelwarn.Marivolt.plist";
    fd::UserDefaults defaults{"com.pelwarn.Marivolt", defaultsFile};
    std::filesystem::path caches = folder.path() / "Caches";
    ProfileDataCache cache{defaults, caches};

    // Puts text under the cache's own key as data, the type the cache reads, without passing
    // through its encoder. This lets a test store JSON that a save would not write.
    void storeRaw(const std::string& userId, const std::string& json) {
        defaults.set(fd::PropertyList(fd::Data(std::vector<std::uint8_t>(json.begin(), json.end()))),
                     ProfileDataCache::key(userId));
    }
};

TEST_F(ProfileDataCacheTests, ASnapshotWithoutTextsSurvivesASaveAndARead) {
    CachedProfileData snapshot;
    snapshot.isPublic = true;
    snapshot.submissionCount = 2;
    // The counts all differ, so two fields swapped on the way to the file or back would be
    // noticed.
    snapshot.points = 217;
    snapshot.totalLikes = 6;
    snapshot.totalDownloads = 10;
    snapshot.libraryCount = 3;
    snapshot.favoritesCount = 4;
    cache.saveCachedProfileData(snapshot, "_abc123");
    EXPECT_EQ(cache.loadCachedProfileData("_abc123"), snapshot);

    // The stored value is the JSON object as data under the user's key, without the three texts.
    const auto out = readWithPlistlib(defaultsFile, R"(
import json, plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
print(sorted(d))
v = d['ProfileCache._abc123']
print(type(v).__name__, sorted(json.loads(v).items()))
)");
    // The single key shows that nothing else was written. True rather than 1 means isPublic is
    // stored as a JSON boolean, and the absent texts are left out instead of being written as
    // null.
    EXPECT_EQ(out, "['ProfileCache._abc123']\n"
                   "bytes [('favoritesCount', 4), ('isPublic', True), ('libraryCount', 3), ('points', 217), "
                   "('submissionCount', 2), ('totalDownloads', 10), ('totalLikes', 6)]\n");

    // A new instance over the same file (a restart) reads the same snapshot.
    fd::UserDefaults reopened{"com.pelwarn.Marivolt", defaultsFile};
    EXPECT_EQ(ProfileDataCache(reopened, caches).loadCachedProfileData("_abc123"), snapshot);
}

TEST_F(ProfileDataCacheTests, SnapshotsThatDoNotDecodeReadAsNone) {
    // Holds every required field but favoritesCount, so each object below differs from a valid one
    // in a single respect. The one named "not JSON" lacks its closing brace.
    const std::string complete = R"("isPublic":true,"submissionCount":1,"points":2,"totalLikes":3,)"
                                 R"("totalDownloads":4,"libraryCount":5)";
    const struct {
        const char* what;
        std::string json;
        bool decodes;
    } cases[] = {
        {"all seven and null texts", "{" + complete + R"(,"favoritesCount":6,"bio":null})", true},
        {"no favoritesCount", "{" + complete + "}", false},
        {"a real count", "{" + complete + R"(,"favoritesCount":6.5})", false},
        {"a text count", "{" + complete + R"(,"favoritesCount":"6"})", false},
        {"a number for the name", "{" + complete + R"(,"favoritesCount":6,"displayName":7})", false},
        {"not JSON", "{" + complete, false},
        {"an array", "[1,2]", false},
    };
    for (const auto& c : cases) {
        // Every case overwrites the same key, and the first one decodes, so a later case also
        // shows that the earlier good snapshot is not returned.
        storeRaw("user", c.json);
        EXPECT_EQ(cache.loadCachedProfileData("user").has_value(), c.decodes) << c.what;
    }
    // Here the stored value has the wrong property list type, a string instead of data, and the
    // last check uses a key that was not written at all.
    defaults.set(fd::PropertyList(std::string("not data")), ProfileDataCache::key("user"));
    EXPECT_FALSE(cache.loadCachedProfileData("user"));
    EXPECT_FALSE(cache.loadCachedProfileData("never-seen"));
}

TEST_F(ProfileDataCacheTests, UsersKeepSeparateSnapshotsAndAvatars) {
    CachedProfileData first;
    first.displayName = "Ada";
    first.bio = "Waves";
    first.website = "ada.example";
    first.points = 10;
    CachedProfileData second;
    second.displayName = "Bo";
    second.isPublic = true;
    second.points = 3000;
    cache.saveCachedProfileData(first, "_first");
    cache.saveCachedProfileData(second, "_second");
    EXPECT_EQ(cache.loadCachedProfileData("_first"), first);
    EXPECT_EQ(cache.loadCachedProfileData("_second"), second);

    // Different sizes make it visible if one user's picture were returned for the other.
    ASSERT_TRUE(cache.saveAvatar(checkerboard(32), "_first"));
    ASSERT_TRUE(cache.saveAvatar(checkerboard(48), "_second"));
    EXPECT_EQ(cache.avatarCacheURL("_first"), caches / "ProfileAvatars" / "_first.jpg");
    auto a = cache.loadAvatar("_first");
    auto b = cache.loadAvatar("_second");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->width(), 32);
    EXPECT_EQ(b->width(), 48);
    // The file is a JPEG, replaced whole by the next save.
    auto bytes = fd::readFile(*cache.avatarCacheURL("_first"));
    // The length is checked before indexing; FF D8 is the marker that starts every JPEG file.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.bytes()[0], 0xFF);
    EXPECT_EQ(bytes.bytes()[1], 0xD8);
    ASSERT_TRUE(cache.saveAvatar(checkerboard(16), "_first"));
    EXPECT_EQ(cache.loadAvatar("_first")->width(), 16);
    // Three saves for two users must leave two files: the third replaced the first user's picture,
    // and no temporary file stayed behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(caches / "ProfileAvatars"),
                            std::filesystem::directory_iterator()),
              2);
}

TEST_F(ProfileDataCacheTests, AnUnreadableAvatarFileIsNoPicture) {
    auto url = cache.avatarCacheURL("_user");
    ASSERT_TRUE(url);
    // First there is no file at all, then one that starts like a JPEG but breaks off after five
    // bytes; both read as no picture.
    EXPECT_FALSE(cache.loadAvatar("_user"));
    fd::writeFileAtomically(*url, fd::Data({0xFF, 0xD8, 0xFF, 0x00, 0x01}));
    EXPECT_FALSE(cache.loadAvatar("_user"));
}

TEST_F(ProfileDataCacheTests, AnUnsafeUserIdNamesNoFileButKeepsItsSnapshot) {
    // These ids would leave the avatar folder, name a subfolder or make no proper file name, so
    // avatars are refused. The snapshot is stored under a defaults key and not as a file name, so
    // it works with the same ids, even the empty one.
    for (const std::string userId : {"../escape", "a/b", "", ".", "..", "name with space"}) {
        SCOPED_TRACE(userId);
        EXPECT_FALSE(cache.avatarCacheURL(userId));
        EXPECT_FALSE(cache.saveAvatar(checkerboard(8), userId));
        EXPECT_FALSE(cache.loadAvatar(userId));
        CachedProfileData snapshot;
        snapshot.displayName = "x";
        snapshot.points = 5;
        cache.saveCachedProfileData(snapshot, userId);
        EXPECT_EQ(cache.loadCachedProfileData(userId), snapshot);
    }
    // Places where a file could have landed had the id been used as a path: "../escape" from the
    // avatar folder leads to the caches folder, and "a/b" would need a subfolder "a".
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "escape.jpg"));
    EXPECT_FALSE(std::filesystem::exists(caches / "escape.jpg"));
    EXPECT_FALSE(std::filesystem::exists(caches / "ProfileAvatars" / "a"));
}

} // namespace
} // namespace marivolt
