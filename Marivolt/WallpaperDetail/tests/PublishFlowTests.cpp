// The publishing flow against the real library, data store, submission service over the local
// cloud engine and the real preview encoder: what reaches the store and the overlay, the previews
// made only when missing, the failures in the banner and the overlay, and the form of another
// wallpaper and the previews of a wallpaper without identifier surviving the flow.
#include "PublishFixtures.hpp"

#include "MarivoltKit/Records/SubmissionRecord.hpp"

#include <sys/stat.h>

namespace marivolt::publishtest {
namespace {

using namespace std::chrono_literals;

// The width and height of a movie's video as ffprobe reads them.
std::string probedSize(const fs::path& movie) {
    return testing::runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=width,height", "-of", "csv=s=x:p=0", movie.string()})
        .value_or("<ffprobe failed>");
}

// The mean red and blue of a movie's first frame, from ffmpeg's raw RGB output of it at 8 x 8.
std::pair<int, int> firstFrameRedBlue(const fs::path& movie) {
    auto raw = testing::runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", movie.string(), "-frames:v",
                                 "1", "-vf", "scale=8:8", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (!raw || raw->size() < 8 * 8 * 3)
        return {-1, -1};
    long red = 0, blue = 0;
    for (std::size_t i = 0; i + 2 < raw->size(); i += 3) {
        red += static_cast<unsigned char>((*raw)[i]);
        blue += static_cast<unsigned char>((*raw)[i + 2]);
    }
    const long pixels = long(raw->size() / 3);
    return {int(red / pixels), int(blue / pixels)};
}

ino_t inode(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

using PublishFlowTest = PublishTest;

TEST_F(PublishFlowTest, WithBothPreviewsTheValuesAreStoredAndTheStatusesRunToTheirDismissal) {
    auto entity = video("FLOW-A", true);
    entity->setLinkTitle(std::string("Studio"));
    entity->setLinkURL(std::string("https://studio.example"));
    entity->setDetails(std::string("old description"));
    store_->context()->save();
    auto model = form(entity);
    model->editTitle("  Tide pools");
    model->category = MarivoltCategory(MarivoltCategory::moviesTv);
    model->editTagsCSV("sea, sky wave");
    model->editDetails("");
    model->editLinkTitle("");
    model->editLinkURL("");
    ASSERT_TRUE(model->canPublish());

    publish(*model);

    // Stored as the form held them: the title untrimmed, the empty description as "", the emptied
    // link fields as nil, the category by its identifier and the tags comma-joined.
    Library rereadLibrary(std::make_shared<DataStore>(DataStore::StorageOption::custom(storeFolder()), "Marivolt"),
                          [](const std::exception&) {});
    auto stored = rereadLibrary.fetchMarivolt("FLOW-A");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title(), "  Tide pools");
    EXPECT_EQ(stored->details(), std::optional<std::string>(""));
    EXPECT_EQ(stored->linkTitle(), std::nullopt);
    EXPECT_EQ(stored->linkURL(), std::nullopt);
    EXPECT_EQ(stored->categoryIdentifier(), "movies-tv");
    EXPECT_EQ(stored->tags(), "sea,sky,wave");

    // Straight from saving to the working status: no encoding, the previews as they were.
    EXPECT_EQ(readFile(smallPreview("FLOW-A")), "small preview");
    EXPECT_EQ(readFile(largePreview("FLOW-A")), "large preview");
    ASSERT_GE(statuses_.size(), 2u);
    ASSERT_TRUE(statuses_.front());
    EXPECT_EQ(*statuses_.front(), (StatusContent{"paperplane", 0.0f, "Publishing marivolt...", StatusStyle::info}));
    for (std::size_t i = 1; i + 1 < statuses_.size(); ++i) {
        ASSERT_TRUE(statuses_[i]);
        EXPECT_EQ(statuses_[i]->message, "Publishing marivolt...") << "only progress between working and the outcome";
        ASSERT_TRUE(statuses_[i]->progress);
        EXPECT_GE(*statuses_[i]->progress, 0.0f);
        EXPECT_LE(*statuses_[i]->progress, 1.0f);
    }
    ASSERT_TRUE(statuses_.back());
    EXPECT_EQ(*statuses_.back(),
              (StatusContent{"checkmark.circle.fill", std::nullopt, "Marivolt published successfully!", StatusStyle::success}));

    // The form closed itself; the submission is on the engine.
    EXPECT_EQ(services_.router->publishMarivolt.get(), nullptr);
    EXPECT_FALSE(model->isPublishing.get());
    EXPECT_EQ(model->errorMessage.get(), std::nullopt);
    auto sent = submissions();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].title(), "  Tide pools");
    EXPECT_EQ(sent[0].categoryIdentifier(), "movies-tv");
    EXPECT_EQ(sent[0].tags(), (std::vector<std::string>{"sea", "sky", "wave"}));

    // The outcome clears itself 2.5 s later on the overlay's clock.
    clock_.advance(testing::seconds(2.4));
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(services_.statusOverlay->content.get());
    clock_.advance(testing::seconds(0.1));
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(services_.statusOverlay->content.get());
}

TEST_F(PublishFlowTest, OnlyTheMissingLargePreviewIsEncodedFromZeroForANegativeThumbnailTime) {
    auto entity = video("FLOW-L", true);
    fs::remove(largePreview("FLOW-L"));
    entity->setThumbnailTimestamp(-2.0);
    store_->context()->save();
    auto model = form(entity);

    publish(*model);

    EXPECT_EQ(messages().back(), "Marivolt published successfully!") << model->errorMessage.get().value_or("");
    EXPECT_EQ(readFile(smallPreview("FLOW-L")), "small preview") << "the present small preview is left alone";
    ASSERT_TRUE(fs::exists(largePreview("FLOW-L")));
    EXPECT_EQ(probedSize(largePreview("FLOW-L")), "1920x1200\n");
    // The source is red for its first second: a preview from 0 s opens on red.
    const auto [red, blue] = firstFrameRedBlue(largePreview("FLOW-L"));
    EXPECT_GT(red, 150);
    EXPECT_LT(blue, 80);
}

TEST_F(PublishFlowTest, ASceneFailsAfterItsMetadataIsSavedAndTheFormStaysWithTheBanner) {
    auto entity = video("scene-FLOW", true, "shader");
    auto model = form(entity);
    model->editTitle("Nebula");

    publish(*model);

    EXPECT_EQ(model->errorMessage.get(), "Scenes can't be published yet.");
    EXPECT_FALSE(model->isPublishing.get());
    EXPECT_EQ(services_.router->publishMarivolt.get(), entity);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Publishing marivolt...",
                                                     "Publishing failed: Scenes can't be published yet."}));
    ASSERT_TRUE(statuses_.back());
    EXPECT_EQ(statuses_.back()->symbol, "xmark.circle.fill");
    EXPECT_EQ(statuses_.back()->style, StatusStyle::error);
    EXPECT_FALSE(statuses_.back()->progress);
    EXPECT_TRUE(services_.statusOverlay->hasPendingDismissal());

    Library reread(std::make_shared<DataStore>(DataStore::StorageOption::custom(storeFolder()), "Marivolt"),
                   [](const std::exception&) {});
    EXPECT_EQ(reread.fetchMarivolt("scene-FLOW")->title(), "Nebula") << "saved before the refusal";
    EXPECT_TRUE(submissions().empty());
}

TEST_F(PublishFlowTest, TheSameVideoTwiceFailsWithTheDuplicateAndPublishingAgainClearsTheBannerAtOnce) {
    auto first = video("FLOW-1", true);
    publish(*form(first));
    ASSERT_EQ(submissions().size(), 1u);

    auto second = video("FLOW-2", true);
    second->setChecksum(std::string("sum-FLOW-1"));
    store_->context()->save();
    auto model = form(second);
    publish(*model);
    EXPECT_EQ(model->errorMessage.get(), "This marivolt has already been submitted");
    EXPECT_EQ(services_.router->publishMarivolt.get(), second) << "the form stays open";
    EXPECT_EQ(messages().back(), "Publishing failed: This marivolt has already been submitted");

    // Again: the banner goes before the first suspension, then the whole flow runs anew.
    // Whether the flow ran is read as each banner change comes: a fast local engine can end the
    // whole flow before the executor is looked at again.
    std::vector<std::optional<std::string>> banner;
    std::vector<bool> publishingAtChange;
    auto watching = model->errorMessage.publisher().sink([&](const std::optional<std::string>& message) {
        banner.push_back(message);
        publishingAtChange.push_back(model->isPublishing.get());
    });
    auto handle = model->publish();
    core::MainExecutor::shared().runUntil([&] { return banner.size() >= 2; }, 10s);
    ASSERT_GE(banner.size(), 2u);
    EXPECT_EQ(banner[1], std::nullopt);
    EXPECT_TRUE(publishingAtChange[1]) << "the banner goes once the flow has started";
    wait(std::move(handle));
    EXPECT_EQ(banner.back(), "This marivolt has already been submitted");
    EXPECT_EQ(submissions().size(), 1u);
}

TEST_F(PublishFlowTest, ASecondStartWhileRunningAndAShutGateChangeNothing) {
    auto entity = video("FLOW-G", true);
    auto model = form(entity);
    model->editTitle("   ");
    publish(*model);
    EXPECT_TRUE(statuses_.empty());
    EXPECT_EQ(services_.router->publishMarivolt.get(), entity);
    Library reread(std::make_shared<DataStore>(DataStore::StorageOption::custom(storeFolder()), "Marivolt"),
                   [](const std::exception&) {});
    EXPECT_EQ(reread.fetchMarivolt("FLOW-G")->title(), "Title FLOW-G") << "nothing written";

    model->editTitle("Gate");
    auto running = model->publish();
    auto second = model->publish();
    wait(std::move(running));
    wait(std::move(second));
    EXPECT_EQ(submissions().size(), 1u);
    const auto shown = messages();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), std::string("Publishing marivolt...")), 1);
}

TEST_F(PublishFlowTest, ClosingDuringTheFlowKeepsItRunningAndAnotherWallpapersFormStaysOpen) {
    auto first = video("FLOW-C1", true);
    auto other = video("FLOW-C2", true);
    auto model = form(first);
    auto handle = model->publish();
    ASSERT_TRUE(core::MainExecutor::shared().runUntil(
        [&] { return !messages().empty() || handle.isDone(); }, 20s));
    ASSERT_FALSE(handle.isDone()) << "the submission is under way";
    // The user closes this form and opens the other wallpaper's.
    model->dismiss();
    EXPECT_EQ(services_.router->publishMarivolt.get(), nullptr);
    services_.router->publishMarivolt = other;
    wait(std::move(handle));

    EXPECT_EQ(messages().back(), "Marivolt published successfully!");
    EXPECT_EQ(services_.router->publishMarivolt.get(), other) << "the other form keeps what was typed in it";
    EXPECT_EQ(submissions().size(), 1u);
}

TEST_F(PublishFlowTest, AnIdentifierGivenByTheFlowIsSavedSoItsPreviewsAreReusedByTheNextAttempt) {
    auto entity = Marivolt::make(*store_->context());
    entity->setType(std::string("video"));
    entity->setAppVersion(std::string("3"));
    entity->setTitle(std::string("Fresh"));
    entity->setTags(std::string("sea,sky"));
    entity->setCategoryIdentifier(std::string("other"));
    entity->setRecordID(std::string("fresh-record"));
    store_->context()->save();
    auto model = form(entity);

    // The first attempt gives the wallpaper its identifier and fails: the movie is not there.
    publish(*model);
    ASSERT_TRUE(model->errorMessage.get());
    ASSERT_TRUE(entity->identifier());
    const std::string id = *entity->identifier();
    {
        Library reread(std::make_shared<DataStore>(DataStore::StorageOption::custom(storeFolder()), "Marivolt"),
                       [](const std::exception&) {});
        auto stored = reread.fetchMarivolt(id);
        ASSERT_TRUE(stored) << "the identifier reached the store";
    }

    // With the movie in place and still no checksum: both previews are made, then the refusal.
    fs::create_directories(assets());
    fs::copy_file(redThenBlueClip(folder_.path() / "clips"), assets() / (id + ".mov"));
    writeFile(thumbnails() / (id + ".heic"), "thumbnail");
    writeFile(thumbnails() / (id + "-large.heic"), "large thumbnail");
    publish(*model);
    EXPECT_EQ(model->errorMessage.get(), "Marivolt is missing checksum");
    ASSERT_TRUE(fs::exists(smallPreview(id)));
    ASSERT_TRUE(fs::exists(largePreview(id)));
    EXPECT_EQ(probedSize(smallPreview(id)), "640x400\n");
    const auto smallInode = inode(smallPreview(id));
    const auto largeInode = inode(largePreview(id));
    const auto largeTime = fs::last_write_time(largePreview(id));

    // The next attempt reuses them: same files, untouched, and the submission goes through.
    entity->setChecksum(std::string("sum-fresh"));
    store_->context()->save();
    publish(*model);
    EXPECT_EQ(model->errorMessage.get(), std::nullopt);
    EXPECT_EQ(inode(smallPreview(id)), smallInode);
    EXPECT_EQ(inode(largePreview(id)), largeInode);
    EXPECT_EQ(fs::last_write_time(largePreview(id)), largeTime);
    EXPECT_EQ(submissions().size(), 1u);
}

} // namespace
} // namespace marivolt::publishtest
