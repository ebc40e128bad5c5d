#pragma once

// The library's ready-made page for a collection: a large title, an optional header, the items
// as clickable cells in adaptive columns (at least 140 points, 10 apart) ordered by the sort
// option the user picks from the window's toolbar menu, an empty state when there is nothing
// to show, and a clear space at the end. It runs the caller's reload once when first shown and
// on the refresh command (Ctrl+R while focus is in the page), tells the caller how many
// columns it lays out, and scrolls to an item on request (clearing the request, or, where the
// caller counts its requests, at each new one).
//
// Each reload carries a generation: only the latest one's end clears `isRefreshing`, so a
// cancelled older reload that returns while a newer one runs never lets the empty state show
// during a load. Main thread only.
//
// The cell maker may return a view type of its own (`Cell`) with an equality: the page then
// holds a small cell for each item, and the caller's cell and its tap gesture are made only for
// the cells the lazy grid builds, and compared there, so a built cell whose caller's cell is
// equal is not evaluated again. With `AnyView` cells (the default) every item's cell is made at
// each evaluation of the page. MARIVOLT_NO_LAZY_GRID_CELLS=1 makes typed cells at each
// evaluation too (as `AnyView` cells), the way back for a comparison.

#include "MarivoltUI/Cards/EmptyStateView.hpp"
#include "MarivoltUI/Chrome/NavigationScrollView.hpp"
#include "MarivoltUI/Grids/UnifiedGridViewState.hpp"
#include "MarivoltUI/Resources/ResourceBundle.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/Event.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marivolt {

// One entry of the sort menu: its title (also its identity) and its comes-before relation.
template <class Item> struct SortOption {
    std::string title;
    std::function<bool(const Item&, const Item&)> comparator;
    // Options are the same option when their titles are.
    bool operator==(const SortOption& other) const { return title == other.title; }
};

// What a page's built cells call: the cell maker and the tap action of the page's latest
// evaluation, written in place there, so a cell kept from an earlier evaluation makes and taps
// with the current ones.
template <class Item, class Cell> struct UnifiedGridCellActions {
    std::function<Cell(const Item&)> itemView;
    std::function<void(const Item&)> onItemTap;
};

// One item's cell of a page with typed cells: the caller's cell, made on first need (the body,
// or a comparison with the cell built before), inside the tap gesture. Two compare equal while
// they belong to the same page, hold equal items and the caller's cells compare equal.
template <class Item, class Cell>
struct UnifiedGridCell : platform::declarative::View<UnifiedGridCell<Item, Cell>> {
    std::shared_ptr<const UnifiedGridCellActions<Item, Cell>> actions;
    Item item;
    mutable std::optional<Cell> made;

    UnifiedGridCell(std::shared_ptr<const UnifiedGridCellActions<Item, Cell>> a, Item i)
        : actions(std::move(a)), item(std::move(i)) {}

    const Cell& cell() const {
        if (!made)
            made.emplace(actions->itemView(item));
        return *made;
    }

    bool operator==(const UnifiedGridCell& other) const {
        if (actions != other.actions)
            return false;
        if constexpr (platform::declarative::detail::EqualityComparable<Item>) {
            if (!(item == other.item))
                return false;
        }
        return cell() == other.cell();
    }

    platform::declarative::AnyView body() const {
        return platform::declarative::onTapGesture(platform::declarative::AnyView(cell()),
                                                   [actions = actions, item = item] {
                                                       if (actions->onItemTap)
                                                           actions->onItemTap(item);
                                                   });
    }
};

// A page's items, held once: the copies of a page (the description's, its node's) share them,
// and the rows of its typed cells point into them, so none of them copies the list. Reads as
// the vector; assigning or clearing gives the page a list of its own.
template <class Item> class UnifiedGridItems {
public:
    using List = std::vector<Item>;
    UnifiedGridItems() : list_(std::make_shared<const List>()) {}
    UnifiedGridItems(List list) : list_(std::make_shared<const List>(std::move(list))) {}
    // A list the caller keeps too (null: no items).
    explicit UnifiedGridItems(std::shared_ptr<const List> list)
        : list_(list ? std::move(list) : std::make_shared<const List>()) {}
    UnifiedGridItems& operator=(List list) {
        list_ = std::make_shared<const List>(std::move(list));
        return *this;
    }
    void clear() { list_ = std::make_shared<const List>(); }

    const List& get() const { return *list_; }
    operator const List&() const { return *list_; }
    const std::shared_ptr<const List>& shared() const { return list_; }
    auto begin() const { return list_->begin(); }
    auto end() const { return list_->end(); }
    std::size_t size() const { return list_->size(); }
    bool empty() const { return list_->empty(); }
    const Item& operator[](std::size_t i) const { return (*list_)[i]; }

private:
    std::shared_ptr<const List> list_;
};

template <class Item, class Cell = platform::declarative::AnyView>
struct UnifiedGridView : platform::declarative::View<UnifiedGridView<Item, Cell>> {
    using ID = std::decay_t<decltype(std::declval<const Item&>().id)>;
    using AnyView = platform::declarative::AnyView;
    template <class T> using Binding = platform::declarative::Binding<T>;
    template <class T> using State = platform::declarative::State<T>;

    UnifiedGridItems<Item> items;
    std::string title;
    std::vector<SortOption<Item>> sortOptions;
    Binding<SortOption<Item>> selectedSort;
    std::function<Cell(const Item&)> itemView;
    std::function<void(const Item&)> onItemTap;
    std::function<platform::core::Task<void>()> onRefresh;
    bool isLoading = false;
    std::string emptyStateIcon;
    std::string emptyStateTitle;
    std::string emptyStateMessage;
    std::optional<std::string> emptyStateActionTitle;
    std::function<void()> emptyStateAction;
    std::function<void(int)> onColumnCount;
    Binding<std::optional<ID>> scrollTarget;
    // Where the caller counts its scroll requests (the count moved on at each target it sets, the
    // same identifier again included), the page scrolls at each new request and leaves the target
    // as it is: nothing is written back, so the caller's view is not evaluated again for it.
    // Without a count (the default) the page clears the target once it scrolled, so that the same
    // identifier set again scrolls again.
    std::function<std::uint64_t()> scrollRequests;
    double bottomPadding = 0;
    std::optional<AnyView> header;

    State<std::shared_ptr<UnifiedGridViewRefreshState>> refreshTask{
        std::make_shared<UnifiedGridViewRefreshState>(), "refreshTask"};
    State<bool> isRefreshing{false, "isRefreshing"};
    State<bool> hasAppeared{false, "hasAppeared"};
    State<std::optional<int>> reportedColumnCount{std::nullopt, "reportedColumnCount"};
    // The actions the typed cells reach; one box for the page's life.
    State<std::shared_ptr<UnifiedGridCellActions<Item, Cell>>> cellActions{
        std::make_shared<UnifiedGridCellActions<Item, Cell>>(), "cellActions"};

    std::vector<platform::declarative::GridItem> columns{platform::declarative::GridItem{
        platform::declarative::GridItemSize::adaptive(UnifiedGridViewRules::minimumColumnWidth),
        UnifiedGridViewRules::spacing, std::nullopt}};
    double spacing = UnifiedGridViewRules::spacing;
    double sectionInset = UnifiedGridViewRules::sectionInset;

    static constexpr double titleThreshold = 46;

    UnifiedGridView(UnifiedGridItems<Item> gridItems, std::string pageTitle, std::vector<SortOption<Item>> options,
                    Binding<SortOption<Item>> selected, std::function<Cell(const Item&)> makeCell,
                    std::function<void(const Item&)> tapped,
                    std::function<platform::core::Task<void>()> refresh, bool loading, std::string icon,
                    std::optional<std::string> emptyTitle = std::nullopt,
                    std::optional<std::string> emptyMessage = std::nullopt,
                    std::optional<std::string> actionTitle = std::nullopt, std::function<void()> action = {},
                    std::function<void(int)> columnCount = {},
                    Binding<std::optional<ID>> target = Binding<std::optional<ID>>::constant(std::nullopt),
                    double padding = 0, std::optional<AnyView> headerView = std::nullopt)
        : items(std::move(gridItems)), title(std::move(pageTitle)), sortOptions(std::move(options)),
          selectedSort(std::move(selected)), itemView(std::move(makeCell)), onItemTap(std::move(tapped)),
          onRefresh(std::move(refresh)), isLoading(loading), emptyStateIcon(std::move(icon)),
          emptyStateTitle(emptyTitle ? std::move(*emptyTitle) : uiLocalizedString("No Items")),
          emptyStateMessage(emptyMessage ? std::move(*emptyMessage)
                                         : uiLocalizedString("No items to display.")),
          emptyStateActionTitle(std::move(actionTitle)), emptyStateAction(std::move(action)),
          onColumnCount(std::move(columnCount)), scrollTarget(std::move(target)), bottomPadding(padding),
          header(std::move(headerView)) {}

    // The items in the order of the selected option.
    std::vector<Item> sortedItems() const {
        std::vector<Item> sorted = items.get();
        if (auto comparator = selectedSort.get().comparator)
            std::stable_sort(sorted.begin(), sorted.end(), comparator);
        return sorted;
    }

    // The sort menu's entries: one per option in order, the selected option's checked.
    static std::vector<platform::declarative::MenuElement>
    sortMenuItems(const std::vector<SortOption<Item>>& options, Binding<SortOption<Item>> selected) {
        namespace declarative = platform::declarative;
        std::vector<declarative::MenuElement> entries;
        for (const auto& option : options) {
            auto entry = declarative::menuButton(option.title, [selected, option] {
                declarative::Transaction transaction;
                transaction.disablesAnimations = true;
                declarative::withTransaction(transaction, [&] { selected.set(option); });
            });
            entry.checked = [selected, title = option.title] { return selected.get().title == title; };
            entries.push_back(entry.id(option.title));
        }
        return entries;
    }

    AnyView body() const;

private:
    // What the page's closures act on: the inputs and state of one evaluation.
    struct Context {
        std::function<platform::core::Task<void>()> onRefresh;
        std::function<void(int)> onColumnCount;
        std::shared_ptr<UnifiedGridViewRefreshState> refresh;
        State<bool> isRefreshing;
        State<bool> hasAppeared;
        State<std::optional<int>> reportedColumnCount;
    };

    static platform::core::TaskHandle<void> startReload(const Context& c) {
        if (c.refresh->refreshTask)
            c.refresh->refreshTask->cancel();
        c.isRefreshing.set(true);
        const auto generation = ++c.refresh->generation;
        auto task =
            platform::core::spawnOnMain([reload = c.onRefresh, isRefreshing = c.isRefreshing,
                                         state = c.refresh, generation]() -> platform::core::Task<void> {
                if (reload) {
                    try {
                        co_await reload();
                    } catch (...) {
                        // A reload reports its own failures; a cancelled one still ends here.
                    }
                }
                if (state->generation == generation)
                    isRefreshing.set(false);
            });
        c.refresh->refreshTask = task;
        return task;
    }

public:
    // The refresh action: asks the reload before to stop, starts a new one and lasts until it
    // has ended.
    static platform::core::Task<void> refresh(Context c) {
        auto task = startReload(c);
        co_await task.value();
    }

    // The first appearance starts the automatic reload; later ones start nothing. A page without
    // a reload counts as having appeared, so its empty state can show.
    static void startInitialRefresh(const Context& c) {
        if (c.hasAppeared.get())
            return;
        c.hasAppeared.set(true);
        if (c.onRefresh)
            startReload(c);
    }

    static void updateColumnCount(const Context& c, double width) {
        const int count = UnifiedGridViewRules::columnCount(width);
        if (c.reportedColumnCount.get() == count)
            return;
        // Handed out on a later turn, never inside the update that measured.
        platform::core::MainExecutor::shared().post([c, count] { applyColumnCount(c, count); });
    }

    static void applyColumnCount(const Context& c, int count) {
        if (c.reportedColumnCount.get() == count)
            return;
        c.reportedColumnCount.set(count);
        if (c.onColumnCount)
            c.onColumnCount(count);
    }
};

template <class Item, class Cell> platform::declarative::AnyView UnifiedGridView<Item, Cell>::body() const {
    namespace declarative = platform::declarative;
    using declarative::EdgeInsets;
    using declarative::FlexibleFrame;

    Context c{onRefresh, onColumnCount, refreshTask.get(), isRefreshing, hasAppeared, reportedColumnCount};
    // Without a comparator the items keep their order: no copy of them.
    std::optional<std::vector<Item>> reordered;
    if (selectedSort.get().comparator)
        reordered = sortedItems();
    const std::vector<Item>& sorted = reordered ? *reordered : items.get();
    const bool showsEmpty = UnifiedGridViewRules::showsEmptyState(sorted.empty(), isLoading,
                                                                  isRefreshing.get(), hasAppeared.get());

    std::vector<AnyView> rows;
    rows.push_back(AnyView(NavigationTitleView(title)).padding(EdgeInsets{0, 20, 0, 20}));
    if (header)
        rows.push_back(header->padding(EdgeInsets{8, sectionInset, 0, sectionInset})
                           .frame(FlexibleFrame{.maxWidth = declarative::infinity,
                                                .alignment = declarative::Alignment::leading()}));
    if (showsEmpty) {
        rows.push_back(AnyView(EmptyStateView(emptyStateIcon, emptyStateTitle, emptyStateMessage,
                                              emptyStateActionTitle, emptyStateAction))
                           .padding(EdgeInsets{40, 0, 0, 0}));
    } else {
        auto eager = [&] {
            auto makeCell = itemView;
            auto tapped = onItemTap;
            return declarative::ForEach(
                sorted, [](const Item& item) { return item.id; },
                [makeCell, tapped](const Item& item) {
                    AnyView cell = makeCell ? AnyView(makeCell(item)) : AnyView(declarative::EmptyView{});
                    return declarative::onTapGesture(std::move(cell), [tapped, item] {
                        if (tapped)
                            tapped(item);
                    });
                });
        };
        declarative::ForEachView cells;
        if constexpr (std::is_same_v<Cell, AnyView>) {
            cells = eager();
        } else {
            static const bool eagerCells =
                platform::foundation::environmentSwitch("MARIVOLT_NO_LAZY_GRID_CELLS");
            if (eagerCells) {
                cells = eager();
            } else {
                // Written in place: built cells kept from before reach this evaluation's actions.
                const auto& actions = cellActions.get();
                actions->itemView = itemView;
                actions->onItemTap = onItemTap;
                std::shared_ptr<const UnifiedGridCellActions<Item, Cell>> shared = actions;
                // The lazy grid asks for the cells it builds by index: the other matches get no
                // cell, identity or view. Its rows point into the items, which they keep (the
                // sorted copy moved in): the page's list is not copied.
                // MARIVOLT_COPIED_GRID_ITEMS=1 hands the grid a copy of the items, as before.
                static const bool copied = platform::foundation::environmentSwitch("MARIVOLT_COPIED_GRID_ITEMS");
                if (copied) {
                    cells = declarative::ForEachByIndex(
                        reordered ? std::move(*reordered) : items.get(),
                        [](const Item& item) -> const ID& { return item.id; },
                        [shared](const Item& item) { return UnifiedGridCell<Item, Cell>(shared, item); });
                } else {
                    std::shared_ptr<const std::vector<Item>> list =
                        reordered ? std::make_shared<const std::vector<Item>>(std::move(*reordered))
                                  : items.shared();
                    std::vector<const Item*> rows;
                    rows.reserve(list->size());
                    for (const Item& item : *list)
                        rows.push_back(&item);
                    cells = declarative::ForEachByIndex(
                        std::move(rows), [](const Item* item) -> const ID& { return item->id; },
                        [shared, list](const Item* item) { return UnifiedGridCell<Item, Cell>(shared, *item); });
                }
            }
        }
        AnyView grid = declarative::LazyVGrid(columns, declarative::HorizontalAlignment::center, spacing,
                                              {AnyView(cells)});
        AnyView measure =
            declarative::GeometryReader([c](const declarative::GeometryProxy& proxy) -> AnyView {
                const double width = proxy.size().width;
                return AnyView(declarative::Color::clear())
                    .onAppear([c, width] { updateColumnCount(c, width); })
                    .template onChange<double>(
                        width, [c](const double&, const double& now) { updateColumnCount(c, now); });
            });
        rows.push_back(grid.background(measure).padding(EdgeInsets{20, sectionInset, 12, sectionInset}));
    }
    rows.push_back(AnyView(declarative::Color::clear()).frame(std::nullopt, bottomPadding));

    auto target = scrollTarget;
    AnyView page = declarative::ScrollViewReader{
        {}, [rows = std::move(rows), title = title, target,
             requests = scrollRequests](declarative::ScrollViewProxy proxy) -> AnyView {
            auto content = rows;
            AnyView navigation = NavigationScrollView(
                [content] {
                    return AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 0, content));
                },
                title, titleThreshold);
            if (requests) {
                // A new request, or a new target, scrolls; the target stays set.
                using Request = std::pair<std::uint64_t, std::optional<ID>>;
                return navigation.template onChange<Request>(
                    Request{requests(), target.get()}, [proxy](const Request&, const Request& now) {
                        if (!now.second)
                            return;
                        declarative::withAnimation(declarative::Animation(), [&] {
                            proxy.scrollTo(declarative::IdentityValue(*now.second),
                                           declarative::UnitPoint::center());
                        });
                    });
            }
            return navigation.template onChange<std::optional<ID>>(
                target.get(), [target, proxy](const std::optional<ID>&, const std::optional<ID>& now) {
                    if (!now)
                        return;
                    declarative::withAnimation(declarative::Animation(), [&] {
                        proxy.scrollTo(declarative::IdentityValue(*now), declarative::UnitPoint::center());
                    });
                    target.set(std::nullopt);
                });
        }};

    AnyView menu = declarative::Menu(AnyView(declarative::Image::systemName("arrow.up.arrow.down")),
                                     sortMenuItems(sortOptions, selectedSort));
    page = declarative::toolbar(
        std::move(page), {declarative::ToolbarItem{declarative::ToolbarItemPlacement::primaryAction, menu}});
    page = declarative::keyboardShortcut(declarative::focusable(std::move(page)), platform::ui::KeyCode::r,
                                         platform::ui::ModifierFlags::command,
                                         [c] { platform::core::spawnOnMain([c]() { return refresh(c); }); });
    return page.onAppear([c] { startInitialRefresh(c); });
}

} // namespace marivolt
