/*
 * Runs the cache manager on real files in a temporary folder for each test. The fixture writes
 * small library files and gives the manager a clock that reads the fixture's own time, so a test
 * ages files by moving that time instead of waiting. Constructing a manager already prunes the
 * folder, which is why the pruning test lists it right after the constructor. The naming tests
 * touch no files, and the last test calls the preparation step directly.
 */
#include "MarivoltWallpaper/Players/CacheManager.hpp"

#include "MarivoltKit/Video/VideoPlaybackPreparation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <unistd.h>

using namespace marivolt;
using namespace marivolt::wallpaper;
namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

// The process id and test name in the folder keep parallel runs apart. The other two paths are
// built from root, so root must stay declared before them.
struct CacheFixture : ::testing::Test {
    fs::path root =
        fs::temp_directory_path() / ("cache-tests-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path cacheDir = root / "cache";
    fs::path library = root / "library";
    system_clock::time_point now = system_clock::now();

    // A process id can come round again, so leftovers under the same name go first. The cache
    // folder is deliberately not created here, as making it is the manager's job.
    void SetUp() override {
        fs::remove_all(root);
        fs::create_directories(library);
    }
    void TearDown() override { fs::remove_all(root); }

    // Captures the fixture rather than a time, so changing `now` also moves time for a manager
    // that is already built.
    CacheManager::Clock clock() {
        return [this] { return now; };
    }
    // Writes a real file whose bytes contain the id, then an item pointing at it. The stream is a
    // temporary and closes at the end of its statement, so the bytes are on disk before anything
    // copies them. The id is moved from last, after the path and content have used it.
    PlaylistItem item(std::string id, std::optional<std::string> checksum = std::nullopt) {
        fs::path file = library / (id + ".mov");
        std::ofstream(file) << "movie bytes of " << id;
        PlaylistItem result;
        result.marivoltId = std::move(id);
        result.title = "Title";
        result.url = "file://" + file.string();
        result.checksum = std::move(checksum);
        return result;
    }
    // Directory order is unspecified, hence the sort. Iterating a missing folder throws, so an
    // empty result also proves that the folder exists.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(cacheDir)) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

} // namespace

TEST(CacheManagerNames, FileNameFromIdAndChecksum) {
    // Separators are dropped from the checksum and at most 16 characters of it are kept:
    // "ab-cd/ef" gives "abcdef", and the 19-character case loses its last three. If nothing is
    // left, the dash goes too.
    struct Case {
        std::optional<std::string> checksum;
        std::string expected;
    } cases[] = {
        {std::nullopt, "w1.mov"},
        {"", "w1.mov"},
        {"--//..", "w1.mov"},
        {"ab-cd/ef", "w1-abcdef.mov"},
        {"0123456789abcdefXYZ", "w1-0123456789abcdef.mov"},
    };
    for (const auto& c : cases) {
        PlaylistItem item;
        item.marivoltId = "w1";
        item.checksum = c.checksum;
        EXPECT_EQ(CacheManager::fileName(item), c.expected);
    }
}

// A match makes a file eligible for removal after an hour, so lower-case hex, a trailing extra
// extension or a mere "_temp_" in the name must not match.
TEST(CacheManagerNames, TemporaryNamesFollowTheExactPattern) {
    EXPECT_TRUE(CacheManager::isTemporaryFileName("w1-abc_temp_0A1B2C3D-4E5F-6789-ABCD-EF0123456789.mov"));
    EXPECT_FALSE(CacheManager::isTemporaryFileName("my_temp_wallpaper.mov"));
    EXPECT_FALSE(CacheManager::isTemporaryFileName("w1_temp_0a1b2c3d-4e5f-6789-abcd-ef0123456789.mov"));
    EXPECT_FALSE(CacheManager::isTemporaryFileName("w1_temp_0A1B2C3D-4E5F-6789-ABCD-EF0123456789.mov.part"));
}

TEST_F(CacheFixture, FirstUseCopiesThenReusesAndStampsLastUse) {
    CacheManager cache(cacheDir, clock());
    auto wallpaper = item("w1", "abc123");
    auto url = cache.cachedURL(wallpaper);
    EXPECT_EQ(url, cacheDir / "w1-abc123.mov");
    std::ifstream in(url);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "movie bytes of w1");
    EXPECT_EQ(names(), std::vector<std::string>{"w1-abc123.mov"}); // no temporary file left

    auto stamp = [&] { return fs::file_time_type::clock::to_sys(fs::last_write_time(url)); };
    // The tolerance absorbs rounding of file times, while the five-hour step below is far too
    // large to hide in it.
    EXPECT_LT(std::chrono::abs(stamp() - now), std::chrono::milliseconds(1));

    // Handing it out again does not copy (library file gone) and moves the last-use stamp.
    fs::remove(library / "w1.mov");
    now += std::chrono::hours(5);
    EXPECT_EQ(cache.cachedURL(wallpaper), url);
    EXPECT_LT(std::chrono::abs(stamp() - now), std::chrono::milliseconds(1));
}

TEST_F(CacheFixture, MissingLibraryFileIsAssetNotFound) {
    CacheManager cache(cacheDir, clock());
    auto wallpaper = item("w2");
    fs::remove(library / "w2.mov");
    try {
        cache.cachedURL(wallpaper);
        FAIL() << "expected CacheError";
    } catch (const CacheError& error) {
        EXPECT_EQ(error.kind(), CacheError::Kind::assetNotFound);
        EXPECT_EQ(std::string(error.what()), "Asset not found: " + (library / "w2.mov").string());
    }
}

TEST_F(CacheFixture, UnsafeIdsAreRefusedBeforeAnyPathIsBuilt) {
    CacheManager cache(cacheDir, clock());
    for (std::string id : {"../escape", "a/b", "..", ""}) {
        // The item has a valid source file, so the exception can only come from the id that
        // replaces "safe".
        PlaylistItem wallpaper = item("safe");
        wallpaper.marivoltId = id;
        EXPECT_THROW(cache.cachedURL(wallpaper), std::invalid_argument) << id;
    }
    // Joined to the cache folder, "../escape" would land here, one level up.
    EXPECT_FALSE(fs::exists(root / "escape.mov"));
    EXPECT_TRUE(names().empty());
}

TEST_F(CacheFixture, FolderThatCannotBeCreatedIsThrownNotFatal) {
    // A regular file in the path makes creating the folder fail. The constructor stands outside
    // the expectation, so it has to survive this and leave the error to the first use.
    std::ofstream(root / "blocker") << "a file where the folder should be";
    CacheManager cache(root / "blocker" / "cache", clock());
    EXPECT_THROW(cache.cachedURL(item("w3")), fs::filesystem_error);
}

TEST_F(CacheFixture, VanishedFolderIsRecreated) {
    CacheManager cache(cacheDir, clock());
    fs::remove_all(cacheDir);
    EXPECT_TRUE(fs::exists(cache.cachedURL(item("w4"))));
}

TEST_F(CacheFixture, CancelledCopyLeavesNoTemporaryFile) {
    CacheManager cache(cacheDir, clock());
    auto cancellation = std::make_shared<platform::core::CancellationState>();
    // Cancelled before the call, so the result does not depend on timing.
    cancellation->cancel();
    EXPECT_THROW(cache.cachedURL(item("w5"), cancellation), platform::core::CancellationError);
    EXPECT_TRUE(names().empty());
}

TEST_F(CacheFixture, PruneRemovesOldTemporariesAfterAnHourAndCopiesAfterThirtyDays) {
    fs::create_directories(cacheDir);
    std::string temp = "w7_temp_0A1B2C3D-4E5F-6789-ABCD-EF0123456789.mov";
    std::string lookalike = "my_temp_id.mov";
    for (const auto& name : {temp, lookalike, std::string("w8.mov")}) {
        std::ofstream(cacheDir / name) << "x";
    }
    fs::create_directories(cacheDir / "folder_temp_0A1B2C3D-4E5F-6789-ABCD-EF0123456789.mov");

    // The files carry real modification times, so the offset starts from the system clock. At 61
    // minutes only the true temporary is gone; the folder with a matching name stays.
    now = system_clock::now() + std::chrono::minutes(61);
    CacheManager afterAnHour(cacheDir, clock());
    EXPECT_EQ(names(), (std::vector<std::string>{"folder_temp_0A1B2C3D-4E5F-6789-ABCD-EF0123456789.mov",
                                                 lookalike, "w8.mov"}));

    now = system_clock::now() + std::chrono::hours(24 * 29);
    EXPECT_EQ(CacheManager(cacheDir, clock()).pruneStaleFiles(), 0);

    // One minute past the limit, the lookalike goes as an ordinary copy together with w8.mov.
    now = system_clock::now() + std::chrono::hours(24 * 30) + std::chrono::minutes(1);
    CacheManager afterThirtyDays(cacheDir, clock());
    EXPECT_EQ(names(), std::vector<std::string>{"folder_temp_0A1B2C3D-4E5F-6789-ABCD-EF0123456789.mov"});
}

TEST_F(CacheFixture, PreparationRefusesAnExistingDestination) {
    auto wallpaper = item("w9");
    fs::path dest = root / "dest.mov";
    std::ofstream(dest) << "keep";
    EXPECT_THROW(VideoPlaybackPreparation::prepare(library / "w9.mov", dest), fs::filesystem_error);
    VideoPlaybackPreparation::prepare(library / "w9.mov", root / "fresh.mov");
    EXPECT_EQ(fs::file_size(root / "fresh.mov"), fs::file_size(library / "w9.mov"));
}
