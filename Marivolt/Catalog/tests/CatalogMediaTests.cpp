/*
 * Follows catalog images and previews from a cloud record to a file in the media folder, and from
 * there into the in-memory thumbnail cache. A request is answered from a usable cached file if
 * there is one; otherwise the record is fetched through a recording hook and its asset is written
 * to disk. The thumbnail store sits on top and reaches the manager through two counting hooks, so
 * the tests can tell a memory hit, a disk hit and a fetch apart by the counters. The manager has
 * to be made before the media folder's path is asked for, because that path is read from it. The
 * tests of cost, eviction and error mapping need no fixture.
 */
#include "CatalogManagerFixture.hpp"

#include "Marivolt/Catalog/MarivoltThumbnailStore.hpp"
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <fstream>

namespace marivolt::catalogtest {
namespace {

namespace fs = std::filesystem;
using platform::foundation::URL;

// Binary mode keeps the bytes as they are for comparison. A file that cannot be opened gives an
// empty string, so a comparison with expected bytes fails without an exception.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening a stream does not create folders, so the parents are made first. The temporary stream
// closes at the end of its statement, and the file is complete when the function returns.
void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Encodes a real PNG, so its header holds the given width and height and the thumbnail store can
// measure it without decoding.
std::string pngOf(int width, int height) {
    platform::graphics::Image image(width, height, platform::graphics::PixelFormat::RGBA8);
    auto bytes = platform::graphics::encodePNG(image);
    return {bytes.begin(), bytes.end()};
}

// The catalog manager over the real local engine, its media records fetched through a recording
// stand-in of the cloud manager's record call (which passes every call on to the engine).
class CatalogMediaTest : public CatalogManagerTest {
protected:
    // What one record request asked for. The tests use the number of entries as the number of
    // requests.
    struct Fetch {
        std::string recordName;
        CloudKitRequestPolicy policy;
    };

    std::shared_ptr<CatalogManager> makeMediaManager() {
        CatalogManager::Services services;
        services.database = &database();
        services.discoverV3Loader = feedLoader(folder_.path() / "Store");
        // The request is noted before it is passed on, so one that fails counts too. The name has
        // to be copied first, because the identifier is moved into the call after that.
        services.fetchMediaRecord = [this](cloud::RecordID id, CloudKitRequestPolicy policy) {
            fetches.push_back({id.recordName, policy});
            return record(database(), std::move(id), policy);
        };
        manager_ = CatalogManager::make(library_, nullptr, nullptr, services);
        // Start-up is finished before a test writes files or clears the log, so its own work does
        // not mix with what the test measures.
        settle();
        return manager_;
    }

    // Dereferences manager_, so makeMediaManager() has to run first.
    fs::path mediaFolder() const { return *manager_->cacheUrl().filePath(); }
    fs::path thumbnailsFolder() const { return *library_->thumbnailsUrl().filePath(); }

    // A media record with its asset under `field` (or no asset, when `bytes` is none).
    void saveMediaRecord(const std::string& name, const std::string& field, std::optional<std::string> bytes,
                         const std::string& type = "Thumbnail") {
        auto made = cloud::Record::make(type, cloud::RecordID(name));
        // None and an empty string are different cases: none saves a record without the asset
        // field, while an empty string saves an asset of 0 bytes. The upload file lies outside the
        // media folder, so a cache look-up cannot find it by chance.
        if (bytes) {
            auto file = folder_.path() / ("upload-" + name);
            write(file, *bytes);
            made->setValue(field, cloud::Asset(file));
        } else {
            // The record still exists and can be fetched; what is missing shows up when the asset
            // is read from it.
            made->setValue("title", std::string("no asset here"));
        }
        database().save(*made);
    }

    // The file name is the identifier, the suffix and the extension: "t1", "" and "heic" give
    // t1.heic, while "p2", "-preview" and "mov" give p2-preview.mov. The third argument is the
    // record's field that holds the asset.
    std::optional<URL> fetchImage(const std::string& identifier) {
        return runOnMain(manager_->fetchCatalogMedia(identifier, "", "image", "heic"));
    }
    // No URL becomes an empty path, so a failed look-up shows as a plain mismatch and an empty
    // optional is not dereferenced.
    static fs::path pathOf(const std::optional<URL>& url) { return url ? *url->filePath() : fs::path(); }

    std::vector<Fetch> fetches;
};

TEST_F(CatalogMediaTest, CachedImagesAreTheFirstUsableOfHeicPngAndJpg) {
    makeMediaManager();
    write(mediaFolder() / "a.heic", ""); // empty: counts as missing
    write(mediaFolder() / "a.png", "png bytes");
    write(mediaFolder() / "a.jpg", "jpg bytes");
    // The search passes over the empty a.heic and stops at a.png, so a.jpg is not reached although
    // it is usable too.
    EXPECT_EQ(pathOf(manager_->cachedImageURL("a")), mediaFolder() / "a.png");
    fs::create_directories(mediaFolder() / "b.heic"); // a folder is no file either
    write(mediaFolder() / "b.jpg", "jpg bytes");
    EXPECT_EQ(pathOf(manager_->cachedImageURL("b")), mediaFolder() / "b.jpg");
    EXPECT_FALSE(manager_->cachedImageURL("none"));

    write(mediaFolder() / "m-preview.mov", "");
    write(mediaFolder() / "m-preview-large.mov", "movie");
    // Previews follow the same rule: the plain preview exists with 0 bytes, so the large one is
    // taken.
    EXPECT_EQ(pathOf(manager_->cachedPreviewURL("m")), mediaFolder() / "m-preview-large.mov");
    EXPECT_TRUE(fetches.empty());
}

// An identifier crafted as a path must not make the application read any file of the user's:
// only the media folders' own files are taken.
TEST_F(CatalogMediaTest, AbsolutePathsAreTakenOnlyInsideTheMediaFolders) {
    makeMediaManager();
    write(thumbnailsFolder() / "w1.heic", "thumbnail");
    write(mediaFolder() / "c1.png", "catalog image");
    write(folder_.path() / "secret.txt", "the user's own file");
    // Both links have names inside the media folder but lead out of it. A check of the path's text
    // alone would accept them, so the look-up has to resolve links before it compares folders.
    fs::create_symlink(folder_.path() / "secret.txt", mediaFolder() / "link.png");
    fs::create_directory_symlink(folder_.path(), mediaFolder() / "escape");

    struct Case {
        std::string path;
        std::optional<fs::path> expected;
    };
    // One file from each media folder is accepted. The refused paths include a plain outside file,
    // a way out by "..", a file link, a path through a folder link, the media folder itself and a
    // name with no file behind it.
    const std::vector<Case> cases{
        {(thumbnailsFolder() / "w1.heic").string(), thumbnailsFolder() / "w1.heic"},
        {(mediaFolder() / "c1.png").string(), mediaFolder() / "c1.png"},
        {(folder_.path() / "secret.txt").string(), std::nullopt},
        {(mediaFolder() / ".." / ".." / "secret.txt").string(), std::nullopt},
        {(mediaFolder() / "link.png").string(), std::nullopt},
        {(mediaFolder() / "escape" / "secret.txt").string(), std::nullopt},
        {mediaFolder().string(), std::nullopt},
        {(mediaFolder() / "missing.png").string(), std::nullopt},
        {"/etc/passwd", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto found = manager_->cachedImageURL(c.path);
        // The look-up returns the resolved path. The expected one is resolved as well, or the
        // comparison would fail where the temporary folder is itself reached through a link.
        if (c.expected)
            EXPECT_EQ(pathOf(found), fs::weakly_canonical(*c.expected));
        else
            EXPECT_FALSE(found) << pathOf(found);
    }
}

TEST_F(CatalogMediaTest, UnsafeIdentifiersNameNoFileAndAreRefusedWithAWarning) {
    makeMediaManager();
    write(folder_.path() / "outside.png", "not a catalog file");
    // The values cover a path upwards, a separator, a leading dot, a length of 200 characters and
    // a space.
    for (const std::string& identifier :
         std::vector<std::string>{"../outside", "a/b", ".hidden", std::string(200, 'x'), "two words"}) {
        SCOPED_TRACE(identifier);
        EXPECT_FALSE(manager_->cachedImageURL(identifier));
        EXPECT_FALSE(manager_->cachedPreviewURL(identifier));
        // Cleared for each identifier and after the two look-ups, so the single warning counted
        // below comes from the fetch.
        clearLog();
        EXPECT_FALSE(fetchImage(identifier));
        EXPECT_EQ(logged("Failed to fetch catalog media " + identifier +
                         ": The media identifier is not a safe file name"),
                  1);
    }
    // The identifier is checked before a record is asked for, so none of the refused names reached
    // the cloud call.
    EXPECT_TRUE(fetches.empty());
}

TEST_F(CatalogMediaTest, PlaceholderAndEmptyIdentifiersAskNothingAndLogNothing) {
    makeMediaManager();
    clearLog();
    // These two values end the call as quietly as a cache hit would: no request and, unlike an
    // unsafe name, no warning.
    EXPECT_FALSE(fetchImage("placeholder"));
    EXPECT_FALSE(fetchImage(""));
    EXPECT_TRUE(fetches.empty());
    EXPECT_FALSE(loggedContaining("Failed to fetch catalog media"));
}

TEST_F(CatalogMediaTest, AFetchWritesTheAssetOnceAndCachedFilesNeedNoRequest) {
    makeMediaManager();
    const std::string image = pngOf(3, 2);
    saveMediaRecord("t1", "image", image);
    auto fetched = fetchImage("t1");
    // The extension comes from the caller, not from the content: the PNG bytes are stored
    // unchanged under a ".heic" name.
    EXPECT_EQ(pathOf(fetched), mediaFolder() / "t1.heic");
    EXPECT_EQ(contents(pathOf(fetched)), image);
    // An assertion that ends the test, because the next lines read the first entry.
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0].recordName, "t1");
    // The named policy and its two numbers are both checked, so a change of the constant itself
    // fails here too.
    EXPECT_EQ(fetches[0].policy, CloudKitRequestPolicy::transfer);
    EXPECT_EQ(fetches[0].policy, CloudKitRequestPolicy(30, 600));
    // Now cached: no second request.
    EXPECT_EQ(pathOf(fetchImage("t1")), mediaFolder() / "t1.heic");
    EXPECT_EQ(fetches.size(), 1u);

    // A preview answered by the large preview of a download, with no request.
    write(mediaFolder() / "p1-preview-large.mov", "large preview");
    EXPECT_EQ(pathOf(runOnMain(manager_->fetchCatalogMedia("p1", "-preview", "resource", "mov"))),
              mediaFolder() / "p1-preview-large.mov");
    // An image answered by a cached ".jpg".
    write(mediaFolder() / "j1.jpg", "jpeg");
    EXPECT_EQ(pathOf(fetchImage("j1")), mediaFolder() / "j1.jpg");
    EXPECT_EQ(fetches.size(), 1u);

    // A preview fetched from the asset record's "resource".
    saveMediaRecord("p2", "resource", "movie bytes", "Asset");
    // The field and the extension come from the call, so an "Asset" record works through the same
    // path as a "Thumbnail" one.
    EXPECT_EQ(contents(pathOf(runOnMain(manager_->fetchCatalogMedia("p2", "-preview", "resource", "mov")))),
              "movie bytes");
    EXPECT_TRUE(fs::exists(mediaFolder() / "p2-preview.mov"));
}

TEST_F(CatalogMediaTest, FailuresAreLoggedAsWarningsLeaveNothingAndAreTriedAgain) {
    makeMediaManager();
    struct Case {
        std::string identifier;
        std::optional<std::string> bytes; // none: the record has no asset; "-": no record at all
        std::string error;
    };
    // An empty error text means the exact wording is left open. The "-" entry saves no record, so
    // the request itself fails; the others fail once the record has arrived.
    for (const Case& c :
         std::vector<Case>{{"noasset", std::nullopt, "No image asset found in CloudKit record"},
                           {"empty", std::string(), ""},
                           {"missing", std::string("-"), ""}}) {
        SCOPED_TRACE(c.identifier);
        if (!c.bytes || *c.bytes != "-")
            saveMediaRecord(c.identifier, "image", c.bytes);
        clearLog();
        EXPECT_FALSE(fetchImage(c.identifier));
        const std::string prefix = "Failed to fetch catalog media " + c.identifier + ": ";
        // For a case with an empty text this expects 0 messages that consist of the bare prefix:
        // the warning has to give some reason. The next check makes sure that there is a warning.
        EXPECT_EQ(logged(prefix + c.error), c.error.empty() ? 0 : 1);
        EXPECT_TRUE(loggedContaining(prefix)) << "no warning";
        for (const auto& entry : sink_->entries()) {
            if (entry.message.find(prefix) != std::string::npos) {
                EXPECT_EQ(entry.type, LogType::error); // warnings are written at the error type
            }
        }
        // The whole folder can be checked because no case here succeeds. A leftover partial file
        // would later be taken for a cached image.
        EXPECT_TRUE(fs::is_empty(mediaFolder())) << "a failed fetch left a file";
    }
    // Nothing is remembered: the next call asks again.
    const auto before = fetches.size();
    EXPECT_FALSE(fetchImage("noasset"));
    EXPECT_EQ(fetches.size(), before + 1);
}

TEST_F(CatalogMediaTest, TwoSimultaneousRequestsMakeOneRecordFetchAndGetTheSameFile) {
    makeMediaManager();
    saveMediaRecord("shared", "image", pngOf(4, 4));
    // Both calls are started before the executor is run to their end, so the second meets the
    // first one's fetch still under way and has to join it.
    auto first = core::spawnOnMain(manager_->fetchCatalogMedia("shared", "", "image", "heic"));
    auto second = core::spawnOnMain(manager_->fetchCatalogMedia("shared", "", "image", "heic"));
    core::MainExecutor::shared().runUntil([&] { return first.isDone() && second.isDone(); },
                                          std::chrono::seconds(30));
    // Checked before result() is read, since the wait may also end at its 30 second limit with a
    // task unfinished.
    ASSERT_TRUE(first.isDone() && second.isDone());
    ASSERT_TRUE(first.result());
    EXPECT_EQ(first.result(), second.result());
    EXPECT_EQ(fetches.size(), 1u);
}

// The thumbnail store over a recording source that passes on to the catalog manager.
class ThumbnailStoreTest : public CatalogMediaTest {
protected:
    // The hooks below use manager_, so it has to exist before a store makes its first call.
    void SetUp() override { makeMediaManager(); }

    // The counters see just the store's own calls. A cache check that the manager makes inside
    // fetchCatalogMedia does not raise the look-up count.
    MarivoltThumbnailStore::Source recordingSource() {
        MarivoltThumbnailStore::Source source;
        source.cachedImageURL = [this](const std::string& identifier) {
            ++lookups;
            return manager_->cachedImageURL(identifier);
        };
        source.fetchImage = [this](std::string identifier) {
            ++imageFetches;
            return manager_->fetchCatalogMedia(std::move(identifier), "", "image", "heic");
        };
        return source;
    }

    int lookups = 0;
    int imageFetches = 0;
};

TEST_F(ThumbnailStoreTest, TwoCallsShareOneLoadWithOneLookupAndOneFetch) {
    saveMediaRecord("w1", "image", pngOf(30, 20));
    MarivoltThumbnailStore store(recordingSource());
    auto first = core::spawnOnMain(store.thumbnail("w1"));
    auto second = core::spawnOnMain(store.thumbnail("w1"));
    core::MainExecutor::shared().runUntil([&] { return first.isDone() && second.isDone(); },
                                          std::chrono::seconds(30));
    ASSERT_TRUE(first.isDone() && second.isDone());
    ASSERT_TRUE(first.result());
    EXPECT_EQ(first.result(), second.result());
    // One miss on disk leads to one fetch through the hook and one record request, although two
    // callers waited for the image.
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(imageFetches, 1);
    EXPECT_EQ(fetches.size(), 1u);
    // The entry for a running load is removed once it ends; otherwise later calls would join a
    // load that is over.
    EXPECT_FALSE(store.isLoading("w1"));

    // The image refers to the file: measured from its header, decoded only when drawn.
    auto image = first.result();
    EXPECT_EQ(image->file(), mediaFolder() / "w1.heic");
    EXPECT_FALSE(image->hasDecoded());
    // Four bytes for each pixel: 30 x 20 x 4 = 2400. The cost is known before anything is decoded,
    // so it comes from the size in the header.
    EXPECT_EQ(store.cache().totalCost(), 30u * 20u * 4u);
    ASSERT_TRUE(image->image());
    EXPECT_EQ(image->image()->width(), 30);

    // From memory now: no lookup.
    EXPECT_EQ(runOnMain(store.thumbnail("w1")), image);
    EXPECT_EQ(lookups, 1);
}

TEST_F(ThumbnailStoreTest, NothingFoundLeavesNoEntryAndIsTriedAgain) {
    MarivoltThumbnailStore store(recordingSource());
    // Each round must raise both counters by one. If a miss were remembered, the second round
    // would leave them at 1.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_FALSE(runOnMain(store.thumbnail("absent")));
        EXPECT_FALSE(store.cache().object("absent"));
        EXPECT_FALSE(store.isLoading("absent"));
        EXPECT_EQ(lookups, attempt);
        EXPECT_EQ(imageFetches, attempt);
    }
}

TEST_F(ThumbnailStoreTest, TheEmptyIdentifierLooksNothingUpAndAFileWithoutPixelsCostsOne) {
    MarivoltThumbnailStore store(recordingSource());
    EXPECT_FALSE(runOnMain(store.thumbnail("")));
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(imageFetches, 0);

    // No check that the file holds an image: it is cached, measured as nothing, at cost 1.
    write(mediaFolder() / "odd.heic", "not an image at all");
    auto image = runOnMain(store.thumbnail("odd"));
    ASSERT_TRUE(image);
    EXPECT_EQ(store.cache().totalCost(), 1u);
    EXPECT_FALSE(image->image());

    // Absolute paths go through the manager's look-up (inside the media folders only).
    write(thumbnailsFolder() / "lib.png", pngOf(2, 2));
    // The thumbnails folder belongs to the library, not to the catalog cache, yet the same look-up
    // accepts it.
    EXPECT_TRUE(runOnMain(store.thumbnail((thumbnailsFolder() / "lib.png").string())));
    write(folder_.path() / "elsewhere.png", pngOf(2, 2));
    EXPECT_FALSE(runOnMain(store.thumbnail((folder_.path() / "elsewhere.png").string())));
}

TEST(ThumbnailCost, FollowsPixelsThenPointsAtTheScreensScale) {
    using platform::graphics::Size;
    // Converting either value to an integer is undefined in C++, so the cost has to sort them out
    // before the conversion.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> pixels;
        Size points;
        double scale;
        std::size_t cost;
    };
    // A positive pixel count is multiplied by 4: 600 gives 2400. With 0 or none, the points are
    // scaled on both sides: 10 x 5 at scale 2 is 20 x 10 pixels, or 800. Sizes that are empty,
    // negative or not finite give 1, and so does 0.1 x 0.1, whose 0.04 would round down to
    // nothing. A cost of at least 1 keeps each entry visible to the cost limit.
    for (const Case& c : std::vector<Case>{{600.0, {0, 0}, 2, 2400},
                                           {0.0, {10, 5}, 2, 800},
                                           {std::nullopt, {10, 5}, 1, 200},
                                           {std::nullopt, {0, 0}, 2, 1},
                                           {std::nullopt, {nan, 5}, 2, 1},
                                           {std::nullopt, {10, inf}, 2, 1},
                                           {std::nullopt, {-1, 5}, 2, 1},
                                           {std::nullopt, {0.1, 0.1}, 1, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.points.width << "x" << c.points.height);
        EXPECT_EQ(MarivoltThumbnailStore::cost(c.pixels, c.points, c.scale), c.cost);
    }
}

TEST(ThumbnailMemoryCache, EvictsTheLeastRecentlyUsedByCountAndByCost) {
    ThumbnailMemoryCache<int> byCount(MarivoltThumbnailStore::kCountLimit,
                                      MarivoltThumbnailStore::kTotalCostLimit);
    // Fills the cache with exactly as many entries as it may hold, so the next insertion has to
    // push one out.
    for (int i = 0; i < 400; ++i)
        byCount.setObject(i, "k" + std::to_string(i), 1);
    // Reading counts as use. Without this line "k0" would be the oldest entry and would go in
    // place of "k1".
    EXPECT_TRUE(byCount.object("k0")); // now the most recently used
    byCount.setObject(400, "k400", 1);
    EXPECT_EQ(byCount.count(), 400u);
    EXPECT_TRUE(byCount.object("k0"));
    EXPECT_FALSE(byCount.object("k1"));
    EXPECT_TRUE(byCount.object("k400"));

    ThumbnailMemoryCache<int> byCost(MarivoltThumbnailStore::kCountLimit,
                                     MarivoltThumbnailStore::kTotalCostLimit);
    // 100 MiB, written as a shift. Two entries fit under the cost limit and a third does not,
    // while the count of 3 is far from its own limit.
    const std::size_t hundred = 100u << 20;
    byCost.setObject(1, "a", hundred);
    byCost.setObject(2, "b", hundred);
    EXPECT_TRUE(byCost.object("a"));
    byCost.setObject(3, "c", hundred); // 300 MiB: the least recently used ("b") goes
    EXPECT_FALSE(byCost.object("b"));
    EXPECT_EQ(byCost.totalCost(), 2 * hundred);
    // "a" falls from 100 MiB to 1 while "c" keeps its 100 MiB. Adding the new cost without taking
    // off the old one would leave the total too high and evict entries too early.
    byCost.setObject(4, "a", 1); // replacing an entry replaces its cost
    EXPECT_EQ(byCost.totalCost(), hundred + 1);
    // An entry dearer than the whole limit cannot be kept, and its insertion empties the cache of
    // "a" and "c" as well.
    byCost.setObject(5, "huge", MarivoltThumbnailStore::kTotalCostLimit + 1);
    EXPECT_FALSE(byCost.object("huge"));
    EXPECT_EQ(byCost.count(), 0u);
}

} // namespace
} // namespace marivolt::catalogtest

namespace marivolt::catalogtest {
namespace {

// What the application makes of the client engine's transfer failures (the download alert shows
// the mapped error's description).
TEST(CatalogMediaTransferErrors, MapToTheCloudErrorsTheScreensShow) {
    using Code = cloud::Error::Code;
    struct Case {
        cloud::Error error;
        CloudKitError::Kind kind;
        bool retryable;
        std::string shown;
    };
    // The first two errors are shown with a general text in place of their own. The full disk
    // keeps its message, because the user has to read what to do about it. Of the three, the lost
    // connection alone may be retried.
    std::vector<Case> cases{
        {cloud::Error(Code::networkFailure, "The connection to the record server was lost").withRetryAfter(1),
         CloudKitError::Kind::networkUnavailable, true, "Network connection is unavailable"},
        {cloud::Error(Code::assetFileModified,
                      "The downloaded asset x does not have the length of its record"),
         CloudKitError::Kind::invalidAsset, false, "Invalid asset or file"},
        {cloud::Error(Code::internalError,
                      "The disk is full: the asset x cannot be saved. Make space and try again."),
         CloudKitError::Kind::operationFailed, false, "The disk is full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.localizedDescription());
        // The mapping takes an exception pointer, as a catch block would have it, so the error is
        // wrapped without being thrown here.
        auto mapped = CloudKitError::from(std::make_exception_ptr(c.error));
        EXPECT_EQ(mapped.kind(), c.kind);
        EXPECT_EQ(mapped.isRetryable(), c.retryable);
        // Searched as a part, because the mapped description may carry more text around the
        // expected words.
        EXPECT_NE(std::string(mapped.what()).find(c.shown), std::string::npos) << mapped.what();
    }
}

} // namespace
} // namespace marivolt::catalogtest
