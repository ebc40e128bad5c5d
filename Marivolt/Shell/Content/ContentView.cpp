/*
 * Builds a navigation stack whose path is a two-way binding to the router's published path: the
 * stack reads its pushed routes there and writes its pops back, so both work on one list.
 */
#include "Marivolt/Shell/Content/ContentView.hpp"

#include "Marivolt/Shell/Content/BrowserDestinationView.hpp"
#include "Platform/declarative/Navigation.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

AnyView ContentView::body() const {
    std::shared_ptr<Router> shared = router.object();
    std::weak_ptr<Router> weak = shared;
    // Both closures hold the router weakly, so the binding does not keep it alive. Once the router
    // is gone, a read gives an empty path and a write is dropped.
    auto path = declarative::Binding<std::vector<BrowserRoute>>::make(
        [weak] {
            auto r = weak.lock();
            return r ? r->browserRoute.get() : std::vector<BrowserRoute>{};
        },
        [weak](const std::vector<BrowserRoute>& routes) {
            if (auto r = weak.lock())
                r->browserRoute = routes;
        });
    // Another base route is another screen, with fresh state.
    const BrowserRoute base = shared->currentBaseRoute.get();
    AnyView root = AnyView(BrowserDestinationView(base))
                       .id(std::to_string(base.ordinal()) + ":" + std::to_string(base.hash()));
    auto stack = declarative::NavigationStack<BrowserRoute>(std::move(path), std::move(root))
                     .navigationDestination(
                         [](const BrowserRoute& route) { return AnyView(BrowserDestinationView(route)); });
    return declarative::navigationTitle(AnyView(std::move(stack)), "");
}

} // namespace marivolt
