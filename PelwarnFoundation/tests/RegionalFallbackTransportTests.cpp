/*
 * Drives RegionalFallbackTransport from three sides: against a scripted loader in memory, against
 * its request matcher alone, and over real TLS on loopback. In the scripted tests a request goes
 * from send() through the transport to fakeLoad(), which notes the URL and answers from per-host
 * tables, so a test sees both what the caller got and which hosts were tried. The remembered
 * choice lives in a defaults store under a temporary folder, and time comes from a clock moved by
 * hand. Host tables and recorded URLs carry over between sends within a test, so a test has to
 * drain or heal them before its next step.
 */
#include "PelwarnFoundation/Networking/RegionalFallbackTransport.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/net/testing/TlsTestServer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace pelwarn {
namespace {

using namespace std::chrono_literals;
using platform::foundation::Date;
using platform::foundation::PropertyList;
using platform::foundation::URL;
using platform::net::URLError;
using platform::net::URLErrorCode;
using platform::net::URLRequest;
using platform::net::URLResponse;
using Result = RegionalFallbackTransport::Result;

// A loader that answers per host: an HTTP status, or an error to throw. It records every URL.
struct FakeNetwork {
    std::mutex mutex; // guards every field
    // A host listed here throws even when it also has a status, because fakeLoad() looks at the
    // failure before it builds an answer.
    std::map<std::string, std::exception_ptr> failures;
    // A host absent from this map answers 200.
    std::map<std::string, int> statuses;
    std::vector<std::string> urls;
};

// Both parameters are taken by value, so the coroutine frame owns them and they stay valid after
// the lambda that made the call has returned.
platform::core::Task<Result> fakeLoad(std::shared_ptr<FakeNetwork> network, URLRequest request) {
    std::exception_ptr failure;
    int status = 200;
    {
        // The lock covers only this block and is released before the throw or the answer. The URL
        // is recorded before the failure is looked up, so failed attempts count in takeUrls() too.
        std::lock_guard lock(network->mutex);
        std::string host = request.url ? request.url->host().value_or("") : "";
        network->urls.push_back(request.url ? request.url->absoluteString() : "");
        if (auto f = network->failures.find(host); f != network->failures.end()) {
            failure = f->second;
        }
        if (auto s = network->statuses.find(host); s != network->statuses.end()) {
            status = s->second;
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    URLResponse response;
    response.url = request.url;
    response.isHTTP = true;
    response.statusCode = status;
    // The body is the name of the host that answered, so a test can tell from the result alone who
    // served it.
    co_return Result{platform::foundation::Data::fromString(request.url->host().value_or("")), response};
}

class FallbackTransportTest : public ::testing::Test {
protected:
    // The settings are the primary host, the fallback host, the path prefix, the defaults key and
    // the lifetime of the choice in seconds. The time lambda calls now() through this, so
    // advancing clock_ takes effect in the existing transport.
    FallbackTransportTest()
        : defaults_("com.pelwarn.transport-tests", folder_.path() / "defaults.plist"),
          network_(std::make_shared<FakeNetwork>()),
          transport_(
              {"api.primary.test", "api.fallback.test", "/v1/", "apiFallbackUntil", 86400},
              platform::net::URLSession::shared(), defaults_, [this] { return now(); },
              [network = network_](URLRequest request) { return fakeLoad(network, std::move(request)); }) {}

    // The tests compute their expected instants with this same conversion, so they can compare
    // dates for exact equality.
    Date now() const {
        return Date::fromUnixTime(std::chrono::duration<double>(clock_.wallNow().time_since_epoch()).count());
    }

    // Runs the request on the shared pool and blocks for up to five seconds. The timeout check is
    // an EXPECT because ASSERT macros need a function returning void. An error from the transport
    // comes out of result() as an exception.
    Result send(const std::string& url) {
        auto handle = platform::core::spawn(platform::core::ThreadPool::shared(),
                                            transport_.data(URLRequest(*URL::parse(url))));
        EXPECT_TRUE(handle.wait(5s));
        return handle.result();
    }
    // Null means that the request succeeded.
    std::exception_ptr sendFailing(const std::string& url) {
        try {
            send(url);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    // Replaces an earlier error for the same host and stays in force until heal().
    void fail(const std::string& host, std::exception_ptr error) {
        std::lock_guard lock(network_->mutex);
        network_->failures[host] = std::move(error);
    }
    void heal(const std::string& host) {
        std::lock_guard lock(network_->mutex);
        network_->failures.erase(host);
    }
    // Empties the record as it reads it, so the next call returns only the attempts made in
    // between.
    std::vector<std::string> takeUrls() {
        std::lock_guard lock(network_->mutex);
        return std::exchange(network_->urls, {});
    }
    // Reads the stored value as a date. Tests that must show the key itself is gone ask
    // defaults_.object() instead.
    std::optional<Date> preference() const {
        auto stored = defaults_.object("apiFallbackUntil");
        return stored ? stored->date() : std::nullopt;
    }

    // The declaration order matters: defaults_ needs the folder's path, and transport_ uses
    // defaults_, network_ and clock_, so it is built last and destroyed first.
    platform::foundation::TemporaryDirectory folder_;
    platform::core::ManualClock clock_;
    platform::foundation::UserDefaults defaults_;
    std::shared_ptr<FakeNetwork> network_;
    RegionalFallbackTransport transport_;
};

TEST_F(FallbackTransportTest, FallsBackOnlyOnTheFourCodes) {
    struct Case {
        std::exception_ptr error;
        bool fallsBack;
    };
    auto url = [](URLErrorCode c) { return std::make_exception_ptr(URLError(c)); };
    // The two Error rows with code -1004 differ in their domain: under NSURLErrorDomain the code
    // triggers the fallback, under another domain it does not.
    const Case cases[] = {
        {url(URLErrorCode::cannotFindHost), true},
        {url(URLErrorCode::cannotConnectToHost), true},
        {url(URLErrorCode::dnsLookupFailed), true},
        {url(URLErrorCode::secureConnectionFailed), true},
        {std::make_exception_ptr(platform::net::Error("NSURLErrorDomain", -1004, "bridged")), true},
        {url(URLErrorCode::timedOut), false},
        {url(URLErrorCode::notConnectedToInternet), false},
        {url(URLErrorCode::cancelled), false},
        {url(URLErrorCode::networkConnectionLost), false},
        {url(URLErrorCode::serverCertificateUntrusted), false},
        {std::make_exception_ptr(platform::net::Error("OtherDomain", -1004, "other")), false},
        {std::make_exception_ptr(std::runtime_error("plain")), false},
    };
    for (const auto& c : cases) {
        // An instant left by an earlier case would send this request to the fallback first and
        // upset the attempt counts below.
        defaults_.removeObject("apiFallbackUntil");
        fail("api.primary.test", c.error);
        auto failure = sendFailing("https://api.primary.test:8443/v1/notices?lang=en");
        auto urls = takeUrls();
        if (c.fallsBack) {
            // The primary's error is swallowed once the fallback has answered.
            EXPECT_FALSE(failure);
            ASSERT_EQ(urls.size(), 2u);
            EXPECT_EQ(urls[1], "https://api.fallback.test:8443/v1/notices?lang=en"); // port and query kept
            ASSERT_TRUE(preference());
            EXPECT_EQ(*preference(), now().addingTimeInterval(86400));
        } else {
            ASSERT_TRUE(failure);
            // Without a fallback the caller gets the code of the primary's own error.
            EXPECT_EQ(RegionalFallbackTransport::urlErrorCode(failure),
                      RegionalFallbackTransport::urlErrorCode(c.error));
            EXPECT_EQ(urls.size(), 1u);
            EXPECT_FALSE(preference());
        }
    }
}

TEST_F(FallbackTransportTest, RememberedChoiceHoldsThenExpiresWithTheClock) {
    fail("api.primary.test", std::make_exception_ptr(URLError(URLErrorCode::cannotFindHost)));
    EXPECT_EQ(send("https://api.primary.test/v1/feed").first.toString(), "api.fallback.test");
    // Drops the two attempts of the first send, primary then fallback, so the next check sees one
    // request only.
    takeUrls();
    // With the primary healthy again, a request to the fallback can only come from the remembered
    // choice.
    heal("api.primary.test");

    // Within the day the fallback goes first, and each good answer moves the instant forward.
    clock_.advance(std::chrono::hours(1));
    send("https://api.primary.test/v1/feed");
    EXPECT_EQ(takeUrls(), (std::vector<std::string>{"https://api.fallback.test/v1/feed"}));
    EXPECT_EQ(*preference(), now().addingTimeInterval(86400));

    // A day and a second later the instant is past: removed, the primary goes first.
    clock_.advance(std::chrono::hours(24) + 1s);
    // The answer at 1 h moved the instant to 25 h, and the clock now reads 25 h and 1 s, one
    // second past it.
    send("https://api.primary.test/v1/feed");
    EXPECT_EQ(takeUrls(), (std::vector<std::string>{"https://api.primary.test/v1/feed"}));
    EXPECT_FALSE(defaults_.object("apiFallbackUntil"));
}

TEST_F(FallbackTransportTest, PreferredFallbackFailingGoesBackToThePrimary) {
    // Ten minutes ahead of the clock, so the choice is still valid and the fallback is tried
    // first.
    defaults_.set(PropertyList(now().addingTimeInterval(600)), "apiFallbackUntil");
    fail("api.fallback.test", std::make_exception_ptr(URLError(URLErrorCode::cannotConnectToHost)));
    EXPECT_EQ(send("https://api.primary.test/v1").first.toString(), "api.primary.test");
    EXPECT_EQ(takeUrls(),
              (std::vector<std::string>{"https://api.fallback.test/v1", "https://api.primary.test/v1"}));
    // A preferred fallback that fails is forgotten at once, although its instant had not passed.
    EXPECT_FALSE(defaults_.object("apiFallbackUntil"));

    // Both hosts failing: the caller gets the second error, and there is no third attempt.
    defaults_.set(PropertyList(now().addingTimeInterval(600)), "apiFallbackUntil");
    // The fallback still fails with cannotConnectToHost from above, so a timedOut below can only
    // be the primary's error.
    fail("api.primary.test", std::make_exception_ptr(URLError(URLErrorCode::timedOut)));
    auto failure = sendFailing("https://api.primary.test/v1");
    EXPECT_EQ(RegionalFallbackTransport::urlErrorCode(failure), URLErrorCode::timedOut);
    EXPECT_EQ(takeUrls().size(), 2u);
}

TEST_F(FallbackTransportTest, BusyOrFailingFallbackAnswersAreReturnedButNotRemembered) {
    fail("api.primary.test", std::make_exception_ptr(URLError(URLErrorCode::secureConnectionFailed)));
    // The primary fails in each round, so the status comes from the fallback. The caller sees it
    // unchanged, but no preference is stored, and the next round starts at the primary again.
    for (int status : {429, 500, 503}) {
        network_->statuses["api.fallback.test"] = status;
        EXPECT_EQ(send("https://api.primary.test/v1/x").second.statusCode, status);
        EXPECT_FALSE(defaults_.object("apiFallbackUntil"));
    }
    // A 5xx from the primary is an answer, not a reason to fall back.
    heal("api.primary.test");
    network_->statuses["api.primary.test"] = 502;
    EXPECT_EQ(send("https://api.primary.test/v1/x").second.statusCode, 502);
    // Only the last URL is compared, because the record still holds the six attempts of the loop
    // above, two for each status.
    EXPECT_EQ(takeUrls().back(), "https://api.primary.test/v1/x");
}

TEST_F(FallbackTransportTest, AValueOfAnotherTypeIsIgnoredUntilAGoodFallbackAnswerReplacesIt) {
    defaults_.set(PropertyList(std::string("not a date")), "apiFallbackUntil");
    send("https://api.primary.test/v1");
    EXPECT_EQ(takeUrls(), (std::vector<std::string>{"https://api.primary.test/v1"}));
    // A value that is not a date is left in place while the primary answers; reading it does not
    // delete it.
    EXPECT_EQ(defaults_.string("apiFallbackUntil"), "not a date");
    fail("api.primary.test", std::make_exception_ptr(URLError(URLErrorCode::cannotFindHost)));
    send("https://api.primary.test/v1");
    // The fallback's good answer has overwritten the string with a date.
    EXPECT_TRUE(preference());
}

TEST_F(FallbackTransportTest, OtherRequestsPassThroughUntouched) {
    // This error would trigger the fallback for a matching request, so a single attempt below
    // shows that the URL was not matched.
    fail("api.primary.test", std::make_exception_ptr(URLError(URLErrorCode::cannotFindHost)));
    // Each URL misses one condition: the scheme is http, the host is already the fallback, the
    // path /v1x is not under /v1/, or the host is a different one.
    for (const char* url : {"http://api.primary.test/v1/x", "https://api.fallback.test/v1/x",
                            "https://api.primary.test/v1x", "https://other.test/v1"}) {
        // Some of these throw and others answer 200, so the outcome is ignored and only the
        // attempts are checked.
        sendFailing(url);
        EXPECT_EQ(takeUrls(), (std::vector<std::string>{url}));
        EXPECT_FALSE(defaults_.object("apiFallbackUntil")) << url;
    }
}

TEST(RegionalFallbackTransportMatching, PrefixTable) {
    platform::foundation::TemporaryDirectory folder;
    platform::foundation::UserDefaults defaults("com.pelwarn.transport-tests", folder.path() / "d.plist");
    struct Case {
        std::string prefix;
        std::string url;
        bool matches;
    };
    // A prefix matches whole path segments: "/api/" accepts "/api" and "/api/x" but not "/apis".
    // An empty prefix accepts any path, even a missing one. Scheme and host must match in lower
    // case as configured.
    const Case cases[] = {
        {"/api/", "https://p.test/api", true},        {"/api/", "https://p.test/api/x", true},
        {"/api/", "https://p.test/apis", false},      {"/api/", "https://p.test/apix", false},
        {"/api", "https://p.test/api/notices", true}, {"", "https://p.test", true},
        {"", "https://p.test/anything", true},        {"/api", "https://P.test/api", false},
        {"/api", "HTTPS://p.test/api", false},        {"/api", "https://f.test/api", false},
    };
    for (const auto& c : cases) {
        // Only handles() is called, so the session can be null and the loader throws if a request
        // is ever started.
        RegionalFallbackTransport transport(
            {"p.test", "f.test", c.prefix, "k", 86400}, nullptr, defaults, [] { return Date(); },
            [](URLRequest) -> platform::core::Task<Result> { throw std::logic_error("unused"); });
        EXPECT_EQ(transport.handles(URLRequest(*URL::parse(c.url))), c.matches) << c.prefix << " " << c.url;
    }
}

// The real session underneath: names pinned to loopback, a TLS server started here.
TEST(RegionalFallbackTransportOverTls, RefusedPrimaryFallsBackAndACertificateErrorDoesNot) {
    platform::foundation::TemporaryDirectory folder;
    platform::net::testing::TlsTestServer server(folder.path());
    platform::foundation::UserDefaults defaults("com.pelwarn.transport-tests", folder.path() / "d.plist");
    int port = server.port();
    // Pins both names to the address the server listens on. The argument decides whether the
    // session trusts the server's certificate.
    auto sessionFor = [&](std::optional<std::filesystem::path> trusted) {
        platform::net::URLSessionConfiguration configuration;
        configuration.resolveOverrides = {"primary.test:" + std::to_string(port) + ":127.0.0.1",
                                          "fallback.test:" + std::to_string(port) + ":127.0.0.1"};
        configuration.trustedCertificatesFile = std::move(trusted);
        configuration.timeoutIntervalForRequest = 5;
        return std::make_shared<platform::net::URLSession>(configuration);
    };
    // Returns the finished handle rather than the result, so each block can choose to read the
    // answer or catch the error.
    auto send = [&](RegionalFallbackTransport& transport, const std::string& url) {
        auto handle = platform::core::spawn(platform::core::ThreadPool::shared(),
                                            transport.data(URLRequest(*URL::parse(url))));
        EXPECT_TRUE(handle.wait(10s));
        return handle;
    };

    // The primary is pinned to 127.0.0.2, where nothing listens: refused. The fallback is pinned
    // to the server.
    {
        // Built by hand because sessionFor() would send the primary to the server as well. Both
        // names keep the same port, since the fallback request reuses the port of the original
        // URL.
        platform::net::URLSessionConfiguration configuration;
        configuration.resolveOverrides = {"primary.test:" + std::to_string(port) + ":127.0.0.2",
                                          "fallback.test:" + std::to_string(port) + ":127.0.0.1"};
        configuration.trustedCertificatesFile = server.certificateFile();
        configuration.timeoutIntervalForRequest = 5;
        RegionalFallbackTransport transport({"primary.test", "fallback.test", "/v1", "until", 86400},
                                            std::make_shared<platform::net::URLSession>(configuration),
                                            defaults, [] { return Date::now(); });
        auto handle = send(transport, "https://primary.test:" + std::to_string(port) + "/v1/notices");
        auto [data, response] = handle.result();
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(data.toString(), "hello");
        auto seen = server.requests();
        // The server saw one request, and the Host header shows that it was the fallback's.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].find("Host: fallback.test:"), std::string::npos);
        EXPECT_TRUE(defaults.object("until"));
        // Otherwise the next block would start with the fallback preferred and never test the
        // primary first.
        defaults.removeObject("until");
    }
    // A certificate nobody trusts on the primary: the error comes back, the fallback is not tried.
    {
        // With no trusted certificates file, the server's own certificate fails verification
        // during the handshake.
        RegionalFallbackTransport transport({"primary.test", "fallback.test", "/v1", "until", 86400},
                                            sessionFor(std::nullopt), defaults, [] { return Date::now(); });
        // The server still counts the request of the first block, so the check compares against
        // this number and not zero.
        auto before = server.requests().size();
        auto handle = send(transport, "https://primary.test:" + std::to_string(port) + "/v1/notices");
        std::exception_ptr failure;
        try {
            handle.result();
        } catch (...) {
            failure = std::current_exception();
        }
        auto code = RegionalFallbackTransport::urlErrorCode(failure);
        // Stops here if the error carries no code, since the next line dereferences it.
        ASSERT_TRUE(code);
        // Checks only that the code is outside the fallback set, not which certificate code it is.
        EXPECT_FALSE(RegionalFallbackTransport::fallbackErrorCodes().contains(*code));
        EXPECT_EQ(server.requests().size(), before); // no request completed anywhere
        EXPECT_FALSE(defaults.object("until"));
    }
}

} // namespace
} // namespace pelwarn
