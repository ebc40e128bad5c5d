/*
 * Moves items into a freedesktop.org Trash folder and back out again. Each trashed item is a pair:
 * the item under "files" and a small text record under "info". The record is created first, and
 * its exclusive creation is what reserves the name; only then is the item moved, and a failed move
 * removes the record again. Taken names lead to numbered ones until a pair fits. Failed system
 * calls that stop the work surface as CocoaError, built from errno.
 */
#include "Platform/foundation/Trash.hpp"

#include "Platform/foundation/CocoaError.hpp"
#include "Platform/foundation/FileManager.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/PercentEncoding.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace platform::foundation {

namespace fs = std::filesystem;

namespace {

// Bounds the search in trashItem, so the last name tried ends in the number 10000 before the
// search gives up with EEXIST.
constexpr int maximumNameAttempts = 10'000;

// Takes the error number as an argument, so callers can save errno before cleanup calls overwrite
// it.
[[noreturn]] void fail(int error, const fs::path& path) {
    throw CocoaError::fromErrno(error, CocoaError::Operation::fileOperation, path);
}

// Creates the folder and, by recursion, its missing parents, all with mode 0700 as narrowed by the
// umask. A folder that exists already is accepted with the mode it has.
void makePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
        // EEXIST also comes back when a plain file has the name, so the type is checked. stat
        // follows links, so a link to a folder passes.
        struct stat status {};
        if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return;
        fail(ENOTDIR, folder);
    }
    // ENOENT from mkdir means that a parent is missing: make the parent first, then try this
    // folder once more.
    if (errno == ENOENT) {
        makePrivateFolder(folder.parent_path());
        if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
            return;
    }
    fail(errno, folder);
}

// "Marivolt.app", then "Marivolt 2.app", "Marivolt 3.app", ...; a name without an extension (or
// one starting with a dot) gets the number at its end.
std::string candidateName(const fs::path& name, int attempt) {
    if (attempt == 1)
        return name.string();
    // Only the last extension counts as one: "a.tar.gz" at attempt 2 becomes "a.tar 2.gz", and
    // ".hidden" becomes ".hidden 2".
    const std::string stem = name.stem().string();
    const std::string extension = name.extension().string();
    return stem + " " + std::to_string(attempt) + extension;
}

std::string localDeletionDate(core::Clock& clock) {
    const std::time_t now = std::chrono::system_clock::to_time_t(clock.wallNow());
    std::tm local{};
    ::localtime_r(&now, &local);
    // The format yields 19 characters for a four-digit year, so 32 bytes hold it with its
    // terminator.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::string infoText(const fs::path& original, const std::string& date) {
    // Path is a URI path: everything outside the unreserved characters and the path's own
    // punctuation is percent-encoded, so a name with spaces, "%" or a line feed reads back.
    return "[Trash Info]\nPath=" + percentEncode(original.string(), URLCharacterSet::urlPathAllowed()) +
           "\nDeletionDate=" + date + "\n";
}

// Writes the information file exclusively; false when the name is taken.
bool claimName(const fs::path& infoFile, const std::string& text) {
    // O_EXCL makes the check for the name and its creation one atomic step, which is what lets two
    // processes compete for a name without both winning it.
    const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        fail(errno, infoFile);
    }
    std::size_t written = 0;
    while (written < text.size()) {
        // write may take only part of the text, so the loop goes on from the count written so far.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno; it is reported as EIO, which also keeps the loop
        // from spinning.
        if (n <= 0) {
            // Saved before close and unlink, either of which may change errno.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(infoFile.c_str());
            fail(error, infoFile);
        }
        written += std::size_t(n);
    }
    // The record is flushed to disk before the caller moves the item, so the note of where it came
    // from comes first.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(infoFile.c_str());
        fail(error, infoFile);
    }
    return true;
}

} // namespace

// Only the clock's address is kept, so the clock must outlive this object and its copies.
Trash::Trash(fs::path folder, core::Clock& clock) : folder_(std::move(folder)), clock_(&clock) {}

Trash Trash::home() {
    return Trash(Paths::applicationSupport() / "Trash");
}

fs::path Trash::infoFile(const fs::path& trashedItem) const {
    // Only the last component of the argument matters: any path ending in "a 2.app" maps to
    // "info/a 2.app.trashinfo".
    return folder_ / "info" / (trashedItem.filename().string() + ".trashinfo");
}

fs::path Trash::trashItem(const fs::path& item) const {
    // Normalizing is purely lexical and resolves no links, so a link given as the item stays the
    // thing that is trashed.
    const fs::path original = fs::absolute(item).lexically_normal();
    fs::path name = original.filename();
    if (name.empty()) // a folder given with its trailing separator
        name = original.parent_path().filename();
    // The trailing separator is dropped from the source too: with it, lstat would look through a
    // link to a folder instead of at the link.
    const fs::path source = original.has_filename() ? original : original.parent_path();
    struct stat status {};
    // Checked before any folder is made, so a missing item leaves no trace in the Trash. The root
    // has no name even after the step to its parent, and gives EINVAL.
    if (name.empty() || ::lstat(source.c_str(), &status) != 0)
        fail(name.empty() ? EINVAL : errno, source);

    const fs::path files = folder_ / "files";
    const fs::path info = folder_ / "info";
    makePrivateFolder(files);
    makePrivateFolder(info);
    // Built once, so every name tried carries the same deletion date and original path.
    const std::string text = infoText(source, localDeletionDate(*clock_));
    for (int attempt = 1; attempt <= maximumNameAttempts; ++attempt) {
        const fs::path destination = files / candidateName(name, attempt);
        const fs::path infoPath = infoFile(destination);
        if (!claimName(infoPath, text))
            continue;
        try {
            // At this point the name is reserved by its record. If the move throws, the handler
            // takes the record away before trying the next number or passing the error on.
            FileManager::moveItem(source, destination);
            return destination;
        } catch (const CocoaError& error) {
            ::unlink(infoPath.c_str());
            // A file left in the Trash without its information file holds the name too.
            if (error.underlyingErrno() == EEXIST && ::lstat(source.c_str(), &status) == 0)
                continue;
            throw;
        }
    }
    fail(EEXIST, files / name);
}

void Trash::putBack(const fs::path& trashedItem, const fs::path& destination) const {
    // Moving first means that a failure throws before the unlink, and the item keeps its record.
    FileManager::moveItem(trashedItem, destination);
    ::unlink(infoFile(trashedItem).c_str());
}

} // namespace platform::foundation
