#pragma once

// The application and its agent crash outside the simulated system, so no system crash reporter
// writes their ".ips" report at the crash: their own crash handler leaves a record
// ("crash-<pid>-<time>.txt") in the crash-reports folder instead. At launch the application turns
// each record of an earlier run of one of its bundle's executables that has no report yet into a
// report in the user's diagnostic reports folder, in the form the system writes for the
// extensions, and marks the record ("<record>.reported") so it is turned once. Records of other
// programs (the extensions write into the same folder), records that cannot be read and records
// of this very process are left alone.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelwarn {

struct CrashRecordReports {
    std::filesystem::path recordsFolder;
    std::filesystem::path reportsFolder;
    /// Records whose first image (the crashed executable) lies inside this folder are turned.
    std::filesystem::path bundlePath;
    std::string bundleIdentifier;
    std::string shortVersion;
    std::string bundleVersion;
    std::string osVersion;

    static constexpr const char* kReportedSuffix = ".reported";

    /// The running application's: Application Support/crash-reports into
    /// Library/Logs/DiagnosticReports, for the main bundle. None without a bundle identifier.
    static std::optional<CrashRecordReports> standard();

    /// Turns every record not turned yet; gives the reports written. Never throws.
    std::vector<std::filesystem::path> convert() const;
};

} // namespace pelwarn
