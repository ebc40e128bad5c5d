// The crash reports a bug report carries: folders and candidates, the bounded read, the two report
// forms, the identity rule, de-duplication, the budgets, a report rewritten before it is sent and
// cancellation. Reports are written by the tests into folders of their own.

#include "PelwarnProduct/Diagnostics/FeedbackCrashReports.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

namespace pelwarn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::foundation::Data;
using platform::foundation::Date;
using platform::foundation::Json;

// The bundle identifier and the executable path are the two identities a report can match. The
// report builders write both, and the fixture hands both to the collector, so an unchanged report
// belongs to this application.
constexpr const char* kBundle = "com.pelwarn.Marivolt";
constexpr const char* kExecutable = "/Applications/Marivolt.app/Contents/MacOS/Marivolt";
const Date kNow = Date::fromUnixTime(1767225600.0); // 2026-01-01 00:00:00 UTC

// "yyyy-MM-dd HH:mm:ss.SSSS +0000", `before` seconds before kNow.
std::string stamp(double before, const char* fraction = ".0000") {
    // The cast drops any part of a second; the fraction in the result is only the text passed in.
    // stamp(60) gives "2025-12-31 23:59:00.0000 +0000", and a negative value gives a time after
    // kNow, so stamp(-1) is one second into 2026.
    const auto seconds = static_cast<std::time_t>(kNow.timeIntervalSince1970() - before);
    // The parts are taken in UTC because the offset appended below is a fixed " +0000"; local time
    // would shift each stamp by the machine's zone.
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(text) + fraction + " +0000";
}

// Builds a JSON report as a header object, a line feed and a body object. A test changes either
// object first and calls text() last, since the text is put together from their state at that
// moment.
struct Ips {
    // This incident_id is shared by each default report, yet tests that write several of them
    // expect them all to be sent. A value that is no UUID must therefore not count as a common
    // incident.
    Json header = Json{{"bug_type", "309"}, {"bundleID", kBundle}, {"incident_id", "not-a-uuid"}};
    // The capture time is fixed relative to kNow, not to the clock, so two unchanged reports have
    // the same bytes and the same digest.
    Json body = Json{{"captureTime", stamp(60)},
                     {"procPath", kExecutable},
                     {"bundleInfo", {{"CFBundleIdentifier", kBundle}}},
                     {"exception", {{"type", "EXC_BAD_ACCESS"}}},
                     {"threads", Json::array({Json{{"id", 1}}})},
                     {"usedImages", Json::array()}};
    std::string text() const { return header.dump() + "\n" + body.dump(); }
};

// Builds the text form of a report. `extraHeader` lands among the header keys right after the
// date, `threadLine` replaces the thread heading, and `images` set to false leaves out the Binary
// Images section, so a test can spoil one part at a time.
std::string
crashText(const std::string& date, const std::string& extraHeader = "",
          const std::string& threadLine = "Thread 0 Crashed:: Dispatch queue: com.apple.main-thread",
          bool images = true, const std::string& incident = "0a1b2c3d-0000-4000-8000-00000000abcd") {
    return "Process:               Marivolt [123]\n"
           "Path:                  " +
           std::string(kExecutable) +
           "\n"
           "Identifier:            " +
           kBundle +
           "\n"
           "Incident Identifier:   " +
           incident +
           "\n"
           "Date/Time:             " +
           date + "\n" + extraHeader + "\nException Type:  EXC_BAD_ACCESS (SIGSEGV)\n\n" + threadLine +
           "\n0 Marivolt 0x1\n" + (images ? "\nBinary Images:\n0x1 - 0x2 Marivolt\n" : "");
}

// Each test gets a temporary folder of its own with one report folder inside it, so files from one
// test cannot reach the candidates of another.
class FeedbackCrashReportsTest : public ::testing::Test {
protected:
    // The limits are, in order, the greatest age in seconds (604800 is seven days), the number of
    // reports, the bytes of one file and the bytes of all together; the fifth must be at least one
    // as well.
    FeedbackCrashReports collector(FeedbackCrashReports::Limits limits = {604800, 3, 2000000, 6000000,
                                                                          512}) const {
        return {{reports}, {kBundle, kExecutable}, limits};
    }
    fs::path put(const std::string& name, const std::string& content, int ageSeconds = 0) const {
        const auto path = reports / name;
        // The stream is a temporary that closes at the end of this statement. The bytes must be on
        // disk before the modification time is set, because a later flush would replace that time
        // with the current one.
        std::ofstream(path, std::ios::binary) << content;
        // Newer files first: the modification time decides which files are opened at all.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
        return path;
    }
    // Keeps the order of the attachments, so comparing the result with a list also checks the
    // order in which reports are chosen.
    static std::vector<std::string> names(const std::vector<FeedbackUploadAttachment>& attachments) {
        std::vector<std::string> out;
        for (const auto& attachment : attachments)
            out.push_back(attachment.filename);
        return out;
    }
    // The expected attachment name comes from the first 12 hex digits of the SHA-256 of the
    // content, not from the name on disk. Comparing names is thus a comparison of contents, and
    // one added blank gives another name.
    static std::string nameOf(const std::string& content, const std::string& extension) {
        return "crash-" + platform::foundation::Sha256::hex(content).substr(0, 12) + "." + extension;
    }

    platform::foundation::TemporaryDirectory folder{"feedback-crash-reports"};
    // Must stay declared after `folder`: members are initialised in order of declaration, and this
    // initialiser uses the folder's path.
    fs::path reports = [this] {
        auto path = folder.path() / "DiagnosticReports";
        fs::create_directories(path);
        return path;
    }();
};

TEST_F(FeedbackCrashReportsTest, LimitsBelowOneGiveNothingWithoutLookingAtTheFolders) {
    put("a.ips", Ips().text());
    // Each row spoils a different limit, three with zero and one with -1, and keeps the others
    // usable, so each limit has to stop the work by itself.
    const FeedbackCrashReports::Limits limits[] = {{604800, 0, 2000000, 6000000, 512},
                                                   {604800, 3, 0, 6000000, 512},
                                                   {604800, 3, 2000000, -1, 512},
                                                   {604800, 3, 2000000, 6000000, 0}};
    for (const auto& limit : limits) {
        // Counts the calls of the cancellation hook, which answers false and so never cancels. A
        // count of zero shows that the collector returned before its first check, not merely that
        // it found nothing.
        int probes = 0;
        FeedbackCrashReports::Hooks hooks{[&] { return ++probes, false; }, {}};
        EXPECT_TRUE(collector(limit).collectAttachments(kNow, hooks).empty());
        EXPECT_EQ(probes, 0);
    }
    // The same folder gives one report under the usual limits, so the empty results above come
    // from the limits and not from an unusable report.
    EXPECT_EQ(collector().collectAttachments(kNow).size(), 1u);
}

TEST_F(FeedbackCrashReportsTest, OnlyRealFoldersAndPlainReportFilesAreCandidates) {
    const auto report = Ips().text();
    put("Marivolt-1.ips", report);
    // The blanks at the end make each content different. A file taken by mistake would then add a
    // name of its own instead of vanishing as a duplicate.
    put(".hidden.ips", report + " ");
    put("notes.txt", report + "  ");
    const auto capitals = report + "   ";
    put("Marivolt-2.IPS", capitals);
    fs::create_symlink(reports / "Marivolt-1.ips", reports / "link.ips");
    std::ofstream(folder.path() / "regular-file") << "x";
    fs::create_symlink(reports, folder.path() / "linked-folder");

    // The three unusable folders come before the good one, so passing over them must not end the
    // search. The count limit is raised to five so that it cannot hide a file taken by mistake.
    auto found = FeedbackCrashReports{
        {folder.path() / "missing", folder.path() / "regular-file", folder.path() / "linked-folder", reports},
        {kBundle, kExecutable},
        {604800, 5, 2000000, 6000000,
         512}}.collectAttachments(kNow);
    std::vector<std::string> expected{nameOf(capitals, "ips"), nameOf(report, "ips")};
    // Both reports have the same capture time, so their order depends on their digests; sorting
    // both lists leaves that out of the comparison.
    std::sort(expected.begin(), expected.end());
    auto got = names(found);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    for (const auto& attachment : found)
        EXPECT_EQ(attachment.contentType, "text/plain");
}

TEST_F(FeedbackCrashReportsTest, FilesAreReadOnlyWithinTheSizeLimitAndNeverThroughALink) {
    const auto report = Ips().text();
    const auto path = put("a.ips", report);
    // The limit is exactly the report's size, which makes the bound inclusive: this file is read
    // whole, and the one with a single byte more is refused.
    const auto limited = collector({604800, 3, static_cast<std::int64_t>(report.size()), 6000000, 512});
    ASSERT_TRUE(limited.readReportData(path));
    EXPECT_EQ(limited.readReportData(path)->toString(), report);
    const auto larger = put("b.ips", report + " ");
    EXPECT_FALSE(limited.readReportData(larger));
    EXPECT_FALSE(limited.readReportData(put("empty.ips", "")));
    fs::create_symlink(path, reports / "link.ips");
    EXPECT_FALSE(limited.readReportData(reports / "link.ips"));
    EXPECT_FALSE(limited.readReportData(reports));
    // By now the folder also holds the larger file, the empty one and the link, so the full
    // collection has to refuse the same files as the direct reads.
    EXPECT_EQ(names(limited.collectAttachments(kNow)), std::vector<std::string>{nameOf(report, "ips")});
}

TEST_F(FeedbackCrashReportsTest, JsonReportsAreTakenOnlyWhenTheyAreCrashesOfThisApplication) {
    struct Case {
        const char* what;
        std::function<void(Ips&)> change;
        bool taken;
    };
    // Each row starts from a report that is taken, so a refusal points to its own change. One
    // foreign identifier is enough to refuse a report, even when the other identifier and the path
    // still match.
    const Case cases[] = {
        {"a plain report", [](Ips&) {}, true},
        {"bug_type as the number 309", [](Ips& r) { r.header["bug_type"] = 309; }, true},
        {"bug_type 288", [](Ips& r) { r.header["bug_type"] = "288"; }, false},
        {"bug_type 210", [](Ips& r) { r.header["bug_type"] = 210; }, false},
        {"no bug_type", [](Ips& r) { r.header.erase("bug_type"); }, false},
        {"empty threads", [](Ips& r) { r.body["threads"] = Json::array(); }, false},
        {"a thread that is no object", [](Ips& r) { r.body["threads"] = Json::array({1}); }, false},
        {"usedImages holding a number",
         [](Ips& r) {
             // The first element is a proper object, so the check has to reach the second one to
             // refuse the list.
             r.body["usedImages"] = Json::array({Json::object(), 7});
         },
         false},
        {"no usedImages", [](Ips& r) { r.body.erase("usedImages"); }, false},
        {"termination instead of exception",
         [](Ips& r) {
             r.body.erase("exception");
             r.body["termination"] = Json{{"namespace", "SIGNAL"}};
         },
         true},
        {"neither exception nor termination", [](Ips& r) { r.body.erase("exception"); }, false},
        {"six fraction digits", [](Ips& r) { r.body["captureTime"] = stamp(60, ".123456"); }, true},
        {"no fraction", [](Ips& r) { r.body["captureTime"] = stamp(60, ""); }, true},
        {"ISO form", [](Ips& r) { r.body["captureTime"] = "2025-12-31T23:59:00+00:00"; }, true},
        {"ISO form with fraction", [](Ips& r) { r.body["captureTime"] = "2025-12-31T23:59:00.500000Z"; },
         true},
        {"an unreadable date", [](Ips& r) { r.body["captureTime"] = "yesterday"; }, false},
        // A fraction this long stops the date parser itself, so it never gets there.
        {"a fraction of 40 digits",
         [](Ips& r) { r.body["captureTime"] = "2025-12-31 23:59:00.1" + std::string(39, '2') + " +0000"; },
         false},
        {"no date", [](Ips& r) { r.body.erase("captureTime"); }, false},
        {"bundleInfo of another application",
         [](Ips& r) { r.body["bundleInfo"]["CFBundleIdentifier"] = "com.example.Other"; }, false},
        {"another bundleID", [](Ips& r) { r.header["bundleID"] = "com.example.Other"; }, false},
        {"identifiers empty, same path",
         [](Ips& r) {
             // An empty identifier counts as a missing one. With bundleInfo gone too, no
             // identifier is left and the matching procPath decides.
             r.header["bundleID"] = "";
             r.body.erase("bundleInfo");
         },
         true},
        {"no identifier, another path",
         [](Ips& r) {
             r.header.erase("bundleID");
             r.body.erase("bundleInfo");
             r.body["procPath"] = "/usr/bin/other";
         },
         false},
        {"no identifier, no path",
         [](Ips& r) {
             r.header.erase("bundleID");
             r.body.erase("bundleInfo");
             r.body.erase("procPath");
         },
         false},
    };
    // parseReport is given neither a file nor the current time, so these cases test form and
    // identity apart from the time window and the byte budgets.
    const auto reader = collector();
    for (const auto& c : cases) {
        Ips report;
        c.change(report);
        EXPECT_EQ(reader.parseReport(Data::fromString(report.text()), "ips").has_value(), c.taken) << c.what;
    }
    EXPECT_FALSE(reader.parseReport(Data::fromString(Ips().header.dump()), "ips")) << "no line feed";
    EXPECT_FALSE(reader.parseReport(Data::fromString("[1]\n" + Ips().body.dump()), "ips"))
        << "header no object";
    EXPECT_FALSE(reader.parseReport(Data::fromString(Ips().header.dump() + "\n{"), "ips")) << "broken body";

    // Without a path-only identity of its own the collector takes no path-only report.
    Ips pathOnly;
    // The procPath stays and still equals kExecutable, so the refusal below is due only to the
    // collector having no path to compare with.
    pathOnly.header.erase("bundleID");
    pathOnly.body.erase("bundleInfo");
    const FeedbackCrashReports withoutPath{{reports}, {kBundle, std::nullopt}, {}};
    EXPECT_FALSE(withoutPath.parseReport(Data::fromString(pathOnly.text()), "ips"));
}

TEST_F(FeedbackCrashReportsTest, TextReportsNeedTheirSectionsAndDistinctHeaderKeys) {
    const std::string date = "2025-12-31 23:59:00.0000 +0000";
    struct Case {
        const char* what;
        std::string text;
        bool taken;
    };
    // A repeated key refuses the whole report, even though the first Path is the right one. The
    // thread heading may lack the queue or end in blanks and tabs, but it needs a number.
    const Case cases[] = {
        {"a plain report", crashText(date), true},
        {"a thread header without queue", crashText(date, "", "Thread 3::"), true},
        {"trailing blanks after the thread header", crashText(date, "", "Thread 12 Crashed: \t"), true},
        {"a repeated Path key", crashText(date, "Path: /other\n"), false},
        {"no Binary Images", crashText(date, "", "Thread 0 Crashed::", false), false},
        {"no thread header", crashText(date, "", "Thread zero"), false},
        {"no date",
         "Path: x\nIdentifier: com.pelwarn.Marivolt\n\nException Type: x\nThread 0:\n\nBinary Images:\n",
         false},
        {"no key at all", "\nException Type: x\nThread 0:\n\nBinary Images:\n", false},
        {"not UTF-8", crashText(date) + "\xff", false},
    };
    const auto reader = collector();
    for (const auto& c : cases)
        EXPECT_EQ(reader.parseReport(Data::fromString(c.text), "crash").has_value(), c.taken) << c.what;

    auto other = crashText(date);
    // The identifier occurs once in the text, so only the Identifier line changes. The Path line
    // still names this application, which shows that a matching path does not outweigh a foreign
    // identifier.
    other.replace(other.find(kBundle), std::string(kBundle).size(), "com.example.Other");
    EXPECT_FALSE(reader.parseReport(Data::fromString(other), "crash"));

    const auto parsed = reader.parseReport(Data::fromString(crashText(date)), "crash");
    ASSERT_TRUE(parsed);
    // The text holds the incident in small letters and the parsed value is in capitals, so reports
    // that differ only in case can be matched as one incident.
    EXPECT_EQ(parsed->incident, "0A1B2C3D-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(parsed->date, kNow.addingTimeInterval(-60));
}

TEST_F(FeedbackCrashReportsTest, ReportsOutsideTheTimeWindowAreLeftOut) {
    // The window includes its old edge: a report exactly 604800 seconds old is kept, one second
    // more is too old, and one second after kNow is refused as well.
    Ips future;
    future.body["captureTime"] = stamp(-1);
    Ips oldest;
    oldest.body["captureTime"] = stamp(604800);
    Ips older;
    older.body["captureTime"] = stamp(604801);
    put("future.ips", future.text());
    put("oldest.ips", oldest.text());
    put("older.ips", older.text());
    EXPECT_EQ(names(collector().collectAttachments(kNow)),
              std::vector<std::string>{nameOf(oldest.text(), "ips")});
}

TEST_F(FeedbackCrashReportsTest, DuplicatesByContentAndByIncidentAreSentOnce) {
    Ips report;
    // This is the UUID that crashText writes by default, which ties the JSON reports to the text
    // report below.
    report.body["incident"] = "0a1b2c3d-0000-4000-8000-00000000abcd";
    report.body["captureTime"] = stamp(120);
    put("a.ips", report.text());
    put("b.ips", report.text());
    // The same incident as a text report, a minute later: only the later one goes.
    const auto text = crashText(stamp(60));
    put("a.crash", text);
    EXPECT_EQ(names(collector().collectAttachments(kNow)), std::vector<std::string>{nameOf(text, "crash")});

    // Equal times: the smaller digest wins.
    fs::remove(reports / "a.crash");
    auto same = report;
    // The extra key changes the bytes but neither the incident nor the time, so only the digest
    // can decide between the two reports.
    same.body["pid"] = 2;
    put("c.ips", same.text());
    // Both names have the same prefix and extension, so the smaller name is the one with the
    // smaller digest digits.
    const auto first = std::min(nameOf(report.text(), "ips"), nameOf(same.text(), "ips"));
    EXPECT_EQ(names(collector().collectAttachments(kNow)), std::vector<std::string>{first});
}

TEST_F(FeedbackCrashReportsTest, CountAndByteBudgetsKeepTheNewestThatFit) {
    // Reports in the proportions 40, 40, 30 and 15, newest first, with room for 100: the third
    // would bring the total above it, the fourth still fits.
    const auto sized = [](double before, std::size_t size, std::size_t n) {
        // Builds the report with an empty Note and then fills that line with x until the text has
        // exactly `size` bytes. `size` must not be below the unpadded length, because the unsigned
        // subtraction would wrap to a huge count.
        auto text = crashText(stamp(before), "Note: \n", "Thread 0:", true,
                              "0A1B2C3D-0000-4000-8000-" + std::to_string(100000000000 + n));
        text.insert(text.find("Note: ") + 6, std::string(size - text.size(), 'x'));
        return text;
    };
    // The 36 zeros are as long as the UUIDs made above, so `base` is the unpadded length of each
    // report and the padding comes to 400, 400, 300 and 150 bytes.
    const std::size_t base = crashText(stamp(0), "Note: \n", "Thread 0:", true, std::string(36, '0')).size();
    const std::size_t sizes[] = {base + 400, base + 400, base + 300, base + 150};
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < 4; ++i) {
        texts.push_back(sized(60.0 * static_cast<double>(i + 1), sizes[i], i));
        put("r" + std::to_string(i) + ".crash", texts.back());
    }
    const auto max = static_cast<std::int64_t>(sizes[0]);
    // Exactly the first, second and fourth report. With the third instead of the fourth, the sum
    // would be 150 bytes higher, so the third must be passed over without ending the choice.
    const auto total = static_cast<std::int64_t>(sizes[0] + sizes[1] + sizes[3]);
    auto found = collector({604800, 3, max, total, 512}).collectAttachments(kNow);
    EXPECT_EQ(names(found), (std::vector<std::string>{nameOf(texts[0], "crash"), nameOf(texts[1], "crash"),
                                                      nameOf(texts[3], "crash")}));
    // With room for two reports only the count stops the choice.
    found = collector({604800, 2, max, 100 * max, 512}).collectAttachments(kNow);
    EXPECT_EQ(found.size(), 2u);
}

TEST_F(FeedbackCrashReportsTest, TheThreeNewestOfFourAreSentWhole) {
    std::vector<std::string> texts;
    for (int i = 0; i < 4; ++i) {
        Ips report;
        // Capture times lie an hour apart and file times a second apart, both newest for i = 0, so
        // the two orders agree and the fourth report is the one left out.
        report.body["captureTime"] = stamp(3600.0 * (i + 1));
        texts.push_back(report.text());
        put("Marivolt-" + std::to_string(i) + ".ips", texts.back(), i);
    }
    auto found = collector().collectAttachments(kNow);
    // A fatal check, because the line after it reads the first element, which must exist.
    ASSERT_EQ(names(found), (std::vector<std::string>{nameOf(texts[0], "ips"), nameOf(texts[1], "ips"),
                                                      nameOf(texts[2], "ips")}));
    EXPECT_EQ(found[0].data.toString(), texts[0]);
}

TEST_F(FeedbackCrashReportsTest, AReportRewrittenBeforeItIsSentIsSkippedForTheNext) {
    std::vector<std::string> texts;
    for (int i = 0; i < 2; ++i) {
        Ips report;
        report.body["captureTime"] = stamp(60.0 * (i + 1));
        texts.push_back(report.text());
        put("r" + std::to_string(i) + ".ips", texts.back());
    }
    FeedbackCrashReports::Hooks hooks;
    // Adds one blank to the newest report between its two reads. It would still parse, so only the
    // comparison with the first read can reject it. The count limit is one, and the place must
    // pass to r1.
    hooks.beforeSecondRead = [&](const fs::path& path) {
        if (path.filename() == "r0.ips")
            std::ofstream(path, std::ios::binary) << texts[0] + " ";
    };
    EXPECT_EQ(names(collector({604800, 1, 2000000, 6000000, 512}).collectAttachments(kNow, hooks)),
              std::vector<std::string>{nameOf(texts[1], "ips")});
}

TEST_F(FeedbackCrashReportsTest, CancellationDropsEverythingGathered) {
    for (int i = 0; i < 3; ++i) {
        Ips report;
        report.body["captureTime"] = stamp(60.0 * (i + 1));
        put("r" + std::to_string(i) + ".ips", report.text());
    }
    // Cancelled at each later check in turn: before a folder, a candidate, a step of the choice.
    for (int after = 0; after < 7; ++after) {
        int probes = 0;
        // Lets the first `after` checks pass and cancels from the next one on: 0 cancels at once,
        // 3 at the fourth check. A run with fewer than seven checks would return its reports and
        // fail the later rounds.
        FeedbackCrashReports::Hooks hooks{[&] { return probes++ >= after; }, {}};
        EXPECT_TRUE(collector().collectAttachments(kNow, hooks).empty()) << after;
    }
    auto handle = platform::core::spawn(platform::core::MainExecutor::shared(), collector().collect(kNow));
    // The result is read only once the wait has succeeded. The three reports show that the same
    // folder gives everything when nothing cancels, so the empty results above come from the hook.
    ASSERT_TRUE(handle.wait(10s));
    EXPECT_EQ(handle.result().size(), 3u);
}

} // namespace
} // namespace pelwarn
