// The product API client: the URLs and host settings, the error type, the request shape, the
// reply rules against a real local HTTPS server (good and hostile answers), and the product API's
// transport: the time-out message, the fallback after a refused connection, requests it leaves
// alone and the reply size limit.

#include "PelwarnProduct/ProductAPI/API.hpp"
#include "PelwarnProduct/ProductAPI/APIError.hpp"
#include "PelwarnProduct/ProductAPI/APIResponse.hpp"
#include "PelwarnProduct/ProductAPI/ProductAPITransport.hpp"

#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/net/testing/TlsTestServer.hpp"

#include <gtest/gtest.h>

#include <map>

namespace pelwarn {
namespace {

using namespace std::chrono_literals;
using platform::foundation::Data;
using platform::foundation::Date;
using platform::foundation::URL;
using platform::net::URLError;
using platform::net::URLErrorCode;
using platform::net::URLRequest;
using platform::net::URLResponse;
using platform::net::testing::TlsTestServer;

// The raw values are identifiers and the URL paths are separate: getAnnouncements is the raw value
// while the path ends in "announcements". Looking up an unknown raw value gives nothing and does
// not fall back to a default.
TEST(ProductAPI, EndpointsFunctionsAndRawValues) {
    EXPECT_EQ(rawValue(API::prod), "prod");
    EXPECT_EQ(apiFromRawValue("prod"), API::prod);
    EXPECT_EQ(apiFromRawValue("staging"), std::nullopt);
    EXPECT_EQ(rawValue(APIEndpoint::getAnnouncements), "getAnnouncements");
    EXPECT_EQ(apiEndpointFromRawValue("announcements"), std::nullopt); // the path is no identity
    // The expected URLs are built from the current hosts and not from fixed names, so the test
    // also holds when the environment sets other hosts.
    const auto& hosts = ProductHosts::current();
    EXPECT_EQ(apiBaseURL().absoluteString(), "https://" + hosts.productAPIHost + "/v1");
    EXPECT_EQ(endpointURL(APIEndpoint::getAnnouncements).path(), "/v1/announcements");
    // The function name is appended directly to the backend URL. That works because the setting
    // ends in a slash, a rule the next test checks.
    EXPECT_EQ(functionURL("listFeedbackTopics").absoluteString(),
              hosts.feedbackBackendURL + "listFeedbackTopics");
}

TEST(ProductAPI, HostsComeFromTheEnvironmentThenTheDefaultsThenInvalidNames) {
    using Lookup = std::map<std::string, std::string>;
    // Stands in for the real environment and user defaults with two tables, so nothing in the
    // process is changed. A key that is not in a table gives nullopt, which differs from a key
    // that is present with an empty value.
    auto read = [](Lookup environment, Lookup defaults) {
        // The returned lookup holds its own copy of the table, so it does not depend on the
        // argument staying alive.
        auto from = [](Lookup table) {
            return [table](const char* key) -> std::optional<std::string> {
                auto it = table.find(key);
                return it == table.end() ? std::nullopt : std::optional(it->second);
            };
        };
        return ProductHosts::read(from(environment), from(defaults));
    };
    auto builtIn = read({}, {});
    EXPECT_EQ(builtIn.productAPIHost, "api.pelwarn.invalid");
    EXPECT_EQ(builtIn.productAPIFallbackHost, "api-fallback.pelwarn.invalid");
    EXPECT_EQ(builtIn.feedbackBackendURL, "https://feedback.pelwarn.invalid/");

    // Each setting is resolved on its own. The API host is in both tables and the environment
    // wins, the fallback host is only in the defaults, and the backend URL is only in the
    // environment and gains its closing slash.
    auto both = read({{"MARIVOLT_PRODUCT_API_HOST", "api.env.test"},
                      {"MARIVOLT_FEEDBACK_BACKEND_URL", "https://fb.test:8443/fn"}},
                     {{"PelwarnKit.productAPIHost", "api.defaults.test"},
                      {"PelwarnKit.productAPIFallbackHost", "fallback.defaults.test"}});
    EXPECT_EQ(both.productAPIHost, "api.env.test");
    EXPECT_EQ(both.productAPIFallbackHost, "fallback.defaults.test");
    EXPECT_EQ(both.feedbackBackendURL, "https://fb.test:8443/fn/") << "always ends in /";

    // Settings that would not form the URLs are not used: an empty one, a host with a path or a
    // user part, a backend over plain HTTP.
    auto bad = read({{"MARIVOLT_PRODUCT_API_HOST", ""},
                     {"MARIVOLT_PRODUCT_API_FALLBACK_HOST", "evil.test/x"},
                     {"MARIVOLT_FEEDBACK_BACKEND_URL", "http://fb.test/"}},
                    {{"PelwarnKit.productAPIHost", "user@api.test"}});
    // The empty value in the environment does not end the search, but the next candidate, from the
    // defaults, has a user part and is turned down as well. What remains is the built-in name.
    EXPECT_EQ(bad.productAPIHost, "api.pelwarn.invalid");
    EXPECT_EQ(bad.productAPIFallbackHost, "api-fallback.pelwarn.invalid");
    EXPECT_EQ(bad.feedbackBackendURL, "https://feedback.pelwarn.invalid/");
}

// Equality and order look at the message alone, so an error from the factory function equals one
// constructed with the same text.
TEST(ProductAPI, ErrorsCompareAndOrderByTheirMessages) {
    EXPECT_EQ(APIError("Invalid response"), APIError::error("Invalid response"));
    EXPECT_NE(APIError("a"), APIError("b"));
    EXPECT_LT(APIError("Apple"), APIError("Banana"));
    APIError e("Server error: 500 - oops");
    // what() and localizedDescription() give the same text, so code that catches std::exception
    // logs what the user would read.
    EXPECT_STREQ(e.what(), "Server error: 500 - oops");
    EXPECT_EQ(e.localizedDescription(), "Server error: 500 - oops");
    EXPECT_FALSE(e.failureReason());
    EXPECT_FALSE(e.recoverySuggestion());
}

TEST(ProductAPI, ARequestIsAPostOfJsonWithAMinuteToAnswer) {
    auto request = makeAPIRequest(*URL::parse("https://api.test/v1/announcements"),
                                  platform::foundation::Json{{"productId", "marivolt"}, {"limit", 20}});
    EXPECT_EQ(request.httpMethod, "POST");
    EXPECT_EQ(request.value("content-type"), "application/json");
    EXPECT_EQ(request.timeoutInterval, 60);
    // The body is compared as text, which pins the compact form and the key order as well as the
    // values. The keys stay in the order they were written: sorted by name, limit would come
    // first.
    EXPECT_EQ(request.httpBody->toString(), R"({"productId":"marivolt","limit":20})");
}

// One local HTTPS server for the reply rules and the transport.
class ProductAPIServer : public ::testing::Test {
protected:
    // The server is given the temporary folder's path, so `folder` must be declared before
    // `server`. Members are built in that order and destroyed in reverse, which keeps the folder
    // in place until the server has gone.
    ProductAPIServer() : server(folder.path()) {}

    // The overrides map two invented host names to loopback addresses at the server's port, so
    // both names can be used without DNS. A test can move the primary to another address while the
    // fallback still reaches the server.
    std::shared_ptr<platform::net::URLSession> session(double timeout = 5,
                                                       std::uint64_t maximumBytes = 16u << 20,
                                                       std::string primaryAddress = "127.0.0.1") {
        platform::net::URLSessionConfiguration configuration;
        const auto port = std::to_string(server.port());
        configuration.resolveOverrides = {"primary.test:" + port + ":" + primaryAddress,
                                          "fallback.test:" + port + ":127.0.0.1"};
        // The local server's certificate is added to the trusted ones, so certificate checks stay
        // on and its HTTPS connections still succeed.
        configuration.additionalTrustedCertificatesFile = server.certificateFile();
        configuration.timeoutIntervalForRequest = timeout;
        configuration.maximumResponseBytes = maximumBytes;
        return std::make_shared<platform::net::URLSession>(configuration);
    }
    std::string url(const std::string& host, const std::string& path) const {
        return "https://" + host + ":" + std::to_string(server.port()) + path;
    }
    // Runs the task on the shared pool and blocks the test thread for up to 20 s, well above the
    // longest request time-out used here. A task that ended in an exception throws it again from
    // result().
    template <class T> static T await(platform::core::Task<T> task) {
        auto handle = platform::core::spawn(platform::core::ThreadPool::shared(), std::move(task));
        EXPECT_TRUE(handle.wait(20s));
        return handle.result();
    }
    // Turns a thrown error into a value the tests can inspect. Null means that the task succeeded,
    // which is why several callers assert on the result first.
    template <class T> static std::exception_ptr failure(platform::core::Task<T> task) {
        try {
            await(std::move(task));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    // The prefix tells a message meant for the user from a plain transport error. APIError is
    // caught first, because the std::exception handler would take it otherwise. The pointer must
    // hold an exception, since rethrowing a null one is undefined.
    static std::string message(const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const APIError& e) {
            return "APIError: " + e.message();
        } catch (const std::exception& e) {
            return std::string("other: ") + e.what();
        }
    }

    platform::foundation::TemporaryDirectory folder;
    TlsTestServer server;
};

TEST_F(ProductAPIServer, RepliesAreAcceptedByStatusAndFailuresCarryTheBody) {
    struct Case {
        int status;
        std::string body;
        std::string expected; // the accepted body, or the APIError message
        bool accepted;
    };
    // The length is given explicitly: two bytes that cannot occur in UTF-8, then a space and four
    // letters make 7. Such a body must be reported as "Unknown error" and not be copied into the
    // message.
    const std::string notUtf8("\xff\xfe oops", 7);
    // 10 MB is under the session's 16 MB limit, so the reply arrives whole and it is the error
    // text that shortens it to 1000 characters and an ellipsis.
    const std::string tenMegabytes(10u << 20, 'x');
    // The statuses sit on the edges of the accepted range: 299 passes and 300 fails. An empty body
    // with 204 is a valid reply.
    const Case cases[] = {
        {200, R"({"ok":true})", R"({"ok":true})", true},
        {204, "", "", true},
        {299, "edge", "edge", true},
        {300, "moved", "Server error: 300 - moved", false},
        {404, notUtf8, "Server error: 404 - Unknown error", false},
        {500, "oops", "Server error: 500 - oops", false},
        {503, tenMegabytes, "Server error: 503 - " + std::string(1000, 'x') + "…", false},
    };
    auto s = session();
    for (const auto& c : cases) {
        TlsTestServer::Answer answer;
        answer.status = c.status;
        answer.body = c.body;
        // The server's answer has to be set before the request goes out. The requests run one
        // after another, so each case meets its own answer.
        server.setAnswer(answer);
        platform::net::URLRequest request(*URL::parse(url("primary.test", "/fn")));
        auto [data, response] = await(s->data(request));
        try {
            // acceptedBody either returns the body or throws, so exactly one of the two branches
            // checks a case. Each branch also checks the accepted flag, and a wrong decision fails
            // in either direction.
            const auto& body = acceptedBody(data, response);
            EXPECT_TRUE(c.accepted) << c.status;
            EXPECT_EQ(body.toString(), c.expected) << c.status;
        } catch (const APIError& e) {
            EXPECT_FALSE(c.accepted) << c.status;
            EXPECT_EQ(e.message(), c.expected) << c.status;
        }
    }
    // A 1xx status is an interim answer to HTTP: the bytes after it are no reply at all, and the
    // call fails in the transport, never accepted.
    server.setAnswer(199, "early");
    auto error = failure(s->data(URLRequest(*URL::parse(url("primary.test", "/fn")))));
    ASSERT_TRUE(error);
    EXPECT_TRUE(RegionalFallbackTransport::urlErrorCode(error)) << message(error);

    // A default-constructed response has no HTTP status to judge, and it must be refused even
    // though there is no transport error.
    URLResponse notHTTP; // a reply that did not come over HTTP
    // The inner handler checks the message and throws again, so the outer macro can still check
    // the type. If nothing is thrown, the macro itself fails.
    EXPECT_THROW(
        try { acceptedBody(Data(), notHTTP); } catch (const APIError& e) {
            EXPECT_EQ(e.message(), "Invalid response");
            throw;
        },
        APIError);
}

// The limit counts characters, not bytes. The body has 1200 characters in 2400 bytes, and 1000 of
// them take 2000 bytes, so the cut text is the first 2000 bytes and an ellipsis.
TEST_F(ProductAPIServer, TheErrorTextIsCutAtACharacterBoundary) {
    std::string body;
    for (int i = 0; i < 1200; ++i)
        body += "ü"; // two bytes each
    const auto text = serverErrorText(Data::fromString(body));
    EXPECT_EQ(text, std::string(body.substr(0, 2000)) + "…");
    // A text of exactly 1000 characters is at the limit and gets no ellipsis.
    EXPECT_EQ(serverErrorText(Data::fromString(std::string(1000, 'y'))), std::string(1000, 'y'))
        << "nothing cut";
}

TEST_F(ProductAPIServer, ATimeOutOfAProductAPIRequestBecomesTheUsersMessageAndNoOtherHostIsTried) {
    // The defaults are stored in the test's own temporary folder, so a fallback remembered by
    // another test cannot decide which host is tried first.
    platform::foundation::UserDefaults defaults("com.pelwarn.product-tests", folder.path() / "d.plist");
    // The server accepts the request and then holds back its answer, so the session's time-out of
    // 1 s decides the outcome.
    server.setStallAfter(0);
    ProductAPITransport transport(std::make_shared<RegionalFallbackTransport>(
        RegionalFallbackTransport::Configuration{"primary.test", "fallback.test", "/v1/",
                                                 ProductAPITransport::kPreferenceKey, 86400},
        session(1), defaults, [] { return Date::now(); }));
    auto error = failure(transport.data(URLRequest(*URL::parse(url("primary.test", "/v1/announcements")))));
    EXPECT_EQ(
        message(error),
        "APIError: The request timed out. Check any network, antivirus, or content filter and try again.");
    // One recorded request shows that a time-out, unlike a refused connection, does not move on to
    // the fallback host.
    EXPECT_EQ(server.requests().size(), 1u);

    // Another host, or plain http, is sent unchanged and its failure is the system's own.
    error = failure(transport.data(URLRequest(*URL::parse(url("fallback.test", "/v1/announcements")))));
    // The path is the same as before and only the host differs, so the host alone keeps the error
    // from being turned into the user's message.
    EXPECT_EQ(RegionalFallbackTransport::urlErrorCode(error), URLErrorCode::timedOut);
    EXPECT_EQ(message(error).rfind("other: ", 0), 0u) << message(error);
    // A closed port refuses at once. The host and path would match the product API, but the scheme
    // is plain http, so neither the fallback nor the rewritten message applies.
    error = failure(transport.data(URLRequest(*URL::parse(
        "http://primary.test:" + std::to_string(TlsTestServer::closedPort()) + "/v1/announcements"))));
    EXPECT_EQ(message(error).rfind("other: ", 0), 0u) << message(error);
}

TEST_F(ProductAPIServer, ARefusedPrimaryIsRetriedOnceOnTheFallbackWhichIsRememberedForADay) {
    platform::foundation::UserDefaults defaults("com.pelwarn.product-tests", folder.path() / "d.plist");
    server.setAnswer(200, R"({"notices":[]})");
    // The transport is given a clock that stands still, so the stored date can be compared
    // exactly: this moment plus 86400 s.
    const Date now = Date::now();
    ProductAPITransport transport(std::make_shared<RegionalFallbackTransport>(
        RegionalFallbackTransport::Configuration{"primary.test", "fallback.test", "/v1/",
                                                 ProductAPITransport::kPreferenceKey, 86400},
        session(5, 16u << 20, "127.0.0.2"), defaults, [now] { return now; }));
    auto [data, response] =
        await(transport.data(URLRequest(*URL::parse(url("primary.test", "/v1/announcements")))));
    EXPECT_EQ(response.statusCode, 200);
    // The refused attempt never reaches the server, so a single recorded request is the retry. Its
    // Host header names the fallback, which shows that the request was readdressed.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("Host: fallback.test:"), std::string::npos);
    auto stored = defaults.object(ProductAPITransport::kPreferenceKey);
    ASSERT_TRUE(stored && stored->date());
    EXPECT_EQ(*stored->date(), now.addingTimeInterval(86400));
}

TEST_F(ProductAPIServer, AReplyLongerThanTheLimitFailsBeforeItIsRead) {
    server.setAnswer(200, std::string(2u << 20, 'z'));
    // The body is 2 MB against a limit of 1 MB set for this session alone. The lines after it
    // check the limits that the product's own configuration uses.
    auto error = failure(session(5, 1u << 20)->data(URLRequest(*URL::parse(url("primary.test", "/v1/big")))));
    EXPECT_EQ(RegionalFallbackTransport::urlErrorCode(error), URLErrorCode::dataLengthExceedsMaximum);
    EXPECT_EQ(ProductAPITransport::sessionConfiguration().maximumResponseBytes, 16u << 20);
    EXPECT_EQ(ProductAPITransport::sessionConfiguration().timeoutIntervalForRequest, 15);
    EXPECT_EQ(ProductAPITransport::sessionConfiguration().timeoutIntervalForResource, 30);
}

TEST_F(ProductAPIServer, HostileRepliesFailInTheTransportWithoutBeingRead) {
    auto s = session(2, 16u << 20);
    // Every call goes through the same session, so the second hostile answer also checks that the
    // first one left the session usable.
    auto send = [&] { return failure(s->data(URLRequest(*URL::parse(url("primary.test", "/v1/x"))))); };
    struct Case {
        const char* name;
        TlsTestServer::Answer answer;
    };
    // The body is 4096 bytes but the connection ends after 100, so the reply stays incomplete and
    // must not be handed over as a short success.
    TlsTestServer::Answer dropped;
    dropped.body = std::string(4096, 'a');
    dropped.truncateAfter = 100; // the connection goes mid-body
    TlsTestServer::Answer huge;
    huge.body = std::string(17u << 20, 'x'); // 17 MB sent of 1 GB announced: stopped at the 16 MB limit
    huge.advertisedLength = 1ull << 30;
    for (const auto& [name, answer] :
         {std::pair<const char*, TlsTestServer::Answer>{"dropped mid-body", dropped},
          {"1 GB announced", huge}}) {
        server.setAnswer(answer);
        const auto started = std::chrono::steady_clock::now();
        auto error = send();
        ASSERT_TRUE(error) << name;
        EXPECT_TRUE(RegionalFallbackTransport::urlErrorCode(error)) << name << ": " << message(error);
        // Only the oversized answer sets an advertised length. The dropped connection may fail
        // with any URL error code, so no particular one is required for it.
        if (answer.advertisedLength) { // refused at the limit, not read on to the end
            EXPECT_EQ(RegionalFallbackTransport::urlErrorCode(error), URLErrorCode::dataLengthExceedsMaximum);
        }
        // The bound is the session's time-out of 2 s plus a second of slack, so neither failure
        // may wait for data that will not come.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << name;
    }
    // An answer that is not TLS at all.
    std::filesystem::create_directories(folder.path() / "plain");
    // A second server gets a folder of its own, apart from the files of the fixture's server,
    // which is still running.
    TlsTestServer plain(folder.path() / "plain", TlsTestServer::Mode::notTls);
    // No extra certificate is trusted here, because the exchange fails before the server could
    // present one. The call must still end in a URL error and not hang or succeed.
    platform::net::URLSessionConfiguration configuration;
    configuration.resolveOverrides = {"primary.test:" + std::to_string(plain.port()) + ":127.0.0.1"};
    configuration.timeoutIntervalForRequest = 2;
    auto error = failure(std::make_shared<platform::net::URLSession>(configuration)
                             ->data(URLRequest(*URL::parse(
                                 "https://primary.test:" + std::to_string(plain.port()) + "/v1/x"))));
    ASSERT_TRUE(error);
    EXPECT_TRUE(RegionalFallbackTransport::urlErrorCode(error)) << message(error);
}

} // namespace
} // namespace pelwarn
