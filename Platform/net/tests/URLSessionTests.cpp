#include "Platform/core/Clock.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/net/CurlErrors.hpp"
#include "Platform/net/URLSession.hpp"
#include "Platform/net/testing/TlsTestServer.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform::net {
namespace {

using foundation::URL;
using testing::TlsTestServer;

URLSessionConfiguration pinned(std::initializer_list<std::pair<std::string, int>> hosts,
                               std::optional<std::filesystem::path> trusted) {
    URLSessionConfiguration configuration;
    for (const auto& [host, port] : hosts) {
        configuration.resolveOverrides.push_back(host + ":" + std::to_string(port) + ":127.0.0.1");
    }
    configuration.trustedCertificatesFile = std::move(trusted);
    configuration.timeoutIntervalForRequest = 5;
    return configuration;
}

// The text must parse as a URL, since the result is dereferenced unchecked.
URLRequest requestFor(const std::string& text) {
    return URLRequest(*URL::parse(text));
}

// Turns an expected failure into its code. Success is reported with ADD_FAILURE, because the fatal
// ASSERT macros cannot be used in a function that returns a value; the caller's comparison then
// runs against unknown.
URLErrorCode failureCode(const URLSession& session, const URLRequest& request) {
    try {
        session.dataSync(request);
    } catch (const URLError& error) {
        return error.urlCode();
    }
    ADD_FAILURE() << "the request succeeded";
    return URLErrorCode::unknown;
}

// A download goes to a file made for it (never over an existing one), within its bound, with
// progress up to the whole; a failed one leaves no file behind.
TEST(URLSession, DownloadsToAFileOfItsOwnWithinItsBound) {
    foundation::TemporaryDirectory folder;
    TlsTestServer server(folder.path());
    // 3145745 bytes: the extra 17 keep the size from being a multiple of a usual buffer size, so a
    // lost last piece would show.
    const std::string body(3 * 1024 * 1024 + 17, 'x');
    server.setAnswer(200, body);
    URLSession session(pinned({{"primary.test", server.port()}}, server.certificateFile()));
    auto request = requestFor("https://primary.test:" + std::to_string(server.port()) + "/asset");

    std::uint64_t lastDone = 0, lastTotal = 0;
    bool monotonic = true;
    auto file = folder / "asset.bin";
    // The bound equals the body's size exactly, so this call also shows that the bound is
    // inclusive.
    auto response = session.downloadSync(request, file, body.size(), nullptr,
                                         [&](std::uint64_t done, std::uint64_t total) {
                                             // Repeated values are fine; only a step backwards
                                             // clears the flag.
                                             monotonic = monotonic && done >= lastDone;
                                             lastDone = done;
                                             lastTotal = total;
                                         });
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(std::filesystem::file_size(file), body.size());
    EXPECT_TRUE(monotonic);
    // The last progress call must report the whole, with done and total equal.
    EXPECT_EQ(lastDone, body.size());
    EXPECT_EQ(lastTotal, body.size());
    // Compared for equality, so any permission for the group or for others fails the test too.
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The file exists now: a second download refuses to touch it.
    try {
        session.downloadSync(request, file, body.size());
        ADD_FAILURE() << "an existing file was overwritten";
    } catch (const URLError& error) {
        EXPECT_EQ(error.urlCode(), URLErrorCode::cannotCreateFile);
    }
    // The cleanup after a failed download must not reach a file which that download did not
    // create: the first one is still there at full size.
    EXPECT_EQ(std::filesystem::file_size(file), body.size());
    // More than the bound: refused, and nothing is left.
    try {
        // One byte too few, 3145744 against a body of 3145745, must end in an error and not in a
        // shortened file.
        session.downloadSync(request, folder / "short.bin", body.size() - 1);
        ADD_FAILURE() << "the bound was not kept";
    } catch (const URLError& error) {
        EXPECT_EQ(error.urlCode(), URLErrorCode::dataLengthExceedsMaximum);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "short.bin"));
    // Cancelled before it starts: nothing is left either.
    std::atomic<bool> cancelled{true};
    EXPECT_THROW(session.downloadSync(request, folder / "cancelled.bin", body.size(), &cancelled), URLError);
    EXPECT_FALSE(std::filesystem::exists(folder / "cancelled.bin"));
}

// A streaming read gives the head before any body byte, then the body in pieces; a handler that
// throws stops the transfer with its own exception, and the session stays usable afterwards.
TEST(URLSession, StreamsTheBodyAndStopsWhereAHandlerThrows) {
    foundation::TemporaryDirectory folder;
    TlsTestServer server(folder.path());
    const std::string body(2 * 1024 * 1024 + 5, 'y');
    // A status other than the usual 200, so that a match below must come from this answer.
    server.setAnswer(203, body);
    URLSession session(pinned({{"primary.test", server.port()}}, server.certificateFile()));
    auto request = requestFor("https://primary.test:" + std::to_string(server.port()) + "/stream");

    int heads = 0;
    int headStatus = 0;
    std::string received;
    bool headFirst = true;
    auto response = session.streamSync(
        request,
        [&](const URLResponse& head) {
            ++heads;
            headStatus = head.statusCode;
            // Cleared if body bytes arrived before the head. The body handler makes the opposite
            // check, that exactly one head came before each piece.
            headFirst = headFirst && received.empty();
        },
        [&](const char* bytes, std::size_t count) {
            headFirst = headFirst && heads == 1;
            received.append(bytes, count);
        });
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(headStatus, 203);
    EXPECT_TRUE(headFirst);
    EXPECT_EQ(response.statusCode, 203);
    EXPECT_EQ(received.size(), body.size());

    // Not derived from std::exception, so the session has to carry any thrown type through to the
    // caller unchanged.
    struct Enough {};
    std::size_t kept = 0;
    EXPECT_THROW(session.streamSync(
                     request, [](const URLResponse&) {},
                     [&](const char*, std::size_t count) {
                         // Tests before adding, so kept never goes above 1000. If the very first
                         // piece is larger than that, kept stays 0, which is why the check below
                         // is an upper bound and not an exact number.
                         if (kept + count > 1000)
                             throw Enough{};
                         kept += count;
                     }),
                 Enough);
    EXPECT_LE(kept, 1000u);
    // An empty body still delivers its head, as does the task form.
    server.setAnswer(204, "");
    int emptyHeads = 0;
    // A second session with the same pins and trust, made from the first one's configuration.
    auto shared = std::make_shared<URLSession>(session.configuration());
    auto task =
        core::spawn(core::ThreadPool::shared(),
                    shared->stream(
                        request, [&](const URLResponse&) { ++emptyHeads; }, [](const char*, std::size_t) {}));
    // The handler counts into a local variable from another thread, so the count is read only once
    // the task has ended.
    ASSERT_TRUE(task.wait(std::chrono::seconds(10)));
    EXPECT_EQ(task.result().statusCode, 204);
    // A 204 has no body, yet the head handler must still run, exactly once.
    EXPECT_EQ(emptyHeads, 1);
}

TEST(URLSession, SendsMethodHeadersAndBodyOverTlsAndReadsTheAnswer) {
    foundation::TemporaryDirectory folder;
    TlsTestServer server(folder.path());
    server.setAnswer(201, "created");
    auto session =
        std::make_shared<URLSession>(pinned({{"primary.test", server.port()}}, server.certificateFile()));

    // The query string has to arrive unchanged in the request line, which is checked below.
    auto request = requestFor("https://primary.test:" + std::to_string(server.port()) + "/api/notices?x=1");
    request.httpMethod = "POST";
    request.setValue("application/json", "Content-Type");
    request.setValue("abc", "X-Token");
    request.httpBody = foundation::Data::fromString("{\"a\":1}");

    auto handle = core::spawn(core::ThreadPool::shared(), session->data(request));
    // Longer than the 5 second request timeout, so a stuck transfer can report its own error
    // before the wait gives up.
    ASSERT_TRUE(handle.wait(std::chrono::seconds(10)));
    auto [data, response] = handle.result();
    EXPECT_EQ(data.toString(), "created");
    EXPECT_TRUE(response.isHTTP);
    EXPECT_EQ(response.statusCode, 201);
    // The server writes this name as X-Served-By, so the lookup has to ignore case.
    EXPECT_EQ(response.value("x-served-by"), "test");

    auto seen = server.requests();
    // An ASSERT, because the lines after it index the first element.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].starts_with("POST /api/notices?x=1 HTTP/1.1\r\n")) << seen[0];
    EXPECT_NE(seen[0].find("X-Token: abc\r\n"), std::string::npos);
    // The colon matters: the port is not the default for https, so the Host header has to carry
    // it.
    EXPECT_NE(seen[0].find("Host: primary.test:"), std::string::npos);
}

// A session keeps its transfer handles for the next transfers: nothing of one request (method,
// headers, body, a body refused by a throwing handler, a failure) carries over into the next.
TEST(URLSession, AKeptHandleCarriesNothingOfItsLastTransferIntoTheNext) {
    foundation::TemporaryDirectory folder;
    TlsTestServer server(folder.path());
    server.setAnswer(200, "answer");
    URLSession session(pinned({{"primary.test", server.port()}}, server.certificateFile()));
    const std::string base = "https://primary.test:" + std::to_string(server.port());

    // The first request carries everything that could leak into later ones: a method, a header of
    // its own and a body.
    auto post = requestFor(base + "/first");
    post.httpMethod = "POST";
    post.setValue("abc", "X-Token");
    post.httpBody = foundation::Data::fromString("{\"a\":1}");
    EXPECT_EQ(session.dataSync(post).first.toString(), "answer");

    auto head = requestFor(base + "/second");
    // If the no-body setting of a HEAD stayed on the handle, the GET requests after it would come
    // back empty.
    head.httpMethod = "HEAD";
    auto [headBody, headResponse] = session.dataSync(head);
    EXPECT_EQ(headResponse.statusCode, 200);
    EXPECT_TRUE(headBody.empty());

    // Stops a transfer in the middle of its body, which leaves the handle in its least tidy state
    // for the request that follows.
    EXPECT_THROW(session.streamSync(requestFor(base + "/third"), [](const URLResponse&) {},
                                    [](const char*, std::size_t) { throw std::runtime_error("refused"); }),
                 std::runtime_error);

    // Must succeed in full: neither the handler's exception nor the aborted transfer may show up
    // here.
    auto [body, response] = session.dataSync(requestFor(base + "/fourth"));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(body.toString(), "answer");

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen[0].starts_with("POST /first HTTP/1.1\r\n")) << seen[0];
    EXPECT_TRUE(seen[1].starts_with("HEAD /second HTTP/1.1\r\n")) << seen[1];
    EXPECT_TRUE(seen[2].starts_with("GET /third HTTP/1.1\r\n")) << seen[2];
    EXPECT_TRUE(seen[3].starts_with("GET /fourth HTTP/1.1\r\n")) << seen[3];
    // Starts at 1, since the first request rightly has the token and the body. The later ones send
    // no body, so a Content-Length there could only be left over from the POST.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].find("X-Token"), std::string::npos) << seen[i];
        EXPECT_EQ(seen[i].find("Content-Length"), std::string::npos) << seen[i];
        EXPECT_EQ(seen[i].find("{\"a\":1}"), std::string::npos) << seen[i];
    }
}

// The task forms give each transfer a thread for its whole length (threads are kept a while for
// later transfers): one that stalls mid-body holds up no other, and cancelling it ends it.
TEST(URLSession, ATransferThatStallsHoldsUpNoOtherAndEndsWhenCancelled) {
    // Two folders, because each server writes its certificate under the same file name and the
    // second would overwrite the first. Two servers, because each answers one connection at a time
    // and the stalled one would block the quick reads.
    foundation::TemporaryDirectory slowFolder, quickFolder;
    TlsTestServer stalling(slowFolder.path()), answering(quickFolder.path());
    stalling.setAnswer(200, std::string(256 * 1024, 's'));
    // The body has 262144 bytes, but the server falls silent after 65536, so the transfer is
    // caught midway.
    stalling.setStallAfter(64 * 1024);
    answering.setAnswer(200, "quick");
    auto slowConfiguration = pinned({{"primary.test", stalling.port()}}, stalling.certificateFile());
    slowConfiguration.timeoutIntervalForRequest = 120; // the stall must outlast the quick reads
    auto slow = std::make_shared<URLSession>(slowConfiguration);
    auto quick = std::make_shared<URLSession>(
        pinned({{"primary.test", answering.port()}}, answering.certificateFile()));

    // Atomic, because the body handler adds to it on the transfer's thread while this thread polls
    // it.
    std::atomic<std::size_t> stalledBytes{0};
    auto stuck = core::spawn(core::ThreadPool::shared(),
                             slow->stream(
                                 requestFor("https://primary.test:" + std::to_string(stalling.port()) + "/"),
                                 [](const URLResponse&) {},
                                 [&](const char*, std::size_t count) { stalledBytes += count; }));
    // Polls for up to 20 seconds until the first 64 KiB are in, so that the quick reads start only
    // once the slow transfer is truly in mid-body.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stalledBytes.load() < 64 * 1024 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Tested for equality: fewer bytes mean the transfer never got going, more mean it did not
    // stall.
    ASSERT_EQ(stalledBytes.load(), 64u * 1024) << "the stalled transfer did not get its first bytes";

    // If the stalled transfer held a thread these reads need, the 20 second wait would run out
    // long before the stall's own 120 second timeout.
    for (int i = 0; i < 3; ++i) {
        auto handle = core::spawn(
            core::ThreadPool::shared(),
            quick->data(requestFor("https://primary.test:" + std::to_string(answering.port()) + "/")));
        ASSERT_TRUE(handle.wait(std::chrono::seconds(20)));
        EXPECT_EQ(handle.result().first.toString(), "quick");
    }
    // Shows that the stall lasted through all three quick reads, so they really ran beside it.
    EXPECT_FALSE(stuck.isDone());
    stuck.cancel();
    // 20 seconds is well under the 120 second timeout, so an end within it comes from the cancel.
    // The code checked below confirms that.
    ASSERT_TRUE(stuck.wait(std::chrono::seconds(20)));
    try {
        stuck.result();
        ADD_FAILURE() << "the stalled transfer succeeded";
    } catch (const URLError& error) {
        EXPECT_EQ(error.urlCode(), URLErrorCode::cancelled);
    }
}

// A forked child has none of its parent's threads: its task transfers start threads of their own
// rather than waiting for the parent's kept ones.
TEST(URLSession, TaskTransfersRunInAForkedChildAfterThoseOfItsParent) {
    foundation::TemporaryDirectory folder;
    TlsTestServer server(folder.path());
    server.setAnswer(200, "answer");
    const auto configuration = pinned({{"primary.test", server.port()}}, server.certificateFile());
    const auto request = requestFor("https://primary.test:" + std::to_string(server.port()) + "/");
    auto session = std::make_shared<URLSession>(configuration);
    // The parent runs a task transfer first, so that the fork happens after its transfer threads
    // have been in use.
    auto before = core::spawn(core::ThreadPool::shared(), session->data(request));
    ASSERT_TRUE(before.wait(std::chrono::seconds(20)));
    ASSERT_EQ(before.result().first.toString(), "answer");

    // The fork copies only the calling thread. The server's thread lives on in the parent and
    // answers the child over loopback.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit on every path. Returning would run the remaining tests a
    // second time, and the server's destructor would try to join a thread that does not exist in
    // this process.
    if (child == 0) {
        // The shared pool's workers are the parent's too; the child makes a pool of its own.
        auto pool = core::ThreadPool::make(1, "child");
        auto own = std::make_shared<URLSession>(configuration);
        auto handle = core::spawn(*pool, own->data(request));
        if (!handle.wait(std::chrono::seconds(20)))
            ::_exit(3);
        // Exit codes carry the result to the parent, since expectations recorded in the child
        // would be lost: 0 for the right body, 2 for a wrong one, 3 for a wait that ran out, 4 for
        // an exception.
        try {
            ::_exit(handle.result().first.toString() == "answer" ? 0 : 2);
        } catch (...) {
            ::_exit(4);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only if the child ended normally; a child killed by a signal
    // stops the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the child's transfer never ended; 2 or 4: it failed";
}

TEST(URLSession, FailuresMapToTheirCodes) {
    foundation::TemporaryDirectory folder;
    TlsTestServer good(folder.path(), TlsTestServer::Mode::tls);
    foundation::TemporaryDirectory brokenFolder;
    TlsTestServer broken(brokenFolder.path(), TlsTestServer::Mode::notTls);
    // The port is pinned for primary.test next to the good server's port. Entries belong to a host
    // and port together, so one name can lead to both.
    int closed = TlsTestServer::closedPort();
    auto trusted = good.certificateFile();
    auto url = [](const std::string& host, int port) {
        return requestFor("https://" + host + ":" + std::to_string(port) + "/api");
    };

    // Nothing listens: refused.
    URLSession session(pinned(
        {{"primary.test", closed}, {"broken.test", broken.port()}, {"primary.test", good.port()}}, trusted));
    // A refused connection has to be told apart from a failed lookup: the name is pinned, so only
    // the connect can fail.
    EXPECT_EQ(failureCode(session, url("primary.test", closed)), URLErrorCode::cannotConnectToHost);
    // The peer does not speak TLS: the handshake fails.
    EXPECT_EQ(failureCode(session, url("broken.test", broken.port())), URLErrorCode::secureConnectionFailed);

    // A certificate nobody trusts, and one for another name: certificate codes, not the handshake one.
    URLSession untrusting(pinned({{"primary.test", good.port()}}, folder.path() / "no-such-file.pem"));
    // The trust file does not exist, so the client may fail on loading it or on verifying the
    // peer. Either certificate code is accepted, but not the handshake one.
    auto untrusted = failureCode(untrusting, url("primary.test", good.port()));
    EXPECT_NE(untrusted, URLErrorCode::secureConnectionFailed);
    EXPECT_TRUE(untrusted == URLErrorCode::serverCertificateUntrusted ||
                untrusted == URLErrorCode::serverCertificateHasUnknownRoot)
        << toString(untrusted);
    // Without a trust file of its own the session has no reason to accept the self-signed
    // certificate.
    URLSession systemRoots(pinned({{"primary.test", good.port()}}, std::nullopt));
    EXPECT_EQ(failureCode(systemRoots, url("primary.test", good.port())),
              URLErrorCode::serverCertificateUntrusted);
    // Here the certificate itself is trusted, but it names primary.test and fallback.test only, so
    // the host check is what fails.
    URLSession otherName(pinned({{"other.test", good.port()}}, trusted));
    EXPECT_EQ(failureCode(otherName, url("other.test", good.port())),
              URLErrorCode::serverCertificateUntrusted);

    // A default-made request has no URL to go to, and must end in an error code like any other
    // failure.
    EXPECT_EQ(failureCode(session, URLRequest{}), URLErrorCode::badURL);
    // The scheme decides: ftp has a code of its own and is not reported as a connection failure.
    EXPECT_EQ(failureCode(session, requestFor("ftp://primary.test/x")), URLErrorCode::unsupportedURL);
}

TEST(URLSession, CancellingTheTaskStopsTheTransfer) {
    foundation::TemporaryDirectory folder;
    TlsTestServer server(folder.path());
    URLSession session(pinned({{"primary.test", server.port()}}, server.certificateFile()));
    // Already set when the request starts, so the test does not depend on timing.
    std::atomic<bool> cancelled{true};
    try {
        session.dataSync(requestFor("https://primary.test:" + std::to_string(server.port()) + "/"),
                         &cancelled);
        ADD_FAILURE() << "not cancelled";
    } catch (const URLError& error) {
        EXPECT_EQ(error.urlCode(), URLErrorCode::cancelled);
        EXPECT_EQ(error.domain(), NSURLErrorDomain);
        // The code -999 in NSURLErrorDomain is the value Apple's platforms use for a cancelled
        // request, so callers that compare plain numbers keep working.
        EXPECT_EQ(error.code(), -999);
    }
}

TEST(CurlErrors, TableOfCodes) {
    struct Case {
        CURLcode curl;
        // The system's error number separates cases that curl reports alike: CURLE_COULDNT_CONNECT
        // becomes cannotConnectToHost with ECONNREFUSED, but notConnectedToInternet with
        // ENETUNREACH. The other rows pass 0.
        long osErrno;
        URLErrorCode expected;
    };
    const Case cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, 0, URLErrorCode::cannotFindHost},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, URLErrorCode::dnsLookupFailed},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, URLErrorCode::cannotConnectToHost},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, URLErrorCode::notConnectedToInternet},
        {CURLE_OPERATION_TIMEDOUT, 0, URLErrorCode::timedOut},
        {CURLE_ABORTED_BY_CALLBACK, 0, URLErrorCode::cancelled},
        {CURLE_SSL_CONNECT_ERROR, 0, URLErrorCode::secureConnectionFailed},
        {CURLE_PEER_FAILED_VERIFICATION, 0, URLErrorCode::serverCertificateUntrusted},
        {CURLE_SSL_CACERT_BADFILE, 0, URLErrorCode::serverCertificateHasUnknownRoot},
        {CURLE_RECV_ERROR, 0, URLErrorCode::networkConnectionLost},
    };
    for (const auto& c : cases) {
        // A mismatch prints curl's own text for the code, which tells the failing row, and the
        // loop goes on to the rest.
        EXPECT_EQ(urlErrorCodeForCurl(c.curl, c.osErrno), c.expected) << curl_easy_strerror(c.curl);
    }
}

} // namespace
} // namespace platform::net
