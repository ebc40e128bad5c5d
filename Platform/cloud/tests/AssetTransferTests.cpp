/*
 * Runs the client's asset download against a proxy that can be told to spoil one transfer, then
 * checks what the caller and the disk are left with. Each test starts with one record, saved
 * straight to the server and fetched by a second container whose traffic passes through the proxy.
 * A test arms a misbehaviour, fetches, and reads three things: the record's error, the partial
 * file in the client's fetch folder, and the ranges and byte counts the proxy noted. The partial
 * file carries state from one fetch to the next, so the order of fetches within a test matters.
 */
#include "AssetProxy.hpp"
#include "CloudTestSupport.hpp"

#include "Platform/foundation/Sha256.hpp"

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace cloudtest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kContainer = "iCloud.com.pelwarn.Marivolt";

// Gives the same bytes on every run: 0, 131, 6 for the first three. The product alone would repeat
// every 256 bytes; adding i / 4093 shifts the pattern by one every 4093 bytes, so a block written
// at a wrong offset is unlikely to look right.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
    return bytes;
}

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Asset downloads of the client engine as a user meets them: through an HTTPS server in front of
// the record server that cuts connections, announces wrong lengths or ignores ranges.
class AssetTransferTests : public ::testing::Test {
protected:
    void SetUp() override {
        // The server comes first because the proxy needs its port, and the proxy comes before
        // settings(), which reads its address and certificate.
        server = std::make_unique<ServerProcess>(folder / "server");
        proxy = std::make_unique<AssetProxy>(folder / "proxy", server->port());
        // The record goes in straight to the server; fetches go through the proxy.
        ContainerSettings direct;
        // The writer has a folder of its own, so the client's fetch folder holds only what the
        // client's fetches put there.
        direct.folder = folder / "writer";
        direct.serverURL = server->url();
        direct.tokenFile = folder / "no-token.json";
        auto writer = Container::make(kContainer, direct);
        std::ofstream(folder / "movie.mov", std::ios::binary) << asset;
        auto record = Record::make("Asset", RecordID("m1"));
        record->setValue("resource", Asset(folder / "movie.mov"));
        writer->publicCloudDatabase().save(*record);
        container = Container::make(kContainer, settings());
    }

    ContainerSettings settings() const {
        ContainerSettings made;
        made.folder = folder / "client";
        made.serverURL = proxy->url();
        made.tokenFile = folder / "no-token.json";
        made.serverSession.trustedCertificatesFile = proxy->certificateFile();
        // Maps the test host name at the proxy's port to the loopback interface, so no name lookup
        // outside the machine is needed.
        made.serverSession.resolveOverrides = {"assets.test:" + std::to_string(proxy->port()) + ":127.0.0.1"};
        made.serverSession.timeoutIntervalForRequest = 5;
        // Any wait taken through this hook ends at once, which keeps retries from slowing the
        // tests.
        made.sleep = [](double) {};
        return made;
    }

    fs::path fetchFolder() const { return folder / "client" / (std::string(kContainer) + ".fetched"); }
    // Named by the digest of the whole asset, so a later fetch of the same content can find the
    // bytes already received.
    fs::path partialFile() const { return fetchFolder() / (digest + ".partial"); }
    // Files handed out by fetches (not partial ones).
    std::vector<fs::path> handedOut() const {
        // The directory iterator throws when the folder does not exist, so call this only after a
        // fetch has created it.
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(fetchFolder()))
            if (entry.path().filename().string().find(".partial") == std::string::npos)
                found.push_back(entry.path());
        return found;
    }

    // A failed download comes back as the error inside the record's result, so callers look at
    // `error` instead of catching.
    RecordResult fetch(const OperationConfiguration& configuration = {}) {
        auto results =
            container->publicCloudDatabase().records({RecordID("m1")}, std::nullopt, configuration);
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? RecordResult{} : results[0].second;
    }
    // A missing record adds a failure and gives an empty string, so the caller's comparison fails
    // too instead of following a null pointer.
    std::string fetchedBytes(const RecordResult& result) {
        if (!result.record) {
            ADD_FAILURE() << "no record: " << (result.error ? result.error->localizedDescription() : "");
            return {};
        }
        return contents(result.record->valueForKey("resource")->asset()->fileURL);
    }

    // Declared first and so destroyed last, after the container, proxy and server that work inside
    // it.
    platform::foundation::TemporaryDirectory folder{"asset-transfers"};
    const std::string asset = patterned(3 * 1024 * 1024 + 77);
    // Computed from `asset`, which must therefore stay declared above it.
    const std::string digest = platform::foundation::Sha256::hash(std::string_view(asset)).hexString();
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<AssetProxy> proxy;
    std::shared_ptr<Container> container;
};

TEST_F(AssetTransferTests, ACutTransferFailsAsANetworkErrorAndTheNextFetchResumesIt) {
    proxy->misbehaveOnce(AssetProxy::Misbehaviour::cut(1024 * 1024));
    auto cut = fetch();
    ASSERT_TRUE(cut.error);
    EXPECT_EQ(cut.error->code(), Error::Code::networkFailure);
    EXPECT_TRUE(cut.error->retryAfterSeconds().has_value());
    EXPECT_NE(cut.error->userInfo().at("NSUnderlyingError").find("networkConnectionLost"), std::string::npos);
    EXPECT_EQ(fs::file_size(partialFile()), 1024u * 1024u);
    EXPECT_TRUE(handedOut().empty());

    auto resumed = fetch();
    EXPECT_EQ(fetchedBytes(resumed), asset); // it passed the size and digest check too
    // Offsets count from 0, so with 1048576 bytes on disk the first missing one is number 1048576.
    EXPECT_EQ(proxy->assetRanges().back(), "bytes=1048576-");
    EXPECT_FALSE(fs::exists(partialFile()));
    // Only the rest travelled the second time.
    EXPECT_EQ(proxy->assetBytesSent(), asset.size());
}

TEST_F(AssetTransferTests, ResumedBytesThatAreNotTheAssetsAreRefusedByTheDigestCheck) {
    proxy->misbehaveOnce(AssetProxy::Misbehaviour::cut(100000));
    ASSERT_TRUE(fetch().error);
    {
        // Opening for both reading and writing keeps the existing bytes; writing alone would
        // truncate the file. The eight characters replace bytes 500 to 507 and the length stays
        // 100000, so the resumed file has the right size and only its digest differs.
        std::fstream partial(partialFile(), std::ios::in | std::ios::out | std::ios::binary);
        partial.seekp(500);
        partial << "tampered";
    }
    auto refused = fetch();
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), Error::Code::assetFileModified);
    EXPECT_TRUE(handedOut().empty());
    EXPECT_FALSE(fs::exists(partialFile()));
    // Nothing of the bad bytes is left to resume: the next fetch starts again and succeeds.
    EXPECT_EQ(fetchedBytes(fetch()), asset);
    EXPECT_EQ(proxy->assetRanges().back(), "");
}

TEST_F(AssetTransferTests, AWrongLengthFailsAsAModifiedAssetAndLeavesNothing) {
    for (long change : {-10L, 10L}) {
        SCOPED_TRACE(change);
        proxy->misbehaveOnce(AssetProxy::Misbehaviour::wrongLength(change));
        auto result = fetch();
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code(), Error::Code::assetFileModified);
        EXPECT_NE(result.error->userInfo().at("NSUnderlyingError").find("cannotDecodeContentData"),
                  std::string::npos);
        // Neither a partial file nor a hand-out remains, so the second turn of the loop also
        // starts without anything to resume.
        EXPECT_TRUE(fs::is_empty(fetchFolder()));
    }
}

TEST_F(AssetTransferTests, AServerIgnoringTheRangeGivesTheRightFileFromTheStart) {
    proxy->misbehaveOnce(AssetProxy::Misbehaviour::cut(200000));
    ASSERT_TRUE(fetch().error);
    // The client still asks for the rest but is sent the whole asset. Appending that to the 200000
    // bytes on disk would give 3345805 bytes, so the old part has to be replaced.
    proxy->misbehaveOnce(AssetProxy::Misbehaviour::noRanges());
    EXPECT_EQ(fetchedBytes(fetch()), asset);
    EXPECT_EQ(proxy->assetRanges().back(), "bytes=200000-");
    EXPECT_FALSE(fs::exists(partialFile()));
}

TEST_F(AssetTransferTests, CancellingKeepsResumeDataAndHandsNothingOver) {
    proxy->misbehaveOnce(AssetProxy::Misbehaviour::stall(512 * 1024));
    // Atomic because the canceller writes it while the fetch reads it; the configuration holds
    // only its address, so it must outlive the fetch.
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The deadline ends the loop even if the bytes never arrive, so join() below cannot hang.
        while (proxy->assetBytesSent() < 512 * 1024 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the bytes reach the file
        cancelled = true;
    });
    OperationConfiguration configuration;
    configuration.cancelled = &cancelled;
    auto result = fetch(configuration);
    // Joined before the first ASSERT, which may return early: destroying a thread that is still
    // joinable ends the whole program.
    canceller.join();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code(), Error::Code::operationCancelled);
    EXPECT_TRUE(handedOut().empty());
    EXPECT_EQ(fs::file_size(partialFile()), 512u * 1024u);
}

// A full disk: the fetch runs in a child process whose files may not grow past 256 KiB (SIGXFSZ
// ignored, so a write beyond fails with EFBIG, as one on a full disk fails with ENOSPC). The child
// reports what it saw through its exit status.
TEST_F(AssetTransferTests, AFullDiskFailsWithoutARetryHintAndLeavesNoPartialFile) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it never runs the destructors of the fixture it
    // inherited; those belong to the parent.
    if (child == 0) {
        // By default this signal kills the process, and the client would never see the failed
        // write.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int status = 10;
        try {
            auto own = Container::make(kContainer, settings());
            auto results = own->publicCloudDatabase().records({RecordID("m1")});
            const auto& error = results.at(0).second.error;
            if (!error)
                status = 11;
            else if (error->code() != Error::Code::internalError)
                status = 12;
            else if (error->retryAfterSeconds())
                status = 13;
            else if (error->localizedDescription().find("disk is full") == std::string::npos)
                status = 14;
            else if (error->userInfo().at("NSUnderlyingError").find("cannotWriteToFile") == std::string::npos)
                status = 15;
            else
                status = 0;
        } catch (...) {
            // Also reached when at() finds no result or no underlying error.
            status = 16;
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status means something only if the child exited by itself and was not killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no answer, 11: no error, 12: another code, 13: a retry hint, "
                                         "14: another description, 15: another underlying error";
    EXPECT_TRUE(fs::is_empty(fetchFolder()));
}

} // namespace
