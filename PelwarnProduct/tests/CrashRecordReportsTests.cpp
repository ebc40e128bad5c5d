// The application's own crashes on their way to a bug report: a helper of this test bundle crashes
// under the real crash handler, the launch step turns its record into a report once, and the
// collector finds that report for this application only.

#include "PelwarnProduct/Diagnostics/CrashRecordReports.hpp"
#include "PelwarnProduct/Diagnostics/FeedbackCrashReports.hpp"

#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace pelwarn {
namespace {

namespace fs = std::filesystem;
using platform::foundation::Date;

TEST(CrashRecordReports, AHelpersCrashBecomesOneReportThatTheCollectorSends) {
    platform::foundation::TemporaryDirectory folder{"crash-records"};
    const auto records = folder.path() / "crash-reports";
    const auto reports = folder.path() / "DiagnosticReports";
    fs::create_directories(records);

    platform::foundation::Process::Configuration configuration;
    configuration.executable = MARIVOLT_TEST_HELPER_DIR "/crash_helper";
    configuration.arguments = {records.string()};
    const auto crashed = platform::foundation::Process::run(configuration);
    ASSERT_EQ(crashed.termination.reason, platform::foundation::ProcessTermination::Reason::UncaughtSignal);
    ASSERT_EQ(crashed.termination.status, SIGSEGV);

    // Beside it: a record of another program in the same folder, and one that is no record at all.
    std::ofstream(records / "crash-4242-1767225600.txt")
        << "cause: SIGSEGV\nthread: 1\nscope: \nbacktrace:\n[0x1000]\nimages:\n0x1000 0x100 - "
           "/usr/bin/other\n";
    std::ofstream(records / "crash-4343-1767225600.txt") << "garbage";

    const CrashRecordReports conversion{
        records, reports, MARIVOLT_TEST_HELPER_DIR, "com.pelwarn.Marivolt", "1.2", "34", "Version 26.0"};
    const auto written = conversion.convert();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].filename().string().starts_with("crash_helper-"));
    EXPECT_EQ(written[0].extension(), ".ips");
    // Turned once: a second launch adds nothing.
    EXPECT_TRUE(conversion.convert().empty());
    std::size_t markers = 0;
    for (const auto& entry : fs::directory_iterator(records))
        markers += entry.path().string().ends_with(CrashRecordReports::kReportedSuffix);
    EXPECT_EQ(markers, 1u);

    const FeedbackCrashReports::Limits limits{604800, 3, 2000000, 6000000, 512};
    const FeedbackCrashReports mine{{reports}, {"com.pelwarn.Marivolt", std::nullopt}, limits};
    const auto found = mine.collectAttachments(Date::now());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].filename.ends_with(".ips"));
    const auto text = found[0].data.toString();
    EXPECT_NE(text.find("\"EXC_BAD_ACCESS\""), std::string::npos);
    EXPECT_NE(text.find("/crash_helper\""), std::string::npos);
    const FeedbackCrashReports other{{reports}, {"com.example.Other", std::nullopt}, limits};
    EXPECT_TRUE(other.collectAttachments(Date::now()).empty());
}

} // namespace
} // namespace pelwarn
