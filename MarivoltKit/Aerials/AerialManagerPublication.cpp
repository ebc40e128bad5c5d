// Publishing a prepared modern catalog update: the media copied beside their destinations, the
// proof that nothing the update was built from moved meanwhile, the catalog and its generation
// marker installed and read back, and the media of aerials no longer staged removed. Every file is
// written and removed relative to its folder's descriptor, never through a planted link.
#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "MarivoltKit/Aerials/AerialManagerLog.hpp"
#include "MarivoltKit/Records/KitResources.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/foundation/Utf8.hpp"

namespace marivolt {

namespace fs = std::filesystem;
using platform::core::Task;
using platform::foundation::Data;
using Installer = ModernAerialFileInstaller;

namespace {

constexpr const char* trustedGenerationError =
    "Could not identify one trusted aerial resource generation in Apple's installed extension";

// Turns a refusal into an invalidManifest error whose text is looked up through KitResources.
// Because it does not return, callers can go on to use a value they have just tested, such as the
// remote URL, without an else branch.
[[noreturn]] void fail(const char* message) {
    throw AerialError::invalidManifest(KitResources::localized(message));
}

// Folds a missing file and an unreadable one into the same empty result. The unchanged checks
// compare such results, so a file that was absent before and is absent now counts as unmoved.
std::optional<Data> readOptional(const fs::path& path) {
    try {
        return platform::foundation::readFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Text made of whitespace alone gives an empty string. For " \tabc\n" the first kept index is 2
// and the last is 4, so the length is 4 - 2 + 1 = 3 and the result is "abc".
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1));
}

// Keeps absence apart from emptiness: no data stays nullopt, while a file holding just a newline
// becomes an empty string, and the two do not compare equal.
std::optional<std::string> trimmedText(const std::optional<Data>& data) {
    if (!data) {
        return std::nullopt;
    }
    return trim(data->view());
}

// The single resource generation of the extension program; read errors pass through.
std::string builtInGeneration() {
    const Data executable = platform::foundation::readFile(AerialManager::systemAerialsExtensionBinaryPath());
    const auto paths = ModernAerialManifestEditor::resourcePaths(executable.view());
    // With no path there is nothing to name, and with two or more there is no rule for choosing,
    // so anything but exactly one is refused. That also makes the dereference of begin() below
    // valid.
    if (paths.size() != 1) {
        fail(trustedGenerationError);
    }
    return *paths.begin();
}

} // namespace

AerialFileAccess AerialManager::fileAccess() {
    return AerialFileAccess();
}

// Collects up to two replacements per definition, a video and a thumbnail named after the aerial's
// id. An empty answer from prepareReplacement adds nothing to the list, so its length cannot be
// used to count definitions.
std::vector<AerialManager::PreparedReplacement>
AerialManager::prepareModernMediaReplacements(const std::vector<CustomAerialDefinition>& definitions) const {
    const AerialFileAccess access = fileAccess();
    std::vector<PreparedReplacement> prepared;
    try {
        for (const auto& definition : definitions) {
            if (auto video = Installer::prepareReplacement(
                    definition.videoURL.path(), modernVideosDirectory() / (definition.marivoltId + ".mov"),
                    true, access)) {
                prepared.push_back(std::move(*video));
            }
            if (auto thumbnail = Installer::prepareReplacement(
                    definition.thumbnailURL.path(),
                    modernThumbnailsDirectory() / (definition.marivoltId + ".png"), false, access)) {
                prepared.push_back(std::move(*thumbnail));
            }
        }
    } catch (...) {
        // The list is lost to the caller once this throws, so what was prepared so far has to be
        // discarded here. If the thumbnail of the second definition fails, that is up to two
        // videos and one thumbnail. The original exception then goes on unchanged.
        Installer::discardTemporaryFiles(prepared, access);
        throw;
    }
    return prepared;
}

// Writes nothing and returns normally only if every applicable check holds. A mismatch throws with
// its own message, so a caller must finish this before it starts replacing files.
Task<void> AerialManager::verifyModernCatalogUnchanged(const ModernManifestUpdate& update) const {
    co_await platform::core::checkCancellation();
    const auto remote = currentRemoteResourceURL();
    // Applies only if a download URL was recorded. The whole URL is compared here, so a change
    // outside the path is caught too, which the path comparison below would let through. A URL
    // that has since vanished also counts as changed.
    if (update.downloadedURL && remote != update.downloadedURL) {
        fail("Apple's aerial download URL changed while Marivolt was preparing media");
    }
    if (!remote || remote->path() != update.expectedSource) {
        fail("Apple's aerial resource URL changed while Marivolt was preparing media; retrying after the "
             "system update settles");
    }
    // The extension program is read only for a rebased update, because the left operand is tested
    // first. An update that was not rebased is not held to the bundled generation at this point.
    if (update.rebased && builtInGeneration() != update.bundledSource) {
        fail("Apple's installed aerial extension changed while Marivolt was preparing media");
    }
    std::optional<std::string> observedSource;
    // Both sides are trimmed before they are compared, so a trailing newline in the marker is no
    // change. A marker that appeared or disappeared is one, since nullopt differs from any text.
    if (update.observedInstalledSource) {
        observedSource = trim(*update.observedInstalledSource);
    }
    if (trimmedText(readOptional(manifestSourcePath())) != observedSource) {
        fail("Apple updated manifest.source while Marivolt was preparing media; retrying with the new "
             "catalog");
    }
    // The catalog is compared byte for byte with what was observed, not by meaning, so even a
    // rewrite with the same entries in another layout stops the update.
    if (readOptional(modernEntriesPath()) != update.observedLocalData) {
        fail("Apple updated entries.json while Marivolt was preparing media; retrying with the new catalog");
    }
}

// Installs the entries first, then the generation marker, then proves both from disk. A throw from
// a later step leaves the new entries in place, so an exception from here does not mean that
// nothing was written.
void AerialManager::commitModernManifestUpdate(const ModernManifestUpdate& update) const {
    const AerialFileAccess access = fileAccess();
    Installer::installBytes(update.data, modernEntriesPath(), 0644, access);

    // The generation is checked once more right before the marker is written, because the marker
    // states which generation the entries belong to. Unlike the earlier check, the bundled
    // generation is compared here whether or not the update was rebased.
    if (update.shouldWriteSource) {
        const auto remote = currentRemoteResourceURL();
        if (!remote || remote->path() != update.expectedSource ||
            builtInGeneration() != update.bundledSource) {
            fail("Apple's aerial generation changed while Marivolt was committing the catalog");
        }
        // A std::string is bytes already; text that is not UTF-8 cannot name a generation.
        if (!platform::foundation::isValidUtf8(update.expectedSource)) {
            fail("Could not encode the expected manifest source");
        }
        Installer::installBytes(Data::fromString(update.expectedSource), manifestSourcePath(), 0644, access);
    }

    // Reads the file back instead of reusing update.data, so the checks below speak of what is on
    // disk.
    const Data written = platform::foundation::readFile(modernEntriesPath());
    const auto summary =
        ModernAerialManifestEditor::summary(written.view(), AerialConstants::customCategoryID);
    if (summary.systemCategoryIDs.empty()) {
        fail("Written manifest has no system categories");
    }
    // This is an equality of sets: a missing id fails, and so does a leftover one that the update
    // meant to drop.
    if (summary.marivoltAssetIDs != update.desiredMarivoltIDs) {
        fail("Written manifest did not contain exactly the desired Marivolt IDs");
    }
    // Runs even when no marker was written in this call, so a marker that was already there must
    // name the expected generation as well.
    const std::string source = trim(platform::foundation::readFile(manifestSourcePath()).view());
    if (source != update.expectedSource) {
        fail("Written manifest source did not match Apple's current resource generation");
    }
    aerial_log::info("Committed modern manifest atomically: rebased=" +
                     std::string(update.rebased ? "true" : "false") + ", source=" + source);
}

// Clears the video and the thumbnail of each id independently. A file that is already gone is
// passed over, and a failed removal is logged instead of thrown, so one stubborn file does not
// keep the rest from being removed.
void AerialManager::cleanupModernAerialFiles(const std::set<std::string>& ids) const {
    const AerialFileAccess access = fileAccess();
    const auto removeOne = [&](const fs::path& path, const char* what) {
        if (!Installer::exists(path, access)) {
            return;
        }
        const std::string name = path.filename().string();
        try {
            Installer::remove(path, access);
            aerial_log::info("Removed modern " + std::string(what) + " file: " + name);
        } catch (const std::exception& error) {
            aerial_log::warning("Could not remove modern " + std::string(what) + " file: " + name);
            aerial_log::warning(error.what());
        }
    };
    for (const auto& id : ids) {
        // The ids come from a catalog on disk: one that is not a plain file name would reach
        // outside the media folders.
        if (!platform::foundation::isSafeIdentifier(id)) {
            aerial_log::warning("Skipping removal of an aerial whose id is not a safe file name: " + id);
            continue;
        }
        removeOne(modernVideosDirectory() / (id + ".mov"), "video");
        removeOne(modernThumbnailsDirectory() / (id + ".png"), "thumbnail");
    }
}

} // namespace marivolt
