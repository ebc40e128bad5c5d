// The diagnostics of a bug report: the log cut to its byte limit, the log export through fake log
// tools, and the automatic attachment providers run in order.

#include "PelwarnProduct/Diagnostics/FeedbackDiagnosticArchive.hpp"
#include "PelwarnProduct/Feedback/FeedbackLogAttachment.hpp"
#include "PelwarnProduct/Feedback/FeedbackManager.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sys/stat.h>

namespace pelwarn {
namespace {

using namespace std::chrono_literals;
using platform::foundation::Data;

// The tests follow a bug report's diagnostics from log text to packed archive: first the byte cut
// on fixed lines, then FeedbackManager collecting from shell scripts that stand in for the log
// tool, and last prepareAttachments, whose archive is listed with Python. The fixture swaps the
// process-wide export tools, log sink and log threshold and puts them back afterwards. A test sets
// the tools and configures the manager before it collects, since an unconfigured manager gives no
// log. The helper here puts line breaks between lines and none after the last, the form in which
// the expected logs are written too.
std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}

TEST(FeedbackLogCut, KeepsTheNewestLinesThatFitUnderTheMarker) {
    const std::string marker(kLogTruncationMarker);
    // The limits in the table are written as 62 plus a line's bytes, so a marker of another length
    // has to stop the test here.
    ASSERT_EQ(marker.size(), 62u);
    // 70 + 20 + 15 bytes and two line breaks make the 107 of the first case.
    const std::vector<std::string> lines = {std::string(70, 'a'), std::string(20, 'b'), std::string(15, 'c')};
    const std::string text = join(lines); // 107 bytes
    // "é" is two bytes: a line of 10 of them costs 20 bytes, not 10.
    std::string accented;
    for (int i = 0; i < 10; ++i)
        accented += "\xC3\xA9";
    const std::vector<std::string> wide = {std::string(70, 'x'), accented};
    // An expected value of nullopt means no log at all, which is different from a log holding the
    // marker alone.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::int64_t limit;
        std::optional<std::string> expected;
    };
    // A text within the limit is kept whole and without the marker. Past it the marker's 62 bytes
    // count first and whole lines are added from the newest back. With a limit of 100, 62 + 15 =
    // 77 and then 77 + 1 + 20 = 98 fit, while the oldest line would need 98 + 1 + 70 = 169. A
    // limit of 62 gives nothing and 63 gives the bare marker. The accented line fits at 82 bytes
    // and not at 81.
    const Case cases[] = {
        {"exactly the limit", lines, 107, text},
        {"a limit of 0", lines, 0, std::nullopt},
        {"a negative limit", lines, -5, std::nullopt},
        {"a limit of 1", lines, 1, std::nullopt},
        {"the marker's size", lines, 62, std::nullopt},
        {"the marker alone", lines, 63, marker},
        {"one short of the newest line", lines, 62 + 14, marker},
        {"the newest line", lines, 62 + 15, marker + std::string(15, 'c')},
        {"two lines, the oldest would need 169", lines, 100,
         marker + std::string(20, 'b') + "\n" + std::string(15, 'c')},
        {"multi-byte by bytes", wide, 62 + 19, marker},
        {"multi-byte line fits", wide, 62 + 20, marker + accented},
    };
    for (const auto& c : cases) {
        // The text and its lines are passed side by side and have to describe the same log, so
        // both come from the same vector.
        auto got = cutLogText(join(c.lines), c.lines, c.limit);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->toString(), *c.expected) << c.what;
            // The limit covers the marker as well as the lines.
            EXPECT_LE(static_cast<std::int64_t>(got->size()), c.limit) << c.what;
        }
    }
    EXPECT_EQ(cutLogText(text, lines, 100)->size(), 98u);
}

TEST(FeedbackLogCut, TheFileNameCarriesTheLocalTimeToTheSecond) {
    auto name = logAttachmentFileName(platform::foundation::Date::now());
    // Only the shape is checked, eight digits and then six; the time itself is not compared.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(logs-\d{8}-\d{6}\.log)"))) << name;
}

// Carries a message that the test can look for again in the logged warning.
struct TestFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FeedbackAttachmentTest : public ::testing::Test {
protected:
    // defaults takes its path from folder, so folder has to stay declared before it.
    FeedbackAttachmentTest() : defaults("feedback-attachment-tests", folder.path() / "defaults.plist") {
        previousTools = AppLogger::exportTools();
        previousThreshold = platform::foundation::SystemLog::threshold();
        // At the debug threshold the lower levels reach the sink too, which matters to the test
        // that compares the number of entries.
        platform::foundation::SystemLog::setThreshold(platform::foundation::LogType::debug);
        previousSink = platform::foundation::SystemLog::setSink(log);
    }
    // Puts back all three process-wide settings, so later tests do not start scripts from a
    // deleted folder or log into this test's sink.
    ~FeedbackAttachmentTest() override {
        AppLogger::setExportTools(previousTools);
        platform::foundation::SystemLog::setSink(previousSink);
        platform::foundation::SystemLog::setThreshold(previousThreshold);
    }
    // The manager gets plain pointers to defaults and clock, so it must not outlive the fixture.
    // The backend's address uses a host name reserved as invalid.
    std::unique_ptr<FeedbackManager> makeManager() {
        return std::make_unique<FeedbackManager>(FeedbackManager::Environment{
            &defaults, &clock,
            std::make_shared<FeedbackBackend>(platform::net::URLSession::shared(), "https://x.invalid/"),
            [] { return std::optional<std::string>("device"); }});
    }
    // Three entries are fewer than the five lines the fake tool prints, so the tail has something
    // to drop, while the default byte limit is far above anything these tests collect.
    static FeedbackManager::Config config(std::vector<FeedbackManager::AttachmentProvider> providers = {},
                                          std::int64_t maxBytes = 2'000'000) {
        return FeedbackManager::Config{.api = API::prod,
                                       .productId = "marivolt",
                                       .userId = "u",
                                       .logPredicate = "subsystem BEGINSWITH \"com.pelwarn.Marivolt\"",
                                       .logHours = 2,
                                       .maxLogEntries = 3,
                                       .maxLogAttachmentBytes = maxBytes,
                                       .automaticAttachmentProviders = std::move(providers)};
    }
    // A log tool printing five fixed lines through the real tail.
    void fakeLogTool() {
        const auto tool = folder.path() / "log-tool";
        // The format's %060d prints the argument 0 as 60 zeros, one long line among short ones.
        // The stream closes at the end of the statement, which matters because Linux refuses to
        // run a file that is still open for writing.
        std::ofstream(tool) << "#!/bin/sh\nprintf 'one\\ntwo\\n%060d\\nfour\\nfive\\n' 0\n";
        ::chmod(tool.c_str(), 0700);
        AppLogger::setExportTools({tool.string(), "/usr/bin/tail"});
    }
    // Runs a task on the main executor and gives its value. An exception from the task comes out
    // of this call, which the validation check at the end relies on.
    template <class T> T result(platform::core::Task<T> task) {
        auto handle = platform::core::spawn(platform::core::MainExecutor::shared(), std::move(task));
        EXPECT_TRUE(handle.wait(10s));
        return handle.result();
    }
    // Counts entries by their text alone; the level is not looked at.
    std::size_t warnings(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& entry : log->entries())
            n += entry.message.find(text) != std::string::npos;
        return n;
    }

    platform::foundation::TemporaryDirectory folder{"feedback-attachments"};
    platform::foundation::UserDefaults defaults;
    platform::core::ManualClock clock;
    std::shared_ptr<platform::foundation::MemoryLogSink> log =
        std::make_shared<platform::foundation::MemoryLogSink>();
    std::shared_ptr<platform::foundation::LogSink> previousSink;
    platform::foundation::LogType previousThreshold{};
    AppLogger::ExportTools previousTools;
};

TEST_F(FeedbackAttachmentTest, TheLogAttachmentHoldsTheNewestLinesOfTheExport) {
    fakeLogTool();
    auto manager = makeManager();
    manager->configure(config());
    auto attachment = result(manager->collectLogAttachment());
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->contentType, "text/plain");
    // With a start position of 0, rfind can only match at the beginning, so this tests the prefix.
    EXPECT_EQ(attachment->filename.rfind("logs-", 0), 0u);
    EXPECT_EQ(attachment->data.toString(), std::string(60, '0') + "\nfour\nfive")
        << "the tail keeps maxLogEntries lines";

    // The three lines take 60 + 1 + 4 + 1 + 4 = 70 bytes, over the new limit of 66. The marker and
    // "five" fill it exactly; "four" with its line break would need 71.
    manager->configure(config({}, 66));
    attachment = result(manager->collectLogAttachment());
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->data.toString(), std::string(kLogTruncationMarker) + "five");
}

TEST_F(FeedbackAttachmentTest, WithoutConfigurationOrLinesThereIsNoLogAndAFailedExportIsAWarning) {
    fakeLogTool();
    auto manager = makeManager();
    // The log tool works here, so the missing configuration is the only reason for having no log.
    EXPECT_FALSE(result(manager->collectLogAttachment()));
    EXPECT_TRUE(result(manager->collectAutomaticAttachments()).empty());
    // The count before configure, which writes one line of its own. The later check for one more
    // entry shows that an empty export is not reported.
    const auto quiet = log->entries().size();

    // A tool that succeeds and prints nothing, as opposed to the missing one below, which cannot
    // be started.
    const auto empty = folder.path() / "empty-tool";
    std::ofstream(empty) << "#!/bin/sh\nexit 0\n";
    ::chmod(empty.c_str(), 0700);
    AppLogger::setExportTools({empty.string(), "/usr/bin/tail"});
    manager->configure(config());
    EXPECT_FALSE(result(manager->collectLogAttachment()));
    EXPECT_EQ(warnings("Unable to collect feedback logs"), 0u);
    EXPECT_EQ(log->entries().size(), quiet + 1) << "only the configuration's line";

    // A failed export gives no log and one warning; it does not throw to the caller.
    AppLogger::setExportTools({(folder.path() / "missing-tool").string(), "/usr/bin/tail"});
    EXPECT_FALSE(result(manager->collectLogAttachment()));
    EXPECT_EQ(warnings("Unable to collect feedback logs: "), 1u);
}

TEST_F(FeedbackAttachmentTest, ProvidersRunInOrderAndAFailureSkipsOnlyItself) {
    std::vector<std::string> order;
    auto giving = [&](std::string name) -> FeedbackManager::AttachmentProvider {
        // The name is captured by value because the parameter is gone once giving returns, while
        // order outlives the providers and can be a reference.
        return [&order, name]() -> platform::core::Task<std::optional<FeedbackUploadAttachment>> {
            order.push_back(name);
            co_return FeedbackUploadAttachment{name, std::nullopt, Data::fromString(name)};
        };
    };
    FeedbackManager::AttachmentProvider none =
        [&]() -> platform::core::Task<std::optional<FeedbackUploadAttachment>> {
        order.push_back("none");
        co_return std::nullopt;
    };
    FeedbackManager::AttachmentProvider failing =
        [&]() -> platform::core::Task<std::optional<FeedbackUploadAttachment>> {
        order.push_back("failing");
        throw TestFailure("disk gone");
        // Never reached, but this keyword makes the lambda a coroutine; without it the exception
        // would leave the plain call instead of the task.
        co_return std::nullopt;
    };
    auto manager = makeManager();
    manager->configure(config({giving("first"), none, failing, giving("last")}));
    auto attachments = result(manager->collectAutomaticAttachments());
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[0].filename, "first");
    EXPECT_EQ(attachments[1].filename, "last");
    // "last" after "failing" shows that the run goes on past the exception, and "none" ran
    // although it left no attachment.
    EXPECT_EQ(order, (std::vector<std::string>{"first", "none", "failing", "last"}));
    EXPECT_EQ(warnings("Unable to collect automatic feedback attachment: disk gone"), 1u);
}

TEST_F(FeedbackAttachmentTest, TheApplicationsPredicateReadsTheNewestLinesOfAPrivateJournal) {
    // A journal of 1,000 lines from three processes; the log tool asks it for its field values
    // first, then for the entries.
    const auto journal = folder.path() / "journalctl";
    // The script adds its arguments here on each run, so the final query can be read back.
    const auto calls = folder.path() / "calls";
    // The two field queries get fixed lists, each with one value the predicate must leave out:
    // com.other and sshd. Other calls get the 1,000 numbered lines.
    std::ofstream(journal) << "#!/bin/sh\n"
                              "echo \"$@\" >> "
                           << calls.string()
                           << "\n"
                              "case \"$*\" in\n"
                              "  *--field=LOG_SUBSYSTEM*) printf "
                              "'com.pelwarn.Marivolt\\ncom.pelwarn.Marivolt.Wallpaper\\ncom.other\\n' ;;\n"
                              "  *--field=SYSLOG_IDENTIFIER*) printf 'MarivoltDaemon\\nsshd\\n' ;;\n"
                              "  *) i=1; while [ $i -le 1000 ]; do echo \"2026-01-01T00:00:00.000000+0000 "
                              "host Marivolt[1]: line $i\"; i=$((i+1)); done ;;\n"
                              "esac\n";
    ::chmod(journal.c_str(), 0700);
    ::setenv("MARIVOLT_JOURNALCTL", journal.c_str(), 1);
    // The project's own log tool runs here; only the journal command beneath it is replaced,
    // through the environment variable.
    AppLogger::setExportTools({MARIVOLT_BINARY_DIR "/PelwarnFoundation/marivolt-log", "/usr/bin/tail"});
    auto manager = makeManager();
    auto settings = config();
    settings.logPredicate = "(subsystem BEGINSWITH \"com.pelwarn.Marivolt\" OR subsystem BEGINSWITH "
                            "\"com.pelwarn.Marivolt.Wallpaper\" OR process BEGINSWITH \"MarivoltDaemon\")";
    // 800 of 1,000 lines leave 201 to 1000. They stay far below the byte limit, so the log begins
    // with a line and not with the marker.
    settings.maxLogEntries = 800;
    manager->configure(settings);
    auto attachment = result(manager->collectLogAttachment());
    ::unsetenv("MARIVOLT_JOURNALCTL");
    ASSERT_TRUE(attachment);
    const auto text = attachment->data.toString();
    // 800 lines have 799 line breaks between them, as there is none after the last.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 799);
    EXPECT_TRUE(text.starts_with("2026-01-01T00:00:00.000000+0000 host Marivolt[1]: line 201\n"))
        << text.substr(0, 80);
    EXPECT_TRUE(text.ends_with(": line 1000"));
    std::ifstream in(calls);
    const std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each BEGINSWITH condition turns into exact matches on the values the journal listed, joined
    // by the plus sign that journalctl reads as "or". The Wallpaper subsystem fits two conditions
    // and appears once. The two hours come from logHours.
    EXPECT_NE(
        recorded.find("--output=short-iso-precise --since=-2h LOG_SUBSYSTEM=com.pelwarn.Marivolt + "
                      "LOG_SUBSYSTEM=com.pelwarn.Marivolt.Wallpaper + SYSLOG_IDENTIFIER=MarivoltDaemon"),
        std::string::npos)
        << recorded;
}

TEST_F(FeedbackAttachmentTest, ABugReportCarriesTheUsersFilesAndOneArchiveOfTheDiagnostics) {
    ::setenv("MARIVOLT_DITTO", MARIVOLT_BINARY_DIR "/host-tools/ditto", 1);
    // The export fails; the provider's attachment and the crash report still go, packed.
    AppLogger::setExportTools({(folder.path() / "missing-tool").string(), "/usr/bin/tail"});
    FeedbackManager::AttachmentProvider provider =
        []() -> platform::core::Task<std::optional<FeedbackUploadAttachment>> {
        co_return FeedbackUploadAttachment{"wallpaper-diagnostics.zip", "application/zip",
                                           Data::fromString("zip")};
    };
    const auto reports = folder.path() / "DiagnosticReports";
    std::filesystem::create_directories(reports);
    // Two JSON texts on two lines, a short header with the bundle identifier and then the body.
    // The hash in the archived name is taken over all of it.
    const std::string report =
        R"({"bug_type":"309","bundleID":"com.pelwarn.Marivolt"})"
        "\n"
        R"({"captureTime":"2026-01-01 00:00:00.0000 +0000","exception":{},"threads":[{}],"usedImages":[]})";
    std::ofstream(reports / "Marivolt.ips") << report;
    auto manager = makeManager();
    manager->configure(config({provider}));
    const FeedbackCrashReports crashes{
        {reports}, {"com.pelwarn.Marivolt", std::nullopt}, {1e12, 3, 2000000, 6000000, 512}};
    const std::vector<FeedbackUploadAttachment> user = {
        {"notes.txt", "text/plain", Data::fromString("notes")}};
    auto attachments = result(manager->prepareAttachments(user, crashes));
    ::unsetenv("MARIVOLT_DITTO");
    ASSERT_EQ(attachments.size(), 2u);
    // The user's file comes first and unchanged; only the diagnostics are packed.
    EXPECT_EQ(attachments[0], user[0]);
    ASSERT_EQ(attachments[1].filename, "feedback-diagnostics.zip");
    const auto archive = folder.path() / "out.zip";
    std::ofstream(archive, std::ios::binary) << attachments[1].data.toString();
    // Python reads the archive, so the check does not depend on the tool that packed it.
    platform::foundation::Process::Configuration list;
    list.executable = "/usr/bin/python3";
    list.arguments = {"-c", "import sys, zipfile\nprint(zipfile.ZipFile(sys.argv[1]).namelist())",
                      archive.string()};
    // Entries are numbered by what was collected: the failed log leaves no gap, the provider's
    // file is 01 and the crash report 02. The report's name ends in the first 12 hex digits of its
    // SHA-256, not in its file name on disk.
    EXPECT_EQ(platform::foundation::Process::run(list).output,
              "['feedback-diagnostics/', 'feedback-diagnostics/01-wallpaper-diagnostics.zip', "
              "'feedback-diagnostics/02-crash-" +
                  platform::foundation::Sha256::hex(report).substr(0, 12) + ".ips']\n");
    // The lost log leaves one warning and does not hold up the rest of the report.
    EXPECT_EQ(warnings("Unable to collect feedback logs: "), 1u);

    // The user's own files past the limits: the validation error, nothing to send.
    EXPECT_THROW(
        result(manager->prepareAttachments(std::vector<FeedbackUploadAttachment>(5, user[0]), std::nullopt)),
        FeedbackDiagnosticArchive::ValidationError);
}

} // namespace
} // namespace pelwarn
