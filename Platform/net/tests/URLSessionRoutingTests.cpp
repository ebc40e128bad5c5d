// Where connections go (connect overrides, the system's network settings), redirects left
// unfollowed, and a streamed answer refused on its head; against the loopback TLS server.
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/net/NetworkSettings.hpp"
#include "Platform/net/URLSession.hpp"
#include "Platform/net/testing/TlsTestServer.hpp"

#include <gtest/gtest.h>

namespace platform::net {
namespace {

using foundation::URL;
using testing::TlsTestServer;

// The .invalid top-level domain is reserved and never resolves, so a request to this host can
// succeed only through an override.
constexpr const char* archiveHost = "archive.simulated.invalid";

// The text must be a valid URL: the parse result is dereferenced without a check.
URLRequest requestFor(const std::string& text) {
    return URLRequest(*URL::parse(text));
}

std::string connectTo(const std::string& host, int port) {
    return host + ":443:127.0.0.1:" + std::to_string(port);
}

// The member order matters: the folder is made first because the path override and the server both
// use it, and it is destroyed last, after the server's thread has ended.
class URLSessionRouting : public ::testing::Test {
protected:
    foundation::TemporaryDirectory folder;
    foundation::Paths::ScopedOverride paths{folder.path()};
    TlsTestServer server{folder.path(), TlsTestServer::Mode::tls, {archiveHost}};

    URLSessionConfiguration configuration(std::vector<std::string> overrides) const {
        URLSessionConfiguration configuration;
        configuration.connectOverrides = std::move(overrides);
        configuration.additionalTrustedCertificatesFile = server.certificateFile();
        configuration.timeoutIntervalForRequest = 5;
        return configuration;
    }

    // Returns the code of the expected failure. A request that succeeds marks the test as failed
    // and yields unknown; exceptions other than URLError pass through to the test.
    static URLErrorCode failureCode(const URLSession& session, const URLRequest& request) {
        try {
            session.dataSync(request);
        } catch (const URLError& error) {
            return error.urlCode();
        }
        ADD_FAILURE() << "the request succeeded";
        return URLErrorCode::unknown;
    }
};

TEST_F(URLSessionRouting, ConnectOverrideKeepsTheURLsHostForTheHeaderAndTheCertificate) {
    server.setAnswer("/a/resources-1-2-3.tar", {200, "archive", {}, std::nullopt, std::nullopt});
    URLSession session(configuration({connectTo(archiveHost, server.port())}));
    const std::string url = std::string("https://") + archiveHost + "/a/resources-1-2-3.tar";
    auto [body, response] = session.dataSync(requestFor(url));
    EXPECT_EQ(body.toString(), "archive");
    EXPECT_EQ(response.statusCode, 200);
    // The response reports the URL that was asked for, not the loopback address and port really
    // used.
    EXPECT_EQ(response.url->absoluteString(), url);
    ASSERT_EQ(server.requests().size(), 1u);
    // No port follows the host, since the URL uses the default one for https.
    EXPECT_NE(server.requests()[0].find(std::string("Host: ") + archiveHost + "\r\n"), std::string::npos)
        << server.requests()[0];

    // The same server reached for a name its certificate does not carry: refused, nothing sent.
    URLSession other(configuration({connectTo("other.simulated.invalid", server.port())}));
    EXPECT_EQ(failureCode(other, requestFor("https://other.simulated.invalid/a/resources-1-2-3.tar")),
              URLErrorCode::serverCertificateUntrusted);
    // Still one request: the refusal came during the handshake, before any HTTP bytes were sent.
    EXPECT_EQ(server.requests().size(), 1u);
    // Without the extra trust the self-signed certificate is not trusted at all.
    auto untrusting = configuration({connectTo(archiveHost, server.port())});
    // Only the trust is removed. The override stays, so the failure cannot come from an
    // unreachable host.
    untrusting.additionalTrustedCertificatesFile.reset();
    const auto code = failureCode(URLSession(untrusting), requestFor(url));
    EXPECT_TRUE(code == URLErrorCode::serverCertificateUntrusted ||
                code == URLErrorCode::serverCertificateHasUnknownRoot)
        << toString(code);
}

TEST_F(URLSessionRouting, TheSystemsNetworkSettingsApplyToEverySession) {
    // The session below gets neither override nor certificate in its own configuration, so its
    // success shows that it took both from these settings.
    NetworkSettings::write({{connectTo(archiveHost, server.port())}, server.certificateFile()});
    EXPECT_EQ(NetworkSettings::current().connectOverrides,
              std::vector<std::string>{connectTo(archiveHost, server.port())});
    URLSessionConfiguration plain;
    plain.timeoutIntervalForRequest = 5;
    auto [body, response] =
        URLSession(plain).dataSync(requestFor(std::string("https://") + archiveHost + "/x"));
    EXPECT_EQ(response.statusCode, 200);
    // This test sets no answer, so this is the server's default body.
    EXPECT_EQ(body.toString(), "hello");

    // Writing empty settings removes the file. The same configuration then fails at name lookup,
    // which shows that nothing of the old settings lingers.
    NetworkSettings::write({});
    EXPECT_FALSE(std::filesystem::exists(NetworkSettings::file()));
    EXPECT_EQ(failureCode(URLSession(plain), requestFor(std::string("https://") + archiveHost + "/x")),
              URLErrorCode::cannotFindHost);
}

TEST_F(URLSessionRouting, ARedirectIsTheResponseWhenRedirectsAreRefused) {
    const std::string base = std::string("https://") + archiveHost;
    server.setAnswer("/from", TlsTestServer::Answer::redirect(302, base + "/to"));
    server.setAnswer("/to", {200, "moved here", {}, std::nullopt, std::nullopt});

    auto refusing = configuration({connectTo(archiveHost, server.port())});
    refusing.followsRedirects = false;
    auto [body, response] = URLSession(refusing).dataSync(requestFor(base + "/from"));
    // The 302 comes back as an ordinary response, not as an error, with its Location header and
    // the first URL intact.
    EXPECT_EQ(response.statusCode, 302);
    EXPECT_EQ(response.value("Location"), base + "/to");
    EXPECT_EQ(response.url->absoluteString(), base + "/from");
    EXPECT_EQ(server.requests().size(), 1u);

    auto [followed, last] = URLSession(configuration({connectTo(archiveHost, server.port())}))
                                .dataSync(requestFor(base + "/from"));
    EXPECT_EQ(last.statusCode, 200);
    EXPECT_EQ(followed.toString(), "moved here");
    // One request from the refusing session, plus two from the following one: /from, then /to.
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(URLSessionRouting, AnAdvertisedLengthOverALimitIsRefusedBeforeTheBody) {
    constexpr std::uint64_t limit = 16 * 1024 * 1024;
    // The limit is 16777216 bytes. An advertised 16777217 is refused with no body byte received.
    // Exactly 16777216 is allowed, and the 1000 bytes that do arrive are counted. The last case
    // has its 4096 bytes delivered in full.
    struct Case {
        const char* name;
        TlsTestServer::Answer answer;
        bool refused;
        std::size_t received;
    } cases[] = {
        {"over the limit", {200, std::string(4096, 'x'), {}, limit + 1, std::nullopt}, true, 0},
        {"at the limit, cut short", {200, std::string(4096, 'x'), {}, limit, 1000}, false, 1000},
        {"within it", {200, std::string(4096, 'x'), {}, std::nullopt, std::nullopt}, false, 4096},
    };
    // One session serves all three cases, so it must also stay usable after a throwing handler and
    // a broken transfer.
    URLSession session(configuration({connectTo(archiveHost, server.port())}));
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setAnswer("/archive.tar", c.answer);
        // Both are reset for each case, since the handlers below change them by reference.
        std::size_t received = 0;
        bool refused = false;
        try {
            session.streamSync(
                requestFor(std::string("https://") + archiveHost + "/archive.tar"),
                [&](const URLResponse& head) {
                    // An answer without the header passes here; only a stated length can be
                    // refused at this point.
                    const auto length = head.value("Content-Length");
                    if (length && std::stoull(*length) > limit) {
                        refused = true;
                        // Throwing is how a head handler stops the transfer. A type other than
                        // URLError keeps this refusal apart from network failures.
                        throw std::length_error("advertised length over the limit");
                    }
                },
                [&](const char*, std::size_t count) { received += count; });
        } catch (const std::length_error&) {
        } catch (const URLError&) {
            // A body cut short ends the transfer with a network error after what arrived.
        }
        // Checked after the try block, so the expectations run whether the transfer ended normally
        // or by an exception.
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(received, c.received);
    }
}

} // namespace
} // namespace platform::net
