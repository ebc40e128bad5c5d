#pragma once

// The content of the browse screen's filter popover: the sort order and the five filters, one
// section each ("Sort By", "Category", "Color", "Motion", "Resolution", "Format"), every choice a
// chip. It keeps no state: each click writes the new selection through the section's binding and
// then tells the section's callback the whole new value (the one sort option, or the whole set).
// A filter section shows "Clear" while its set is not empty. 348 points wide; chip rows wrap.

#include "Marivolt/Browse/BrowseSortOption.hpp"
#include "Marivolt/Browse/FilterColor.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <set>
#include <string>

namespace marivolt {

struct FilterPopoverView : platform::declarative::View<FilterPopoverView> {
    using Categories = RawValueSet<MarivoltCategory>;
    using Resolutions = RawValueSet<MarivoltResolution>;
    using Formats = RawValueSet<MarivoltFormat>;
    using Colors = RawValueSet<FilterColor>;
    using MotionLevels = std::set<MotionLevel>;
    template <class T> using Binding = platform::declarative::Binding<T>;
    template <class T> using Callback = std::function<void(const T&)>;

    static constexpr double width = 348;

    Binding<Categories> selectedCategories;
    Binding<Resolutions> selectedResolutions;
    Binding<Formats> selectedFormats;
    Binding<Colors> selectedColors;
    Binding<MotionLevels> selectedMotionLevels;
    Binding<BrowseSortOption> sortOption = Binding<BrowseSortOption>::constant(BrowseSortOption::mostRecent);
    Callback<Categories> onCategoriesChange;
    Callback<Resolutions> onResolutionsChange;
    Callback<Formats> onFormatsChange;
    Callback<Colors> onColorsChange;
    Callback<MotionLevels> onMotionLevelsChange;
    Callback<BrowseSortOption> onSortChange;

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
