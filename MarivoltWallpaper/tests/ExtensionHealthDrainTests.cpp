// The extension health drain over suites, a reports folder and a crash reporter in a temporary
// folder, on a manual clock: markers, crash report fixtures in the system's format, the scan
// window, the daily analytics memory, and a child process appending markers while drains run.
#include "MarivoltWallpaper/ExtensionBridge/ExtensionHealthDrain.hpp"
#include "MarivoltWallpaper/tests/TrackersFixtures.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Process.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

namespace marivolt::wallpaper::testing {
namespace {

namespace fs = std::filesystem;
namespace analytics = platform::analytics;
using platform::core::ManualClock;
using platform::foundation::Json;
using platform::foundation::PropertyList;
using platform::foundation::UserDefaults;
using namespace std::chrono_literals;
using Dictionary = PropertyList::Dictionary;

// Without a value the record has no "value" key at all, which is how a group ends up without a
// maximum. The "at" number is 2026-01-01 00:00:00 UTC in seconds since 1970, the moment the
// fixture's clock starts at.
PropertyList marker(const std::string& kind, const std::string& reason,
                    std::optional<double> value = std::nullopt, const std::string& build = "42") {
    Dictionary record{{"kind", PropertyList(kind)},
                      {"reason", PropertyList(reason)},
                      {"at", PropertyList(1767225600.0)},
                      {"build", PropertyList(build)},
                      {"os", PropertyList("Version 26.0")}};
    if (value)
        record["value"] = PropertyList(*value);
    return PropertyList(record);
}

// A crash report of the system's format: the header on one line, then the body.
std::string ipsReport(const Json& header, const Json& body) {
    // dump() without an indent keeps the header free of line breaks, so the first newline in the
    // text is the border between the two documents. The indented body has many more newlines, and
    // a reader must split at the first one only.
    return header.dump() + "\n" + body.dump(2);
}

// The versions here, 1.0 and 9, differ from the 1.4 and 140 of crashBody's bundle information, so
// a test can tell from a release name which of the two was read.
Json crashHeader(const std::string& name = "MarivoltWallpaperExtension") {
    return Json{{"app_name", name},          {"name", name},         {"bug_type", "309"},
                {"os_version", "Linux 6.1"}, {"app_version", "1.0"}, {"build_version", "9"}};
}

// A SIGSEGV in the extension's own code: two threads, the second one crashed; three images.
Json crashBody() {
    // faultingThread is a position in the threads list, not a thread id: 1 selects the thread
    // whose id is 101. An address is the image's base plus the frame's offset, so the first frame
    // of that thread lies at 0x400000 + 0x40 = 0x400040.
    return Json{
        {"captureTime", "2026-01-01 00:00:05.2500 +0000"},
        {"bundleInfo", {{"CFBundleVersion", "140"}, {"CFBundleShortVersionString", "1.4"}}},
        {"exception", {{"type", "EXC_BAD_ACCESS"}, {"signal", "SIGSEGV"}}},
        {"termination", {{"namespace", "SIGNAL"}, {"code", 11}, {"indicator", "Segmentation fault: 11"}}},
        {"faultingThread", 1},
        {"threads",
         Json::array(
             {Json{{"id", 100}, {"frames", Json::array({Json{{"imageIndex", 0}, {"imageOffset", 16}}})}},
              Json{
                  {"id", 101},
                  {"triggered", true},
                  {"frames", Json::array({
                                 Json{{"imageIndex", 1}, {"imageOffset", 0x40}, {"symbol", "crashOnPurpose"}},
                                 Json{{"imageIndex", 0}, {"imageOffset", 0x10}},
                                 Json{{"imageIndex", 7}, {"imageOffset", 1}}, // no such image
                                 Json{{"imageIndex", 2}, {"imageOffset", 1}}, // image without base
                             })}}})},
        {"usedImages",
         Json::array({Json{{"base", 0x7f0000000000}, {"size", 4096}, {"uuid", "aa"}, {"name", "libc.so.6"}},
                      Json{{"base", 0x400000}, {"uuid", "bb"}, {"name", "MarivoltWallpaperExtension"}},
                      Json{{"uuid", "cc"}, {"name", "nobase"}}})}};
}

// Each test builds its own drain from environment(). The suites, the temporary folder and the
// analytics client are inherited from TrackersTest; the clock, reporter, system events and reports
// folder are added here.
class ExtensionHealthDrainTest : public trackers_testing::TrackersTest {
protected:
    ExtensionHealthDrainTest() {
        // The reporter writes into the temporary folder and leaves the test process's own signal
        // handling alone, so a real crash of a test is not caught by the object under test.
        reporter->start([&](analytics::CrashReporterOptions& options) {
            options.reportsFolder = folder.path() / "crash-reports";
            options.installCrashHandlers = false;
        });
        fs::create_directories(reports / "Retired");
        // The handler list is static and outlives every drain. Handlers left by another test would
        // run here too, and would refer to that test's destroyed locals.
        ExtensionHealthDrain::groupHandlers().clear();
    }
    // The handlers capture locals of the test body by reference, so they must be gone before
    // anything else can drain.
    ~ExtensionHealthDrainTest() override { ExtensionHealthDrain::groupHandlers().clear(); }

    // The two conditions are lambdas over the fixture's flags, not copies of them, so a test can
    // flip a flag after the drain was built and the drain sees it. The environment also holds a
    // pointer to the clock, so a drain must not outlive the fixture.
    ExtensionHealthDrain::Environment environment() {
        ExtensionHealthDrain::Environment env;
        env.reporter = reporter;
        env.clock = &clock;
        env.systemEvents = events;
        env.reportsFolder = reports;
        env.analyticsEnabled = [this] { return analyticsEnabled; };
        env.isExtensionPathActive = [this] { return extensionPath; };
        env.shared = appGroup;
        env.local = agentDefaults;
        return env;
    }

    // A report file modified `age` before the clock's wall time.
    fs::path writeReport(const std::string& name, const std::string& text, std::chrono::seconds age,
                         const fs::path& in = {}) {
        const auto path = (in.empty() ? reports : in) / name;
        // The stream is a temporary and is closed at the end of this statement. The file time must
        // be set after that, since a later flush would move the modification time to the real
        // present.
        std::ofstream(path) << text;
        // The time is split into whole seconds and the rest in nanoseconds. With the clock at
        // 1767225600 and an age of 60 s this gives tv_sec 1767225540 and tv_nsec 0.
        const auto when = std::chrono::duration<double>((clock.wallNow() - age).time_since_epoch()).count();
        timespec times[2];
        // Access and modification time get the same value, as utimensat takes both in one call.
        for (auto& t : times) {
            t.tv_sec = static_cast<time_t>(when);
            t.tv_nsec = static_cast<long>((when - double(t.tv_sec)) * 1e9);
        }
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    }

    void setMarkers(std::vector<PropertyList> markers) {
        // This replaces the whole stored list; it does not append to markers that are still there.
        appGroup.set(PropertyList(PropertyList::Array(std::move(markers))), ExtensionHealthDrain::markersKey);
    }

    // Copies are returned in the reporter's order, so the indexes used in the tests follow the
    // order in which the events were captured.
    std::vector<Json> reportsOf(const std::string& level) const {
        std::vector<Json> out;
        for (const auto& report : reporter->reports())
            if (report["level"] == level)
                out.push_back(report);
        return out;
    }

    // Time stands still unless a test advances it, which makes ages, windows and days exact.
    ManualClock clock;
    // The folder member of the base class is constructed before this initializer runs. Reports are
    // looked for both here and in its Retired subfolder, which the constructor creates.
    fs::path reports = folder.path() / "home" / "Library/Logs/DiagnosticReports";
    std::shared_ptr<analytics::LocalCrashReporter> reporter =
        std::make_shared<analytics::LocalCrashReporter>();
    std::shared_ptr<platform::system::FakeSystemEvents> events =
        std::make_shared<platform::system::FakeSystemEvents>();
    // Both flags start out on, so a test that says nothing about them has consent and the
    // extension path.
    bool analyticsEnabled = true;
    bool extensionPath = true;
};

TEST_F(ExtensionHealthDrainTest, MarkersBecomeWarningEventsAndEachKindReachesAnalyticsOnceADay) {
    ExtensionHealthDrain drain(environment());
    // The first handler records what is handed over, the second feeds the same groups to
    // analytics. The drain itself only calls the handlers: without the second one no analytics
    // event would be sent.
    std::vector<std::vector<ExtensionHealthGroup>> handed;
    ExtensionHealthDrain::groupHandlers().push_back([&](const auto& groups) { handed.push_back(groups); });
    ExtensionHealthDrain::groupHandlers().push_back(
        [&](const auto& groups) { drain.reportDailyFailures(groups); });
    // Five valid records fall into two groups by kind and reason. The slow frames give count 2 and
    // the larger of 5200 and 6100; the interruptions give count 3 and the builds 42, 43, 42
    // reduced to two distinct ones.
    const auto markers =
        std::vector<PropertyList>{marker("renderer_interrupted", "xpc_interrupted"),
                                  marker("first_frame_slow", "over_5s", 5200),
                                  marker("renderer_interrupted", "xpc_interrupted", std::nullopt, "43"),
                                  marker("first_frame_slow", "over_5s", 6100),
                                  marker("renderer_interrupted", "xpc_interrupted"),
                                  PropertyList(Dictionary{{"kind", PropertyList("no_reason")}})}; // ignored
    setMarkers(markers);
    drain.drain();

    EXPECT_FALSE(appGroup.object(ExtensionHealthDrain::markersKey)) << "taken and removed";
    auto warnings = reportsOf("warning");
    ASSERT_EQ(warnings.size(), 2u);
    // Groups come sorted by kind, not in the order of arrival: first_frame_slow is first here
    // although a renderer_interrupted marker was stored before it.
    EXPECT_EQ(warnings[0]["message"], "Wallpaper extension: first_frame_slow (over_5s)");
    EXPECT_EQ(warnings[0]["extra"], Json({{"count", 2}, {"builds", {"42"}}, {"max_value", 6100.0}}));
    EXPECT_EQ(warnings[0]["fingerprint"], Json({"wallpaper-extension", "first_frame_slow", "over_5s"}));
    EXPECT_EQ(warnings[0]["tags"], Json({{"extension_kind", "first_frame_slow"},
                                         {"extension_reason", "over_5s"},
                                         {"process", "wallpaper_extension"}}));
    EXPECT_EQ(warnings[1]["message"], "Wallpaper extension: renderer_interrupted (xpc_interrupted)");
    // The whole object is compared, so this also shows that a group without values has no
    // max_value key.
    EXPECT_EQ(warnings[1]["extra"], Json({{"count", 3}, {"builds", {"42", "43"}}}));

    // One drain makes one call with all groups together, not one call for each group.
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], (std::vector<ExtensionHealthGroup>{
                             {"first_frame_slow", "over_5s", 2, 6100.0, {"42"}},
                             {"renderer_interrupted", "xpc_interrupted", 3, std::nullopt, {"42", "43"}}}));
    auto sent = client->named("extension_render_failed");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ((*sent[0].eventProperties)["kind"], "first_frame_slow");
    EXPECT_EQ((*sent[0].eventProperties)["count"], 2);
    EXPECT_EQ((*sent[0].eventProperties)["max_value"], 6100);
    EXPECT_EQ((*sent[0].eventProperties)["path"], "extension");
    EXPECT_FALSE(sent[1].eventProperties->contains("max_value"));
    // The daily memory is the day plus a list of "kind|reason" entries. An entry found in the list
    // for the current day holds its group back from analytics; a new day starts the list afresh.
    EXPECT_EQ(agentDefaults.string(ExtensionHealthDrain::failuresDayKey), "2026-01-01");
    EXPECT_EQ(agentDefaults.stringArray(ExtensionHealthDrain::failuresSentKey),
              (std::vector<std::string>{"first_frame_slow|over_5s", "renderer_interrupted|xpc_interrupted"}));

    // The same markers later that day: the warnings again, no analytics event.
    setMarkers(markers);
    // Now 02:00 on the same day: warnings grow from 2 to 4, because the daily limit applies to
    // analytics alone.
    clock.advance(2h);
    drain.drain();
    EXPECT_EQ(reportsOf("warning").size(), 4u);
    EXPECT_EQ(client->named("extension_render_failed").size(), 2u);
    // The next day they are counted again.
    setMarkers(markers);
    // Now 02:00 on 2026-01-02, so the stored day no longer matches and both groups are sent again,
    // 2 + 2 = 4.
    clock.advance(24h);
    drain.drain();
    EXPECT_EQ(client->named("extension_render_failed").size(), 4u);
}

TEST_F(ExtensionHealthDrainTest, AnEmptyDrainSendsAndRemembersNothingButMovesTheWindow) {
    ExtensionHealthDrain drain(environment());
    ExtensionHealthDrain::groupHandlers().push_back(
        [&](const auto& groups) { drain.reportDailyFailures(groups); });
    drain.drain();
    EXPECT_TRUE(reporter->reports().empty());
    EXPECT_TRUE(client->events.empty());
    // The day is stored only when there was something to send, so an empty drain leaves no trace
    // in the daily memory.
    EXPECT_FALSE(agentDefaults.object(ExtensionHealthDrain::failuresDayKey));
    EXPECT_FALSE(agentDefaults.object(ExtensionHealthDrain::failuresSentKey));
    const auto until = agentDefaults.date(ExtensionHealthDrain::scannedUntilKey);
    ASSERT_TRUE(until);
    // The window ends 10 s before the present. A report younger than that may still be being
    // written, and stays for the next scan instead of being passed over.
    EXPECT_DOUBLE_EQ(until->timeIntervalSince1970(), 1767225600.0 - 10);

    // A stored value that is no list of records is left alone.
    appGroup.set(PropertyList(PropertyList::Array{marker("a", "b"), PropertyList("text")}),
                 ExtensionHealthDrain::markersKey);
    drain.drain();
    // One element that is no dictionary makes the drain refuse the whole list, the well-formed
    // marker included. That differs from a dictionary lacking a reason, which is skipped on its
    // own while the rest is reported and the list removed.
    EXPECT_TRUE(appGroup.object(ExtensionHealthDrain::markersKey));
    EXPECT_TRUE(reporter->reports().empty());
}

TEST_F(ExtensionHealthDrainTest, ACrashReportBecomesAFatalEventAndItsGroupReachesOnlyAnalytics) {
    ExtensionHealthDrain drain(environment());
    ExtensionHealthDrain::groupHandlers().push_back(
        [&](const auto& groups) { drain.reportDailyFailures(groups); });
    // A tag on the agent's own scope, there to prove that it does not leak into an event about
    // another process.
    reporter->configureScope([](analytics::Scope& scope) { scope.setTag("process", "agent"); });
    writeReport("MarivoltWallpaperExtension-2026-01-01-000005.ips", ipsReport(crashHeader(), crashBody()),
                60s);
    drain.drain();

    ASSERT_EQ(reporter->reports().size(), 1u) << "no warning event for a crash";
    const auto event = reporter->reports()[0];
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["scope"], Json::object()) << "a new, empty scope";
    // Midnight is 1767225600000 ms; the capture time adds 5.25 s. The file's modification time, 60
    // s before midnight, plays no part in it.
    EXPECT_EQ(event["timestamp"], 1767225605250) << "the report's capture time";
    // Version and build come from the body's bundle information, which wins over the header's 1.0
    // and 9.
    EXPECT_EQ(event["release"], "com.pelwarn.Marivolt.WallpaperExtension@1.4+140");
    EXPECT_EQ(event["dist"], "140");
    EXPECT_EQ(event["tags"]["extension_reason"], "EXC_BAD_ACCESS_SIGSEGV");
    EXPECT_EQ(event["tags"]["os"], "Linux 6.1");
    EXPECT_FALSE(event.contains("fingerprint"));
    const auto& exception = event["exception"]["values"][0];
    // The value joins the signal, the termination's namespace with its code in hexadecimal (11 is
    // 0xb), and the indicator.
    EXPECT_EQ(exception["value"], "SIGSEGV, SIGNAL 0xb, Segmentation fault: 11");
    EXPECT_EQ(exception["type"], "EXC_BAD_ACCESS");
    EXPECT_EQ(exception["mechanism"], Json({{"type", "ips"}, {"handled", false}}));
    // The crashed thread's two resolvable frames, the first listed last.
    const auto& frames = exception["stacktrace"]["frames"];
    // Four frames were in the thread. The one with image index 7 points past the list and the one
    // with index 2 has an image without a base, so no address can be computed for either.
    ASSERT_EQ(frames.size(), 2u);
    // The report lists the innermost frame first and the event lists it last, so the crashing
    // function is at the end.
    EXPECT_EQ(frames[1], Json({{"in_app", true},
                               {"instruction_addr", "0x400040"},
                               {"image_addr", "0x400000"},
                               {"package", "MarivoltWallpaperExtension"},
                               {"function", "crashOnPurpose"}}));
    EXPECT_EQ(frames[0]["instruction_addr"], "0x7f0000000010");
    // Only frames from the extension's own image count as in_app; libc.so.6 does not.
    EXPECT_FALSE(frames[0]["in_app"].get<bool>());
    // The id is the one written in the thread, not its position 1.
    EXPECT_EQ(event["threads"]["values"][0]["id"], 101);
    EXPECT_EQ(event["threads"]["values"][0]["stacktrace"], exception["stacktrace"]);
    ASSERT_EQ(event["debug_meta"]["images"].size(), 2u) << "the image without a base is dropped";
    EXPECT_EQ(event["debug_meta"]["images"][0], Json({{"debug_id", "aa"},
                                                      {"type", "macho"},
                                                      {"image_addr", "0x7f0000000000"},
                                                      {"image_size", 4096},
                                                      {"code_file", "libc.so.6"}}));

    auto sent = client->named("extension_render_failed");
    // The crash was handed on as a group like any marker, so it falls under the same once-a-day
    // rule, while the fatal event already stands in for the warning.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ((*sent[0].eventProperties)["kind"], "crash");
    EXPECT_EQ((*sent[0].eventProperties)["reason"], "EXC_BAD_ACCESS_SIGSEGV");
    // Read once: the window moved past it.
    clock.advance(1h);
    // The first scan stored a window end 10 s before midnight. The report, 60 s before midnight,
    // lies ahead of the next window and is not read twice.
    drain.drain();
    EXPECT_EQ(reporter->reports().size(), 1u);
}

// Kind and reason, and whether a report counts at all, by its header and termination.
TEST_F(ExtensionHealthDrainTest, ReportsAreReadByKindAndReasonOrRefused) {
    const auto now = clock.wallNow();
    // Everything but the exception and termination stays as in crashBody, so differences in the
    // result come from these two alone.
    auto withTermination = [](Json termination, std::string signal) {
        auto body = crashBody();
        body["exception"] = {{"type", "EXC_CRASH"}, {"signal", signal}};
        body["termination"] = std::move(termination);
        return body;
    };
    // An empty kind means the report must be refused. "killed" takes a SIGKILL together with a
    // termination namespace other than SIGNAL; its reason is then the namespace and the code in
    // hexadecimal, so 10 becomes RUNNINGBOARD_0xa and an absent code RUNNINGBOARD_0. In the other
    // accepted cases the kind is "crash" and the reason joins exception type and signal.
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> kind;
        std::string reason;
        std::string value;
    } cases[] = {
        {"segfault", ipsReport(crashHeader(), crashBody()), "crash", "EXC_BAD_ACCESS_SIGSEGV",
         "SIGSEGV, SIGNAL 0xb, Segmentation fault: 11"},
        {"killed",
         ipsReport(crashHeader(), withTermination({{"namespace", "RUNNINGBOARD"}, {"code", 10}}, "SIGKILL")),
         "killed", "RUNNINGBOARD_0xa", "SIGKILL, RUNNINGBOARD 0xa"},
        {"killed without a code",
         ipsReport(crashHeader(), withTermination({{"namespace", "RUNNINGBOARD"}}, "SIGKILL (Killed)")),
         "killed", "RUNNINGBOARD_0", "SIGKILL (Killed), RUNNINGBOARD "},
        {"killed by a plain signal",
         ipsReport(crashHeader(), withTermination({{"namespace", "SIGNAL"}, {"code", 9}}, "SIGKILL")),
         "crash", "EXC_CRASH_SIGKILL", "SIGKILL, SIGNAL 0x9"},
        {"no exception", ipsReport(crashHeader(), Json::object()), "crash", "unknown", ""},
        {"bug type as a number",
         ipsReport(
             [] {
                 auto h = crashHeader();
                 // The type is accepted as a number as well as a string; both forms must lead to
                 // the same result.
                 h["bug_type"] = 309;
                 return h;
             }(),
             crashBody()),
         "crash", "EXC_BAD_ACCESS_SIGSEGV", "SIGSEGV, SIGNAL 0xb, Segmentation fault: 11"},
        {"another process", ipsReport(crashHeader("Other"), crashBody()), std::nullopt, "", ""},
        {"another kind of report",
         ipsReport(
             [] {
                 auto h = crashHeader();
                 // The body is a complete crash, so the header's type alone decides the refusal.
                 h["bug_type"] = "288";
                 return h;
             }(),
             crashBody()),
         std::nullopt, "", ""},
        {"one line only", crashHeader().dump(), std::nullopt, "", ""},
        {"a body that is no object", crashHeader().dump() + "\n[1, 2]", std::nullopt, "", ""},
        {"bytes", std::string("\x01\x02\n\xff{"), std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Text that cannot be parsed must come back as an empty optional. An exception from the
        // "bytes" or "one line only" case would fail the test.
        const auto report = ExtensionHealthDrain::parseCrashReport(c.text, "MarivoltWallpaperExtension", now);
        // A fatal check, because the lines after it dereference both optionals and rely on them
        // agreeing.
        ASSERT_EQ(report.has_value(), c.kind.has_value());
        if (!report)
            continue;
        EXPECT_EQ(report->marker.at("kind"), PropertyList(*c.kind));
        EXPECT_EQ(report->marker.at("reason"), PropertyList(c.reason));
        EXPECT_EQ(report->event.exceptions.at(0).value, c.value);
        // A crash carries no fingerprint of its own and is left to be grouped by its stack. A kill
        // gets an explicit one, so that kills with the same reason fall together.
        EXPECT_EQ(report->event.fingerprint.empty(), *c.kind == "crash");
        if (*c.kind == "killed") {
            EXPECT_EQ(report->event.fingerprint,
                      (std::vector<std::string>{"wallpaper-extension", "killed", c.reason}));
        }
    }
}

TEST_F(ExtensionHealthDrainTest, FramesAndTimesAreReadWithinTheirBounds) {
    const auto now = clock.wallNow();
    // The faulting thread outside the list: the first triggered thread; a frame whose address
    // would pass 64 bits is dropped, and so is one with a negative offset.
    auto body = crashBody();
    // With two threads, index 9 is out of range; the thread marked "triggered" is taken instead,
    // which is again the one with id 101.
    body["faultingThread"] = 9;
    // This base leaves room for offsets up to 0xfff: adding 0xfff gives 2^64 - 1, while adding
    // 0x1000 would wrap round to 0.
    body["usedImages"][0]["base"] = 0xfffffffffffff000ull;
    body["threads"][1]["frames"].push_back(Json{{"imageIndex", 1}, {"imageOffset", -4}});
    body["threads"][1]["frames"].push_back(Json{{"imageIndex", 0}, {"imageOffset", 0x1000}});
    body["threads"][1]["frames"].push_back(Json{{"imageIndex", 0}, {"imageOffset", 0xfff}});
    body.erase("captureTime");
    const auto report = ExtensionHealthDrain::parseCrashReport(ipsReport(crashHeader(), body),
                                                               "MarivoltWallpaperExtension", now);
    ASSERT_TRUE(report);
    const auto& frames = report->event.exceptions.at(0).stacktrace->frames;
    // Seven frames are in the thread now. Two of the original four and one of the three added are
    // usable, and the reversed order puts the last one added first.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].instructionAddress, "0xffffffffffffffff") << "the last address below 2^64";
    EXPECT_EQ(frames[1].instructionAddress, "0xfffffffffffff010");
    EXPECT_EQ(frames[2].instructionAddress, "0x400040");
    EXPECT_EQ(report->event.threads.at(0).threadId, 101);
    EXPECT_EQ(report->event.timestamp, now) << "no capture time: the time of reading";
    EXPECT_EQ(report->marker.at("build"), PropertyList("140"));

    // Without bundle information the header's versions; without either, "unknown".
    body.erase("bundleInfo");
    auto header = crashHeader();
    auto read =
        ExtensionHealthDrain::parseCrashReport(ipsReport(header, body), "MarivoltWallpaperExtension", now);
    // Each step down is visible in the name: 1.4+140 from the bundle information, then 1.0+9 from
    // the header, then unknown for both parts.
    EXPECT_EQ(read->event.releaseName, "com.pelwarn.Marivolt.WallpaperExtension@1.0+9");
    header.erase("app_version");
    header.erase("build_version");
    read = ExtensionHealthDrain::parseCrashReport(ipsReport(header, body), "MarivoltWallpaperExtension", now);
    EXPECT_EQ(read->event.releaseName, "com.pelwarn.Marivolt.WallpaperExtension@unknown+unknown");

    using std::chrono::milliseconds;
    using SystemTime = std::chrono::system_clock::time_point;
    // The offset is subtracted to reach UTC: 02:00:05.25 at +0200 is 00:00:05.25, and 19:00:05 at
    // -0500 is 00:00:05 on the next day. A fraction of two or four digits or none at all is read,
    // one of three digits is refused, and so are a "T" separator, a missing offset and a month 13.
    struct Time {
        const char* text;
        std::optional<SystemTime> expected;
    } times[] = {
        {"2026-01-01 00:00:05.2500 +0000", SystemTime(milliseconds(1767225605250))},
        {"2026-01-01 02:00:05.25 +0200", SystemTime(milliseconds(1767225605250))},
        {"2025-12-31 19:00:05 -0500", SystemTime(milliseconds(1767225605000))},
        {"2026-01-01 00:00:05.250 +0000", std::nullopt},
        {"2026-01-01T00:00:05 +0000", std::nullopt},
        {"2026-01-01 00:00:05", std::nullopt},
        {"2026-13-01 00:00:05 +0000", std::nullopt},
    };
    for (const auto& t : times)
        EXPECT_EQ(ExtensionHealthDrain::parseCaptureTime(t.text), t.expected) << t.text;
}

TEST_F(ExtensionHealthDrainTest, TheScanReadsTheNewestTwentyOfItsWindowAndLeavesFreshReportsForLater) {
    ExtensionHealthDrain drain(environment());
    const auto text = ipsReport(crashHeader(), crashBody());
    // 25 reports of the last day, one of them retired, newest at 20 s.
    for (int i = 0; i < 25; ++i) {
        // Ages run from 20 s to 20 + 60 * 24 = 1460 s. The report with i = 3 goes to the Retired
        // folder and must be found among the others.
        writeReport("MarivoltWallpaperExtension-" + std::to_string(100 + i) + ".ips", text,
                    std::chrono::seconds(20 + 60 * i), i == 3 ? reports / "Retired" : fs::path());
    }
    // Inside the 10 s margin at the window's end, so this scan must leave it and the next must
    // take it.
    writeReport("MarivoltWallpaperExtension-fresh.ips", text, 5s);    // written 5 s ago
    writeReport("MarivoltWallpaperExtension-old.ips", text, 25h);     // before the first window
    writeReport(".MarivoltWallpaperExtension-hidden.ips", text, 60s); // hidden
    writeReport("MarivoltWallpaperExtension-other.crash", text, 60s); // another extension
    writeReport("OtherProcess-1.ips", text, 60s);                     // another process
    // Trailing spaces are valid after a JSON document, so the size is the only reason for this
    // report not to be read.
    const std::string large = text + std::string(ExtensionHealthDrain::maximumReportBytes, ' ');
    writeReport("MarivoltWallpaperExtension-large.ips", large, 15s); // outside input too large to read

    auto found = drain.scanCrashReports(agentDefaults);
    // The large report is the newest candidate at 15 s and uses up one of the twenty places
    // although it is not read. That leaves 19 places, filled by i = 0 to 18.
    EXPECT_EQ(found.size(), 19u)
        << "the 20 newest, of which the large one is not read; the 5 oldest never are";

    // Next hour: only what came since, the fresh one included now.
    clock.advance(1h);
    writeReport("MarivoltWallpaperExtension-later.ips", text, 30min);
    // The window now runs from 10 s before the first scan to 10 s before the present, and so
    // contains the fresh report at 5 s before the first scan as well as the one from 30 minutes
    // later.
    found = drain.scanCrashReports(agentDefaults);
    EXPECT_EQ(found.size(), 2u) << "the report written 5 s before the last scan, and the new one";
    clock.advance(1h);
    EXPECT_TRUE(drain.scanCrashReports(agentDefaults).empty());
}

TEST_F(ExtensionHealthDrainTest, AnalyticsValuesAreBoundedAndNothingGoesWithoutConsent) {
    ExtensionHealthDrain drain(environment());
    // Values are rounded to whole numbers, with 2.5 going up to 3, and held between 0 and
    // 86,400,000. Infinity has no such number, and the key is then left out just as for a group
    // without a value.
    struct Case {
        std::optional<double> maxValue;
        std::optional<std::int64_t> sent;
    } cases[] = {{90'000'000, 86'400'000},
                 {-3, 0},
                 {0, 0},
                 {2.5, 3},
                 {1234.4, 1234},
                 {std::numeric_limits<double>::infinity(), std::nullopt},
                 {std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        const auto properties = drain.analyticsProperties({"k", "r", 1, c.maxValue, {}});
        if (c.sent) {
            EXPECT_EQ(properties.at("max_value"), pelwarn::AnyValue(*c.sent)) << *c.maxValue;
        } else {
            EXPECT_FALSE(properties.contains("max_value"));
        }
    }
    // The drain already exists here; the change takes effect because the environment asks the flag
    // on each use.
    extensionPath = false;
    EXPECT_EQ(drain.analyticsProperties({"k", "r", 1, std::nullopt, {}}).at("path"),
              pelwarn::AnyValue("classic"));

    analyticsEnabled = false;
    // This overload takes the store and the date from the caller. Without consent the day must
    // stay unwritten too, or groups that were never sent would count as sent.
    drain.reportDailyFailures({{"k", "r", 1, std::nullopt, {}}}, agentDefaults, platform::foundation::Date());
    EXPECT_TRUE(client->events.empty());
    EXPECT_FALSE(agentDefaults.object(ExtensionHealthDrain::failuresDayKey));
}

TEST_F(ExtensionHealthDrainTest, DrainsAtStartHourlyAndAfterEachWake) {
    ExtensionHealthDrain drain(environment());
    int drains = 0;
    // Handlers are called even when a drain found nothing, so the number of calls is the number of
    // drains.
    ExtensionHealthDrain::groupHandlers().push_back([&](const auto&) { ++drains; });
    drain.start();
    // The first drain happens inside start() itself, without the clock moving or the executor
    // running.
    EXPECT_EQ(drains, 1);
    drain.start();
    EXPECT_EQ(drains, 1) << "a second start does nothing";
    // One second short of the hour, then the hour itself: this pins the interval to 3600 s from
    // the start.
    clock.advance(3599s);
    EXPECT_EQ(drains, 1);
    clock.advance(1s);
    EXPECT_EQ(drains, 2);
    events->send(platform::system::SystemEvent::didWake);
    // The reaction to a wake goes through the main executor, so the queue must be run before the
    // count can change.
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(drains, 3);
    events->send(platform::system::SystemEvent::screensDidWake);
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(drains, 3) << "only the machine's wake";
}

// The extension appends markers in its own process while the agent drains: each marker is
// reported by exactly one drain, none is lost and none counted twice.
TEST_F(ExtensionHealthDrainTest, MarkersAppendedByAnotherProcessDuringDrainsAreNeverLost) {
    constexpr int count = 150;
    ExtensionHealthDrain drain(environment());
    std::map<std::string, std::int64_t> counted;
    ExtensionHealthDrain::groupHandlers().push_back([&](const auto& groups) {
        // Counts are added up over all drains, so a marker taken twice would show as 2 and a lost
        // one as a missing reason.
        for (const auto& g : groups)
            counted[g.reason] += g.count;
    });
    platform::foundation::Process::Configuration writer;
    writer.executable = fs::path(MARIVOLT_TEST_HELPER_DIR) / "health_marker_writer";
    // The child works on the same suite file as appGroup. Each of its markers has its own reason,
    // r0 to r149, which lets every one be followed by itself.
    writer.arguments = {appGroup.file().string(), "renderer_interrupted", std::to_string(count)};
    auto child = platform::foundation::Process::start(writer);
    std::optional<platform::foundation::ProcessTermination> ended;
    int drains = 0;
    while (!ended) {
        drain.drain(appGroup, agentDefaults);
        ++drains;
        // A zero timeout only asks whether the child has ended, so the loop drains as often as it
        // can while markers are being written.
        ended = child.waitFor(0ms);
    }
    // Markers written after the loop's last drain but before the child ended are still in the
    // suite; this drain takes them.
    drain.drain(appGroup, agentDefaults);
    EXPECT_TRUE(ended->succeeded());
    // More than one pass means that drains were made while the child had not yet been seen to end.
    EXPECT_GT(drains, 1);
    // The size is checked before the loop below, because looking up an absent reason with [] would
    // insert it.
    ASSERT_EQ(counted.size(), std::size_t(count));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(counted["r" + std::to_string(i)], 1) << i;
    EXPECT_FALSE(appGroup.object(ExtensionHealthDrain::markersKey));
}

} // namespace
} // namespace marivolt::wallpaper::testing
