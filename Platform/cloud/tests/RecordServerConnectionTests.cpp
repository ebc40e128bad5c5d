#include "CloudTestSupport.hpp"
#include "RawHttp.hpp"

#include "Platform/cloud/Wire.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/net/URLSession.hpp"

#include <atomic>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <thread>

using namespace cloudtest;
using platform::foundation::Json;
namespace fs = std::filesystem;
namespace net = platform::net;
using namespace std::chrono_literals;

namespace {

constexpr const char* kContainer = "iCloud.com.pelwarn.Marivolt";

// How the server's connections hold up against clients that are slow, pipeline, frame their
// bodies wrongly or name containers that do not exist; each with the real server on loopback.
class RecordServerConnectionTests : public ::testing::Test {
protected:
    void start(std::vector<std::string> extra = {}, std::string user = "_localUser") {
        server = std::make_unique<ServerProcess>(folder / "server", std::move(user), std::move(extra));
    }

    static std::string request(const std::string& method, const std::string& path,
                               const std::string& body = {}, const std::string& headers = {}) {
        std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
        if (method == "POST" || method == "PUT")
            text +=
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        return text + "\r\n" + body;
    }
    static std::string fetchBody(const std::string& name) {
        return platform::foundation::writeJson(
            Json{{"recordIDs", Json::array({Json{{"recordName", name}}})}});
    }
    static std::string path(const std::string& action, const std::string& container = kContainer) {
        return "/v1/" + container + "/public/" + action;
    }

    std::shared_ptr<Container> client() {
        ContainerSettings settings;
        settings.serverURL = server->url();
        settings.tokenFile = folder / "no-token.json";
        settings.sleep = [](double) {};
        return Container::make(kContainer, settings);
    }

    // Whether the server answers a fetch of the system container at once, on a new connection.
    void expectServing() {
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.send(request("POST", path("fetch"), fetchBody("any"))));
        auto answer = connection.readAnswer(3000ms);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << answer->body;
    }

    // The server's largest resident size so far, in KiB.
    long peakResidentKiB() {
        std::ifstream status("/proc/" + std::to_string(server->process().pid()) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stol(line.substr(6));
        return -1;
    }

    std::set<std::string> serverFiles() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder / "server"))
            names.insert(entry.path().filename().string());
        return names;
    }

    platform::foundation::TemporaryDirectory folder{"cloud-connections"};
    std::unique_ptr<ServerProcess> server;
};

Json errorOf(const RawAnswer& answer) {
    return platform::foundation::parseJson(answer.body).at("error");
}

TEST_F(RecordServerConnectionTests, PipelinedRequestsAreEachAnsweredInOrder) {
    start();
    {
        auto container = client();
        for (const char* name : {"r1", "r2", "r3"})
            container->publicCloudDatabase().save(*Record::make("Marivolt", RecordID(name)));
    }
    RawConnection connection(server->port());
    ASSERT_TRUE(connection.send(request("POST", path("fetch"), fetchBody("r2")) +
                                request("POST", path("fetch"), fetchBody("r3")) +
                                request("POST", path("fetch"), fetchBody("r1"))));
    for (const char* expected : {"r2", "r3", "r1"}) {
        auto answer = connection.readAnswer(3000ms);
        ASSERT_TRUE(answer) << "no answer for " << expected;
        ASSERT_EQ(answer->status, 200) << answer->body;
        auto record = platform::foundation::parseJson(answer->body).at("results").at(0).at("record");
        EXPECT_EQ(record.at("recordID").at("recordName"), expected);
    }
    // The connection stays open for more.
    ASSERT_TRUE(connection.send(request("GET", std::string("/v1/") + kContainer + "/account")));
    auto account = connection.readAnswer(3000ms);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->status, 200);
}

// An answer's headers go out with its body in one send; an answer that has no body (HEAD) or
// an interim one ("100 Continue", after which the client sends its body) must still come at once,
// without the server waiting for a write that never follows.
TEST_F(RecordServerConnectionTests, AnswersWithoutABodyAndInterimAnswersComeAtOnce) {
    start();
    RawConnection connection(server->port());
    const std::string account = std::string("/v1/") + kContainer + "/account";
    for (int round = 0; round < 3; ++round) {
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(connection.send(request("HEAD", account)));
        auto head = connection.readHead(3000ms);
        ASSERT_TRUE(head) << "round " << round;
        // The service answers HEAD as a method it does not serve; the library sends no body.
        EXPECT_EQ(head->rfind("HTTP/1.1 400", 0), 0u) << *head;
        EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);

        const std::string body = fetchBody("any");
        ASSERT_TRUE(connection.send("POST " + path("fetch") +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                                    "Content-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n"));
        auto interim = connection.readHead(3000ms);
        ASSERT_TRUE(interim) << "round " << round;
        EXPECT_EQ(interim->rfind("HTTP/1.1 100", 0), 0u) << *interim;
        EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
        ASSERT_TRUE(connection.send(body));
        auto answer = connection.readAnswer(3000ms);
        ASSERT_TRUE(answer) << "round " << round;
        EXPECT_EQ(answer->status, 200) << answer->body;
        EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    }
    // The connection's last answer, without a body, still goes out before the server closes.
    ASSERT_TRUE(connection.send(request("HEAD", account, {}, "Connection: close\r\n")));
    auto last = connection.readHead(3000ms);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->rfind("HTTP/1.1 400", 0), 0u) << *last;
    EXPECT_TRUE(connection.closedWithin(3000ms));
}

// Every worker held by a client that sends a byte now and then: each is dropped when its
// request's time is up, so a ninth client is answered within that time.
TEST_F(RecordServerConnectionTests, TricklingClientsAreDroppedAtTheirRequestsDeadline) {
    start({"--threads", "8", "--timeout", "2"});
    std::atomic<int> trickling = 0;
    std::atomic<int> dropped = 0;
    std::vector<std::thread> tricklers;
    const std::string slow = request("POST", path("fetch"), fetchBody("r1"));
    for (int i = 0; i < 8; ++i)
        tricklers.emplace_back([&] {
            RawConnection connection(server->port());
            const auto began = std::chrono::steady_clock::now();
            for (std::size_t at = 0; at < slow.size(); ++at) {
                const bool sent = connection.send(slow.substr(at, 1));
                if (at == 0)
                    ++trickling;
                if (!sent || connection.closedWithin(250ms)) {
                    if (std::chrono::steady_clock::now() - began < 6s)
                        ++dropped;
                    return;
                }
                if (std::chrono::steady_clock::now() - began > 10s)
                    return; // kept far past its deadline
            }
        });
    // Every trickler is connected before the ninth, so each holds one of the eight workers.
    const auto connecting = std::chrono::steady_clock::now() + 5s;
    while (trickling < 8 && std::chrono::steady_clock::now() < connecting)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    const auto asked = std::chrono::steady_clock::now();
    net::URLSession session;
    net::URLRequest ask(*platform::foundation::URL::parse(server->url() + "/v1/" + kContainer + "/account"));
    auto [data, response] = session.dataSync(ask);
    const auto waited = std::chrono::steady_clock::now() - asked;
    for (auto& trickler : tricklers)
        trickler.join();
    EXPECT_EQ(trickling, 8);
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_LT(waited, 5s) << "the ninth client waited far past the tricklers' deadline";
    EXPECT_EQ(dropped, 8);
}

// Bodies are judged by their declared length before a byte of them is read: 300 MB refused
// at once leaves the server small; a length that is no length is 400 at once, and framings the
// server cannot bound are refused too.
TEST_F(RecordServerConnectionTests, BodiesAreRefusedAtTheirDeclaredLength) {
    start({}, "");
    const long before = peakResidentKiB();
    const std::string digest(64, 'a');
    struct Large {
        const char* what;
        std::string head;
        int status;
        Error::Code code;
    };
    const Large large[] = {
        {"a query of 300 MB", "POST " + path("query") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", 413,
         Error::Code::limitExceeded},
        {"an anonymous asset of 300 MB",
         "PUT /v1/" + std::string(kContainer) + "/assets/" + digest + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", 401,
         Error::Code::notAuthenticated},
    };
    for (const auto& c : large) {
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.send(c.head + "Content-Length: 300000000\r\n\r\n"));
        std::atomic<bool> answered = false;
        std::thread sender([&] {
            const std::string chunk(1 << 20, 'x');
            for (int i = 0; i < 286 && !answered; ++i)
                if (!connection.send(chunk))
                    return;
        });
        const auto began = std::chrono::steady_clock::now();
        auto answer = connection.readAnswer(5000ms);
        answered = true;
        sender.join();
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
        EXPECT_EQ(errorOf(*answer).at("code"), static_cast<int>(c.code)) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - began, 3s) << c.what;
    }
    // What the bodies added to the server's peak, not the peak itself: under the address
    // sanitizer the server's own start reaches about 77 MB. Either body kept whole would add 300.
    const long after = peakResidentKiB();
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 32 * 1024) << "peak before the bodies: " << before << " KiB, after: " << after << " KiB";

    struct Framing {
        const char* what;
        std::string headers;
        int status;
    };
    const Framing framings[] = {
        {"negative", "Content-Length: -1\r\n", 400},
        {"not a number", "Content-Length: ten\r\n", 400},
        {"signed", "Content-Length: +5\r\n", 400},
        {"two that differ", "Content-Length: 5\r\nContent-Length: 6\r\n", 400},
        {"none", "", 411},
        {"chunked", "Transfer-Encoding: chunked\r\n", 411},
        {"compressed", "Content-Length: 5\r\nContent-Encoding: gzip\r\n", 415},
    };
    for (const auto& c : framings) {
        RawConnection connection(server->port());
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(connection.send("POST " + path("fetch") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.headers +
                                    "\r\n"));
        auto answer = connection.readAnswer(5000ms);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
        EXPECT_FALSE(errorOf(*answer).at("description").get<std::string>().empty()) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - began, 3s) << c.what;
        EXPECT_TRUE(connection.closedWithin(3000ms)) << c.what;
    }
    expectServing();
}

// Names nobody configured open nothing: under a 256-descriptor limit, 500 anonymous requests
// for new containers make no file and every request to a served container is still answered.
TEST_F(RecordServerConnectionTests, ContainerNamesMadeUpByClientsOpenNothing) {
    start();
    client()->publicCloudDatabase().save(*Record::make("Marivolt", RecordID("kept")));
    rlimit limit{256, 256};
    ASSERT_EQ(::prlimit(server->process().pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    const auto files = serverFiles();

    RawConnection connection(server->port());
    for (int i = 0; i < 500; ++i) {
        const std::string container = "iCloud.made.up" + std::to_string(i);
        ASSERT_TRUE(connection.send(i % 3 == 0   ? request("GET", "/v1/" + container + "/account")
                                    : i % 3 == 1 ? request("POST", path("fetch", container), fetchBody("a"))
                                                 : request("POST", path("query", container),
                                                           R"({"query": {"recordType": "Marivolt"}})")));
        auto answer = connection.readAnswer(3000ms);
        ASSERT_TRUE(answer) << i;
        ASSERT_EQ(answer->status, 404) << i << ": " << answer->body;
        EXPECT_EQ(errorOf(*answer).at("code"), static_cast<int>(Error::Code::badContainer));
    }
    EXPECT_EQ(serverFiles(), files);
    ASSERT_TRUE(connection.send(request("POST", path("fetch"), fetchBody("kept"))));
    auto kept = connection.readAnswer(3000ms);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status, 200);
    EXPECT_TRUE(platform::foundation::parseJson(kept->body).at("results").at(0).contains("record"))
        << kept->body;
}

// A configured container that holds nothing yet is read as empty without a file; its first
// signed-in write makes its store. Anonymous reads never do.
TEST_F(RecordServerConnectionTests, AConfiguredContainerIsMadeByItsFirstWrite) {
    start({"--container", "iCloud.test.extra"});
    const auto files = serverFiles();
    RawConnection connection(server->port());
    ASSERT_TRUE(connection.send(
        request("POST", path("fetch", "iCloud.test.extra"), fetchBody("a")) +
        request("POST", path("query", "iCloud.test.extra"), R"({"query": {"recordType": "Marivolt"}})")));
    auto empty = connection.readAnswer(3000ms);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 200);
    EXPECT_EQ(platform::foundation::parseJson(empty->body).at("results").at(0).at("error").at("code"),
              static_cast<int>(Error::Code::unknownItem));
    auto none = connection.readAnswer(3000ms);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 200);
    EXPECT_TRUE(platform::foundation::parseJson(none->body).at("records").empty());
    EXPECT_EQ(serverFiles(), files);

    const std::string save = platform::foundation::writeJson(
        Json{{"saves", Json::array({wire::encodeRecord(*Record::make("Marivolt", RecordID("first")))})}});
    ASSERT_TRUE(connection.send(request("POST", path("modify", "iCloud.test.extra"), save)));
    auto saved = connection.readAnswer(3000ms);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 200) << saved->body;
    EXPECT_TRUE(fs::is_regular_file(folder / "server/iCloud.test.extra.sqlite"));
    ASSERT_TRUE(connection.send(request("POST", path("fetch", "iCloud.test.extra"), fetchBody("first"))));
    auto fetched = connection.readAnswer(3000ms);
    ASSERT_TRUE(fetched);
    EXPECT_TRUE(platform::foundation::parseJson(fetched->body).at("results").at(0).contains("record"));
}

// What a client is told of a failure names none of the server's internals; the log keeps them.
TEST_F(RecordServerConnectionTests, ErrorDescriptionsLeaveTheInternalsToTheLog) {
    start();
    RawConnection connection(server->port());
    for (const char* body : {"{\"recordIDs\": [", "{\"recordIDs\": [{\"recordName\": 5}]}"}) {
        ASSERT_TRUE(connection.send(request("POST", path("fetch"), body)));
        auto answer = connection.readAnswer(3000ms);
        ASSERT_TRUE(answer) << body;
        EXPECT_EQ(answer->status, 400) << body;
        EXPECT_EQ(answer->body.find("json.exception"), std::string::npos) << answer->body;
        EXPECT_EQ(answer->body.find("the data is not valid JSON"), std::string::npos) << answer->body;
    }
    std::ifstream log(folder / "server/server.log");
    std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("a request body is not JSON: the data is not valid JSON: "), std::string::npos)
        << logged;
}

} // namespace
