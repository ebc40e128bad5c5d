#pragma once

#include "Platform/update/BundleArchive.hpp"
#include "Platform/update/UpdateItem.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace platform::update {

// Installs a verified release archive over an application bundle folder ("Marivolt.app"):
//
// 1. stage(): a staging folder beside the installed bundle (same file system) receives the
//    unpacked archive; the staged bundle's "CFBundleIdentifier" must be the installed one's and its
//    version and build the release's.
// 2. exchange(): the staged and the installed folder swap places in one step
//    (renameat2 RENAME_EXCHANGE), so the bundle's path holds a whole bundle at every moment; the
//    old bundle is kept beside it as ".<name>.previous" until the new one has started.
// 3. removePrevious(), at the new bundle's first start, removes the kept folder.
class BundleInstaller {
public:
    struct Staged {
        std::filesystem::path stagingFolder; // beside the bundle; holds `bundle`
        std::filesystem::path bundle;
    };

    explicit BundleInstaller(std::filesystem::path installedBundle, BundleArchiveLimits limits = {});

    const std::filesystem::path& installedBundle() const { return installed_; }
    // Where the old bundle is kept after an exchange.
    std::filesystem::path previousBundlePath() const;

    // Whether this user may replace the bundle: it belongs to this user, and its folder and the
    // folder holding it are writable. A bundle installed by the system's package manager is not.
    bool canReplaceBundle() const;

    // Throws UpdateError; a failed stage leaves nothing behind.
    Staged stage(const std::filesystem::path& archive, const UpdateItem& item) const;
    // Removes a staging folder that will not be installed.
    static void discard(const Staged& staged);
    // Swaps the staged bundle in; returns where the old one is kept. Throws UpdateError
    // (installFailed) with the installed bundle unchanged.
    std::filesystem::path exchange(const Staged& staged) const;
    // Removes the kept old bundle, when there is one; true when something was removed.
    bool removePrevious() const;

    // The executable of the installed bundle (Contents/MacOS/<CFBundleExecutable>).
    std::optional<std::filesystem::path> executable() const;

private:
    std::filesystem::path installed_;
    BundleArchiveLimits limits_;
};

// "CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleExecutable", ... of a bundle's
// Contents/Info.plist (or a flat bundle's Info.plist); nothing when missing or not a string.
std::optional<std::string> bundleInfoString(const std::filesystem::path& bundle, const std::string& key);

} // namespace platform::update
