#pragma once

// One horizontal shelf of the Discover page: a header (a title with an optional "Show All", or
// the modern header of its presentation) above a scrolling row of equally sized cards. The shelf
// keeps its own scroll state (the card leading the visible range, how many fit, whether it can
// page back and forward), reports the leading card upward, obeys the page's paging commands and
// restores a remembered card when it comes on screen. It offers one keyboard focus stop: an
// invisible card-sized target over the keyboard item, moved by the arrow keys (mirrored right to
// left) and opened with Return or Space, which is also the shelf's adjustable accessibility
// element. Main thread only.
//
// Items are handed over as their ids with two functions over the index (title and card), so one
// view serves shelves of catalog items and of collections; `make` builds it from any item list.

#include "Marivolt/Discover/DiscoverShelfCells.hpp"
#include "Marivolt/Discover/DiscoverShelfControls.hpp"
#include "Marivolt/Discover/DiscoverShelfNavigation.hpp"
#include "MarivoltUI/Chrome/NavigationScrollView.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

struct DiscoverSectionView : platform::declarative::View<DiscoverSectionView> {
    using AnyView = platform::declarative::AnyView;

    std::string sectionID;
    std::string title;
    std::vector<std::string> itemIDs;
    std::optional<DiscoverModernShelfPresentation> presentation;
    bool isLargeStyle = false;
    bool hasTintedBackground = false;
    std::function<std::string(std::size_t)> itemTitle;
    std::function<AnyView(std::size_t)> sourceContent;
    std::optional<std::string> detailRoute;
    bool showsShowAll = false;
    std::optional<DiscoverShelfNavigationCommand> navigationCommand;
    std::function<void(const std::optional<std::string>&)> onScrolledItemChange;
    std::function<void()> onShowAll;
    double horizontalContentPadding = 30;

    platform::declarative::Environment<NavigationScrollRevealKey> revealSection;
    platform::declarative::Environment<DiscoverShelfActivationKey> activateItem;
    platform::declarative::Environment<platform::declarative::LayoutDirectionKey> layoutDirection;
    platform::declarative::Environment<platform::declarative::ReduceMotionKey> reduceMotion;

    platform::declarative::State<bool> isKeyboardFocused{false, "isKeyboardFocused"};
    platform::declarative::State<std::optional<std::string>> keyboardItemID{std::nullopt, "keyboardItemID"};
    platform::declarative::State<std::optional<platform::graphics::Rect>> keyboardItemFrame{std::nullopt,
                                                                                            "keyboardItemFrame"};
    platform::declarative::State<int> targetIndex{0, "targetIndex"};
    platform::declarative::State<int> visibleItemCount{1, "visibleItemCount"};
    platform::declarative::State<std::optional<DiscoverShelfScrollNavigationState>> scrollNavigationState{
        std::nullopt, "scrollNavigationState"};
    platform::declarative::State<std::optional<std::string>> initialScrollID{std::nullopt, "initialScrollID"};
    platform::declarative::State<bool> isRestoringInitialScroll{false, "isRestoringInitialScroll"};
    platform::declarative::State<std::optional<std::string>> pendingScrollID{std::nullopt, "pendingScrollID"};
    // The scroll view's width as last laid out, for placing a card after the leading margin.
    platform::declarative::State<std::shared_ptr<double>> scrollWidth{std::make_shared<double>(0), "scrollWidth"};
    // The running restoration task, shared by the copies of the view.
    platform::declarative::State<std::shared_ptr<platform::core::TaskHandle<void>>> initialScrollTask{
        std::make_shared<platform::core::TaskHandle<void>>(), "initialScrollTask"};

    DiscoverSectionView() = default;
    // The remembered card to scroll to when the shelf comes on screen, and its index (0 when it
    // is not among the items); restoration waits for it exactly when an id is given.
    void setInitialScroll(std::optional<std::string> scrollID, int index);

    template <class Item, class IDOf, class TitleOf, class ContentOf>
    static DiscoverSectionView make(std::string sectionID, std::string title, const std::vector<Item>& items,
                                    IDOf idOf, TitleOf titleOf, ContentOf contentOf) {
        return make(std::move(sectionID), std::move(title), std::make_shared<const std::vector<Item>>(items),
                    std::move(idOf), std::move(titleOf), std::move(contentOf));
    }
    // Over items someone else keeps (the page passes its published sections' own, not a copy).
    template <class Item, class IDOf, class TitleOf, class ContentOf>
    static DiscoverSectionView make(std::string sectionID, std::string title,
                                    std::shared_ptr<const std::vector<Item>> shared, IDOf idOf, TitleOf titleOf,
                                    ContentOf contentOf) {
        DiscoverSectionView view;
        view.sectionID = std::move(sectionID);
        view.title = std::move(title);
        view.itemIDs.reserve(shared->size());
        for (const auto& item : *shared)
            view.itemIDs.push_back(idOf(item));
        view.itemTitle = [shared, titleOf](std::size_t i) { return std::string(titleOf((*shared)[i])); };
        view.sourceContent = [shared, contentOf](std::size_t i) { return AnyView(contentOf((*shared)[i])); };
        return view;
    }

    double itemSpacing() const { return discover_shelf::itemSpacing(presentation); }
    double itemWidth() const { return discover_shelf::itemWidth(presentation, isLargeStyle); }
    double itemHeight() const { return discover_shelf::itemHeight(presentation, isLargeStyle); }
    bool canNavigateLeft() const;
    bool canNavigateRight() const;
    std::optional<std::size_t> keyboardFocusIndex() const;
    bool showsShowAllAction() const { return showsShowAll || detailRoute.has_value(); }

    // Moves the target by `delta` cards (clamped); reports and scrolls to the new card. False when
    // it did not move.
    bool navigate(int delta) const;
    void handleNavigationCommand(const std::optional<DiscoverShelfNavigationCommand>& command) const;
    void updateNavigationState(const DiscoverShelfScrollNavigationState& state) const;
    void updateVisibleItem(int index, const std::string& itemID) const;
    void moveKeyboardSelection(int delta) const;
    void activateKeyboardItem() const;
    platform::declarative::KeyPressResult handleKeyPress(const platform::declarative::KeyPress& press) const;
    void focusGained() const;
    void itemsChanged() const;
    // The anchor that brings a card to the leading edge after the content margin: the proxy lines
    // up the anchor's point of the card with the same point of the visible rectangle.
    static double leadingAnchor(double margin, double itemWidth, double viewWidth);
    void scrollToItem(const std::string& itemID, const platform::declarative::ScrollViewProxy& proxy,
                      bool animated) const;
    void appeared(const platform::declarative::ScrollViewProxy& proxy) const;
    void restoreInitialScroll(const platform::declarative::ScrollViewProxy& proxy) const;
    void disappeared() const;

    AnyView body() const;

    // The row of cards is drawn into one raster that the renderer keeps: while the page scrolls
    // over the shelf, or the row pages, the row is copied as one picture rather than every card
    // and its shadow composited again at each frame. A change inside (a thumbnail arriving, the
    // card under the pointer lifted out and put back) makes the raster again. The performance
    // mode's "inPlaceDiscoverShelfRows" draws the cards one by one, to measure against.
    static bool drawsRowAsOneRaster();
    // The raster spans the whole row, the cards out of sight included: a row wider than
    // `maximumRowRasterWidth` points (some 30 cards; 5.4 MB at a pixel a point) is drawn card by
    // card instead, so a long shelf does not hold a raster mostly of cards nobody sees.
    static constexpr double maximumRowRasterWidth = 8192;
    static bool rowFitsOneRaster(std::size_t count, double itemWidth, double spacing, double padding);

private:
    AnyView header() const;
    AnyView scroller() const;
    AnyView cell(std::size_t index) const;
    AnyView keyboardFocusLayer() const;
    AnyView keyboardFocusTarget() const;
};

} // namespace marivolt
