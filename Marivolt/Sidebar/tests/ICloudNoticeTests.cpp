// The cloud account notice's model over a fake account-status publisher and a manual clock: what
// shows at launch, the acknowledgement kept in a real defaults file (read again by a new suite
// over the same file), the debounce of later changes and the single subscription.
#include "Marivolt/Sidebar/ICloudNotice.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Subjects.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace marivolt {
namespace {

namespace core = platform::core;
namespace foundation = platform::foundation;
namespace reactive = platform::reactive;
using Status = platform::cloud::AccountStatus;
using namespace std::chrono_literals;

// Runs the model on the test's own thread with time under the test's control: the manual clock
// moves in advance() alone, and settle() drains the main executor, so no test has to sleep.
class ICloudNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps runs at the same time from sharing one defaults file.
        folder = std::filesystem::temp_directory_path() /
                 ("icloud-notice-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // The models hold preference keys over the file in this folder, so the fixture lets go of
        // them before the folder is deleted.
        notices.clear();
        std::filesystem::remove_all(folder);
    }

    // A suite over the test's defaults file, made afresh each time (as a new launch reads it).
    PreferenceKey<std::optional<std::int64_t>> key() {
        // Each call builds another UserDefaults over the same path. A value that one suite writes
        // and another reads has therefore gone by way of the file and not through a shared object.
        return PreferenceKey<std::optional<std::int64_t>>(
            ICloudNotice::acknowledgedStatusKey, std::nullopt,
            foundation::UserDefaults("com.pelwarn.Marivolt", folder / "defaults.plist"));
    }
    std::optional<std::int64_t> storedAcknowledgement() { return key().get(); }

    // A launch: a new model over the account's current status, started and settled.
    std::shared_ptr<ICloudNotice> launch() {
        // The lambdas capture the fixture and the clock is passed by address, so a notice must not
        // be used after the test object is gone. The first one counts the initial checks, which is
        // how a test sees that start() asked for one.
        ICloudNotice::Source source{[this]() -> core::Task<void> {
                                        ++initialChecks;
                                        co_return;
                                    },
                                    [this] { return account->value(); },
                                    [this] { return account->eraseToAnyPublisher(); },
                                    key(),
                                    &clock,
                                    &core::MainExecutor::shared()};
        auto notice = std::make_shared<ICloudNotice>(std::move(source));
        // Keeps the model alive after launch() returns. A second launch does not end the first, so
        // both models then follow the same account.
        notices.push_back(notice);
        start(*notice);
        return notice;
    }
    void start(ICloudNotice& notice) {
        // The coroutine refers to the notice by reference, and the task handle stays in scope
        // until settle() has run it.
        auto task = core::spawnOnMain([&notice]() -> core::Task<void> { co_await notice.start(); });
        settle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i)
            core::MainExecutor::shared().runUntilIdle();
    }
    void advance(core::Clock::Duration delta) {
        // Time moves first and the executor drains afterwards, so the work that a finished wait
        // releases has run before the test looks at the model.
        clock.advance(delta);
        settle();
    }

    std::filesystem::path folder;
    core::ManualClock clock;
    // The subject keeps its latest value. Sending before launch() therefore sets the status that
    // the new model finds, while sending afterwards is a later change.
    std::shared_ptr<reactive::CurrentValueSubject<Status>> account =
        std::make_shared<reactive::CurrentValueSubject<Status>>(Status::available);
    std::vector<std::shared_ptr<ICloudNotice>> notices;
    int initialChecks = 0;
};

TEST_F(ICloudNoticeTest, AvailableAtLaunchShowsNothingAndForgetsTheAcknowledgement) {
    // Plants an acknowledgement as an earlier launch would have left it. 3 is the raw value of
    // noAccount, as the next test shows.
    key().set(3);
    auto notice = launch();
    EXPECT_EQ(initialChecks, 1);
    EXPECT_FALSE(notice->status.get());
    EXPECT_FALSE(storedAcknowledgement());
}

TEST_F(ICloudNoticeTest, AnAcknowledgedStatusStaysHiddenAcrossLaunchesUntilAnotherComes) {
    // Sent before the launch, so the status shows without the clock moving. Changes after the
    // launch need the eight seconds.
    account->send(Status::noAccount);
    auto first = launch();
    ASSERT_EQ(first->status.get(), Status::noAccount);

    first->acknowledge();
    EXPECT_FALSE(first->status.get());
    EXPECT_EQ(storedAcknowledgement(), 3) << "the raw value of noAccount";

    auto second = launch(); // the defaults read afresh
    EXPECT_FALSE(second->status.get()) << "still noAccount, still acknowledged";

    account->send(Status::restricted);
    advance(8s);
    EXPECT_EQ(second->status.get(), Status::restricted) << "another unavailable status shows again";
}

TEST_F(ICloudNoticeTest, AvailableInBetweenClearsTheAcknowledgement) {
    account->send(Status::noAccount);
    auto notice = launch();
    notice->acknowledge();
    account->send(Status::available);
    // Lets the wait for available run out before the next change. Without this step the two sends
    // would fall into one wait, only noAccount would be delivered, and the acknowledgement would
    // still hide it.
    advance(8s);
    EXPECT_FALSE(storedAcknowledgement());
    account->send(Status::noAccount);
    advance(8s);
    EXPECT_EQ(notice->status.get(), Status::noAccount);
}

// On the test's clock, noAccount comes at 0 s and temporarilyUnavailable at 5 s. At 10 s the first
// is ten seconds old but the second only five, so nothing shows. The third change at 10 s is due
// at 18 s: hidden at 17.999 s, shown at 18 s.
TEST_F(ICloudNoticeTest, ChangesWithinEightSecondsDeliverOnlyTheLastEightSecondsAfterIt) {
    auto notice = launch();
    account->send(Status::noAccount);
    advance(5s);
    account->send(Status::temporarilyUnavailable);
    advance(5s);
    EXPECT_FALSE(notice->status.get()) << "nothing yet: the second change restarted the wait";
    account->send(Status::restricted);
    advance(7999ms);
    EXPECT_FALSE(notice->status.get());
    advance(1ms);
    EXPECT_EQ(notice->status.get(), Status::restricted);
}

TEST_F(ICloudNoticeTest, ASecondStartSubscribesOnce) {
    auto notice = launch();
    start(*notice);
    EXPECT_EQ(initialChecks, 2) << "each start waits for the initial check";
    int changes = 0;
    // dropFirst() skips the value the publisher gives on subscribing, so the count covers later
    // changes only.
    auto counting = notice->status.publisher().dropFirst().sink([&](const auto&) { ++changes; });
    account->send(Status::noAccount);
    advance(8s);
    EXPECT_EQ(changes, 1) << "one subscription applies the change once";
    EXPECT_EQ(notice->status.get(), Status::noAccount);
}

TEST_F(ICloudNoticeTest, AcknowledgingWithNothingShownStoresNothing) {
    auto notice = launch();
    // The account is available here, so there is no status to write down, and the key must stay
    // empty.
    notice->acknowledge();
    EXPECT_FALSE(storedAcknowledgement());
}

} // namespace
} // namespace marivolt
