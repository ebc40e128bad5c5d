// Paging 10,000 records through the client engine and a record server on loopback, beside the
// local engine on the same records and beside the curl tool posting the same query bodies (the
// HTTP floor), each with and without connection reuse. One run of this executable gives the
// figures the ratios are taken from.
#include "Platform/cloud/ClientEngine.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Wire.hpp"
#include "Platform/cloud/tests/ServerProcess.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace platform::cloud;

namespace {

// Stores the same records in a local container and, through a client, in a server process, then
// times a walk over all pages by each route. The shared fixture also makes that walk once in
// advance and keeps its request bodies as files, because curl can't take the cursor out of one
// response to build the next request. The bodies hold cursors from this run's server, so they are
// made anew with each fixture. All routes use one query and one page size, which keeps the work
// equal.
constexpr int kRecords = 10000;
constexpr int kPage = 400;
constexpr const char* kContainer = "bench.container";

// The server is declared after the folder and so is destroyed before it, as its files lie inside.
struct Fixture {
    platform::foundation::TemporaryDirectory folder{"cloud-server-bench"};
    std::unique_ptr<cloudtest::ServerProcess> server;
    std::shared_ptr<Container> local;
    std::vector<std::string> bodies; // the query bodies of one pass, in order

    // Builds a new container on each call, so the connection setting can differ between benchmarks
    // while the server and its records stay the same.
    std::shared_ptr<Container> client(const std::string& url, bool reuse) {
        ContainerSettings settings;
        settings.serverURL = url;
        settings.serverSession.reusesConnections = reuse;
        settings.folder = folder / "client";
        settings.tokenFile = settings.folder / "no-token.json";
        return Container::make(kContainer, settings);
    }

    Fixture() {
        // The server has to be started first, as the client below needs its address.
        server = std::make_unique<cloudtest::ServerProcess>(
            folder / "server", "_localUser", std::vector<std::string>{"--container", kContainer});
        ContainerSettings settings;
        settings.folder = folder / "local";
        local = Container::make(kContainer, settings);
        auto remote = client(server->url(), true);
        std::mt19937 random(7);
        std::vector<RecordPtr> batch;
        for (int i = 0; i < kRecords; ++i) {
            auto record = Record::make("Marivolt", RecordID("wallpaper-" + std::to_string(i)));
            record->setValue("popularityScore", FieldValue(static_cast<int>(random() % 500)));
            record->setValue("title", "Wallpaper " + std::to_string(i));
            record->setValue("keywords", std::vector<std::string>{"sunset", "beach", std::to_string(i % 37)});
            batch.push_back(record);
            // Only full batches are saved and nothing is flushed after the loop, so kRecords must
            // be a multiple of kMaximumRecordsPerRequest. A remainder would stay out of both
            // stores, and the counts checked by the benchmarks would fall short.
            if (batch.size() == Database::kMaximumRecordsPerRequest) {
                local->publicCloudDatabase().modifyRecords(batch, {});
                remote->publicCloudDatabase().modifyRecords(batch, {});
                batch.clear();
            }
        }
        // The bodies curl posts: the first query, then each page's cursor as the server sealed it.
        Query query = pagedQuery();
        auto response = remote->publicCloudDatabase().records(query, std::nullopt, std::nullopt, kPage);
        bodies.push_back(platform::foundation::writeJson({{"query", wire::encodeQuery(query)},
                                                          {"zone", wire::encodeZone(ZoneID())},
                                                          {"resultsLimit", kPage}}));
        while (response.cursor) {
            // The cursor is written down before the next call replaces the response that holds it.
            // Body 0 is thus the query, and body 1 asks for the second page.
            bodies.push_back(platform::foundation::writeJson(
                {{"cursor", response.cursor->state().sealed}, {"resultsLimit", kPage}}));
            response = remote->publicCloudDatabase().records(*response.cursor, std::nullopt, kPage);
        }
        // Each stream is a temporary that is flushed and closed at the end of its statement, so
        // the files are complete before curl reads them.
        for (std::size_t i = 0; i < bodies.size(); ++i)
            std::ofstream(folder / ("body-" + std::to_string(i) + ".json")) << bodies[i];
    }

    static Query pagedQuery() { return Query("Marivolt", Predicate(), {{"popularityScore", false}}); }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

// Walks all pages and returns the number of records seen, which callers compare with kRecords, so
// a walk that ends early isn't reported as a fast one.
std::size_t pageAll(Database& database) {
    auto response = database.records(Fixture::pagedQuery(), std::nullopt, std::nullopt, kPage);
    std::size_t seen = response.matchResults.size();
    while (response.cursor) {
        response = database.records(*response.cursor, std::nullopt, kPage);
        seen += response.matchResults.size();
    }
    return seen;
}

void BM_PageLocalEngine(benchmark::State& state) {
    auto& database = fixture().local->publicCloudDatabase();
    for (auto _ : state)
        if (pageAll(database) != kRecords)
            state.SkipWithError("paging lost records");
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PageLocalEngine)->Unit(benchmark::kMillisecond);

// range(0): 1 reuses one kept-alive connection, 0 opens one per request.
void BM_PageClientEngine(benchmark::State& state) {
    // Made before the loop, so building the container isn't timed and all passes share it.
    auto container = fixture().client(fixture().server->url(), state.range(0) != 0);
    for (auto _ : state)
        if (pageAll(container->publicCloudDatabase()) != kRecords)
            state.SkipWithError("paging lost records");
    state.SetItemsProcessed(state.iterations() * kRecords);
}
// Real time is used because much of the work happens in the server process, which the CPU time of
// this process would leave out.
BENCHMARK(BM_PageClientEngine)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same request bodies posted by one curl process (its start is part of the time: a few
// milliseconds), on one connection, or with "Connection: close" on each.
void BM_PageCurlFloor(benchmark::State& state) {
    auto& shared = fixture();
    const bool reuse = state.range(0) != 0;
    std::vector<std::string> arguments = {"-s", "-o", "/dev/null"};
    // All requests go into one command line, since separate curl processes could not share a
    // connection. Two bodies give the options and address of the first, then --next, then those of
    // the second.
    for (std::size_t i = 0; i < shared.bodies.size(); ++i) {
        if (i)
            arguments.push_back("--next");
        // After --next curl starts with fresh options for the request, so output, headers and body
        // are named again each time. The @ makes curl read the body from the file, and
        // --data-binary posts it unchanged.
        arguments.insert(arguments.end(),
                         {"-s", "-o", "/dev/null", "-H", "Content-Type: application/json", "-H",
                          "Accept-Encoding: identity", "--data-binary",
                          "@" + (shared.folder / ("body-" + std::to_string(i) + ".json")).string()});
        if (!reuse)
            arguments.insert(arguments.end(), {"-H", "Connection: close"});
        arguments.push_back(shared.server->url() + "/v1/" + kContainer + "/public/query");
    }
    platform::foundation::Process::Configuration configuration;
    configuration.executable = "/usr/bin/curl";
    configuration.arguments = arguments;
    for (auto _ : state) {
        auto result = platform::foundation::Process::run(configuration);
        if (!result.termination.succeeded())
            state.SkipWithError("curl failed");
    }
    // One curl run posts the bodies of a whole walk, so it counts as kRecords items, like a pass
    // of the engines.
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_PageCurlFloor)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
