/*
 * Decides which shelf shows its previous and next buttons, and draws them in one overlay above the
 * page instead of inside the shelves. A shelf's reporter turns its geometry into a source in
 * window coordinates and passes it to an updater taken from the environment. The shared state
 * keeps these sources by section id and picks one hovered shelf from them, the pointer and the
 * host's origin. Its setters compare the visible buttons before and after a change, announce only
 * a difference, and announce it before the fields are written. The overlay layer reads the visible
 * sources, draws the arrows and hands the rectangles they occupy to the promotion host.
 */
#include "Marivolt/Discover/DiscoverShelfControls.hpp"

#include "Marivolt/Discover/DiscoverPerfDiagnostics.hpp"
#include "Marivolt/Discover/DiscoverShelfCells.hpp"
#include "Marivolt/Discover/DiscoverShelfNavigation.hpp"
#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "MarivoltUI/Hero/CarouselNavButton.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using platform::graphics::Point;
using platform::graphics::Rect;

namespace {

// The bound is strict: 10.0 and 10.4 are near, 10.0 and 10.5 are not. A NaN is near nothing,
// itself included, so it always reads as a change.
bool near(double a, double b) { return std::abs(a - b) < 0.5; }

// Each component has its own tolerance, and the relation is not transitive. Callers therefore
// compare a new rectangle with the one they hold, not with the last one offered, so a slow drift
// still registers once it adds up to half a point.
bool nearRect(const Rect& a, const Rect& b) {
    return near(a.origin.x, b.origin.x) && near(a.origin.y, b.origin.y) && near(a.size.width, b.size.width) &&
           near(a.size.height, b.size.height);
}

// Minimum edges in, maximum edges out.
bool holds(const Rect& frame, Point p) {
    // With half-open edges, two shelves that share a border never both claim a point: for frames
    // spanning y 100 to 200 and 200 to 300, a pointer at y 200 belongs to the second alone. A
    // frame of zero width or height holds nothing.
    return p.x >= frame.minX() && p.x < frame.maxX() && p.y >= frame.minY() && p.y < frame.maxY();
}

} // namespace

// Read in two places: the frame reporter then publishes no sources, and the overlay modifier then
// adds no layer.
bool discoverShelfControlsSwitchedOff() {
    return MarivoltPerformanceIsolation::isMode("noDiscoverShelfControlsPreference");
}

// Only the frame has a tolerance. A flipped arrow flag is a change even when the frame has not
// moved, because it adds or removes a button.
bool DiscoverShelfControlsSource::isApproximatelyEqual(const DiscoverShelfControlsSource& other) const {
    return sectionID == other.sectionID && nearRect(frame, other.frame) && showsLeft == other.showsLeft &&
           showsRight == other.showsRight;
}

bool approximatelyEqual(const std::vector<DiscoverShelfControlsSource>& a,
                        const std::vector<DiscoverShelfControlsSource>& b) {
    // Elements are compared by position, so the same sources in another order count as different.
    // The lists built by visibleControlSources come from a map and keep a stable order.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!a[i].isApproximatelyEqual(b[i]))
            return false;
    return true;
}

bool approximatelyEqual(const std::map<std::string, DiscoverShelfControlsSource>& older,
                        const std::map<std::string, DiscoverShelfControlsSource>& newer) {
    // With equal sizes and unique keys, finding every older key in the newer map is enough; no
    // second pass over the newer map is needed.
    if (older.size() != newer.size())
        return false;
    for (const auto& [key, source] : older) {
        auto it = newer.find(key);
        if (it == newer.end() || !source.isApproximatelyEqual(it->second))
            return false;
    }
    return true;
}

std::optional<DiscoverShelfControlsFrameReport>
DiscoverShelfControlsFrameReport::make(bool ancestorScrollIsActive, bool canNavigateLeft, bool canNavigateRight,
                                       Rect frame) {
    // An empty result means the shelf has nothing to offer, and the reporter turns it into a
    // withdrawal. A shelf that can move in neither direction is thus left out entirely and cannot
    // win the hover from an overlapping one.
    if (ancestorScrollIsActive || (!canNavigateLeft && !canNavigateRight))
        return std::nullopt;
    // Checked before rounding, so that no NaN, infinity or empty size reaches the state. There a
    // NaN frame would never compare as near the held one, and every placement would look like a
    // change.
    if (!std::isfinite(frame.origin.x) || !std::isfinite(frame.origin.y) || !std::isfinite(frame.size.width) ||
        !std::isfinite(frame.size.height) || !(frame.size.width > 0) || !(frame.size.height > 0))
        return std::nullopt;
    const auto snap = discover_shelf::snapToHalfPoint;
    return DiscoverShelfControlsFrameReport{
        Rect(snap(frame.minX()), snap(frame.minY()), snap(frame.size.width), snap(frame.size.height)),
        canNavigateLeft, canNavigateRight};
}

// ---------------------------------------------------------------------------------------------
// The shared state

std::optional<std::string> DiscoverShelfControlsState::hoveredSectionID(const Sources& sources,
                                                                        const std::optional<Point>& pointer,
                                                                        Point hostOrigin,
                                                                        const std::vector<std::string>& pageOrder) {
    if (!pointer)
        return std::nullopt;
    // The pointer is relative to the host while the sources are in window coordinates. A pointer
    // at (100, 50) in a host whose origin is (200, 30) is tested at (300, 80).
    const Point g{pointer->x + hostOrigin.x, pointer->y + hostOrigin.y};
    std::optional<std::string> best;
    double bestDistance = 0;
    // Where frames overlap, the shelf whose vertical middle is closest wins. With frames spanning
    // y 0 to 200 and 150 to 350 and the pointer at y 170, the distances are 70 and 80, so the
    // first is chosen. The comparison is strict, so a tie stays with the shelf considered first,
    // which is why the order of the calls below matters.
    auto consider = [&](const DiscoverShelfControlsSource& source) {
        if (!(source.showsLeft || source.showsRight) || !holds(source.frame, g))
            return;
        const double distance = std::abs(source.frame.midY() - g.y);
        if (!best || distance < bestDistance) {
            best = source.sectionID;
            bestDistance = distance;
        }
    };
    // The state passes the order in which shelves first published. That list may name shelves that
    // are withdrawn at the moment, hence the lookup before each is considered.
    if (pageOrder.empty()) {
        for (const auto& [id, source] : sources)
            consider(source);
    } else {
        for (const auto& id : pageOrder)
            if (auto it = sources.find(id); it != sources.end())
                consider(it->second);
        // Sources the order does not name come after, in the map's order.
        for (const auto& [id, source] : sources)
            if (std::find(pageOrder.begin(), pageOrder.end(), id) == pageOrder.end())
                consider(source);
    }
    return best;
}

std::vector<DiscoverShelfControlsSource>
DiscoverShelfControlsState::visibleControlSources(const Sources& sources, const std::optional<std::string>& hovered,
                                                  Point hostOrigin) {
    std::vector<DiscoverShelfControlsSource> visible;
    // Without a hovered shelf there are no buttons at all, whatever sources are held.
    if (!hovered)
        return visible;
    // The map is ordered by section id, so the list comes out sorted.
    for (const auto& [id, source] : sources) {
        // The match is on the id inside the source, not on the map key, so whoever calls update
        // must pass the same id in both places, as the frame reporter does.
        if (source.sectionID != *hovered || !(source.showsLeft || source.showsRight))
            continue;
        DiscoverShelfControlsSource moved = source;
        // The reverse of the shift made in the hover test: the overlay is laid out inside the
        // host, so a frame at window x 300 under a host origin of x 200 is drawn at x 100.
        moved.frame = source.frame.offsetBy(-hostOrigin.x, -hostOrigin.y);
        visible.push_back(std::move(moved));
    }
    return visible;
}

std::vector<DiscoverShelfControlsSource> DiscoverShelfControlsState::visibleControlSources() const {
    return visibleControlSources(sources_, hoveredSectionID_, hostGlobalOrigin_);
}

// Must be called before the fields are assigned, since subscribers are told that the object will
// change. The setters therefore work out the new values in locals, call this, and only then store
// them.
void DiscoverShelfControlsState::changed() {
    ++changeCount_;
    objectWillChange.send(platform::reactive::Void{});
}

void DiscoverShelfControlsState::updateHostGlobalOrigin(Point p) {
    if (near(p.x, hostGlobalOrigin_.x) && near(p.y, hostGlobalOrigin_.y))
        return;
    // Taken from the fields as they still stand, so it has to come before any assignment. The new
    // origin matters twice: it moves the pointer's window position, which can change the hovered
    // shelf, and it shifts the frames of the visible buttons.
    const auto before = visibleControlSources();
    auto newHovered = hoveredSectionID(sources_, pointerLocation_, p, order_);
    const auto after = visibleControlSources(sources_, newHovered, p);
    if (!approximatelyEqual(after, before))
        changed();
    hostGlobalOrigin_ = p;
    hoveredSectionID_ = std::move(newHovered);
}

void DiscoverShelfControlsState::updatePointerLocation(const std::optional<Point>& p) {
    // Only two absent locations stop here. When the pointer enters or leaves, exactly one side is
    // absent, both early returns are passed and the hover is worked out again.
    if (!p && !pointerLocation_)
        return;
    if (p && pointerLocation_ && near(p->x, pointerLocation_->x) && near(p->y, pointerLocation_->y))
        return;
    const auto before = visibleControlSources();
    auto newHovered = hoveredSectionID(sources_, p, hostGlobalOrigin_, order_);
    const auto after = visibleControlSources(sources_, newHovered, hostGlobalOrigin_);
    if (!approximatelyEqual(after, before))
        changed();
    // Stored even when nothing was announced. Moving within one shelf leaves the visible list the
    // same, yet later source and origin updates need the latest location to find the hovered
    // shelf.
    pointerLocation_ = p;
    hoveredSectionID_ = std::move(newHovered);
}

void DiscoverShelfControlsState::update(const std::string& sectionID,
                                        const std::optional<DiscoverShelfControlsSource>& source) {
    const auto before = visibleControlSources();
    // Changes are made on a copy so that the old and new visible lists can be compared, and so
    // that sources_ stays untouched until the change has been announced.
    Sources candidate = sources_;
    if (source) {
        if (auto it = sources_.find(sectionID); it != sources_.end() && it->second.isApproximatelyEqual(*source))
            return;
        candidate.insert_or_assign(sectionID, *source);
        // A withdrawal does not remove the id from order_. A shelf that is withdrawn during a
        // scroll and then published again keeps its earlier place, so ties between overlapping
        // shelves are settled the same way as before.
        if (std::find(order_.begin(), order_.end(), sectionID) == order_.end())
            order_.push_back(sectionID);
    } else {
        // Withdrawing a shelf that is not held ends here, which makes repeated withdrawals
        // harmless. The reporter sends one at every placement for which it has no report.
        if (candidate.erase(sectionID) == 0)
            return;
    }
    auto newHovered = hoveredSectionID(candidate, pointerLocation_, hostGlobalOrigin_, order_);
    if (approximatelyEqual(candidate, sources_) && newHovered == hoveredSectionID_)
        return;
    const auto after = visibleControlSources(candidate, newHovered, hostGlobalOrigin_);
    const bool isChanged = !approximatelyEqual(after, before);
    // Covers every publication, and a withdrawal that leaves the visible buttons as they were, for
    // example of a shelf the pointer is not over. Only a withdrawal that alters what is shown goes
    // on to the animated branch.
    if (source || !isChanged) {
        if (isChanged)
            changed();
        declarative::Transaction plain;
        plain.disablesAnimations = true;
        declarative::withTransaction(plain, [&] {
            sources_ = std::move(candidate);
            hoveredSectionID_ = std::move(newHovered);
        });
        return;
    }
    // The buttons of a withdrawn shelf leave with their transition.
    declarative::withAnimation(declarative::Animation::easeOut(withdrawalSeconds), [&] {
        changed();
        sources_ = std::move(candidate);
        hoveredSectionID_ = std::move(newHovered);
    });
}

std::vector<Rect> discoverShelfControlExclusionFrames(const DiscoverShelfControlsSource& source,
                                                      declarative::LayoutDirection direction) {
    // For a frame at (20, 100) sized 800 × 200, the height is 72 and y is 200 - 36 = 164. Left to
    // right, the left arrow's rectangle starts at x 20 and the right one's at 820 - 64 = 756;
    // right to left, the two swap places. The results are in the coordinates of the source passed
    // in, which the overlay layer has already made relative to the host.
    const Rect& f = source.frame;
    // A shelf lower than 72 points gets rectangles of its own height, so they never reach above or
    // below it.
    const double h = std::clamp(f.size.height, 0.0, 72.0);
    const double y = f.midY() - h / 2;
    const bool rtl = direction == declarative::LayoutDirection::rightToLeft;
    std::vector<Rect> frames;
    if (source.showsLeft)
        frames.emplace_back(rtl ? f.maxX() - 64 : f.minX(), y, 64, h);
    if (source.showsRight)
        frames.emplace_back(rtl ? f.minX() : f.maxX() - 64, y, 64, h);
    return frames;
}

bool discoverShelfExclusionFramesChanged(const std::vector<Rect>& current, const std::vector<Rect>& next) {
    // A different count is a change in itself, and it also keeps the indexing of `next` below
    // within bounds.
    if (current.size() != next.size())
        return true;
    for (std::size_t i = 0; i < current.size(); ++i)
        if (!nearRect(current[i], next[i]))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// The views

AnyView DiscoverShelfControlsFrameReporterModifier::body(AnyView content) const {
    // The updater and id are copied into locals so that the callbacks below own their values and
    // do not refer back to this modifier.
    const auto updater = *updateShelfControlsSource;
    const std::string id = sectionID;
    // The withdrawal on disappearance stays in place in this mode, though nothing is published.
    if (discoverShelfControlsSwitchedOff())
        return content.onDisappear([updater, id] { updater(id, std::nullopt); });
    const bool left = canNavigateLeft;
    const bool right = canNavigateRight;
    // A missing report is passed on as a withdrawal rather than skipped. Otherwise the state would
    // keep the shelf's last frame, and its buttons could stay up after it can no longer move.
    auto publish = [updater, id](const std::optional<DiscoverShelfControlsFrameReport>& report,
                                 bool ancestorScrolling) {
        if (!ancestorScrolling && report)
            updater(id, DiscoverShelfControlsSource{id, report->frame, report->showsLeft, report->showsRight});
        else
            updater(id, std::nullopt);
    };
    const bool scrolling = *ancestorScrollIsActive;
    using Report = std::optional<DiscoverShelfControlsFrameReport>;
    // Delivered at every placement; the state ignores a source within half a point of the one it
    // holds and a withdrawal of a shelf it does not hold.
    content = observeGeometry<Report>(
        content,
        [left, right, scrolling](const declarative::GeometryProxy& proxy) {
            // The global frame is needed because the state adds the host's origin to the pointer
            // before testing it against this rectangle.
            return DiscoverShelfControlsFrameReport::make(scrolling, left, right,
                                                          proxy.frame(declarative::CoordinateSpace::global()));
        },
        [publish, scrolling](const Report& report) { publish(report, scrolling); });
    // An enclosing container that starts scrolling withdraws the shelf; stopping publishes again
    // with the next geometry.
    content = content.onChange<bool>(scrolling, [publish](const bool&, const bool& now) {
        if (now)
            publish(std::nullopt, true);
    });
    // A shelf that goes away gets no further placement that could withdraw it, so its source is
    // removed here.
    return content.onDisappear([updater, id] { updater(id, std::nullopt); });
}

AnyView DiscoverShelfControlsOverlay::body() const {
    // The previous arrow at the leading edge, which is the right one right to left (the platform's
    // stacks do not mirror by themselves), where its exclusion rectangle lies too.
    const bool rtl = *layoutDirection == declarative::LayoutDirection::rightToLeft;
    const auto leadingEdge = rtl ? declarative::Alignment::trailing() : declarative::Alignment::leading();
    const auto trailingEdge = rtl ? declarative::Alignment::leading() : declarative::Alignment::trailing();
    // The scale is anchored at the edge the button is aligned to, so it grows from and shrinks
    // towards its own side of the shelf.
    const auto leadingAnchor = rtl ? declarative::UnitPoint::trailing() : declarative::UnitPoint::leading();
    const auto trailingAnchor = rtl ? declarative::UnitPoint::leading() : declarative::UnitPoint::trailing();
    // The transition wraps the button alone: its group view takes the hits inside its frame, and
    // stretched over the shelf it would take the wheel and the clicks meant for the cards.
    std::vector<AnyView> layers;
    const auto navigate = onNavigate;
    if (showsLeft) {
        // The left button sends -1 and the right one sends 1 in both layout directions. Right to
        // left, only their positions are exchanged, not the meaning of the step.
        CarouselNavButton button(CarouselNavButton::Direction::left, CarouselNavButton::Size::regular,
                                 [navigate] {
                                     if (navigate)
                                         navigate(-1);
                                 });
        layers.push_back(AnyView(button)
                             .transition(declarative::AnyTransition::scale(0.85, leadingAnchor)
                                             .combined(declarative::AnyTransition::opacity()))
                             .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                               .maxHeight = declarative::infinity,
                                                               .alignment = leadingEdge}));
    }
    if (showsRight) {
        CarouselNavButton button(CarouselNavButton::Direction::right, CarouselNavButton::Size::regular,
                                 [navigate] {
                                     if (navigate)
                                         navigate(1);
                                 });
        layers.push_back(AnyView(button)
                             .transition(declarative::AnyTransition::scale(0.85, trailingAnchor)
                                             .combined(declarative::AnyTransition::opacity()))
                             .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                               .maxHeight = declarative::infinity,
                                                               .alignment = trailingEdge}));
    }
    // Centred on the shelf's frame. The frame is in the window's unmirrored coordinates and the
    // platform's offsets are unmirrored too, so right to left needs no flip here.
    const double x = frame.midX();
    // The outermost frame fills the host and aligns to its top leading corner, so the offset
    // equals the shelf's origin: for a frame at x 20 with width 800, 420 - 400 = 20.
    return AnyView(declarative::ZStack(std::move(layers)))
        .frame(frame.size.width, frame.size.height)
        .offset(x - frame.size.width / 2, frame.midY() - frame.size.height / 2)
        .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                          .maxHeight = declarative::infinity,
                                          .alignment = declarative::Alignment::topLeading()});
}

AnyView DiscoverShelfControlsOverlayLayer::body() const {
    MarivoltPerformanceIsolation::traceChanges([] { return std::string("DiscoverShelfControlsOverlayLayer"); },
                                               [] { declarative::printChanges("DiscoverShelfControlsOverlayLayer"); });
    // Read once and used both for the rectangles and for the drawing, so the excluded areas always
    // match the buttons laid out with them.
    const auto visible = controlsState->visibleControlSources();
    std::vector<Rect> frames;
    for (const auto& source : visible) {
        auto own = exclusionFramesForShelfControls ? exclusionFramesForShelfControls(source) : std::vector<Rect>{};
        frames.insert(frames.end(), own.begin(), own.end());
    }
    const auto store = updateShelfControlExclusionFrames;
    const auto navigate = navigateShelf;
    return AnyView(declarative::GeometryReader([visible, frames, store, navigate](const declarative::GeometryProxy& proxy) {
        std::vector<AnyView> layers;
        // The promotion host hears the rectangles whenever the layer is placed; the store keeps
        // a list within half a point of the one it holds.
        if (store)
            store(frames);
        // This layer is present even when no buttons are, so its disappearance means that the
        // whole overlay has gone, not just one shelf's arrows. The empty list then frees the areas
        // the promotion host was keeping clear.
        layers.push_back(AnyView(declarative::Color::clear()).allowsHitTesting(false).onDisappear([store] {
            if (store)
                store({});
        }));
        for (const auto& source : visible) {
            DiscoverShelfControlsOverlay overlay;
            overlay.frame = source.frame;
            overlay.hostWidth = proxy.size().width;
            overlay.showsLeft = source.showsLeft;
            overlay.showsRight = source.showsRight;
            overlay.onNavigate = [navigate, id = source.sectionID](int step) {
                if (navigate)
                    navigate(id, step);
            };
            // Keyed by section, so when the hover passes to another shelf the old buttons are
            // removed and new ones inserted, instead of the same views sliding across.
            layers.push_back(AnyView(overlay).id(source.sectionID));
        }
        return AnyView(declarative::ZStack(std::move(layers)));
    }));
}

AnyView DiscoverShelfControlsOverlayModifier::body(AnyView content) const {
    // The layer dereferences the state without a check of its own, so a null state has to be
    // stopped here.
    if (discoverShelfControlsSwitchedOff() || !controlsState)
        return content;
    DiscoverShelfControlsOverlayLayer layer(controlsState);
    layer.exclusionFramesForShelfControls = exclusionFramesForShelfControls;
    layer.updateShelfControlExclusionFrames = updateShelfControlExclusionFrames;
    layer.navigateShelf = navigateShelf;
    return content.overlay(AnyView(std::move(layer)));
}

AnyView DiscoverShelfInteractionHostModifier::body(AnyView content) const {
    MarivoltPerformanceIsolation::traceChanges(
        [] { return std::string("DiscoverShelfInteractionHostModifier"); },
        [] { declarative::printChanges("DiscoverShelfInteractionHostModifier"); });
    const std::shared_ptr<DiscoverShelfControlsState> state = shelfControlsState.object();
    // The callbacks handed to the shelves and the promotion host hold the state weakly. One that
    // arrives after the state is gone, such as a late withdrawal, does nothing, and none of them
    // keeps the state alive.
    std::weak_ptr<DiscoverShelfControlsState> weak = state;
    DiscoverShelfControlsSourceUpdater updater{
        [weak](const std::string& id, const std::optional<DiscoverShelfControlsSource>& source) {
            if (auto s = weak.lock())
                s->update(id, source);
        }};
    // Set on the content itself, so the shelves inside find the updater in their environment and
    // need no direct reference to the state.
    AnyView hosted = content.environment<DiscoverShelfControlsSourceUpdaterKey>(updater);
    // The host's origin in the window, for the shelves' global frames (the state ignores moves
    // under half a point).
    hosted = observeGeometry<Point>(
        hosted,
        [](const declarative::GeometryProxy& proxy) {
            const auto global = proxy.frame(declarative::CoordinateSpace::global());
            return Point{discover_shelf::snapToHalfPoint(global.minX()), discover_shelf::snapToHalfPoint(global.minY())};
        },
        [weak](const Point& p) {
            if (auto s = weak.lock())
                s->updateHostGlobalOrigin(p);
        });
    // Data runs both ways here: the host is given the current exclusion rectangles and reports the
    // pointer back to the state, which treats the location as relative to this host's origin.
    hosted = cardPromotionUnifiedHost<DiscoverShelfPromotionID, DiscoverShelfPromotionPayload>(
        hosted, true, std::optional<std::string>("DiscoverShelf"), false, *shelfControlExclusionFrames, onTap,
        contextMenu,
        std::function<void(const std::optional<Point>&)>([weak](const std::optional<Point>& location) {
            if (auto s = weak.lock())
                s->updatePointerLocation(location);
        }),
        promotedContent);
    const auto direction = *layoutDirection;
    const auto frames = shelfControlExclusionFrames;
    DiscoverShelfControlsOverlayModifier overlay;
    overlay.controlsState = state;
    overlay.exclusionFramesForShelfControls = [direction](const DiscoverShelfControlsSource& source) {
        return discoverShelfControlExclusionFrames(source, direction);
    };
    overlay.updateShelfControlExclusionFrames = [frames](const std::vector<Rect>& next) {
        // The layer calls this at every placement, and a write here feeds new rectangles to the
        // promotion host. Without the comparison, a placement that changes nothing would still
        // write, and could set off another update in turn.
        if (!discoverShelfExclusionFramesChanged(frames.get(), next))
            return;
        auto& diagnostics = DiscoverPerfDiagnostics::shared();
        if (diagnostics.enabled())
            diagnostics.record(DiscoverPerfDiagnostics::Counter::shelfControlFrameUpdates);
        frames.set(next);
    };
    overlay.navigateShelf = navigateShelf;
    // Applied last, so the buttons lie above the promotion host and whatever card it has raised.
    return hosted.modifier(std::move(overlay));
}

} // namespace marivolt
