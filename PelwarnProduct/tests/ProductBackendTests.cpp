// The development backend marivolt-productd over HTTPS on loopback, reached through the board's
// own backend calls: votes per user, lists by status with their items, submissions with files kept
// beside the database, its refusals and limits, the notices and the update feed.

#include "ProductdProcess.hpp"

#include "PelwarnProduct/Feedback/FeedbackBackend.hpp"
#include "PelwarnProduct/ProductAPI/APIError.hpp"

#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace pelwarn {
namespace {

using namespace std::chrono_literals;
using platform::foundation::Data;
using platform::foundation::Json;
using testing::ProductdProcess;

// Runs a coroutine task on the shared thread pool and blocks the test's thread for its result, for
// at most 10 seconds before the wait is recorded as failed. The check is an EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value. An exception thrown in the task
// comes out of result(), which outcome() below relies on.
template <class T> T await(platform::core::Task<T> task) {
    auto handle = platform::core::spawn(platform::core::ThreadPool::shared(), std::move(task));
    EXPECT_TRUE(handle.wait(10s));
    return handle.result();
}

// "ok" or what the call failed with.
template <class T> std::string outcome(platform::core::Task<T> task) {
    // The prefix tells a refusal the backend reported as an APIError from some other failure, so a
    // test that compares the whole string also checks the type of the error.
    try {
        await(std::move(task));
        return "ok";
    } catch (const APIError& e) {
        return "APIError: " + e.message();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
}

// Takes a range of records with an id member and keeps their order. Tests that care only about
// which records are present sort the result before comparing.
std::vector<std::string> ids(const auto& records) {
    std::vector<std::string> out;
    for (const auto& r : records)
        out.push_back(r.id);
    return out;
}

// Starts a fresh server on an empty folder for each test and seeds three topics, so that no votes
// or items carry over from one test to the next. The tests refer to the topics by the ids t1, t2
// and x1; x1 belongs to another product and must stay out of marivolt's lists.
class ProductBackendTest : public ::testing::Test {
protected:
    // The admin commands run as separate processes on the data folder of a server that is already
    // up, so these topics also show that the server sees changes made beside it.
    ProductBackendTest() : server(folder.path()), backend(server.session(), server.feedbackURL()) {
        server.admin({"topic", "add", "marivolt", "Dark mode", "Follow the system", "feature", "t1"});
        server.admin({"topic", "add", "marivolt", "Crash on wake", "", "bug", "t2"});
        server.admin({"topic", "add", "other", "Another product", "", "", "x1"});
    }
    // A valid request whose title and topic can vary; nullopt as topic gives a loose item. The
    // user u1, the version 1.4 and the category bug are what later checks expect to read back.
    CreateFeedbackRequest submission(std::string title, std::optional<std::string> topic) const {
        CreateFeedbackRequest r;
        r.productId = "marivolt";
        r.title = std::move(title);
        r.description = "details";
        r.userId = "u1";
        r.topicId = std::move(topic);
        r.category = FeedbackCategory::bug;
        r.appVersion = "1.4";
        return r;
    }
    FeedbackItem submit(std::string title, std::optional<std::string> topic,
                        std::vector<FeedbackUploadAttachment> files = {}) {
        return await(backend.createFeedback(submission(std::move(title), std::move(topic)), std::move(files)))
            .item;
    }
    // Sends JSON straight through the session instead of the backend, so a test can see the plain
    // status code. The answer is parsed whatever the status, so a refusal is expected to have a
    // JSON body too. The caller's status variable is overwritten on each call.
    Json post(const std::string& path, const Json& body, int& status) {
        platform::net::URLRequest request(*platform::foundation::URL::parse(server.origin() + path));
        request.httpMethod = "POST";
        request.httpBody = platform::foundation::writeJsonData(body);
        request.setValue("application/json", "Content-Type");
        auto [data, response] = server.session()->dataSync(request);
        status = response.statusCode;
        return platform::foundation::parseJson(data);
    }

    // The order of these members matters: the server needs the folder's path, and the backend
    // needs the server's session and URL. They are destroyed in reverse, so the server has stopped
    // before its folder is removed.
    platform::foundation::TemporaryDirectory folder{"productd"};
    ProductdProcess server;
    FeedbackBackend backend;
};

TEST_F(ProductBackendTest, VotesToggleForEachUserApart) {
    using Vote = std::pair<bool, std::int64_t>;
    auto topicVote = [&](const std::string& user) {
        auto r = await(backend.voteFeedbackTopic("t1", user));
        return Vote{r.voted, r.voteCount};
    };
    // The count goes 1, 2, 1, 2: u1 votes, u2 votes, u1 takes the vote back, u1 votes again. Topic
    // t1 therefore ends with two votes, which the anonymous list below checks.
    EXPECT_EQ(topicVote("u1"), Vote(true, 1));
    EXPECT_EQ(topicVote("u2"), Vote(true, 2));
    EXPECT_EQ(topicVote("u1"), Vote(false, 1)) << "a second vote of the same user takes it back";
    EXPECT_EQ(topicVote("u1"), Vote(true, 2));

    const auto item = submit("Flicker", "t1");
    auto itemVote = [&](const std::string& user) {
        auto r = await(backend.voteFeedbackItem(item.id, user));
        return Vote{r.voted, r.votes};
    };
    EXPECT_EQ(itemVote("u2"), Vote(true, 1));
    EXPECT_EQ(itemVote("u3"), Vote(true, 2));
    EXPECT_EQ(itemVote("u2"), Vote(false, 1));

    // By now u3 has voted for the item but for no topic. An empty list means a known user without
    // votes, whereas the list is absent when no user is given.
    auto forU3 = await(backend.listFeedbackTopics("marivolt", std::nullopt, "u3"));
    EXPECT_EQ(forU3.votedTopicIds, std::vector<std::string>{});
    EXPECT_EQ(forU3.votedItemIds, std::vector<std::string>{item.id});
    auto anonymous = await(backend.listFeedbackTopics("marivolt", std::nullopt, std::nullopt));
    EXPECT_FALSE(anonymous.votedTopicIds) << "no user, no voted lists";
    // t1 has two votes and t2 none, so the order is fixed and needs no sorting here. x1 is missing
    // because it belongs to the product other.
    EXPECT_EQ(ids(anonymous.topics), (std::vector<std::string>{"t1", "t2"}))
        << "most voted first, one product";
    EXPECT_EQ(anonymous.topics[0].voteCount, 2);
    EXPECT_EQ(anonymous.topics[0].itemCount, 1);

    EXPECT_NE(outcome(backend.voteFeedbackTopic("nothing", "u1")).find("404"), std::string::npos);
    EXPECT_NE(outcome(backend.voteFeedbackItem("nothing", "u1")).find("Item not found"), std::string::npos);
}

TEST_F(ProductBackendTest, StatusesSetByTheAdministratorFilterTheListsAndItsItems) {
    const auto underT1 = submit("Under one", "t1");
    const auto underT2 = submit("Under two", "t2");
    const auto loose = submit("No topic", std::nullopt);
    // The status command takes the id of a topic as well as that of an item. t1 is left as it was
    // added, and the open list below shows that a new topic counts as open.
    server.admin({"status", "t2", "completed"});
    server.admin({"status", underT1.id, "open"});
    // admin() throws when the command exits with a failure: first for a status that is not known,
    // then for an id that does not exist.
    EXPECT_THROW(server.admin({"status", "t1", "archived"}), std::runtime_error);
    EXPECT_THROW(server.admin({"status", "missing", "open"}), std::runtime_error);

    // The filter picks topics, and items follow their topic. The item under t2 drops out because
    // t2 is completed, while the loose item is listed although nobody set it to open.
    auto open = await(backend.listFeedbackTopics("marivolt", FeedbackStatus::open, "u1"));
    EXPECT_EQ(ids(open.topics), std::vector<std::string>{"t1"});
    ASSERT_TRUE(open.items);
    // The server hands out the item ids, so their order is not known beforehand; both sides are
    // sorted to compare them as sets.
    auto itemIds = ids(*open.items);
    std::sort(itemIds.begin(), itemIds.end());
    std::vector<std::string> expected{underT1.id, loose.id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(itemIds, expected) << "a topic left out takes its items along; loose items stay";

    auto completed = await(backend.listFeedbackTopics("marivolt", FeedbackStatus::completed, std::nullopt));
    ASSERT_EQ(completed.topics.size(), 1u);
    EXPECT_EQ(completed.topics[0].status, FeedbackStatus::completed);

    // Reads the item back to show that the administrator's status and the fields sent with the
    // submission were stored. The empty voted list for u1 shows that submitting an item does not
    // count as voting for it.
    auto items = await(backend.listFeedbackItems("marivolt", "t1", "u1"));
    ASSERT_EQ(items.items.size(), 1u);
    EXPECT_EQ(items.items[0].status, FeedbackStatus::open);
    EXPECT_EQ(items.items[0].title, "Under one");
    EXPECT_EQ(items.items[0].appVersion, "1.4");
    EXPECT_EQ(items.items[0].category, FeedbackCategory::bug);
    EXPECT_EQ(items.votedItemIds, std::vector<std::string>{});
    (void)underT2;
}

TEST_F(ProductBackendTest, FilesOfASubmissionAreKeptBesideTheDatabaseUnderSafeNames) {
    // The explicit length keeps the bytes after the leading NUL, where the plain constructor would
    // stop and give an empty string. It counts the 25 characters written plus the literal's
    // closing NUL, making 26. The middle looks like a multipart boundary line, which must not cut
    // the file short.
    std::string binary("\0\xff\r\n--PelwarnFeedback-x\r\n", 26);
    // The first name tries to climb out of the folder and holds a quote, a backslash and a line
    // break, characters that could upset a multipart header. The second file has no content type.
    const std::vector<FeedbackUploadAttachment> files = {
        {"../../escape\"d\\\nname.txt", "text/plain", Data::fromString("log lines")},
        {"shot.png", std::nullopt, Data::fromString(binary)},
    };
    const auto item = submit("With files", "t1", files);
    EXPECT_EQ(item.topicId, "t1");
    EXPECT_EQ(item.status, FeedbackStatus::pending);

    const auto stored = server.dataFolder() / "attachments" / item.id;
    // Walks the whole attachments tree rather than just the item's folder, so a file stored under
    // another item or directly in attachments fails the parent check.
    std::map<std::string, std::string> found;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(server.dataFolder() / "attachments")) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.path().parent_path(), stored);
            std::ifstream in(entry.path(), std::ios::binary);
            found[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    ASSERT_EQ(found.size(), 2u);
    // The map is sorted by name and stored names start with the file's position in the upload, so
    // begin() is the first file. The size check above has to stop the test first if nothing was
    // found.
    const auto first = found.begin();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(first->first.rfind("0-", 0), 0u);
    EXPECT_EQ(first->first.find('/'), std::string::npos);
    EXPECT_EQ(first->second, "log lines");
    EXPECT_EQ(found["1-shot.png"], binary);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "escape_d__name.txt"));
}

TEST_F(ProductBackendTest, RefusedSubmissionsCarryTheBackendsReasonAndStoreNothing) {
    struct Case {
        std::string title;
        std::optional<std::string> topic;
        std::string error;
    };
    // A title of 201 characters is already too long. The expected strings are compared whole, so
    // the backend's reason must reach the caller unchanged.
    const Case cases[] = {
        {std::string(201, 'x'), "t1", "APIError: Title too long"},
        {"", std::nullopt, "APIError: Title is required"},
        {"Lost", "no-such-topic", "APIError: Topic not found"},
    };
    // Every case is sent both without files and with one, because the two take different body
    // formats and must be refused with the same reason.
    for (const auto& c : cases) {
        const std::vector<FeedbackUploadAttachment> files = {{"a.txt", std::nullopt, Data::fromString("a")}};
        EXPECT_EQ(outcome(backend.createFeedback(submission(c.title, c.topic), {})), c.error) << c.error;
        EXPECT_EQ(outcome(backend.createFeedback(submission(c.title, c.topic), files)), c.error)
            << c.error << " (multipart)";
    }
    // Items show up in the list command's output with the word item and a tab. The seeded topics
    // are still there, so the whole output cannot be expected to be empty.
    EXPECT_EQ(server.admin({"list"}).find("item\t"), std::string::npos);
    // is_empty throws for a path that does not exist, so this also requires the attachments folder
    // to be there before any file has been stored.
    EXPECT_TRUE(std::filesystem::is_empty(server.dataFolder() / "attachments"));
}

TEST_F(ProductBackendTest, ASubmissionUnderAMergedTopicIsFiledWhereItWasMerged) {
    const auto before = submit("Early", "t2");
    // Merges t2 into t1: the first id is the topic that gives way. One item is submitted before
    // and one after, to cover both the move of existing items and the redirection of new ones.
    server.admin({"merge", "t2", "t1"});
    const auto after = submit("Late", "t2");
    EXPECT_EQ(after.topicId, "t1");
    auto list = await(backend.listFeedbackTopics("marivolt", std::nullopt, std::nullopt));
    // The merged topic stays in the list and points to its target. Its place in the list is not
    // assumed, so the next line looks for it by id.
    ASSERT_EQ(list.topics.size(), 2u);
    const auto& merged = list.topics[0].id == "t2" ? list.topics[0] : list.topics[1];
    EXPECT_EQ(merged.mergedInto, "t1");
    auto t1 = await(backend.listFeedbackItems("marivolt", "t1", std::nullopt));
    auto t1Ids = ids(t1.items);
    std::sort(t1Ids.begin(), t1Ids.end());
    std::vector<std::string> expected{before.id, after.id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(t1Ids, expected) << "the merged topic's items moved along";
}

TEST_F(ProductBackendTest, NoticesFollowTheVersionAndTheFeedListsNewestFirst) {
    // Notice a has no lowest version and so suits every request; b asks for at least 1.10.
    server.admin({"notice", "add", "marivolt",
                  R"({"id": "a", "title": "Hello", "message": "m", "persistent": false, "priority": 1})"});
    server.admin({"notice", "add", "marivolt",
                  R"({"id": "b", "title": "New", "message": "m", "persistent": true, "priority": 5,
                      "minAppVersion": "1.10", "action": "checkForUpdates"})"});
    int status = 0;
    auto all = post("/v1/announcements", Json{{"productId", "marivolt"}}, status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(all["notices"].size(), 2u);
    // Versions are compared number by number: 1.9.3 is below 1.10 because 9 is less than 10, so
    // only a is returned. Compared as text, 1.9.3 would come after 1.10 and b would appear as
    // well.
    auto old = post("/v1/announcements", Json{{"productId", "marivolt"}, {"appVersion", "1.9.3"}}, status);
    ASSERT_EQ(old["notices"].size(), 1u);
    EXPECT_EQ(old["notices"][0]["id"], "a");
    // A version equal to the minimum is enough to receive the notice.
    auto current = post("/v1/announcements", Json{{"productId", "marivolt"}, {"appVersion", "1.10"}}, status);
    EXPECT_EQ(current["notices"].size(), 2u);
    // Without a productId the request is refused; only the status matters here.
    post("/v1/announcements", Json{{"appVersion", "1.10"}}, status);
    EXPECT_EQ(status, 400);

    // The releases are added out of order so that the feed has to sort them. By number the order
    // is 1.10, 1.9, 1.2, while sorting as text would put 1.9 first and 1.10 last.
    for (const char* version : {"1.9", "1.10", "1.2"})
        server.admin({"release", "add", "marivolt", std::string(R"({"version": ")") + version + R"("})"});
    auto feed = server.session()->dataSync(platform::net::URLRequest(
        *platform::foundation::URL::parse(server.origin() + "/v1/updates/marivolt.json")));
    EXPECT_EQ(feed.second.statusCode, 200);
    auto json = platform::foundation::parseJson(feed.first);
    ASSERT_EQ(json["releases"].size(), 3u);
    EXPECT_EQ(json["releases"][0]["version"], "1.10");
    EXPECT_EQ(json["releases"][2]["version"], "1.2");
}

// Stands outside the fixture because it starts the server with arguments of its own. The inner
// block ends that server before the same data folder is used for the starts that must fail.
TEST(ProductBackend, ItRefusesBodiesOverItsLimitAndListensOnlyOnLoopbackOverTLS) {
    platform::foundation::TemporaryDirectory folder{"productd-limits"};
    {
        ProductdProcess server(folder.path(), {"--max-body", "4096"});
        server.admin({"topic", "add", "marivolt", "T", "", "", "t1"});
        FeedbackBackend backend(server.session(), server.feedbackURL());
        // Filled by position, so a change in the order of the request's fields would shift these
        // values.
        CreateFeedbackRequest request{"marivolt",   "Big",        std::nullopt, std::nullopt,
                                      "u1",         "t1",         std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt};
        // 8192 bytes are twice the limit of 4096 set above. The same request without the file fits
        // and must succeed afterwards.
        const std::vector<FeedbackUploadAttachment> big = {
            {"big.bin", std::nullopt, Data::fromString(std::string(8192, 'b'))}};
        EXPECT_NE(outcome(backend.createFeedback(request, big)).find("413"), std::string::npos);
        EXPECT_EQ(outcome(backend.createFeedback(request, {})), "ok") << "the server still answers";
    }
    // The server above has already made these files in the same folder, so this returns at once;
    // it keeps the cases below from depending on that block.
    ProductdProcess::makeCertificate(folder.path());
    const std::vector<std::string> tls = {"--certificate", (folder.path() / "certificate.pem").string(),
                                          "--key", (folder.path() / "key.pem").string()};
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
    };
    // Each case breaks one condition only: the first has a certificate but a host open to other
    // machines, the second keeps the default host but gets no certificate.
    const Case cases[] = {
        {"beyond loopback", {"--host", "0.0.0.0"}},
        {"without a certificate", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--folder", (folder.path() / "data").string(), "--port", "0"};
        if (std::string(c.what) != "without a certificate")
            arguments.insert(arguments.end(), tls.begin(), tls.end());
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // run() returns when the process has ended, so a server that started after all would hold
        // the test up here.
        auto result = ProductdProcess::run(ProductdProcess::executable(), arguments);
        // Exit status 2 marks the refusal, and the empty output shows that no address was
        // announced.
        EXPECT_EQ(result.termination.status, 2) << c.what;
        EXPECT_TRUE(result.output.empty()) << c.what;
    }
}

} // namespace
} // namespace pelwarn
