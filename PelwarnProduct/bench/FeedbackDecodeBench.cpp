// Decoding a topics reply of 200 topics and 2,000 items (the JSON reader's node table and the
// records, dates by the replies' rule, as the backend decodes it) beside Python's json.loads plus building
// the same records (dictionaries keyed by id, dates parsed with datetime.fromisoformat), in one run. Goal:
// within 2 x Python's time and under 5 ms, so a refresh never holds a frame of the board.

#include "PelwarnProduct/Feedback/FeedbackMessages.hpp"

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

namespace {

using platform::foundation::Json;

std::string topicsReply() {
    Json topics = Json::array(), items = Json::array();
    for (int t = 0; t < 200; ++t) {
        topics.push_back(Json{{"id", "topic-" + std::to_string(t)},
                              {"productId", "marivolt"},
                              {"title", "Topic number " + std::to_string(t)},
                              {"summary", "A summary of some length, " + std::to_string(t)},
                              {"status", t % 3 ? "open" : "completed"},
                              {"category", "feature"},
                              {"itemCount", 10},
                              {"voteCount", 1000 - t},
                              {"lastActivityAt", "2024-05-01T12:30:45.123Z"},
                              {"createdAt", "2024-04-01T08:00:00Z"},
                              {"updatedAt", "2024-05-01T14:30:45+02:00"}});
        for (int i = 0; i < 10; ++i) {
            items.push_back(
                Json{{"id", "item-" + std::to_string(t * 10 + i)},
                     {"productId", "marivolt"},
                     {"topicId", "topic-" + std::to_string(t)},
                     {"title", "An item"},
                     {"description", "It happened when the display woke from sleep, twice in a row."},
                     {"status", "pending"},
                     {"votes", i},
                     {"category", "bug"},
                     {"appVersion", "2.1"},
                     {"appBuild", "210"},
                     {"macOSVersion", "14.5.0"},
                     {"createdAt", "2024-04-01T08:00:00.5Z"},
                     {"updatedAt", "2024-04-02T08:00:00Z"}});
        }
    }
    return platform::foundation::writeJson(
        Json{{"topics", topics}, {"items", items}, {"votedTopicIds", {"topic-1"}}});
}

pelwarn::ListFeedbackTopicsResponse decode(const std::string& text) {
    platform::foundation::JsonDocument document;
    return pelwarn::ListFeedbackTopicsResponse::fromJSON(document.read(text));
}

void BM_DecodeTopicsReply(benchmark::State& state) {
    const std::string text = topicsReply();
    for (auto _ : state) {
        auto reply = decode(text);
        benchmark::DoNotOptimize(reply);
    }

    // Python in the same run: the best of 20 rounds of json.loads and the records.
    platform::foundation::TemporaryDirectory folder;
    std::ofstream(folder.path() / "reply.json") << text;
    std::ofstream(folder.path() / "decode.py") << R"(import json, sys, time
from datetime import datetime
text = open(sys.argv[1]).read()
def decode():
    reply = json.loads(text)
    def date(s): return datetime.fromisoformat(s.replace('Z', '+00:00'))
    topics = {t['id']: dict(t, lastActivityAt=date(t['lastActivityAt']), createdAt=date(t['createdAt']),
                            updatedAt=date(t['updatedAt'])) for t in reply['topics']}
    items = {i['id']: dict(i, createdAt=date(i['createdAt']), updatedAt=date(i['updatedAt'])) for i in reply['items']}
    return topics, items
best = min((lambda s: (decode(), time.perf_counter() - s)[1])(time.perf_counter()) for _ in range(20))
print(best * 1000)
)";
    platform::foundation::Process::Configuration run;
    run.executable = "/usr/bin/python3";
    run.arguments = {(folder.path() / "decode.py").string(), (folder.path() / "reply.json").string()};
    auto result = platform::foundation::Process::run(run);
    if (!result.termination.succeeded()) {
        state.SkipWithError("python3 could not run");
        return;
    }
    // Our own best of 20 rounds, timed the same way.
    double best = 1e9;
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto reply = decode(text);
        benchmark::DoNotOptimize(reply);
        best = std::min(
            best,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double python = std::stod(result.output);
    state.counters["ours_ms"] = best;
    state.counters["python_ms"] = python;
    state.counters["ratio"] = best / python;
    state.counters["reply_kb"] = double(text.size()) / 1024;
}
BENCHMARK(BM_DecodeTopicsReply)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same reply through the tree of `Json` values, for comparison.
void BM_DecodeTopicsReplyFromTree(benchmark::State& state) {
    const std::string text = topicsReply();
    for (auto _ : state) {
        auto reply = pelwarn::ListFeedbackTopicsResponse::fromJSON(platform::foundation::parseJson(text));
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_DecodeTopicsReplyFromTree)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
