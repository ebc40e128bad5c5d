/*
 * Holds the parts of the paginated grid that do not depend on its data source type: the scrolling
 * empty state, and the guard that lets the first load run once per `started` flag.
 */
#include "MarivoltUI/Grids/PaginatedCollectionGrid.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

AnyView paginatedEmptyStateView(const PaginatedEmptyState& state, std::optional<AnyView> header,
                                std::function<void(double)> onScrollOffsetChange) {
    // Captured by value, since the reader can call this builder after the function's reference
    // parameter has gone.
    return AnyView(declarative::GeometryReader([state, header, onScrollOffsetChange](
                                                   const declarative::GeometryProxy& proxy) {
        std::vector<AnyView> stack;
        if (header)
            stack.push_back(*header);
        // The padding lies inside the centred frame, so the content sits about 30 points above the
        // middle. A reader 800 high gives a minimum height of 640.
        stack.push_back(
            AnyView(EmptyStateView(state.icon.value_or(""), state.title.value_or(""),
                                   state.message.value_or(""), state.actionTitle, state.action))
                .padding(declarative::edgeBottom, 60)
                .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                  .minHeight = proxy.size().height - 160,
                                                  .alignment = declarative::Alignment::center()}));
        auto scroll = declarative::ScrollView(declarative::Axes::vertical, true,
                                              AnyView(declarative::VStack(std::move(stack))));
        if (onScrollOffsetChange) {
            scroll =
                scroll.onScrollGeometryChange([onScrollOffsetChange](const declarative::ScrollGeometry& old,
                                                                     const declarative::ScrollGeometry& now) {
                    // Geometry changes that leave the vertical offset alone, such as a new content
                    // size, are not reported.
                    if (old.contentOffset.y != now.contentOffset.y)
                        onScrollOffsetChange(now.contentOffset.y);
                });
        }
        return AnyView(std::move(scroll));
    }));
}

// Both parameters are taken by value so that the coroutine itself keeps the binding and the load
// function alive while it is suspended.
platform::core::Task<void> runInitialLoad(declarative::Binding<bool> started,
                                          std::function<platform::core::Task<void>()> load) {
    if (started.get())
        co_return;
    started.set(true);
    co_await load();
}

} // namespace marivolt
