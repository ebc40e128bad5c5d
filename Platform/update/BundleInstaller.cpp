/*
 * Replaces an installed bundle by preparing the new one in a hidden sibling folder and then
 * swapping the two directory names. stage() unpacks and checks the new bundle's Info.plist against
 * the installed one and the release item; its result goes either to exchange() or to discard().
 * The kept copy's name is derived from the installed path alone, so a later process can find it
 * through removePrevious() without stored state. The object holds just the path and the limits;
 * everything else is read from disk at each call.
 */
#include "Platform/update/BundleInstaller.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/update/UpdateError.hpp"
#include "Platform/update/UpdateStrings.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::update {

namespace fs = std::filesystem;

// The first plist that exists decides: if Contents/Info.plist is there but lacks the key or cannot
// be parsed, the flat Info.plist is not tried. Parse and read errors also become "nothing", so
// callers cannot tell them from a missing key.
std::optional<std::string> bundleInfoString(const fs::path& bundle, const std::string& key) {
    for (const auto& file : {bundle / "Contents/Info.plist", bundle / "Info.plist"}) {
        std::error_code error;
        if (!fs::is_regular_file(file, error))
            continue;
        try {
            auto plist = foundation::readPropertyList(foundation::readFile(file, 4 * 1024 * 1024));
            const auto* value = plist.find(key);
            if (value && value->string())
                return *value->string();
            return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

BundleInstaller::BundleInstaller(fs::path installedBundle, BundleArchiveLimits limits)
    : installed_(std::move(installedBundle)), limits_(limits) {
    // Strips trailing slashes: "/apps/Foo.app/" has no filename and becomes "/apps/Foo.app". The
    // sibling names below are built from filename(), which would otherwise be empty.
    while (!installed_.empty() && !installed_.has_filename())
        installed_ = installed_.parent_path();
}

fs::path BundleInstaller::previousBundlePath() const {
    // "/apps/Foo.app" gives "/apps/.Foo.app.previous", in the same folder, so that moving the old
    // bundle there is a plain rename.
    return installed_.parent_path() / ("." + installed_.filename().string() + ".previous");
}

bool BundleInstaller::canReplaceBundle() const {
    // A bundle the package manager installed belongs to another user (root) and sits in a
    // folder this user cannot write; the ownership also holds for a user who could write it
    // anyway (root).
    struct stat status {};
    if (::stat(installed_.c_str(), &status) != 0 || status.st_uid != ::geteuid())
        return false;
    // The parent must be writable to create and rename entries in it; the bundle folder itself
    // too, since moving a directory to another parent updates its ".." entry.
    return ::access(installed_.c_str(), W_OK) == 0 && ::access(installed_.parent_path().c_str(), W_OK) == 0;
}

BundleInstaller::Staged BundleInstaller::stage(const fs::path& archive, const UpdateItem& item) const {
    if (!canReplaceBundle())
        throw UpdateError(UpdateError::Kind::notWritable,
                          strings::notWritable(installed_.parent_path().string()));
    std::string pattern =
        (installed_.parent_path() / ("." + installed_.filename().string() + ".staging-XXXXXX"));
    // mkdtemp replaces the X's inside `pattern`, which afterwards holds the real folder name, and
    // creates the folder for this user only.
    if (!::mkdtemp(pattern.data()))
        throw UpdateError(UpdateError::Kind::installFailed, strings::installFailed(std::strerror(errno)));
    // Filled in before the try block, so that the handler can remove the folder even when
    // unpacking throws and `bundle` is still empty.
    Staged staged{pattern, {}};
    try {
        staged.bundle = unpackBundleArchive(archive, staged.stagingFolder, limits_);
        auto identifier = bundleInfoString(staged.bundle, "CFBundleIdentifier").value_or("");
        auto expected = bundleInfoString(installed_, "CFBundleIdentifier").value_or("");
        // An installed bundle without an identifier is refused explicitly; otherwise two missing
        // identifiers would compare equal as "".
        if (expected.empty() || identifier != expected)
            throw UpdateError(UpdateError::Kind::bundleMismatch,
                              strings::bundleMismatch("identifier", identifier, expected));
        auto version = bundleInfoString(staged.bundle, "CFBundleShortVersionString").value_or("");
        // Compared as text, not as version numbers: "1.2" does not match "1.2.0".
        if (version != item.displayVersionString)
            throw UpdateError(UpdateError::Kind::bundleMismatch,
                              strings::bundleMismatch("version", version, item.displayVersionString));
        auto build = bundleInfoString(staged.bundle, "CFBundleVersion").value_or("");
        if (build != item.versionString)
            throw UpdateError(UpdateError::Kind::bundleMismatch,
                              strings::bundleMismatch("build", build, item.versionString));
        auto executable = bundleInfoString(staged.bundle, "CFBundleExecutable");
        // No slash is allowed, so the name stays directly in Contents/MacOS. An empty name leads
        // to the folder itself, which is not a regular file, and is refused as well.
        if (!executable || executable->find('/') != std::string::npos ||
            !fs::is_regular_file(staged.bundle / "Contents/MacOS" / *executable))
            throw UpdateError(
                UpdateError::Kind::bundleMismatch,
                strings::bundleMismatch("executable", executable.value_or(""), "Contents/MacOS/<name>"));
    } catch (...) {
        discard(staged);
        throw;
    }
    return staged;
}

void BundleInstaller::discard(const Staged& staged) {
    // Errors are dropped so that cleaning up never hides the exception that stage() or exchange()
    // is reporting.
    std::error_code ignored;
    fs::remove_all(staged.stagingFolder, ignored);
}

fs::path BundleInstaller::exchange(const Staged& staged) const {
    auto previous = previousBundlePath();
    std::error_code error;
    // A kept bundle of an earlier update that never started: it is replaced.
    fs::remove_all(previous, error);
    // The exchange needs both paths to exist on one file system, which is why staging happens
    // beside the bundle.
    if (::renameat2(AT_FDCWD, staged.bundle.c_str(), AT_FDCWD, installed_.c_str(), RENAME_EXCHANGE) != 0) {
        // The text is taken before discard(), whose file calls may overwrite errno. The staging
        // folder is gone after this failure, so another attempt has to start from stage().
        auto reason = std::string(std::strerror(errno));
        discard(staged);
        throw UpdateError(UpdateError::Kind::installFailed, strings::installFailed(reason));
    }
    // The staged path now holds the old bundle: it moves beside the new one.
    if (::renameat2(AT_FDCWD, staged.bundle.c_str(), AT_FDCWD, previous.c_str(), RENAME_NOREPLACE) != 0)
        return staged.bundle; // kept in the staging folder; removePrevious does not know it
    // Removes the folder only if it is empty, as it should be once the old bundle has moved out.
    fs::remove(staged.stagingFolder, error);
    return previous;
}

bool BundleInstaller::removePrevious() const {
    std::error_code error;
    auto previous = previousBundlePath();
    // symlink_status looks at the entry itself, so even a dangling link under this name counts as
    // present.
    if (!fs::exists(fs::symlink_status(previous, error)))
        return false;
    // On failure remove_all returns the largest unsigned value, which is also > 0, so `error` has
    // to be checked too.
    return fs::remove_all(previous, error) > 0 && !error;
}

// Reads the plist at the time of the call, so after exchange() it names the new bundle's
// executable. Whether that file exists is not checked here.
std::optional<fs::path> BundleInstaller::executable() const {
    auto name = bundleInfoString(installed_, "CFBundleExecutable");
    if (!name || name->empty() || name->find('/') != std::string::npos)
        return std::nullopt;
    return installed_ / "Contents/MacOS" / *name;
}

} // namespace platform::update
