#pragma once

// The full-page layout of catalog screens that open with a large paged hero: a navigation
// scroll view (under the title bar, transparent at its top, the title shown once the page has
// scrolled past the hero, locked while the hero holds the scroll gesture) whose first row is
// the hero and whose other rows are the caller's content, over the atmosphere of the hero items
// (AtmosphericHeroMarivolt). The view derives the hero's height from its width, keeps the hero's
// page position and engagement, throttles the scroll offset into a holder that only the
// background observes (scrolling evaluates the background, not the page) and reports which items
// the atmosphere shows. "noAtmosphere" draws the background colour and the hero media alone;
// "freezeAtmosphere" stops the scroll offset from reaching the background.
//
// `Item` has a member `id` of an equatable type. Main thread only.

#include "MarivoltUI/Chrome/NavigationScrollView.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroMarivolt.hpp"
#include "MarivoltUI/Hero/AtmosphericHeroScrollRules.hpp"
#include "MarivoltUI/Hero/HeroMediaDecorations.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// What the builders are given: the items, the hero's height and page position, and the two
// reports the hero makes (its page position, and whether it holds the scroll gesture).
template <class Item> struct AtmosphericHeroScrollContext {
    std::vector<Item> items;
    double heroHeight = 0;
    double fractionalPage = 0;
    std::function<void(double)> updateHeroPageProgress;
    std::function<void(bool)> updateHeroScrollEngagement;
};

// The background observing the scroll holder: evaluated again for each published offset.
template <class Item>
struct ObservedAtmosphericHeroMarivolt : platform::declarative::View<ObservedAtmosphericHeroMarivolt<Item>> {
    std::shared_ptr<const std::vector<Item>> items; // lent to the background at every step
    double fractionalPage = 0;
    platform::declarative::ObservedObject<AtmosphericHeroScrollMetrics> scrollMetrics;
    double heroHeight = 0;
    AtmosphericHeroScrollConfiguration configuration;
    std::function<AtmosphericImage(const Item&)> backgroundImage;
    std::function<platform::declarative::AnyView()> heroMedia;
    // Observed too when given: its shift is added to the configuration's background offsets.
    platform::declarative::ObservedObject<AtmosphericHeroBackgroundShift> backgroundShift;

    ObservedAtmosphericHeroMarivolt(std::vector<Item> items_, double fractionalPage_,
                                    std::shared_ptr<AtmosphericHeroScrollMetrics> metrics, double heroHeight_,
                                    AtmosphericHeroScrollConfiguration configuration_,
                                    std::function<AtmosphericImage(const Item&)> backgroundImage_,
                                    std::function<platform::declarative::AnyView()> heroMedia_,
                                    std::shared_ptr<AtmosphericHeroBackgroundShift> shift = nullptr)
        : items(std::make_shared<const std::vector<Item>>(std::move(items_))), fractionalPage(fractionalPage_),
          scrollMetrics(std::move(metrics)),
          heroHeight(heroHeight_), configuration(std::move(configuration_)),
          backgroundImage(std::move(backgroundImage_)), heroMedia(std::move(heroMedia_)),
          backgroundShift(std::move(shift)) {}

    platform::declarative::AnyView body() const {
        return platform::declarative::AnyView(AtmosphericHeroMarivolt<Item>(
            items, fractionalPage, scrollMetrics->scrollOffset.get(), heroHeight,
            backgroundShift.object() ? shiftedBackgroundConfiguration(configuration, backgroundShift->verticalOffset.get())
                                     : configuration,
            backgroundImage, heroMedia));
    }
};

template <class Item>
struct AtmosphericHeroScrollView : platform::declarative::View<AtmosphericHeroScrollView<Item>> {
    using ID = std::decay_t<decltype(std::declval<const Item&>().id)>;
    using Context = AtmosphericHeroScrollContext<Item>;
    using Builder = std::function<platform::declarative::AnyView(const Context&)>;

    std::vector<Item> items;
    std::optional<ID> initialItemID;
    std::string title;
    AtmosphericHeroScrollConfiguration configuration;
    bool enablesKeyboardScrolling = false;
    std::function<AtmosphericImage(const Item&)> backgroundImage;
    std::function<void(const std::vector<Item>&)> onVisibleAtmosphericItemsChange;
    Builder hero;
    Builder heroMedia;
    Builder content;
    // When set (after construction), the background's offsets follow its shift as well, and a
    // change of the shift evaluates the background alone. Not used with "noAtmosphere".
    std::shared_ptr<AtmosphericHeroBackgroundShift> backgroundShift;

    platform::declarative::State<bool> isHeroScrollEngaged{false, "isHeroScrollEngaged"};
    platform::declarative::State<double> heroHeight;
    platform::declarative::State<double> fractionalPage;
    // Made once per identity and not observed here: only the background's wrapper observes it.
    platform::declarative::State<std::shared_ptr<AtmosphericHeroScrollMetrics>> scrollMetrics{
        std::make_shared<AtmosphericHeroScrollMetrics>(), "scrollMetrics"};

    AtmosphericHeroScrollView(std::vector<Item> items_, std::optional<ID> initialItemID_, std::string title_,
                              AtmosphericHeroScrollConfiguration configuration_,
                              bool enablesKeyboardScrolling_,
                              std::function<AtmosphericImage(const Item&)> backgroundImage_,
                              std::function<void(const std::vector<Item>&)> onVisibleAtmosphericItemsChange_,
                              Builder hero_, Builder heroMedia_, Builder content_)
        : items(std::move(items_)), initialItemID(std::move(initialItemID_)), title(std::move(title_)),
          configuration(std::move(configuration_)), enablesKeyboardScrolling(enablesKeyboardScrolling_),
          backgroundImage(std::move(backgroundImage_)),
          onVisibleAtmosphericItemsChange(std::move(onVisibleAtmosphericItemsChange_)),
          hero(std::move(hero_)), heroMedia(std::move(heroMedia_)), content(std::move(content_)),
          heroHeight(configuration.minimumHeroHeight, "heroHeight"),
          fractionalPage(double(initialIndex().value_or(0)), "fractionalPage") {}

    // The index of the first item with the initial identifier, if any.
    std::optional<std::size_t> initialIndex() const {
        if (!initialItemID)
            return std::nullopt;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].id == *initialItemID)
                return i;
        return std::nullopt;
    }

    platform::declarative::AnyView body() const {
        namespace declarative = platform::declarative;
        using declarative::AnyView;
        const auto self = *this;
        const Context context = makeContext();
        const bool flat = MarivoltPerformanceIsolation::isMode("noAtmosphere");
        const auto metrics = *scrollMetrics;

        std::vector<AnyView> rows;
        if (!items.empty())
            rows.push_back(hero(context).frame(std::nullopt, *heroHeight));
        rows.push_back(content(context));
        auto engaged = isHeroScrollEngaged;
        auto height = heroHeight;
        const auto c = configuration;
        auto onOffset = [engaged, height, metrics, c, context](double offset) {
            if (MarivoltPerformanceIsolation::isMode("freezeAtmosphere"))
                return;
            if (*engaged && offset >= *height)
                context.updateHeroScrollEngagement(false);
            if (auto next = throttledScrollOffset(offset, metrics->scrollOffset.get(), *height, c))
                metrics->scrollOffset.set(*next);
        };
        AnyView scroll(NavigationScrollView(
            [rows] {
                return AnyView(declarative::LazyVStack(declarative::HorizontalAlignment::center, 0, rows));
            },
            title, *heroHeight, true, true, *isHeroScrollEngaged, enablesKeyboardScrolling, onOffset));

        std::vector<AnyView> layers;
        if (!flat) {
            // The hero media is built once for this evaluation, at the background's first ask,
            // and the background hands that very description to it at every published offset:
            // the media's views take nothing new while the page scrolls (they were evaluated
            // again at each offset, with their items copied), only when this view's context does.
            auto build = heroMedia;
            auto built = std::make_shared<std::optional<AnyView>>();
            layers.push_back(AnyView(ObservedAtmosphericHeroMarivolt<Item>(
                items, *fractionalPage, metrics, *heroHeight, configuration, backgroundImage,
                [build, context, built] {
                    if (!*built)
                        *built = build(context);
                    return **built;
                },
                backgroundShift)));
            layers.push_back(std::move(scroll));
        } else {
            layers.push_back(AnyView(configuration.backgroundColor));
            if (!items.empty())
                layers.push_back(atmosphericHeroMediaStack(heroMedia(context), *heroHeight,
                                                           metrics->scrollOffset.get(), configuration));
            layers.push_back(std::move(scroll));
        }
        AnyView group(declarative::ZStack(
            flat ? declarative::Alignment::top() : declarative::Alignment::center(), std::move(layers)));

        auto geometry = [c, height](const declarative::GeometryProxy& proxy) {
            const auto shape =
                HeroHeightGeometry::of(proxy.size().width, proxy.size().height, proxy.safeAreaInsets(), c);
            return AnyView(declarative::Color::clear())
                .template onChange<HeroHeightGeometry>(
                    shape,
                    [height](const HeroHeightGeometry&, const HeroHeightGeometry& now) {
                        if (auto next = updatedHeroHeight(*height, now))
                            height.set(*next);
                    },
                    true);
        };
        auto synchronize = [self] { self.synchronizePage(); };
        return group.background(AnyView(declarative::GeometryReader(geometry)))
            .onAppear(synchronize)
            .template onChange<std::vector<ID>>(
                identifiers(),
                [synchronize](const std::vector<ID>&, const std::vector<ID>&) { synchronize(); })
            .template onChange<std::optional<ID>>(
                initialItemID,
                [synchronize](const std::optional<ID>&, const std::optional<ID>&) { synchronize(); })
            .template onChange<std::vector<ID>>(
                visibleIdentifiers(),
                [self](const std::vector<ID>&, const std::vector<ID>&) { self.reportVisibleItems(); });
    }

    Context makeContext() const {
        auto page = fractionalPage;
        auto engaged = isHeroScrollEngaged;
        auto height = heroHeight;
        auto metrics = *scrollMetrics;
        const double threshold = configuration.pageProgressUpdateThreshold;
        Context context;
        context.items = items;
        context.heroHeight = *heroHeight;
        context.fractionalPage = *fractionalPage;
        context.updateHeroPageProgress = [page, threshold](double reported) {
            if (auto next = updatedPageProgress(*page, reported, threshold))
                page.set(*next);
        };
        context.updateHeroScrollEngagement = [engaged, height, metrics](bool reported) {
            const bool effective = effectiveHeroEngagement(reported, metrics->scrollOffset.get(), *height);
            if (effective != *engaged)
                engaged.set(effective);
        };
        return context;
    }

    std::vector<ID> identifiers() const {
        std::vector<ID> out;
        out.reserve(items.size());
        for (const auto& item : items)
            out.push_back(item.id);
        return out;
    }

    std::vector<ID> visibleIdentifiers() const {
        std::vector<ID> out;
        for (auto index : visibleAtmosphericIndices(items.size(), *fractionalPage))
            out.push_back(items[index].id);
        return out;
    }

    // Back to the initial item when it is there (also after the items changed), else the page
    // clamped to the items; then the report.
    void synchronizePage() const {
        const double page = synchronizedHeroPage(initialIndex(), *fractionalPage, items.size());
        if (page != *fractionalPage)
            fractionalPage.set(page);
        reportVisibleItems();
    }

    void reportVisibleItems() const {
        if (MarivoltPerformanceIsolation::isMode("noAtmosphere") || !onVisibleAtmosphericItemsChange)
            return;
        std::vector<Item> visible;
        for (auto index : visibleAtmosphericIndices(items.size(), *fractionalPage))
            visible.push_back(items[index]);
        onVisibleAtmosphericItemsChange(visible);
    }
};

} // namespace marivolt
