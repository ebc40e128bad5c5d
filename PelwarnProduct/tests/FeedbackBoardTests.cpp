// The feedback board's views against the development backend marivolt-productd on loopback, on
// the manual clock: optimistic votes taken and rolled back (through a click on a row in an
// offscreen window and through the detail and item rows), the comment field's limits and its
// submission, the two screens' filters and the poll that runs while a topic is pending.

#include "FeedbackTestConfig.hpp"
#include "OnboardingSupport.hpp"
#include "ProductdProcess.hpp"

#include "PelwarnProduct/Feedback/FeedbackManager.hpp"
#include "PelwarnProduct/Views/FeedbackCommentComposer.hpp"
#include "PelwarnProduct/Views/FeedbackFilter.hpp"
#include "PelwarnProduct/Views/FeedbackItemRow.hpp"
#include "PelwarnProduct/Views/FeedbackLinks.hpp"
#include "PelwarnProduct/Views/FeedbackTopicDetailView.hpp"
#include "PelwarnProduct/Views/FeedbackTopicPoller.hpp"
#include "PelwarnProduct/Views/FeedbackTopicRow.hpp"
#include "PelwarnProduct/Views/FeedbackView.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace pelwarn {
namespace {

using namespace std::chrono_literals;
using testing::ProductdProcess;

// Drives the feedback manager and its views against a running backend process. The fixture seeds
// two open topics, T and U, and loads them into the manager before a test body starts. Answers
// arrive on the backend's threads and take effect when the main executor is pumped, so a test
// waits on a task (run) or pumps until a condition holds (settle). Optimistic state is therefore
// read straight after a call, with nothing pumped in between, and the backend's verdict after
// settling. The poller follows the manual clock, while settle and the sleeps spend real time. The
// filter and link tests need no fixture.
class FeedbackBoardTest : public ::testing::Test {
protected:
    FeedbackBoardTest()
        : server(folder.path()), defaults("feedback-board-tests", folder.path() / "defaults.plist"),
          backend(std::make_shared<FeedbackBackend>(server.session(), server.feedbackURL())) {
        // Both topics are set open explicitly, so a test that needs a pending one changes the
        // status itself and fetches again.
        server.admin({"topic", "add", "marivolt", "Dark mode", "Follow the system", "feature", "T"});
        server.admin({"topic", "add", "marivolt", "Themes", "", "feature", "U"});
        server.admin({"status", "T", "open"});
        server.admin({"status", "U", "open"});
        clock.setDrainsMainExecutor(true);
        // The environment takes plain pointers to the defaults and the clock, so both must outlive
        // the manager and whatever still shares it.
        manager = std::shared_ptr<FeedbackManager>(new FeedbackManager(FeedbackManager::Environment{
            &defaults, &clock, backend, [] { return std::optional<std::string>("device-1"); }}));
        manager->configure(test::feedbackConfig());
        run(manager->fetchTopics());
    }
    // Votes and polls still answering hold the manager: let them end while its clock lives.
    ~FeedbackBoardTest() override {
        // The condition never holds, so this pumps for the full 200 ms of real time at the end of
        // each test in the fixture.
        settle([] { return false; }, 200ms);
    }
    void run(platform::core::Task<void> task) {
        auto handle = platform::core::spawn(platform::core::MainExecutor::shared(), std::move(task));
        // A fatal assertion leaves run alone: after a timeout the calling test, or the
        // constructor, goes on with the failure recorded.
        ASSERT_TRUE(handle.wait(10s));
    }
    // Pumps the main executor until `done` holds (the backend answers on its own threads).
    bool settle(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        // Real time, not the manual clock, because the backend's answers take real time to arrive.
        // The limit is looked at between rounds, so a condition that blocks, such as one asking
        // serverCount, can overrun it.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Pumping comes before the check, so an answer already queued counts in the same
            // round.
            platform::core::MainExecutor::shared().runUntilIdle();
            if (done())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Hands back a copy, or nothing for an unknown id. The copy does not follow later changes, so
    // tests call this again after each step instead of keeping the result.
    std::optional<FeedbackTopic> topic(const std::string& id) const {
        for (const auto& t : manager->state().topics)
            if (t.id == id)
                return t;
        return std::nullopt;
    }
    bool voted(const std::string& id) const { return manager->state().votedTopicIds.count(id) > 0; }
    // The backend's own count, asked by another client.
    std::int64_t serverCount(const std::string& id) {
        // A client of its own leaves the manager's cached topics and votes untouched, so the count
        // cannot be an echo of the optimistic one.
        auto other = std::make_shared<FeedbackBackend>(server.session(), server.feedbackURL());
        auto handle =
            platform::core::spawn(platform::core::MainExecutor::shared(),
                                  other->listFeedbackTopics("marivolt", std::nullopt, std::nullopt));
        // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function that
        // yields a value.
        EXPECT_TRUE(handle.wait(10s));
        for (const auto& t : handle.result().topics)
            if (t.id == id)
                return t.voteCount;
        // No expected count is negative, so an unknown id can never pass for a match.
        return -1;
    }
    // Copies T under an id the backend lacks; T must already be loaded, as the optional is
    // dereferenced unchecked. The count of 7 makes a rollback (7, 8, 7) distinguishable from a
    // reset to zero.
    FeedbackTopic localOnlyTopic() const {
        FeedbackTopic local = *topic("T");
        local.id = "gone";
        local.voteCount = 7;
        return local;
    }

    // The order of these members matters. The folder comes first because the server and the
    // defaults keep files in it; the server comes before the backend, which takes its session and
    // address; the defaults and the clock come before the manager, which points at them.
    // Destruction runs the other way round.
    platform::foundation::TemporaryDirectory folder{"feedback-board"};
    ProductdProcess server;
    platform::foundation::UserDefaults defaults;
    platform::core::ManualClock clock;
    std::shared_ptr<FeedbackBackend> backend;
    std::shared_ptr<FeedbackManager> manager;
};

TEST_F(FeedbackBoardTest, AClickOnARowsVoteButtonVotesAtOnceAndTheBackendKeepsIt) {
    // Guards the dereference in the next statement, in case the fixture's fetch brought no topics.
    ASSERT_TRUE(topic("T"));
    test::MountedOnboarding mounted(platform::declarative::AnyView(FeedbackTopicRow(manager, *topic("T"))),
                                    {600, 90});
    // The vote control sits at the card's leading edge, inside the 14-point padding.
    mounted.click({34, 45});
    EXPECT_TRUE(voted("T")) << "the arrow turns to the accent colour before any answer";
    EXPECT_EQ(topic("T")->voteCount, 1);
    // Waiting on the backend's own count proves that the request arrived; the optimistic count on
    // the board was already 1 before it was answered.
    ASSERT_TRUE(settle([&] { return serverCount("T") == 1; }));
    EXPECT_TRUE(voted("T"));
    EXPECT_EQ(topic("T")->voteCount, 1) << "the backend's answer stands";
}

TEST_F(FeedbackBoardTest, ARefusedVoteSnapsBackToWhatTheTapSaw) {
    // A topic the backend does not know ("Topic not found"): the vote is refused.
    auto states = manager->state();
    // The manager is given the topic too, so there is a count to raise and restore. Without this
    // the vote would change the voted set alone, as the next test shows.
    states.topics.push_back(localOnlyTopic());
    manager->setState(states);
    FeedbackTopicRow row(manager, localOnlyTopic());
    // The row is never mounted; its vote method is called directly, with the same effect on the
    // manager as a click.
    row.vote();
    EXPECT_TRUE(voted("gone"));
    EXPECT_EQ(topic("gone")->voteCount, 8);
    // The wait watches the voted set and the count is read right after it with no further pumping,
    // so the two have to be rolled back together.
    EXPECT_TRUE(settle([&] { return !voted("gone"); }));
    EXPECT_EQ(topic("gone")->voteCount, 7) << "the count the tap saw is restored";
}

TEST_F(FeedbackBoardTest, AVoteOnATopicTheManagerNoLongerHoldsLeavesTheCountAlone) {
    const auto before = manager->state().topics;
    // The manager holds no topic with this id, so currentTopic falls back to the topic the view
    // was opened with, hence the 7.
    FeedbackTopicDetailView detail(manager, localOnlyTopic(), [] {});
    EXPECT_EQ(detail.currentTopic().voteCount, 7) << "the opened topic's count";
    detail.vote();
    EXPECT_TRUE(voted("gone")) << "colour and label follow the voted set";
    EXPECT_EQ(manager->state().topics, before) << "no topic to count on";
    EXPECT_TRUE(settle([&] { return !voted("gone"); }));
}

TEST_F(FeedbackBoardTest, ASecondTapWhileTheFirstRunsTakesTheVoteBack) {
    FeedbackTopicDetailView detail(manager, *topic("U"), [] {});
    // Nothing is pumped between the two calls, so the second sees the first vote's optimistic
    // state (voted, 1) and turns it back to not voted, 0.
    detail.vote();
    detail.vote(); // before the first request has been answered
    EXPECT_FALSE(voted("U"));
    EXPECT_EQ(topic("U")->voteCount, 0);
    // Both requests reach the backend, which toggles twice. Its count is 0 before the first and
    // after the second, and the board shows the same before the answers as after them: the first
    // answer (voted, 1) may land late, so the board is given time for it and must then come back
    // to the second's.
    const auto settledBack = [&] {
        // The request to the backend stands last, so it is made only in rounds where the local
        // state already looks right.
        return manager->isLoading() == false && !voted("U") && topic("U")->voteCount == 0 &&
               serverCount("U") == 0;
    };
    ASSERT_TRUE(settle(settledBack));
    std::this_thread::sleep_for(500ms);
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(settle(settledBack));
    EXPECT_FALSE(voted("U"));
    EXPECT_EQ(topic("U")->voteCount, 0);
}

TEST_F(FeedbackBoardTest, AnItemVoteIsOptimisticAndRolledBackWhenRefused) {
    run(manager->createFeedback("Filed", "Under dark mode", std::nullopt, "T", std::nullopt, {}));
    ASSERT_EQ(manager->items("T").size(), 1u);
    auto item = manager->items("T")[0];
    // Only this copy, the one handed to the row, is set open; the item in the manager keeps the
    // status it was filed with.
    item.status = FeedbackStatus::open;
    FeedbackItemRow(manager, item).vote();
    // The copy was taken before the vote, so its count is the base for the optimistic one.
    EXPECT_EQ(manager->items("T")[0].votes, item.votes + 1);
    EXPECT_TRUE(manager->state().votedItemIds.count(item.id));
    ASSERT_TRUE(settle([&] { return manager->items("T")[0].votes == 1; })) << "the backend counted it";

    FeedbackItem unknown = item;
    unknown.id = "no-such-item";
    auto state = manager->state();
    // Appended at the end of the list, which is why the last item is the one examined after the
    // rollback.
    state.topicItems["T"].push_back(unknown);
    manager->setState(state);
    FeedbackItemRow(manager, unknown).vote();
    EXPECT_TRUE(manager->state().votedItemIds.count("no-such-item"));
    ASSERT_TRUE(settle([&] { return manager->state().votedItemIds.count("no-such-item") == 0; }));
    EXPECT_EQ(manager->items("T").back().votes, unknown.votes);
}

TEST_F(FeedbackBoardTest, TheCommentFieldCountsTrimmedCharactersAndKeepsAThousand) {
    auto composer = std::make_shared<FeedbackCommentComposer>(manager, "T");
    struct Case {
        std::string text;
        bool sendable;
    };
    // The limit is ten characters after trimming both ends. The first text has nine once its
    // blanks go; in the third the inner space counts as the tenth; the last has nine characters
    // although they take 18 bytes in UTF-8, so counting bytes would wrongly admit it.
    for (const auto& c :
         std::vector<Case>{{"  \n123456789 \n\t", false},
                           {"1234567890", true},
                           {"12345 7890", true},
                           {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", false}}) {
        composer->setCommentText(c.text);
        EXPECT_EQ(composer->canSubmitComment(), c.sendable) << "'" << c.text << "'";
    }
    // The cut is made as the text is set, not when it is sent, so 1500 characters read back as
    // 1000.
    composer->setCommentText(std::string(1500, 'a'));
    EXPECT_EQ(composer->commentText(), std::string(1000, 'a'));
}

TEST_F(FeedbackBoardTest, ASentCommentStandsFirstAndAFailedOneLeavesWithTheRedLine) {
    // An item already in the list gives the order a meaning: the new comment must come out at
    // index 0, ahead of this one.
    run(manager->createFeedback("Older", "An older request", std::nullopt, "T", std::nullopt, {}));
    auto composer = std::make_shared<FeedbackCommentComposer>(manager, "T");
    composer->setCommentText("  Please follow the accent colour too  ");
    composer->submitComment();
    // Checked before any pumping, so this is the state that submitComment leaves behind by itself.
    EXPECT_TRUE(composer->isSubmitting());
    EXPECT_EQ(composer->commentText(), "") << "the field empties at once";
    EXPECT_FALSE(composer->canSubmitComment());
    ASSERT_TRUE(settle([&] { return !composer->isSubmitting(); }));
    ASSERT_EQ(manager->items("T").size(), 2u);
    EXPECT_EQ(manager->items("T")[0].description, "Please follow the accent colour too");
    EXPECT_FALSE(composer->errorMessage());

    // Under a topic the backend does not know the submission is refused.
    auto lost = std::make_shared<FeedbackCommentComposer>(manager, "gone");
    // At 24 characters the text passes the local limit, so the refusal comes from the backend and
    // not from the composer.
    lost->setCommentText("This goes nowhere at all");
    lost->submitComment();
    ASSERT_TRUE(settle([&] { return !lost->isSubmitting(); }));
    ASSERT_TRUE(lost->errorMessage());
    EXPECT_NE(lost->errorMessage()->find("Topic not found"), std::string::npos) << *lost->errorMessage();
    EXPECT_TRUE(manager->items("gone").empty()) << "the provisional item is withdrawn";
    EXPECT_EQ(lost->commentText(), "") << "the text sent is not put back";
}

TEST(FeedbackFilterTest, EachScreenAdmitsWhatItsFilterSays) {
    struct Case {
        FeedbackFilter filter;
        FeedbackFilterScope scope;
        std::vector<FeedbackStatus> admitted;
    };
    const std::vector<FeedbackStatus> all{FeedbackStatus::pending, FeedbackStatus::open,
                                          FeedbackStatus::completed, FeedbackStatus::rejected};
    for (const auto& c : std::vector<Case>{
             {FeedbackFilter::new_,
              FeedbackFilterScope::board,
              {FeedbackStatus::pending, FeedbackStatus::open}},
             {FeedbackFilter::new_, FeedbackFilterScope::list, {FeedbackStatus::open}},
             {FeedbackFilter::completed, FeedbackFilterScope::board, {FeedbackStatus::completed}},
             {FeedbackFilter::completed, FeedbackFilterScope::list, {FeedbackStatus::completed}}}) {
        std::vector<FeedbackStatus> seen;
        // Running through every status checks what is kept out as well as what is let in; rejected
        // is admitted by none of the four combinations. The result follows the order of the full
        // list, so the expected lists must be written in that order.
        for (auto status : all)
            if (admits(c.filter, status, c.scope))
                seen.push_back(status);
        EXPECT_EQ(seen, c.admitted) << static_cast<int>(c.filter) << " " << static_cast<int>(c.scope);
    }
    std::vector<FeedbackTopic> topics(3);
    topics[0].id = "a", topics[0].status = FeedbackStatus::open;
    topics[1].id = "b", topics[1].status = FeedbackStatus::rejected;
    topics[2].id = "c", topics[2].status = FeedbackStatus::pending;
    // Of a (open), b (rejected) and c (pending) the board keeps a and c, and the joined ids check
    // both the choice and the order.
    const auto shown = filteredTopics(topics, FeedbackFilter::new_, FeedbackFilterScope::board);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].id + shown[1].id, "ac") << "in the manager's order";
}

TEST_F(FeedbackBoardTest, ThePollAsksEveryFiveSecondsWhileATopicIsPending) {
    server.admin({"status", "T", "pending"});
    // The status was changed behind the manager's back, so it has to fetch before the poller can
    // be shown a pending topic.
    run(manager->fetchTopics());
    ASSERT_EQ(topic("T")->status, FeedbackStatus::pending);
    FeedbackTopicPoller poller(manager, clock);
    poller.updatePolling(manager->state().topics);
    ASSERT_TRUE(poller.isPolling());

    // Another user votes; the board sees it only at the next poll.
    auto other = std::make_shared<FeedbackBackend>(server.session(), server.feedbackURL());
    // The vote goes through another client under another voter, so nothing in the manager changes
    // until it fetches again.
    auto vote =
        platform::core::spawn(platform::core::MainExecutor::shared(), other->voteFeedbackTopic("U", "x"));
    ASSERT_TRUE(vote.wait(10s));
    // Stops 100 ms short of the interval. The real sleep then gives an answer to a premature
    // request time to arrive, so a count of 0 means that none was made; the next 100 ms complete
    // the 5 s.
    clock.advance(4900ms);
    std::this_thread::sleep_for(100ms);
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(topic("U")->voteCount, 0) << "not yet asked";
    clock.advance(100ms);
    ASSERT_TRUE(settle([&] { return topic("U")->voteCount == 1; })) << "asked after 5 s";

    // Reviewed: the next poll finds nothing pending and the poll ends; the new list stops it.
    server.admin({"status", "T", "open"});
    clock.advance(5s);
    ASSERT_TRUE(settle([&] { return topic("T")->status == FeedbackStatus::open; }));
    // No view is mounted here to pass the fetched list on, so the test hands it to the poller
    // itself.
    poller.updatePolling(manager->state().topics);
    EXPECT_FALSE(poller.isPolling());
    poller.updatePolling({});
    EXPECT_FALSE(poller.isPolling());
}

TEST_F(FeedbackBoardTest, ThePollStopsWhenTheBoardGoes) {
    server.admin({"status", "T", "pending"});
    run(manager->fetchTopics());
    FeedbackTopicPoller poller(manager, clock);
    poller.updatePolling(manager->state().topics);
    ASSERT_TRUE(poller.isPolling());
    poller.stop();
    EXPECT_FALSE(poller.isPolling());
    auto other = std::make_shared<FeedbackBackend>(server.session(), server.feedbackURL());
    auto vote =
        platform::core::spawn(platform::core::MainExecutor::shared(), other->voteFeedbackTopic("U", "x"));
    ASSERT_TRUE(vote.wait(10s));
    // Goes past the 5 s interval, so a poll still running would fetch now and bring the other
    // user's vote onto the board.
    clock.advance(6s);
    std::this_thread::sleep_for(200ms);
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(topic("U")->voteCount, 0) << "no fetch after stopping";
}

TEST(FeedbackLinksTest, OnlyHttpsAddressesAreOpened) {
    std::vector<std::string> opened;
    // The recorder refers to a local vector and must be taken out again before the test returns.
    setWebLinkOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    ::setenv("MARIVOLT_PRODUCT_WEBSITE_URL", "https://example.invalid/", 1);
    ASSERT_EQ(communityChatURL(),
              "https://example.invalid/discord?utm_source=app&utm_medium=in_app&utm_campaign=feedback");
    EXPECT_TRUE(openWebLink(*communityChatURL()));
    ::setenv("MARIVOLT_PRODUCT_WEBSITE_URL", "file:///etc/passwd", 1);
    EXPECT_FALSE(communityChatURL());
    // The scheme is checked in openWebLink as well as in communityChatURL, so an address from
    // elsewhere is held to the same rule.
    EXPECT_FALSE(openWebLink("javascript:alert(1)"));
    EXPECT_FALSE(openWebLink("http://example.invalid/discord"));
    ::unsetenv("MARIVOLT_PRODUCT_WEBSITE_URL");
    setWebLinkOpener({});
    // Three addresses were passed to openWebLink and one reached the opener; the refused ones
    // stopped before it.
    EXPECT_EQ(opened.size(), 1u);
}

} // namespace
} // namespace pelwarn
