/*
 * Drives DownloadManager from start to end on the main executor and checks what a caller and an
 * observer see. One fixture plants wallpaper records in a local cloud engine and lets the manager
 * fetch them, with a fault injector counting calls and breaking chosen ones. A second fixture,
 * derived from it, swaps in a provider that suspends until the test resumes it, so cancellation,
 * refusal and progress can be placed at an exact point. A test starts a download, pumps the
 * executor until its task is done, then compares the outcome with the operation and the registry.
 * An id stays registered after success, so tests that reuse one call finish first.
 */
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Downloads/DownloadManager.hpp"

#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <new>

using namespace marivolt;
using namespace std::chrono_literals;
namespace cloud = platform::cloud;
namespace core = platform::core;
using Kind = CloudKitError::Kind;
using State = DownloadOperation::State;
using cloud::Record;
using cloud::RecordID;
using cloud::RecordPtr;
using cloud::Reference;

namespace {

// What a download ended with.
struct Outcome {
    // Set when the task returned; outcomeOf fills either this or the error, not both.
    std::optional<DownloadManager::Result> result;
    std::exception_ptr error;

    // An exception_ptr can't be inspected in place, so it is rethrown and caught by type. An
    // exception of another type gives none, just as success does; assertions therefore print
    // CloudKitError::describe(error) to tell them apart.
    std::optional<CloudKitError> cloudKitError() const {
        if (!error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error);
        } catch (const CloudKitError& mapped) {
            return mapped;
        } catch (...) {
        }
        return std::nullopt;
    }
    // Gives none for success as well as for a foreign exception, so comparing it with an expected
    // kind fails in both cases.
    std::optional<Kind> kind() const {
        auto mapped = cloudKitError();
        return mapped ? std::optional<Kind>(mapped->kind()) : std::nullopt;
    }
};

// Turns the exception that result() rethrows into data, so a test can examine a failure without
// its own try block. The task should be done by then; run waits for that before it calls this.
Outcome outcomeOf(const core::TaskHandle<DownloadManager::Result>& handle) {
    Outcome outcome;
    try {
        outcome.result = handle.result();
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

class DownloadManagerTests : public ::testing::Test {
public:
    // The settings are installed and the shared container dropped before CloudKitManager is built,
    // so that the engine works in this test's temporary folder and not in one left by an earlier
    // test.
    void SetUp() override {
        cloud::ContainerSettings settings;
        settings.folder = folder_.path() / "engine";
        // Delays the engine asks for through this hook return at once, so they add no time to a
        // test.
        settings.sleep = [](double) {};
        cloud::Container::setDefaultSettings(settings);
        cloud::Container::resetShared();
        cloudKit_ = std::make_unique<CloudKitManager>();
        // Filled with values that differ from a default-constructed context, so comparing a
        // result's context with this one also proves that the manager asked for it.
        context_.accountSession = {"iCloud.com.pelwarn.Marivolt", "tests", 3, "_localUser"};
        context_.identity = UserProfileIdentity{"iCloud.com.pelwarn.Marivolt", "tests", "_localUser"};
        // The count lets tests show how often the manager asks: once for a download that runs, not
        // at all for one refused because its id is registered.
        manager_ = std::make_unique<DownloadManager>(*cloudKit_, [this] {
            ++contextCalls_;
            return context_;
        });
    }
    // The manager was built on a reference to the CloudKitManager, so it goes first. The default
    // settings are put back because the current ones name a folder that disappears with the
    // fixture.
    void TearDown() override {
        manager_.reset();
        cloudKit_.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    cloud::Database& database() { return cloudKit_->database(); }
    cloud::FaultInjector& faults() { return cloudKit_->container().faults(); }

    // The stream is a temporary, closed at the end of its statement, so the bytes are on disk
    // before the path is handed out.
    std::filesystem::path writeFile(const std::string& name, const std::string& content) {
        auto path = folder_.path() / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // A wallpaper record with its thumbnail and asset records, and the optional three.
    struct Plant {
        // Also the prefix of the linked records' names: "w1" gives "w1-thumbnail", "w1-asset" and
        // so on.
        std::string id = "w1";
        std::string type = "Marivolt";
        bool optionals = true;
        // False still creates and links the thumbnail record but gives it no image, so the fetch
        // succeeds and the fault only shows when the payload is put together.
        bool thumbnailHasImage = true;
        bool largeThumbnailHasImage = true;
    };
    void plant(const Plant& plant) {
        std::vector<RecordPtr> records;
        auto wallpaper = Record::make(plant.type, RecordID(plant.id));
        // Makes one linked record and points the wallpaper's field at it. The file's content is
        // derived from the name, for example "preview bytes", so a test can tell which file ended
        // up in which payload member.
        auto add = [&](const std::string& type, const std::string& name, const char* field, const char* key,
                       bool withFile) {
            auto record = Record::make(type, RecordID(plant.id + "-" + name));
            if (withFile) {
                record->setValue(key, cloud::Asset(writeFile(plant.id + "-" + name, name + " bytes")));
            }
            wallpaper->setValue(field, Reference(record->recordID()));
            records.push_back(record);
        };
        add("Thumbnail", "thumbnail", "thumbnail", "image", plant.thumbnailHasImage);
        add("Asset", "asset", "asset", "resource", true);
        if (plant.optionals) {
            add("Thumbnail", "largeThumbnail", "largeThumbnail", "image", plant.largeThumbnailHasImage);
            add("Asset", "preview", "preview", "resource", true);
            add("Asset", "largePreview", "largePreview", "resource", true);
        }
        records.push_back(wallpaper);
        database().modifyRecords(records, {});
        faults().reset(); // count only the download's calls
    }

    // The id is captured by copy because the coroutine goes on after this function has returned
    // its handle. Progress values gather in reported_, which is not cleared between downloads of
    // one test.
    core::TaskHandle<DownloadManager::Result> start(const std::string& id, bool allowsScenes = false) {
        return core::spawnOnMain([this, id, allowsScenes]() -> core::Task<DownloadManager::Result> {
            co_return co_await manager_->download(id, allowsScenes,
                                                  [this](double value) { reported_.push_back(value); });
        });
    }
    // Pumps the main executor until the task is done, for at most ten seconds, then lets the
    // database go idle and runs what it queued on the main executor. Late callbacks have thus
    // landed before a test looks at counts or states.
    Outcome run(const core::TaskHandle<DownloadManager::Result>& handle) {
        auto& main = core::MainExecutor::shared();
        EXPECT_TRUE(main.runUntil([&] { return handle.isDone(); }, 10s));
        database().waitUntilIdle();
        main.runUntilIdle();
        return outcomeOf(handle);
    }
    Outcome download(const std::string& id, bool allowsScenes = false) {
        return run(start(id, allowsScenes));
    }
    void runUntil(const std::function<bool()>& condition) {
        EXPECT_TRUE(core::MainExecutor::shared().runUntil(condition, 10s));
    }

    // A file that can't be opened reads as empty, so comparing it with the expected bytes fails
    // rather than throws.
    static std::string contents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Declared first and so destroyed last, after the members that may still use files in it.
    platform::foundation::TemporaryDirectory folder_{"kit-downloads"};
    std::unique_ptr<CloudKitManager> cloudKit_;
    std::unique_ptr<DownloadManager> manager_;
    DownloadProfileContext context_;
    int contextCalls_ = 0;
    std::vector<double> reported_;
};

// Checks the names in both directions. The rejected texts include near misses in case ("Pending"),
// length ("complete") and trailing space ("failed "), so the match has to be exact.
TEST(DownloadOperationState, RawValuesAreTheNamesAndNothingElseReadsBack) {
    for (State state :
         {State::pending, State::downloading, State::completed, State::cancelled, State::failed}) {
        EXPECT_EQ(downloadStateFromString(toString(state)), state);
    }
    for (const char* text : {"", "Pending", "complete", "failed ", "unknown"}) {
        EXPECT_EQ(downloadStateFromString(text), std::nullopt) << text;
    }
    // Both are default-constructed with the same state, so it is the fresh identifier alone that
    // makes them unequal.
    DownloadOperation a, b;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == a);
    EXPECT_EQ(a.state(), State::pending);
    EXPECT_EQ(a.fractionCompleted(), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// The cloud download against the local engine.

TEST_F(DownloadManagerTests, AWholeWallpaperGivesEveryFileTheContextAndACompletedOperation) {
    plant({});
    auto outcome = download("w1");
    ASSERT_TRUE(outcome.result) << CloudKitError::describe(outcome.error);
    // These names refer into outcome, which stays alive to the end of the test, so the second
    // download below doesn't disturb them.
    const auto& [payload, context, operation] = *outcome.result;
    EXPECT_EQ(payload.record->recordID(), RecordID("w1"));
    EXPECT_EQ(contents(payload.thumbnailURL), "thumbnail bytes");
    EXPECT_EQ(contents(payload.assetURL), "asset bytes");
    ASSERT_TRUE(payload.largeThumbnailURL && payload.previewURL && payload.largePreviewURL);
    EXPECT_EQ(contents(*payload.largeThumbnailURL), "largeThumbnail bytes");
    EXPECT_EQ(contents(*payload.previewURL), "preview bytes");
    EXPECT_EQ(contents(*payload.largePreviewURL), "largePreview bytes");
    EXPECT_EQ(context, context_);
    EXPECT_EQ(contextCalls_, 1);
    EXPECT_EQ(operation->state(), State::completed);
    // Success leaves the operation registered; only finish takes it out, which is checked further
    // down.
    EXPECT_EQ(manager_->downloads().at("w1"), operation);
    ASSERT_FALSE(reported_.empty());
    EXPECT_TRUE(std::is_sorted(reported_.begin(), reported_.end()));
    EXPECT_EQ(reported_.back(), 1.0);
    EXPECT_EQ(operation->fractionCompleted(), reported_.back());
    // One record fetch, then one batch of five.
    EXPECT_EQ(faults().callCount(cloud::CallKind::fetch), 2);

    // The caller's files are its own: deleting them leaves the next download whole.
    manager_->finish("w1", operation);
    EXPECT_TRUE(manager_->downloads().empty());
    EXPECT_FALSE(operation->task());
    for (const auto& file : payload.files()) {
        std::filesystem::remove(file);
    }
    // Accepted because finish freed the id; while "w1" was registered, this call would have been
    // refused.
    auto again = download("w1");
    ASSERT_TRUE(again.result) << CloudKitError::describe(again.error);
    EXPECT_EQ(contents(again.result->payload.assetURL), "asset bytes");
    EXPECT_EQ(contents(*again.result->payload.largePreviewURL), "largePreview bytes");
}

// Runs a table of misfits, each under its own id. Required parts (thumbnail and asset) must end
// the download with an error, while a missing optional part only leaves its path empty in a
// payload that still completes.
TEST_F(DownloadManagerTests, RecordsAndReferencesThatDoNotFitFailTheDownload) {
    using Edit = std::function<void(DownloadManagerTests&, const std::string& id)>;
    struct Case {
        const char* title;
        Plant plant;
        Edit edit; // after planting
        bool allowsScenes = false;
        std::optional<Kind> error;  // none: succeeds
        int fetchCalls = -1;        // -1: not checked
        bool largeThumbnail = true; // whether the payload has one
        bool largePreview = true;
    };
    // Rewrites one field of the planted wallpaper, or removes it when no value is given. The
    // counters are reset afterwards so that reading and saving the record here can't be mistaken
    // for calls of the download.
    auto setField = [](const char* key, std::optional<cloud::FieldValue> value) -> Edit {
        return [key, value](DownloadManagerTests& t, const std::string& id) {
            auto record = t.database().record(RecordID(id));
            if (value) {
                record->setValue(key, *value);
            } else {
                record->removeValue(key);
            }
            t.database().save(*record);
            t.faults().reset();
        };
    };
    // Makes the server omit one linked record from its answer: for the ninth case, suffix
    // "thumbnail" names "w9-thumbnail".
    auto drop = [](const char* suffix) -> Edit {
        return [suffix](DownloadManagerTests& t, const std::string& id) {
            t.faults().dropRecord(RecordID(id + "-" + suffix));
        };
    };
    // The expected fetch count tells how far a download got. One means it ended at the wallpaper's
    // own record, through a wrong type, a bad reference or a failed fetch. Two means the linked
    // records were requested as well, so an invalidAsset error comes from what that batch
    // returned.
    const std::vector<Case> cases = {
        {"a scene with scenes allowed", {.type = "MarivoltScene"}, {}, true, std::nullopt, 2},
        {"a scene without scenes allowed", {.type = "MarivoltScene"}, {}, false, Kind::recordNotFound, 1},
        {"a record of another type", {.type = "Category"}, {}, true, Kind::recordNotFound, 1},
        {"no optional references: two records in one batch",
         {.optionals = false},
         {},
         false,
         std::nullopt,
         2,
         false,
         false},
        {"no thumbnail reference", {}, setField("thumbnail", std::nullopt), false, Kind::recordNotFound, 1},
        {"an asset field that is no reference",
         {},
         setField("asset", cloud::FieldValue("w1-asset")),
         false,
         Kind::recordNotFound,
         1},
        {"a thumbnail without its image", {.thumbnailHasImage = false}, {}, false, Kind::invalidAsset, 2},
        {"a large thumbnail without its image",
         {.largeThumbnailHasImage = false},
         {},
         false,
         std::nullopt,
         2,
         false},
        {"a thumbnail record the server leaves out", {}, drop("thumbnail"), false, Kind::invalidAsset, 2},
        {"an asset record the server leaves out", {}, drop("asset"), false, Kind::invalidAsset, 2},
        {"a large preview the server leaves out",
         {},
         drop("largePreview"),
         false,
         std::nullopt,
         2,
         true,
         false},
        {"an asset record that fails",
         {},
         [](DownloadManagerTests& t, const std::string& id) {
             // Fails this one record rather than the whole batch. The error's own kind has to come
             // through, not the invalidAsset that a record left out of the answer would give.
             t.faults().failRecord(RecordID(id + "-asset"), cloud::Error::Code::permissionFailure);
         },
         false,
         Kind::permissionDenied,
         2},
        {"a network failure of the record fetch",
         {},
         [](DownloadManagerTests& t, const std::string&) {
             // The next fetch is the one for the wallpaper itself, so the batch is never requested
             // and the count stays at one.
             t.faults().failNext(1, cloud::Error::Code::networkFailure, cloud::CallKind::fetch);
         },
         false,
         Kind::networkUnavailable,
         1},
    };
    int index = 0;
    // Copied, not referenced, because the plant's id is overwritten while the table is const.
    for (auto test : cases) {
        SCOPED_TRACE(test.title);
        // A new id per case keeps its records apart from those planted earlier, since the engine
        // is shared by the whole loop.
        test.plant.id = "w" + std::to_string(++index);
        const std::string& id = test.plant.id;
        plant(test.plant);
        if (test.edit) {
            test.edit(*this, id);
        }
        auto outcome = download(id, test.allowsScenes);
        if (test.fetchCalls >= 0) {
            EXPECT_EQ(faults().callCount(cloud::CallKind::fetch), test.fetchCalls);
        }
        faults().reset();
        if (test.error) {
            EXPECT_EQ(outcome.kind(), test.error) << CloudKitError::describe(outcome.error);
            // A failed download takes itself out of the registry; nobody has called finish here.
            EXPECT_TRUE(manager_->downloads().empty());
            continue;
        }
        ASSERT_TRUE(outcome.result) << CloudKitError::describe(outcome.error);
        const auto& payload = outcome.result->payload;
        EXPECT_EQ(payload.largeThumbnailURL.has_value(), test.largeThumbnail);
        // No case damages the preview itself, so its presence follows directly from whether the
        // optional records were planted.
        EXPECT_EQ(payload.previewURL.has_value(), test.plant.optionals);
        EXPECT_EQ(payload.largePreviewURL.has_value(), test.largePreview);
        EXPECT_EQ(outcome.result->operation->state(), State::completed);
        // Without this the completed operation would stay registered, and the next failing case
        // would find the registry not empty.
        manager_->finish(id, outcome.result->operation);
    }
    // A wallpaper the server does not have.
    EXPECT_EQ(download("missing").kind(), Kind::recordNotFound);
}

// Watches the registry from before the start, because a failed download is unregistered by the
// time it returns and its operation could no longer be looked up.
TEST_F(DownloadManagerTests, AFailedDownloadEndsFailedAndUnregistered) {
    plant({.thumbnailHasImage = false});
    std::vector<State> states;
    std::shared_ptr<DownloadOperation> seen;
    platform::reactive::AnyCancellable watch;
    auto subscription =
        manager_->downloadsPublisher().sink([&](const DownloadManager::Operations& operations) {
            // The registry publishes on later changes too, so the first operation found is kept.
            // Subscribing at registration catches the state while it is still pending, which is
            // why the expected list starts there and not at downloading.
            if (!seen && operations.count("w1")) {
                seen = operations.at("w1");
                watch = seen->statePublisher().sink([&](State state) { states.push_back(state); });
            }
        });
    auto outcome = download("w1");
    EXPECT_EQ(outcome.kind(), Kind::invalidAsset);
    ASSERT_TRUE(seen);
    EXPECT_EQ(states, (std::vector<State>{State::pending, State::downloading, State::failed}));
    EXPECT_FALSE(seen->task());
    EXPECT_TRUE(manager_->downloads().empty());
}

// ---------------------------------------------------------------------------------------------
// The registry, cancellation and progress, with a download provider the test holds.

class HeldDownloadTests : public DownloadManagerTests {
public:
    // The base has to run first, since it creates the manager whose provider is replaced here. The
    // provider stores the relay, suspends, and after being resumed runs the test's hook, then
    // throws the chosen error or returns a payload.
    void SetUp() override {
        DownloadManagerTests::SetUp();
        manager_->setDownloadProvider(
            [this](std::string id,
                   DownloadManager::Progress progress) -> core::Task<DownloadedMarivoltPayload> {
                ++providerCalls_;
                relay_ = progress;
                // Suspends the provider and leaves its continuation with the test; nothing goes on
                // until release resumes it.
                co_await core::withContinuation<void>(
                    [this](core::Continuation<void> continuation) { held_ = continuation; });
                // Runs after the provider was resumed but before it returns, which is the moment
                // to test a cancellation that comes too late to stop the provider's work.
                if (beforeReturn_) {
                    beforeReturn_();
                }
                if (failWith_) {
                    std::rethrow_exception(failWith_);
                }
                DownloadedMarivoltPayload payload;
                payload.record = Record::make("Marivolt", RecordID(id));
                // Fixed paths are enough, because the tests on this fixture check states, errors
                // and registration and don't open the files.
                payload.thumbnailURL = "/tmp/thumbnail";
                payload.assetURL = "/tmp/asset";
                co_return payload;
            });
    }
    // Starts a download and waits until the provider holds it.
    core::TaskHandle<DownloadManager::Result> startHeld(const std::string& id) {
        // The continuation of an earlier download would otherwise satisfy the wait at once, and
        // the test would go on before the new provider call was suspended.
        held_.reset();
        auto handle = start(id);
        runUntil([this] { return held_.has_value(); });
        return handle;
    }
    // Must follow startHeld, or another wait until held_ is set, because it resumes the stored
    // continuation without checking for one. A continuation is resumed once, so a new download
    // needs a new wait.
    Outcome release(const core::TaskHandle<DownloadManager::Result>& handle) {
        held_->resume();
        return run(handle);
    }

    int providerCalls_ = 0;
    DownloadManager::Progress relay_;
    std::optional<core::Continuation<void>> held_;
    // This hook and failWith_ stay in force for later downloads, so the tests that loop clear them
    // at the end of a round.
    std::function<void()> beforeReturn_;
    std::exception_ptr failWith_;
};

// Tries the same id twice: while the first download runs, and after it completed but before
// finish. Both times the newcomer must be refused and the registered operation left as it was.
TEST_F(HeldDownloadTests, ASecondDownloadOfARegisteredIdIsRefusedAndChangesNothing) {
    for (bool finishedFirst : {false, true}) {
        SCOPED_TRACE(finishedFirst ? "the first one completed, not finished" : "the first one running");
        auto first = startHeld("w1");
        if (finishedFirst) {
            ASSERT_TRUE(release(first).result);
        }
        auto registered = manager_->downloads().at("w1");
        const State before = registered->state();
        const int contexts = contextCalls_;
        // Uses download and not startHeld: a refused call never reaches the provider, so a wait
        // for its continuation would only time out.
        auto second = download("w1");
        auto error = second.cloudKitError();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::operationFailed);
        ASSERT_TRUE(error->cloudError());
        EXPECT_EQ(error->cloudError()->codeValue(), 20);
        EXPECT_TRUE(error->cloudError()->userInfo().empty());
        // The refusal comes before the profile context is asked for.
        EXPECT_EQ(contextCalls_, contexts);
        EXPECT_EQ(manager_->downloads().size(), 1u);
        EXPECT_EQ(manager_->downloads().at("w1"), registered);
        EXPECT_EQ(registered->state(), before);
        EXPECT_FALSE(registered->isCancellationRequested());
        // In the first round the original is still suspended; that it now completes shows the
        // refusal did not harm it.
        if (!finishedFirst) {
            ASSERT_TRUE(release(first).result);
        }
        manager_->finish("w1", registered);
    }
    // One provider call in each of the two rounds; the two refused downloads add none.
    EXPECT_EQ(providerCalls_, 2);
}

// Cancels by id or through the waiting task, both while the provider is suspended and once its
// payload is ready. Each way must give the same end, including the cancellation mark when only the
// waiting task was cancelled.
TEST_F(HeldDownloadTests, CancellationsEndTheDownloadCancelledAndUnregistered) {
    struct Case {
        const char* title;
        // What happens while the provider holds the download (handle: the waiting task).
        std::function<void(HeldDownloadTests&, const core::TaskHandle<DownloadManager::Result>&)> whileHeld;
        // What happens after the provider has its payload, before the waiting code resumes.
        std::function<void(HeldDownloadTests&, const core::TaskHandle<DownloadManager::Result>&)>
            beforeReturn;
    };
    const std::vector<Case> cases = {
        {"cancel(id:) while it runs", [](auto& t, auto&) { t.manager_->cancel("w1"); }, {}},
        {"cancel(id:) twice",
         [](auto& t, auto&) {
             t.manager_->cancel("w1");
             t.manager_->cancel("w1");
         },
         {}},
        {"the waiting task cancelled", [](auto&, auto& handle) { handle.cancel(); }, {}},
        {"cancel(id:) once the payload is there", {}, [](auto& t, auto&) { t.manager_->cancel("w1"); }},
        {"the waiting task cancelled once the payload is there",
         {},
         [](auto&, auto& handle) { handle.cancel(); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.title);
        auto handle = startHeld("w1");
        auto operation = manager_->downloads().at("w1");
        manager_->cancel("unknown"); // left alone
        EXPECT_FALSE(operation->isCancellationRequested());
        if (test.whileHeld) {
            test.whileHeld(*this, handle);
        }
        // The hook holds references to this round's handle and case, so it is cleared before the
        // round ends.
        beforeReturn_ = test.beforeReturn ? std::function<void()>([&] { test.beforeReturn(*this, handle); })
                                          : std::function<void()>();
        auto outcome = release(handle);
        EXPECT_EQ(outcome.kind(), Kind::cancelled) << CloudKitError::describe(outcome.error);
        EXPECT_EQ(operation->state(), State::cancelled);
        EXPECT_TRUE(operation->isCancellationRequested());
        EXPECT_FALSE(operation->task());
        EXPECT_TRUE(manager_->downloads().empty());
        beforeReturn_ = {};
    }
}

TEST_F(HeldDownloadTests, ADownloadThatOutlivesItsManagerEndsCancelledWithoutTouchingIt) {
    // The manager lives in storage the test overwrites once it is destroyed, so that a later
    // touch of it meets garbage rather than the stale fields of a freed object.
    alignas(DownloadManager) static unsigned char storage[sizeof(DownloadManager)];
    // A second manager with its own registry, built in place so that its memory can be overwritten
    // afterwards without being freed.
    auto* manager = new (storage) DownloadManager(*cloudKit_, [this] { return context_; });
    // Borrows the suspending provider from the fixture's manager. It captures the fixture and not
    // a manager, so it can still be resumed after this one is destroyed.
    manager->setDownloadProvider(manager_->downloadProvider());
    held_.reset();
    auto handle = core::spawnOnMain([manager]() -> core::Task<DownloadManager::Result> {
        co_return co_await manager->download("w1", false, {});
    });
    runUntil([this] { return held_.has_value(); });
    // Held as a shared pointer, so the operation can be examined once the manager and its registry
    // are gone.
    auto operation = manager->downloads().at("w1");
    manager->~DownloadManager();
    std::memset(storage, 0xA5, sizeof storage);

    auto outcome = release(handle);
    EXPECT_EQ(outcome.kind(), Kind::cancelled) << CloudKitError::describe(outcome.error);
    EXPECT_EQ(operation->state(), State::cancelled);
    EXPECT_FALSE(operation->task());
}

// A request to cancel does not decide the final state by itself: an error that maps to another
// kind, here quotaExceeded, ends the operation as failed even though cancel was called before.
TEST_F(HeldDownloadTests, AFailureAfterCancelIsStateFromItsMappedError) {
    struct Case {
        const char* title;
        std::exception_ptr error;
        Kind kind;
        State state;
    };
    const std::vector<Case> cases = {
        {"a failure that maps to cancelled", std::make_exception_ptr(core::CancellationError()),
         Kind::cancelled, State::cancelled},
        {"another failure", std::make_exception_ptr(CloudKitError(Kind::quotaExceeded)), Kind::quotaExceeded,
         State::failed},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.title);
        auto handle = startHeld("w1");
        auto operation = manager_->downloads().at("w1");
        manager_->cancel("w1");
        failWith_ = test.error;
        auto outcome = release(handle);
        EXPECT_EQ(outcome.kind(), test.kind);
        EXPECT_EQ(operation->state(), test.state);
        EXPECT_TRUE(manager_->downloads().empty());
        failWith_ = nullptr;
    }
}

TEST_F(HeldDownloadTests, ACompletedOperationCanStillBeCancelledAndTheCallerSeesIt) {
    auto outcome = release(startHeld("w1"));
    ASSERT_TRUE(outcome.result);
    auto operation = outcome.result->operation;
    // Gives true when checkCancellation returns and false when it throws. The coroutine may
    // capture by reference because this function waits for it before leaving.
    auto check = [&] {
        auto handle = core::spawnOnMain([&]() -> core::Task<bool> {
            co_await manager_->checkCancellation(operation);
            co_return true;
        });
        runUntil([&] { return handle.isDone(); });
        try {
            return handle.result();
        } catch (const CloudKitError& error) {
            EXPECT_EQ(error.kind(), Kind::cancelled);
            return false;
        }
    };
    EXPECT_TRUE(check());
    manager_->cancel("w1");
    EXPECT_EQ(operation->state(), State::cancelled);
    // After completion a cancel only changes the operation; it is this check that tells the
    // caller.
    EXPECT_FALSE(check());
    // The caller finishes it; it stays registered until then.
    EXPECT_EQ(manager_->downloads().at("w1"), operation);
    manager_->finish("w1", operation);
    EXPECT_TRUE(manager_->downloads().empty());
}

// Finish is given an operation that is not the one registered under the id. It must clear that
// stranger's task and leave the registered download, with its own task, running.
TEST_F(HeldDownloadTests, FinishingAnotherOperationOnlyClearsThatOperationsTask) {
    auto handle = startHeld("w1");
    auto registered = manager_->downloads().at("w1");
    DownloadOperation::DownloadTask unrelated = core::spawnOnMain(
        []() -> core::Task<DownloadedMarivoltPayload> { co_return DownloadedMarivoltPayload{}; });
    auto stranger = std::make_shared<DownloadOperation>();
    stranger->setTask(unrelated);
    manager_->finish("w1", stranger);
    EXPECT_FALSE(stranger->task());
    EXPECT_EQ(manager_->downloads().at("w1"), registered);
    EXPECT_TRUE(registered->task());
    ASSERT_TRUE(release(handle).result);
    EXPECT_EQ(manager_->downloads().at("w1"), registered);
}

TEST_F(HeldDownloadTests, TheFractionIsAbsentUntilTheFirstReportAndKeepsTheLastValue) {
    auto handle = startHeld("w1");
    auto operation = manager_->downloads().at("w1");
    EXPECT_EQ(operation->state(), State::downloading);
    EXPECT_EQ(operation->fractionCompleted(), std::nullopt);
    // Calls the stored relay as the provider would; the value reaches both the operation and the
    // caller's callback.
    relay_(0.25);
    EXPECT_EQ(operation->fractionCompleted(), 0.25);
    relay_(0.75);
    auto outcome = release(handle);
    // The task keeps its result, and that result holds the operation, so the handle has to go
    // before the weak pointer below can expire. The registry entry, the outcome and the local
    // pointer are the other owners released for it.
    handle = {};
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(operation->fractionCompleted(), 0.75); // never forced to 1
    EXPECT_EQ(reported_, (std::vector<double>{0.25, 0.75}));
    // The relay holds the operation weakly: once it is gone only the caller hears of it.
    manager_->finish("w1", operation);
    outcome.result.reset();
    std::weak_ptr<DownloadOperation> weak = operation;
    operation.reset();
    EXPECT_TRUE(weak.expired());
    relay_(0.9);
    EXPECT_EQ(reported_.back(), 0.9);
}

TEST_F(DownloadManagerTests, TheCloudFractionStaysAbsentUntilTheBatchReports) {
    plant({});
    std::vector<std::optional<double>> fractions;
    std::optional<platform::reactive::AnyCancellable> watch;
    auto subscription =
        manager_->downloadsPublisher().sink([&](const DownloadManager::Operations& operations) {
            // Subscribes once, on the first publication that contains the id. The current value
            // arrives on subscribing, which puts the empty fraction at the front of the list.
            if (operations.count("w1") && !watch) {
                watch = operations.at("w1")->fractionCompletedPublisher().sink(
                    [&](std::optional<double> value) { fractions.push_back(value); });
            }
        });
    auto outcome = download("w1");
    ASSERT_TRUE(outcome.result);
    ASSERT_GE(fractions.size(), 2u);
    EXPECT_EQ(fractions.front(), std::nullopt);
    // Every later value is one the batched fetch reported, the last one kept.
    std::vector<double> published;
    // Skips that first empty entry; from there on an empty value would mean the fraction had been
    // reset.
    for (std::size_t i = 1; i < fractions.size(); ++i) {
        ASSERT_TRUE(fractions[i]);
        published.push_back(*fractions[i]);
    }
    // The operation and the caller must see the same values in the same order, with none added or
    // dropped.
    EXPECT_EQ(published, reported_);
    EXPECT_EQ(outcome.result->operation->fractionCompleted(), 1.0);
}

} // namespace
