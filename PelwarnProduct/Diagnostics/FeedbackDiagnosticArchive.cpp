/*
 * Packs diagnostics into a single zip that travels beside the user's own attachments. The work
 * runs on a pool thread: the user's files are checked against the limits first, then the bytes
 * they leave over become the budget for the archive. User files that break a limit raise an error,
 * while a failure to build the archive only leaves it out. The archive is made by an external
 * program in a private temporary folder, and diagnostics are dropped from the end of the list
 * until the zip fits.
 */
#include "PelwarnProduct/Diagnostics/FeedbackDiagnosticArchive.hpp"

#include "PelwarnProduct/Shared/Localized.hpp"

#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/foundation/UnicodeProperties.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

namespace pelwarn {

namespace fs = std::filesystem;
using platform::foundation::Data;

namespace {

// The characters kept in archive entry names. The slash is not among them, so a name cannot lead
// into another folder.
constexpr std::string_view kAllowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";

// The work folder, removed when the archive is done whatever the outcome.
struct WorkFolder {
    fs::path path;
    ~WorkFolder() {
        // The error is swallowed because this may run while an exception unwinds, where a second
        // one would end the process.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// mkdir fails when the path exists, so a folder made by someone else is refused and not reused.
void makePrivateFolder(const fs::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
    // mkdir's mode is narrowed by the umask only; make sure of it.
    if (::chmod(path.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot protect " + path.string());
}

Data readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::system_error(errno, std::generic_category(), "cannot read " + path.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is the normal way out of the loop above; only bad() tells a
    // failed read from it.
    if (in.bad())
        throw std::system_error(EIO, std::generic_category(), "cannot read " + path.string());
    return Data::fromString(bytes);
}

} // namespace

FeedbackDiagnosticArchive::ValidationError
FeedbackDiagnosticArchive::ValidationError::tooManyFiles(std::int64_t maximum) {
    return ValidationError(Kind::tooManyFiles, maximum,
                           productLocalizedString("Attach up to %lld files.", {maximum}));
}

FeedbackDiagnosticArchive::ValidationError FeedbackDiagnosticArchive::ValidationError::fileTooLarge() {
    return ValidationError(
        Kind::fileTooLarge, 0,
        productLocalizedString("One or more attached files are too large. Please select a smaller file."));
}

FeedbackDiagnosticArchive::ValidationError FeedbackDiagnosticArchive::ValidationError::totalTooLarge() {
    return ValidationError(
        Kind::totalTooLarge, 0,
        productLocalizedString("Attached files are too large. Please remove a file and try again."));
}

fs::path FeedbackDiagnosticArchive::archiverPath() {
    // An empty setting counts as unset. The variable is read again for every archiver run.
    if (const char* setting = std::getenv("MARIVOLT_DITTO"); setting && *setting)
        return setting;
    return platform::foundation::Paths::systemPath("/usr/bin/ditto");
}

platform::core::Task<std::vector<FeedbackUploadAttachment>>
FeedbackDiagnosticArchive::prepare(std::vector<FeedbackUploadAttachment> userAttachments,
                                   std::vector<FeedbackUploadAttachment> diagnostics, std::int64_t maxFiles,
                                   std::int64_t maxFileBytes, std::int64_t maxTotalBytes) {
    // A task of its own on the pool: the caller's cancellation does not reach it.
    auto handle = platform::core::spawn(
        platform::core::ThreadPool::shared(),
        [user = std::move(userAttachments), diagnostics = std::move(diagnostics), maxFiles, maxFileBytes,
         maxTotalBytes]() -> platform::core::Task<std::vector<FeedbackUploadAttachment>> {
            co_return prepareNow(user, diagnostics, maxFiles, maxFileBytes, maxTotalBytes);
        });
    co_return co_await handle.value();
}

std::vector<FeedbackUploadAttachment>
FeedbackDiagnosticArchive::prepareNow(const std::vector<FeedbackUploadAttachment>& userAttachments,
                                      const std::vector<FeedbackUploadAttachment>& diagnostics,
                                      std::int64_t maxFiles, std::int64_t maxFileBytes,
                                      std::int64_t maxTotalBytes) {
    // Must come first: once it passes, the sizes add up to at most maxTotalBytes, so the
    // subtraction below cannot go negative.
    validate(userAttachments, maxFiles, maxFileBytes, maxTotalBytes);
    std::int64_t used = 0;
    for (const auto& attachment : userAttachments)
        used += static_cast<std::int64_t>(attachment.data.size());
    // The archive is a file like the others and has to keep both limits. With a total of 10, a
    // file limit of 6 and 7 bytes used, the budget is 3; with 2 used, it is 6 and not 8.
    const std::int64_t budget = std::min(maxTotalBytes - used, maxFileBytes);
    auto result = userAttachments;
    // The archive takes up one file slot, so it is left out when the user's files already fill the
    // count.
    if (static_cast<std::int64_t>(userAttachments.size()) < maxFiles && budget >= 1 && !diagnostics.empty()) {
        try {
            if (auto archive = makeArchive(diagnostics, budget))
                result.push_back(std::move(*archive));
        } catch (...) {
            // The report goes with the user's files alone.
        }
    }
    return result;
}

// Limits are inclusive, and the first breach found is the one thrown: the count, then the files in
// order. Each size is compared with what is left of the total, so the sum never passes
// maxTotalBytes.
void FeedbackDiagnosticArchive::validate(const std::vector<FeedbackUploadAttachment>& attachments,
                                         std::int64_t maxFiles, std::int64_t maxFileBytes,
                                         std::int64_t maxTotalBytes) {
    if (static_cast<std::int64_t>(attachments.size()) > maxFiles)
        throw ValidationError::tooManyFiles(maxFiles);
    std::int64_t total = 0;
    for (const auto& attachment : attachments) {
        const auto size = static_cast<std::int64_t>(attachment.data.size());
        if (size > maxFileBytes)
            throw ValidationError::fileTooLarge();
        if (size > maxTotalBytes - total)
            throw ValidationError::totalTooLarge();
        total += size;
    }
}

std::string FeedbackDiagnosticArchive::archiveFileName(const std::string& filename, std::size_t index) {
    // Counting whole grapheme clusters turns an accented letter or an emoji of several bytes into
    // one underscore. After the replacement each cluster is one ASCII byte, so the cut at 120 also
    // bounds the length in bytes.
    auto characters = platform::foundation::graphemeClusters(filename);
    if (characters.size() > 120)
        characters.resize(120);
    std::string name;
    for (const auto& character : characters)
        name +=
            character.size() == 1 && kAllowed.find(character[0]) != std::string_view::npos ? character : "_";
    if (name.empty())
        name = "attachment";
    char prefix[32];
    // The number keeps two diagnostics with the same file name apart and shows their order: "my
    // log.txt" at index 0 becomes "01-my_log.txt".
    std::snprintf(prefix, sizeof prefix, "%02zu-", index + 1);
    return prefix + name;
}

// Gives none when there is nothing to pack, the archiver fails or not even the first diagnostic
// fits. File errors are thrown, and prepareNow catches them.
std::optional<FeedbackUploadAttachment>
FeedbackDiagnosticArchive::makeArchive(const std::vector<FeedbackUploadAttachment>& attachments,
                                       std::int64_t maxBytes) {
    const fs::path workPath = platform::foundation::Paths::temporary() /
                              (std::string(kWorkFolderPrefix) + platform::foundation::UUID().uuidString());
    makePrivateFolder(workPath);
    // Set up only after the folder was created, so that a failed mkdir never leads to the removal
    // of a folder that was there before.
    const WorkFolder work{workPath};
    const fs::path content = workPath / kContentFolderName;
    makePrivateFolder(content);

    std::vector<fs::path> written;
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        const fs::path file = content / archiveFileName(attachments[i].filename, i);
        platform::foundation::writeFileAtomically(file, attachments[i].data);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        written.push_back(file);
    }
    if (written.empty())
        return std::nullopt;

    // Lies beside the content folder and not in it, so the archive does not become part of its own
    // input.
    const fs::path archive = workPath / kArchiveName;
    // Each round packs whatever is still in the content folder and then measures the result.
    // Compressed size cannot be known beforehand, so fitting the budget takes repeated runs, at
    // most one for each file.
    for (;;) {
        std::error_code ignored;
        // Clears the previous round's archive, so the size measured below belongs to this run.
        fs::remove(archive, ignored);
        platform::foundation::Process::Configuration configuration;
        configuration.executable = archiverPath();
        configuration.arguments = {"-c",      "-k",           "--norsrc",       "--noextattr",
                                   "--noqtn", "--keepParent", content.string(), archive.string()};
        configuration.standardOutput = platform::foundation::ProcessStream::null();
        configuration.standardError = platform::foundation::ProcessStream::null();
        auto process = platform::foundation::Process::start(configuration);
        const auto end = process.wait();
        // A failed run ends the attempt at once; only an archive of the wrong size leads to
        // another round with fewer files.
        if (end.reason != platform::foundation::ProcessTermination::Reason::Exit || end.status != 0)
            return std::nullopt;

        struct stat status {};
        if (::stat(archive.c_str(), &status) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot read " + archive.string());
        if (status.st_size >= 1 && status.st_size <= maxBytes)
            break;
        // The last file goes first, so diagnostics early in the list have priority. If three files
        // give too large an archive, the one numbered 03 is deleted and 01 and 02 are packed
        // again.
        fs::remove(written.back());
        written.pop_back();
        if (written.empty())
            return std::nullopt;
    }
    auto data = readWhole(archive);
    // The size was measured before the file was read, so the budget is checked once more on the
    // bytes that are returned.
    if (static_cast<std::int64_t>(data.size()) > maxBytes)
        return std::nullopt;
    return FeedbackUploadAttachment{kArchiveName, "application/zip", std::move(data)};
}

} // namespace pelwarn
