/*
 * Builds the row from the router's current base route and gives it the tap action.
 */
#include "Marivolt/Sidebar/CreateSidebarItem.hpp"

#include "Marivolt/Sidebar/SidebarItemView.hpp"

namespace marivolt {

using namespace platform::declarative;

AnyView CreateSidebarItem::body() const {
    // The action holds the router weakly: once the router is gone, a tap still calls `onOpen` but
    // navigates nowhere.
    std::weak_ptr<Router> weak = router.object();
    auto open = onOpen;
    const bool selected = router->currentBaseRoute.get() == BrowserRoute::editor();
    return AnyView(
        SidebarItemView(LocalizedStringKey("Create").resolve(), "plus.rectangle", selected, [weak, open] {
            if (open)
                open();
            if (auto r = weak.lock())
                r->navigate(BrowserRoute::editor());
        }));
}

} // namespace marivolt
