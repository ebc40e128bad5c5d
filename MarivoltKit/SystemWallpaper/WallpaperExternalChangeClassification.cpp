// The classification of outside changes to the store, as ordered rules.
#include "MarivoltKit/SystemWallpaper/WallpaperExternalChangeClassification.hpp"

#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"

namespace marivolt {

using Classification = WallpaperExternalChangeClassification;

// Decides who changed the wallpaper store by running a snapshot through ordered rules, where the
// first that applies gives the verdict and its reason. The order carries meaning: later rules rely
// on earlier ones having excluded a matching, unreadable, default-shaped or foreign store. Clear
// evidence comes first, and the timing of the last write and an earlier repair settle what
// remains. The verdict depends on the arguments alone, while classifyExternalChange supplies a
// fresh snapshot.
Classification WallpaperManager::classify(const WallpaperConfigurationSnapshot& snapshot,
                                          const ScreenWallpapers& screenWallpapers,
                                          const std::set<std::string>& knownMarivoltIDs,
                                          const std::set<std::string>& validManifestIDs, bool playbackActive,
                                          bool lockScreenEnabled, bool recentWrite, bool repairAttempted) {
    static const std::string ambiguousUserChange =
        "Ambiguous external wallpaper change repeated or occurred outside a Marivolt write window";
    // With no wallpapers wanted there is nothing the store could deviate from, so even an
    // unreadable one is as expected.
    if (screenWallpapers.empty() || snapshotMatches(snapshot, screenWallpapers)) {
        return Classification::expectedState();
    }
    if (!playbackActive || !lockScreenEnabled) {
        return Classification::likelyUserIntent("Marivolt playback or Lock Screen Support is inactive");
    }
    if (snapshot.unreadable) {
        // Must precede the rules on content, because the sets of an unreadable snapshot are empty
        // and say nothing about the store.
        return recentWrite ? Classification::likelySystemRewrite(
                                 "Index.plist became unreadable shortly after a Marivolt write")
                           : Classification::likelyUserIntent(
                                 "Index.plist is unreadable outside a recent Marivolt write window");
    }
    if (snapshot.isEmptyDefaultShape()) {
        return Classification::likelySystemRewrite("Index.plist reverted to an empty/default shape");
    }
    // One foreign provider anywhere in the scanned parts is enough, even if aerials are still
    // selected elsewhere.
    if (!snapshot.nonMarivoltProviders.empty()) {
        std::string providers;
        for (const auto& provider : snapshot.nonMarivoltProviders) {
            providers += (providers.empty() ? "" : ", ") + provider;
        }
        return Classification::likelyUserIntent("Wallpaper provider changed outside Marivolt: " + providers);
    }
    const std::set<std::string> all = snapshot.allAerialIDs();
    // An empty manifest set skips the rule; otherwise each referenced aerial would count as
    // absent. With A and B referenced and only B in the manifest, the reason names A.
    if (!validManifestIDs.empty()) {
        std::set<std::string> absent;
        for (const auto& id : all) {
            if (validManifestIDs.count(id) == 0) {
                absent.insert(id);
            }
        }
        if (!absent.empty()) {
            return Classification::likelySystemRewrite(
                "Index.plist references aerial IDs absent from active manifest: " + idList(absent));
        }
    }
    if (!knownMarivoltIDs.empty()) {
        bool referencesOwn = false;
        for (const auto& id : knownMarivoltIDs) {
            referencesOwn = referencesOwn || all.count(id) != 0;
        }
        if (referencesOwn) {
            // The same finding reads differently after a repair: the first time it counts as a
            // system rewrite, but once a repair was attempted it is taken as the user's wish.
            return repairAttempted
                       ? Classification::likelyUserIntent(
                             "Index.plist changed away from Marivolt's desired asset after one repair")
                       : Classification::likelySystemRewrite(
                             "Index.plist references stale Marivolt asset IDs");
        }
        return recentWrite
                   ? Classification::likelySystemRewrite(
                         "Marivolt assets are staged but Index.plist stopped referencing them after a "
                         "recent write")
                   : Classification::likelyUserIntent(ambiguousUserChange);
    }
    // Reached only when no own identifiers are known, so timing alone decides, and an attempted
    // repair rules out the system verdict.
    if (recentWrite && !repairAttempted) {
        return Classification::likelySystemRewrite(
            "Ambiguous wallpaper rewrite occurred shortly after a Marivolt write");
    }
    return Classification::likelyUserIntent(ambiguousUserChange);
}

// Reads the store on each call, so the verdict reflects the file at that moment. A missing store
// reaches the rules as an unreadable snapshot.
Classification WallpaperManager::classifyExternalChange(const ScreenWallpapers& screenWallpapers,
                                                        const std::set<std::string>& knownMarivoltIDs,
                                                        const std::set<std::string>& validManifestIDs,
                                                        bool playbackActive, bool lockScreenEnabled,
                                                        bool recentWrite, bool repairAttempted) {
    return classify(configurationSnapshot(), screenWallpapers, knownMarivoltIDs, validManifestIDs,
                    playbackActive, lockScreenEnabled, recentWrite, repairAttempted);
}

} // namespace marivolt
