/*
 * Steps the profile navigation model through its states with a load that stays suspended until the
 * test answers it. Opening queues work on the main executor, settle lets that work reach the load,
 * and the load parks its continuation in a queue. The test then resumes the oldest one with a
 * profile or an error and settles again before looking at the model. This gives full control over
 * late and superseded answers, which a real backend could not deliver on cue.
 */
#include "Marivolt/Profile/ProfileNavigationModel.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace marivolt {
namespace {

namespace cloud = platform::cloud;
namespace core = platform::core;

UserProfileRecord profileOf(const std::string& user) {
    return UserProfileRecord(
        cloud::Record::make(UserProfileRecord::recordType, cloud::RecordID("profile-" + user)));
}

// Loads that answer when the test says so, in request order.
class ProfileNavigationModelTests : public ::testing::Test {
protected:
    std::deque<core::Continuation<UserProfileRecord>> pending;
    int requests = 0;
    // Empty by default, which sends the model to the loader; a test that sets it gets the profile
    // without a request.
    std::optional<UserProfileRecord> published;
    std::vector<std::string> opened;
    // Declared last because its callbacks use the members above; it is also destroyed first,
    // before the queue and the lists go away.
    ProfileNavigationModel model{
        [this] { return load(); }, [this] { return published; },
        [this](const UserProfileRecord& profile) { opened.push_back(profile.userRecordName()); }};

    // The request is counted when the coroutine body starts, and the task then stays suspended
    // until its continuation is resumed.
    core::Task<UserProfileRecord> load() {
        ++requests;
        co_return co_await core::withContinuation<UserProfileRecord>(
            [this](core::Continuation<UserProfileRecord> continuation) {
                pending.push_back(std::move(continuation));
            });
    }
    void settle() { core::MainExecutor::shared().runUntilIdle(); }
    // Needs a parked continuation, since front on an empty deque is undefined; tests therefore
    // settle after open so that the load has got this far.
    core::Continuation<UserProfileRecord> next() {
        auto continuation = std::move(pending.front());
        pending.pop_front();
        return continuation;
    }
};

TEST_F(ProfileNavigationModelTests, APublishedOwnProfileOpensAtOnceWithoutARequest) {
    published = profileOf("_me");
    model.open();
    EXPECT_EQ(opened, std::vector<std::string>{"_me"});
    EXPECT_FALSE(model.isOpening());
    // The check for zero requests only means something after queued work has had its chance to
    // run.
    settle();
    EXPECT_EQ(requests, 0);
}

TEST_F(ProfileNavigationModelTests, TwoQuickActivationsSendOneRequest) {
    model.open();
    model.open();
    settle();
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(model.isOpening());
    next().resume(profileOf("_me"));
    settle();
    EXPECT_EQ(opened, std::vector<std::string>{"_me"});
    EXPECT_FALSE(model.isOpening());
    // The request identifier is cleared along with the opening state, so no finished request is
    // still taken for the current one.
    EXPECT_FALSE(model.requestID());
}

TEST_F(ProfileNavigationModelTests, ASupersededAnswerIsDropped) {
    model.open();
    settle();
    model.reset(); // a new navigation identifier
    EXPECT_FALSE(model.isOpening());
    model.open();
    settle();
    // The reset gave up the first load without removing its continuation, so both are waiting and
    // the older one is at the front.
    ASSERT_EQ(pending.size(), 2u);
    auto first = next();
    // An error is the stricter late answer: if it were taken for the current request, it would
    // raise an alert and also end the newer load.
    first.resumeThrowing(std::make_exception_ptr(cloud::Error(cloud::Error::Code::networkFailure, "late")));
    settle();
    EXPECT_FALSE(model.isAlertPresented());
    EXPECT_TRUE(model.isOpening()); // the newer request still runs
    next().resume(profileOf("_me"));
    settle();
    EXPECT_EQ(opened, std::vector<std::string>{"_me"});
    EXPECT_FALSE(model.isOpening());
}

TEST_F(ProfileNavigationModelTests, AFailureAlertsAndTryAgainAndCancelWork) {
    model.open();
    settle();
    const auto failure =
        std::make_exception_ptr(cloud::Error(cloud::Error::Code::networkFailure, "No network"));
    next().resumeThrowing(failure);
    settle();
    ASSERT_TRUE(model.isAlertPresented());
    // The message is the mapped cloud error's description.
    EXPECT_EQ(model.alertMessage(), CloudKitError::from(failure).what());
    // The text comes from the mapping, not from the error's own "No network", so the literal also
    // guards against both sides of the check above changing together.
    EXPECT_EQ(model.alertMessage(), "Network connection is unavailable");
    EXPECT_FALSE(model.isOpening());
    EXPECT_STREQ(ProfileNavigationModel::kAlertTitle, "Couldn't Open Profile");

    model.tryAgain();
    settle();
    // The second attempt is a new request and does not reuse the failed one.
    EXPECT_EQ(requests, 2);
    EXPECT_FALSE(model.isAlertPresented());
    next().resumeThrowing(
        std::make_exception_ptr(cloud::Error(cloud::Error::Code::networkFailure, "Still none")));
    settle();
    ASSERT_TRUE(model.isAlertPresented());
    // Cancelling closes the alert without starting another load and without opening anything.
    model.cancel();
    EXPECT_FALSE(model.isAlertPresented());
    EXPECT_FALSE(model.isOpening());
    EXPECT_TRUE(opened.empty());
}

TEST_F(ProfileNavigationModelTests, DisappearingMidLoadShowsNoAlertLater) {
    model.open();
    settle();
    model.reset(); // the view goes away
    // With no newer request to take over, the late error could only show up as an alert or a
    // changed opening state, and both are checked.
    next().resumeThrowing(std::make_exception_ptr(cloud::Error(cloud::Error::Code::networkFailure, "late")));
    settle();
    EXPECT_FALSE(model.isAlertPresented());
    EXPECT_FALSE(model.isOpening());
    EXPECT_TRUE(opened.empty());
}

} // namespace
} // namespace marivolt
