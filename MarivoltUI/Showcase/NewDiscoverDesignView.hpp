#pragma once

// A self-contained design of the Discover page over built-in sample content: the page title with
// a row of featured cards, the collections, two plain shelves and an atmospheric one, and a
// closing shelf of new wallpapers, on the atmosphere's base colour under a faint diagonal tint.
// It loads, records and plays nothing, and its buttons do nothing; the developer's "Components"
// window shows it. The card scale follows the page's width: width / 900 held to 0.8 ... 1.1
// (the hero row to 0.8 ... 1.25); the page lays out at 720 x 760 at least.

#include "MarivoltUI/Showcase/NewDiscoverModel.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <vector>

namespace marivolt {

struct NewDiscoverDesignView : platform::declarative::View<NewDiscoverDesignView> {
    static constexpr double minimumWidth = 720;
    static constexpr double minimumHeight = 760;

    std::vector<NewDiscoverCard> heroItems;
    std::vector<NewDiscoverCollection> collections;
    std::vector<NewDiscoverBlock> blocks;
    NewDiscoverSection utilitySection;

    // The process's sample content (built on first use; the same records in every instance).
    NewDiscoverDesignView();
    platform::declarative::AnyView body() const;
    bool operator==(const NewDiscoverDesignView&) const = default;

    // The card scale of the rows at a page width, and the hero row's.
    static double cardScale(double width);
    static double heroCardScale(double width);
};

} // namespace marivolt
