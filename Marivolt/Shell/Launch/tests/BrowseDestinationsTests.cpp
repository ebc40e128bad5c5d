// The browse screen in the navigation's table: the five browse routes' entries, and no other.

#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"
#include "Marivolt/Shell/Launch/BrowseDestinations.hpp"

#include <gtest/gtest.h>

namespace marivolt::testing {
namespace {

// Covers both halves of the installer's rule: it fills the entries of the browse routes that are
// empty, and it touches no others.
TEST(BrowseDestinations, TheFiveBrowseRoutesGetTheScreenAndAFilledEntryIsKept) {
    AppNavigationSlots table;
    bool ownNewestMade = false;
    // Filled before the install, with a closure that notes its own call, since two stored
    // functions cannot be compared to tell which one is there.
    table.destinations[BrowserRoute::newest().ordinal()] =
        [&ownNewestMade](const BrowserDestinationContent&) {
            ownNewestMade = true;
            return platform::declarative::AnyView(platform::declarative::EmptyView());
        };
    installBrowseDestinations(table);

    // The arguments, such as "anime" and "neon", are arbitrary; the table is looked up by the
    // route's ordinal.
    const std::vector<BrowserRoute> browseRoutes{
        BrowserRoute::browse(), BrowserRoute::newest(), BrowserRoute::browseCategory("anime"),
        BrowserRoute::search("neon"), BrowserRoute::browseSectionQuery(BrowseSectionQuery({"anime"}, {}))};
    std::set<std::size_t> browseOrdinals;
    for (const auto& route : browseRoutes) {
        browseOrdinals.insert(route.ordinal());
        EXPECT_TRUE(table.destinations[route.ordinal()]) << route.title();
    }
    // Walks the whole table, so a browse screen put at a wrong ordinal is found too.
    for (std::size_t ordinal = 0; ordinal < table.destinations.size(); ++ordinal) {
        if (!browseOrdinals.contains(ordinal)) {
            EXPECT_FALSE(table.destinations[ordinal]) << "ordinal " << ordinal;
        }
    }

    // Calling the entry shows whose closure it holds.
    table.destinations[BrowserRoute::newest().ordinal()](
        BrowserDestinationContent{BrowserRoute::newest(), {}, {}, {}});
    EXPECT_TRUE(ownNewestMade) << "an entry filled before is left as it was";
}

} // namespace
} // namespace marivolt::testing
