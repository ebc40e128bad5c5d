/*
 * Holds the parts of a shelf that work during scrolling: the fixed-size cell, the focus link,
 * deferred mounting and the reporting of the leading card. A deferred shelf measures its distance
 * from the visible area and asks the shared mount budget for a turn. The budget spreads mounts
 * over paints, so that several rows coming near together are not all built in one frame. A request
 * is either granted on the spot, and the caller mounts, or queued, and the budget later calls the
 * mount function. The queue and paint counts have no lock, so the calls belong on one thread.
 */
#include "Marivolt/Discover/DiscoverShelfCells.hpp"

#include "Marivolt/BrowseScreen/MarivoltSourceCardView.hpp"
#include "Marivolt/Discover/DiscoverPerfDiagnostics.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "Platform/declarative/ScrollViewBounds.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <chrono>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

AnyView DiscoverShelfCardCell::body() const {
    MarivoltPerformanceIsolation::traceChanges([] { return std::string("DiscoverShelfCardCell"); },
                                               [] { declarative::printChanges("DiscoverShelfCardCell"); });
    auto& diagnostics = DiscoverPerfDiagnostics::shared();
    if (diagnostics.enabled())
        diagnostics.recordBodyPass(DiscoverPerfDiagnostics::BodyKind::shelfCell);
    // The rectangular content shape makes the full frame respond to the pointer, including places
    // where the card draws nothing.
    return AnyView(declarative::ZStack({content}))
        .frame(width, height)
        .contentShape(declarative::AnyShape(declarative::Rectangle()));
}

// Focus flows one way, from the system into the binding. It is written only on a difference, so a
// repeated notification causes no update.
AnyView DiscoverShelfFocusMirror::body(AnyView content) const {
    const auto mirror = isFocused;
    return declarative::focusable(std::move(content), isFocusable, [mirror](bool focused, declarative::FocusReason) {
        if (mirror.get() != focused)
            mirror.set(focused);
    });
}

DiscoverShelfMountBudget& DiscoverShelfMountBudget::shared() {
    static DiscoverShelfMountBudget budget(
        Hooks{[](const std::shared_ptr<const void>& window) -> std::uint64_t {
                  // A missing window counts as 0 paints, which request() treats as not yet painted
                  // and answers by mounting at once. The cast relies on callers passing a pointer
                  // to a Window, as DiscoverDeferredShelf does.
                  return window ? static_cast<const platform::ui::Window*>(window.get())->repaintStatistics().paints
                                : 0;
              },
              [](std::function<void()> work) { declarative::detail::afterNextPaint(std::move(work)); },
              [](std::function<void()> work) {
                  // 16 ms is about one frame at 60 Hz.
                  platform::core::postAfter(platform::core::MainExecutor::shared(), std::chrono::milliseconds(16),
                                            std::move(work));
              }},
        platform::foundation::environmentSwitch("MARIVOLT_DISCOVER_SHELVES_AT_ONCE"));
    return budget;
}

bool DiscoverShelfMountBudget::mountsInTheMarginAtOnce() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_DISCOVER_MARGIN_MOUNTS_AT_ONCE");
    return on;
}

// Also gives 0 when the window is gone or no paint hook is set, so neither case can hold a shelf
// back.
std::uint64_t DiscoverShelfMountBudget::paintsOf(const std::weak_ptr<const void>& window) const {
    return hooks_.paints ? hooks_.paints(window.lock()) : 0;
}

// True means the caller mounts now and `mount` is not kept; false means the shelf is queued and
// `mount` runs in a later turn. Asking again under the same key renews its entry instead of adding
// another.
bool DiscoverShelfMountBudget::request(const void* key, const std::weak_ptr<const void>& window, double distance,
                                       std::weak_ptr<const void> alive, std::function<void()> mount) {
    const std::uint64_t paints = paintsOf(window);
    // Before a window's first paint there is nothing on screen to keep responsive: the first
    // paint draws what is there.
    if (atOnce_ || paints == 0) {
        // An earlier entry for this shelf must go, or a later turn would be spent on a shelf
        // already mounted.
        withdraw(key);
        return true;
    }
    // Neither pointer ordering before the other means both share one owner. This works without
    // locking, and still holds for a window that has been destroyed.
    const bool sameWindow = !grantedWindow_.owner_before(window) && !window.owner_before(grantedWindow_);
    // A shelf still outside the visible part (in the margin) waits for the paint the request
    // came in, even with a turn free: its cells are built and laid out after that paint, not
    // in the update of the scroll step that brought it near, whose frame they would lengthen
    // (by some 3 ms on 40 shelves). A shelf in view mounts at once.
    const bool inView = distance <= 0 || mountsInTheMarginAtOnce();
    // A turn is free if none was given yet, the last went to another window, or this window has
    // painted since. Example: after a grant at paint 7, requests during paint count 7 wait, and
    // one at 8 may pass.
    if (!granted_ || !sameWindow || paints > paintsAtGrant_) {
        if (inView) {
            withdraw(key);
            grant(window);
            return true;
        }
        // The turn is taken from now: the turn after this paint mounts the nearest waiting.
        grant(window);
    }
    for (auto& waiting : waiting_)
        if (waiting.key == key) {
            // The distance is renewed because scrolling changes which waiting shelf is nearest.
            waiting.distance = distance;
            waiting.mount = std::move(mount);
            waiting.alive = std::move(alive);
            return false;
        }
    waiting_.push_back({key, window, distance, std::move(alive), std::move(mount)});
    scheduleTurn();
    return false;
}

void DiscoverShelfMountBudget::withdraw(const void* key) {
    std::erase_if(waiting_, [key](const Waiting& waiting) { return waiting.key == key; });
}

// Records the paint count that the next turn must exceed. It schedules that turn only if shelves
// are waiting, so a caller that queues one afterwards has to schedule it itself, as request()
// does.
void DiscoverShelfMountBudget::grant(const std::weak_ptr<const void>& window) {
    granted_ = true;
    grantedWindow_ = window;
    paintsAtGrant_ = paintsOf(window);
    if (!waiting_.empty())
        scheduleTurn();
}

void DiscoverShelfMountBudget::scheduleTurn(bool inAFrame) {
    // One scheduled turn serves the whole queue, so further calls add nothing until it has run.
    if (turnScheduled_ || !hooks_.afterNextPaint)
        return;
    turnScheduled_ = true;
    if (inAFrame && hooks_.inAFrame) {
        // Waits out a frame before asking for the paint, so a retry does not fire again straight
        // away in the same one.
        hooks_.inAFrame([this] { hooks_.afterNextPaint([this] { turn(); }); });
        return;
    }
    hooks_.afterNextPaint([this] { turn(); });
}

// Mounts at most one shelf. The flag is cleared first, since the retry and the grant below both
// need to schedule again. Shelves whose node has died are dropped before the choice, so they use
// up no turn.
void DiscoverShelfMountBudget::turn() {
    turnScheduled_ = false;
    std::erase_if(waiting_, [](const Waiting& waiting) { return waiting.alive.expired(); });
    if (waiting_.empty())
        return;
    // A turn asked for before the window's redraw had asked for its paint comes before that
    // paint: it looks again a frame later, a few times at most (a window that stopped painting,
    // or hidden, must not keep its shelves waiting).
    const std::uint64_t paints = paintsOf(grantedWindow_);
    if (granted_ && paints == paintsAtGrant_ && unpaintedTurns_ < maxUnpaintedTurns) {
        ++unpaintedTurns_;
        scheduleTurn(true);
        return;
    }
    unpaintedTurns_ = 0;
    // The window painted since the last shelf mounted: the nearest shelf waiting mounts, at the
    // next update of its window.
    auto nearest = std::min_element(waiting_.begin(), waiting_.end(), [](const Waiting& a, const Waiting& b) {
        return a.distance < b.distance;
    });
    // Taken out of the queue before grant(), which then schedules another turn only for the
    // shelves left. The mount call comes last, when the queue and counts are settled, so a request
    // it sets off finds them consistent.
    Waiting next = std::move(*nearest);
    waiting_.erase(nearest);
    grant(next.window);
    if (next.mount)
        next.mount();
}

// Shows the content, or a clear area of the same height, so the page does not shift when a shelf
// mounts or leaves. The geometry observer below drives the switch between the two.
AnyView DiscoverDeferredShelf::body() const {
    const bool shows = *isNearViewport || keepsContentMounted;
    AnyView inner = shows && content ? AnyView(declarative::Group({content()})) : AnyView(declarative::Color::clear());
    inner = inner.frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                   .minHeight = height,
                                                   .maxHeight = height});
    // The node is looked up here, while body is being evaluated, and held weakly: the closures
    // below run later and may outlive it.
    std::weak_ptr<declarative::NodeToken> node;
    if (auto* evaluating = declarative::detail::evaluatingNode())
        node = evaluating->token();
    const auto near = isNearViewport;
    struct Answer {
        bool near = false;
        double distance = 0;
        std::weak_ptr<const void> window;
    };
    return observeGeometry<Answer>(
        inner,
        [node](const declarative::GeometryProxy& proxy) {
            std::optional<platform::graphics::Rect> bounds;
            Answer answer;
            if (auto token = node.lock(); token && token->node) {
                bounds = declarative::enclosingScrollBounds(*token->node, proxy, declarative::Axes::vertical);
                if (auto* window = token->node->graph().host().window())
                    answer.window = window->weak_from_this();
            }
            answer.near = discover_shelf::isNearViewport(bounds, proxy.size());
            // The bounds are relative to the shelf, and the distance is the vertical gap to them,
            // or 0 on overlap. For a shelf 200 high, bounds starting at 250 give 50 (the shelf
            // lies above), and bounds ending at -80 give 80 (it lies below).
            if (bounds)
                answer.distance = std::max({0.0, bounds->minY() - proxy.size().height, -bounds->maxY()});
            return answer;
        },
        [near, node](const Answer& answer) {
            auto& budget = DiscoverShelfMountBudget::shared();
            // The address serves only as an identity for the queue and is never read through.
            const void* key = node.lock().get();
            if (!answer.near) {
                // A shelf that moved away gives up its place in the queue as well as its content,
                // so no turn goes to a row out of reach.
                budget.withdraw(key);
                if (near.get())
                    near.set(false);
                return;
            }
            if (near.get())
                return;
            // May run some frames later, so it checks again that the node is alive and the shelf
            // is not mounted yet.
            auto mount = [near, node] {
                if (auto token = node.lock(); token && token->node && !near.get())
                    near.set(true);
            };
            if (budget.request(key, answer.window, answer.distance, node, mount))
                near.set(true);
        });
}

AnyView discoverWallpaperCard(const MarivoltCatalogItem& item) {
    MarivoltSourceCardView card;
    card.title = item.title;
    card.thumbnailId = item.thumbnailId;
    return AnyView(card);
}

// The navigation state is passed on at each call, since paging can become possible or impossible
// while the leading card stays the same. The item callback needs more: a changed index that lies
// within the ids. A negative or too large one, as with an empty shelf, is dropped.
void DiscoverShelfVisibleItemModifier::deliver(
    const std::optional<DiscoverShelfScrollNavigationState>& before, const DiscoverShelfScrollNavigationState& now,
    const std::vector<std::string>& itemIDs,
    const std::function<void(const DiscoverShelfScrollNavigationState&)>& updateNavigationState,
    const std::function<void(int, const std::string&)>& updateVisibleItem) {
    if (updateNavigationState)
        updateNavigationState(now);
    const bool indexChanged = !before || before->visibleIndex != now.visibleIndex;
    if (!indexChanged || now.visibleIndex < 0 || std::size_t(now.visibleIndex) >= itemIDs.size())
        return;
    const std::string& itemID = itemIDs[std::size_t(now.visibleIndex)];
    auto& diagnostics = DiscoverPerfDiagnostics::shared();
    if (diagnostics.enabled())
        diagnostics.record(DiscoverPerfDiagnostics::Counter::shelfScrollPositionChanges);
    // In this isolation mode the change is counted but not passed on, so targetIndex no longer
    // follows scrolling.
    if (!MarivoltPerformanceIsolation::isMode("noDiscoverShelfScrollPositionWrites")) {
        if (updateVisibleItem)
            updateVisibleItem(now.visibleIndex, itemID);
    } else if (diagnostics.enabled()) {
        diagnostics.record(DiscoverPerfDiagnostics::Counter::shelfScrollPositionWritesSuppressed);
    }
}

AnyView DiscoverShelfVisibleItemModifier::body(AnyView content) const {
    if (MarivoltPerformanceIsolation::isMode("noDiscoverShelfScrollPosition"))
        return content;
    // Held through a pointer, so the last value outlives a rebuild of this closure and a new one
    // does not start over.
    const auto last = previous.get();
    const auto direction = *layoutDirection;
    const auto ids = itemIDs;
    const double width = itemWidth;
    const double spacing = itemSpacing;
    const auto navigation = updateNavigationState;
    const auto visible = updateVisibleItem;
    return declarative::onScrollGeometryChange(
        std::move(content), [last, direction, ids, width, spacing, navigation,
                             visible](const declarative::ScrollGeometry& geometry) {
            const auto now = discover_shelf::navigationState(geometry, ids.size(), width, spacing, direction);
            // The first value is where the observer starts: only changes are reported.
            if (!*last) {
                *last = now;
                return;
            }
            if (**last == now)
                return;
            // The old value is copied before it is overwritten, as deliver() compares the two.
            // Storing the new one first means that a report set off by the callbacks is compared
            // with the current state.
            const auto before = *last;
            *last = now;
            deliver(before, now, ids, navigation, visible);
        });
}

} // namespace marivolt
