#pragma once

// A bug report's upload: the user's own files, checked against the upload limits, and the
// automatic diagnostics (log excerpt, provider attachments, crash reports) packed into one
// "feedback-diagnostics.zip" within the room the user's files leave. The archive is made in a
// private work folder below the temporary folder ("FeedbackDiagnostics-<UUID>", 0700, files
// 0600) by the system archiver, and the work folder is removed on every way out. When it does not
// fit, the last diagnostics are dropped one at a time until it does; whatever goes wrong with the
// diagnostics, the user's files are still sent.

#include "PelwarnProduct/Feedback/FeedbackUploadAttachment.hpp"

#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/core/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelwarn {

class FeedbackDiagnosticArchive {
public:
    FeedbackDiagnosticArchive() = delete;

    static constexpr const char* kArchiveName = "feedback-diagnostics.zip";
    static constexpr const char* kContentFolderName = "feedback-diagnostics";
    static constexpr const char* kWorkFolderPrefix = "FeedbackDiagnostics-";

    class ValidationError : public LocalizedError {
    public:
        enum class Kind { tooManyFiles, fileTooLarge, totalTooLarge };
        static ValidationError tooManyFiles(std::int64_t maximum);
        static ValidationError fileTooLarge();
        static ValidationError totalTooLarge();

        Kind kind() const { return kind_; }
        /// The maximum number of files of `tooManyFiles`; 0 otherwise.
        std::int64_t maximum() const { return maximum_; }
        /// The text shown to the user, in the current language.
        std::string errorDescription() const { return localizedDescription(); }

    private:
        ValidationError(Kind kind, std::int64_t maximum, const std::string& description)
            : LocalizedError(description), kind_(kind), maximum_(maximum) {}
        Kind kind_;
        std::int64_t maximum_;
    };

    /// The user's files, then the archive of the diagnostics when one fits. Runs on a pool thread;
    /// throws only ValidationError.
    static platform::core::Task<std::vector<FeedbackUploadAttachment>>
    prepare(std::vector<FeedbackUploadAttachment> userAttachments,
            std::vector<FeedbackUploadAttachment> diagnostics, std::int64_t maxFiles,
            std::int64_t maxFileBytes, std::int64_t maxTotalBytes);
    /// The same, on the calling thread.
    static std::vector<FeedbackUploadAttachment>
    prepareNow(const std::vector<FeedbackUploadAttachment>& userAttachments,
               const std::vector<FeedbackUploadAttachment>& diagnostics, std::int64_t maxFiles,
               std::int64_t maxFileBytes, std::int64_t maxTotalBytes);
    /// Throws the first limit the attachments break: too many, one too large, too large together.
    static void validate(const std::vector<FeedbackUploadAttachment>& attachments, std::int64_t maxFiles,
                         std::int64_t maxFileBytes, std::int64_t maxTotalBytes);
    /// The archive of the attachments within `maxBytes` (the last ones dropped as needed), or none
    /// when it cannot be made that small or the archiver fails; throws a file-system error or the
    /// archiver's launch error.
    static std::optional<FeedbackUploadAttachment>
    makeArchive(const std::vector<FeedbackUploadAttachment>& attachments, std::int64_t maxBytes);
    /// The name of the attachment at zero-based `index` inside the archive: "NN-" and the first
    /// 120 characters of its name, anything but letters, digits, ".", "_" and "-" made "_".
    static std::string archiveFileName(const std::string& filename, std::size_t index);
    /// $MARIVOLT_DITTO, else "/usr/bin/ditto" under the system root.
    static std::filesystem::path archiverPath();
};

} // namespace pelwarn
