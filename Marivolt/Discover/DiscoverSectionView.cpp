/*
 * Builds one horizontal shelf of cards with a header, and links three kinds of movement: paging,
 * free scrolling and keyboard selection. Paging and key handlers do not scroll directly: they
 * store an id in pendingScrollID, and a change handler in the scroller, where the scroll proxy
 * exists, carries it out and clears it. Scroll geometry flows back through updateNavigationState
 * and updateVisibleItem, which keep targetIndex in step with what is shown. Closures capture a
 * copy of the view, and the copies work on the same stored state. While isRestoringInitialScroll
 * is set, visible-item reports are dropped, so each path that ends a restoration has to clear it.
 */
#include "Marivolt/Discover/DiscoverSectionView.hpp"

#include "Marivolt/Discover/DiscoverPerfDiagnostics.hpp"
#include "Marivolt/Discover/SectionBackgroundView.hpp"
#include "Marivolt/Discover/ShelfImpressionModifier.hpp"
#include "Marivolt/DiscoverHero/DiscoverModernSectionHeader.hpp"
#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "MarivoltUI/Promotion/CardPromotionMainTurn.hpp"
#include "MarivoltUI/Promotion/CardPromotionSources.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/Task.hpp"

#include <algorithm>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using platform::graphics::Rect;

namespace {

bool mode(std::string_view token) { return MarivoltPerformanceIsolation::isMode(token); }

// Names the coordinate space in which cells measure the keyboard item's frame. Cell and body must
// build the same name, so both call this; the section id keeps the spaces of different shelves
// apart.
std::string keyboardSpace(const std::string& sectionID) { return "discover-keyboard-" + sectionID; }

} // namespace

// Replaces the state objects with new starting values instead of writing to existing ones. A
// negative index becomes 0. The flag is taken from scrollID before the last line moves the id
// away, so the order of these lines matters.
void DiscoverSectionView::setInitialScroll(std::optional<std::string> scrollID, int index) {
    targetIndex = declarative::State<int>(std::max(0, index), "targetIndex");
    isRestoringInitialScroll = declarative::State<bool>(scrollID.has_value(), "isRestoringInitialScroll");
    initialScrollID = declarative::State<std::optional<std::string>>(std::move(scrollID), "initialScrollID");
}

// The state measured from the scroll geometry wins. Until a first change has been reported there
// is none, and the answer is estimated from the target index.
bool DiscoverSectionView::canNavigateLeft() const {
    if (const auto& state = *scrollNavigationState)
        return state->canNavigateLeft;
    return *targetIndex > 0;
}

bool DiscoverSectionView::canNavigateRight() const {
    if (const auto& state = *scrollNavigationState)
        return state->canNavigateRight;
    // With 10 items and 4 fitting, target 5 gives 9 < 10, so there is more to the right; target 6
    // gives 10 and the row is at its end.
    return std::size_t(*targetIndex + *visibleItemCount) < itemIDs.size();
}

std::optional<std::size_t> DiscoverSectionView::keyboardFocusIndex() const {
    return discover_shelf::keyboardFocusIndex(itemIDs, *keyboardItemID, *targetIndex);
}

// Works from targetIndex, not from the keyboard item. The index is set before the scroll is
// requested, so when the geometry later reports the same card, updateVisibleItem sees no change
// and the callback is not called twice for it.
bool DiscoverSectionView::navigate(int delta) const {
    const auto index = discover_shelf::navigatedIndex(*targetIndex, delta, itemIDs.size());
    if (!index)
        return false;
    targetIndex.set(*index);
    const std::string& id = itemIDs[std::size_t(*index)];
    if (onScrolledItemChange)
        onScrolledItemChange(id);
    // Only a request: the change handler in scroller() performs the scroll, since no proxy is at
    // hand here.
    pendingScrollID.set(id);
    return true;
}

// A command carries the id of the shelf it is meant for, and other shelves ignore it. The move is
// recorded even when it was clamped to nothing, with `moved` telling the two apart.
void DiscoverSectionView::handleNavigationCommand(const std::optional<DiscoverShelfNavigationCommand>& command) const {
    if (!command || command->sectionID != sectionID)
        return;
    const bool moved = navigate(command->delta);
    auto& diagnostics = DiscoverPerfDiagnostics::shared();
    if (diagnostics.enabled())
        diagnostics.recordShelfNavigation(moved);
}

// Scrolling reports often, and an equal state is not written again, which spares the view a
// needless update.
void DiscoverSectionView::updateNavigationState(const DiscoverShelfScrollNavigationState& state) const {
    if (*scrollNavigationState && **scrollNavigationState == state)
        return;
    scrollNavigationState.set(state);
}

// Reports are ignored during a restoration, because the row still stands at its old position then
// and would replace the remembered card with the one shown there. An index equal to the target was
// already reported, usually by navigate.
void DiscoverSectionView::updateVisibleItem(int index, const std::string& itemID) const {
    if (*isRestoringInitialScroll || index == *targetIndex)
        return;
    targetIndex.set(index);
    if (onScrolledItemChange)
        onScrolledItemChange(itemID);
}

// Steps from the current keyboard item and leaves targetIndex alone; that follows later from the
// visible-item reports, if the scroll changes the leading card.
void DiscoverSectionView::moveKeyboardSelection(int delta) const {
    const auto current = keyboardFocusIndex();
    if (!current)
        return;
    const auto next = discover_shelf::navigatedIndex(int(*current), delta, itemIDs.size());
    if (next) {
        const std::string& id = itemIDs[std::size_t(*next)];
        keyboardItemID.set(id);
        // The stored frame belongs to the card just left. Until the new card's cell reports its
        // own, keyboardFocusLayer places the ring at the leading margin.
        keyboardItemFrame.set(std::nullopt);
        pendingScrollID.set(id);
    } else {
        // At an edge: bring the current card back into view.
        pendingScrollID.set(itemIDs[*current]);
    }
}

// Hands the item and section ids to the activation action from the environment. An empty optional
// from keyboardFocusIndex means there is no item to open, and nothing happens.
void DiscoverSectionView::activateKeyboardItem() const {
    const auto index = keyboardFocusIndex();
    if (!index)
        return;
    (*activateItem)(DiscoverShelfPromotionPayload{itemIDs[*index], sectionID});
}

// Arrow keys act on both the first press and its repeats, so holding one walks along the row. They
// count as handled even at an edge, which keeps the press from being offered further.
declarative::KeyPressResult DiscoverSectionView::handleKeyPress(const declarative::KeyPress& press) const {
    const auto key = discover_shelf::shelfKey(press.keyCode);
    switch (key) {
    case discover_shelf::ShelfKey::left:
    case discover_shelf::ShelfKey::right:
        // The layout direction goes in because the keys name sides of the screen while the delta
        // counts items: right to left, the left arrow moves to a later item.
        moveKeyboardSelection(discover_shelf::keyboardDelta(key, *layoutDirection));
        return declarative::KeyPressResult::handled;
    case discover_shelf::ShelfKey::activate:
        // A held key must not open the item again and again, so repeats are swallowed here without
        // acting.
        if (press.phase == declarative::KeyPressPhases::down)
            activateKeyboardItem();
        return declarative::KeyPressResult::handled;
    case discover_shelf::ShelfKey::other:
        break;
    }
    return declarative::KeyPressResult::ignored;
}

// Fixes the keyboard item at the moment of focus. Before this the index may have come from
// targetIndex, and would drift with scrolling if it were not stored. The page is then asked to
// reveal the section, and the row to scroll to the card.
void DiscoverSectionView::focusGained() const {
    const auto index = keyboardFocusIndex();
    if (!index)
        return;
    const std::string& id = itemIDs[*index];
    keyboardItemID.set(id);
    (*revealSection)("discover-section-" + sectionID);
    pendingScrollID.set(id);
}

// A chosen item that is still present keeps the selection, even if its index changed, because the
// choice is stored by id. One that is gone gives way to the first item, or to no choice when the
// list is empty. Without an earlier choice nothing is written.
void DiscoverSectionView::itemsChanged() const {
    const auto& chosen = *keyboardItemID;
    if (!chosen || std::find(itemIDs.begin(), itemIDs.end(), *chosen) != itemIDs.end())
        return;
    keyboardItemID.set(itemIDs.empty() ? std::nullopt : std::optional<std::string>(itemIDs.front()));
    keyboardItemFrame.set(std::nullopt);
}

// Example: a margin of 30, a card 200 wide and a view 1030 wide give 30 / 830, about 0.036. The
// test is written as a negation so that a view no wider than the card, a width not yet measured
// (0) and a NaN all yield 0 and never reach the division.
double DiscoverSectionView::leadingAnchor(double margin, double itemWidth, double viewWidth) {
    // card.x + a (w − V) = card.x − margin
    if (!(viewWidth > itemWidth))
        return 0;
    return margin / (viewWidth - itemWidth);
}

// Places the card after the leading margin. It animates only when the caller asks for it, reduced
// motion is off and the shelf lacks keyboard focus, so keyboard steps jump straight to their card.
void DiscoverSectionView::scrollToItem(const std::string& itemID, const declarative::ScrollViewProxy& proxy,
                                       bool animated) const {
    if (mode("noDiscoverShelfScrollPosition"))
        return;
    const bool animates = animated && !*reduceMotion && !*isKeyboardFocused;
    const double a = leadingAnchor(horizontalContentPadding, itemWidth(), *scrollWidth.get());
    const bool rtl = *layoutDirection == declarative::LayoutDirection::rightToLeft;
    // Right to left, the leading edge is the right one, so the anchor is mirrored: 0.036 becomes
    // 0.964 and the margin falls on the right.
    const declarative::UnitPoint anchor{rtl ? 1 - a : a, 0.5};
    if (animates) {
        declarative::withAnimation(declarative::Animation::easeInOut(0.4),
                                   [&] { proxy.scrollTo(declarative::IdentityValue(itemID), anchor); });
        return;
    }
    // Leaving out withAnimation is not enough, as the call may run inside an animated update; the
    // transaction turns that animation off as well.
    declarative::Transaction plain;
    plain.disablesAnimations = true;
    declarative::withTransaction(
        plain, [&] { proxy.scrollTo(declarative::IdentityValue(itemID), anchor); });
}

// A focused shelf with an item goes to that item, and the remembered card is given up: the task is
// cancelled, its id dropped and the flag cleared, so later reports count again. Otherwise the
// normal restoration starts.
void DiscoverSectionView::appeared(const declarative::ScrollViewProxy& proxy) const {
    const auto index = keyboardFocusIndex();
    if (*isKeyboardFocused && index) {
        initialScrollTask.get()->cancel();
        *initialScrollTask.get() = {};
        initialScrollID.set(std::nullopt);
        isRestoringInitialScroll.set(false);
        scrollToItem(itemIDs[*index], proxy, false);
        // The scroll was just made directly, so a request still waiting is dropped lest it move
        // the row once more.
        pendingScrollID.set(std::nullopt);
        return;
    }
    restoreInitialScroll(proxy);
}

// Consumes the remembered id and scrolls to it in a later turn of the main thread. The flag stays
// set until that scroll has been made, so positions reported in between do not overwrite
// targetIndex.
void DiscoverSectionView::restoreInitialScroll(const declarative::ScrollViewProxy& proxy) const {
    if (mode("noDiscoverShelfScrollPosition")) {
        // Scrolling by id is switched off in this mode, so there is nothing to wait for and the
        // flag must not stay set.
        isRestoringInitialScroll.set(false);
        return;
    }
    const auto taken = *initialScrollID;
    if (!taken)
        return;
    // Cleared before the task starts, so a second appearance does not restore the same card again.
    // Any earlier task is cancelled first, leaving one at work.
    initialScrollID.set(std::nullopt);
    initialScrollTask.get()->cancel();
    const DiscoverSectionView self = *this;
    const std::string id = *taken;
    *initialScrollTask.get() = platform::core::spawnOnMain([self, id, proxy]() -> platform::core::Task<void> {
        // Lets the current update finish before the proxy is asked to find the card.
        co_await NextMainTurn{};
        // The task may have been cancelled during the wait, by the shelf going away or by keyboard
        // focus. It then leaves the flag alone, which is up to whoever cancelled it.
        if (co_await platform::core::taskIsCancelled())
            co_return;
        self.scrollToItem(id, proxy, false);
        self.isRestoringInitialScroll.set(false);
    });
}

// Stops a running restoration and prepares the state for the next appearance. A modern shelf's row
// can be unmounted while its section stays, so it remembers its present card here; a classic one
// does not.
void DiscoverSectionView::disappeared() const {
    auto& task = *initialScrollTask.get();
    // Has to be read before the cancel and reset below, after which the handle no longer tells
    // whether work was under way.
    const bool restorationCut = task.isValid() && !task.isDone();
    task.cancel();
    task = {};
    if (presentation) {
        const int index = *targetIndex;
        if (index >= 0 && std::size_t(index) < itemIDs.size()) {
            // Index 0 is where a fresh row starts, so it needs no restoration: target 3 stores the
            // fourth id and sets the flag, target 0 clears both.
            initialScrollID.set(index >= 1 ? std::optional<std::string>(itemIDs[std::size_t(index)]) : std::nullopt);
            isRestoringInitialScroll.set(initialScrollID->has_value());
        }
        return;
    }
    // A classic shelf whose restoration never ran has nothing left to restore: it follows the
    // visible-item reports again when it comes back.
    if (restorationCut && !initialScrollID->has_value())
        isRestoringInitialScroll.set(false);
}

// ---------------------------------------------------------------------------------------------
// Views

AnyView DiscoverSectionView::header() const {
    // The closure takes just the callback, not the whole view, and does nothing when none was
    // given.
    const auto action = onShowAll;
    auto showAll = [action] {
        if (action)
            action();
    };
    if (presentation)
        return AnyView(DiscoverModernSectionHeader(*presentation, showsShowAllAction(), showAll))
            .padding(declarative::EdgeInsets{0, horizontalContentPadding, 0, horizontalContentPadding});
    std::vector<AnyView> row{AnyView(declarative::Text(title))
                                 .font(declarative::Font::system(17, declarative::FontWeight::bold))
                                 .foregroundColor(declarative::Color::primary()),
                             AnyView(declarative::Spacer())};
    if (showsShowAllAction()) {
        AnyView label = AnyView(declarative::HStack(
                                    declarative::VerticalAlignment::center, 8,
                                    {AnyView(declarative::Text(declarative::LocalizedStringKey("Show All"))),
                                     AnyView(declarative::Image::systemName("chevron.forward"))}))
                            .font(declarative::Font::system(14))
                            .foregroundColor(declarative::Color::secondaryLabel());
        row.push_back(declarative::buttonStyle(AnyView(declarative::Button(std::move(label), showAll)),
                                               declarative::PlainButtonStyle{}));
    }
    return AnyView(declarative::HStack(declarative::VerticalAlignment::bottom, std::nullopt, std::move(row)))
        .frame(std::nullopt, 36, declarative::Alignment::bottom())
        .padding(declarative::EdgeInsets{0, horizontalContentPadding, 0, horizontalContentPadding});
}

// Wraps one card from the inside out: content, fixed frame, frame measuring, drag or promotion
// payload, impression tracking and finally the identity. The index must be below itemIDs.size(),
// as it is not checked.
AnyView DiscoverSectionView::cell(std::size_t index) const {
    const std::string& id = itemIDs[index];
    AnyView card;
    // In this isolation mode a plain labelled rectangle stands in for the real card, so
    // sourceContent is not called at all.
    if (mode("plainShelves")) {
        const std::string name = itemTitle ? itemTitle(index) : std::string();
        card = AnyView(declarative::RoundedRectangle(14, declarative::RoundedCornerStyle::continuous)
                           .fill(declarative::Color::secondaryLabel().opacity(0.18)))
                   .overlay(AnyView(declarative::Text(name))
                                .font(declarative::Font::system(14, declarative::FontWeight::semibold))
                                .lineLimit(1)
                                .foregroundColor(declarative::Color::secondaryLabel())
                                .padding(16),
                            declarative::Alignment::bottomLeading());
    } else {
        card = sourceContent ? sourceContent(index) : AnyView(declarative::EmptyView());
        if (presentation)
            card = declarative::shadow(card, declarative::Color::sRGB(0, 0, 0, 0.16), 10, 0, 5);
    }
    AnyView framed = AnyView(DiscoverShelfCardCell(itemWidth(), itemHeight(), card));
    // The keyboard item's frame while the shelf has focus.
    const bool measures = *isKeyboardFocused && keyboardFocusIndex() == index;
    const auto frameState = keyboardItemFrame;
    const std::string space = keyboardSpace(sectionID);
    framed = observeGeometry<std::optional<Rect>>(
        framed,
        [measures, space](const declarative::GeometryProxy& proxy) -> std::optional<Rect> {
            if (!measures)
                return std::nullopt;
            return proxy.frame(declarative::CoordinateSpace::named(space));
        },
        [frameState](const std::optional<Rect>& frame) {
            // Empty values are skipped: a cell that stops being the keyboard item must not erase
            // the frame its successor may have stored already.
            if (frame && frameState.get() != frame)
                frameState.set(frame);
        });
    framed = cardPromotionPayloadSource(framed, declarative::IdentityValue(DiscoverShelfPromotionID{sectionID, id}),
                                        DiscoverShelfPromotionPayload{id, sectionID});
    ShelfImpressionModifier impression;
    // Impressions are off for a modern shelf of collections and on for other shelves, including
    // those without a presentation.
    impression.isEnabled = !(presentation && presentation->kind == DiscoverModernSectionKind::collections);
    impression.wallpaperID = id;
    impression.shelf = "discover:" + sectionID;
    // The position is looked up by id when asked for, in a copy of the list this cell was built
    // from; -1 means the id is not in it.
    impression.position = [ids = itemIDs, id] {
        auto it = std::find(ids.begin(), ids.end(), id);
        return it == ids.end() ? std::int64_t{-1} : std::int64_t(it - ids.begin());
    };
    // The identity last, on the row itself: the scroll proxy finds its targets by it.
    return framed.modifier(impression).id(id);
}

bool DiscoverSectionView::drawsRowAsOneRaster() { return !mode("inPlaceDiscoverShelfRows"); }

// Example: 30 cards of 250 with spacing 16 and padding 30 take 7500 + 464 + 60 = 8024 and fit; a
// 31st makes 8290 and does not. The check for zero comes first because count - 1 is unsigned and
// would wrap round.
bool DiscoverSectionView::rowFitsOneRaster(std::size_t count, double itemWidth, double spacing, double padding) {
    if (count == 0)
        return false;
    const double width = double(count) * itemWidth + double(count - 1) * spacing + 2 * padding;
    return width <= maximumRowRasterWidth;
}

// Builds the row inside a scroll reader, then adds the observers and handlers that need the proxy.
// Building it has no effect on the position; that happens in the appear and change handlers at the
// end.
AnyView DiscoverSectionView::scroller() const {
    const DiscoverSectionView self = *this;
    return AnyView(declarative::ScrollViewReader{{}, [self](declarative::ScrollViewProxy proxy) {
        std::vector<AnyView> cells;
        cells.reserve(self.itemIDs.size());
        for (std::size_t i = 0; i < self.itemIDs.size(); ++i)
            cells.push_back(self.cell(i));
        const double spacing = self.itemSpacing();
        AnyView row = mode("nonLazyDiscoverShelves")
                          ? AnyView(declarative::HStack(declarative::VerticalAlignment::center, spacing, std::move(cells)))
                          : AnyView(declarative::LazyHStack(declarative::VerticalAlignment::center, spacing, std::move(cells)));
        const double pad = self.horizontalContentPadding;
        // Marks the row's cells as the stops for the view-aligned behavior below, so a scroll
        // comes to rest on a card.
        AnyView content = declarative::scrollTargetLayout(row);
        if (drawsRowAsOneRaster() && rowFitsOneRaster(self.itemIDs.size(), self.itemWidth(), spacing, pad))
            content = declarative::drawingGroup(std::move(content));
        AnyView scroll = AnyView(declarative::ScrollView(declarative::Axes::horizontal, false, std::move(content))
                                     .contentMargins(declarative::EdgeInsets{0, pad, 0, pad})
                                     .scrollTargetBehavior(std::make_shared<declarative::ViewAlignedScrollTargetBehavior>()));
        DiscoverShelfVisibleItemModifier visible;
        visible.sectionID = self.sectionID;
        visible.itemIDs = self.itemIDs;
        visible.itemWidth = self.itemWidth();
        visible.itemSpacing = spacing;
        visible.updateNavigationState = [self](const DiscoverShelfScrollNavigationState& s) { self.updateNavigationState(s); };
        visible.updateVisibleItem = [self](int index, const std::string& id) { self.updateVisibleItem(index, id); };
        scroll = scroll.modifier(visible);
        scroll = cardScrollActivityReporter(scroll);
        const auto count = self.visibleItemCount;
        // The width goes through a shared pointer instead of State::set, so noting it during
        // layout changes no state. scrollToItem reads it later through the same pointer.
        const auto measured = self.scrollWidth.get();
        const double width = self.itemWidth();
        scroll = observeGeometry<int>(
            scroll,
            [pad, width, spacing, measured](const declarative::GeometryProxy& proxy) {
                *measured = proxy.size().width;
                return discover_shelf::visibleItemCount(proxy.size().width, pad, width, spacing);
            },
            [count, delivered = std::make_shared<std::optional<int>>()](const int& now) {
                if (*delivered == now)
                    return;
                *delivered = now;
                auto& diagnostics = DiscoverPerfDiagnostics::shared();
                if (diagnostics.enabled())
                    diagnostics.recordShelfVisibleCountChange();
                if (count.get() != now)
                    count.set(now);
            });
        DiscoverShelfControlsFrameReporterModifier reporter;
        reporter.sectionID = self.sectionID;
        reporter.canNavigateLeft = self.canNavigateLeft();
        reporter.canNavigateRight = self.canNavigateRight();
        scroll = scroll.modifier(reporter);
        using Command = std::optional<DiscoverShelfNavigationCommand>;
        using Pending = std::optional<std::string>;
        return scroll.onAppear([self, proxy] { self.appeared(proxy); })
            .onDisappear([self] { self.disappeared(); })
            .onChange<Pending>(*self.pendingScrollID,
                               [self, proxy](const Pending&, const Pending& now) {
                                   // Clearing the request below triggers this handler again with
                                   // an empty value, which stops here. The clearing is needed
                                   // because the handler runs on changes: without it, asking for
                                   // the same card twice would scroll only once.
                                   if (!now)
                                       return;
                                   self.scrollToItem(*now, proxy, true);
                                   self.pendingScrollID.set(std::nullopt);
                               })
            .onChange<Command>(self.navigationCommand,
                               [self](const Command&, const Command& now) { self.handleNavigationCommand(now); });
    }});
}

// The shelf's single focus stop, a clear card-sized shape. Hit testing is off, so the pointer
// reaches the cards and not this target; keys and accessibility actions go to the same methods.
AnyView DiscoverSectionView::keyboardFocusTarget() const {
    const DiscoverSectionView self = *this;
    const bool focusedNow = *isKeyboardFocused;
    declarative::RoundedRectangle shape(18, declarative::RoundedCornerStyle::continuous);
    // The ring the system draws around a focused control, in the accent colour.
    AnyView target = AnyView(declarative::Color::clear())
                         .frame(itemWidth(), itemHeight())
                         .overlay(AnyView(shape.strokeBorder(focusedNow ? declarative::Color::accentColor()
                                                                        : declarative::Color::clear(),
                                                             3))
                                      .padding(-4)
                                      .allowsHitTesting(false))
                         .contentShape(declarative::AnyShape(shape))
                         .allowsHitTesting(false);
    // An empty shelf cannot take focus, so tabbing skips it.
    DiscoverShelfFocusMirror mirror{isKeyboardFocused.binding(), !itemIDs.empty()};
    target = target.modifier(mirror);
    const auto index = keyboardFocusIndex();
    declarative::AccessibilityProperties a11y;
    a11y.label = declarative::LocalizedStringKey::verbatim(presentation ? presentation->title : title);
    a11y.value = index ? declarative::LocalizedStringKey::verbatim(itemTitle ? itemTitle(*index) : itemIDs[*index])
                       : declarative::LocalizedStringKey("No wallpapers");
    a11y.hint = declarative::LocalizedStringKey(
        "Use left and right arrow keys to choose an item, then Return to open. Tab moves to the next section.");
    a11y.identifier = "discover-shelf-" + sectionID;
    // Increment means the next item in list order whatever the layout direction, unlike the arrow
    // keys, which are mirrored.
    a11y.adjust = [self](declarative::AccessibilityAdjustmentDirection direction) {
        self.moveKeyboardSelection(direction == declarative::AccessibilityAdjustmentDirection::increment ? 1 : -1);
    };
    a11y.activate = [self] { self.activateKeyboardItem(); };
    target = declarative::accessibility(target, std::move(a11y));
    return declarative::onKeyPress(std::move(target), declarative::KeyPressPhases::down | declarative::KeyPressPhases::repeat,
                                   [self](const declarative::KeyPress& press) { return self.handleKeyPress(press); });
}

// Puts the focus target over the keyboard item's measured frame. With none measured it takes the
// leading card's place: in a width of 1000 with padding 30 and cards of 200, x is 30, or 770 right
// to left.
AnyView DiscoverSectionView::keyboardFocusLayer() const {
    const DiscoverSectionView self = *this;
    const bool rtl = *layoutDirection == declarative::LayoutDirection::rightToLeft;
    const auto measured = *keyboardItemFrame;
    AnyView reader(declarative::GeometryReader([self, rtl, measured](const declarative::GeometryProxy& proxy) {
        const double width = proxy.size().width;
        const Rect frame = measured.value_or(Rect(rtl ? width - self.horizontalContentPadding - self.itemWidth()
                                                      : self.horizontalContentPadding,
                                                  0, self.itemWidth(), self.itemHeight()));
        // Frames are unmirrored and so are the platform's offsets: no flip right to left.
        const double x = frame.midX();
        // Centres are matched, so the target keeps its own size and stays centred even if the
        // measured frame differs from it.
        return self.keyboardFocusTarget().offset(x - self.itemWidth() / 2, frame.midY() - self.itemHeight() / 2);
    }));
    // The ring may reach 8 points above and below the row, but is cut at its sides.
    AnyView maskShape = AnyView(declarative::Color::black()).padding(declarative::EdgeInsets{-8, 0, -8, 0});
    return declarative::mask(reader, maskShape);
}

AnyView DiscoverSectionView::body() const {
    MarivoltPerformanceIsolation::traceChanges([id = sectionID] { return "DiscoverSectionView " + id; },
                                               [id = sectionID] { declarative::printChanges("DiscoverSectionView " + id); });
    auto& diagnostics = DiscoverPerfDiagnostics::shared();
    if (diagnostics.enabled())
        diagnostics.recordBodyPass(DiscoverPerfDiagnostics::BodyKind::section);

    AnyView shelf;
    // A modern shelf builds its row only near the visible part of the page. Keyboard focus keeps
    // the row mounted, since otherwise the focused card could vanish while the page scrolls.
    if (presentation) {
        const DiscoverSectionView self = *this;
        shelf = AnyView(DiscoverDeferredShelf(itemHeight(), *isKeyboardFocused, [self] { return self.scroller(); }));
    } else {
        shelf = scroller();
    }
    // The coordinate space is named outside the background, around the same bounds, so frames
    // measured by the cells can be used unchanged as offsets in the focus layer.
    shelf = shelf.background(keyboardFocusLayer()).coordinateSpace(keyboardSpace(sectionID));

    const bool modern = presentation.has_value();
    AnyView stack = AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, itemSpacing(),
                                                {header(), shelf}))
                        .padding(declarative::EdgeInsets{modern ? 24.0 : 6.0, 0, modern ? 24.0 : 16.0, 0});
    const DiscoverSectionView self = *this;
    // Runs on gaining focus only. On loss the chosen item stays, and focus returns to it later.
    stack = stack.onChange<bool>(*isKeyboardFocused, [self](const bool&, const bool& now) {
        if (now)
            self.focusGained();
    });
    stack = stack.onChange<std::vector<std::string>>(
        itemIDs, [self](const std::vector<std::string>&, const std::vector<std::string>&) { self.itemsChanged(); });
    if (!modern && hasTintedBackground && !mode("noSectionBackground"))
        stack = stack.background(AnyView(SectionBackgroundView()));
    return stack;
}

} // namespace marivolt
