// The record server's load driver: many concurrent clients (client engines, one connection
// each, over several processes) sending paged queries, fetches by identifier and saves for a
// fixed time and count, each answer checked. Bounded in count and time; traffic only to the
// server named (a loopback address).
//
//   cloud_load seed --server URL --folder DIR --records N
//   cloud_load run --server URL --folder DIR --processes P --connections C --seconds S
//              [--requests MAX] [--records N] [--mix mixed|query] [--token-files a,b,...]
//   cloud_load body --records N         # a query body as the client sends it (for wrk)
//
// "run" prints "requests R ok O retry T bad B hung H seconds S qps Q p50 A p99 B" (latencies in
// milliseconds): ok are correct answers, retry errors that carry a retry-after, bad wrong answers
// or errors without one, hung requests that hit the client's time-out.

#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/Wire.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform::cloud;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kContainer = "iCloud.com.pelwarn.Marivolt";
// One limit for the page request, the size check on its answer and the printed query body, so the
// three stay in step.
constexpr int kPage = 20;

// Filled from the command line in every process. run() hands the values on to its children as
// arguments, so an option the children need must also be added to the list it builds there.
struct Options {
    std::string command;
    std::string server;
    fs::path folder;
    int processes = 1;
    int connections = 8;
    double seconds = 2;
    long requests = 1000000;
    int records = 2000;
    std::string mix = "mixed";
    std::vector<std::string> tokenFiles;
    bool child = false;
};

// Each connection's thread fills a Tally of its own without a lock, and child() and then run() add
// them up. A request raises exactly one of the four counts and adds one latency.
struct Tally {
    long ok = 0;
    long retry = 0;
    long bad = 0;
    long hung = 0;
    std::vector<double> latencies; // milliseconds
    std::string firstBad;
};

// Ascending by rank from a starting value. With 2000 seeded records a start of 1995 matches only
// ranks 1995 to 1999, so a short page is a correct answer.
Query pageQuery(std::int64_t from) {
    return Query("Item", Predicate::fromFormat("rank >= %@", {FieldValue(from)}), {{"rank", true}});
}

// Callers pass a folder of their own for each client. Without a token file the path falls back to
// one inside that folder, and the sleep hook returns at once, so no wait made through it stretches
// a measured latency.
std::shared_ptr<Container> container(const Options& options, const fs::path& folder,
                                     const std::string& tokenFile) {
    ContainerSettings settings;
    settings.serverURL = options.server;
    settings.folder = folder;
    settings.tokenFile = tokenFile.empty() ? folder / "no-token.json" : fs::path(tokenFile);
    settings.sleep = [](double) {};
    return Container::make(kContainer, settings);
}

// Ranks and names both follow the index, from 0 to N-1. A later run draws its names and ranks from
// its own record count, so that must not exceed the count seeded here, or its fetches ask for
// records that were not made.
int seed(const Options& options) {
    auto made =
        container(options, options.folder / "seed", options.tokenFiles.empty() ? "" : options.tokenFiles[0]);
    std::vector<RecordPtr> batch;
    for (int i = 0; i < options.records; ++i) {
        auto record = Record::make("Item", RecordID("item-" + std::to_string(i)));
        record->setValue("rank", FieldValue(static_cast<std::int64_t>(i)));
        record->setValue("title", "Item number " + std::to_string(i));
        // The two remainders give a spread of tags: item 15 gets t1 and t4, while item 3 gets t3
        // twice.
        record->setValue("tags",
                         std::vector<std::string>{"t" + std::to_string(i % 7), "t" + std::to_string(i % 11)});
        batch.push_back(record);
        // Sends full batches and, at the last record, whatever is left: 900 records go as 400, 400
        // and 100.
        if (batch.size() == 400 || i + 1 == options.records) {
            made->publicCloudDatabase().modifyRecords(batch, {}, SavePolicy::allKeys);
            batch.clear();
        }
    }
    return 0;
}

// One connection's loop until the deadline or its share of the requests.
void drive(const Options& options, int index, Clock::time_point deadline, long count, Tally& tally) {
    // The process id and the index together keep the folders of connections running side by side
    // apart, across threads and processes alike.
    auto folder = options.folder / ("client-" + std::to_string(::getpid()) + "-" + std::to_string(index));
    std::string tokenFile =
        options.tokenFiles.empty()
            ? ""
            : options.tokenFiles[static_cast<std::size_t>(index) % options.tokenFiles.size()];
    auto client = container(options, folder, tokenFile);
    auto& database = client->publicCloudDatabase();
    // Seeded from the process id and index, so connections draw different sequences and a run does
    // not repeat an earlier one's exactly.
    std::mt19937 random(static_cast<unsigned>(::getpid() * 131 + index));
    RecordPtr mine; // this connection's own record, saved again and again
    // No other running connection uses this name, so the saves do not compete with each other for
    // one record.
    const std::string ownName = "w-" + std::to_string(::getpid()) + "-" + std::to_string(index);
    auto wrong = [&](const std::string& why) {
        ++tally.bad;
        if (tally.firstBad.empty())
            tally.firstBad = why;
    };
    // Both limits are looked at only between requests, so a request begun just before the deadline
    // still runs to its end and is counted.
    for (long done = 0; done < count && Clock::now() < deadline; ++done) {
        // Out of ten draws, 0 to 5 are page queries, 6 to 8 fetches and 9 a save: about 60, 30 and
        // 10 percent. A mix of "query" fixes the draw at 0; any other value gives the mixture.
        int pick = options.mix == "query" ? 0 : static_cast<int>(random() % 10);
        auto started = Clock::now();
        try {
            if (pick < 6) {
                // A page and, now and then, the next one through its cursor.
                auto from = static_cast<std::int64_t>(random() % static_cast<unsigned>(options.records));
                auto page = database.records(pageQuery(from), std::nullopt, std::nullopt, kPage);
                std::int64_t last = from;
                // A page passes if it holds at most the limit and its ranks never fall, starting
                // from the rank asked for. An empty page passes too, while an entry without a
                // record or an integer rank fails.
                bool sorted = page.matchResults.size() <= static_cast<std::size_t>(kPage);
                for (const auto& [id, result] : page.matchResults) {
                    const auto* rank = result.record ? result.record->valueForKey("rank") : nullptr;
                    sorted = sorted && rank && rank->int64() && *rank->int64() >= last;
                    last = rank && rank->int64() ? *rank->int64() : last;
                }
                if (!sorted)
                    wrong("a page out of order");
                else
                    ++tally.ok;
            } else if (pick < 9) {
                // The same name may be drawn twice. The check below wants one result for each
                // identifier in the order asked, so a repeated name must be answered at both
                // places.
                std::vector<RecordID> ids;
                for (int i = 0; i < 5; ++i)
                    ids.emplace_back("item-" +
                                     std::to_string(random() % static_cast<unsigned>(options.records)));
                auto results = database.records(ids);
                bool whole = results.size() == ids.size();
                for (std::size_t i = 0; whole && i < ids.size(); ++i)
                    whole = results[i].first == ids[i] && results[i].second.record;
                if (!whole)
                    wrong("a fetch without its records");
                else
                    ++tally.ok;
            } else {
                if (!mine)
                    mine = Record::make("Work", RecordID(ownName));
                // The loop counter changes with each request, so an answer still holding an
                // earlier save's value is noticed.
                mine->setValue("step", FieldValue(static_cast<std::int64_t>(done)));
                auto saved = database.save(*mine);
                if (!saved || *saved->valueForKey("step")->int64() != static_cast<std::int64_t>(done))
                    wrong("a save that did not keep its value");
                else
                    ++tally.ok;
                // The next save starts from the record the server returned, which carries its
                // current change tag, not from the copy just sent.
                mine = saved;
            }
        } catch (const Error& error) {
            // The order matters: a time-out counts as hung even if it also carries a retry hint,
            // and only an error with neither is bad.
            if (error.localizedDescription().find("timed out") != std::string::npos)
                ++tally.hung;
            else if (error.retryAfterSeconds())
                ++tally.retry;
            else
                wrong(Error::codeName(error.code()) + ": " + error.localizedDescription());
            // On top of being counted, a conflict replaces the local copy with the server's, so
            // that the next save does not repeat the same conflict. If none came along, the next
            // save makes the record anew.
            if (error.code() == Error::Code::serverRecordChanged)
                mine = error.serverRecord();
        }
        // Failed and timed-out requests are timed as well, so hung ones raise the upper percentile
        // instead of dropping out of it.
        tally.latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
}

// Sorts the caller's vector in place and takes the element at the rounded-down position: for 200
// values, 0.99 * 199 = 197.01 gives index 197. The empty case must return first, as size() - 1
// would wrap around. The fraction must lie between 0 and 1.
double percentile(std::vector<double>& values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

// A child process: its connections' tallies as "tally ok retry bad hung" and the latencies.
int child(const Options& options) {
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(options.seconds));
    // Sized before any thread starts and never resized, because each thread holds a reference to
    // its element.
    std::vector<Tally> tallies(static_cast<std::size_t>(options.connections));
    std::vector<std::thread> threads;
    // Whole-number split with a floor of one: 1000 requests over 3 connections are 333 each.
    long share = std::max<long>(1, options.requests / options.connections);
    for (int i = 0; i < options.connections; ++i)
        threads.emplace_back(drive, std::cref(options), i, deadline, share,
                             std::ref(tallies[static_cast<std::size_t>(i)]));
    for (auto& thread : threads)
        thread.join();
    Tally all;
    for (auto& tally : tallies) {
        all.ok += tally.ok;
        all.retry += tally.retry;
        all.bad += tally.bad;
        all.hung += tally.hung;
        if (all.firstBad.empty())
            all.firstBad = tally.firstBad;
        all.latencies.insert(all.latencies.end(), tally.latencies.begin(), tally.latencies.end());
    }
    // run() reads these lines back by their first word, so the words and the order of the counts
    // must match its parser. They are printed after all threads have joined, so a full pipe cannot
    // slow a measured request.
    std::printf("tally %ld %ld %ld %ld\n", all.ok, all.retry, all.bad, all.hung);
    std::printf("latencies");
    for (double latency : all.latencies)
        std::printf(" %.3f", latency);
    std::printf("\n");
    if (!all.firstBad.empty())
        std::printf("bad %s\n", all.firstBad.c_str());
    return 0;
}

int run(const Options& options) {
    std::vector<platform::foundation::Process> children;
    long perProcess = std::max<long>(1, options.requests / options.processes);
    // Taken before the children start, so the elapsed time and the rate derived from it include
    // their start-up.
    auto started = Clock::now();
    for (int p = 0; p < options.processes; ++p) {
        platform::foundation::Process::Configuration configuration;
        // Starts the very binary that is running, whatever name or directory it was called from.
        configuration.executable = fs::canonical("/proc/self/exe");
        configuration.arguments = {"child",
                                   "--server",
                                   options.server,
                                   "--folder",
                                   options.folder.string(),
                                   "--connections",
                                   std::to_string(options.connections / options.processes),
                                   "--seconds",
                                   std::to_string(options.seconds),
                                   "--requests",
                                   std::to_string(perProcess),
                                   "--records",
                                   std::to_string(options.records),
                                   "--mix",
                                   options.mix};
        // Joined with commas again because main() splits the value there; a path containing a
        // comma would come out as two.
        if (!options.tokenFiles.empty()) {
            std::string files;
            for (const auto& file : options.tokenFiles)
                files += (files.empty() ? "" : ",") + file;
            configuration.arguments.insert(configuration.arguments.end(), {"--token-files", files});
        }
        configuration.standardOutput = platform::foundation::ProcessStream::pipe();
        children.push_back(platform::foundation::Process::start(configuration));
    }
    Tally all;
    // All children are already running at this point, so reading them one by one does not
    // serialize their load. The output is read before wait(), since a child blocked on a full pipe
    // would not exit.
    for (auto& process : children) {
        auto [output, ignored] = process.communicate();
        process.wait();
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word == "tally") {
                long ok = 0, retry = 0, bad = 0, hung = 0;
                words >> ok >> retry >> bad >> hung;
                all.ok += ok;
                all.retry += retry;
                all.bad += bad;
                all.hung += hung;
            } else if (word == "latencies") {
                double latency = 0;
                while (words >> latency)
                    all.latencies.push_back(latency);
            } else if (word == "bad" && all.firstBad.empty()) {
                // Cuts "bad " off the whole line, as reading by words would keep only the first
                // word of the reason.
                all.firstBad = line.substr(4);
            }
        }
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    long requests = all.ok + all.retry + all.bad + all.hung;
    // Computed over the merged latencies of all children, since percentiles of separate processes
    // cannot be averaged into a correct one.
    double p50 = percentile(all.latencies, 0.50);
    double p99 = percentile(all.latencies, 0.99);
    std::printf("requests %ld ok %ld retry %ld bad %ld hung %ld seconds %.2f qps %.1f p50 %.2f p99 %.2f\n",
                requests, all.ok, all.retry, all.bad, all.hung, elapsed,
                static_cast<double>(requests) / elapsed, p50, p99);
    if (!all.firstBad.empty())
        std::printf("first bad answer: %s\n", all.firstBad.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (argc < 2) {
        std::fprintf(stderr, "usage: cloud_load seed|run|body [options]\n");
        return 2;
    }
    options.command = argv[1];
    // Options come in pairs of name and value. The counts are raised to at least 1 because they
    // later serve as divisors and as the range of the random draws.
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        std::string value = argv[i + 1];
        if (option == "--server")
            options.server = value;
        else if (option == "--folder")
            options.folder = value;
        else if (option == "--processes")
            options.processes = std::max(1, std::stoi(value));
        else if (option == "--connections")
            options.connections = std::max(1, std::stoi(value));
        else if (option == "--seconds")
            options.seconds = std::stod(value);
        else if (option == "--requests")
            options.requests = std::max(1L, std::stol(value));
        else if (option == "--records")
            options.records = std::max(1, std::stoi(value));
        else if (option == "--mix")
            options.mix = value;
        else if (option == "--token-files") {
            std::istringstream files(value);
            std::string file;
            while (std::getline(files, file, ','))
                options.tokenFiles.push_back(file);
        } else {
            std::fprintf(stderr, "cloud_load: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    try {
        if (options.command == "seed")
            return seed(options);
        // Not meant to be typed by hand: run() starts its processes with this command.
        if (options.command == "child")
            return child(options);
        if (options.command == "run")
            return run(options);
        // Contacts no server. The starting rank is half the record count, 1000 for the default
        // 2000, so a full page follows it.
        if (options.command == "body") {
            // The query the connections send, as JSON (a fixed starting rank).
            wire::Json body{{"query", wire::encodeQuery(pageQuery(options.records / 2))},
                            {"zone", wire::encodeZone(ZoneID())},
                            {"resultsLimit", kPage}};
            std::printf("%s\n", platform::foundation::writeJson(body).c_str());
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cloud_load: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "cloud_load: unknown command %s\n", options.command.c_str());
    return 2;
}
