// The capture permission: the stored answer, one question for every request while it is open,
// and what happens without a prompt.
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/system/AudioCapturePermission.hpp"

#include <gtest/gtest.h>

using namespace platform;
using Status = system::AudioCapturePermission::Status;

namespace {

class AudioCapturePermissionTest : public ::testing::Test {
protected:
    // The order matters: the suite's file lies in the folder and the permission works on the
    // suite, so each member needs the one before it.
    foundation::TemporaryDirectory directory{"capture-permission"};
    foundation::UserDefaults defaults{"capture-permission", directory.path() / "suite.plist"};
    system::AudioCapturePermission permission{defaults};
};

TEST_F(AudioCapturePermissionTest, TheStoredAnswerIsReadAtEveryLook) {
    struct Case {
        std::optional<foundation::PropertyList> stored;
        Status status;
    };
    const Case cases[] = {
        {std::nullopt, Status::notDetermined},
        {foundation::PropertyList(std::string("granted")), Status::granted},
        {foundation::PropertyList(std::string("denied")), Status::denied},
        {foundation::PropertyList(std::string("Granted")), Status::notDetermined},
        {foundation::PropertyList(true), Status::notDetermined},
    };
    // The key is written past the permission object, so a status remembered from an earlier look
    // would fail here. The match is exact: "Granted" with a capital and a boolean true both count
    // as no answer.
    for (const auto& c : cases) {
        if (c.stored)
            defaults.set(*c.stored, system::AudioCapturePermission::key);
        else
            defaults.removeObject(system::AudioCapturePermission::key);
        EXPECT_EQ(permission.status(), c.status) << system::AudioCapturePermission::toString(c.status);
    }
    permission.setStatus(Status::denied);
    EXPECT_EQ(defaults.string(system::AudioCapturePermission::key), "denied");
    permission.setStatus(Status::notDetermined);
    // Not determined is stored as the absence of the key, not as a third word.
    EXPECT_FALSE(defaults.object(system::AudioCapturePermission::key));
}

TEST_F(AudioCapturePermissionTest, RequestsWhileTheQuestionIsOpenShareItsOneAnswer) {
    int asked = 0;
    std::function<void(bool)> answer;
    // The prompt only keeps the reply function, which holds the question open until the test calls
    // it.
    permission.setPrompt([&](std::function<void(bool)> reply) {
        ++asked;
        answer = std::move(reply);
    });
    std::vector<Status> heard;
    permission.request([&](Status status) { heard.push_back(status); });
    permission.request([&](Status status) { heard.push_back(status); });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(permission.isAsking());
    EXPECT_TRUE(heard.empty());
    // One call answers both waiting requests, in the same call: the list is checked without
    // running an executor.
    answer(true);
    answer(false); // a second answer to the one question changes nothing
    EXPECT_EQ(heard, (std::vector<Status>{Status::granted, Status::granted}));
    EXPECT_EQ(permission.status(), Status::granted);
    EXPECT_FALSE(permission.isAsking());

    // Once answered, a request is told at once and nothing is asked.
    permission.request([&](Status status) { heard.push_back(status); });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(heard.back(), Status::granted);
}

TEST_F(AudioCapturePermissionTest, WithoutAPromptNothingIsAskedOrGranted) {
    std::optional<Status> heard;
    permission.request([&](Status status) { heard = status; });
    // The optional starts empty, so this also proves that the callback was called. No key is
    // written either, which leaves the question open for a later request.
    EXPECT_EQ(heard, Status::notDetermined);
    EXPECT_FALSE(permission.isAsking());
    EXPECT_FALSE(defaults.object(system::AudioCapturePermission::key));
}

} // namespace
