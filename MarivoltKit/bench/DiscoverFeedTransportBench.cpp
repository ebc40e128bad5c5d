// The feed's bounded read over HTTPS on loopback: 50 section documents of 600,000 bytes (the
// format's ceiling) read one after another through one session, against the curl tool fetching
// the same 50 URLs in one run (one process, one kept-alive connection) in the same benchmark run.
// The session offers compressed encodings (libcurl's list) and the test server compresses JSON
// when asked (brotli at its highest quality, most of the time of such a read), so each read is
// compared with curl asking the same: the session as it is with `curl --compressed`, the session
// asking "Accept-Encoding: identity" with plain curl.
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Transport.hpp"
#include "MarivoltKit/tests/DiscoverFeedServer.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

using namespace marivolt;
constexpr int kSections = 50;
constexpr std::size_t kBytes = 600000;

struct Setup {
    platform::foundation::TemporaryDirectory folder;
    feedtest::FeedServer server{folder.path()};
    std::shared_ptr<platform::net::URLSession> session;
    std::vector<std::string> urls;

    Setup() {
        for (int i = 0; i < kSections; ++i) {
            std::string body(kBytes, ' ');
            body[0] = '[';
            body.back() = ']';
            body.replace(1, std::to_string(i).size(), std::to_string(i));
            const auto path = "/discover/v3/sections/" + platform::foundation::Sha256::hex(body) + ".json";
            server.put(path, body);
            urls.push_back("https://feed.test:" + std::to_string(server.port()) + path);
        }
        auto configuration = DiscoverCatalogV3Transport::makeSessionConfiguration();
        configuration.resolveOverrides = {"feed.test:" + std::to_string(server.port()) + ":127.0.0.1"};
        configuration.trustedCertificatesFile = server.certificateFile();
        session = std::make_shared<platform::net::URLSession>(configuration);
    }
};

Setup& setup() {
    static Setup shared;
    return shared;
}

// The 50 sections through the feed's bounded read; the seconds it took.
double boundedRead(Setup& s, bool identity) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t total = 0;
    for (const auto& url : s.urls) {
        platform::net::URLRequest request(*platform::foundation::URL::parse(url));
        if (identity)
            request.setValue("identity", "Accept-Encoding");
        auto task =
            platform::core::spawn(platform::core::ThreadPool::shared(),
                                  DiscoverCatalogV3Transport::boundedData(std::move(request), s.session,
                                                                          static_cast<std::int64_t>(kBytes)));
        task.wait(std::chrono::seconds(30));
        total += task.result().first.size();
    }
    if (total != kSections * kBytes)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The curl tool fetching the same URLs in one process; the seconds it took.
double curlRead(Setup& s, bool compressed) {
    std::string command = "curl -sS --fail --cacert '" + s.server.certificateFile().string() +
                          "' --resolve feed.test:" + std::to_string(s.server.port()) + ":127.0.0.1";
    if (compressed)
        command += " --compressed";
    for (const auto& url : s.urls)
        command += " -o /dev/null '" + url + "'";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BoundedReadSections(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        if (boundedRead(s, state.range(0) != 0) < 0)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSections * kBytes);
}
// /0 offers compression as the feed does; /1 asks for the bytes as they are.
BENCHMARK(BoundedReadSections)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both reads beside curl asking the same, in turns, best of five each; the ratios are ours over
// curl's time.
void BM_BoundedReadBesideCurl(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        double best[4] = {1e9, 1e9, 1e9, 1e9};
        for (int round = 0; round < 5; ++round) {
            const double times[4] = {boundedRead(s, false), curlRead(s, true), boundedRead(s, true),
                                     curlRead(s, false)};
            for (int i = 0; i < 4; ++i) {
                if (times[i] < 0) {
                    state.SkipWithError("a read failed");
                    return;
                }
                best[i] = std::min(best[i], times[i]);
            }
        }
        state.counters["compressed_ms"] = best[0] * 1000;
        state.counters["curl_compressed_ms"] = best[1] * 1000;
        state.counters["compressed_vs_curl"] = best[0] / best[1];
        state.counters["identity_ms"] = best[2] * 1000;
        state.counters["curl_identity_ms"] = best[3] * 1000;
        state.counters["identity_vs_curl"] = best[2] / best[3];
    }
}
BENCHMARK(BM_BoundedReadBesideCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The session's plain buffered read of the same URLs, for the cost of streaming itself.
void SessionDataSections(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        for (const auto& url : s.urls) {
            platform::net::URLRequest request(*platform::foundation::URL::parse(url));
            if (state.range(0) != 0)
                request.setValue("identity", "Accept-Encoding");
            benchmark::DoNotOptimize(s.session->dataSync(request));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSections * kBytes);
}
// /0 offers compression, /1 asks for the bytes as they are.
BENCHMARK(SessionDataSections)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void CurlToolSections(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        if (curlRead(s, state.range(0) != 0) < 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSections * kBytes);
}
// /0 plain, /1 with --compressed.
BENCHMARK(CurlToolSections)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
