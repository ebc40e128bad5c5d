#pragma once

// The running application's own recent crash reports, for a bug report: found in the user's
// diagnostic reports folder (".ips" reports in the JSON form, ".crash" reports in the text form),
// kept when they are crashes of this application (by bundle identifier, else by executable path),
// recent enough, distinct (by content and by incident) and within the count and byte budgets, and
// returned whole and unchanged as upload attachments, newest first. The reports are outside
// bytes: every file is opened without following links, checked to be a regular file within the
// size limit, and read at most one byte beyond that limit.

#include "PelwarnProduct/Feedback/FeedbackUploadAttachment.hpp"

#include "Platform/core/Task.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Date.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelwarn {

struct FeedbackCrashReports {
    struct Identity {
        std::string bundleIdentifier;
        std::optional<std::string> executablePath;

        /// The running application: the main bundle's identifier (none when it has none or an
        /// empty one) and the path of the running executable.
        static std::optional<Identity> current();
        bool operator==(const Identity&) const = default;
    };

    struct Limits {
        double maxAge;              // seconds before the reference time
        std::int64_t maxCount;      // reports returned
        std::int64_t maxFileBytes;  // largest file read
        std::int64_t maxTotalBytes; // bytes of all returned reports
        std::int64_t maxCandidates; // newest files opened and parsed
        bool operator==(const Limits&) const = default;
    };

    /// What a report says of itself.
    struct ParsedReport {
        platform::foundation::Date date;
        std::optional<std::string> incident; // canonical upper-case UUID
        bool operator==(const ParsedReport&) const = default;
    };

    /// Ways for a caller to look into one collection: a cancellation probe asked before each folder,
    /// each candidate and each step of the choice, and a call made just before a chosen report is
    /// read the second time.
    struct Hooks {
        std::function<bool()> isCancelled;
        std::function<void(const std::filesystem::path&)> beforeSecondRead;
    };

    std::vector<std::filesystem::path> directories;
    Identity identity;
    Limits limits;

    /// The collector a bug report uses: the user's "Library/Logs/DiagnosticReports", the running
    /// application, 7 days, 3 reports of at most 2,000,000 bytes each and 6,000,000 in all, from the
    /// newest 512 files. None when the application has no identity.
    static std::optional<FeedbackCrashReports> standard();

    /// Runs the collection on a pool thread, as a task of its own (cancelling it gives an empty list).
    platform::core::TaskHandle<std::vector<FeedbackUploadAttachment>>
    startCollecting(platform::foundation::Date now) const;
    /// The collection off the calling thread; never fails (nothing found: an empty list).
    platform::core::Task<std::vector<FeedbackUploadAttachment>> collect(platform::foundation::Date now) const;
    /// The collection itself, with blocking file reads.
    std::vector<FeedbackUploadAttachment> collectAttachments(platform::foundation::Date now,
                                                             const Hooks& hooks = {}) const;

    /// The file's bytes when it is a regular file (not a link) of 1 to maxFileBytes bytes.
    std::optional<platform::foundation::Data> readReportData(const std::filesystem::path& path) const;
    /// The report's date and incident when the bytes are a usable crash report of this identity;
    /// "ips" reads the JSON form, any other extension the text form.
    std::optional<ParsedReport> parseReport(const platform::foundation::Data& data,
                                            std::string_view pathExtension) const;
    bool matchesIdentity(const std::vector<std::string>& identifiers,
                         const std::optional<std::string>& path) const;
    /// A report's timestamp: "yyyy-MM-dd HH:mm:ss[.SSSSSS] Z" or "yyyy-MM-dd'T'HH:mm:ss[.SSSSSS]XXXXX".
    static std::optional<platform::foundation::Date> parseReportDate(std::string_view text);
};

} // namespace pelwarn
