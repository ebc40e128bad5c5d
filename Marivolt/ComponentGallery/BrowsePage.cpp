#include "Marivolt/ComponentGallery/BrowsePage.hpp"

#include "Marivolt/BrowseScreen/BrowseView.hpp"

namespace marivolt {

platform::declarative::AnyView makeBrowsePage() {
    // The gallery's window keeps its own title over the screen's.
    return platform::declarative::navigationTitle(
        platform::declarative::AnyView(
            BrowseView(std::nullopt, std::nullopt, std::nullopt, BrowseSortOption::mostRecent, false)),
        "Components");
}

} // namespace marivolt
