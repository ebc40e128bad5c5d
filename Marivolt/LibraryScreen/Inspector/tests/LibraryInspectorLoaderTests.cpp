/*
 * Runs the real loading task against the fixture's held services and checks what it leaves in the
 * load state and in the log. Most of the order is visible from outside: the thumbnail is settled
 * before the author is looked up, and a local item needs its catalog record before the author's
 * profile can be asked for. Tests that reuse one state for several items also show that a new load
 * clears the results of the last. Cancellation is tested by holding a call, cancelling the task
 * and only then answering.
 */
#include "Marivolt/LibraryScreen/Inspector/tests/InspectorFixture.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <unistd.h>

namespace marivolt::testing {
namespace {

class LibraryInspectorLoaderTest : public InspectorTest {};

TEST_F(LibraryInspectorLoaderTest, DefaultWallpaperLoadsPictureAndPreviewButNeverAnAuthor) {
    const std::string id = Library::defaultMarivoltIdentifier;
    auto entity = saved(id);
    // The entity has a catalog record on purpose: with one present, the lack of any record or
    // profile request must come from the default identifier.
    entity->setRecordID(std::string("catalog-default"));
    write(thumbnails() / (id + "-preview-large.mov"), "movie");
    auto state = std::make_shared<LibraryInspectorLoadState>();
    auto task = start(LibraryItem::local(entity), state);
    ASSERT_TRUE(finishes(task));
    EXPECT_TRUE(records.asked.empty());
    EXPECT_TRUE(profiles.asked.empty());
    ASSERT_TRUE(state->previewSource.get().has_value());
    EXPECT_EQ(state->previewSource.get()->logSummary(), "source=local file=" + id + "-preview-large.mov");
    // The test writes no .heic file, yet the log names one: the thumbnail's name follows from the
    // identifier, not from a file being found.
    EXPECT_EQ(countLogged("[LibraryInspector] taskComplete id=" + id + " thumbnail=" + id +
                          ".heic preview=source=local file=" + id + "-preview-large.mov author=nil"),
              1);
}

// Each case pairs the state of the file with whether the preview is offered and what the log says.
// Only a file that is both readable and longer than zero bytes is offered.
TEST_F(LibraryInspectorLoaderTest, LargePreviewMustBeReadableAndNotEmpty) {
    struct Case {
        const char* name;
        std::optional<std::string> bytes; // none: no file
        bool readable;
        bool offered;
        // The unreadable case still reports 5 bytes, since a file's size can be had without
        // permission to read its contents.
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, false, false, "readable=false bytes=0"},
        {"empty", std::string(), true, false, "readable=true bytes=0"},
        {"unreadable", std::string("movie"), false, false, "readable=false bytes=5"},
        {"good", std::string("movie"), true, true, "readable=true bytes=5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = thumbnails() / (std::string(c.name) + "-preview-large.mov");
        if (c.bytes) {
            write(file, *c.bytes);
            if (!c.readable) {
                fs::permissions(file, fs::perms::none);
            }
        }
        // Only the unreadable case can be skipped here; the missing file has no bytes entry and is
        // still tested.
        if (!c.readable && c.bytes && ::access(file.c_str(), R_OK) == 0) {
            continue; // privileged: permissions do not bind
        }
        auto state = std::make_shared<LibraryInspectorLoadState>();
        // The case name doubles as the identifier. Log entries pile up across the loop, so
        // distinct names are what keep the expected count at 1 in each round.
        auto task = start(LibraryItem::local(saved(std::string(c.name))), state);
        ASSERT_TRUE(finishes(task));
        EXPECT_EQ(state->previewSource.get().has_value(), c.offered);
        EXPECT_EQ(countLogged(std::string("[LibraryInspector] previewLocal id=") + c.name +
                              " largePreview=" + c.name + "-preview-large.mov " + c.logged),
                  1);
    }
}

// Three remote items are loaded one after another into the same state. The second leaves a preview
// source and an audition behind, so the third, which has neither, shows that a load starts by
// clearing them.
TEST_F(LibraryInspectorLoaderTest, RemoteItemPreviewChoiceAndAuditionOnlyFromTheLibrary) {
    // Only a preview: the cloud source is that record. Not in the library: no audition.
    auto onlyPreview = remoteRecord("R1");
    onlyPreview.setPreview(ref("R1-preview"));
    auto state = std::make_shared<LibraryInspectorLoadState>();
    ASSERT_TRUE(finishes(start(LibraryItem::remote(onlyPreview), state)));
    ASSERT_TRUE(state->previewSource.get().has_value());
    EXPECT_EQ(*state->previewSource.get(), PreviewSource::cloudKit(cloud::RecordID("R1-preview")));
    EXPECT_EQ(countLogged("[LibraryInspector] previewRemote id=R1 previewRecord=R1-preview"), 1);
    EXPECT_TRUE(auditions.empty());
    EXPECT_EQ(state->preparedPreview.get(), nullptr);

    // Both previews: the large one wins. Neither: "nil". A library copy with its video: audition.
    auto both = remoteRecord("R2");
    both.setPreview(ref("R2-small"));
    both.setLargePreview(ref("R2-large"));
    // The audition needs both halves: an entity in the library with the remote item's identifier,
    // and the video file in the assets folder.
    saved(std::string("R2"));
    write(assets() / "R2.mov", "video");
    ASSERT_TRUE(finishes(start(LibraryItem::remote(both), state)));
    EXPECT_EQ(*state->previewSource.get(), PreviewSource::cloudKit(cloud::RecordID("R2-large")));
    // The list covers the whole test, so this also confirms that the first item prepared nothing.
    EXPECT_EQ(auditions, std::vector<std::string>{"R2.mov"});
    ASSERT_NE(state->preparedPreview.get(), nullptr);

    ASSERT_TRUE(finishes(start(LibraryItem::remote(remoteRecord("R3")), state)));
    EXPECT_FALSE(state->previewSource.get().has_value());
    EXPECT_EQ(state->preparedPreview.get(), nullptr) << "a new item starts from nothing";
    EXPECT_EQ(countLogged("[LibraryInspector] previewRemote id=R3 previewRecord=nil"), 1);
}

// A missing video and a failing preparation are told apart. Without the file, preparation is not
// attempted and nothing is logged; with a file that cannot be prepared, one line carries the
// error's text. The task finishes in both cases, without a prepared preview.
TEST_F(LibraryInspectorLoaderTest, LocalItemWithoutItsVideoGetsNoAudition) {
    auto state = std::make_shared<LibraryInspectorLoadState>();
    ASSERT_TRUE(finishes(start(LibraryItem::local(saved(std::string("L1"))), state)));
    EXPECT_TRUE(auditions.empty());
    EXPECT_EQ(countLogged("original audition unavailable"), 0);

    write(assets() / "L2.mov", "video");
    auto failing = services();
    failing.prepareAudition = [](URL) -> core::Task<std::shared_ptr<PreparedWallpaperPreview>> {
        throw std::runtime_error("not a movie");
        // Never reached, but the co_return makes this lambda a coroutine, so the error travels
        // through the returned task instead of being thrown at the call itself.
        co_return nullptr;
    };
    // Spawned directly because start() builds its own services and would not use the failing one.
    // The fixture keeps no handle for this task, so the test waits for it itself.
    auto handle = core::spawnOnMain(
        LibraryInspectorLoader::run(LibraryItem::local(saved(std::string("L2"))), state, failing));
    ASSERT_TRUE(finishes(handle));
    EXPECT_EQ(state->preparedPreview.get(), nullptr);
    EXPECT_EQ(countLogged("[LibraryInspector] original audition unavailable id=L2: not a movie"), 1);
}

// Both tasks share one state, as in the inspector. A has a thumbnail to fetch and stops there; B
// has none and goes straight on to its author. A is then resumed after its cancellation, while B
// is still waiting, which is when a late write would do harm.
TEST_F(LibraryInspectorLoaderTest, FastSwitchNeverLetsTheFirstTaskWrite) {
    auto first = remoteRecord("A");
    first.setThumbnail(ref("A-thumb"));
    first.setAuthor(ref("_authorA"));
    auto second = remoteRecord("B");
    second.setAuthor(ref("_authorB"));
    // The file exists but cannot be decoded, so the check for a late write looks at the
    // thumbnail's URL and not at a picture.
    write(thumbnails() / "a.heic", "not an image");

    auto state = std::make_shared<LibraryInspectorLoadState>();
    auto a = start(LibraryItem::remote(first), state);
    settle();
    // A's author has not been asked for at this point, because the thumbnail comes first and is
    // still held.
    ASSERT_EQ(images.asked, std::vector<std::string>{"A-thumb"});
    // The screen switches: the keyed task of A is cancelled and B's starts.
    a.cancel();
    auto b = start(LibraryItem::remote(second), state);
    settle();
    ASSERT_EQ(profiles.asked, std::vector<std::string>{"_authorB"});
    // A's thumbnail arrives late: nothing of it is written.
    images.answer("A-thumb", URL::fileURL(thumbnails() / "a.heic"));
    ASSERT_TRUE(finishes(a));
    EXPECT_FALSE(state->thumbnailUrl.get().has_value());
    // The author's id is stored before the profile arrives, so B's id must already be here and
    // must survive A's resumption.
    EXPECT_EQ(state->authorUserId.get(), "_authorB");
    profiles.answer("_authorB", profile("_authorB", std::string("Bea"), true));
    ASSERT_TRUE(finishes(b));
    ASSERT_TRUE(state->authorProfile.get().has_value());
    EXPECT_EQ(state->authorProfile.get()->displayName(), "Bea");
    // A cancelled task ends without its completion line, so that line marks only loads that ran to
    // the end.
    EXPECT_EQ(countLogged("taskComplete id=A"), 0);
    EXPECT_EQ(countLogged("[LibraryInspector] taskComplete id=B thumbnail=nil preview=nil author=_authorB"),
              1);
    EXPECT_TRUE(profiles.asked.size() == 1) << "A never reached its author";
}

// Cancels at the last wait, after part of the result is already in the state. The author's id was
// written before the profile was asked for; the profile itself must not follow it.
TEST_F(LibraryInspectorLoaderTest, CancelledProfileFetchIsNotWritten) {
    auto entity = saved(std::string("L"));
    entity->setRecordID(std::string("catalog-L"));
    auto state = std::make_shared<LibraryInspectorLoadState>();
    auto task = start(LibraryItem::local(entity), state);
    settle();
    ASSERT_EQ(records.asked, std::vector<std::string>{"catalog-L"});
    auto record = cloud::Record::make("Marivolt", cloud::RecordID("catalog-L"));
    record->setValue("author", ref("_someone"));
    records.answer("catalog-L", record);
    settle();
    EXPECT_EQ(state->authorUserId.get(), "_someone");
    ASSERT_EQ(profiles.asked, std::vector<std::string>{"_someone"});
    // The order matters: the cancellation comes before the answer, so the task resumes with a
    // valid profile in hand and has to notice that it was cancelled.
    task.cancel();
    profiles.answer("_someone", profile("_someone", std::string("Late"), true));
    ASSERT_TRUE(finishes(task));
    EXPECT_FALSE(state->authorProfile.get().has_value());
    EXPECT_EQ(countLogged("taskComplete id=L"), 0);
}

// Two ways for the author lookup to yield nothing: a record of another type and a failed fetch.
// Both end the load normally, with no author id and no profile request.
TEST_F(LibraryInspectorLoaderTest, AuthorRecordThatIsNoWallpaperOrFailsGivesNoAuthor) {
    auto entity = saved(std::string("L"));
    entity->setRecordID(std::string("catalog-L"));
    auto state = std::make_shared<LibraryInspectorLoadState>();
    auto task = start(LibraryItem::local(entity), state);
    settle();
    // The record has the requested name and differs only in its type, so it is the type that rules
    // it out.
    records.answer("catalog-L", cloud::Record::make("Playlist", cloud::RecordID("catalog-L")));
    ASSERT_TRUE(finishes(task));
    EXPECT_FALSE(state->authorUserId.get().has_value());

    // The second load uses the same entity, so the record is requested again under the same name
    // and can now be made to fail.
    task = start(LibraryItem::local(entity), state);
    settle();
    records.fail("catalog-L", std::runtime_error("offline"));
    ASSERT_TRUE(finishes(task));
    EXPECT_FALSE(state->authorUserId.get().has_value());
    EXPECT_TRUE(profiles.asked.empty());
}

// The loader has to give the entity an identifier and use that one throughout. If each step made
// its own, the thumbnail, the preview file and the log lines would carry different names.
TEST_F(LibraryInspectorLoaderTest, EntityWithoutIdentifierUsesOneNewIdentifierForEveryFile) {
    auto entity = saved(std::nullopt);
    auto state = std::make_shared<LibraryInspectorLoadState>();
    ASSERT_TRUE(finishes(start(LibraryItem::local(entity), state)));
    // Read only after the task has finished, since the identifier is assigned during the load.
    const auto id = entity->identifier();
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(state->thumbnailUrl.get().has_value());
    EXPECT_EQ(state->thumbnailUrl.get()->lastPathComponent(), *id + ".heic");
    EXPECT_EQ(countLogged("[LibraryInspector] previewLocal id=" + *id + " largePreview=" + *id +
                          "-preview-large.mov"),
              1);
    EXPECT_EQ(countLogged("taskComplete id=" + *id + " thumbnail=" + *id + ".heic"), 1);
}

TEST_F(LibraryInspectorLoaderTest, ThumbnailFromTheMediaCacheOrFetched) {
    // A real picture in the cache is decoded; a fetch that yields nothing leaves both empty.
    platform::graphics::Image pixel(2, 2, platform::graphics::PixelFormat::RGBA8);
    const fs::path png = thumbnails() / "cached.png";
    const auto bytes = platform::graphics::encodePNG(pixel);
    // Built from a pair of iterators, so zero bytes inside the PNG do not cut the string short.
    write(png, std::string(bytes.begin(), bytes.end()));
    cachedImages["T-thumb"] = png.string();
    auto cachedRecord = remoteRecord("T");
    cachedRecord.setThumbnail(ref("T-thumb"));
    auto state = std::make_shared<LibraryInspectorLoadState>();
    ASSERT_TRUE(finishes(start(LibraryItem::remote(cachedRecord), state)));
    EXPECT_TRUE(images.asked.empty());
    ASSERT_NE(state->thumbnailImage.get(), nullptr);
    // The width matches the 2 × 2 picture made above, which shows that the cached file was really
    // decoded and not just named.
    EXPECT_EQ(state->thumbnailImage.get()->width(), 2);

    // This name is not in the cache map, so the lookup misses and the fetch is held. The state
    // still has the first item's picture from before, so the empty results below also show that it
    // was cleared.
    auto fetched = remoteRecord("F");
    fetched.setThumbnail(ref("F-thumb"));
    auto task = start(LibraryItem::remote(fetched), state);
    settle();
    images.answer("F-thumb", std::nullopt);
    ASSERT_TRUE(finishes(task));
    EXPECT_FALSE(state->thumbnailUrl.get().has_value());
    EXPECT_EQ(state->thumbnailImage.get(), nullptr);
}

} // namespace
} // namespace marivolt::testing
