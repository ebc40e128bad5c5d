#pragma once

// The main application's own preference keys, in its standard defaults. The settings it shares
// with the agent are SharedSettings' keys in the application-group suite.

#include "Marivolt/Browse/BrowseSortOption.hpp"
#include "Marivolt/Browse/FilterColor.hpp"
#include "Marivolt/LibraryScreen/LibrarySection.hpp"
#include "Marivolt/Model/PreferenceKey.hpp"
#include "MarivoltKit/Records/MarivoltCategory.hpp"
#include "MarivoltKit/Records/MarivoltInterest.hpp"
#include "MarivoltKit/Records/MarivoltResolution.hpp"
#include "MarivoltKit/Shared/SharedVocabularies.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace marivolt {

// Orders values by their raw value text, for sets of the vocabularies.
template <class T> struct RawValueOrder {
    bool operator()(const T& a, const T& b) const { return a.rawValue() < b.rawValue(); }
};
template <class T> using RawValueSet = std::set<T, RawValueOrder<T>>;

template <> struct PreferenceCoding<MarivoltInterest> : RawValueTextPreferenceCoding<MarivoltInterest> {};
template <> struct PreferenceCoding<MarivoltCategory> : RawValueTextPreferenceCoding<MarivoltCategory> {};
template <> struct PreferenceCoding<MarivoltResolution> : RawValueTextPreferenceCoding<MarivoltResolution> {};
template <> struct PreferenceCoding<MarivoltFormat> : RawValueTextPreferenceCoding<MarivoltFormat> {};
template <> struct PreferenceCoding<FilterColor> : RawValueTextPreferenceCoding<FilterColor> {};

template <> struct PreferenceCoding<MotionLevel> {
    static std::optional<platform::foundation::PropertyList> encode(MotionLevel level) {
        return platform::foundation::PropertyList(std::string(motion_level::rawValue(level)));
    }
    static std::optional<MotionLevel> decode(const platform::foundation::PropertyList& stored) {
        const auto* text = stored.string();
        return text ? motion_level::fromRawValue(*text) : std::nullopt;
    }
};

template <> struct PreferenceCoding<LibrarySection> {
    static std::optional<platform::foundation::PropertyList> encode(LibrarySection section) {
        return platform::foundation::PropertyList(std::string(library_section::rawValue(section)));
    }
    static std::optional<LibrarySection> decode(const platform::foundation::PropertyList& stored) {
        const auto* text = stored.string();
        return text ? library_section::fromRawValue(*text) : std::nullopt;
    }
};

// The sort option is kept as the JSON text of its raw value, quotation marks included.
template <> struct PreferenceCoding<BrowseSortOption> {
    static std::optional<platform::foundation::PropertyList> encode(const BrowseSortOption& option);
    static std::optional<BrowseSortOption> decode(const platform::foundation::PropertyList& stored);
};

// A rectangle is kept as the JSON text [[x, y], [width, height]].
template <> struct PreferenceCoding<platform::graphics::Rect> {
    static std::optional<platform::foundation::PropertyList> encode(const platform::graphics::Rect& rect);
    static std::optional<platform::graphics::Rect> decode(const platform::foundation::PropertyList& stored);
};

class AppPreferences {
public:
    using UserDefaults = platform::foundation::UserDefaults;
    using Rect = platform::graphics::Rect;
    using StringSet = std::set<std::string>;
    using StringMap = std::map<std::string, std::string>;

    // The keys over the application's standard defaults, made on first use.
    static AppPreferences& shared();
    // The keys over another suite (tests).
    explicit AppPreferences(UserDefaults suite);

#define MARIVOLT_APP_PREFERENCE(Type, name) MARIVOLT_PREFERENCE_KEY_MEMBER(Type, name)

    // The main window's frame when it was last closed; no entry for none.
    MARIVOLT_APP_PREFERENCE(std::optional<Rect>, lastWindowFrame)
    MARIVOLT_APP_PREFERENCE(std::int64_t, onboardingCompleted)
    // Whether the iPhone-interest question was ever reported as shown (the onboarding manager
    // keeps it beside the completion level).
    MARIVOLT_APP_PREFERENCE(bool, iPhoneInterestShownRecorded)
    MARIVOLT_APP_PREFERENCE(RawValueSet<MarivoltInterest>, interests)
    MARIVOLT_APP_PREFERENCE(bool, pendingInterestsSync)
    MARIVOLT_APP_PREFERENCE(RawValueSet<MarivoltCategory>, browseSelectedCategories)
    MARIVOLT_APP_PREFERENCE(RawValueSet<MarivoltResolution>, browseSelectedResolutions)
    MARIVOLT_APP_PREFERENCE(RawValueSet<MarivoltFormat>, browseSelectedFormats)
    MARIVOLT_APP_PREFERENCE(RawValueSet<FilterColor>, browseSelectedColors)
    MARIVOLT_APP_PREFERENCE(std::set<MotionLevel>, browseSelectedMotionLevels)
    MARIVOLT_APP_PREFERENCE(BrowseSortOption, browseSortOption)
    MARIVOLT_APP_PREFERENCE(std::int64_t, profilePoints)
    MARIVOLT_APP_PREFERENCE(bool, enableTagBlocking)
    MARIVOLT_APP_PREFERENCE(StringSet, blockedTags)
    MARIVOLT_APP_PREFERENCE(LibrarySection, librarySelectedSection)
    // The selected item identifier of each library section, keyed by the section's raw value.
    MARIVOLT_APP_PREFERENCE(StringMap, librarySelectedItemIdsBySection)
    MARIVOLT_APP_PREFERENCE(StringSet, removedDefaultMarivoltIds)
    MARIVOLT_APP_PREFERENCE(StringSet, pendingProfileLibraryRemovalIds)
    // Whether the main window shows its sidebar column.
    MARIVOLT_APP_PREFERENCE(bool, showSidebar)

#undef MARIVOLT_APP_PREFERENCE

private:
    static std::optional<Rect> lastWindowFrameDefault() {
        return std::nullopt;
    }
    static std::int64_t onboardingCompletedDefault() {
        return 0;
    }
    static bool iPhoneInterestShownRecordedDefault() {
        return false;
    }
    static RawValueSet<MarivoltInterest> interestsDefault() {
        return {};
    }
    static bool pendingInterestsSyncDefault() {
        return false;
    }
    static RawValueSet<MarivoltCategory> browseSelectedCategoriesDefault() {
        return {};
    }
    static RawValueSet<MarivoltResolution> browseSelectedResolutionsDefault() {
        return {};
    }
    static RawValueSet<MarivoltFormat> browseSelectedFormatsDefault() {
        return {};
    }
    static RawValueSet<FilterColor> browseSelectedColorsDefault() {
        return {};
    }
    static std::set<MotionLevel> browseSelectedMotionLevelsDefault() {
        return {};
    }
    static BrowseSortOption browseSortOptionDefault() {
        return BrowseSortOption::mostRecent;
    }
    static std::int64_t profilePointsDefault() {
        return 0;
    }
    static bool enableTagBlockingDefault() {
        return false;
    }
    static StringSet blockedTagsDefault() {
        return {"anime girl"};
    }
    static LibrarySection librarySelectedSectionDefault() {
        return LibrarySection::all;
    }
    static StringMap librarySelectedItemIdsBySectionDefault() {
        return {};
    }
    static StringSet removedDefaultMarivoltIdsDefault() {
        return {};
    }
    static StringSet pendingProfileLibraryRemovalIdsDefault() {
        return {};
    }
    static bool showSidebarDefault() {
        return true;
    }

    UserDefaults suite_;
};

} // namespace marivolt
