#pragma once

// The library's full-width, horizontally paged hero carousel: one item at a time, its page
// (artwork) behind everything and its overlay (titles, buttons) in front, moved by sideways
// scrolling and swipes, the previous and next buttons, the arrow keys while a part of it has
// keyboard focus, and the adjustable action of assistive technologies. It never advances by
// itself; it tells its owner when a scroll starts and ends, where the page position is, and on
// which item it came to rest.
//
// An invisible horizontal scroll view (one clear slot per item, snapping at most a page from
// where a gesture began) is what the user scrolls; its position becomes a page offset of 180
// units per page, from which the page and overlay layers are drawn.
//
// `Item` has a member `id` of an equatable type. Main thread only.

#include "MarivoltUI/Hero/HeroCarouselModel.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace marivolt {

// What the carousel's body is made from, apart from the item type.
struct HeroCarouselContent {
    std::vector<platform::declarative::IdentityValue> ids;
    bool showsEdgeVignette = false;
    bool showsPageDots = false;
    double pageDotsBottomPadding = 0;
    bool rendersPageLayer = true;
    bool forwardsOverlayScrollEvents = false;
    bool reduceMotion = false;
    std::function<platform::declarative::AnyView(std::size_t)> page;
    std::function<platform::declarative::AnyView(std::size_t)> overlay;
};
platform::declarative::AnyView heroCarouselBody(const std::shared_ptr<HeroCarouselModel>& model,
                                                const HeroCarouselContent& content);

template <class Item> struct HeroCarouselView : platform::declarative::View<HeroCarouselView<Item>> {
    using ID = std::decay_t<decltype(std::declval<const Item&>().id)>;
    using NavigationFocus = HeroCarouselNavigationFocus;
    using Builder = std::function<platform::declarative::AnyView(const Item&)>;

    std::vector<Item> items;
    std::function<void(const Item&)> onCurrentItemChange;
    std::function<void(bool)> onScrollEngagementChange;
    std::function<void(double)> onScrollProgress;
    bool showsEdgeVignette = false;
    bool showsPageDots = false;
    double pageDotsBottomPadding = 0;
    bool rendersPageLayer = true;
    bool forwardsOverlayScrollEvents = false;
    Builder page;
    Builder overlay;

    platform::declarative::Environment<platform::declarative::ReduceMotionKey> reduceMotion;
    platform::declarative::StateObject<HeroCarouselModel> model;

    HeroCarouselView(std::vector<Item> items_, std::optional<ID> initialItemID,
                     std::function<void(const Item&)> onCurrentItemChange_,
                     std::function<void(bool)> onScrollEngagementChange_,
                     std::function<void(double)> onScrollProgress_, bool showsEdgeVignette_,
                     bool showsPageDots_, double pageDotsBottomPadding_, bool rendersPageLayer_,
                     bool forwardsOverlayScrollEvents_, Builder page_, Builder overlay_)
        : items(std::move(items_)), onCurrentItemChange(std::move(onCurrentItemChange_)),
          onScrollEngagementChange(std::move(onScrollEngagementChange_)),
          onScrollProgress(std::move(onScrollProgress_)), showsEdgeVignette(showsEdgeVignette_),
          showsPageDots(showsPageDots_), pageDotsBottomPadding(pageDotsBottomPadding_),
          rendersPageLayer(rendersPageLayer_), forwardsOverlayScrollEvents(forwardsOverlayScrollEvents_),
          page(std::move(page_)), overlay(std::move(overlay_)),
          model(factory(startingID(items, initialItemID))) {}

    // A carousel without overlays: it starts on the first item and forwards nothing.
    HeroCarouselView(std::vector<Item> items_, std::function<void(const Item&)> onCurrentItemChange_,
                     std::function<void(bool)> onScrollEngagementChange_,
                     std::function<void(double)> onScrollProgress_, bool showsEdgeVignette_,
                     bool showsPageDots_, double pageDotsBottomPadding_, bool rendersPageLayer_,
                     Builder page_)
        : HeroCarouselView(std::move(items_), std::nullopt, std::move(onCurrentItemChange_),
                           std::move(onScrollEngagementChange_), std::move(onScrollProgress_),
                           showsEdgeVignette_, showsPageDots_, pageDotsBottomPadding_, rendersPageLayer_,
                           false, std::move(page_), [](const Item&) {
                               return platform::declarative::AnyView(platform::declarative::EmptyView());
                           }) {}

    // The initial item when some item has it, else the first item; none without items.
    static std::optional<platform::declarative::IdentityValue> startingID(const std::vector<Item>& items,
                                                                          const std::optional<ID>& initial) {
        if (initial)
            for (const auto& item : items)
                if (item.id == *initial)
                    return platform::declarative::IdentityValue(item.id);
        if (items.empty())
            return std::nullopt;
        return platform::declarative::IdentityValue(items.front().id);
    }

    platform::declarative::AnyView body() const {
        auto m = model.object();
        HeroCarouselContent content;
        content.ids.reserve(items.size());
        for (const auto& item : items)
            content.ids.push_back(platform::declarative::IdentityValue(item.id));
        content.showsEdgeVignette = showsEdgeVignette;
        content.showsPageDots = showsPageDots;
        content.pageDotsBottomPadding = pageDotsBottomPadding;
        content.rendersPageLayer = rendersPageLayer;
        content.forwardsOverlayScrollEvents = forwardsOverlayScrollEvents;
        content.reduceMotion = *reduceMotion;
        const auto shared = std::make_shared<const std::vector<Item>>(items);
        if (rendersPageLayer && page)
            content.page = [shared, build = page](std::size_t i) { return build((*shared)[i]); };
        if (overlay)
            content.overlay = [shared, build = overlay](std::size_t i) { return build((*shared)[i]); };
        m->onSettledIndexChange = [shared, report = onCurrentItemChange](std::size_t i) {
            if (report && i < shared->size())
                report((*shared)[i]);
        };
        m->onScrollEngagementChange = onScrollEngagementChange;
        m->onScrollProgress = onScrollProgress;
        return heroCarouselBody(m, content);
    }

private:
    static std::function<std::shared_ptr<HeroCarouselModel>()>
    factory(std::optional<platform::declarative::IdentityValue> starting) {
        return [starting] { return std::make_shared<HeroCarouselModel>(starting); };
    }
};

} // namespace marivolt
