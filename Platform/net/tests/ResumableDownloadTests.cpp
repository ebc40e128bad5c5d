/*
 * Checks what a resumable download leaves on disk when a transfer is cut, resumed, refused,
 * cancelled, out of space or run twice at once. Each test drives a real URLSession against a
 * loopback TLS server whose provider calls the fixture's answer(). The test sets the fixture's
 * fields to choose how the server behaves, and answer() reads them on the server's thread. Results
 * are judged by the final file, the partial file, the error code and the request heads the server
 * recorded.
 */
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/net/URLSession.hpp"
#include "Platform/net/testing/TlsTestServer.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform::net {
namespace {

namespace fs = std::filesystem;
using testing::TlsTestServer;

// A file that cannot be opened reads as empty, so comparing it with non-empty bytes fails too.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes depend on their position, so a resume joined at the wrong offset shows up. The i / 251
// term keeps the pattern from simply repeating every 256 bytes. A shorter result is a prefix of a
// longer one, which the length test relies on.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
    return bytes;
}

// "Range: bytes=<n>-" of a request head, when there is one.
std::optional<std::size_t> rangeStart(const std::string& head) {
    // The leading line break ties the match to the start of a field, so If-Range is not taken for
    // Range. The text is 15 characters long, and stoull stops at the "-": "bytes=5000-" gives
    // 5000.
    auto at = head.find("\r\nRange: bytes=");
    if (at == std::string::npos)
        return std::nullopt;
    return std::stoull(head.substr(at + 15));
}

// One resource on a loopback HTTPS server that answers ranges as a server of immutable files does
// (206 with Content-Range), or misbehaves as each case asks.
class ResumableDownload : public ::testing::Test {
protected:
    // The quotes are part of an entity tag's value. answer() sends this tag and download() hands
    // in the same one, so the resource counts as unchanged.
    static constexpr const char* kTag = "\"v1\"";

    void SetUp() override {
        server.setAnswerProvider(
            [this](const std::string&, const std::string& head) { return answer(head); });
        URLSessionConfiguration configuration;
        // Sends primary.test to loopback, so the host in the URL matches a name in the certificate
        // without any DNS lookup.
        configuration.resolveOverrides.push_back("primary.test:" + std::to_string(server.port()) +
                                                 ":127.0.0.1");
        configuration.trustedCertificatesFile = server.certificateFile();
        configuration.timeoutIntervalForRequest = 5;
        session = std::make_unique<URLSession>(configuration);
    }

    std::optional<TlsTestServer::Answer> answer(const std::string& head) {
        std::lock_guard lock(mutex);
        TlsTestServer::Answer made;
        made.headers = {{"ETag", kTag}};
        auto start = honoursRange ? rangeStart(head) : std::nullopt;
        // With the 1048909-byte body and a start of 400000 the field reads "bytes
        // 400000-1048908/1048909", as the last position is inclusive. A start at or past the end
        // falls through to the whole body with 200.
        if (start && *start < body.size()) {
            made.status = 206;
            made.body = body.substr(*start);
            made.headers.emplace_back("Content-Range", "bytes " + std::to_string(*start) + "-" +
                                                           std::to_string(body.size() - 1) + "/" +
                                                           std::to_string(body.size()));
        } else {
            made.body = body;
        }
        made.truncateAfter = cutAfter;
        made.advertisedLength = announced;
        // The cut applies to one request only, so the next attempt can finish.
        cutAfter.reset();
        return made;
    }

    // Every name shares the one partial file, which is how a second download can meet the first
    // one's. The expected length is taken from the body as it is at this call.
    URLSession::ResumableDownload download(const std::string& name) const {
        URLSession::ResumableDownload made;
        made.file = folder / name;
        made.partialFile = folder / "resource.partial";
        made.entityTag = kTag;
        made.expectedLength = body.size();
        return made;
    }

    URLRequest request() const {
        return URLRequest(
            *foundation::URL::parse("https://primary.test:" + std::to_string(server.port()) + "/resource"));
    }

    // For downloads that must fail. A success is recorded as a test failure and returns unknown,
    // so the caller's comparison fails as well.
    URLErrorCode failure(const URLSession::ResumableDownload& made,
                         const std::atomic<bool>* cancelled = nullptr, URLSession::Progress progress = {}) {
        try {
            session->resumableDownloadSync(request(), made, cancelled, std::move(progress));
        } catch (const URLError& error) {
            return error.urlCode();
        }
        ADD_FAILURE() << "the download succeeded";
        return URLErrorCode::unknown;
    }

    // Empty both when no request has arrived and when the last one asked for no range.
    std::optional<std::size_t> lastRangeStart() const {
        auto heads = server.requests();
        return heads.empty() ? std::nullopt : rangeStart(heads.back());
    }

    // Declared before the server, which writes its certificate here while it is constructed; it is
    // therefore also removed after the server has stopped.
    foundation::TemporaryDirectory folder;
    TlsTestServer server{folder.path()};
    std::unique_ptr<URLSession> session;
    std::mutex mutex; // guards the fields below
    // 1048909 bytes: sixteen full 64 KiB writes by the server and a last one of 333 bytes.
    std::string body = patterned(1024 * 1024 + 333);
    bool honoursRange = true;
    std::optional<std::size_t> cutAfter;
    std::optional<std::uint64_t> announced;
};

TEST_F(ResumableDownload, ACutTransferKeepsItsBytesAndTheNextOneAsksOnlyForTheRest) {
    // The head still announces the full length, so the client can tell that bytes are missing when
    // the connection drops.
    cutAfter = 400000;
    EXPECT_EQ(failure(download("resource")), URLErrorCode::networkConnectionLost);
    EXPECT_FALSE(fs::exists(folder / "resource"));
    EXPECT_EQ(fs::file_size(folder / "resource.partial"), 400000u);

    std::uint64_t lastDone = 0, lastTotal = 0;
    std::string digest;
    auto resumed = download("resource");
    // Asked for only on the resumed transfer, which fetches the last 648909 bytes. A match
    // therefore shows that the 400000 bytes already on disk went into the digest.
    resumed.sha256 = &digest;
    auto response = session->resumableDownloadSync(request(), resumed, nullptr,
                                                   [&](std::uint64_t done, std::uint64_t total) {
                                                       lastDone = done;
                                                       lastTotal = total;
                                                   });
    EXPECT_EQ(response.statusCode, 206);
    EXPECT_EQ(lastRangeStart(), 400000u);
    // If-Range makes the range conditional on the tag: a server whose resource had changed would
    // send all of it instead of a tail that does not fit.
    EXPECT_NE(server.requests().back().find("\r\nIf-Range: \"v1\"\r\n"), std::string::npos);
    EXPECT_EQ(contents(folder / "resource"), body);
    EXPECT_EQ(digest, foundation::Sha256::hash(std::string_view(body)).hexString()); // the whole file's
    // Progress counts the whole resource, including the bytes kept from the first transfer.
    EXPECT_EQ(lastDone, body.size());
    EXPECT_EQ(lastTotal, body.size());
    EXPECT_FALSE(fs::exists(folder / "resource.partial"));
    EXPECT_EQ(fs::status(folder / "resource").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ResumableDownload, AServerIgnoringTheRangeStartsTheFileAgainFromTheFirstByte) {
    // The partial bytes do not match the resource: only a fresh start can give the right file.
    std::ofstream(folder / "resource.partial", std::ios::binary) << std::string(5000, 'x');
    // Appending the answer to the 5000 stale bytes would give 1053909 bytes; the file must be
    // begun anew.
    honoursRange = false;
    auto response = session->resumableDownloadSync(request(), download("resource"));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(lastRangeStart(), 5000u); // it was asked, and answered with everything
    EXPECT_EQ(contents(folder / "resource"), body);
    EXPECT_FALSE(fs::exists(folder / "resource.partial"));
}

TEST_F(ResumableDownload, ALengthOtherThanTheResourcesFailsAndLeavesNothing) {
    // The server sends what it announces; either way the answer is not the resource.
    const std::size_t size = body.size();
    for (auto [length, resumed] : {std::pair{size - 10, false}, std::pair{size + 10, false},
                                   std::pair{size - 10, true}, std::pair{size + 10, true}}) {
        SCOPED_TRACE(std::to_string(length) + (resumed ? ", resumed (206)" : ", whole (200)"));
        if (resumed)
            std::ofstream(folder / "resource.partial", std::ios::binary) << body.substr(0, 1000);
        // Built before the body is swapped, so it expects 1048909 bytes while the server serves
        // 1048899 or 1048919. The leading bytes are the same in both, so the length is what gives
        // the mismatch away.
        auto made = download("resource");
        body = patterned(length);
        EXPECT_EQ(failure(made), URLErrorCode::cannotDecodeContentData);
        EXPECT_FALSE(fs::exists(folder / "resource"));
        EXPECT_FALSE(fs::exists(folder / "resource.partial"));
        // The next round takes its partial bytes and its expected length from the body, so the
        // real one has to be back.
        body = patterned(size);
    }
}

TEST_F(ResumableDownload, AFailureBeforeAnyByteLeavesNoEmptyPartialFile) {
    auto made = download("resource");
    const int port = TlsTestServer::closedPort();
    // Uses the bare address because the override in SetUp() maps primary.test for the server's own
    // port only.
    URLRequest nowhere(*foundation::URL::parse("https://127.0.0.1:" + std::to_string(port) + "/resource"));
    try {
        session->resumableDownloadSync(nowhere, made);
        ADD_FAILURE() << "a closed port answered";
    } catch (const URLError& error) {
        EXPECT_EQ(error.urlCode(), URLErrorCode::cannotConnectToHost);
    }
    EXPECT_FALSE(fs::exists(made.partialFile));
    EXPECT_FALSE(fs::exists(made.file));
}

TEST_F(ResumableDownload, AnErrorAnswerCreatesNothingAndLeavesThePartialAlone) {
    std::ofstream(folder / "resource.partial", std::ios::binary) << body.substr(0, 1000);
    // Replaces the fixture's provider, so this answer carries no tag and ignores the range.
    server.setAnswerProvider([](const std::string&, const std::string&) {
        return TlsTestServer::Answer{404, "{\"error\":\"no such asset\"}", {}, std::nullopt, std::nullopt};
    });
    // An HTTP error status comes back as a response and is not thrown. The error text must not end
    // up in either file.
    auto response = session->resumableDownloadSync(request(), download("resource"));
    EXPECT_EQ(response.statusCode, 404);
    EXPECT_FALSE(fs::exists(folder / "resource"));
    EXPECT_EQ(contents(folder / "resource.partial"), body.substr(0, 1000));
}

TEST_F(ResumableDownload, CancellingKeepsTheBytesAsResumeDataAndHandsNothingOver) {
    // Holds the transfer open mid-body, so it cannot finish before the cancel arrives.
    server.setStallAfter(256 * 1024);
    std::atomic<bool> cancelled{false};
    std::atomic<std::uint64_t> seen{0};
    std::thread canceller([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Cancels only once progress has reported all 262144 bytes, which makes the partial file's
        // content predictable. The deadline keeps the thread from waiting forever if they never
        // come.
        while (seen.load() < 256 * 1024 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancelled = true;
    });
    auto code =
        failure(download("resource"), &cancelled, [&](std::uint64_t done, std::uint64_t) { seen = done; });
    canceller.join();
    EXPECT_EQ(code, URLErrorCode::cancelled);
    EXPECT_FALSE(fs::exists(folder / "resource"));
    EXPECT_EQ(contents(folder / "resource.partial"), body.substr(0, 256 * 1024));
}

// A full disk: the transfer runs in a child process whose files may not grow past 64 KiB (with
// SIGXFSZ ignored, a write beyond fails with EFBIG, as one on a full disk fails with ENOSPC).
TEST_F(ResumableDownload, AFullDiskStopsTheTransferAndRemovesThePartialFile) {
    // The 1000 bytes make this a resumed transfer, so the partial file to be removed is one that
    // existed beforehand.
    std::ofstream(folder / "resource.partial", std::ios::binary) << body.substr(0, 1000);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // fork copies only the calling thread, so the server keeps running in the parent and the child
    // connects to it. The child must leave through _exit: running the destructors would join a
    // server thread it does not have and delete the folder the parent still checks.
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Stays 0 if the download succeeds and becomes 1 for a foreign exception. The comparison
        // is made in the child because an exit status carries only 8 bits.
        int code = 0;
        try {
            session->resumableDownloadSync(request(), download("resource"));
        } catch (const URLError& error) {
            code = -error.code();
        } catch (...) {
            code = 1;
        }
        ::_exit(code == -static_cast<int>(URLErrorCode::cannotWriteToFile) ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read, so the test stops here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's download did not fail with cannotWriteToFile";
    EXPECT_FALSE(fs::exists(folder / "resource"));
    EXPECT_FALSE(fs::exists(folder / "resource.partial"));
}

TEST_F(ResumableDownload, ASecondTransferOfOnePartialFileMeanwhileUsesAPrivateOne) {
    // The first transfer stalls mid-body holding the partial file; the second must not write into
    // it, and its own file is whole.
    fs::create_directories(folder / "slow");
    TlsTestServer slow(folder / "slow");
    std::atomic<bool> stopFirst{false};
    slow.setStallAfter(64 * 1024);
    slow.setAnswer(TlsTestServer::Answer{200, body, {{"ETag", kTag}}, std::nullopt, std::nullopt});
    URLSessionConfiguration configuration;
    configuration.resolveOverrides.push_back("primary.test:" + std::to_string(slow.port()) + ":127.0.0.1");
    configuration.trustedCertificatesFile = slow.certificateFile();
    URLSession slowSession(configuration);
    std::atomic<std::uint64_t> firstDone{0};
    std::thread first([&] {
        // Stopping the transfer is expected to throw, and an exception leaving the thread's
        // function would end the process.
        try {
            slowSession.resumableDownloadSync(
                URLRequest(
                    *foundation::URL::parse("https://primary.test:" + std::to_string(slow.port()) + "/r")),
                download("first"), &stopFirst, [&](std::uint64_t done, std::uint64_t) { firstDone = done; });
        } catch (const URLError&) {
        }
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The second download may start only once the first holds the partial file with all 65536
    // bytes in it.
    while (firstDone.load() < 64 * 1024 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    session->resumableDownloadSync(request(), download("second"));
    EXPECT_EQ(contents(folder / "second"), body);
    // Stopped only after the second has finished, so the two really overlapped. The partial file
    // then still holds exactly the first one's bytes.
    stopFirst = true;
    first.join();
    EXPECT_EQ(contents(folder / "resource.partial"), body.substr(0, 64 * 1024));
    // The trailing dot in the search lets resource.partial itself pass and catches names that add
    // something to it.
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find("resource.partial."), std::string::npos)
            << "a private file was left behind: " << entry.path();
}

} // namespace
} // namespace platform::net
