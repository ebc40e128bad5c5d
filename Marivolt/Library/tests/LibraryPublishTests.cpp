// Publishing a wallpaper the user made, against the local cloud engine: the refusals in their
// order, the duplicate check before the files are looked at, the submission record and a whole
// submission with its six records.
#include "LibraryEditFixtures.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Profile/SubmissionService.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/cloud/Predicate.hpp"
#include "Platform/cloud/Record.hpp"

#include <mutex>
#include <regex>

namespace marivolt::testing {
namespace {

namespace cloud = platform::cloud;
namespace core = platform::core;
using namespace std::chrono_literals;

// Gives each test its own cloud engine in the temporary folder, with a manager and a submission
// service on top. Tests drive the asynchronous code by pumping the main executor from the test
// thread, and then look at the engine's call log and records.
class LibraryPublishTest : public LibraryEditTest {
protected:
    LibraryPublishTest() {
        cloud::ContainerSettings settings;
        settings.folder = temporary_ / "engine";
        settings.accountStatus = cloud::AccountStatus::available;
        // Waits that the engine takes through this hook return at once, so they cost the tests no
        // time.
        settings.sleep = [](double) {};
        // The defaults must be in place before the shared container is dropped and the manager is
        // made, or the manager would work on a container with other settings.
        cloud::Container::setDefaultSettings(settings);
        cloud::Container::resetShared();
        manager_ = std::make_unique<CloudKitManager>();
        run([this]() -> core::Task<void> { co_await manager_->checkAvailability(1); });
        service_ = std::make_unique<SubmissionService>(*manager_);
        // The availability check above may have left calls in the log; the tests expect to find
        // only their own.
        faults().reset();
    }
    ~LibraryPublishTest() override {
        // The service was built on a reference to the manager, so it goes first. The container
        // follows, and the default settings are put back for whatever test comes next.
        service_.reset();
        manager_.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    cloud::FaultInjector& faults() { return manager_->container().faults(); }

    // Runs the task on the main executor; its failure's text, "" on success.
    template <class Body> std::string run(Body body) {
        // Nothing runs until the executor is pumped below. Blocking here until the task is done,
        // for at most 10 seconds, is also what lets callers pass lambdas that capture their locals
        // by reference.
        auto handle = core::spawnOnMain(std::move(body));
        auto& main = core::MainExecutor::shared();
        EXPECT_TRUE(main.runUntil([&] { return handle.isDone(); }, 10s));
        main.runUntilIdle();
        try {
            // Rethrows what the task threw, which becomes the returned text.
            handle.result();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    std::string publish(const std::shared_ptr<Marivolt>& marivolt, std::vector<double>* progress = nullptr) {
        // Shared with the callback by value, so the mutex lives as long as any copy of the
        // callback does. It guards the vector in case progress is reported from another thread.
        auto mutex = std::make_shared<std::mutex>();
        std::function<void(double)> onProgress = [progress, mutex](double value) {
            std::lock_guard lock(*mutex);
            if (progress) {
                progress->push_back(value);
            }
        };
        auto outcome =
            run([&]() -> core::Task<void> { co_await library_->publish(marivolt, *service_, onProgress); });
        // Lets the database finish outstanding work, so that a test can read records and the call
        // log straight after publishing.
        manager_->database().waitUntilIdle();
        return outcome;
    }
    // Does its own pumping because run reduces a failure to its text, while the kind is needed
    // here. A publish that succeeds or fails in another way gives false.
    bool isDuplicate(const std::shared_ptr<Marivolt>& marivolt) {
        try {
            auto handle = core::spawnOnMain([&]() -> core::Task<void> {
                co_await library_->publish(marivolt, *service_, [](double) {});
            });
            core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 10s);
            handle.result();
        } catch (const CloudKitError& error) {
            return error.kind() == CloudKitError::Kind::duplicateRecord;
        } catch (const std::exception&) {
        }
        return false;
    }

    // A video of the current format with its checksum and all five files.
    std::shared_ptr<Marivolt> made(const std::string& id) {
        // Everything publishing asks for is filled in, so a test spoils just the one thing it is
        // about. The checksum is "sum-" plus the id, which lets a test plant a matching
        // submission.
        auto entity = add(id, "video");
        entity->setAppVersion(std::string("3"));
        entity->setVersion(4);
        entity->setChecksum(std::string("sum-") + id);
        entity->setTags(std::string("sea,sky"));
        store_->context()->save();
        write(assets() / (id + ".mov"), "video bytes");
        // Each file holds "file" and its own suffix, so the content read back from the cloud tells
        // which of the four was uploaded.
        for (const char* suffix : {".heic", "-large.heic", "-preview.mov", "-preview-large.mov"})
            write(thumbnails() / (id + suffix), std::string("file") + suffix);
        return entity;
    }

    std::unique_ptr<CloudKitManager> manager_;
    std::unique_ptr<SubmissionService> service_;
};

TEST_F(LibraryPublishTest, RefusalsComeInTheirOrderBeforeAnythingIsAsked) {
    struct Case {
        const char* name;
        std::optional<std::string> type, appVersion, checksum;
        std::string message;
    };
    const std::string oldFormat =
        "This Marivolt is using an old format and cannot be published. Recreate it and try again.";
    // The rows with several faults fix the order. The first lacks format and checksum but hears
    // about scenes, so the kind is checked first; format 2 without checksum hears about the
    // format, so that precedes the checksum. The format has to be "3" exactly, as "3.0" is
    // refused.
    const std::vector<Case> cases = {
        {"a scene without checksum or format", "shader", std::nullopt, std::nullopt,
         "Scenes can't be published yet."},
        {"an unsupported kind", "fescene", "3", "sum", "Scenes can't be published yet."},
        {"format 2 without checksum", "video", "2", std::nullopt, oldFormat},
        {"no format", std::nullopt, std::nullopt, "sum", oldFormat},
        {"format 3.0", "video", "3.0", "sum", oldFormat},
        {"no checksum", "video", "3", std::nullopt, "Marivolt is missing checksum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entity = made("PUB-R");
        entity->setType(c.type);
        entity->setAppVersion(c.appVersion);
        entity->setChecksum(c.checksum);
        EXPECT_EQ(publish(entity), c.message);
        // No cloud call at all was logged, so these refusals are decided from the entity alone.
        EXPECT_TRUE(faults().callLog().empty());
        // The next row makes an entry with the same id, so this one is removed and the removal
        // saved.
        store_->context()->deleteObject(entity);
        store_->context()->save();
    }
}

TEST_F(LibraryPublishTest, TheDuplicateCheckRunsBeforeTheFilesAreLookedAt) {
    auto entity = made("PUB-D");
    fs::remove(thumbnails() / "PUB-D-preview.mov");

    // Somebody submitted the same video: the duplicate is what the user hears, missing file or not.
    auto planted = cloud::Record::make("Submission", cloud::RecordID("earlier"));
    planted->setValue("checksum", "sum-PUB-D");
    manager_->database().save(*planted);
    // Planting the record made calls of its own; clearing them leaves only those of the publish.
    faults().reset();
    EXPECT_TRUE(isDuplicate(entity));
    EXPECT_GE(faults().callCount(cloud::CallKind::query), 1);
    manager_->database().deleteRecord(cloud::RecordID("earlier"));

    // Nobody did: the check passes and the missing preview is named.
    faults().reset();
    EXPECT_EQ(publish(entity),
              "Preview file does not exist at " + (thumbnails() / "PUB-D-preview.mov").string());
    // One query may be enough to find a duplicate, but a check that finds none takes at least two.
    // With no modify call, nothing was submitted before the missing file was noticed.
    EXPECT_GE(faults().callCount(cloud::CallKind::query), 2);
    EXPECT_EQ(faults().callCount(cloud::CallKind::modify), 0);
}

TEST_F(LibraryPublishTest, TheSubmissionRecordCarriesTheWallpapersFacts) {
    // Uses add instead of made, so category, details, checksum and author are left unset and their
    // fallbacks show: "other", two empty strings and no author.
    auto entity = add("PUB-S", "video");
    entity->setVersion(4);
    entity->setTitle(std::string("Tide"));
    entity->setTags(std::string("sea,sky"));
    // An empty link must arrive as no link at all, while the link title is still carried over.
    entity->setLinkURL(std::string(""));
    entity->setLinkTitle(std::string("Studio"));
    entity->setWidth(3840);
    entity->setDuration(12.5);
    SubmissionRecord record = Library::submissionRecord(*entity);
    // The record name is a fresh uppercase UUID and not the wallpaper's id, so two records made
    // from one wallpaper differ, as the last line of this test checks.
    EXPECT_TRUE(std::regex_match(record.recordID().recordName,
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_EQ(record.recordID().zoneID, cloud::ZoneID());
    // One more than the entity's version, 4 + 1.
    EXPECT_EQ(record.version(), 5);
    EXPECT_EQ(record.status(), "pending");
    EXPECT_EQ(record.categoryIdentifier(), "other");
    EXPECT_EQ(record.tags(), (std::vector<std::string>{"sea", "sky"}));
    EXPECT_EQ(record.title(), "Tide");
    EXPECT_EQ(record.details(), "");
    EXPECT_EQ(record.type(), "video");
    EXPECT_EQ(record.appVersion(), "3");
    EXPECT_EQ(record.checksum(), "");
    EXPECT_EQ(record.width(), 3840);
    EXPECT_EQ(record.duration(), 12.5);
    EXPECT_FALSE(record.linkURL());
    EXPECT_EQ(record.linkTitle(), "Studio");
    EXPECT_FALSE(record.author());

    struct Tags {
        std::optional<std::string> text;
        std::vector<std::string> tags;
    };
    // The text is split at commas and nothing else: spaces stay, and empty pieces are kept, so
    // "a,,b," gives four tags. An empty text gives one empty tag, a missing text gives none.
    for (const auto& c : std::vector<Tags>{
             {"", {""}}, {std::nullopt, {}}, {" a , b", {" a ", " b"}}, {"a,,b,", {"a", "", "b", ""}}}) {
        entity->setTags(c.text);
        EXPECT_EQ(Library::submissionRecord(*entity).tags(), c.tags) << c.text.value_or("<none>");
    }
    entity->setCategoryIdentifier(std::string("anime"));
    EXPECT_EQ(Library::submissionRecord(*entity).categoryIdentifier(), "anime");
    EXPECT_NE(Library::submissionRecord(*entity).recordID(), record.recordID());
}

TEST_F(LibraryPublishTest, APublishedWallpaperReachesTheServiceWithItsFiveFiles) {
    auto entity = made("PUB-OK");
    std::vector<double> progress;
    ASSERT_EQ(publish(entity, &progress), "");
    ASSERT_FALSE(progress.empty());
    // Only the final value is fixed; the steps in between are left open.
    EXPECT_EQ(progress.back(), 1.0);

    std::vector<cloud::RecordPtr> submissions;
    const auto found =
        manager_->database().records(cloud::Query("Submission", cloud::Predicate::truePredicate()));
    // A match can come without a record, so those are passed over before counting.
    for (const auto& [id, result] : found.matchResults)
        if (result.record)
            submissions.push_back(result.record);
    ASSERT_EQ(submissions.size(), 1u);
    SubmissionRecord sent(submissions[0]);
    EXPECT_EQ(sent.version(), 5);
    EXPECT_EQ(sent.status(), "pending");
    EXPECT_EQ(sent.checksum(), "sum-PUB-OK");
    EXPECT_EQ(sent.tags(), (std::vector<std::string>{"sea", "sky"}));
    // The submission holds a reference to a record of its own for the preview, and the file is the
    // asset in that record's resource field. The content proves that the small preview was sent,
    // not the large one.
    ASSERT_TRUE(sent.preview());
    auto preview = manager_->database().record(sent.preview()->recordID);
    ASSERT_TRUE(preview->valueForKey("resource") && preview->valueForKey("resource")->asset());
    EXPECT_EQ(read(preview->valueForKey("resource")->asset()->fileURL), "file-preview.mov");

    // The same video a second time is a duplicate now.
    EXPECT_TRUE(isDuplicate(entity));
}

} // namespace
} // namespace marivolt::testing
