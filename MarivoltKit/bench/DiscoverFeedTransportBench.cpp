// The feed's bounded read over HTTPS on loopback: 50 section documents of 600,000 bytes (the
// format's ceiling) read one after another through one session, against the curl tool fetching
// the same 50 URLs in one run (one process, one kept-alive connection) in the same benchmark run.
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Transport.hpp"
#include "MarivoltKit/tests/DiscoverFeedServer.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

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

void BoundedReadSections(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        std::size_t total = 0;
        for (const auto& url : s.urls) {
            auto task =
                platform::core::spawn(platform::core::ThreadPool::shared(),
                                      DiscoverCatalogV3Transport::boundedData(
                                          platform::net::URLRequest(*platform::foundation::URL::parse(url)),
                                          s.session, static_cast<std::int64_t>(kBytes)));
            task.wait(std::chrono::seconds(30));
            total += task.result().first.size();
        }
        if (total != kSections * kBytes)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSections * kBytes);
}
BENCHMARK(BoundedReadSections)->Unit(benchmark::kMillisecond)->UseRealTime();

// The session's plain buffered read of the same URLs, for the cost of streaming itself.
void SessionDataSections(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        for (const auto& url : s.urls)
            benchmark::DoNotOptimize(
                s.session->dataSync(platform::net::URLRequest(*platform::foundation::URL::parse(url))));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSections * kBytes);
}
BENCHMARK(SessionDataSections)->Unit(benchmark::kMillisecond)->UseRealTime();

void CurlToolSections(benchmark::State& state) {
    auto& s = setup();
    std::string command = "curl -sS --fail --cacert '" + s.server.certificateFile().string() +
                          "' --resolve feed.test:" + std::to_string(s.server.port()) + ":127.0.0.1";
    for (const auto& url : s.urls)
        command += " -o /dev/null '" + url + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSections * kBytes);
}
BENCHMARK(CurlToolSections)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
