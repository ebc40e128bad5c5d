// The values the kit's services and value types start with when they are made without them, read
// from the owners themselves in one table.

#include "HeldProfileStore.hpp"

#include "MarivoltKit/Catalog/CatalogMediaCache.hpp"
#include "MarivoltKit/Catalog/CatalogTrendingService.hpp"
#include "MarivoltKit/Catalog/MarivoltCatalogItem.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Packages/PackageValidator.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Profile/ProfileSyncOutbox.hpp"
#include "MarivoltKit/Scenes/SceneAudioSpectrum.hpp"
#include "MarivoltKit/Shared/MarivoltDraft.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperFileMonitor.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperPath.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <sstream>

using namespace marivolt;
namespace cloud = platform::cloud;
namespace core = platform::core;
namespace foundation = platform::foundation;

namespace {

// One row: the owner, its field or parameter, the starting value as text, and the value the
// owner holds when made without it, as text.
struct Row {
    // Empty when the row belongs to the same owner as the row above it.
    std::string owner;
    std::string field;
    std::string expected;
    // Called only when the loop reaches the row. Closures that capture by reference need the
    // objects under test to outlive the table.
    std::function<std::string()> actual;
};

// Uses the stream's default format of six significant digits, so 0.15 prints as "0.15" and a
// floating-point 604800 as "604800". A floating-point value of a million would print in exponent
// form, so expected texts must follow that format.
template <class T> std::string text(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
std::string absentOr(bool present) {
    return present ? "present" : "absent";
}
// A failing row shows how much was there: a count of 3 reads "3 entries" against the expected
// "empty".
std::string emptyOr(std::size_t count) {
    return count == 0 ? "empty" : text(count) + " entries";
}

// Makes each owner without passing the values in question, then compares what it holds with the
// table as text. A deliberate change of a starting value needs its row changed too.
TEST(KitStartingValues, EveryOwnerStartsWithItsValues) {
    // The shared cloud manager's container lives in a folder of the test.
    foundation::TemporaryDirectory folder{"kit-starting-values"};
    cloud::ContainerSettings settings;
    settings.folder = folder.path();
    // The settings go in before the shared container is reset and before anything below touches
    // the shared manager, so that the next container is made with the test's folder.
    cloud::Container::setDefaultSettings(settings);
    cloud::Container::resetShared();

    const MarivoltPackageValidator::Limits limits;
    const CatalogTrendingService trending;
    const LiveUserProfileCloudStore liveStore;
    auto mediaCache = CatalogMediaCache::make();
    const MarivoltCatalogRecordCache recordCache;
    const SceneAudioSpectrum spectrum(48000);
    foundation::UserDefaults defaults("com.pelwarn.marivolt.tests", folder.path() / "outbox.plist");
    // The store has no live store behind it and no load is started, so the ProfileManager rows
    // read the state left by construction alone.
    ProfileManager profileManager(std::make_shared<profiletest::HeldProfileStore>(),
                                  std::make_shared<ProfileSyncOutbox>(defaults), false);
    const ProfileSyncOutbox::PendingChanges pending;
    const MarivoltDraft draft;
    const WallpaperPathInputs pathInputs;
    // The callback does nothing because only the queue label is read; the monitor is stopped at
    // the end of the test.
    auto monitor = WallpaperFileMonitor::make(core::MainExecutor::shared().shared_from_this(), 0.5, [] {});

    // Copies the limit when the table is built and widens it to 64 bits, so every limit prints as
    // a plain integer whatever its own integer type.
    auto number = [](std::int64_t value) { return [value] { return text(value); }; };
    const std::vector<Row> rows = {
        {"MarivoltPackageValidator.Limits", "maxManifestBytes", "1048576", number(limits.maxManifestBytes)},
        {"", "maxPackageBytes", "536870912", number(limits.maxPackageBytes)},
        {"", "maxFiles", "2048", number(limits.maxFiles)},
        {"", "maxDirectories", "256", number(limits.maxDirectories)},
        {"", "maxDepth", "16", number(limits.maxDepth)},
        {"", "maxPathLength", "512", number(limits.maxPathLength)},
        {"", "maxImageBytes", "33554432", number(limits.maxImageBytes)},
        {"", "maxImageDimension", "8192", number(limits.maxImageDimension)},
        {"", "maxImagePixels", "16000000", number(limits.maxImagePixels)},
        {"", "maxSettings", "32", number(limits.maxSettings)},
        {"", "maxJSONDepth", "64", number(limits.maxJSONDepth)},
        {"", "maxIssues", "50", number(limits.maxIssues)},
        {"CatalogTrendingService", "rollingWindow", "604800", [&] { return text(trending.rollingWindow); }},
        {"", "absoluteGrowthWeight", "0.15", [&] { return text(trending.absoluteGrowthWeight); }},
        {"", "accelerationWeight", "0.45", [&] { return text(trending.accelerationWeight); }},
        {"", "freshnessWeight", "0.4", [&] { return text(trending.freshnessWeight); }},
        {"", "freshnessBaselineStabilizer", "25", [&] { return text(trending.freshnessBaselineStabilizer); }},
        {"", "freshnessBaselineExponent", "0.55", [&] { return text(trending.freshnessBaselineExponent); }},
        {"", "database", "the shared manager's public database",
         [&] {
             // Compares addresses, so an equal but separate database would fail the row.
             return &trending.database() == &CloudKitManager::shared().database()
                        ? "the shared manager's public database"
                        : "another database";
         }},
        {"LiveUserProfileCloudStore", "CloudKit manager", "the shared manager",
         [&] {
             return &liveStore.manager() == &CloudKitManager::shared() ? "the shared manager" : "another";
         }},
        {"CatalogMediaCache", "requests", "empty",
         [&] {
             // The count comes from a task, which runs on the thread pool while this thread waits.
             // After five seconds without a result the row reads "no answer", which differs from
             // "empty" and fails.
             auto count = core::spawn(core::ThreadPool::shared(), mediaCache->inFlightCount());
             if (!count.wait(std::chrono::seconds(5)))
                 return std::string("no answer");
             return emptyOr(count.result());
         }},
        {"MarivoltCatalogRecordCache", "records", "empty",
         [&] { return emptyOr(recordCache.records.size()); }},
        {"SceneAudioSpectrum", "smoothed band values", "132 zeros",
         [&] {
             // One text checks both length and content. An empty frame would pass all_of, but it
             // would read "0 zeros" and still differ from "132 zeros".
             const auto& frame = spectrum.smoothed();
             const bool zeros = std::all_of(frame.begin(), frame.end(), [](float v) { return v == 0.0f; });
             return text(frame.size()) + (zeros ? " zeros" : " values, not all zero");
         }},
        {"ProfileManager", "cachedProfile", "absent",
         [&] { return absentOr(profileManager.cachedProfile().has_value()); }},
        {"", "activeIdentity", "absent",
         [&] { return absentOr(profileManager.activeIdentity().has_value()); }},
        {"", "identityLookup", "absent",
         [&] { return absentOr(profileManager.identityLookup().has_value()); }},
        {"ProfileSyncOutbox.PendingChanges", "favoriteStates", "empty",
         [&] { return emptyOr(pending.favoriteStates.size()); }},
        {"MarivoltDraft", "category", "absent", [&] { return absentOr(draft.category.has_value()); }},
        {"", "thumbnail", "absent", [&] { return absentOr(draft.thumbnail.has_value()); }},
        {"WallpaperPathInputs", "rememberedFallback", "absent",
         [&] { return absentOr(pathInputs.rememberedFallback.has_value()); }},
        {"WallpaperFileMonitor", "queue label", "com.pelwarn.marivolt.wallpaper-file-monitor",
         [&] { return monitor->queueLabelInUse(); }},
    };
    // Carries the last named owner forward, so a failure in a row with an empty owner is still
    // reported under its owner, for example "CatalogTrendingService freshnessWeight".
    std::string owner;
    for (const auto& row : rows) {
        if (!row.owner.empty())
            owner = row.owner;
        // EXPECT rather than ASSERT, so one wrong value does not hide the rows after it.
        EXPECT_EQ(row.actual(), row.expected) << owner << " " << row.field;
    }

    // The monitor is stopped first and the main executor then runs what is still queued, while the
    // locals are alive. The shared container is dropped before the folder, which was declared
    // first and so is destroyed last.
    monitor->stop();
    core::MainExecutor::shared().runUntilIdle();
    cloud::Container::resetShared();
    cloud::Container::setDefaultSettings({});
}

} // namespace
