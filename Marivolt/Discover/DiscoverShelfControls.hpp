#pragma once

// The hover arrows of the Discover shelves. Every shelf reports where it is on screen and in which
// directions it can still scroll (`DiscoverShelfControlsFrameReporterModifier`); one state per
// page (`DiscoverShelfControlsState`) decides which shelf the pointer is over; one overlay layer
// over the whole page draws that shelf's previous and next buttons and tells the card promotion
// host which rectangles they cover, so that a click on an arrow neither promotes nor taps the card
// below it. The page's interaction host (`DiscoverShelfInteractionHostModifier`) ties these to the
// promotion host. Frames are snapped to half points and compared with a tolerance of half a point,
// so sub-pixel scroll jitter sends nothing. Main thread only.

#include "Marivolt/Discover/DiscoverShelfPromotion.hpp"
#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/Promotion/CardPromotionUnifiedHost.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/declarative/LayoutDirection.hpp"
#include "Platform/reactive/Published.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

struct DiscoverShelfControlsSource {
    std::string sectionID;
    platform::graphics::Rect frame; // global (window) coordinates, top-left origin
    bool showsLeft = false;
    bool showsRight = false;

    bool operator==(const DiscoverShelfControlsSource&) const = default;
    // The same shelf and flags, a frame within half a point on each of x, y, width and height.
    bool isApproximatelyEqual(const DiscoverShelfControlsSource& other) const;
};
bool approximatelyEqual(const std::vector<DiscoverShelfControlsSource>& a,
                        const std::vector<DiscoverShelfControlsSource>& b);
bool approximatelyEqual(const std::map<std::string, DiscoverShelfControlsSource>& older,
                        const std::map<std::string, DiscoverShelfControlsSource>& newer);

struct DiscoverShelfControlsFrameReport {
    platform::graphics::Rect frame;
    bool showsLeft = false;
    bool showsRight = false;
    bool operator==(const DiscoverShelfControlsFrameReport&) const = default;

    // What a shelf publishes: nothing while an enclosing container scrolls, when it can scroll
    // neither way, or for an empty or non-finite frame; else the frame snapped to half points.
    static std::optional<DiscoverShelfControlsFrameReport> make(bool ancestorScrollIsActive, bool canNavigateLeft,
                                                                bool canNavigateRight,
                                                                platform::graphics::Rect globalFrame);
};

class DiscoverShelfControlsState : public platform::reactive::ObservableObject {
public:
    using Sources = std::map<std::string, DiscoverShelfControlsSource>;

    // The hover withdrawal's ease-out, in seconds.
    static constexpr double withdrawalSeconds = 0.12;

    // A shelf publishes its source, or withdraws it with none.
    void update(const std::string& sectionID, const std::optional<DiscoverShelfControlsSource>& source);
    void updateHostGlobalOrigin(platform::graphics::Point origin);
    // The pointer in the host's own coordinates; none while it is outside the host.
    void updatePointerLocation(const std::optional<platform::graphics::Point>& location);
    // The sources whose buttons are drawn now, in host coordinates, by section id.
    std::vector<DiscoverShelfControlsSource> visibleControlSources() const;

    const Sources& sources() const { return sources_; }
    const std::optional<std::string>& hoveredSectionID() const { return hoveredSectionID_; }
    platform::graphics::Point hostGlobalOrigin() const { return hostGlobalOrigin_; }
    const std::optional<platform::graphics::Point>& pointerLocation() const { return pointerLocation_; }
    // How many change notifications were sent (each one redraws the overlay).
    std::size_t changeCount() const { return changeCount_; }

    // The shelf under the pointer: among the sources offering a direction whose frame holds the
    // pointer (minimum edges in, maximum edges out), the one whose vertical middle is nearest;
    // on an exact tie the one examined first. `pageOrder`, when given, is the examination order
    // (the page's order of shelves); else the map's.
    static std::optional<std::string> hoveredSectionID(const Sources& sources,
                                                       const std::optional<platform::graphics::Point>& pointer,
                                                       platform::graphics::Point hostOrigin,
                                                       const std::vector<std::string>& pageOrder = {});
    static std::vector<DiscoverShelfControlsSource> visibleControlSources(const Sources& sources,
                                                                          const std::optional<std::string>& hovered,
                                                                          platform::graphics::Point hostOrigin);

private:
    void changed();

    Sources sources_;
    // Section ids in the order their shelves first reported: the page's order from top to bottom,
    // which settles an exact tie of two overlapping shelves independently of the map's order.
    std::vector<std::string> order_;
    std::optional<std::string> hoveredSectionID_;
    platform::graphics::Point hostGlobalOrigin_{0, 0};
    std::optional<platform::graphics::Point> pointerLocation_;
    std::size_t changeCount_ = 0;
};

// The rectangles one shelf's buttons cover, previous first: 64 points wide, the frame's height up
// to 72, centred vertically, at the leading and trailing edges (mirrored right to left).
std::vector<platform::graphics::Rect> discoverShelfControlExclusionFrames(const DiscoverShelfControlsSource& source,
                                                                          platform::declarative::LayoutDirection direction);
// Whether `next` differs from `current` (count, or any rectangle by half a point or more).
bool discoverShelfExclusionFramesChanged(const std::vector<platform::graphics::Rect>& current,
                                         const std::vector<platform::graphics::Rect>& next);

// What a shelf reports into; outside an interaction host it reports into nothing.
struct DiscoverShelfControlsSourceUpdater {
    std::function<void(const std::string&, const std::optional<DiscoverShelfControlsSource>&)> update;
    void operator()(const std::string& sectionID, const std::optional<DiscoverShelfControlsSource>& source) const {
        if (update)
            update(sectionID, source);
    }
    // The updater never changes for a host; compared as always equal so shelves are not
    // re-evaluated for it.
    bool operator==(const DiscoverShelfControlsSourceUpdater&) const { return true; }
};
struct DiscoverShelfControlsSourceUpdaterKey {
    using Value = DiscoverShelfControlsSourceUpdater;
    static Value defaultValue() { return {}; }
};

struct DiscoverShelfControlsFrameReporterModifier {
    std::string sectionID;
    bool canNavigateLeft = false;
    bool canNavigateRight = false;
    platform::declarative::Environment<DiscoverShelfControlsSourceUpdaterKey> updateShelfControlsSource;
    CardContainerScrolling ancestorScrollIsActive;

    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
};

// The buttons of one shelf, placed over its frame in host coordinates.
struct DiscoverShelfControlsOverlay : platform::declarative::View<DiscoverShelfControlsOverlay> {
    platform::declarative::Environment<platform::declarative::LayoutDirectionKey> layoutDirection;
    platform::graphics::Rect frame;
    double hostWidth = 0;
    bool showsLeft = false;
    bool showsRight = false;
    std::function<void(int)> onNavigate;

    platform::declarative::AnyView body() const;
};

struct DiscoverShelfControlsOverlayLayer : platform::declarative::View<DiscoverShelfControlsOverlayLayer> {
    platform::declarative::ObservedObject<DiscoverShelfControlsState> controlsState;
    std::function<std::vector<platform::graphics::Rect>(const DiscoverShelfControlsSource&)>
        exclusionFramesForShelfControls;
    std::function<void(const std::vector<platform::graphics::Rect>&)> updateShelfControlExclusionFrames;
    std::function<void(const std::string&, int)> navigateShelf;

    explicit DiscoverShelfControlsOverlayLayer(std::shared_ptr<DiscoverShelfControlsState> state)
        : controlsState(std::move(state)) {}
    platform::declarative::AnyView body() const;
};

struct DiscoverShelfControlsOverlayModifier {
    std::shared_ptr<DiscoverShelfControlsState> controlsState;
    std::function<std::vector<platform::graphics::Rect>(const DiscoverShelfControlsSource&)>
        exclusionFramesForShelfControls;
    std::function<void(const std::vector<platform::graphics::Rect>&)> updateShelfControlExclusionFrames;
    std::function<void(const std::string&, int)> navigateShelf;

    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
};

// Put once around the scroll content that holds the shelves: hosts card promotion (taps, context
// menus, the promoted card) with the shelves' arrows excluded from it, and the arrows' layer.
struct DiscoverShelfInteractionHostModifier {
    platform::declarative::Environment<platform::declarative::LayoutDirectionKey> layoutDirection;
    std::function<void(const DiscoverShelfPromotionPayload&)> onTap;
    std::function<std::shared_ptr<platform::ui::Menu>(const DiscoverShelfPromotionPayload&)> contextMenu;
    std::function<void(const std::string& sectionID, int delta)> navigateShelf;
    CardPromotionContentBuilder<DiscoverShelfPromotionPayload> promotedContent;

    platform::declarative::StateObject<DiscoverShelfControlsState> shelfControlsState{
        [] { return std::make_shared<DiscoverShelfControlsState>(); }};
    platform::declarative::State<std::vector<platform::graphics::Rect>> shelfControlExclusionFrames{
        {}, "shelfControlExclusionFrames"};

    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
};

// Whether the performance mode switches the hover controls off.
bool discoverShelfControlsSwitchedOff();

} // namespace marivolt
