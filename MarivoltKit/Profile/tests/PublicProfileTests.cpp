/*
 * Checks how ProfileManager reads profiles: the signed-in user's own, other users', and the avatar
 * images inside them. Apart from the avatar test, the tests plant and load the own profile in a
 * WriteHarness, start a fetch as a task handle, and take its value or error through the harness.
 * Reading the own name replaces the published profile and raises its revision, while reading
 * another name returns a record and leaves both alone. Records with a chosen creator are built by
 * hand and put into the harness's store, since the creator decides whether a record counts as that
 * user's profile.
 */
#include "ProfileWriteHarness.hpp"

#include "Platform/graphics/ImageEncoder.hpp"

#include <fstream>
#include <gtest/gtest.h>

using namespace marivolt;
using namespace profiletest;
using cloud::Record;
using cloud::RecordID;
namespace graphics = platform::graphics;
namespace fs = std::filesystem;

namespace {

// The name is captured by value because the task can outlive this call; the harness is captured by
// reference, so it has to outlive the handle.
core::TaskHandle<UserProfileRecord> fetchOther(WriteHarness& h, std::string user) {
    return h.start<UserProfileRecord>(
        [&h, user]() -> core::Task<UserProfileRecord> { co_return co_await h.manager->fetchProfile(user); });
}

// Goes through profile(user), which also serves the signed-in user by reloading and publishing,
// where fetchOther calls fetchProfile(user) directly.
core::TaskHandle<UserProfileRecord> profileOf(WriteHarness& h, std::string user) {
    return h.start<UserProfileRecord>(
        [&h, user]() -> core::Task<UserProfileRecord> { co_return co_await h.manager->profile(user); });
}

// A record under "profile-<user>" as some other server would hand it back.
cloud::RecordPtr forged(const std::string& user, std::optional<std::string> creator,
                        std::optional<std::string> userReference) {
    auto record = Record::make("UserProfile", RecordID("profile-" + user));
    // Without a reference the key stays unset, which is a different case from a reference to the
    // wrong user.
    if (userReference)
        record->setValue("user", cloud::Reference(RecordID(*userReference)));
    record->setValue("displayName", "Bob");
    Record::SystemFields system;
    // With no creator given, the system field keeps its default, which the "no creator" case
    // relies on.
    if (creator)
        system.creatorUserRecordID = RecordID(*creator);
    system.recordChangeTag = "t1";
    record->setSystemFields(system);
    return record;
}

} // namespace

TEST(PublicProfiles, TheOwnProfileIsReloadedAndPublished) {
    WriteHarness h;
    h.plant([](Record& r) { r.setValue("displayName", "Ada"); });
    h.load();
    // The server copy changes after the load, so the manager still holds "Ada" and only a new
    // fetch can give "Ada L.".
    h.editOnServer([](Record& r) { r.setValue("displayName", "Ada L."); });
    testing::internal::CaptureStdout();
    auto outcome = h.outcomeOf(profileOf(h, kUser));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(outcome.error, nullptr) << CloudKitError::describe(outcome.error);
    EXPECT_EQ(outcome.value->displayName(), "Ada L.");
    EXPECT_EQ(h.manager->profile()->displayName(), "Ada L.");
    // The first load gives revision 1 and the reload publishes once more, giving 2.
    EXPECT_EQ(h.manager->profileRevision(), 2u);
}

TEST(PublicProfiles, AnotherUsersProfileIsFetchedWithoutPublishing) {
    WriteHarness h;
    h.plant();
    h.load();
    // Bob's record is saved while the container acts as "_bob", so that he counts as its creator;
    // the name is switched back before the fetches, which must run as the planted user.
    h.container().setUserRecordName("_bob");
    auto bob = Record::make("UserProfile", RecordID("profile-_bob"));
    bob->setValue("user", cloud::Reference(RecordID("_bob")));
    bob->setValue("displayName", "Bob");
    h.database().save(*bob);
    h.container().setUserRecordName(kUser);

    for (bool byReference : {false, true}) {
        SCOPED_TRACE(byReference ? "by reference" : "by name");
        auto handle = byReference ? h.start<UserProfileRecord>([&h]() -> core::Task<UserProfileRecord> {
            // The reference is a local of the coroutine, so it stays alive in the frame until the
            // awaited fetch has ended.
            cloud::Reference reference(RecordID("_bob"));
            co_return co_await h.manager->fetchProfile(reference);
        })
                                  : profileOf(h, "_bob");
        auto outcome = h.outcomeOf(handle);
        ASSERT_EQ(outcome.error, nullptr) << CloudKitError::describe(outcome.error);
        EXPECT_EQ(outcome.value->displayName(), "Bob");
        EXPECT_EQ(outcome.value->userRecordName(), "_bob");
        EXPECT_EQ(h.manager->profile()->userRecordName(), kUser);
        // Still 1 after both rounds: neither way of fetching Bob publishes anything.
        EXPECT_EQ(h.manager->profileRevision(), 1u);
    }
    auto missing = h.errorOf(fetchOther(h, "_nobody"));
    EXPECT_TRUE(isKitError(missing, CloudKitError::Kind::recordNotFound)) << CloudKitError::describe(missing);
}

TEST(PublicProfiles, RecordsThatAreNotTheNamedUsersProfileAreNotFound) {
    struct Case {
        const char* title;
        cloud::RecordPtr record;
        bool accepted;
    };
    const std::string placeholder = cloud::Container::kCurrentUserDefaultName;
    // The creator must be the named user, but the user reference is checked only when present:
    // creator "_bob" with no reference passes, while creator "_bob" with a reference to "_mallory"
    // fails.
    const std::vector<Case> cases = {
        {"made by the user", forged("_bob", "_bob", "_bob"), true},
        {"made by the user, no user reference", forged("_bob", "_bob", std::nullopt), true},
        {"made by someone else", forged("_bob", "_mallory", "_bob"), false},
        {"no creator", forged("_bob", std::nullopt, "_bob"), false},
        {"the placeholder stands for the signed-in user only", forged("_bob", placeholder, "_bob"), false},
        {"pointing at another user", forged("_bob", "_bob", "_mallory"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A new harness for each case keeps loaded state and forged records from carrying over.
        WriteHarness h;
        h.plant();
        h.load();
        h.store->forgedRecords["profile-_bob"] = c.record;
        auto outcome = h.outcomeOf(fetchOther(h, "_bob"));
        if (c.accepted) {
            ASSERT_EQ(outcome.error, nullptr) << CloudKitError::describe(outcome.error);
            EXPECT_EQ(outcome.value->displayName(), "Bob");
        } else {
            EXPECT_TRUE(isKitError(outcome.error, CloudKitError::Kind::recordNotFound))
                << CloudKitError::describe(outcome.error);
        }
    }
    // The signed-in user's own record made through the placeholder is accepted.
    WriteHarness h;
    h.plant();
    h.load();
    // The same placeholder creator that was refused for "_bob" passes here, because the named user
    // is the one signed in.
    h.store->forgedRecords[kProfile] = forged(kUser, placeholder, kUser);
    auto own = h.outcomeOf(fetchOther(h, kUser));
    EXPECT_EQ(own.error, nullptr) << CloudKitError::describe(own.error);
}

TEST(PublicProfiles, AvatarImagesDecodeFromTheAssetFilesOrGiveNone) {
    foundation::TemporaryDirectory folder("kit-profile-avatars");
    graphics::Image picture(8, 8, graphics::PixelFormat::RGBA8);
    picture.fill({10, 20, 30, 255});
    const auto jpeg = graphics::encodeJPEG(picture, 0.8);
    const fs::path image = folder.path() / "small.jpg";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the image is decoded.
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    const fs::path text = folder.path() / "large.jpg";
    std::ofstream(text) << "not an image";

    auto record = Record::make("UserProfile", RecordID("profile-_bob"));
    // The profile shares the record, so values set on the record further down are seen through it
    // without wrapping it again.
    UserProfileRecord profile(record);
    EXPECT_FALSE(ProfileManager::avatarImage(profile));
    record->setValue("avatarSmall", cloud::Asset(image));
    auto small = ProfileManager::avatarImage(profile);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 8);
    // No "avatarLarge": no large image.
    EXPECT_FALSE(ProfileManager::largeAvatarImage(profile));
    // The file exists and is named .jpg, but its bytes are no image; decoding gives an empty
    // result, as do the missing file and the text value below.
    record->setValue("avatarLarge", cloud::Asset(text));
    EXPECT_FALSE(ProfileManager::largeAvatarImage(profile));
    record->setValue("avatarLarge", cloud::Asset(folder.path() / "gone.jpg"));
    EXPECT_FALSE(ProfileManager::largeAvatarImage(profile));
    record->setValue("avatarLarge", "a text");
    EXPECT_FALSE(ProfileManager::largeAvatarImage(profile));
}

TEST(PublicProfiles, AnAccountChangeDuringTheOwnLoadIsIdentityChanged) {
    WriteHarness h;
    h.plant();
    h.load();
    h.store->holdsFetches = true;
    auto handle = profileOf(h, kUser);
    // The fetch must already be waiting in the store here, or the reset would not fall in the
    // middle of the load.
    ASSERT_EQ(h.store->heldFetches.size(), 1u);
    auto reset = h.run([](ProfileManager& m) -> core::Task<void> { co_await m.resetForAccountChange(); });
    ASSERT_EQ(h.errorOf(reset), nullptr);
    // Holding is switched off before the release, so a further fetch would not be parked with
    // nobody to release it.
    h.store->holdsFetches = false;
    h.store->releaseFetch();
    auto outcome = h.outcomeOf(handle);
    EXPECT_TRUE(isStoreError(outcome.error, UserProfileStoreError::Case::identityChanged));
    // The late answer must not bring back the profile that the reset cleared.
    EXPECT_FALSE(h.manager->profile());
}
