#pragma once

// What the source files of Window share and nobody outside them uses: the damage a window
// collects between redraws and small helpers. Not installed for other modules.

#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Window.hpp"

#include <QRegion>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace platform::ui {

/// What changed since the window last redrew.
struct Window::Damage {
    /// The damage so far, and the rectangles added since it was last brought up to date. A
    /// change of a card grid reports a few thousand rectangles a round; uniting each with the
    /// region as it came cost a pass over the whole region per rectangle, so they are kept aside
    /// and united once, when the region is read (`mergedRegion`), pairwise.
    QRegion region;
    std::vector<QRect> added;
    /// Whether any damage was added since the region was last emptied.
    bool hasRegion() const { return !added.empty() || !region.isEmpty(); }
    /// Whether changes wait for a redraw: damage gathered, layers changed, or pictures held
    /// while the wheel turns (a paint of the whole window draws the rest too).
    bool changesWait() const { return hasRegion() || !changed.empty() || !deferredLive.empty(); }
    /// The region with every added rectangle in it.
    QRegion& mergedRegion();
    void clearRegion() {
        region = {};
        added.clear();
    }
    bool full = true;
    std::uint64_t round = 1; // layers note the round their old rectangle was taken in
    std::vector<std::weak_ptr<Layer>> changed;
    /// Layers running layer animations, with the rectangle they covered at the last redraw.
    std::vector<std::pair<std::weak_ptr<Layer>, graphics::Rect>> animating;
    /// A view inside a clip view (the moving content of a scroll view) that is about to change,
    /// as it was drawn last: when it turns out only to have moved, the window shifts the pixels
    /// it already has in place of repainting the clip.
    struct Moving {
        std::weak_ptr<Layer> layer;
        std::weak_ptr<Layer> clip; // the superview's layer
        graphics::Rect frame;      // the view's frame
        graphics::Point boundsOrigin; // where its subviews are placed from
        graphics::Rect rect;       // where it and its subtree drew (its old damage)
        Layer::State state;
        std::uint64_t ownVersion = 0;
    };
    std::vector<Moving> moving;
    /// Where a view inside a clip drew at its last move, with what that rectangle depends on: its
    /// drawing version (every change beneath it), its size and bounds origin, and its origin in
    /// the window. When none of the first three changed since and nothing beneath it animates,
    /// the next move's old rectangle is this one carried by the change of the origin, without a
    /// walk of the drawn views beneath it (a scroll view's document moves every frame).
    struct MovedRect {
        std::weak_ptr<Layer> layer;
        std::uint64_t version = 0;
        graphics::Size size;
        graphics::Point boundsOrigin;
        graphics::Point origin; // the view's frame origin in window points when walked
        graphics::Rect rect;    // where it and its subtree drew then, in window points
    };
    std::vector<MovedRect> movedRects;
    /// The shift the next paint makes before it draws: the pixels of `rect` (window points)
    /// move by `delta` points, and only `paint` of that rectangle is drawn again.
    struct Shift {
        QRect rect;
        QPoint delta;
        QRegion paint;
        std::weak_ptr<Layer> clip; // the clip view's layer
    };
    std::optional<Shift> shift;
    /// This redraw's shift, decided before its damage is taken.
    struct Plan {
        Layer* moved = nullptr; // the view's layer whose move is a shift
        QRect rect;             // the clip, in window points
        std::weak_ptr<Layer> clip; // its layer
        QPoint delta;           // the move, in points
        QRegion above;          // what lies above the content in the clip, where it and its pixels go
        std::vector<Layer*> resized; // views that only changed size and draw nothing themselves
    };
    Plan plan;
    /// What redraws asked to paint since the last paint.
    QRegion unpainted;
    /// While the wheel turns: what redraws of live content alone asked to paint, held for the
    /// next paint, since when, and when the wheel last turned (steady clock); whether a release
    /// of it is armed. `holdsLive`: whether a redraw of live content alone waits (and the
    /// release is armed), see WindowDrawing.cpp.
    QRegion heldLive;
    /// Whether a change since the last redraw came from outside an animation's step (and was not
    /// a live view's new picture): such a round is painted as it comes (`stepsHeld`).
    bool otherChanges = false;
    void noteChange(const Layer& layer);
    /// Whether a round of animations' steps alone waits while the wheel turns (see
    /// WindowDrawing.cpp).
    static bool stepsHeld();
    std::chrono::steady_clock::time_point heldSince{};
    std::chrono::steady_clock::time_point wheelTurnedAt{};
    bool heldReleaseArmed = false;
    /// A redraw a display frame on is armed for the layers drawn from rasters of another scale
    /// (Window::sharpenAtNextFrame).
    bool sharpenArmed = false;
    std::chrono::steady_clock::time_point sharpenAskedAt{}; // the latest paint that asked for it
    bool holdsLive(Window& window);
    void armHeldRelease(Window& window);
    std::chrono::steady_clock::time_point heldDue() const;
    /// This round's damage whose layer is known (where a change was and where it is), and the
    /// rest (moves, animations, shifted strips): a material needs its whole rectangle drawn
    /// again only for damage from something drawn beneath it; what is drawn above it leaves
    /// its blur as it was.
    struct Sourced {
        QRect rect;
        std::weak_ptr<Layer> layer;
        /// What `layer` was drawn in when the damage was taken: it stands for the layer's place in
        /// the tree once the layer is gone (a view taken away and freed before the redraw).
        std::weak_ptr<Layer> drawnIn;
    };
    std::vector<Sourced> sourced;
    QRegion unsourced;
    /// Where the drawn-parent chains of `source` and `material` part: whether they share a root,
    /// whether either chain ends there (it is the other's ancestor, or the same layer), and
    /// otherwise the drawing orders of their two branches under the last layer they share.
    struct Parting {
        bool sameTree = false, sourceEnds = false, materialEnds = false;
        std::ptrdiff_t source = -1, material = -1;
    };
    static Parting parting(Layer& source, Layer& material);
    /// Whether `source` is drawn after `material`'s backdrop, so that nothing of it is in what
    /// the material blurs: inside the material (its own subviews), or later in the tree and not
    /// around it. The material itself, what encloses it and what is drawn before it are beneath.
    static bool drawnAbove(Layer& source, Layer& material);
    /// Whether `source` is drawn before `material` and apart from it: a sibling (or inside one)
    /// that comes earlier below the layer enclosing both, not the material, what encloses it or
    /// a mask of either.
    static bool drawnBeforeApart(Layer& source, Layer& material);
    /// A layer that left the tree since the last redraw: the materials of the window it was drawn
    /// before and apart from as it left, and those it was otherwise beneath (not drawn above
    /// them), which all that was drawn inside it was too; and the class of what it was drawn in
    /// (MARIVOLT_PAINT_DEBUG). The materials are compared by address, never followed.
    struct Departure {
        std::vector<const Layer*> beforeApartMaterials, beneathMaterials;
        std::string placeName;
        bool drawnBeforeApart(const Layer& material) const {
            return std::find(beforeApartMaterials.begin(), beforeApartMaterials.end(), &material) !=
                   beforeApartMaterials.end();
        }
        bool beneath(const Layer& material) const {
            return drawnBeforeApart(material) ||
                   std::find(beneathMaterials.begin(), beneathMaterials.end(), &material) != beneathMaterials.end();
        }
    };
    /// Each layer that left since the last redraw, and every layer beneath it then, with its
    /// departure: what places the damage of a gone layer whose `drawnIn` went too (a card's
    /// preview that showed a frame, then the card taken away). Keyed by owner, so that a key
    /// still finds its entry once its layer is freed.
    std::map<std::weak_ptr<Layer>, std::shared_ptr<const Departure>, std::owner_less<std::weak_ptr<Layer>>> departed;
    /// While the wheel turns: the damage of live views that showed a new picture where they
    /// stood, left out of the rounds that paint other changes apart from them, for the round the
    /// wheel's next step brings (or the redraw at the end of the wait); since when it waits, and
    /// whether that redraw is armed. `deferLive` takes it out of this round or brings it back
    /// (see WindowDrawing.cpp).
    std::vector<Sourced> deferredLive;
    std::chrono::steady_clock::time_point deferredSince{};
    bool deferredRedrawArmed = false;
    void deferLive(Window& window, bool moves, core::Clock::TimePoint now);
    /// MARIVOLT_LIVE_HELD_AS_REGIONS=1: only a round of pictures alone waits, as its region.
    static bool liveHeldAsRegions();
    void armDeferredRedraw(Window& window);
    /// Whether the wheel turned lately enough that live pictures wait for its next step.
    bool wheelHoldsPictures(const Window& window, std::chrono::steady_clock::time_point now) const;
    /// Since the last paint: the materials that damage touched only from above (their kept
    /// backdrops stand), and those whose whole rectangle was drawn again for damage beneath.
    std::vector<std::weak_ptr<Layer>> backdropsAbove;
    std::vector<std::weak_ptr<Layer>> backdropsBeneath;
    /// Of those touched from beneath, the ones drawn again only around the changes beneath
    /// them, and the ones drawn again whole (or whose whole rectangle the damage held anyway).
    std::vector<std::weak_ptr<Layer>> backdropsInPart;
    std::vector<std::weak_ptr<Layer>> backdropsWhole;
    /// Live views that fill their bounds opaquely (a playing video), where they drew when they
    /// reported a change: a new frame in the same place keeps every pixel's coverage, so a
    /// shadow cast around them stays; a move or a resize changes it (see `addDamage`).
    std::vector<std::pair<std::weak_ptr<Layer>, graphics::Rect>> opaqueLive;
    /// The backing store image's size and key at the last paint that drew into it.
    QSize paintedSize;
    qint64 paintedKey = 0;
    /// Paints so far, so the renderer knows which of its rasters were whole at the last one.
    std::uint64_t paints = 0;
    /// MARIVOLT_PAINT_DEBUG=1: where the damage of the redraws since the last paint came from,
    /// written to stderr with the paint.
    std::string note;
};

namespace windowsupport {

/// `type`'s name as written in the source (demangled), for the debugging logs.
std::string readableTypeName(const std::type_info& type);
/// The offscreen platform has no stacking order and says so on every raise() and lower().
bool platformStacks();
/// The offscreen platform shows nothing: its backing store is read only by screenshots.
bool platformIsOffscreen();
/// The default clock's time in seconds, for event timestamps.
double nowSeconds();
/// `visit` for `view` and every view beneath it, parents first.
void forEachView(View& view, const std::function<void(View&)>& visit);
/// Every live window, for the notification objects and native windows that name them.
std::vector<Window*>& liveWindows();
/// The X11 atom of `name` (XCB_ATOM_NONE when the server does not answer).
xcb_atom_t atom(xcb_connection_t* c, const char* name);
/// MARIVOLT_PAINT_DEBUG=1 writes each paint of a window to stderr: its area, its shift and where
/// its damage came from (the largest changes by the class of their view, materials widened).
bool paintDebug();

} // namespace windowsupport

} // namespace platform::ui
