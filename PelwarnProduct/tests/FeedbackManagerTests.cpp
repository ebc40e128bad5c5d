// The feedback manager over the real backend calls against a local HTTPS server: the cache across a
// restart and the values it refuses, the debounced save, the user identifier, the topic merge,
// items, votes and submissions with their refusals and failures.

#include "PelwarnProduct/Feedback/FeedbackManager.hpp"
#include "PelwarnProduct/ProductAPI/APIError.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/net/testing/TlsTestServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace pelwarn {
namespace {

using namespace std::chrono_literals;
using platform::foundation::Data;
using platform::foundation::Json;
using platform::net::testing::TlsTestServer;

// A topic as the backend sends it, with its dates in three forms: with a fraction, in whole
// seconds and with an offset. 14:30:45+02:00 is the same instant as 12:30:45Z, so createdAt and
// updatedAt must be read as equal.
Json topic(const std::string& id, const std::string& status = "open", Json mergedInto = nullptr) {
    return Json{{"id", id},
                {"productId", "marivolt"},
                {"title", "Topic " + id},
                {"summary", "About " + id},
                {"status", status},
                {"itemCount", 1},
                {"voteCount", 10},
                {"lastActivityAt", "2024-05-01T12:30:45.125Z"},
                {"createdAt", "2024-05-01T12:30:45Z"},
                {"updatedAt", "2024-05-01T14:30:45+02:00"},
                {"mergedInto", mergedInto}};
}

// `topicId` is Json and not a string so that null can be passed. Null together with the default
// status "pending" is the combination for which the manager makes a local topic.
Json item(const std::string& id, Json topicId, const std::string& status = "pending") {
    return Json{{"id", id},
                {"productId", "marivolt"},
                {"topicId", topicId},
                {"title", "Item " + id},
                {"description", "Text of " + id},
                {"status", status},
                {"votes", 2},
                {"category", "bug"},
                {"createdAt", "2024-05-02T08:00:00.5Z"},
                {"updatedAt", "2024-05-03T08:00:00Z"}};
}

std::vector<std::string> ids(const std::vector<FeedbackTopic>& topics) {
    std::vector<std::string> out;
    for (const auto& t : topics)
        out.push_back(t.id);
    return out;
}
std::vector<std::string> ids(const std::vector<FeedbackItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.id);
    return out;
}

// Real requests over HTTPS to a server in this process, with the clock moved by hand and the log
// captured in memory. Tests set the server's answers, run a task of the manager to its end, and
// then look at the state, the stored value, the requests and the log lines.
class FeedbackManagerTest : public ::testing::Test {
protected:
    FeedbackManagerTest()
        : server(folder.path(), TlsTestServer::Mode::tls, {"backend.test"}),
          defaults("feedback-tests", folder.path() / "defaults.plist") {
        platform::net::URLSessionConfiguration configuration;
        // The name backend.test is resolved here, without DNS, to the loopback address, while the
        // client still checks the certificate against the name. The server's own certificate has
        // to be added as trusted, or the handshake would fail.
        configuration.resolveOverrides = {"backend.test:" + std::to_string(server.port()) + ":127.0.0.1"};
        configuration.additionalTrustedCertificatesFile = server.certificateFile();
        configuration.timeoutIntervalForRequest = 5;
        backend = std::make_shared<FeedbackBackend>(
            std::make_shared<platform::net::URLSession>(configuration),
            "https://backend.test:" + std::to_string(server.port()) + "/fn/");
        // The threshold and the sink belong to the whole process. The old values are kept for the
        // destructor; the level goes down to debug so that no line a test counts is filtered out.
        previousThreshold = platform::foundation::SystemLog::threshold();
        platform::foundation::SystemLog::setThreshold(platform::foundation::LogType::debug);
        previousSink = platform::foundation::SystemLog::setSink(log);
    }
    ~FeedbackManagerTest() override {
        platform::foundation::SystemLog::setSink(previousSink);
        platform::foundation::SystemLog::setThreshold(previousThreshold);
    }
    // The lines the manager logged (under its emoji) that hold `text`.
    std::size_t logged(const std::string& text) const {
        std::size_t n = 0;
        // A comparison yields 0 or 1, so the sum is the number of matching lines. Asking for the
        // emoji as well keeps out lines with the same text from other writers.
        for (const auto& entry : log->entries())
            n += entry.message.find(text) != std::string::npos &&
                 entry.message.find("\U0001F4AC") != std::string::npos;
        return n;
    }

    // std::nullopt plays a machine without an identifier. Managers made in one test share
    // `defaults` and `clock`, so a second one starts from what the first has saved.
    std::unique_ptr<FeedbackManager> makeManager(std::optional<std::string> device = "device-1") {
        return std::make_unique<FeedbackManager>(
            FeedbackManager::Environment{&defaults, &clock, backend, [device] { return device; }});
    }
    // Without a `userId` it leaves the manager to keep the identifier it has or to ask the device.
    static FeedbackManager::Config config(std::optional<std::string> userId = std::nullopt) {
        return FeedbackManager::Config{.api = API::prod,
                                       .productId = "marivolt",
                                       .userId = std::move(userId),
                                       .logPredicate = std::nullopt,
                                       .logHours = 2,
                                       .maxLogEntries = 800,
                                       .maxLogAttachmentBytes = 2'000'000,
                                       .automaticAttachmentProviders = {}};
    }
    void answer(const std::string& function, int status, const Json& body) {
        answer(function, status, platform::foundation::writeJson(body));
    }
    // Takes the body as it is, which allows replies that aren't JSON; callers spell out
    // std::string to choose this overload. An answer stays in force for its function until the
    // next call replaces it, and some tests rely on that.
    void answer(const std::string& function, int status, std::string body) {
        TlsTestServer::Answer a;
        a.status = status;
        a.body = std::move(body);
        server.setAnswer("/fn/" + function, a);
    }
    // Runs the task on the main executor to its end: "ok" or the error's message.
    template <class T> std::string run(platform::core::Task<T> task) {
        auto handle = platform::core::spawn(platform::core::MainExecutor::shared(), std::move(task));
        EXPECT_TRUE(handle.wait(10s));
        // result() rethrows the task's exception. Calls that swallow their failures, such as
        // fetchTopics(), therefore give "ok" here even when the server refused, and the tests have
        // to look at the state or the log instead.
        try {
            handle.result();
            return "ok";
        } catch (const APIError& e) {
            return "APIError: " + e.message();
        } catch (const std::exception& e) {
            return std::string("other: ") + e.what();
        }
    }
    // Empty as long as nothing has been saved under the key, which the debounce checks use as
    // their sign.
    std::optional<std::string> stored() const {
        auto data = defaults.data(FeedbackManager::kStateKey);
        return data ? std::optional(std::string(data->view())) : std::nullopt;
    }
    std::size_t requestsTo(const std::string& function) const {
        std::size_t n = 0;
        for (const auto& head : server.requests())
            n += head.rfind("POST /fn/" + function + " ", 0) == 0;
        return n;
    }

    platform::foundation::TemporaryDirectory folder;
    TlsTestServer server;
    platform::foundation::UserDefaults defaults;
    platform::core::ManualClock clock;
    std::shared_ptr<FeedbackBackend> backend;
    std::shared_ptr<platform::foundation::MemoryLogSink> log =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink;
    platform::foundation::LogType previousThreshold{};
};

// MARK: The cache

TEST_F(FeedbackManagerTest, TheStateSurvivesARestartSavedOnceAfterABurst) {
    // Values under three older keys: a new manager must not load them, and must remove them.
    defaults.set(Data::fromString("old"), "FeedbackManager.topicsCache");
    defaults.set(Data::fromString("old"), "FeedbackManager.votedTopicIds");
    defaults.set(Data::fromString("old"), "FeedbackManager.votedItemIds");
    auto first = makeManager();
    EXPECT_EQ(logged("Loaded cached"), 0u);
    EXPECT_FALSE(defaults.object("FeedbackManager.topicsCache"));
    EXPECT_FALSE(defaults.object("FeedbackManager.votedTopicIds"));
    EXPECT_FALSE(defaults.object("FeedbackManager.votedItemIds"));
    first->configure(config());

    std::atomic<int> writes{0};
    // Counts every write to the key, the test's own included. That is why the count is 2 further
    // down, after the test has stored a value itself.
    auto observation = defaults.observe({FeedbackManager::kStateKey}, [&](const auto&) { ++writes; });
    answer("listFeedbackTopics", 200,
           Json{{"topics", Json::array({topic("t1"), topic("t2")})},
                {"items", Json::array({item("i1", "t1"), item("p1", nullptr)})},
                {"votedTopicIds", {"t2"}},
                {"votedItemIds", {"i1"}}});
    clock.setDrainsMainExecutor(true);
    EXPECT_EQ(run(first->fetchTopics()), "ok"); // four changes of the state
    EXPECT_FALSE(stored()) << "saved before the burst settled";
    // The wait is 200 ms: at 199 nothing may be stored, and one more millisecond brings the single
    // write for the whole burst.
    clock.advance(199ms);
    EXPECT_FALSE(stored());
    clock.advance(1ms);
    ASSERT_TRUE(stored());
    EXPECT_EQ(writes.load(), 1);
    const auto saved = first->state();
    // Two topics from the reply plus the local one for p1, which has no topic. These make the "3
    // topics" of the log line further down.
    ASSERT_EQ(ids(saved.topics), (std::vector<std::string>{"t1", "t2", "pending-p1"}));

    // Dates are numbers of seconds since 2001 in the cache.
    auto json = platform::foundation::parseJson(*stored());
    EXPECT_TRUE(json["topics"][0]["lastActivityAt"].is_number());
    // An absent mergedInto is left out of the cache, not written as null.
    EXPECT_FALSE(json["topics"][0].contains("mergedInto"));

    // The first manager must be gone before the test changes the stored value, so that the writes
    // counted from here on are the test's or the second manager's.
    first.reset();
    // Stored in a form of its own (a trailing space), so that writing it back would show.
    defaults.set(Data::fromString(*stored() + " "), FeedbackManager::kStateKey);
    ASSERT_EQ(writes.load(), 2);
    auto second = makeManager();
    EXPECT_EQ(second->state(), saved);
    EXPECT_EQ(logged("Loaded cached feedback state (3 topics)"), 1u);
    // 2024-05-01T12:30:45.125Z in seconds since 1970: the fraction has survived the reply, the
    // cache and the reload.
    EXPECT_DOUBLE_EQ(second->state().topics[0].lastActivityAt.timeIntervalSince1970(), 1714566645.125);
    // Five times the debounce. Restoring mustn't count as a change, or each start would write the
    // value it has just read.
    clock.advance(1s);
    EXPECT_EQ(writes.load(), 2) << "the restored value was written back";
    // Going from {"i1"} to an empty set is a change like any other and must reach the cache, or
    // the old vote would return at the next start.
    second->setVotedItemIds({});
    clock.advance(200ms);
    EXPECT_EQ(writes.load(), 3);
    EXPECT_TRUE(FeedbackState::fromJSON(platform::foundation::parseJson(*stored())).votedItemIds.empty());
}

TEST_F(FeedbackManagerTest, ACacheThatIsNoWholeStateIsRefusedAndLeftUntilTheNextChange) {
    // The cases start from a value made by toJSON() and damage it in one place each, so a refusal
    // can be put down to that one damage.
    FeedbackState good;
    good.topics.push_back(FeedbackTopic::fromJSON(topic("t1")));
    good.votedItemIds = {"i1"};
    const Json goodJSON = good.toJSON();
    auto without = [&](const char* key) {
        Json j = goodJSON;
        j.erase(key);
        return platform::foundation::writeJson(j);
    };
    Json wireDates = goodJSON;
    // This form is right in a reply of the backend but not in the cache, where dates are numbers.
    wireDates["topics"][0]["createdAt"] = "2024-05-01T12:30:45Z";
    Json badStatus = goodJSON;
    badStatus["topics"][0]["status"] = "archived";
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"not JSON", "{\"topics\": ["},
        {"an array", "[]"},
        {"no votedItemIds", without("votedItemIds")},
        {"no topicItems", without("topicItems")},
        {"a date as text", platform::foundation::writeJson(wireDates)},
        {"an unknown status", platform::foundation::writeJson(badStatus)},
        {"a string, not data", std::nullopt},
    };
    // Each turn stores its own value first, so what the manager of the turn before saved has no
    // influence. A case without text stores the intact JSON as a string, where the manager expects
    // data.
    for (const auto& [what, text] : cases) {
        if (text)
            defaults.set(Data::fromString(*text), FeedbackManager::kStateKey);
        else
            defaults.set(std::string(platform::foundation::writeJson(goodJSON)), FeedbackManager::kStateKey);
        // Read as an object of whatever type, so that the string case can be compared too.
        const auto before = defaults.object(FeedbackManager::kStateKey);
        auto manager = makeManager();
        EXPECT_EQ(manager->state(), FeedbackState{}) << what;
        // Refusing a value must not start a save: even after a full second the stored value is the
        // one found, and the state is empty.
        clock.advance(1s);
        EXPECT_EQ(defaults.object(FeedbackManager::kStateKey), before) << what;
        // The first real change does replace the refused value, whatever it was, with a whole
        // state that can be read again.
        manager->setVotedTopicIds({"t9"});
        clock.advance(200ms);
        ASSERT_TRUE(stored()) << what;
        EXPECT_EQ(FeedbackState::fromJSON(platform::foundation::parseJson(*stored())).votedTopicIds,
                  (std::set<std::string>{"t9"}))
            << what;
    }
    // The good value itself is read.
    defaults.set(platform::foundation::writeJsonData(goodJSON), FeedbackManager::kStateKey);
    // The counterpart of the cases above: the undamaged value in the right type is accepted.
    EXPECT_EQ(makeManager()->state(), good);
}

// MARK: Configuration

TEST_F(FeedbackManagerTest, ConfigureSettlesTheUserIdentifier) {
    // The order of precedence: an identifier in the configuration wins, then the one the manager
    // already has, then the device's. Configuring again without one therefore keeps "explicit",
    // and only after it has been cleared does the device's come back.
    auto manager = makeManager("device-1");
    manager->configure(config());
    EXPECT_EQ(manager->userId(), "device-1");
    manager->configure(config("explicit"));
    EXPECT_EQ(manager->userId(), "explicit");
    manager->configure(config());
    EXPECT_EQ(manager->userId(), "explicit") << "an earlier identifier is kept";
    manager->setUserId(std::nullopt); // the account changed
    manager->configure(config());
    EXPECT_EQ(manager->userId(), "device-1");

    auto anonymous = makeManager(std::nullopt);
    anonymous->configure(config());
    // With no source for an identifier the manager is still configured; it is votes and
    // submissions that are refused later.
    EXPECT_EQ(anonymous->userId(), std::nullopt);
    EXPECT_EQ(logged("FeedbackManager configured for marivolt, userId: nil"), 1u);
}

// MARK: Topics

TEST_F(FeedbackManagerTest, FetchTopicsMergesTheReplyIntoTheState) {
    auto manager = makeManager();
    // Fetching before configure() is no error for the caller: the task ends normally, sends
    // nothing and leaves a line in the log. Votes and submissions throw in the same situation.
    EXPECT_EQ(run(manager->fetchTopics()), "ok");
    EXPECT_EQ(server.requests().size(), 0u) << "sent before configure";
    EXPECT_EQ(logged("FeedbackManager not configured"), 1u);
    manager->configure(config());

    // One entry that must go, the list of a topic missing from the reply, and one that must stay,
    // a vote, because the reply says nothing about item votes.
    FeedbackState before;
    before.topicItems["gone"] = {FeedbackItem::fromJSON(item("x", "gone"))};
    before.votedItemIds = {"kept"};
    manager->setState(before);
    // One reply with the different kinds side by side: a merged and a rejected topic, a local
    // topic's id already taken by a real topic, items of an unknown topic, rejected items, and
    // items without a topic in three statuses. votedItemIds is left out on purpose.
    answer("listFeedbackTopics", 200,
           Json{{"topics", Json::array({topic("t1"), topic("merged", "open", "t1"), topic("no", "rejected"),
                                        topic("pending-p3"), topic("t2", "completed")})},
                {"items",
                 Json::array({item("i1", "t1"), item("i2", "elsewhere", "open"), item("i3", "t1", "rejected"),
                              item("p1", nullptr), item("o1", nullptr, "open"), item("p2", nullptr),
                              item("p3", nullptr), item("r1", nullptr, "rejected")})},
                {"votedTopicIds", {"t1"}}});
    std::vector<bool> loading;
    auto watch = manager->isLoadingPublisher().sink([&](bool v) { loading.push_back(v); });
    EXPECT_EQ(run(manager->fetchTopics()), "ok");
    // The first false is the current value, delivered on subscribing; true and false are the fetch
    // itself.
    EXPECT_EQ(loading, (std::vector<bool>{false, true, false}));
    // Of the items without a topic, o1 is open and r1 rejected, so neither is counted. p3 is,
    // although it gets no local topic. The next line counts the reply before any filtering: 5
    // topics and 8 items.
    EXPECT_EQ(logged(R"(Found 3 pending items without topicId: ["p1:Item p1", "p2:Item p2", "p3:Item p3"])"),
              1u);
    EXPECT_EQ(logged("Fetched 5 topics, 8 items"), 1u);

    const auto s = manager->state();
    // "merged" and "no" are dropped, while the completed t2 stays. The local topics for p1 and p2
    // follow in the order of the reply. p3 gets none, as the reply already has a topic pending-p3.
    EXPECT_EQ(ids(s.topics),
              (std::vector<std::string>{"t1", "pending-p3", "t2", "pending-p1", "pending-p2"}));
    // Reduced to ids so that the map can be compared at once. The rejected i3 and r1 are gone, and
    // o1 and p3 appear nowhere. i2 keeps a list under "elsewhere" although no such topic is on the
    // board. The old list "gone" has been replaced along with the rest.
    std::map<std::string, std::vector<std::string>> lists;
    for (const auto& [id, list] : s.topicItems)
        lists[id] = ids(list);
    EXPECT_EQ(lists,
              (std::map<std::string, std::vector<std::string>>{
                  {"t1", {"i1"}}, {"elsewhere", {"i2"}}, {"pending-p1", {"p1"}}, {"pending-p2", {"p2"}}}));
    const FeedbackTopic& local = s.topics[3];
    const auto p1 = FeedbackItem::fromJSON(item("p1", nullptr));
    EXPECT_EQ(local.title, p1.title);
    EXPECT_EQ(local.summary, p1.description);
    EXPECT_EQ(local.category, FeedbackCategory::bug);
    EXPECT_EQ(local.itemCount, 1);
    // Votes for the item are not votes for the topic: the item has 2, its local topic starts at 0.
    EXPECT_EQ(local.voteCount, 0);
    EXPECT_EQ(local.lastActivityAt, p1.createdAt);
    EXPECT_EQ(local.updatedAt, p1.updatedAt);
    EXPECT_EQ(s.votedTopicIds, (std::set<std::string>{"t1"}));
    EXPECT_EQ(s.votedItemIds, (std::set<std::string>{"kept"})) << "no votedItemIds in the reply";
    EXPECT_NE(server.requests().back().find("POST /fn/listFeedbackTopics "), std::string::npos);

    // Without items the topics are replaced (the local ones go) and the items stay.
    answer("listFeedbackTopics", 200, Json{{"topics", Json::array({topic("t3")})}, {"votedItemIds", {"i9"}}});
    EXPECT_EQ(run(manager->fetchTopics(FeedbackStatus::open)), "ok");
    EXPECT_EQ(ids(manager->topics()), (std::vector<std::string>{"t3"}));
    // A reply without `items` is not the same as one with an empty array: the lists stay as they
    // were, those of the vanished local topics included. The voted ids follow the same rule, each
    // set replaced only when the reply has it.
    EXPECT_EQ(manager->state().topicItems, s.topicItems);
    EXPECT_EQ(manager->votedItemIds(), (std::set<std::string>{"i9"}));
    EXPECT_EQ(manager->votedTopicIds(), (std::set<std::string>{"t1"}));

    // A failed listing keeps everything and ends the loading.
    const auto kept = manager->state();
    // One failure by status and one by content, where `topics` is a number. fetchTopics() swallows
    // both, so the signs are an unchanged state and a loading flag that is false again.
    for (auto [status, body] :
         {std::pair{500, std::string("oops")}, std::pair{200, std::string("{\"topics\":7}")}}) {
        answer("listFeedbackTopics", status, body);
        EXPECT_EQ(run(manager->fetchTopics()), "ok");
        EXPECT_EQ(manager->state(), kept);
        EXPECT_FALSE(manager->isLoading());
    }
}

// MARK: Items

TEST_F(FeedbackManagerTest, FetchItemsReplacesTheTopicsListAndOnlyAddsVotedIds) {
    auto manager = makeManager();
    EXPECT_TRUE(manager->items("never").empty());
    manager->configure(config());
    // "old" must give way to the reply, while "other" belongs to a topic that isn't fetched and
    // must stay.
    FeedbackState s;
    s.topicItems["t1"] = {FeedbackItem::fromJSON(item("old", "t1"))};
    s.topicItems["t2"] = {FeedbackItem::fromJSON(item("other", "t2"))};
    s.votedItemIds = {"elsewhere"};
    manager->setState(s);

    answer(
        "listFeedbackItems", 200,
        Json{{"items", Json::array({item("a", "t1", "open"), item("r", "t1", "rejected"), item("b", "t1")})},
             {"votedItemIds", {"a"}}});
    EXPECT_EQ(run(manager->fetchItems("t1")), "ok");
    EXPECT_EQ(ids(manager->items("t1")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ids(manager->items("t2")), (std::vector<std::string>{"other"}));
    // The reply speaks of one topic's items, so its voted ids are added to the set. Replacing the
    // set would lose "elsewhere", a vote on an item outside the reply.
    EXPECT_EQ(manager->votedItemIds(), (std::set<std::string>{"a", "elsewhere"}));

    answer("listFeedbackItems", 200, Json{{"items", Json::array({item("r", "t1", "rejected")})}});
    EXPECT_EQ(run(manager->fetchItems("t1")), "ok");
    EXPECT_TRUE(manager->items("t1").empty());
    // With its one item rejected the topic keeps an empty list; the entry itself is not removed.
    EXPECT_TRUE(manager->state().topicItems.contains("t1"));

    const auto kept = manager->state();
    answer("listFeedbackItems", 404, std::string("no"));
    EXPECT_EQ(run(manager->fetchItems("t2")), "ok");
    EXPECT_EQ(manager->state(), kept);
}

// MARK: Votes

TEST_F(FeedbackManagerTest, VotesApplyTheBackendsCountAndChangeNothingOnFailure) {
    auto manager = makeManager();
    manager->configure(config());
    // i1 stands in the lists of both topics, which makes it possible to see that a new count
    // reaches the first match alone.
    FeedbackState s;
    s.topics = {FeedbackTopic::fromJSON(topic("t1")), FeedbackTopic::fromJSON(topic("t2"))};
    s.topicItems["t1"] = {FeedbackItem::fromJSON(item("i1", "t1"))};
    s.topicItems["t2"] = {FeedbackItem::fromJSON(item("i1", "t2")), FeedbackItem::fromJSON(item("i2", "t2"))};
    s.votedTopicIds = {"t1"};
    manager->setState(s);

    // The counts the screens set: only the first match changes, and only its count.
    manager->setTopicVoteCount("t2", 11);
    manager->setTopicVoteCount("unknown", 99);
    manager->setItemVotes("i1", 3);
    manager->setItemVotes("unknown", 99);
    // The expected state is a copy with two numbers changed. Comparing it as a whole also covers
    // the second i1, the voted ids and the calls with an unknown id, which must do nothing.
    auto expected = s;
    expected.topics[1].voteCount = 11;
    expected.topicItems["t1"][0].votes = 3;
    EXPECT_EQ(manager->state(), expected);

    answer("voteFeedbackTopic", 200, Json{{"voted", false}, {"voteCount", 4}});
    // Spawned by hand because run() drops the value, and here the returned pair matters.
    auto handle = platform::core::spawn(platform::core::MainExecutor::shared(), manager->voteTopic("t1"));
    ASSERT_TRUE(handle.wait(10s));
    EXPECT_EQ(handle.result(), (std::pair<bool, std::int64_t>{false, 4}));
    // The 4 replaces the 10 that was there: the backend's number is a total, not a difference.
    // voted=false takes t1 out of the voted ids.
    EXPECT_EQ(manager->topics()[0].voteCount, 4);
    EXPECT_TRUE(manager->votedTopicIds().empty());
    EXPECT_EQ(logged("Vote on topic t1: voted=false, count=4"), 1u);

    answer("voteFeedbackItem", 200, Json{{"voted", true}, {"votes", 7}});
    EXPECT_EQ(run(manager->voteItem("i2")), "ok");
    EXPECT_EQ(manager->items("t2")[1].votes, 7);
    EXPECT_EQ(manager->votedItemIds(), (std::set<std::string>{"i2"}));
    EXPECT_EQ(logged("Vote on item i2: voted=true, votes=7"), 1u);

    // The board's optimistic vote: raised at once, put back by the screen when the call fails;
    // the manager itself changes nothing on a failure.
    const auto beforeVote = manager->state();
    manager->setTopicVoteCount("t2", 12);
    manager->setVotedTopicIds({"t2"});
    answer("voteFeedbackTopic", 500, std::string("down"));
    EXPECT_EQ(run(manager->voteTopic("t2")), "APIError: Server error: 500 - down");
    // The raised count is still there after the failure: the manager doesn't undo what a screen
    // has set, so the caller has to remember the old values and put them back, as the next two
    // lines do.
    EXPECT_EQ(manager->topics()[1].voteCount, 12);
    manager->setTopicVoteCount("t2", 11);
    manager->setVotedTopicIds(beforeVote.votedTopicIds);
    EXPECT_EQ(manager->state(), beforeVote);
    // Status 200, but without `votes`. The reply can't be decoded, which gives an error other than
    // APIError, and the half that could be read must not be applied.
    answer("voteFeedbackItem", 200, std::string("{\"voted\":true}"));
    EXPECT_EQ(run(manager->voteItem("i2")).rfind("other: ", 0), 0u);
    EXPECT_EQ(manager->state(), beforeVote);
}

TEST_F(FeedbackManagerTest, VotesAndSubmissionsAreRefusedWithoutConfigurationOrUser) {
    const std::string device = std::string("APIError: ") + FeedbackManager::kNoDevice;
    struct Case {
        const char* what;
        bool configured;
        std::optional<std::string> user;
        std::string expected;
    };
    // The first case has a user and still gets the message about configuration, so that check
    // comes first. An empty identifier counts as none.
    const Case cases[] = {
        {"unconfigured", false, "u1", "APIError: FeedbackManager not configured"},
        {"no user", true, std::nullopt, device},
        {"empty user", true, "", device},
    };
    for (const auto& c : cases) {
        auto manager = makeManager(std::nullopt);
        if (c.configured)
            manager->configure(config());
        // Set after configure(), so that the case's value is the one in force whatever configuring
        // has settled.
        manager->setUserId(c.user);
        FeedbackState s;
        s.topics = {FeedbackTopic::fromJSON(topic("t1"))};
        manager->setState(s);
        EXPECT_EQ(run(manager->voteTopic("t1")), c.expected) << c.what;
        EXPECT_EQ(run(manager->voteItem("i1")), c.expected) << c.what;
        EXPECT_EQ(run(manager->createFeedback("T", "D", std::nullopt, "t1", std::nullopt, {})), c.expected)
            << c.what;
        // A refused submission must not leave its pending item behind either. The check after the
        // loop shows that the refusals come before a request is sent.
        EXPECT_EQ(manager->state(), s) << c.what;
    }
    EXPECT_TRUE(server.requests().empty());
}

// MARK: Submissions

TEST_F(FeedbackManagerTest, ASubmissionUnderATopicShowsAPendingItemThatTheAnswerReplaces) {
    auto manager = makeManager();
    manager->configure(config());
    FeedbackState s;
    s.topicItems["T"] = {FeedbackItem::fromJSON(item("earlier", "T"))};
    manager->setState(s);

    // The server holds its answer until the test has looked at the pending item.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    server.setAnswerProvider([&](const std::string& path) -> std::optional<TlsTestServer::Answer> {
        if (path != "/fn/createFeedback")
            return std::nullopt;
        std::unique_lock lock(mutex);
        // The predicate makes a release that came before the wait count as well, and ignores false
        // wake-ups. The limit of 10 seconds keeps a failed assertion from blocking the server for
        // good.
        released.wait_for(lock, 10s, [&] { return release; });
        TlsTestServer::Answer a;
        a.status = 201;
        // Sent under T and answered with U, as when a topic has been merged.
        a.body = platform::foundation::writeJson(Json{{"item", item("created", "U")}});
        return a;
    });
    auto handle = platform::core::spawn(
        platform::core::MainExecutor::shared(),
        manager->createFeedback("Title", "Body", "me@example.test", "T", FeedbackCategory::bug, {}));
    // The task runs on the main executor, so the test has to keep that running itself. Once the
    // request is at the server the pending item must already be in the list, while the answer is
    // still held back.
    ASSERT_TRUE(
        platform::core::MainExecutor::shared().runUntil([&] { return !server.requests().empty(); }, 10s));
    auto pending = manager->items("T");
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].id.rfind("pending-", 0), 0u);
    // 8 characters for "pending-" and 36 more, the length of a UUID in text form.
    EXPECT_EQ(pending[0].id.size(), 44u);
    EXPECT_EQ(pending[0].title, "Title");
    EXPECT_EQ(pending[0].creatorEmail, "me@example.test");
    EXPECT_EQ(pending[0].topicId, "T");
    EXPECT_EQ(pending[1].id, "earlier");
    {
        // The flag is changed under the mutex the waiting side uses, so the wake-up can't be
        // missed. The block ends before the test waits for the task, since the server needs the
        // mutex to go on.
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(handle.wait(10s));
    handle.result();
    // The pending item leaves T and the real one goes where the answer says. U isn't on the board,
    // and no topic is made for it.
    EXPECT_EQ(ids(manager->items("T")), (std::vector<std::string>{"earlier"}));
    EXPECT_EQ(ids(manager->items("U")), (std::vector<std::string>{"created"}));
    EXPECT_TRUE(manager->topics().empty());
    EXPECT_NE(server.requests().front().find("Content-Type: application/json"), std::string::npos);
}

TEST_F(FeedbackManagerTest, ASubmissionWithoutATopicMakesALocalTopicFirstOnTheBoard) {
    auto manager = makeManager();
    manager->configure(config());
    FeedbackState s;
    s.topics = {FeedbackTopic::fromJSON(topic("t1"))};
    manager->setState(s);
    answer("createFeedback", 200, Json{{"item", item("new", nullptr)}});
    // With files the request is multipart, without them plain JSON as in the test before. The
    // second file has no content type, which must not stop the submission.
    const std::vector<FeedbackUploadAttachment> files = {{"a.txt", "text/plain", Data::fromString("a")},
                                                         {"b.bin", std::nullopt, Data::fromString("b")}};
    EXPECT_EQ(
        run(manager->createFeedback("", "Crash on wake", std::nullopt, std::nullopt, std::nullopt, files)),
        "ok");
    const auto state = manager->state();
    // The local topic's id is "pending-" plus the backend's id for the item, the same form a fetch
    // uses. Here it goes to the front of the board, whereas a fetch puts local topics at the end.
    ASSERT_EQ(ids(state.topics), (std::vector<std::string>{"pending-new", "t1"}));
    EXPECT_EQ(state.topics[0].itemCount, 1);
    EXPECT_EQ(state.topics[0].voteCount, 0);
    EXPECT_EQ(state.topics[0].status, FeedbackStatus::pending);
    EXPECT_EQ(ids(state.topicItems.at("pending-new")), (std::vector<std::string>{"new"}));
    EXPECT_NE(server.requests().front().find("Content-Type: multipart/form-data; boundary=PelwarnFeedback-"),
              std::string::npos);

    // Answered with a topic: first in that topic's list, no local topic.
    answer("createFeedback", 200, Json{{"item", item("filed", "t1")}});
    EXPECT_EQ(run(manager->createFeedback("x", "y", std::nullopt, std::nullopt, std::nullopt, {})), "ok");
    EXPECT_EQ(ids(manager->items("t1")), (std::vector<std::string>{"filed"}));
    // Still the two from before, as an item that the backend has filed needs no local topic.
    EXPECT_EQ(manager->topics().size(), 2u);
}

TEST_F(FeedbackManagerTest, AFailedSubmissionWithdrawsItsPendingItemAndPassesTheErrorOn) {
    auto manager = makeManager();
    manager->configure(config());
    FeedbackState s;
    s.topicItems["T"] = {FeedbackItem::fromJSON(item("earlier", "T"))};
    s.votedItemIds = {"v"};
    manager->setState(s);
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    // A text under `error` becomes the message as it is. If it is something else, here a number,
    // the message quotes the status and the whole body. A success with an incomplete item fails in
    // decoding, and its wording is left open.
    const Case cases[] = {
        {400, R"({"error":"Title too long"})", "APIError: Title too long"},
        {400, R"({"error":42})", R"(APIError: Server error: 400 - {"error":42})"},
        {200, R"({"item":{"id":"x"}})", "other: "},
    };
    for (const auto& c : cases) {
        answer("createFeedback", c.status, c.body);
        auto got = run(manager->createFeedback("Title", "Body", std::nullopt, "T", std::nullopt, {}));
        if (c.expected == "other: ")
            EXPECT_EQ(got.rfind("other: ", 0), 0u) << got;
        else
            EXPECT_EQ(got, c.expected);
        // Equal to the state before the call, so the pending item is gone and the votes are
        // untouched. The next turn of the loop relies on it, as the manager is the same.
        EXPECT_EQ(manager->state(), s) << c.body;
    }
    // Without a topic a failure leaves nothing behind either.
    EXPECT_EQ(run(manager->createFeedback("Title", "Body", std::nullopt, std::nullopt, std::nullopt, {}))
                  .rfind("other: ", 0),
              0u);
    // The answer of the last case, status 200 with an incomplete item, was still in force for this
    // call.
    EXPECT_EQ(manager->state(), s);
}

TEST_F(FeedbackManagerTest, AFailureInFlightWithdrawsOnlyItsPendingItemAndKeepsChangesMadeMeanwhile) {
    auto manager = makeManager();
    manager->configure(config());
    FeedbackState s;
    s.topicItems["T"] = {FeedbackItem::fromJSON(item("earlier", "T"))};
    manager->setState(s);

    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    server.setAnswerProvider([&](const std::string&) -> std::optional<TlsTestServer::Answer> {
        std::unique_lock lock(mutex);
        released.wait_for(lock, 10s, [&] { return release; });
        TlsTestServer::Answer a;
        a.status = 503;
        a.body = R"({"error":"Try later"})";
        return a;
    });
    auto handle =
        platform::core::spawn(platform::core::MainExecutor::shared(),
                              manager->createFeedback("", "A reply", std::nullopt, "T", std::nullopt, {}));
    ASSERT_TRUE(
        platform::core::MainExecutor::shared().runUntil([&] { return !server.requests().empty(); }, 10s));
    // Meanwhile the board loads the topic's items again: a new item arrives behind the pending one.
    auto meanwhile = manager->state();
    auto& list = meanwhile.topicItems["T"];
    // Must be an ASSERT: begin() + 1 below needs the pending item to be there.
    ASSERT_EQ(list.size(), 2u);
    list.insert(list.begin() + 1, FeedbackItem::fromJSON(item("arrived", "T")));
    // Sets the state back with the pending item still in it, so that the failure finds a list that
    // has changed since the request was sent.
    manager->setState(meanwhile);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(handle.wait(10s));
    try {
        handle.result();
        ADD_FAILURE() << "the failure was not passed on";
    } catch (const APIError& e) {
        EXPECT_EQ(e.message(), "Try later");
    }
    // The pending item alone is taken out. Putting back a copy of the list from before the
    // submission would pass the tests above but lose "arrived" here.
    EXPECT_EQ(ids(manager->items("T")), (std::vector<std::string>{"arrived", "earlier"}));
}

} // namespace
} // namespace pelwarn
