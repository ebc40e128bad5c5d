/*
 * Watches a card through a clear view in its background and turns changes of visibility into
 * impressions. On each layout the observer compares the new answer with the one in lastDelivery
 * and calls deliver only when they differ; deliver drops false answers and passes true ones to the
 * log. The last answer sits behind a shared pointer, so the closures of successive evaluations
 * work on the same value.
 */
#include "Marivolt/Discover/ShelfImpressionModifier.hpp"

#include "Platform/declarative/Modifiers.hpp"

namespace marivolt {

namespace declarative = platform::declarative;

void ShelfImpressionModifier::deliver(bool isHalfVisible, ImpressionLog* log, const std::string& wallpaperID,
                                      const std::string& shelf,
                                      const std::function<std::int64_t()>& position) {
    if (!isHalfVisible)
        return;
    ImpressionLog& target = log ? *log : ImpressionLog::shared();
    // Calling an empty std::function throws, so a card without a position gets a callback
    // answering -1.
    if (position)
        target.record(wallpaperID, shelf, position);
    else
        target.record(wallpaperID, shelf, [] { return std::int64_t{-1}; });
}

declarative::AnyView ShelfImpressionModifier::body(declarative::AnyView content) const {
    if (!isEnabled)
        return content;
    // The node whose ancestors are the scroll views the card lies in.
    std::weak_ptr<declarative::NodeToken> node;
    // Outside an evaluation there is no node: the token stays empty and the observer reports
    // nothing.
    if (auto* evaluating = declarative::detail::evaluatingNode())
        node = evaluating->token();
    const auto last = lastDelivery.get();
    declarative::AnyView observer(
        declarative::GeometryReader([node, last, log = impressionLog, id = wallpaperID, name = shelf,
                                     at = position](const declarative::GeometryProxy& proxy) {
            if (auto token = node.lock(); token && token->node) {
                const bool visible = isHalfVisibleInScrollViews(ScrollViewsGeometry::of(*token->node, proxy));
                // An empty optional equals neither true nor false, so the first answer always
                // passes. The answers false, false, true, true, false give three deliveries, of
                // which one reaches the log.
                if (*last != visible) {
                    *last = visible;
                    deliver(visible, log, id, name, at);
                }
            }
            return declarative::AnyView(declarative::Color::clear());
        }));
    return content.background(std::move(observer));
}

} // namespace marivolt
