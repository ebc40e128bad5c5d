// The feed loader against a real HTTPS server on loopback: conditional manifests, sections taken
// from the store or fetched a few at once, failures at each stage and the regional fallback.
#include "DiscoverFeedFixtures.hpp"
#include "DiscoverFeedServer.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Loader.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverFeedValidation.hpp"
#include "Platform/core/Cancellation.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/resource.h>

namespace marivolt {
namespace {

namespace fs = std::filesystem;
using namespace feedfixtures;
using feedtest::FeedServer;
using platform::core::ThreadPool;
using platform::foundation::Data;
using platform::foundation::URL;
using platform::net::URLSession;
using Kind = DiscoverCatalogV3Loader::Resolution::Kind;
using Stage = DiscoverCatalogV3LoadError::Stage;

// Waits at most 20 seconds, so a task that hangs becomes a failed test and does not block the
// whole run. result() passes on the exception a task ended with, which the cancellation test
// relies on.
template <class T> T finished(const platform::core::TaskHandle<T>& handle) {
    if (!handle.wait(std::chrono::seconds(20)))
        throw std::runtime_error("the task did not finish");
    return handle.result();
}

// Runs a task on the shared pool and blocks the test's thread until it ends. Tests that need two
// tasks at once, or a handle to cancel, call spawn themselves.
template <class T> T run(platform::core::Task<T> task) {
    return finished(platform::core::spawn(ThreadPool::shared(), std::move(task)));
}

// Builds a home page with sections s0, s1 and so on, one wallpaper in each. The salt goes into the
// wallpaper ids, so two feeds with different salts share section ids but not bytes or digests:
// feedOf(1, "old") and feedOf(1, "new") both have an s0, holding "oldw0" and "neww0".
Feed feedOf(int sections, const std::string& salt = "") {
    Feed feed;
    for (int i = 0; i < sections; ++i)
        feed.add("home", wallpaperSection("s" + std::to_string(i), {salt + "w" + std::to_string(i)}));
    return feed;
}

// Gives each test its own folder, server and store, so nothing stored or requested by one test
// reaches another.
class DiscoverCatalogV3LoaderTest : public testing::Test {
protected:
    // Must stay the first member: the server and the store path are initialised from it in
    // declaration order, and it is destroyed after them.
    platform::foundation::TemporaryDirectory folder;
    FeedServer server{folder.path()};
    fs::path storeDir = folder.path() / "DiscoverV3";
    std::shared_ptr<URLSession> session;

    void SetUp() override { session = makeSession(); }

    // Makes a session that resolves the two test names without DNS and accepts the server's own
    // certificate. `feedAddress` moves feed.test alone; fallback.test stays on the address where
    // the server listens, which lets a test cut off the primary and keep the fallback.
    std::shared_ptr<URLSession> makeSession(const std::string& feedAddress = "127.0.0.1") {
        auto configuration = DiscoverCatalogV3Transport::makeSessionConfiguration();
        const std::string port = std::to_string(server.port());
        configuration.resolveOverrides = {"feed.test:" + port + ":" + feedAddress,
                                          "fallback.test:" + port + ":127.0.0.1"};
        configuration.trustedCertificatesFile = server.certificateFile();
        return std::make_shared<URLSession>(configuration);
    }
    DiscoverCatalogV3Endpoint endpoint() const { return {*URL::parse(server.base())}; }
    // Each call makes a new loader over the same store folder, which stands for a new start of the
    // program. Without a `fetch` it uses the session held at that moment, so a test that replaces
    // the session must do so first.
    std::shared_ptr<DiscoverCatalogV3Loader> loader(std::int64_t concurrency = 4,
                                                    DiscoverCatalogV3Transport::Fetch fetch = nullptr) {
        if (!fetch)
            fetch = DiscoverCatalogV3Transport::directFetch(session);
        return DiscoverCatalogV3Loader::make(endpoint(), DiscoverCatalogV3Store(storeDir), std::move(fetch),
                                             concurrency);
    }
    // Puts the manifest and the bodies on the server. An entry without a body gets no file, and
    // sections published earlier under other digests are not removed.
    void publish(const Feed& feed) {
        server.put("/discover/v3/catalog.json", feed.manifest().toString());
        for (const auto& [entry, body] : feed.entries)
            if (body)
                server.put("/discover/v3/sections/" + entry.sha256 + ".json", body->toString());
    }
    // A loader that has stored `feed` (a fresh loader each time reads it from disk).
    void storeFeed(const Feed& feed) {
        // Expects the outcome `updated`, so the store must not already hold this feed intact;
        // otherwise the loader would report `notModified`. A failed ASSERT leaves this helper but
        // not the test that called it. The requests made here are forgotten at the end, so a test
        // counts its own from zero.
        publish(feed);
        auto first = run(loader()->resolve());
        ASSERT_EQ(first.kind, Kind::remote) << (first.failure ? first.failure->description() : "");
        ASSERT_EQ(first.outcome->kind, DiscoverCatalogV3Loader::Outcome::Kind::updated);
        server.clearSeen();
    }
    std::string sectionPath(const DiscoverCatalogV3::SectionEntry& entry) const {
        return "/discover/v3/sections/" + entry.sha256 + ".json";
    }
    // Reads through a separate store object, so the answer is what lies on disk and not what a
    // loader remembers.
    std::optional<DiscoverCatalogV3Store::Pointer> pointer() const {
        return DiscoverCatalogV3Store(storeDir).readPointer();
    }
};

void put(const fs::path& file, std::string_view text) {
    platform::foundation::writeFileAtomically(file, Data::fromString(text));
}

// The entity tag expected from the server by default: the body's SHA-256 in double quotes.
std::string quoted(const Data& bytes) {
    return "\"" + platform::foundation::Sha256::hex(bytes) + "\"";
}

TEST_F(DiscoverCatalogV3LoaderTest, EmptyStoreAndRefusedConnectionIsUnavailableWithTheErrorNumber) {
    session = makeSession("127.0.0.2"); // nothing listens there: refused
    auto resolution = run(loader()->resolve());
    EXPECT_EQ(resolution.kind, Kind::unavailable);
    // The reason holds the URL error code without its minus sign, in the same way as -1009 gives
    // "url_1009" in the mapping test below. With nothing stored there is no catalog to offer,
    // hence `unavailable` and not `cache`.
    EXPECT_EQ(resolution.failure, DiscoverCatalogV3LoadError(Stage::manifest, "url_1004"));
}

TEST_F(DiscoverCatalogV3LoaderTest, ConditionalManifestTagsAndUnchangedBytes) {
    const Feed feed = feedOf(2);
    storeFeed(feed);
    const auto manifestPath = "/discover/v3/catalog.json";
    const auto tag = quoted(feed.manifest());
    EXPECT_EQ(pointer()->etag, tag);

    // 304 to the conditional request: the stored feed, nothing written.
    const auto written = fs::last_write_time(storeDir / "current.json");
    auto fresh = loader();
    auto resolution = run(fresh->resolve());
    ASSERT_EQ(resolution.kind, Kind::remote);
    EXPECT_EQ(resolution.outcome->kind, DiscoverCatalogV3Loader::Outcome::Kind::notModified);
    EXPECT_EQ(resolution.outcome->catalog.revision, platform::foundation::Sha256::hex(feed.manifest()));
    EXPECT_EQ(server.seen().back().ifNoneMatch, tag);
    EXPECT_EQ(fs::last_write_time(storeDir / "current.json"), written);
    // storeFeed cleared the record, so this counts the one manifest request and shows that no
    // section was asked for.
    EXPECT_EQ(server.count(".json"), 1u);

    // The same bytes under a new tag: the pointer takes it and the next request sends it.
    server.behave(manifestPath, {.etag = "W/\"second\""});
    // The reply's bytes still hash to the stored revision, so the outcome stays `notModified`
    // although the tag is another one.
    resolution = run(fresh->resolve());
    EXPECT_EQ(resolution.outcome->kind, DiscoverCatalogV3Loader::Outcome::Kind::notModified);
    EXPECT_EQ(pointer()->etag, "W/\"second\"");
    // The result is of no interest here; the call is made for the header it sends, which shows
    // that the same loader has taken up the new tag.
    run(fresh->resolve());
    EXPECT_EQ(server.seen().back().ifNoneMatch, "W/\"second\"");

    // Without any tag: the pointer loses it and the next request is unconditional.
    server.behave(manifestPath, {.noEtag = true});
    resolution = run(fresh->resolve());
    EXPECT_EQ(resolution.outcome->kind, DiscoverCatalogV3Loader::Outcome::Kind::notModified);
    EXPECT_EQ(pointer()->etag, std::nullopt);
    server.clearSeen();
    run(fresh->resolve());
    EXPECT_EQ(server.seen().back().ifNoneMatch, std::nullopt);
    EXPECT_EQ(server.count("sections/"), 0u); // unchanged content never costs section traffic

    // An empty held tag: no "If-None-Match", and a 304 is refused.
    DiscoverCatalogV3Store(storeDir).writePointer(pointer()->revision, std::string());
    server.behave(manifestPath, {.status = 304});
    server.clearSeen();
    resolution = run(loader()->resolve());
    EXPECT_EQ(resolution.kind, Kind::cache);
    // A 304 makes sense only as an answer to a condition. None was sent, so it counts as a
    // failure, and the stored catalog is offered in its place.
    EXPECT_EQ(resolution.failure, DiscoverCatalogV3LoadError(Stage::manifest, "http_304"));
    EXPECT_EQ(server.seen().back().ifNoneMatch, std::nullopt);
}

TEST_F(DiscoverCatalogV3LoaderTest, DeletedOrEditedStoredManifestRefreshesUnconditionally) {
    const Feed feed = feedOf(1);
    storeFeed(feed);
    // Stored manifests are named after their own digest, so a file edited to "{}" no longer
    // matches its name and counts as little as a deleted one.
    const auto manifestFile =
        storeDir / "manifests" / (platform::foundation::Sha256::hex(feed.manifest()) + ".json");
    for (bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "edited");
        if (deleted)
            fs::remove(manifestFile);
        else
            platform::foundation::writeFileAtomically(manifestFile, Data::fromString("{}"));
        // The server fails on purpose: a good reply would refill the store and hide what the
        // loader does without a usable manifest.
        server.behave("/discover/v3/catalog.json", {.status = 500});
        server.clearSeen();
        auto fresh = loader();
        EXPECT_EQ(run(fresh->cachedCatalog()), std::nullopt);
        auto resolution = run(fresh->resolve());
        EXPECT_EQ(resolution.kind, Kind::unavailable);
        EXPECT_EQ(resolution.failure, DiscoverCatalogV3LoadError(Stage::manifest, "http_500"));
        // The pointer still has a tag, but it must not be sent: a 304 would confirm a manifest
        // that the loader can no longer read.
        EXPECT_EQ(server.seen().back().ifNoneMatch, std::nullopt);
        // Has to come before storeFeed, which would otherwise meet the 500 as well and leave the
        // next round without a stored feed.
        server.clearBehaviours();
        storeFeed(feed);
    }
}

// The store is read once in a loader's life: what it held then is what it keeps offering.
TEST_F(DiscoverCatalogV3LoaderTest, TheStoreIsReadOnce) {
    const Feed feed = feedOf(1);
    storeFeed(feed);
    auto fresh = loader();
    const auto first = run(fresh->cachedCatalog());
    ASSERT_TRUE(first);
    // With the whole folder gone, the catalog in the next two results can only come from the
    // loader's memory.
    fs::remove_all(storeDir);
    EXPECT_EQ(run(fresh->cachedCatalog()), first);
    server.behave("/discover/v3/catalog.json", {.status = 503});
    auto resolution = run(fresh->resolve());
    EXPECT_EQ(resolution.kind, Kind::cache);
    EXPECT_EQ(resolution.catalog, first);
}

TEST_F(DiscoverCatalogV3LoaderTest, SectionsComeFromTheStoreWhenIntactAndAreFetchedOnceOtherwise) {
    // One digest listed under two ids: one request (the assembly then refuses the second id).
    {
        Feed twice = feedOf(1, "twice");
        // The copy keeps the digest and length and changes the id alone, so both entries lead to
        // the same section file.
        auto twin = twice.entries[0].first;
        twin.id = "twin";
        twice.entries.emplace_back(twin, twice.entries[0].second);
        twice.pages[0].sections.push_back("twin");
        publish(twice);
        auto resolution = run(loader()->resolve());
        EXPECT_EQ(resolution.kind, Kind::unavailable);
        EXPECT_EQ(resolution.failure->stage(), Stage::section);
        // Counted by digest, so a second request for the twin would show as 2.
        EXPECT_EQ(server.count(twin.sha256), 1u);
        server.clearSeen();
    }
    Feed feed = feedOf(2);
    // An unknown kind: neither read nor fetched, its file kept.
    feed.addEntryOnly("home", {"promo", std::string(64, 'b'), 100, "banner"});
    fs::create_directories(storeDir / "sections");
    // The text does not hash to this name. The file must survive all the same, as entries of
    // unknown kinds are left alone.
    platform::foundation::writeFileAtomically(storeDir / "sections" / (std::string(64, 'b') + ".json"),
                                              Data::fromString("kept"));
    publish(feed);
    auto resolution = run(loader()->resolve());
    ASSERT_EQ(resolution.kind, Kind::remote) << resolution.failure->description();
    EXPECT_EQ(server.count(feed.entries[0].first.sha256), 1u);
    EXPECT_EQ(server.count(std::string(64, 'b')), 0u);
    EXPECT_TRUE(fs::exists(storeDir / "sections" / (std::string(64, 'b') + ".json")));
    EXPECT_EQ(resolution.outcome->catalog.sections.size(), 2u);

    // A new manifest over the same sections, one of them altered on disk.
    Feed next = feed;
    // A hero changes the manifest's bytes and so its revision, while the sections keep their
    // digests and can be reused.
    next.withHero("s1", 5);
    const auto altered = storeDir / "sections" / (feed.entries[1].first.sha256 + ".json");
    // The file keeps its name but no longer hashes to it, so the loader has to notice the
    // difference and fetch this section again.
    platform::foundation::writeFileAtomically(altered, Data::fromString("altered"));
    publish(next);
    server.clearSeen();
    resolution = run(loader()->resolve());
    ASSERT_EQ(resolution.kind, Kind::remote) << resolution.failure->description();
    EXPECT_EQ(resolution.outcome->kind, DiscoverCatalogV3Loader::Outcome::Kind::updated);
    EXPECT_EQ(server.count(sectionPath(feed.entries[0].first)), 0u);
    EXPECT_EQ(server.count(sectionPath(feed.entries[1].first)), 1u);
    // A section document starts with a brace and the altered text with an "a", so the first
    // character shows that the fetched body replaced the file.
    EXPECT_EQ(*platform::foundation::readFile(altered).toString().begin(), '{');
}

TEST_F(DiscoverCatalogV3LoaderTest, SectionConcurrencyIsKeptAndBelowOneIsOne) {
    for (auto [concurrency, expected] : {std::pair<std::int64_t, int>{4, 4}, {0, 1}}) {
        SCOPED_TRACE(concurrency);
        // The concurrency doubles as the salt. Without it the second round would find all ten
        // sections in the store and fetch none.
        const Feed feed = feedOf(10, std::to_string(concurrency));
        for (const auto& [entry, body] : feed.entries)
            server.behave(sectionPath(entry), {.delayMs = 60});
        publish(feed);
        server.resetInFlight();
        auto resolution = run(loader(concurrency)->resolve());
        ASSERT_EQ(resolution.kind, Kind::remote) << resolution.failure->description();
        // Equality checks both sides: four fetches do run together, and a fifth does not join
        // them. A concurrency of 0 gives one at a time and still loads all ten.
        EXPECT_EQ(server.maxInFlight(), expected);
        EXPECT_EQ(server.count("sections/"), 10u);
        server.clearSeen();
    }
}

TEST_F(DiscoverCatalogV3LoaderTest, AFailedSectionKeepsTheOldFeedAndWhatArrived) {
    const Feed old = feedOf(1, "old");
    storeFeed(old);
    const Feed feed = feedOf(5, "new");
    publish(feed);
    for (std::size_t i = 0; i < 5; ++i) // the third answers 404 after the others have arrived
        server.behave(sectionPath(feed.entries[i].first),
                      i == 2 ? FeedServer::Behaviour{.status = 404, .delayMs = 200}
                             : FeedServer::Behaviour{});
    // With one fetch at a time the sections are taken in manifest order, so s0 and s1 are already
    // stored when s2 fails.
    auto resolution = run(loader(1)->resolve());
    EXPECT_EQ(resolution.kind, Kind::cache);
    EXPECT_EQ(resolution.failure, DiscoverCatalogV3LoadError(Stage::section, "http_404"));
    EXPECT_EQ(resolution.catalog->revision, platform::foundation::Sha256::hex(old.manifest()));
    // The pointer still names the old manifest, so a loader started later offers the old feed too,
    // although some new sections are on disk.
    EXPECT_EQ(pointer()->revision, platform::foundation::Sha256::hex(old.manifest()));
    for (std::size_t i : {0u, 1u})
        EXPECT_TRUE(fs::exists(storeDir / "sections" / (feed.entries[i].first.sha256 + ".json")));

    server.clearBehaviours();
    server.clearSeen();
    resolution = run(loader()->resolve());
    ASSERT_EQ(resolution.kind, Kind::remote);
    // What arrived before the failure is reused: s0 is not asked for again, while s2, which
    // failed, is fetched once.
    EXPECT_EQ(server.count(sectionPath(feed.entries[0].first)), 0u);
    EXPECT_EQ(server.count(sectionPath(feed.entries[2].first)), 1u);
}

TEST_F(DiscoverCatalogV3LoaderTest, BadBodiesAndUnwritableStoreKeepTheOldFeed) {
    const Feed old = feedOf(1, "old");
    storeFeed(old);
    const Feed feed = feedOf(1, "new");
    const auto& entry = feed.entries[0].first;
    // `arrange` prepares the server or the disk for one failure and runs after the loader has read
    // the old feed; `expected` is the stage and reason to be reported.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        DiscoverCatalogV3LoadError expected;
    };
    const std::vector<Case> cases = {
        {"digest mismatch",
         [&] {
             publish(feed);
             std::string body = feed.entries[0].second->toString();
             // Flips one bit in the middle of the body. The length stays right, so the digest is
             // what gives the change away, and the reason is section.hash and not section.bytes.
             body[body.size() / 2] ^= 1;
             server.put(sectionPath(entry), body);
         },
         {Stage::section, "section.hash"}},
        {"cut short",
         [&] {
             publish(feed);
             server.behave(sectionPath(entry), {.cutShort = true});
         },
         {Stage::section, "url_1005"}},
        {"section past its limit",
         [&] {
             publish(feed);
             // 1 MiB is far more than the length that the manifest gives for this section.
             server.behave(sectionPath(entry), {.streamedBytes = 1 << 20});
         },
         {Stage::section, "section.bytes"}},
        {"unwritable manifest folder",
         [&] {
             publish(feed);
             // A file where the folder should be: no manifest can be written (also as root).
             fs::rename(storeDir / "manifests", storeDir / "manifests.aside");
             put(storeDir / "manifests", "not a folder");
         },
         {Stage::store, "write"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearBehaviours();
        auto holding = loader();
        // Makes the loader read the old feed into memory before `arrange` touches the store. In
        // the last case the manifest folder is out of the way, and the loader could not read the
        // feed then.
        ASSERT_TRUE(run(holding->cachedCatalog()));
        c.arrange();
        auto resolution = run(holding->resolve());
        // True just for the case that put a file there. The real folder goes back before the
        // checks, whatever the result was.
        if (fs::is_regular_file(storeDir / "manifests")) {
            fs::remove(storeDir / "manifests");
            fs::rename(storeDir / "manifests.aside", storeDir / "manifests");
        }
        EXPECT_EQ(resolution.kind, Kind::cache);
        EXPECT_EQ(resolution.failure, c.expected);
        EXPECT_EQ(resolution.catalog->revision, platform::foundation::Sha256::hex(old.manifest()));
        EXPECT_EQ(pointer()->revision, platform::foundation::Sha256::hex(old.manifest()));
        // In the store case the section itself was good and its folder writable, so its file may
        // be there. In the others a refused body must not be left under the digest, where a later
        // load would look for it.
        if (c.expected.reason() != "write") {
            EXPECT_FALSE(fs::exists(storeDir / "sections" / (entry.sha256 + ".json")));
        }
    }
}

// How far the peak may rise while a 10 MiB manifest is refused at its limit: a little buffering,
// far below the manifest. AddressSanitizer's redzones and its quarantine of freed blocks keep
// more resident, so its build allows more, still less than the manifest held whole would take.
#if defined(__SANITIZE_ADDRESS__)
constexpr long manifestPeakBoundKiB = 14 * 1024;
#else
// The manifest sent is 10 MiB, or 10240 KiB, so holding it whole would go well past these 4096
// KiB.
constexpr long manifestPeakBoundKiB = 4 * 1024;
#endif

// Reads the process's highest resident size so far from Linux's status file, or returns 0 if it
// has no such line. "VmHWM:" is six characters long; stol skips the blanks after it and stops at
// the unit, which is kB.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return 0;
}

TEST_F(DiscoverCatalogV3LoaderTest, AHugeManifestIsStoppedAtItsLimitWithoutBeingHeld) {
    server.behave("/discover/v3/catalog.json", {.streamedBytes = 10u << 20});
    // This mark does not fall when memory is freed, so the difference is the amount by which the
    // load went beyond any earlier peak.
    const long before = peakResidentKiB();
    auto resolution = run(loader()->resolve());
    const long grown = peakResidentKiB() - before;
    EXPECT_EQ(resolution.failure, DiscoverCatalogV3LoadError(Stage::manifest, "manifest.size"));
    EXPECT_LT(grown, manifestPeakBoundKiB) << "peak memory grew by " << grown << " KiB";

    // 65536 bytes are read in full (and then fail as a manifest); 65537 are not.
    for (auto [bytes, reason] :
         {std::pair<std::size_t, const char*>{65536, "manifest.json"}, {65537, "manifest.size"}}) {
        server.behave("/discover/v3/catalog.json", {.streamedBytes = bytes});
        auto failure = run(loader()->resolve()).failure;
        ASSERT_TRUE(failure);
        // Compares just whether the size limit was the reason. For 65536 bytes any other reason
        // passes; for 65537 it must be manifest.size.
        EXPECT_EQ(failure->reason() == "manifest.size", std::string(reason) == "manifest.size")
            << failure->description();
    }
}

TEST_F(DiscoverCatalogV3LoaderTest, TwoResolvesAtOnceShareOneRefresh) {
    const Feed feed = feedOf(2);
    publish(feed);
    // Holds the first refresh open for 200 ms, so the second resolve arrives while it is still
    // running.
    server.behave("/discover/v3/catalog.json", {.delayMs = 200});
    // Both calls have to go to the same loader, because two loaders would each start a refresh of
    // their own.
    auto shared = loader();
    auto first = platform::core::spawn(ThreadPool::shared(), shared->resolve());
    auto second = platform::core::spawn(ThreadPool::shared(), shared->resolve());
    const auto a = finished(first);
    const auto b = finished(second);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.kind, Kind::remote);
    EXPECT_EQ(server.count("catalog.json"), 1u);
    // Both calls are counted although they led to a single manifest request, so this number is not
    // the number of refreshes made.
    EXPECT_EQ(run(shared->refreshCallCount()), 2);
}

TEST_F(DiscoverCatalogV3LoaderTest, RegionalFallbackBetweenTheTwoNames) {
    const Feed feed = feedOf(1);
    publish(feed);
    // The same feed is served under the development path too, so the refusal at the end of the
    // test cannot come from missing files.
    for (const auto& [entry, body] : feed.entries)
        server.put("/discover/v3-dev/sections/" + entry.sha256 + ".json", body->toString());
    server.put("/discover/v3-dev/catalog.json", feed.manifest().toString());
    session = makeSession("127.0.0.2"); // the primary name is refused
    // Keeps the date until which the fallback is preferred. It is shared by the fetch functions
    // made below, so the preference outlives each of them.
    platform::foundation::UserDefaults defaults("feedtests", folder.path() / "defaults.plist");
    platform::core::ManualClock clock;
    // Reads the manual clock through a reference, so each later call sees the time the test has
    // moved to. The clock must outlive the fetch functions that hold this.
    const auto now = [&clock] {
        return platform::foundation::Date::fromUnixTime(
            std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count());
    };
    // The two host names, the path prefix that may use the fallback, the defaults key for the
    // date, and how long it holds: 86400 seconds, one day.
    pelwarn::RegionalFallbackTransport::Configuration configuration{
        "feed.test", "fallback.test", "/discover/v3/", "PelwarnKit.catalogFallbackUntil", 86400};
    auto fetch = DiscoverCatalogV3Transport::fallbackFetch(session, defaults, now, configuration);

    auto resolution = run(loader(4, fetch)->resolve());
    ASSERT_EQ(resolution.kind, Kind::remote) << resolution.failure->description();
    for (const auto& seen : server.seen())
        EXPECT_TRUE(seen.host.starts_with("fallback.test")) << seen.host;
    auto until = defaults.object("PelwarnKit.catalogFallbackUntil");
    ASSERT_TRUE(until && until->date());
    // The clock has not moved since the load, so the stored date must be exactly one day after its
    // present time.
    EXPECT_EQ(until->date()->timeIntervalSinceReferenceDate(),
              now().addingTimeInterval(86400).timeIntervalSinceReferenceDate());

    // Preferred for the day: the fallback is asked first even when the primary would answer.
    session = makeSession();
    // The earlier function still holds the session in which the primary is refused, so a new one
    // is needed for the new session.
    fetch = DiscoverCatalogV3Transport::fallbackFetch(session, defaults, now, configuration);
    server.clearSeen();
    // One hour is within the stored day, so the preference still applies.
    clock.advance(std::chrono::hours(1));
    run(loader(4, fetch)->resolve());
    EXPECT_TRUE(server.seen().front().host.starts_with("fallback.test"));
    // A day later the primary is first again.
    clock.advance(std::chrono::hours(24));
    server.clearSeen();
    run(loader(4, fetch)->resolve());
    EXPECT_TRUE(server.seen().front().host.starts_with("feed.test"));

    // The development path is never eligible: a refused primary stays refused.
    session = makeSession("127.0.0.2");
    fetch = DiscoverCatalogV3Transport::fallbackFetch(session, defaults, now, configuration);
    server.clearSeen();
    // "/discover/v3-dev/" does not start with "/discover/v3/", so the fallback does not apply to
    // it. The loader gets an empty store folder of its own, which keeps the feed stored above out
    // of the result.
    auto development =
        DiscoverCatalogV3Loader::make({*URL::parse(server.base("feed.test", "/discover/v3-dev/"))},
                                      DiscoverCatalogV3Store(folder.path() / "dev"), fetch, 4);
    resolution = run(development->resolve());
    EXPECT_EQ(resolution.failure, DiscoverCatalogV3LoadError(Stage::manifest, "url_1004"));
    // The fallback would have answered, so an empty record shows that it was not even asked.
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(DiscoverCatalogV3LoaderTest, TimeoutsAndCancellationsHaveTheirReasons) {
    const Feed feed = feedOf(1);
    publish(feed);
    // The manifest is held back until the test is done: the reply can only come after the
    // client gave up, however late a loaded machine runs the client's timer.
    server.behave("/discover/v3/catalog.json", {.held = true});
    auto inner = DiscoverCatalogV3Transport::directFetch(session);
    // Wraps the direct fetch to shorten the request's timeout to half a second, so the test does
    // not sit through the usual one. The size limit is passed on unchanged.
    DiscoverCatalogV3Transport::Fetch quick = [inner](platform::net::URLRequest request, std::int64_t limit) {
        request.timeoutInterval = 0.5;
        return inner(std::move(request), limit);
    };
    EXPECT_EQ(run(loader(4, quick)->resolve()).failure,
              DiscoverCatalogV3LoadError(Stage::manifest, "url_1001"));

    // A transfer the session cancels reports its URL code; a task's own cancellation "cancelled".
    const auto asked = server.count("catalog.json");
    // Calls the transport directly, without a loader, to get a handle on the transfer itself that
    // can be cancelled.
    auto transfer = platform::core::spawn(
        ThreadPool::shared(),
        DiscoverCatalogV3Transport::boundedData(
            DiscoverCatalogV3Transport::manifestRequest(endpoint(), std::nullopt), session, 65536));
    // Cancelled once the server has the request, so the transfer is under way.
    for (int i = 0; i < 1000 && server.count("catalog.json") == asked; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(server.count("catalog.json"), asked);
    transfer.cancel();
    std::exception_ptr cancelled;
    try {
        finished(transfer);
    } catch (...) {
        cancelled = std::current_exception();
    }
    // The stage is whatever the caller passes: the transfer was for a manifest, yet the error says
    // section. The code comes from the exception.
    EXPECT_EQ(DiscoverCatalogV3LoadError::transportFailure(Stage::section, cancelled),
              DiscoverCatalogV3LoadError(Stage::section, "url_999"));
    // The lambda is not a coroutine, so it throws when called, before there is a task to await.
    // The loader must turn that into a failure as well.
    DiscoverCatalogV3Transport::Fetch stopping =
        [](platform::net::URLRequest,
           std::int64_t) -> platform::core::Task<DiscoverCatalogV3Transport::Result> {
        throw platform::core::CancellationError();
    };
    EXPECT_EQ(run(loader(4, stopping)->resolve()).failure,
              DiscoverCatalogV3LoadError(Stage::manifest, "cancelled"));
}

TEST(DiscoverCatalogV3LoadError, MapsFailuresToStagesAndReasons) {
    using platform::net::URLError;
    using platform::net::URLErrorCode;
    // Takes the error by value with its own type, so the exception pointer holds exactly that type
    // for the mapping to recognise.
    auto ptr = [](auto error) { return std::make_exception_ptr(error); };
    // `transport` picks the function under test: transportFailure for errors from a fetch, `from`
    // for those of the later steps.
    struct Case {
        std::exception_ptr error;
        Stage stage;
        bool transport;
        std::string expected;
    };
    // The same ResponseTooLarge reads manifest.size or section.bytes depending on the stage, and
    // its number does not appear. An unknown error becomes transport in one function and invalid
    // in the other. A load error passed to `from` keeps its own stage: given section, it still
    // reports cache.
    const std::vector<Case> cases = {
        {ptr(DiscoverCatalogV3Transport::ResponseTooLarge(65536)), Stage::manifest, true,
         "manifest: manifest.size"},
        {ptr(DiscoverCatalogV3Transport::ResponseTooLarge(10)), Stage::section, true,
         "section: section.bytes"},
        {ptr(URLError(URLErrorCode::timedOut)), Stage::manifest, true, "manifest: url_1001"},
        {ptr(platform::net::Error(std::string(platform::net::NSURLErrorDomain), -1009, "offline")),
         Stage::section, true, "section: url_1009"},
        {ptr(platform::core::CancellationError()), Stage::section, true, "section: cancelled"},
        {ptr(std::runtime_error("odd")), Stage::manifest, true, "manifest: transport"},
        {ptr(DiscoverCatalogV3::ValidationError(DiscoverCatalogV3::ValidationError::Code::sectionHash, "x")),
         Stage::section, false, "section: section.hash"},
        {ptr(DiscoverCatalogV3LoadError(Stage::cache, "manifest_missing")), Stage::section, false,
         "cache: manifest_missing"},
        {ptr(std::runtime_error("odd")), Stage::cache, false, "cache: invalid"},
    };
    for (const auto& c : cases) {
        auto error = c.transport ? DiscoverCatalogV3LoadError::transportFailure(c.stage, c.error)
                                 : DiscoverCatalogV3LoadError::from(c.stage, c.error);
        EXPECT_EQ(error.description(), c.expected);
    }
    EXPECT_EQ(DiscoverCatalogV3LoadError(Stage::store, "write").description(), "store: write");
    EXPECT_EQ(DiscoverCatalogV3LoadError::stageFromRawValue("cache"), Stage::cache);
    // The raw values are matched with their exact case, so "Cache" names no stage.
    EXPECT_EQ(DiscoverCatalogV3LoadError::stageFromRawValue("Cache"), std::nullopt);
}

TEST(DiscoverCatalogV3Endpoint, ResourcesAndRequests) {
    DiscoverCatalogV3Endpoint endpoint{*URL::parse("https://feed.test/discover/v3/")};
    EXPECT_EQ(endpoint.manifestURL().absoluteString(), "https://feed.test/discover/v3/catalog.json");
    EXPECT_EQ(endpoint.sectionURL(std::string(64, 'a')).absoluteString(),
              "https://feed.test/discover/v3/sections/" + std::string(64, 'a') + ".json");
    // An empty tag is treated like a missing one and sends no header, whereas the weak tag after
    // it goes out unchanged, prefix and quotes included.
    EXPECT_EQ(DiscoverCatalogV3Transport::manifestRequest(endpoint, std::string()).value("If-None-Match"),
              std::nullopt);
    EXPECT_EQ(DiscoverCatalogV3Transport::manifestRequest(endpoint, "W/\"x\"").value("If-None-Match"),
              "W/\"x\"");
    EXPECT_TRUE(DiscoverCatalogV3Endpoint::production().baseURL.absoluteString().ends_with("/discover/v3/"));
    EXPECT_TRUE(
        DiscoverCatalogV3Endpoint::development().baseURL.absoluteString().ends_with("/discover/v3-dev/"));
    // Equal addresses mean that both calls return a reference to one lasting object and not to a
    // new one each time.
    EXPECT_EQ(&DiscoverCatalogV3Endpoint::production(), &DiscoverCatalogV3Endpoint::production());
    // The fallback test above uses the same key, so its literal has to change together with this
    // one.
    EXPECT_EQ(DiscoverCatalogV3Endpoint::fallbackConfiguration().preferenceKey,
              "PelwarnKit.catalogFallbackUntil");
}

} // namespace
} // namespace marivolt
