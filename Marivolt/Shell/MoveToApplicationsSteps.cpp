// The move itself: the target folder, the version check against an installed copy, the copy and
// its checks, the replacement of a running installed copy, and the clean-up of the original.
#include "Marivolt/AgentControl/CodeRequirement.hpp"
#include "Marivolt/Shell/MoveToApplicationsFlow.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/CocoaError.hpp"
#include "Platform/foundation/FileManager.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Trash.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/system/RunningApplication.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

#include <cerrno>

namespace marivolt {

namespace fs = std::filesystem;
using pelwarn::AppLogger;
using platform::core::Task;
using platform::foundation::FileManager;
using platform::foundation::Paths;
using platform::foundation::Trash;

namespace {

// The download flag of the other system, in Linux's user namespace of extended attributes.
constexpr const char* quarantineAttribute = "user.com.apple.quarantine";

// Folder names of the bundles that carry code of their own inside the application.
bool isNestedBundleName(const fs::path& name) {
    // Matches the exact lower-case extension, so "Agent.app" counts and "Agent.APP" does not.
    const std::string extension = name.extension().string();
    return extension == ".app" || extension == ".appex" || extension == ".xpc";
}

// The path with "." and ".." resolved and links followed as far as the path exists, without a
// trailing separator: the form two paths are compared in.
std::string standardized(const fs::path& path) {
    std::error_code ignored;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path), ignored);
    // With an error code, weakly_canonical() reports failure as an empty path; the purely textual
    // form is used then, with links left unresolved.
    if (resolved.empty())
        resolved = fs::absolute(path).lexically_normal();
    std::string text = resolved.string();
    // The size check keeps the root "/" from becoming empty; "/Applications/" becomes
    // "/Applications".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Both arguments must come from standardized(). The added "/" keeps "/Applications2/X.app" out of
// "/Applications", and the folder itself does not count as inside. "/Applications/Marivolt.app"
// has 26 characters, more than 13 + 1, and starts with "/Applications/", so it does.
bool isInside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() + 1 && path.starts_with(folder + "/");
}

// Empty when the bundle cannot be opened; the caller passes that on to isVersion() as it is.
std::optional<std::string> bundleVersion(const fs::path& bundle) {
    const auto opened = pelwarn::Bundle::open(bundle);
    return opened ? opened->infoString("CFBundleVersion") : std::nullopt;
}

// lstat() looks at the link itself, so a dangling link at the destination still counts as an
// installed item and goes through the replacement path.
bool itemExists(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

Trash trashOf(const MoveToApplications::Environment& environment) {
    return environment.trashFolder ? Trash(*environment.trashFolder) : Trash::home();
}

} // namespace

// Both sides are standardized, so a linked folder or a path with ".." compares by where it really
// leads.
bool MoveToApplications::Flow::liesInApplicationsFolder(const fs::path& url) {
    const std::string path = standardized(url);
    for (const bool systemWide : {true, false}) {
        if (isInside(path, standardized(applicationsFolderURL(systemWide, Paths::home()))))
            return true;
    }
    return false;
}

// Returns which bundle to open, or throws after cleaning up. The installed copy is left alone
// until the new one has been copied and has passed its check.
Task<MoveToApplications::Flow::MoveResult> MoveToApplications::Flow::performMove() {
    // Translocated although it lies in an Applications folder: only its download flag made the
    // system run a copy, so the flag goes and the original is opened.
    if (location.kind() == ApplicationLocation::Kind::translocated && location.original() &&
        liesInApplicationsFolder(*location.original())) {
        // Nothing is copied here, yet the result is `moved`, so that run() relaunches the original
        // from where it already lies.
        clearQuarantine(*location.original());
        verifySignature(*location.original());
        co_return MoveResult{MoveResult::Kind::moved, *location.original()};
    }

    const fs::path systemFolder = applicationsFolderURL(true, Paths::home());
    const fs::path target = FileManager::isWritableFile(systemFolder)
                                ? systemFolder
                                : applicationsFolderURL(false, Paths::home());
    // The user's own Applications folder may not exist yet, and the copy below needs it.
    FileManager::createDirectory(target, true);

    const fs::path destination = target / bundleName;
    const bool existed = itemExists(destination);
    if (existed) {
        const auto installed = bundleVersion(destination);
        const auto running = bundleVersion(bundle);
        // The installed copy comes first in the call and the running one second. When this holds,
        // the installed one is kept and opened, and only the original is cleaned up.
        if (isVersion(installed, running)) {
            trashOriginal();
            co_return MoveResult{MoveResult::Kind::openedInstalled, destination};
        }
        const bool replace =
            co_await ask("Replace Marivolt in Applications?",
                         "Your Applications folder has an older copy of Marivolt. It will be "
                         "moved to the Trash.",
                         "Replace");
        if (!replace)
            co_return MoveResult{MoveResult::Kind::declinedReplace, {}};
    }

    // Lies in the target folder itself, so the last step is a move within one folder and not a
    // second copy. The leading dot hides the unfinished bundle, and the UUID keeps it apart from
    // leftovers of other attempts.
    const fs::path temporary = target / (".Marivolt-" + platform::foundation::UUID().uuidString() + ".app");
    const Trash trash = trashOf(environment);
    std::optional<fs::path> trashedInstalled;
    // True only from just before the final move until that move succeeds, so after an exception it
    // tells whether the move was the step that failed.
    bool finalMoveFailed = false;
    std::exception_ptr failure;
    try {
        // Copying, clearing and checking come before quitCopy(), so a bad copy never costs the
        // user the installed application.
        FileManager::copyItem(bundle, temporary);
        clearQuarantine(temporary);
        verifySignature(temporary);
        if (existed) {
            co_await quitCopy(destination);
            trashedInstalled = trash.trashItem(destination);
        }
        finalMoveFailed = true;
        environment.moveItem(temporary, destination);
        finalMoveFailed = false;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // If copyItem() or quitCopy() threw, the flag is false and the installed copy was not
        // trashed, so only the temporary bundle goes. If moveItem() threw, the old copy is put
        // back, provided there was one.
        if (finalMoveFailed && trashedInstalled) {
            try {
                trash.putBack(*trashedInstalled, destination);
            } catch (const std::exception& error) {
                // Only logged, so that the caller gets the failure that started this and not the
                // one from the clean-up.
                AppLogger::warning("Couldn't put the replaced Marivolt back from the Trash: " +
                                   std::string(error.what()));
            }
        }
        std::error_code ignored;
        // The overload with an error code does not throw on file system errors and accepts a path
        // that was never created.
        fs::remove_all(temporary, ignored);
        std::rethrow_exception(failure);
    }
    // Left until the new copy is in place, so a failure above never removes the original.
    trashOriginal();
    co_return MoveResult{MoveResult::Kind::moved, destination};
}

// Clears the item itself and then everything below it; the first flag that cannot be removed ends
// the walk with an exception.
void MoveToApplications::Flow::clearQuarantine(const fs::path& url) {
    const auto clear = [](const fs::path& item) {
        struct stat status {};
        if (::lstat(item.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            return; // Linux keeps no user attributes on links
        if (::lremovexattr(item.c_str(), quarantineAttribute) == 0)
            return;
        // Saved at once, because later calls may overwrite errno.
        const int error = errno;
        // No such attribute, or a file system without user attributes: nothing to clear.
        if (error == ENODATA || error == ENOTSUP)
            return;
        throw MoveToApplicationsError(MoveToApplicationsError::Kind::quarantine,
                                      std::error_code(error ? error : EPERM, std::generic_category()));
    };
    clear(url);
    std::error_code error;
    // The iterator does not follow links to folders by default, so the walk stays inside the
    // bundle. A plain file gives not_a_directory, accepted below because the file itself has been
    // cleared already.
    fs::recursive_directory_iterator items(url, error);
    for (; !error && items != fs::recursive_directory_iterator(); items.increment(error))
        clear(items->path());
    if (error && error != std::errc::not_a_directory)
        throw MoveToApplicationsError(MoveToApplicationsError::Kind::quarantine, error);
}

// Collects the bundle and its nested bundles first, then checks them with the outermost first.
// Whatever the cause, the error is `signature`.
void MoveToApplications::Flow::verifySignature(const fs::path& url) {
    // Every bundle in it carries its own code and is checked as well: an agent or extension
    // without its information or its executable fails the whole copy.
    std::vector<fs::path> bundles{url};
    std::error_code error;
    fs::recursive_directory_iterator items(url, error);
    for (; !error && items != fs::recursive_directory_iterator(); items.increment(error)) {
        std::error_code unread;
        // symlink_status() does not follow links, so a link named like a bundle is not collected.
        if (fs::is_directory(items->symlink_status(unread)) && isNestedBundleName(items->path().filename()))
            bundles.push_back(items->path());
    }
    // An incomplete walk may have missed a nested bundle, so it fails the check.
    if (error)
        throw MoveToApplicationsError(MoveToApplicationsError::Kind::signature);
    for (const fs::path& nested : bundles) {
        try {
            // Called for its exception alone; the returned value is not used.
            designatedRequirement(nested);
        } catch (const std::exception&) {
            throw MoveToApplicationsError(MoveToApplicationsError::Kind::signature);
        }
    }
}

// Covers the installed application and the processes of bundles inside it. All are asked to quit
// first and then share one wait of 5 seconds.
Task<void> MoveToApplications::Flow::quitCopy(const fs::path& destination) {
    const std::string destinationPath = standardized(destination);
    MoveToApplications::Applications running;
    for (auto& application : environment.runningApplications()) {
        // Besides skipping what cannot be compared, this guarantees the value that the check after
        // the wait dereferences.
        if (!application->bundleURL())
            continue;
        const std::string path = standardized(*application->bundleURL());
        if (path == destinationPath || isInside(path, destinationPath))
            running.push_back(application);
    }
    if (running.empty())
        co_return;
    AppLogger::info("Quitting " + std::to_string(running.size()) +
                    " process(es) running from the Marivolt being replaced");
    for (auto& application : running)
        application->terminate();

    const auto anyRunning = [&running] {
        for (const auto& application : running) {
            if (!application->isTerminated())
                return true;
        }
        return false;
    };
    const auto start = clock.now();
    // Looks again every 100 milliseconds, at most about 50 times, and stops as soon as all have
    // ended. Awaiting the sleep leaves the executor free in between.
    while (anyRunning() && clock.now() - start < std::chrono::seconds(5))
        co_await platform::core::sleepFor(std::chrono::milliseconds(100), clock);

    // Comes before any forced end: if the application itself is still open, the move is given up
    // and its helpers are not killed.
    for (const auto& application : running) {
        if (!application->isTerminated() && standardized(*application->bundleURL()) == destinationPath)
            throw MoveToApplicationsError(MoveToApplicationsError::Kind::stillOpen);
    }
    // Only processes of nested bundles can be left here, and these are ended by force.
    for (auto& application : running) {
        if (!application->isTerminated())
            application->forceTerminate();
    }
}

// Acts only on a translocated launch whose original is known and lies outside the Applications
// folders; otherwise it does nothing.
void MoveToApplications::Flow::trashOriginal() {
    if (location.kind() != ApplicationLocation::Kind::translocated || !location.original() ||
        liesInApplicationsFolder(*location.original()))
        return;
    const fs::path original = *location.original();
    struct statvfs volume {};
    // An original on a read-only volume cannot be moved away, and one whose volume cannot be
    // queried is left alone too.
    if (::statvfs(original.c_str(), &volume) != 0 || (volume.f_flag & ST_RDONLY))
        return;
    try {
        trashOf(environment).trashItem(original);
        AppLogger::info("Moved the original Marivolt to the Trash");
    } catch (const std::exception& error) {
        // Not passed on, because the bundle to open is already in place and a leftover original
        // must not turn that into a failed move.
        AppLogger::warning("Couldn't move the original Marivolt to the Trash: " + std::string(error.what()));
    }
}

} // namespace marivolt
