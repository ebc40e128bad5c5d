// The replay of the profile changes the outbox holds for one identity, and the pending state the
// preferences still hold from the time before the outbox (which has no owner).

#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Library/Marivolt.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <filesystem>
#include <system_error>

namespace marivolt {

namespace core = platform::core;
namespace fs = std::filesystem;
using pelwarn::AppLogger;

namespace {

constexpr const char* kSourceFile = "Services";
constexpr const char* kSyncFunction = "syncPendingProfileChanges(for:)";
constexpr const char* kQuarantineFunction = "quarantineLegacyPendingProfileState()";

void syncInfo(const std::string& message) {
    AppLogger::info(message, kSourceFile, kSyncFunction, __LINE__);
}

void syncWarning(const std::string& message) {
    AppLogger::warning(message, kSourceFile, kSyncFunction, __LINE__);
}

std::string reason(std::exception_ptr error) {
    return CloudKitError::describe(error);
}

// Anything at the path, links followed; a path that cannot be examined counts as absent.
bool existsAt(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The wallpaper's library entry, or the store's error when the lookup fails.
struct Lookup {
    std::shared_ptr<Marivolt> entry;
    std::exception_ptr error;
};

Lookup lookUp(const Library& library, const std::string& id) {
    Lookup result;
    try {
        result.entry = library.fetchMarivolt(id);
    } catch (...) {
        result.error = std::current_exception();
    }
    return result;
}

} // namespace

bool AppServices::hasAssetAndThumbnail(const std::string& id, Marivolt& marivolt) const {
    const Library& library = *managers_.library;
    const std::string identifier = marivolt.identifier().value_or(std::string());
    const std::string type = marivolt.type().value_or(std::string());
    fs::path asset;
    if (!type.empty() && !MarivoltType::fromRawValue(type).isVideo()) {
        // A scene (or a kind this build does not know): its installed package folder.
        asset = library.sceneInstaller().packageDirectory(identifier, marivolt.version());
    } else {
        asset = fs::path(library.assetsUrl().path()) / Library::fileName(identifier, ".mov");
    }
    return existsAt(asset) && existsAt(library.thumbnailURL(id).path());
}

core::Task<void> AppServices::syncPendingProfileChanges(UserProfileIdentity identity) {
    auto& profileManager = *managers_.profileManager;
    auto& outbox = *managers_.profileSyncOutbox;
    const Library& library = *managers_.library;

    std::optional<UserProfileIdentity> confirmed;
    try {
        confirmed = co_await profileManager.refreshProfile();
    } catch (...) {
        // No confirmed user: nothing is written and nothing is said; the next bootstrap retries.
    }
    if (!confirmed || *confirmed != identity)
        co_return;

    // Changes queued while the replay runs wait for the next one.
    const ProfileSyncOutbox::PendingChanges pending = outbox.pendingChanges(identity);

    for (const auto& [id, state] : pending.favoriteStates) {
        std::exception_ptr failure;
        try {
            co_await profileManager.setFavorite(id, state);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            syncWarning("Failed to sync pending favorite state for Marivolt " + id + ": " + reason(failure));
        else
            syncInfo("Synced pending favorite state for Marivolt " + id);
    }

    for (const auto& id : pending.libraryAdditions) {
        const Lookup found = lookUp(library, id);
        if (found.error) {
            syncWarning("Deferred pending Marivolt " + id +
                        " addition because the local library could not be read: " + reason(found.error));
            continue;
        }
        if (!found.entry || !hasAssetAndThumbnail(id, *found.entry)) {
            // Gone from the library, or without its content: nothing to add to the profile.
            outbox.completeLibraryAddition(id, identity);
            continue;
        }
        std::exception_ptr failure;
        try {
            co_await profileManager.addLibraryItem(id, identity);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            syncWarning("Failed to sync pending Marivolt " + id + " addition: " + reason(failure));
        } else {
            outbox.completeLibraryAddition(id, identity);
            syncInfo("Synced pending Marivolt " + id + " addition to CloudKit profile");
        }
    }

    for (const auto& id : pending.libraryRemovals) {
        const Lookup found = lookUp(library, id);
        if (found.error) {
            syncWarning("Deferred pending Marivolt " + id +
                        " removal because the local library could not be read: " + reason(found.error));
            continue;
        }
        if (found.entry) {
            // In the library again: the profile keeps it.
            outbox.completeLibraryRemoval(id, identity);
            continue;
        }
        std::exception_ptr failure;
        try {
            co_await profileManager.removeLibraryItem(id, identity);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            syncWarning("Failed to sync pending Marivolt " + id + " removal: " + reason(failure));
        } else {
            outbox.completeLibraryRemoval(id, identity);
            syncInfo("Synced pending Marivolt " + id + " removal to CloudKit profile");
        }
    }

    if (pending.interests) {
        const std::vector<std::string>& names = *pending.interests;
        const Interests chosen = ProfileManager::interests(names);
        std::exception_ptr failure;
        try {
            co_await profileManager.setInterests(chosen, identity);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            syncWarning("Failed to sync pending interests: " + reason(failure));
        } else {
            outbox.completeInterests(names, identity);
            if (!preferences_->pendingInterestsSync().get())
                preferences_->interests().set(RawValueSet<MarivoltInterest>(chosen.begin(), chosen.end()));
            syncInfo("Synced pending interests to CloudKit profile");
        }
    }

    // A local choice no owner has taken over yet stays the one shown.
    if (preferences_->pendingInterestsSync().get())
        profileManager.publishInterests(storedInterests());
}

void AppServices::quarantineLegacyPendingProfileState() {
    if (!preferences_->pendingProfileLibraryRemovalIds().get().empty()) {
        AppLogger::info("Quarantined legacy profile removals with no iCloud owner", kSourceFile,
                        kQuarantineFunction, __LINE__);
    }
    if (preferences_->pendingInterestsSync().get()) {
        managers_.profileManager->publishInterests(storedInterests());
        AppLogger::info("Kept legacy pending interests as device-local state", kSourceFile,
                        kQuarantineFunction, __LINE__);
    }
}

} // namespace marivolt
