// The edit profile sheet's model against the real profile manager on the local cloud engine:
// the character limits, the website rules, the avatar choices (open panel, decode limits) and the
// ordered save with its failure and success paths, read back from the cloud record.
#include "Marivolt/Profile/Screen/EditProfileModel.hpp"
#include "MarivoltKit/Analytics/MarivoltAnalyticsSetup.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Profile/ProfileSyncOutbox.hpp"
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "Platform/analytics/AnalyticsClient.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Dialogs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

namespace marivolt {
namespace {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace fd = platform::foundation;
namespace graphics = platform::graphics;

// Keeps tracked events in arrival order and drops identify and user-id calls, so a test can tell
// from `events` alone whether something was reported and how often.
class RecordingClient final : public platform::analytics::AnalyticsClient {
public:
    void track(platform::analytics::TrackedEvent event) override { events.push_back(std::move(event)); }
    void identify(platform::foundation::Json) override {}
    void setUserId(std::optional<std::string>) override {}
    std::optional<std::string> userId() const override { return std::nullopt; }
    std::optional<std::string> deviceId() const override { return "device"; }
    // Adds each comparison as 0 or 1, so a type that was not tracked gives 0. The failing save
    // relies on that to show that no "profile_edited" went out.
    int count(const std::string& type) const {
        int n = 0;
        for (const auto& e : events)
            n += e.eventType == type;
        return n;
    }
    std::vector<platform::analytics::TrackedEvent> events;
};

// Answers dialogs without showing them. The completion runs before the call returns, so the tests
// can look at the model right after `pickAvatarImage` without running the executor.
class AnsweringPresenter final : public platform::ui::DialogPresenter {
public:
    void runAlert(const platform::ui::AlertRequest&, platform::ui::Window*, std::function<void(long)> completion) override {
        completion(platform::ui::ModalResponse::firstButton);
    }
    void runOpenPanel(const platform::ui::OpenPanelRequest& request, platform::ui::Window*,
                      std::function<void(std::vector<std::filesystem::path>)> completion) override {
        panels.push_back(request);
        // An unset `answer` becomes an empty list, which stands for a cancelled panel. A set one
        // becomes a list with one path.
        completion(answer ? std::vector<std::filesystem::path>{*answer} : std::vector<std::filesystem::path>{});
    }
    // Stays set until a test changes it, so a second pick in the same test gets the same file
    // again.
    std::optional<std::filesystem::path> answer;
    std::vector<platform::ui::OpenPanelRequest> panels;
};

// Only red varies between callers. The tests tell pictures apart by their width, not by their
// colour.
graphics::Image solid(int w, int h, std::uint8_t red) {
    graphics::Image image(w, h, graphics::PixelFormat::RGBA8);
    image.fill({red, 40, 90, 255});
    return image;
}

class EditProfileModelTests : public ::testing::Test {
protected:
    // Order matters here: the old shared container is dropped and the temporary folder is set as
    // the default before CloudKitManager is made. The availability check and the first profile
    // load then run to their end, because `openSheet` needs a published profile.
    EditProfileModelTests() {
        cloud::Container::resetShared();
        cloud::ContainerSettings settings;
        settings.folder = folder.path() / "cloud";
        // Waits that go through this hook return at once, so they cost the tests no real time.
        settings.sleep = [](double) {};
        cloud::Container::setDefaultSettings(settings);
        cloudManager = std::make_unique<CloudKitManager>();
        store = std::make_shared<LiveUserProfileCloudStore>(*cloudManager);
        outbox = std::make_shared<ProfileSyncOutbox>(defaults);
        manager = std::make_shared<ProfileManager>(store, outbox, false);
        manager->setAvatarFolder(folder.path());
        run([this]() -> core::Task<void> {
            co_await cloudManager->checkAvailability(1);
            co_await manager->currentProfile();
        });
        EXPECT_TRUE(manager->profile().has_value());
        // Hands out the fixture's own client whatever the argument, so events can be counted in
        // `client`. The lambda captures the fixture by pointer and must not be called once the
        // fixture is gone.
        pelwarn::Analytics::setClientFactory([this](auto) { return client; });
        pelwarn::Analytics::setup(std::make_shared<platform::analytics::AnalyticsConfiguration>("key"));
        MarivoltAnalyticsSetup::setIsEnabled(true);
        platform::ui::setDialogPresenter(presenter);
    }
    // Queued main-thread work is run first, while the members it may use still exist. After that
    // the process-wide state (presenter, analytics, shared container, default settings) is put
    // back, so that the next test does not inherit this one's objects or its deleted folder.
    ~EditProfileModelTests() override {
        core::MainExecutor::shared().runUntilIdle();
        platform::ui::setDialogPresenter(nullptr);
        pelwarn::Analytics::resetForTesting();
        MarivoltAnalyticsSetup::resetForTesting();
        manager.reset();
        cloud::Container::resetShared();
        cloud::Container::setDefaultSettings({});
    }

    // The body is moved into the spawned task instead of being called here: a coroutine lambda
    // reads its captures through the closure, which must outlive each suspension. On a timeout
    // ASSERT_TRUE leaves the function, so `result` is read only from a finished task.
    void run(std::function<core::Task<void>()> body) {
        auto handle = core::spawnOnMain(std::move(body));
        ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, std::chrono::seconds(10)));
        handle.result();
    }
    // Saves through the Save action and waits until the save has ended.
    void save() {
        // The wait works only because `isSavingProfile` is already true when `saveProfile`
        // returns; if it were set later, the loop would end before the save had begun. The
        // callback counts reload requests.
        model->saveProfile(manager, [this] { ++reloads; });
        ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return !model->isSavingProfile(); },
                                                           std::chrono::seconds(10)));
    }
    // Reads the record straight from the public database and not through the manager, so the
    // checks see what was stored and not what the manager holds in memory.
    cloud::RecordPtr stored() {
        return cloudManager->container().publicCloudDatabase().record(cloud::RecordID("profile-_localUser"));
    }
    std::string field(const char* key) {
        const auto record = stored();
        const auto* value = record->valueForKey(key);
        return value && value->string() ? *value->string() : std::string("<none>");
    }
    bool hasAvatar() { return stored()->valueForKey("avatarLarge") != nullptr; }
    std::filesystem::path writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        auto path = folder.path() / name;
        // Binary mode keeps the bytes unchanged on every platform. The stream is a temporary, so
        // the file is flushed and closed at the end of this statement, before the path is handed
        // to a reader.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // Opens the sheet on the profile as the manager publishes it.
    void openSheet(std::optional<graphics::Image> avatar = std::nullopt) { model->open(manager->profile(), avatar); }

    // Must stay the first member: `defaults` builds its path from it, and members are destroyed in
    // reverse order, so the folder outlives the objects that use it.
    fd::TemporaryDirectory folder{"edit-profile"};
    fd::UserDefaults defaults{"com.pelwarn.Marivolt", folder.path() / "defaults.plist"};
    std::unique_ptr<CloudKitManager> cloudManager;
    std::shared_ptr<LiveUserProfileCloudStore> store;
    std::shared_ptr<ProfileSyncOutbox> outbox;
    std::shared_ptr<ProfileManager> manager;
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
    std::shared_ptr<AnsweringPresenter> presenter = std::make_shared<AnsweringPresenter>();
    // Each test gets a new fixture and so a new model, but reopening the sheet within a test
    // reuses this one, with whatever state the previous save left.
    std::shared_ptr<EditProfileModel> model = std::make_shared<EditProfileModel>();
    int reloads = 0;
};

TEST(EditProfileLimitsTests, KeepTheFirstUserPerceivedCharacters) {
    struct Case {
        std::string typed;
        std::size_t limit;
        std::string kept;
        std::string counter;
    };
    // A family emoji (one character of seven code points) and e + combining acute count as one.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    // A plain e followed by the two UTF-8 bytes of the combining accent, so cutting by bytes or
    // code points would give a different result from cutting by characters.
    const std::string accented = "e\xCC\x81";
    // One emoji, one accented e and 18 letters. A limit of 16 therefore leaves room for 14
    // letters, a to n.
    const std::string twenty = family + accented + "abcdefghijklmnopqr"; // 20 characters
    const std::string sixty(60, 'x');
    const Case cases[] = {
        {"Ada", 16, "Ada", "3/16"},
        {twenty, 16, family + accented + "abcdefghijklmn", "16/16"},
        {sixty, 48, std::string(48, 'x'), "48/48"},
        {"", 16, "", "0/16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto kept = EditProfileModel::limited(c.typed, c.limit);
        EXPECT_EQ(kept, c.kept);
        // The counter is given the text already cut, so 20 typed characters read "16/16" and not
        // "20/16".
        EXPECT_EQ(EditProfileModel::counterText(kept, c.limit), c.counter);
    }
    // Written through the model (typed or pasted), the value is cut at once.
    EditProfileModel model;
    model.setDisplayName(twenty);
    EXPECT_EQ(model.displayName(), family + accented + "abcdefghijklmn");
    model.setBio(sixty);
    EXPECT_EQ(model.bio(), std::string(48, 'x'));
}

TEST(EditProfileLimitsTests, WebsiteNormalisation) {
    const std::pair<const char*, const char*> cases[] = {
        {"  example.com \n", "https://example.com"},
        {"http://example.com", "https://example.com"},
        {"http://example.com/?next=http://other", "https://example.com/?next=https://other"},
        {"https://example.com", "https://example.com"},
        {"://example.com", "https://example.com"},
        {"ftp://example.com", "ftp://example.com"},
        {"HTTP://example.com", "HTTP://example.com"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(EditProfileModel::normalizeWebsite(typed), stored) << typed;
}

TEST_F(EditProfileModelTests, SavesEveryFieldInOrderThenTracksClosesAndReloads) {
    openSheet();
    EXPECT_TRUE(model->isEditingProfile());
    model->setDisplayName("Ada Example");
    model->setBio("Paints with light");
    model->setWebsite(" example.com ");
    model->setPublic(false);
    save();
    EXPECT_FALSE(model->isEditingProfile());
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(client->count("profile_edited"), 1);
    EXPECT_EQ(field("displayName"), "Ada Example");
    EXPECT_EQ(field("bio"), "Paints with light");
    EXPECT_EQ(field("website"), "https://example.com");
    EXPECT_EQ(model->website(), " example.com "); // the field itself is left as typed
    auto record = stored();
    const auto* isPublic = record->valueForKey("public");
    ASSERT_NE(isPublic, nullptr);
    // A value that is not an integer counts as 1, so the check fails cleanly instead of
    // dereferencing null.
    EXPECT_EQ((isPublic->int64() ? *isPublic->int64() : 1), 0);

    // An empty website clears the stored one.
    openSheet();
    // White space alone normalises to an empty string, and the save then removes the address
    // stored by the first half of the test.
    model->setWebsite("   ");
    save();
    EXPECT_EQ(field("website"), "<none>");
}

TEST_F(EditProfileModelTests, AvatarRemovedPickedAndUntouched) {
    // Picking through the open panel: the panel asks for pictures with the sheet's message.
    const auto png = writeFile("avatar.png", graphics::encodePNG(solid(300, 200, 200)));
    openSheet();
    presenter->answer = png;
    model->pickAvatarImage();
    // Asserted, not just expected, because the next lines index `panels[0]`.
    ASSERT_EQ(presenter->panels.size(), 1u);
    EXPECT_EQ(presenter->panels[0].message, "Select an image for your avatar");
    EXPECT_FALSE(presenter->panels[0].allowsMultipleSelection);
    EXPECT_FALSE(presenter->panels[0].canChooseDirectories);
    ASSERT_TRUE(model->avatarImage());
    save();
    ASSERT_TRUE(hasAvatar());

    // Untouched: the picture copied in at opening is sent again (a new asset on the record).
    const auto before = stored()->valueForKey("avatarLarge")->asset()->fileURL;
    // Passes the model's current picture back in, as a screen that already shows the avatar would.
    // The file URL kept above is the only visible sign of a second upload, since the picture is
    // the same.
    openSheet(model->avatarImage());
    save();
    ASSERT_TRUE(hasAvatar());
    EXPECT_NE(stored()->valueForKey("avatarLarge")->asset()->fileURL, before);

    // Removed with the clear button: clearAvatar, no upload.
    openSheet(solid(10, 10, 1));
    // The preview given at opening is only something to remove. What has to disappear from the
    // record is the avatar stored by the earlier saves.
    model->removeAvatar();
    EXPECT_FALSE(model->avatarImage());
    EXPECT_TRUE(model->avatarCleared());
    save();
    EXPECT_FALSE(hasAvatar());

    // Removed, then a new picture picked: the new one is saved, the removal undone.
    openSheet(solid(10, 10, 1));
    model->removeAvatar();
    model->pickAvatarImage();
    EXPECT_FALSE(model->avatarCleared());
    ASSERT_TRUE(model->avatarImage());
    // 300 is the width of avatar.png, which the presenter still answers with. The previous step
    // left no stored avatar, so finding one after this save proves a new upload.
    EXPECT_EQ(model->avatarImage()->width(), 300);
    save();
    EXPECT_TRUE(hasAvatar());
}

TEST_F(EditProfileModelTests, APictureThatCannotBeUsedLeavesThePreviewAndSaysWhy) {
    // The width of 20 identifies this preview in the checks below: as long as it reads 20, no
    // rejected file has replaced it.
    const auto original = solid(20, 20, 7);
    openSheet(original);
    // Cancelled panel: nothing changes, nothing is said.
    presenter->answer.reset();
    model->pickAvatarImage();
    ASSERT_TRUE(model->avatarImage());
    EXPECT_EQ(model->avatarImage()->width(), 20);
    EXPECT_TRUE(model->avatarProblem().empty());

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    auto png = graphics::encodePNG(solid(40, 40, 9));
    auto truncated = png;
    // Half the file still begins with a valid PNG signature, so it passes for a picture until the
    // decoder runs out of data.
    truncated.resize(truncated.size() / 2);
    // A PNG header claiming 30000 × 30000 pixels: refused before any pixel is decoded.
    auto huge = png;
    // Writes a 32-bit number with the highest byte first, as PNG stores it: 30000 is 0x7530 and
    // becomes 00 00 75 30.
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            huge[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
    };
    // In a PNG, 8 signature bytes, a 4-byte length and a 4-byte chunk type come first, so the
    // width starts at byte 16 and the height at byte 20. At four bytes a pixel, the claimed size
    // would need about 3.6 GB.
    put(16, 30000);
    put(20, 30000);
    const Case cases[] = {{"text.png", {'h', 'e', 'l', 'l', 'o'}}, {"broken.png", truncated}, {"huge.png", huge}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presenter->answer = writeFile(c.name, c.bytes);
        model->pickAvatarImage();
        ASSERT_TRUE(model->avatarImage());
        EXPECT_EQ(model->avatarImage()->width(), 20);
        EXPECT_FALSE(model->avatarProblem().empty());
    }
    // A good picture afterwards clears the note.
    presenter->answer = writeFile("good.png", png);
    model->pickAvatarImage();
    EXPECT_EQ(model->avatarImage()->width(), 40);
    EXPECT_TRUE(model->avatarProblem().empty());
}

TEST_F(EditProfileModelTests, AFailingWebsiteStepKeepsTheEarlierStepsAndTheSheetOpen) {
    openSheet();
    model->setDisplayName("Before Fail");
    model->setBio("Saved bio");
    model->setWebsite("example.org");
    model->setPublic(false);
    auto& faults = cloudManager->container().faults();
    // Taken as a baseline, because creating the profile may already have written to the database.
    const int modifies = faults.callCount(cloud::CallKind::modify);
    // The name and the biography reach the server; then every further write fails. The failure is
    // planted before the save starts: the steps run on without waiting for the test.
    faults.failAfter(2, 100, cloud::Error::Code::permissionFailure, cloud::CallKind::modify);
    // The failure is reported on standard output, so that stream is redirected. `saveProfile` is
    // called directly here, since the assertion inside `save` could not restore the stream.
    std::ostringstream captured;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    model->saveProfile(manager, [this] { ++reloads; });
    const bool finished =
        core::MainExecutor::shared().runUntil([&] { return !model->isSavingProfile(); }, std::chrono::seconds(10));
    // Put back before any assertion can leave the test; otherwise `std::cout` would go on writing
    // into a destroyed buffer.
    std::cout.rdbuf(old);
    ASSERT_TRUE(finished);
    // Two writes that succeed and one that fails. A fourth would mean that the save had gone on to
    // the visibility step after the website failed.
    EXPECT_EQ(faults.callCount(cloud::CallKind::modify), modifies + 3);
    faults.reset();
    EXPECT_NE(captured.str().find("Failed to save profile: "), std::string::npos) << captured.str();
    EXPECT_TRUE(model->isEditingProfile());
    EXPECT_FALSE(model->isSavingProfile()); // Save enabled again
    EXPECT_EQ(model->displayName(), "Before Fail");
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(client->count("profile_edited"), 0);
    EXPECT_EQ(field("displayName"), "Before Fail");
    EXPECT_EQ(field("bio"), "Saved bio");
    EXPECT_EQ(field("website"), "<none>");
    auto record = stored();
    const auto* isPublic = record->valueForKey("public");
    // An absent value counts as public, so this holds whether the key was never written or is
    // still 1. Only a stored 0 would show that the visibility step ran.
    EXPECT_TRUE(!isPublic || (isPublic->int64() ? *isPublic->int64() : 1) == 1);

    // Save again: this time everything goes through.
    save();
    // The sheet was not reopened: the second save uses the fields the model kept after the
    // failure.
    EXPECT_FALSE(model->isEditingProfile());
    EXPECT_EQ(field("website"), "https://example.org");
    EXPECT_EQ(reloads, 1);
}

} // namespace
} // namespace marivolt
