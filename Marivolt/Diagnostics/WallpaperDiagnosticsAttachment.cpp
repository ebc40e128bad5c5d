// The diagnostics report as the feedback board's attachment: collected into a private temporary
// folder, zipped by the archiver and handed over as bytes; the folder goes in every outcome.
#include "Marivolt/Diagnostics/WallpaperDiagnosticsCollector.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/UUID.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace marivolt {

namespace fs = std::filesystem;
using platform::foundation::URL;

namespace {

// Prefers the localized description where the exception offers one, and falls back to what().
std::string describe(const std::exception& error) {
    if (const auto* localized = dynamic_cast<const pelwarn::LocalizedError*>(&error))
        return localized->localizedDescription();
    return error.what();
}

// The overload taking an error code reports a failed removal there instead of throwing, so
// cleaning up cannot replace the outcome already reached.
void removeQuietly(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace

// A non-empty environment variable overrides the system tool; one set to an empty string counts as
// unset.
fs::path WallpaperDiagnosticsCollector::archiverPath() {
    if (const char* setting = std::getenv("MARIVOLT_DITTO"); setting && *setting)
        return setting;
    return platform::foundation::Paths::systemPath("/usr/bin/ditto");
}

// Waits for the archiver to finish and throws unless it exits with status 0. With --keepParent the
// archive holds the folder itself and not just its contents.
void WallpaperDiagnosticsCollector::zipDirectory(const URL& folder, const URL& archive) {
    platform::foundation::Process::Configuration configuration;
    configuration.executable = archiverPath();
    configuration.arguments = {"-c", "-k", "--sequesterRsrc", "--keepParent", folder.path(), archive.path()};
    configuration.standardOutput = platform::foundation::ProcessStream::null();
    auto process = platform::foundation::Process::start(configuration);
    const auto end = process.wait();
    if (end.reason != platform::foundation::ProcessTermination::Reason::Exit || end.status != 0)
        throw WallpaperDiagnosticsArchiveError(
            end.reason == platform::foundation::ProcessTermination::Reason::Exit ? end.status
                                                                                 : 128 + end.status);
}

// Failures while collecting, zipping or reading are logged as warnings and give an empty optional.
platform::core::Task<std::optional<pelwarn::FeedbackUploadAttachment>>
WallpaperDiagnosticsCollector::makeFeedbackAttachment() {
    // The UUID gives each call a folder of its own, so two reports do not share files.
    const fs::path temporary =
        platform::foundation::Paths::temporary() /
        (std::string(temporaryFolderPrefix) + platform::foundation::UUID().uuidString());
    // Private to the user: the report holds the user's paths and the system's wallpaper state.
    if (::mkdir(temporary.c_str(), 0700) != 0) {
        const std::system_error error(errno, std::generic_category(), "cannot create " + temporary.string());
        pelwarn::AppLogger::warning("Unable to collect wallpaper diagnostics: " + describe(error),
                                    PELWARN_FILE_ID, "makeFeedbackAttachment()", __LINE__);
        // Nothing is removed here: mkdir also fails on a path that already exists, and such a
        // folder does not belong to this call.
        co_return std::nullopt;
    }
    // Declared outside the try block so that success, an oversized archive and an exception all
    // reach the one cleanup below.
    std::optional<pelwarn::FeedbackUploadAttachment> attachment;
    try {
        const fs::path report = temporary / "wallpaper-diagnostics";
        fs::create_directories(report);
        // The report is collected and its JSON written before zipping, since the archiver packs
        // what the folder holds at that moment.
        const auto document = collectReport(URL::fileURL(report, true));
        platform::foundation::writeFileAtomically(
            report / "wallpaper-diagnostics.json",
            platform::foundation::Data::fromString(documentText(document)));
        // Placed beside the report folder, not inside it, so the archive does not become part of
        // its own input.
        const fs::path archive = temporary / attachmentFilename;
        zipDirectory(URL::fileURL(report, true), URL::fileURL(archive));
        // The size is checked before anything is read, so an oversized archive is never loaded.
        const auto size = fs::file_size(archive);
        // An archive of exactly the maximum size is still accepted.
        if (size > maximumAttachmentBytes) {
            pelwarn::AppLogger::warning(
                "Wallpaper diagnostics zip too large for feedback upload: " + std::to_string(size) + " bytes",
                PELWARN_FILE_ID, "makeFeedbackAttachment()", __LINE__);
        } else {
            attachment = pelwarn::FeedbackUploadAttachment{
                std::string(attachmentFilename), std::string(attachmentContentType),
                platform::foundation::readFile(archive, maximumAttachmentBytes)};
        }
    } catch (const std::exception& error) {
        pelwarn::AppLogger::warning("Unable to collect wallpaper diagnostics: " + describe(error),
                                    PELWARN_FILE_ID, "makeFeedbackAttachment()", __LINE__);
    }
    // Can go now, because the attachment holds the archive's bytes and not its path.
    removeQuietly(temporary);
    co_return attachment;
}

} // namespace marivolt
