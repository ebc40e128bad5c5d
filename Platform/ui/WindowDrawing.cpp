#include "Platform/ui/Window.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/DamageWalk.hpp"
#include "Platform/ui/DisplayLink.hpp"
#include "Platform/ui/HostedWidgetView.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/QtConversions.hpp"
#include "Platform/ui/RasterPool.hpp"
#include "Platform/ui/RenderBands.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/WindowSupport.hpp"
#include "Platform/ui/WindowSurface.hpp"
#include "Platform/ui/X11Pictures.hpp"

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <QScreen>
#include <QTimer>
#include <QWindow>


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <vector>

// How a window redraws: the damage its layers report, the repaint of that region, the picture a
// video-only window hands the server, its opacity, and snapshots of it.

namespace platform::ui {

using windowsupport::forEachView;
using windowsupport::platformIsOffscreen;

namespace {

/// A leaf that draws no pixel: a plain layer (no subclass drawing of its own) of no colour,
/// border, shadow, contents or backdrop, whose view draws nothing either (a clear fill that
/// measures or takes clicks). Its changes need nothing drawn again, where it was or where it is.
bool drawsNothing(Layer& layer, core::Clock::TimePoint now) {
    if (typeid(layer) != typeid(Layer) || layer.hasAnimations() || layer.contents() || layer.backdrop() ||
        layer.mask() || !layer.sublayers().empty() || layer.edgeExtension() > 0 || !layer.filters().isIdentity()) {
        return false;
    }
    if (View* view = layer.hostView();
        view && (view->drawsOwnContent() || view->hasLiveContent() || !view->subviews().empty())) {
        return false;
    }
    auto state = layer.presentation(now);
    return state.backgroundColor.alpha <= 0 && !(state.borderWidth > 0 && state.borderColor.alpha > 0) &&
           !(state.shadowOpacity > 0 && layer.shadowColor().alpha > 0);
}

void forEachDrawnPart(Layer& layer, core::Clock::TimePoint now, const std::function<void(const graphics::Rect&)>& part);
QRect slackRect(const graphics::Rect& r);
graphics::Rect drawnWindowRect(Layer& layer, core::Clock::TimePoint now);

/// The spread through the layers above one changed layer, for the damage rectangles of its parts
/// (gathered with nothing in the tree moving): worked out at the first of them and kept for the
/// rest, while a `PartsSpread` of that layer is in scope.
struct PreparedSpread {
    Layer* source = nullptr;
    std::optional<detail::SpreadSteps> steps;
};
PreparedSpread* preparedSpread = nullptr;

class PartsSpread {
public:
    explicit PartsSpread(Layer& source) : before_(preparedSpread) {
        prepared_.source = &source;
        if (!detail::walksDamagePartsUp()) {
            preparedSpread = &prepared_;
        }
    }
    ~PartsSpread() { preparedSpread = before_; }
    PartsSpread(const PartsSpread&) = delete;
    PartsSpread& operator=(const PartsSpread&) = delete;

private:
    PreparedSpread prepared_;
    PreparedSpread* before_;
};

/// What a shadow or mirrored edges above `source` spread of a change's rectangle there.
graphics::Rect spreadOf(Layer& source, const graphics::Rect& rect, bool throughShadows) {
    if (preparedSpread && preparedSpread->source == &source && throughShadows) {
        if (!preparedSpread->steps) {
            preparedSpread->steps.emplace(source, true);
        }
        return preparedSpread->steps->spread(rect);
    }
    return Renderer::spreadWindowRect(source, rect, throughShadows);
}

/// Whether a changed layer inside another changed layer reports its own parts as well
/// (MARIVOLT_DAMAGE_NESTED_CHANGES=1, as it once did), or only the outermost does.
std::optional<bool> nestedChangesOverride;

bool reportsNestedChanges() {
    static const bool nested = platform::foundation::environmentSwitch("MARIVOLT_DAMAGE_NESTED_CHANGES");
    return nestedChangesOverride.value_or(nested);
}

/// Where `child` is drawn among what `parent` draws (its sublayers, then its subviews' layers),
/// or -1 when it is none of those (a mask).
std::ptrdiff_t drawingOrder(const Layer& parent, const Layer& child) {
    const auto& sublayers = parent.sublayers();
    for (std::size_t i = 0; i < sublayers.size(); ++i) {
        if (sublayers[i].get() == &child) {
            return std::ptrdiff_t(i);
        }
    }
    if (View* host = parent.hostView(); host && child.hostView()) {
        const auto& subviews = host->subviews();
        for (std::size_t i = 0; i < subviews.size(); ++i) {
            if (subviews[i]->layer().get() == &child) {
                return std::ptrdiff_t(sublayers.size() + i);
            }
        }
    }
    return -1;
}

/// The class of the view that hosts `layer` (or of the layer), readable, for MARIVOLT_PAINT_DEBUG.
std::string className(const Layer& layer) {
    return windowsupport::readableTypeName(layer.hostView() ? typeid(*layer.hostView()) : typeid(layer));
}

std::string rectText(const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
           std::to_string(r.y());
}

/// The largest pieces of this round's damage by the class of their layer's view, the damage of
/// no known layer, and the materials widened to their whole rectangle with what was beneath each.
std::string damageNote(const std::vector<std::pair<QRect, std::string>>& sourced, const QRegion& unsourced,
                       const std::vector<std::string>& widened) {
    std::vector<std::pair<double, std::string>> pieces;
    for (const auto& [rect, name] : sourced) {
        pieces.emplace_back(double(rect.width()) * rect.height(), name + " " + rectText(rect));
    }
    std::sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string note;
    for (std::size_t i = 0; i < pieces.size() && i < 3; ++i) {
        note += (i ? ", " : "") + pieces[i].second;
    }
    if (pieces.size() > 3) {
        note += " and " + std::to_string(pieces.size() - 3) + " more";
    }
    if (!unsourced.isEmpty()) {
        note +=
            (note.empty() ? "" : ", ") + std::string("no known layer ") + rectText(unsourced.boundingRect());
    }
    for (const auto& what : widened) {
        note += "; widened to the material " + what;
    }
    return note;
}

} // namespace

Window::Damage::Parting Window::Damage::parting(Layer& source, Layer& material) {
    auto chain = [](Layer& layer) {
        std::vector<Layer*> up;
        for (Layer* l = &layer; l; l = l->drawnParent()) {
            up.push_back(l);
        }
        std::reverse(up.begin(), up.end());
        return up;
    };
    const auto s = chain(source), m = chain(material);
    Parting parted;
    if (s.front() != m.front()) {
        return parted;
    }
    parted.sameTree = true;
    std::size_t i = 0;
    while (i < s.size() && i < m.size() && s[i] == m[i]) {
        ++i;
    }
    parted.sourceEnds = i == s.size();
    parted.materialEnds = i == m.size();
    if (!parted.sourceEnds && !parted.materialEnds) {
        parted.source = drawingOrder(*s[i - 1], *s[i]);
        parted.material = drawingOrder(*m[i - 1], *m[i]);
    }
    return parted;
}

bool Window::Damage::drawnAbove(Layer& source, Layer& material) {
    const Parting p = Damage::parting(source, material);
    if (!p.sameTree) {
        return false;
    }
    if (p.materialEnds) {
        return !p.sourceEnds; // inside the material, drawn over its backdrop
    }
    if (p.sourceEnds) {
        return false; // the source encloses the material
    }
    return p.source >= 0 && p.material >= 0 && p.source > p.material;
}

bool Window::Damage::drawnBeforeApart(Layer& source, Layer& material) {
    const Parting p = parting(source, material);
    return p.sameTree && !p.sourceEnds && !p.materialEnds && p.source >= 0 && p.material >= 0 && p.source < p.material;
}

void detail::setReportsNestedChanges(std::optional<bool> nested) {
    nestedChangesOverride = nested;
}

namespace {
/// How long after the wheel last turned a redraw of live content alone waits for the next
/// paint, and how long at most anything waits so: longer than the gap between the notches of a
/// hand turning the wheel (a wait that ends then would land on the next notch), and short
/// enough that a video shown while the wheel turns on without moving anything still plays.
constexpr auto kWheelHoldsLivePaints = std::chrono::milliseconds(100);
} // namespace

void Window::redraw() {
    applyOpacity(presentedAlphaValue());
    // The hosted widgets of this window follow their views (a walk of the registry, not of
    // the whole view tree on every frame).
    const auto& hosted = HostedWidgetView::liveViews();
    for (std::size_t i = 0; i < hosted.size(); ++i) {
        if (hosted[i]->window() == this) {
            hosted[i]->syncWidget();
        }
    }
    auto& d = *damage_;
    if (!incremental_) {
        d.full = false;
        d.clearRegion();
        d.sourced.clear();
        d.unsourced = {};
        d.departed.clear();
        d.changed.clear();
        d.animating.clear();
        d.moving.clear();
        d.opaqueLive.clear();
        d.deferredLive.clear();
        d.shift.reset();
        if (!presentPicture()) {
            surface_->update();
        }
        return;
    }
    if (rootView()) {
        rootView()->layoutSubtreeIfNeeded();
    }
    // A view that only moved inside a clip view shifts what the window already drew of it.
    planShift();
    const auto plan = std::move(d.plan);
    d.plan = {};
    // Where the changed layers are now (where they were went in as they changed).
    const auto now = core::defaultClock().now();
    auto changed = std::move(d.changed);
    d.changed.clear();
    ++d.round;
    // Whether this round changes nothing but live content: no layer moved, resized or animating
    // and no redraw of all asked for, and every changed layer one that shows live pictures.
    bool liveOnly = !d.full && !plan.moved && plan.resized.empty() && d.animating.empty() && d.moving.empty() &&
                    d.unsourced.isEmpty() && !changed.empty();
    for (std::size_t i = 0; liveOnly && i < changed.size(); ++i) {
        // A changed layer gone since is a change of the tree: not at rest.
        const auto layer = changed[i].lock();
        liveOnly = layer && (layer->hasLiveContent() || (layer->hostView() && layer->hostView()->hasLiveContent()));
    }
    (liveOnly ? liveRedrawsSincePaint_ : otherRedrawsSincePaint_) = true;
    // Whether this round holds nothing but the steps of running animations (and live pictures
    // among them): nothing moved inside a clip, resized or asked for a redraw of all, and every
    // change came from an animation's step.
    const bool stepsOnly = !liveOnly && !d.full && !plan.moved && plan.resized.empty() && d.moving.empty() &&
                           d.unsourced.isEmpty() && !d.otherChanges && (!changed.empty() || !d.animating.empty());
    d.otherChanges = false;
    if (!d.full) {
        std::vector<std::shared_ptr<Layer>> reported;
        reported.reserve(changed.size());
        for (auto& weak : changed) {
            if (auto layer = weak.lock(); layer && layer->window() == this && layer.get() != plan.moved &&
                                          !drawsNothing(*layer, now) &&
                                          std::find(plan.resized.begin(), plan.resized.end(), layer.get()) ==
                                              plan.resized.end()) {
                reported.push_back(std::move(layer));
            }
        }
        // The layers whose report covers where every layer of their subtree draws: all but a
        // live view that keeps its coverage, which reports only itself. Such a layer's parts (its
        // drawing views' window rectangles, each with its subtree, shadows and transforms, or its
        // whole window rectangle) hold every part a changed layer beneath it would report, and
        // the spread of those by the layers around it, so the changed layers beneath add nothing
        // to the damage and are not walked: a card coming into a grid has every view of it
        // changed, and each walked down to the same drawing views and up to the window again.
        std::unordered_set<const Layer*> walkedWhole;
        if (!reportsNestedChanges() && reported.size() > 1) {
            walkedWhole.reserve(reported.size());
            for (const auto& layer : reported) {
                if (!keepsCoverage(*layer)) {
                    walkedWhole.insert(layer.get());
                }
            }
        }
        // Whether a layer that encloses `layer` is one of those, reached without passing through
        // a mask (the walk of a layer's parts leaves its mask's views out).
        auto insideWalkedWhole = [&](const Layer& layer) {
            const Layer* child = &layer;
            for (const Layer* up = layer.drawnParent(); up; child = up, up = up->drawnParent()) {
                if (up->mask_.get() == child) {
                    return false;
                }
                if (walkedWhole.contains(up)) {
                    return true;
                }
            }
            return false;
        };
        for (const auto& layer : reported) {
            if (keepsCoverage(*layer)) {
                addOpaqueLiveDamage(*layer);
                continue;
            }
            if (!walkedWhole.empty() && insideWalkedWhole(*layer)) {
                continue;
            }
            PartsSpread spread(*layer);
            forEachDrawnPart(*layer, now, [&](const graphics::Rect& r) { addDamage(r, layer.get()); });
        }
    }
    d.opaqueLive.clear();
    // Layer animations move without telling anyone: each redraw repaints where they were at the
    // last one and where they are now, until they end. Where it was is the layer's own damage
    // while it is still in the window (as for a layer that reports a change), so it is weighed
    // against the materials by its place in the tree; a layer gone leaves damage of no known layer.
    for (auto it = d.animating.begin(); it != d.animating.end();) {
        auto layer = it->first.lock();
        const bool present = layer && layer->window() == this;
        addDamage(it->second, present ? layer.get() : nullptr);
        if (!present) {
            it = d.animating.erase(it);
            continue;
        }
        it->second = Renderer::windowRect(*layer);
        addDamage(it->second, layer.get());
        if (!layer->hasAnimations()) {
            it = d.animating.erase(it);
        } else {
            ++it;
        }
    }
    d.deferLive(*this, plan.moved != nullptr, now);
    if (!d.full && !d.hasRegion() && !plan.moved) {
        d.sourced.clear();
        d.unsourced = {};
        d.departed.clear();
        return;
    }
    bool full = d.full || backingStoreStale_;
    const bool debug = windowsupport::paintDebug();
    if (debug && full) {
        d.note += std::string(d.note.empty() ? "" : "; ") + "whole window: " +
                  (d.full ? "asked for (a redisplay of all, a resize or the window's opacity)"
                          : "the backing store left stale by a directly presented picture");
    }
    std::vector<std::string> widened; // the materials drawn again whole, and what was beneath each
    QRegion region = std::move(d.mergedRegion());
    d.clearRegion();
    // The next round's pieces go into a buffer of this round's size: a round of a few thousand
    // grew its list from nothing again, copying it a dozen times.
    const std::size_t sourcedBefore = d.sourced.size();
    auto sourced = std::move(d.sourced);
    d.sourced.clear();
    d.sourced.reserve(sourcedBefore);
    QRegion unsourced = std::move(d.unsourced);
    d.unsourced = {};
    const auto departed = std::move(d.departed);
    d.departed.clear();
    if (plan.moved && !full) {
        // The pixels of the clip move with its content at the next paint. What is to be drawn
        // again there (this round's damage, and what earlier rounds asked for and no paint drew
        // yet) is drawn where it was and where the shift carries it, with the strip that comes
        // in and whatever lies above the content.
        const QRect& clip = plan.rect;
        QRegion stale = (region + d.unpainted).intersected(clip);
        const QRegion before = region;
        region += stale.translated(plan.delta).intersected(clip);
        region += QRegion(clip).subtracted(QRegion(clip.translated(plan.delta)));
        region += plan.above;
        unsourced += region.subtracted(before);
        QPoint total = plan.delta + (d.shift ? d.shift->delta : QPoint());
        d.shift = Damage::Shift{clip, total, {}, plan.clip};
    }
    if (!full) {
        // A backdrop is made of everything beneath its whole rectangle: damage from beneath
        // that touches one repaints all of it (and whatever that in turn touches). Damage from
        // what is drawn above a material (a card over a page-wide tint, the material's own
        // subviews) leaves what it blurs as it was: its kept backdrop is drawn again there.
        const QRect window(0, 0, surface_->width(), surface_->height());
        std::vector<std::pair<Layer*, QRect>> materials;
        for (Layer* layer : Layer::layersWithBackdrops()) {
            if (layer->window() != this) {
                continue;
            }
            auto r = Renderer::windowRect(*layer);
            QRect box(int(std::floor(r.origin.x)) - 1, int(std::floor(r.origin.y)) - 1, 0, 0);
            box.setRight(int(std::ceil(r.maxX())) + 1);
            box.setBottom(int(std::ceil(r.maxY())) + 1);
            box = box.intersected(window);
            if (!box.isEmpty()) {
                materials.emplace_back(layer, box);
            }
        }
        auto noted = [](std::vector<std::weak_ptr<Layer>>& list, Layer* layer) {
            for (auto& weak : list) {
                if (weak.lock().get() == layer) {
                    return;
                }
            }
            list.push_back(layer->weak_from_this());
        };
        // A material whose backdrop changes only around what changed beneath it is drawn again
        // as far as its blur (and its capture's sampling) carries from each change, not over its
        // whole rectangle: the rest of the window keeps its pixels, and the renderer takes what
        // the material reads of them from its kept source (Renderer::backdropDamageReach). Only
        // while nothing beneath it moved (no damage of no known layer, no shift) and all that
        // changed or went beneath was drawn before it and apart from it.
        const bool shifting = plan.moved || d.shift.has_value();
        // Where each piece of damage is placed in the tree, found once for all the materials:
        // its layer while it is in this window (and what it was beneath where it was, if it left
        // and came back this round: both count); once it left (freed, or kept apart from the
        // tree), what the layer that left this round with it inside was beneath, or drawn before
        // and apart from, as it left; else the layer it was drawn in (a view taken away and freed
        // before the redraw was inside it), or what that left from. Nothing known of it is
        // beneath every material it meets.
        struct Placement {
            std::shared_ptr<Layer> place;
            const Damage::Departure* left = nullptr;
            bool fromParent = false;
        };
        std::vector<std::optional<Placement>> placements;
        auto placementOf = [&](std::size_t i) -> const Placement& {
            if (placements.size() <= i) {
                placements.resize(sourced.size());
            }
            if (!placements[i]) {
                auto departure = [&departed](const std::weak_ptr<Layer>& key) -> const Damage::Departure* {
                    if (departed.empty()) {
                        return nullptr;
                    }
                    const auto found = departed.find(key);
                    return found != departed.end() ? found->second.get() : nullptr;
                };
                Placement p;
                auto source = sourced[i].layer.lock();
                p.left = departure(sourced[i].layer);
                if (source && (departed.empty() || source->window() == this)) {
                    p.place = std::move(source);
                } else if (!p.left) {
                    auto parent = sourced[i].drawnIn.lock();
                    if (parent && (departed.empty() || parent->window() == this)) {
                        p.place = std::move(parent);
                        p.fromParent = true;
                    } else {
                        p.left = departure(sourced[i].drawnIn);
                    }
                }
                placements[i] = std::move(p);
            }
            return *placements[i];
        };
        std::vector<const Layer*> drawnInPartBy; // which material added each of `sourced` in part
        const double dpr = surface_->devicePixelRatioF();
        for (bool grew = true; grew;) {
            grew = false;
            for (auto& [layer, box] : materials) {
                if (!region.intersects(box)) {
                    continue;
                }
                bool beneath = unsourced.intersects(box) || !Renderer::keepsBackdrop(*layer);
                std::string why; // MARIVOLT_PAINT_DEBUG: what was beneath
                if (debug && beneath) {
                    why = unsourced.intersects(box) ? "damage of no known layer" : "no kept backdrop";
                }
                const auto reach = beneath || shifting ? std::nullopt : Renderer::backdropDamageReach(*layer);
                // Grown by how far around the material the capture reads: a change there is
                // beneath it too.
                const int beyond = reach && reach->footprint > 0 ? int(std::ceil((reach->footprint + 1) / dpr)) : 0;
                const QRect near = box.adjusted(-beyond, -beyond, beyond, beyond).intersected(window);
                bool apart = reach.has_value();
                QRegion reached; // what the changes beneath reach of the material, when all are apart
                for (std::size_t i = 0; i < sourced.size() && (!beneath || apart); ++i) {
                    if (i < drawnInPartBy.size() && drawnInPartBy[i] == layer) {
                        continue; // its own drawing again, from an earlier pass of this loop
                    }
                    if (!sourced[i].rect.intersects(near)) {
                        continue; // neither beneath it nor within its blur's reach
                    }
                    const Placement& placed = placementOf(i);
                    // Drawn in the material itself (perhaps its mask), a layer gone is beneath it.
                    const std::shared_ptr<Layer> place =
                        placed.fromParent && placed.place.get() == layer ? nullptr : placed.place;
                    const Damage::Departure* left = placed.left;
                    if (apart && (place || left) && (!place || Damage::drawnBeforeApart(*place, *layer)) &&
                        (!left || left->drawnBeforeApart(*layer))) {
                        // In window points, the reach rounded up from device pixels (the
                        // change's rectangle holds its point of slack already).
                        const int r = int(std::ceil(reach->reach / dpr));
                        reached += sourced[i].rect.adjusted(-r, -r, r, r);
                        if (debug && !beneath) {
                            why = (place ? className(*place) : "a layer gone from " + left->placeName) + " " +
                                  rectText(sourced[i].rect);
                        }
                        beneath = true;
                        continue;
                    }
                    const bool under =
                        sourced[i].rect.intersects(box) &&
                        ((place && !Damage::drawnAbove(*place, *layer)) || (left && left->beneath(*layer)) ||
                         (!place && !left));
                    if (!under) {
                        continue;
                    }
                    apart = false;
                    if (debug && !beneath) {
                        why = (sourced[i].layer.expired() ? std::string("a layer gone, drawn in ")
                                                          : std::string()) +
                              (place ? className(*place)
                                     : left ? "a layer gone from " + left->placeName
                                            : std::string("a layer gone")) +
                              " " + rectText(sourced[i].rect);
                    }
                    beneath = true;
                }
                if (!beneath) {
                    noted(d.backdropsAbove, layer);
                    continue;
                }
                noted(d.backdropsBeneath, layer);
                const QRegion part = reached.intersected(near);
                if (apart && !QRegion(box).subtracted(region + part).isEmpty()) {
                    noted(d.backdropsInPart, layer);
                    if (!part.subtracted(region).isEmpty()) {
                        if (debug) {
                            widened.push_back(className(*layer) + " " + rectText(box) + " in part, " +
                                              rectText(part.boundingRect()) + ", for " + why);
                        }
                        region += part;
                        // What changes there is the material's own drawing, as below.
                        drawnInPartBy.resize(sourced.size(), nullptr);
                        for (const QRect& r : part) {
                            sourced.push_back({r, layer->weak_from_this(), {}});
                            drawnInPartBy.push_back(layer);
                        }
                        grew = true;
                    }
                    continue;
                }
                noted(d.backdropsWhole, layer);
                if (!QRegion(box).subtracted(region).isEmpty()) {
                    if (debug) {
                        widened.push_back(className(*layer) + " " + rectText(box) + " for " + why);
                    }
                    region += box;
                    // All of it is drawn again, and what changes there is the material's own
                    // drawing: that is beneath the materials drawn after it (or inside it), and
                    // leaves those drawn before it (a window-wide material under the page) as
                    // they were.
                    sourced.push_back({box, layer->weak_from_this(), {}});
                    grew = true;
                }
            }
        }
    }
    if (!d.deferredLive.empty()) {
        // A material drawn again for the rest reaches a picture that waits: the whole of the
        // picture is drawn now (not part of it beside the old), and what lies above it is
        // weighed at the next redraw.
        bool touches = false;
        for (const auto& piece : d.deferredLive) {
            touches = touches || region.intersects(piece.rect);
        }
        if (touches) {
            for (const auto& piece : d.deferredLive) {
                region += piece.rect;
            }
            d.deferredSince = std::chrono::steady_clock::now() - kWheelHoldsLivePaints;
            setNeedsRedraw();
        }
    }
    if (debug && !full) {
        std::vector<std::pair<QRect, std::string>> named;
        for (const auto& piece : sourced) {
            if (auto layer = piece.layer.lock()) {
                named.emplace_back(piece.rect, className(*layer));
            }
        }
        std::string note = damageNote(named, unsourced, widened);
        if (plan.moved) {
            note += std::string(note.empty() ? "" : "; ") + "shifting " + rectText(plan.rect) + " by " +
                    std::to_string(plan.delta.y());
        }
        if (!d.deferredLive.empty()) {
            QRegion waiting;
            for (const auto& piece : d.deferredLive) {
                waiting += piece.rect;
            }
            note += std::string(note.empty() ? "" : "; ") + "pictures waiting for the wheel " +
                    rectText(waiting.boundingRect());
        }
        if (!note.empty()) {
            d.note += (d.note.empty() ? "" : " | ") + note;
        }
    }
    d.full = false;
    if (full) {
        d.shift.reset();
        d.unpainted = QRegion(0, 0, surface_->width(), surface_->height());
    } else {
        d.unpainted += region;
        if (d.shift) {
            d.shift->paint = d.unpainted;
        }
    }
    if (presentPicture()) {
        return;
    }
    // Pictures alone wait as their damage (deferLive) unless MARIVOLT_LIVE_HELD_AS_REGIONS=1; the
    // steps of animations wait as their region (Damage::stepsHeld).
    if (((liveOnly && Damage::liveHeldAsRegions()) || (stepsOnly && Damage::stepsHeld())) && !full &&
        d.holdsLive(*this)) {
        d.heldLive += region; // no shift: nothing moved in this round
        return;
    }
    // What was held goes with this paint.
    const QRegion held = std::exchange(d.heldLive, QRegion());
    if (full) {
        surface_->update();
    } else {
        // A shifted clip is flushed whole: its moved pixels are new to the screen too.
        surface_->update((d.shift ? region + d.shift->rect : region) + held);
    }
}


// While the wheel turns, each of its steps paints the window, and what a video shows anew in
// the meantime is drawn with the next step: a frame of video painted on its own between two
// steps held the step that came during that paint back by as long as the paint took (a page's
// hero clip, 5 ms of a 16.7 ms frame, at 24 frames a second). Held at most
// kWheelHoldsLivePaints, it is painted on its own once the wheel rests (or turns without moving
// anything). MARIVOLT_LIVE_PAINTS_WHILE_WHEEL_TURNS=1 paints each frame as it comes, as before.
bool Window::Damage::holdsLive(Window& window) {
    const auto now = std::chrono::steady_clock::now();
    if (!wheelHoldsPictures(window, now)) {
        return false;
    }
    if (heldLive.isEmpty()) {
        heldSince = now;
    } else if (now - heldSince >= kWheelHoldsLivePaints) {
        return false; // held long enough: painted now, with this round's
    }
    if (!heldReleaseArmed) {
        armHeldRelease(window);
    }
    return true;
}

// What is held is painted at the latest that long after the wheel last turned, or after the
// first of it was held if the wheel turned since.
std::chrono::steady_clock::time_point Window::Damage::heldDue() const {
    return std::min(wheelTurnedAt, heldSince) + kWheelHoldsLivePaints;
}

void Window::Damage::armHeldRelease(Window& window) {
    heldReleaseArmed = true;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(heldDue() - std::chrono::steady_clock::now()).count();
    QTimer::singleShot(std::max<int>(1, int(ms)), window.surface_.get(), [weak = window.weak_from_this()] {
        auto live = weak.lock();
        if (!live) {
            return;
        }
        auto& d = *live->damage_;
        d.heldReleaseArmed = false;
        if (d.heldLive.isEmpty()) {
            return;
        }
        // The wheel may have turned since, and the wait runs from when the first of it was held.
        if (std::chrono::steady_clock::now() < d.heldDue()) {
            d.armHeldRelease(*live);
            return;
        }
        live->surface_->update(std::exchange(d.heldLive, QRegion()));
    });
}

bool Window::Damage::wheelHoldsPictures(const Window& window, std::chrono::steady_clock::time_point now) const {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_LIVE_PAINTS_WHILE_WHEEL_TURNS");
    return !off && wheelTurnedAt != std::chrono::steady_clock::time_point{} &&
           now - wheelTurnedAt < kWheelHoldsLivePaints && window.surface_->isVisible();
}

// A round that paints something else between two of the wheel's steps (a card settling back as
// the scroll begins) took the video's next picture with it when both came in one display frame:
// the hero's clip and the material above it, a million points and more, made that paint 6 ms
// where the card alone took 2, and the step that came meanwhile waited for all of it. While the
// wheel turns, the damage of a live view that showed a new picture where it stood, apart from
// everything else this round draws, now waits for the round the wheel's next step brings, as a
// picture that comes alone does; it comes back into each round and is weighed with it (the
// materials above it among the rest), and is painted once the wheel moves something, once
// kWheelHoldsLivePaints passed since the first of it waited or the wheel last turned, or with a
// paint of the whole window. A live view that moved or changed size draws where it was too: it is
// painted at once, as is one that touches anything else this round draws (part of a new picture
// beside the old). MARIVOLT_LIVE_HELD_AS_REGIONS=1 holds only the rounds of pictures alone, as
// before.
// The steps of a running animation (a card settling back as the scroll begins, 2.5 to 3.5 ms a
// paint at every display frame) held the wheel's step that came during one of their paints back
// as a video's frames did. While the wheel turns, a round of nothing but such steps (and the
// pictures of live views among them) waits as its region, as the pictures alone do, for the paint
// the wheel's next step brings (which draws the window's moving page anyway), at most
// kWheelHoldsLivePaints; the animation shows at the rate of the scroll's paints meanwhile. Any
// other change in the round paints it at once. MARIVOLT_STEPS_PAINT_WHILE_WHEEL_TURNS=1 paints
// each step as it comes, as before.
bool Window::Damage::stepsHeld() {
    static const bool off = platform::foundation::environmentSwitch("MARIVOLT_STEPS_PAINT_WHILE_WHEEL_TURNS");
    return !off;
}

void Window::Damage::noteChange(const Layer& layer) {
    if (!otherChanges && !AnimationStepScope::active() &&
        !(layer.hasLiveContent() || (layer.hostView() && layer.hostView()->hasLiveContent()))) {
        otherChanges = true;
    }
}

bool Window::Damage::liveHeldAsRegions() {
    static const bool asRegions = platform::foundation::environmentSwitch("MARIVOLT_LIVE_HELD_AS_REGIONS");
    return asRegions;
}

void Window::Damage::deferLive(Window& window, bool moves, core::Clock::TimePoint now) {
    const bool asRegions = liveHeldAsRegions();
    // What waited comes back into this round.
    const bool waited = !deferredLive.empty();
    for (auto& piece : deferredLive) {
        added.push_back(piece.rect);
        sourced.push_back(std::move(piece));
    }
    deferredLive.clear();
    const auto steady = std::chrono::steady_clock::now();
    if (asRegions || full || moves || shift || window.backingStoreStale_ || sourced.empty() ||
        !wheelHoldsPictures(window, steady) || (waited && steady - deferredSince >= kWheelHoldsLivePaints)) {
        return;
    }
    // The live layers among the sources, where each draws now (as addDamage takes it), and
    // whether everything it asked for lies there.
    struct Candidate {
        const Layer* layer;
        QRect place;
        bool waits = true;
    };
    std::vector<Candidate> candidates;
    auto candidate = [&](const Layer* layer) -> Candidate* {
        for (auto& c : candidates) {
            if (c.layer == layer) {
                return &c;
            }
        }
        return nullptr;
    };
    const QRect windowRect(0, 0, window.surface_->width(), window.surface_->height());
    for (const auto& piece : sourced) {
        const auto layer = piece.layer.lock();
        if (!layer || !(layer->hasLiveContent() || (layer->hostView() && layer->hostView()->hasLiveContent()))) {
            continue;
        }
        Candidate* c = candidate(layer.get());
        if (!c) {
            QRect place;
            if (layer->window() == &window) {
                PartsSpread spread(*layer);
                forEachDrawnPart(*layer, now, [&](const graphics::Rect& part) {
                    place |= slackRect(spreadOf(*layer, part, true)).intersected(windowRect);
                });
            }
            candidates.push_back({layer.get(), place, !place.isEmpty()});
            c = &candidates.back();
        }
        if (!c->place.contains(piece.rect)) {
            c->waits = false; // it drew elsewhere too: moved or resized
        }
    }
    // One that touches what is painted stays in this round, and so becomes part of it in turn.
    for (bool again = true; again;) {
        again = false;
        for (auto& c : candidates) {
            if (!c.waits) {
                continue;
            }
            bool touches = unsourced.intersects(c.place);
            for (std::size_t i = 0; !touches && i < sourced.size(); ++i) {
                const auto layer = sourced[i].layer.lock();
                const Candidate* owner = layer ? candidate(layer.get()) : nullptr;
                touches = !(owner && owner->waits) && sourced[i].rect.intersects(c.place);
            }
            if (touches) {
                c.waits = false;
                again = true;
            }
        }
    }
    if (std::none_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.waits; })) {
        return;
    }
    std::vector<Sourced> kept;
    kept.reserve(sourced.size());
    for (auto& piece : sourced) {
        const auto layer = piece.layer.lock();
        const Candidate* owner = layer ? candidate(layer.get()) : nullptr;
        (owner && owner->waits ? deferredLive : kept).push_back(std::move(piece));
    }
    sourced = std::move(kept);
    // The region is every piece's rectangle and the rest's: made again from what stays.
    clearRegion();
    for (const auto& piece : sourced) {
        added.push_back(piece.rect);
    }
    for (const QRect& r : unsourced) {
        added.push_back(r);
    }
    if (!waited) {
        deferredSince = steady;
    }
    if (!deferredRedrawArmed) {
        armDeferredRedraw(window);
    }
}

void Window::Damage::armDeferredRedraw(Window& window) {
    deferredRedrawArmed = true;
    const auto due = std::min(wheelTurnedAt, deferredSince) + kWheelHoldsLivePaints;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now()).count();
    QTimer::singleShot(std::max<int>(1, int(ms)), window.surface_.get(), [weak = window.weak_from_this()] {
        auto live = weak.lock();
        if (!live) {
            return;
        }
        auto& d = *live->damage_;
        d.deferredRedrawArmed = false;
        if (d.deferredLive.empty()) {
            return;
        }
        if (std::chrono::steady_clock::now() < std::min(d.wheelTurnedAt, d.deferredSince) + kWheelHoldsLivePaints) {
            d.armDeferredRedraw(*live); // the wheel turned since
            return;
        }
        live->setNeedsRedraw();
    });
}

namespace {

/// What keeps the layer from being drawn in place and placed by translation alone (a group,
/// transform, opacity, shadow or animation), or null when nothing does: its pixels are then its
/// subtree's, where the subtree lies.
/// With `allowMask`, a mask (and the group it makes) does not count.
const char* notPlain(const Layer& layer, core::Clock::TimePoint now, bool allowMask = false) {
    if (layer.hasAnimations()) {
        return "animating";
    }
    if (layer.mask() && !allowMask) {
        return "a mask";
    }
    if (layer.clipPath()) {
        return "a clip path";
    }
    if (layer.backdrop()) {
        return "a backdrop";
    }
    if (layer.rendersAsGroup() && !(allowMask && layer.mask())) {
        return "drawn as a group";
    }
    if (layer.edgeExtension() > 0) {
        return "an edge extension";
    }
    if (layer.blendMode() != BlendMode::normal) {
        return "a blend mode";
    }
    if (!layer.filters().isIdentity()) {
        return "a filter";
    }
    if (!layer.transform3D().isIdentity()) {
        return "a 3D transform";
    }
    if (layer.hasLiveContent()) {
        return "live content";
    }
    auto state = layer.presentation(now);
    if (state.opacity != 1) {
        return "opacity below 1";
    }
    if (!state.transform.isIdentity()) {
        return "a transform";
    }
    if (state.shadowOpacity > 0 && layer.shadowColor().alpha > 0) {
        return "a shadow";
    }
    return nullptr;
}

bool shownView(const View& view) {
    return !view.isHidden() && !view.layer()->isHidden();
}

/// Whether the view draws anything itself (not counting its subviews).
bool drawsItself(View& view, core::Clock::TimePoint now) {
    const Layer& layer = *view.layer();
    auto state = layer.presentation(now);
    return view.drawsOwnContent() || view.hasLiveContent() || layer.contents() || !layer.sublayers().empty() ||
           state.backgroundColor.alpha > 0 || (state.borderWidth > 0 && state.borderColor.alpha > 0);
}

/// Whether the view adds no pixel of its own around its subviews: a plain view that draws
/// nothing itself (no drawing, colour, border, contents or sublayers) and whose layer makes
/// nothing reach past them (no shadow, backdrop, filter, edge extension, blend mode, 3D
/// transform or animation; a mask or clip only takes pixels away).
bool addsNothingAround(View& view, core::Clock::TimePoint now) {
    const Layer& layer = *view.layer();
    if (typeid(layer) != typeid(Layer) || drawsItself(view, now) || layer.hasAnimations() || layer.backdrop() ||
        layer.edgeExtension() > 0 || !layer.filters().isIdentity() || layer.blendMode() != BlendMode::normal ||
        !layer.transform3D().isIdentity()) {
        return false;
    }
    auto state = layer.presentation(now);
    return !(state.shadowOpacity > 0 && layer.shadowColor().alpha > 0);
}

/// `addsNothingAround`, a still layer's values read from its model (what its presentation is
/// then, without the copy); an animated layer adds something around its subviews anyway.
bool addsNothingAroundStill(View& view) {
    const Layer& layer = *view.layer();
    if (typeid(layer) != typeid(Layer) || layer.hasAnimations() || view.drawsOwnContent() ||
        view.hasLiveContent() || layer.contents() || !layer.sublayers().empty() || layer.backdrop() ||
        layer.edgeExtension() > 0 || !layer.filters().isIdentity() || layer.blendMode() != BlendMode::normal ||
        !layer.transform3D().isIdentity()) {
        return false;
    }
    const auto& state = layer.model();
    return state.backgroundColor.alpha <= 0 && !(state.borderWidth > 0 && state.borderColor.alpha > 0) &&
           !(state.shadowOpacity > 0 && layer.shadowColor().alpha > 0);
}

/// The views a change's damage walks into a subtree before it takes the subtree's whole
/// rectangle instead (a container of thousands of cards).
constexpr int kDamageWalkBudget = 256;

/// `forEachDrawnPart` as it once was (MARIVOLT_DAMAGE_PARTS_WALKED_UP=1): each part's window
/// rectangle walked up from the part to the window's root.
void forEachDrawnPartWalkedUp(Layer& layer, core::Clock::TimePoint now,
                              const std::function<void(const graphics::Rect&)>& part) {
    int budget = kDamageWalkBudget;
    // Whether the walk of `view`'s parts fits the budget; the parts found are kept in `parts`.
    std::vector<graphics::Rect> parts;
    std::function<bool(View&)> walk = [&](View& view) {
        if (--budget < 0) {
            return false;
        }
        if (!shownView(view)) {
            return true;
        }
        if (!addsNothingAround(view, now)) {
            auto r = Renderer::windowRect(*view.layer());
            if (!r.isEmpty()) {
                parts.push_back(r);
            }
            return true;
        }
        for (auto& child : view.subviews()) {
            if (child->layer() == view.layer()->mask()) {
                continue; // a mask's view is not drawn
            }
            if (!walk(*child)) {
                return false;
            }
        }
        return true;
    };
    View* view = layer.hostView();
    if (!view || &*view->layer() != &layer || !walk(*view)) {
        auto r = Renderer::windowRect(layer);
        if (!r.isEmpty()) {
            part(r);
        }
        return;
    }
    for (const auto& r : parts) {
        part(r);
    }
}

/// The walk of `forEachDrawnPart`: the parts of a subtree, each part's window rectangle taken
/// from the steps above the subtree's root (worked out once) and those of the views walked
/// through on the way down to it.
struct DrawnPartsWalk {
    core::Clock::TimePoint now;
    detail::SubtreeWindowRects rects;
    std::vector<graphics::Rect> parts;
    int budget = kDamageWalkBudget;

    // Whether the walk of `view`'s parts fits the budget; the parts found are kept in `parts`.
    bool walk(View& view) {
        if (--budget < 0) {
            return false;
        }
        if (!shownView(view)) {
            return true;
        }
        if (!addsNothingAroundStill(view)) {
            auto r = rects.windowRect(*view.layer());
            if (!r.isEmpty()) {
                parts.push_back(r);
            }
            return true;
        }
        rects.enter(view);
        bool fits = true;
        const Layer* mask = view.layer()->mask().get();
        for (auto& child : view.subviews()) {
            if (child->layer().get() == mask) {
                continue; // a mask's view is not drawn
            }
            if (!walk(*child)) {
                fits = false;
                break;
            }
        }
        rects.leave();
        return fits;
    }
};

/// Calls `part` with the window rectangles that hold what `layer` and its subtree draw. A view
/// that adds nothing around its subviews (a window-wide overlay that places a small pill at its
/// bottom, a stack) draws only where they do, so a change of it (removed, moved, resized)
/// repaints those parts, not its whole frame. Anything else gives its whole window rectangle.
/// Each rectangle is the one `Renderer::windowRect` gives for its layer; the layers above the
/// subtree are walked once for all of them (a card leaving a grid has several parts, each some
/// ten levels below the window's root).
void forEachDrawnPart(Layer& layer, core::Clock::TimePoint now, const std::function<void(const graphics::Rect&)>& part) {
    if (detail::walksDamagePartsUp()) {
        forEachDrawnPartWalkedUp(layer, now, part);
        return;
    }
    View* view = layer.hostView();
    if (!view || &*view->layer() != &layer) {
        auto r = Renderer::windowRect(layer);
        if (!r.isEmpty()) {
            part(r);
        }
        return;
    }
    // The parts' list is this thread's, taken while in use (one walk after another, thousands a
    // relayout).
    thread_local std::vector<graphics::Rect> kept;
    DrawnPartsWalk walk{now, detail::SubtreeWindowRects(layer, now), std::exchange(kept, {})};
    walk.parts.clear();
    const bool fits = walk.walk(*view);
    if (!fits) {
        walk.parts.clear();
        if (auto r = walk.rects.windowRect(layer); !r.isEmpty()) {
            walk.parts.push_back(r);
        }
    }
    for (const auto& r : walk.parts) {
        part(r);
    }
    kept = std::move(walk.parts);
}

/// The rectangle around every part `forEachDrawnPart` finds (empty when the subtree draws nothing).
graphics::Rect drawnWindowRect(Layer& layer, core::Clock::TimePoint now) {
    graphics::Rect all;
    bool any = false;
    forEachDrawnPart(layer, now, [&](const graphics::Rect& r) {
        all = any ? all.unionWith(r) : r;
        any = true;
    });
    return any ? all : graphics::Rect{};
}

/// Whether nothing of the view and its subtree reaches the screen: each view hidden, or plain
/// (no drawing of its own, colour, border, contents, sublayers, backdrop, shadow or mask) with
/// nothing drawn beneath it either (a container that only holds focus or takes keys).
bool drawsNothingInSubtree(View& view, core::Clock::TimePoint now) {
    if (!shownView(view)) {
        return true;
    }
    Layer& layer = *view.layer();
    auto state = layer.presentation(now);
    if (typeid(layer) != typeid(Layer) || drawsItself(view, now) || layer.hasAnimations() || layer.backdrop() ||
        layer.mask() || layer.edgeExtension() > 0 || !layer.filters().isIdentity() ||
        (state.shadowOpacity > 0 && layer.shadowColor().alpha > 0)) {
        return false;
    }
    for (auto& child : view.subviews()) {
        if (!drawsNothingInSubtree(*child, now)) {
            return false;
        }
    }
    return true;
}

/// Why a move is not drawn as a shift, and the view that keeps it from one (for
/// MARIVOLT_SHIFT_DEBUG); a null reason: it is drawn as one.
struct Refusal {
    const char* reason = nullptr;
    const View* view = nullptr;
    explicit operator bool() const { return reason != nullptr; }
};

/// The view's bounds in window points when it and every view around it are plain nodes; else
/// null, with the first view that is not one and why in `refusal`. With `masked`, views drawn
/// through a mask but plain otherwise count as plain and are listed there.
std::optional<QRectF> plainWindowBounds(View& view, core::Clock::TimePoint now, Refusal* refusal = nullptr,
                                        std::vector<View*>* masked = nullptr) {
    QPointF origin(0, 0);
    for (View* v = &view; v; v = v->superview()) {
        const char* reason = shownView(*v) ? notPlain(*v->layer(), now, masked != nullptr) : "hidden";
        if (!reason && masked && v->layer()->mask()) {
            masked->push_back(v);
        }
        if (reason) {
            if (refusal) {
                *refusal = {reason, v};
            }
            return std::nullopt;
        }
        origin += QPointF(v->frame().origin.x, v->frame().origin.y);
        if (View* super = v->superview()) {
            origin -= QPointF(super->bounds().origin.x, super->bounds().origin.y);
        }
    }
    return QRectF(origin, QSizeF(view.frame().width(), view.frame().height()));
}

bool whole(double v) {
    return std::fabs(v - std::round(v)) < 1e-9;
}

/// A window rectangle as whole points, a point of slack around it (as damage is taken).
QRect slackRect(const graphics::Rect& r) {
    if (r.isEmpty()) {
        return {};
    }
    QRect q(int(std::floor(r.origin.x)) - 1, int(std::floor(r.origin.y)) - 1, 0, 0);
    q.setRight(int(std::ceil(r.maxX())) + 1);
    q.setBottom(int(std::ceil(r.maxY())) + 1);
    return q;
}

/// Where the mask of `layer` lets what it masks through only in part, in window points, with all
/// of `window` that lies outside the mask; none when the mask cannot be read that way. Kept
/// while the mask's drawing and place stay the same.
std::optional<QRegion> partlyMasked(Layer& layer, const QRect& window) {
    struct MaskArea {
        std::weak_ptr<Layer> mask;
        std::uint64_t version = 0;
        graphics::Rect rect;
        QRect window;
        QRegion partial;
    };
    static std::vector<MaskArea> areas;
    auto mask = layer.mask();
    View* maskView = mask ? mask->hostView() : nullptr;
    if (!maskView) {
        return std::nullopt;
    }
    // A mask that changes by itself (an animation, live content) is not the one read last time.
    bool still = true;
    forEachView(*maskView, [&](View& v) {
        still = still && !v.layer()->hasAnimations() && !v.hasLiveContent() && !v.layer()->hasLiveContent();
    });
    if (!still) {
        return std::nullopt;
    }
    std::erase_if(areas, [](const MaskArea& a) { return a.mask.expired(); });
    const auto rect = Renderer::windowRect(*mask);
    for (auto& area : areas) {
        if (area.mask.lock() == mask) {
            if (area.version == mask->drawingVersion() && area.rect == rect && area.window == window) {
                return area.partial;
            }
            area.mask.reset(); // made again below
        }
    }
    // The mask drawn as the renderer draws it (at its share of the resolution), its pixels that
    // are not wholly opaque taken row by row, widened by the reach of the widening and a point of
    // slack; what lies outside the mask shows nothing of the content either.
    const double share = std::clamp(layer.maskResolution(), 1.0 / 16, 1.0);
    // The picture is drawn into pooled memory (a window-sized one allocated and faulted in anew
    // cost more than the rest of this together); MARIVOLT_MASK_READ_FROM_NEW_PICTURE=1 draws it
    // into a new picture as before.
    static const bool newPicture = platform::foundation::environmentSwitch("MARIVOLT_MASK_READ_FROM_NEW_PICTURE");
    graphics::Image picture;
    QImage image;
    if (newPicture) {
        picture = Renderer::renderToImage(*maskView, share);
        image = qt::wrap(picture);
    } else {
        image = Renderer::renderToPooledRaster(*maskView, share);
    }
    const int reach = int(std::ceil(1 / share)) + 1;
    // Each row is looked at from both ends inward: only its first and last pixels that are not
    // wholly opaque count. Rows are read in bands, each row's span kept, and joined in order.
    const int width = image.width();
    std::vector<std::pair<int, int>> spans(std::size_t(std::max(image.height(), 0)), {-1, -1});
    detail::forImageRows(image.height(), width, [&](int from, int end) {
        for (int y = from; y < end; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            int first = 0;
            while (first < width && qAlpha(row[first]) == 255) {
                ++first;
            }
            if (first < width) {
                int last = width - 1;
                while (qAlpha(row[last]) == 255) {
                    --last;
                }
                spans[std::size_t(y)] = {first, last};
            }
        }
    });
    if (!newPicture) {
        detail::recycleRaster(std::move(image));
    }
    QRegion partial;
    for (std::size_t y = 0; y < spans.size(); ++y) {
        const auto [first, last] = spans[y];
        if (first >= 0) {
            partial += QRect(int(std::floor(rect.origin.x + first / share)) - reach,
                             int(std::floor(rect.origin.y + double(y) / share)) - reach,
                             int(std::ceil((last - first + 1) / share)) + 2 * reach,
                             int(std::ceil(1 / share)) + 2 * reach);
        }
    }
    const QRect inside(int(std::ceil(rect.origin.x)), int(std::ceil(rect.origin.y)),
                       int(std::floor(rect.maxX())) - int(std::ceil(rect.origin.x)),
                       int(std::floor(rect.maxY())) - int(std::ceil(rect.origin.y)));
    partial += QRegion(window).subtracted(inside);
    areas.push_back({mask, mask->drawingVersion(), rect, window, partial});
    return partial;
}

/// Writes a refusal to stderr unless the last one written had the same reason and kind of view.
void logRefusal(const Refusal& refusal, const graphics::Rect& r) {
    static std::string last;
    std::string key = refusal.reason;
    if (refusal.view) {
        key += std::string(" (") + typeid(*refusal.view).name() + ")";
    }
    if (key == last) {
        return;
    }
    last = key;
    std::string where;
    if (refusal.view) {
        const auto f = refusal.view->frame();
        auto colour = refusal.view->layer()->backgroundColor();
        char text[160];
        std::snprintf(text, sizeof text, " at %g,%g %gx%g, background alpha %g", f.origin.x, f.origin.y, f.width(),
                      f.height(), colour.alpha);
        where = text;
    }
    std::fprintf(stderr, "no scroll shift: %s%s; the move covered %g,%g %gx%g\n", key.c_str(), where.c_str(),
                 r.origin.x, r.origin.y, r.width(), r.height());
}

} // namespace

void Window::planShift() {
    auto& d = *damage_;
    auto moves = std::move(d.moving);
    d.moving.clear();
    auto& plan = d.plan;
    plan = {};
    // MARIVOLT_NO_FAST_SCROLL=1 repaints scrolled clips whole, for measuring what the shift saves.
    static const bool disabled = platform::foundation::environmentSwitch("MARIVOLT_NO_FAST_SCROLL");
    if (disabled || d.full || backingStoreStale_) {
        for (auto& m : moves) {
            addDamage(m.rect, m.layer.lock().get());
        }
        return;
    }
    const auto now = core::defaultClock().now();
    const double dpr = surface_->devicePixelRatioF();
    const QRect windowBounds(0, 0, surface_->width(), surface_->height());
    // Whether the move of `m` can be drawn as a shift of the clip's pixels; fills `plan`.
    auto shiftable = [&](const Damage::Moving& m) -> Refusal {
        auto layer = m.layer.lock();
        View* view = layer ? layer->hostView() : nullptr;
        if (!view || layer->window() != this) {
            return {"gone from the window"};
        }
        View* clip = view->superview();
        if (!clip || clip->layer() != m.clip.lock() || !clip->layer()->masksToBounds()) {
            return {"no longer in its clip", view};
        }
        // Only the view's origin changed, by whole device pixels (a fraction would resample).
        if (!(layer->model() == m.state)) {
            return {"its layer changed", view};
        }
        if (view->bounds().origin != m.boundsOrigin) {
            return {"its bounds origin changed", view}; // its subviews moved otherwise than it did
        }
        if (const char* reason = shownView(*view) ? notPlain(*layer, now) : "hidden") {
            return {reason, view};
        }
        if ((view->frame().size != m.frame.size || layer->ownDrawingVersion() != m.ownVersion) &&
            (drawsItself(*view, now) || layer->masksToBounds())) {
            return {"its own drawing changed", view}; // not a move alone
        }
        const double dx = view->frame().origin.x - m.frame.origin.x;
        const double dy = view->frame().origin.y - m.frame.origin.y;
        if (dx == 0 && dy == 0) {
            return {"not moved", view};
        }
        if (!whole(dx) || !whole(dy) || !whole(dx * dpr) || !whole(dy * dpr)) {
            return {"a move by a fraction of a pixel", view};
        }
        // The clip and everything around it stand still, are drawn in place and changed in no
        // other way this round.
        for (View* v = clip; v; v = v->superview()) {
            if (v->layer()->damageMark_ == d.round) {
                return {"the clip or a view around it changed", v};
            }
        }
        Refusal aroundRefusal;
        std::vector<View*> masked;
        auto bounds = plainWindowBounds(*clip, now, &aroundRefusal, &masked);
        if (!bounds) {
            return aroundRefusal;
        }
        auto clipState = clip->layer()->presentation(now);
        if ((clipState.cornerRadius > 0 && (clip->layer()->maskedCorners() & Layer::allCorners)) ||
            (clipState.borderWidth > 0 && clipState.borderColor.alpha > 0)) {
            return {"a rounded or bordered clip", clip}; // its edge pixels do not move
        }
        const QRectF b = *bounds;
        for (double v : {b.left(), b.top(), b.right(), b.bottom()}) {
            if (!whole(v) || !whole(v * dpr)) {
                return {"a clip off whole pixels", clip};
            }
        }
        const QRect rect = b.toRect().intersected(windowBounds);
        const QPoint delta(int(std::lround(dx)), int(std::lround(dy)));
        if (rect.isEmpty() || std::abs(delta.x()) >= rect.width() || std::abs(delta.y()) >= rect.height()) {
            return {"a move as large as the clip", clip};
        }
        if (d.shift && d.shift->rect != rect) {
            return {"another clip's shift waits for the paint", clip};
        }
        // Qt widgets over it are drawn by Qt, not from the tree.
        for (auto* child : surface_->children()) {
            if (auto* widget = qobject_cast<QWidget*>(child);
                widget && widget->isVisible() && widget->geometry().intersects(rect)) {
                return {"a Qt widget over the clip", clip};
            }
        }
        // Beneath the content, inside the clip, one colour everywhere: nothing drawn before
        // the content over the clip but plain backgrounds covering all of it, down to an opaque
        // one or the window's own.
        const QRectF clipArea(rect);
        auto meets = [&](Layer& l) {
            auto r = Renderer::windowRect(l);
            return !r.isEmpty() && QRectF(r.origin.x, r.origin.y, r.width(), r.height()).intersects(clipArea);
        };
        View* child = view;
        bool floor = false; // found: an opaque colour over the whole clip beneath the content
        for (View* x = clip; x && !floor; child = x, x = x->superview()) {
            // Drawn before `child` in `x`: sublayers, then the subviews before it. A plain view
            // of an opaque colour over the whole clip hides what was drawn before it; one of a
            // translucent colour over the whole clip tints it evenly, and one of no colour at all
            // (a clear fill that only takes clicks or measures) draws nothing.
            const View* blocked = nullptr;
            for (auto& sublayer : x->layer()->sublayers()) {
                if (!sublayer->isHidden() && meets(*sublayer)) {
                    blocked = x;
                }
            }
            for (auto& sibling : x->subviews()) {
                if (sibling.get() == child) {
                    break;
                }
                if (!shownView(*sibling) || !meets(*sibling->layer()) || sibling->layer() == x->layer()->mask()) {
                    continue; // a mask's view is not drawn
                }
                if (drawsNothingInSubtree(*sibling, now)) {
                    continue; // a group of views of no colour (one that only holds focus)
                }
                auto state = sibling->layer()->presentation(now);
                auto area = plainWindowBounds(*sibling, now);
                const bool colourOnly = area && !sibling->drawsOwnContent() && !sibling->hasLiveContent() &&
                                        !sibling->layer()->contents() && sibling->subviews().empty() &&
                                        sibling->layer()->sublayers().empty() &&
                                        !(state.borderWidth > 0 && state.borderColor.alpha > 0);
                if (colourOnly && state.backgroundColor.alpha <= 0) {
                    continue; // draws nothing
                }
                const bool cover = colourOnly && area->contains(clipArea) && state.cornerRadius == 0;
                if (cover && state.backgroundColor.alpha >= 1) {
                    floor = true;
                    blocked = nullptr;
                } else if (!cover) {
                    blocked = sibling.get();
                }
            }
            if (blocked) {
                return {"something drawn beneath the content", blocked};
            }
            if (floor) {
                break;
            }
            auto state = x->layer()->presentation(now);
            if (x->drawsOwnContent() || x->hasLiveContent() || x->layer()->contents() ||
                (state.borderWidth > 0 && state.borderColor.alpha > 0)) {
                return {"a view around the clip draws beneath the content", x};
            }
            if (state.backgroundColor.alpha > 0) {
                auto area = plainWindowBounds(*x, now);
                if (!area || !area->contains(clipArea) ||
                    (state.cornerRadius > 0 && (x->layer()->maskedCorners() & Layer::allCorners))) {
                    return {"a background beneath that does not cover the clip", x};
                }
                if (state.backgroundColor.alpha >= 1) {
                    break; // opaque: nothing further down shows
                }
            }
            // At the top the window's background lies beneath (it fills every pixel).
        }
        // Above the content: drawn again where it is and where the shift would carry its pixels.
        QRegion above;
        child = view;
        for (View* x = clip; x; child = x, x = x->superview()) {
            bool after = false;
            for (auto& sibling : x->subviews()) {
                if (sibling.get() == child) {
                    after = true;
                    continue;
                }
                if (after && shownView(*sibling) && sibling->layer() != x->layer()->mask()) {
                    QRect r = slackRect(Renderer::windowRect(*sibling->layer())).intersected(rect);
                    if (!r.isEmpty()) {
                        above += r;
                        above += r.translated(delta).intersected(rect);
                    }
                }
            }
        }
        // Where a mask around the clip lets the content through only in part (a soft edge), the
        // shifted pixels would be faded by the wrong amount: that is drawn again where it is and
        // where the shift carries its pixels, as what lies above is.
        for (View* v : masked) {
            auto partial = partlyMasked(*v->layer(), windowBounds);
            if (!partial) {
                return {"a mask that cannot be read", v};
            }
            QRegion part = partial->intersected(rect);
            if (QRegion(rect).subtracted(part).isEmpty()) {
                return {"a mask that lets nothing through whole", v};
            }
            above += part;
            above += part.translated(delta).intersected(rect);
        }
        // A material in the content that reads through to what lies beneath it (a caption
        // over a see-through picture) shows what it is over now: its card is drawn again.
        for (Layer* withBackdrop : Layer::layersWithBackdrops()) {
            Layer* top = nullptr;
            bool reads = false;
            Layer* l = withBackdrop;
            for (; l && l != layer.get(); l = l->drawnParent()) {
                reads = reads || Renderer::readsWhatLiesBeneath(*l);
                top = l;
            }
            if (l && top && reads) {
                QRect r = slackRect(Renderer::windowRect(*top)).intersected(rect);
                if (!r.isEmpty()) {
                    above += r;
                }
            }
        }
        plan.moved = layer.get();
        plan.rect = rect;
        plan.clip = clip->layer();
        plan.delta = delta;
        plan.above = std::move(above);
        return {};
    };
    // MARIVOLT_SHIFT_DEBUG=1 writes why a move was not drawn as a shift (each new reason once
    // in a row), to find what keeps a screen from scrolling by shifting.
    static const bool debug = platform::foundation::environmentSwitch("MARIVOLT_SHIFT_DEBUG");
    // A view that draws nothing itself and only changed its size (a lazy container whose
    // estimated height was corrected) has nothing of its own to draw again: its subviews that
    // changed report themselves, and the others stay where they were.
    auto onlyResized = [&](const Damage::Moving& m) {
        auto layer = m.layer.lock();
        View* view = layer ? layer->hostView() : nullptr;
        return view && layer->window() == this && layer->model() == m.state && shownView(*view) &&
               view->frame().origin == m.frame.origin && view->bounds().origin == m.boundsOrigin &&
               !notPlain(*layer, now) && !layer->masksToBounds() && !drawsItself(*view, now);
    };
    for (auto& m : moves) {
        if (onlyResized(m)) {
            if (auto layer = m.layer.lock()) {
                plan.resized.push_back(layer.get());
            }
            continue;
        }
        if (!plan.moved) {
            Refusal refusal = shiftable(m);
            if (!refusal) {
                continue;
            }
            if (debug && std::string_view(refusal.reason) != "not moved") {
                logRefusal(refusal, m.rect);
            }
        }
        addDamage(m.rect, m.layer.lock().get());
    }
}

void Window::forgetMoves() {
    auto& d = *damage_;
    for (auto& m : d.moving) {
        addDamage(m.rect, m.layer.lock().get());
    }
    d.moving.clear();
}

void Window::prepareAheadSoon() {
    prepareHiddenWhenIdle();
    preparationPassesLeft_ = Renderer::kPreparationPassesPerPaint;
    postPreparationPass();
}

void Window::postPreparationPass() {
    if (!incremental_ || preparationPosted_ || preparationPassesLeft_ <= 0) {
        return;
    }
    --preparationPassesLeft_;
    preparationPosted_ = true;
    core::MainExecutor::shared().post([weak = weak_from_this()] {
        auto window = weak.lock();
        if (!window) {
            return;
        }
        window->preparationPosted_ = false;
        View* root = window->rootView();
        if (!window->incremental_ || !root || !window->surface_->isVisible()) {
            return;
        }
        root->layoutSubtreeIfNeeded();
        Renderer::Options options;
        options.now = core::defaultClock().now();
        // What is left once a pass spends its budget is made by the next, posted behind what is
        // queued already: the passes end once one makes nothing, or at the bound until the next
        // paint (a tree that has something to make at every pass would keep the queue busy).
        if (Renderer::prepareAhead(*root, window->surface_->devicePixelRatioF(), Renderer::kPreparedPixelsPerPass,
                                   options) > 0) {
            window->postPreparationPass();
        }
    });
}

namespace {
/// How long after its last paint a window counts as at rest: longer than the gap between the
/// frames of a scroll or an animation, so what is made then never delays one of their frames.
constexpr int kIdleBeforeHiddenPreparationMs = 150;
} // namespace

void Window::prepareHiddenWhenIdle() {
    // A paint of live content alone (a video playing in a page at rest) does not void the wait.
    // MARIVOLT_LIVE_PAINTS_VOID_REST=1 lets every paint void it (the old path).
    static const bool liveVoids = platform::foundation::environmentSwitch("MARIVOLT_LIVE_PAINTS_VOID_REST");
    const bool liveOnly = liveRedrawsSincePaint_ && !otherRedrawsSincePaint_;
    liveRedrawsSincePaint_ = otherRedrawsSincePaint_ = false;
    if (liveOnly && !liveVoids && paintsBeforeIdle_ > 0) {
        return;
    }
    const std::uint64_t paint = ++paintsBeforeIdle_;
    hiddenPassesLeft_ = Renderer::kPreparationPassesAtRest;
    QTimer::singleShot(kIdleBeforeHiddenPreparationMs, surface_.get(), [weak = weak_from_this(), paint] {
        auto window = weak.lock();
        if (window && window->paintsBeforeIdle_ == paint) {
            window->prepareHiddenNow();
        }
    });
}

void Window::prepareHiddenNow() {
    View* root = rootView();
    if (!incremental_ || !root || !surface_->isVisible() || hiddenPassesLeft_ <= 0) {
        return;
    }
    --hiddenPassesLeft_;
    root->layoutSubtreeIfNeeded();
    Renderer::Options options;
    options.now = core::defaultClock().now();
    if (Renderer::prepareAhead(*root, surface_->devicePixelRatioF(), Renderer::kPreparedPixelsPerPass, options,
                               true) > 0) {
        // The next pass once what is queued ran, unless a paint came first (it waits again).
        const std::uint64_t paint = paintsBeforeIdle_;
        core::MainExecutor::shared().post([weak = weak_from_this(), paint] {
            auto window = weak.lock();
            if (window && window->paintsBeforeIdle_ == paint) {
                window->prepareHiddenNow();
            }
        });
    }
}

void Window::setDrawsIncrementally(bool incremental) {
    if (incremental != incremental_) {
        incremental_ = incremental;
        if (rootView()) {
            forEachView(*rootView(), [](View& v) { v.layer()->discardRenderCache(); });
        }
        setNeedsDisplay();
    }
}

namespace {
/// The damage rectangles kept aside before they are united with the region ahead of the redraw.
constexpr std::size_t kDamageRectanglesKept = 16384;
} // namespace

QRegion& Window::Damage::mergedRegion() {
    if (added.empty()) {
        return region;
    }
    // Pairwise, as a tree: each level unites regions of about twice the size of the level
    // below, so each rectangle takes part in a few unions of small regions rather than one
    // union with the whole region. The same points as uniting them one by one.
    std::vector<QRegion> level;
    level.reserve(added.size() / 2 + 2);
    level.push_back(std::move(region));
    for (std::size_t i = 0; i < added.size(); i += 2) {
        QRegion pair(added[i]);
        if (i + 1 < added.size()) {
            pair += added[i + 1];
        }
        level.push_back(std::move(pair));
    }
    for (std::size_t step = 1; step < level.size(); step *= 2) {
        for (std::size_t i = 0; i + step < level.size(); i += 2 * step) {
            level[i] += level[i + step];
        }
    }
    region = std::move(level.front());
    added.clear();
    return region;
}

void Window::addDamage(const graphics::Rect& changedRect, Layer* source, bool throughShadows) {
    if (damage_->full || changedRect.isEmpty()) {
        return;
    }
    // A shadow or mirrored edges around the change are drawn from its pixels: they change too.
    // MARIVOLT_NO_SPREAD_DAMAGE=1 takes the change's rectangle alone, as before, to measure it.
    static const bool noSpread = platform::foundation::environmentSwitch("MARIVOLT_NO_SPREAD_DAMAGE");
    const graphics::Rect rect =
        source && !noSpread ? spreadOf(*source, changedRect, throughShadows) : changedRect;
    // A point of slack on each side for antialiased edges that reach past a node's rectangle.
    QRect r(int(std::floor(rect.origin.x)) - 1, int(std::floor(rect.origin.y)) - 1, 0, 0);
    r.setRight(int(std::ceil(rect.maxX())) + 1);
    r.setBottom(int(std::ceil(rect.maxY())) + 1);
    r = r.intersected(QRect(0, 0, surface_->width(), surface_->height()));
    if (!r.isEmpty()) {
        // MARIVOLT_DAMAGE_UNITED_AS_IT_COMES=1 unites each rectangle with the region at once (the
        // old way), to measure what uniting them at the redraw saves.
        static const bool asItComes = platform::foundation::environmentSwitch("MARIVOLT_DAMAGE_UNITED_AS_IT_COMES");
        if (asItComes) {
            damage_->region += r;
        } else {
            damage_->added.push_back(r);
            // A window that does not redraw for a while (hidden, its frames not coming) while its
            // layers go on changing keeps a bounded list: united early once it is long.
            if (damage_->added.size() >= kDamageRectanglesKept) {
                damage_->mergedRegion();
            }
        }
        if (source) {
            Layer* parent = source->drawnParent();
            damage_->sourced.push_back(
                {r, source->weak_from_this(), parent ? parent->weak_from_this() : std::weak_ptr<Layer>()});
        } else {
            damage_->unsourced += r;
        }
    }
}

bool Window::keepsCoverage(Layer& layer) {
    // Only a live view that fills its bounds opaquely: every frame covers the same pixels.
    View* view = layer.hostView();
    return view && &*view->layer() == &layer && view->hasLiveContent() && view->isOpaque() &&
           view->subviews().empty() && layer.sublayers().empty();
}

void Window::addOpaqueLiveDamage(Layer& layer) {
    auto& d = *damage_;
    const auto rect = drawnWindowRect(layer, core::defaultClock().now());
    auto before = std::find_if(d.opaqueLive.begin(), d.opaqueLive.end(),
                               [&](const auto& e) { return e.first.lock().get() == &layer; });
    // Moved, resized or new here: where it was and where it is change what a shadow around it
    // is cast from.
    const bool samePlace = before != d.opaqueLive.end() && before->second == rect;
    if (!samePlace && before != d.opaqueLive.end()) {
        addDamage(before->second, &layer);
    }
    addDamage(rect, &layer, !samePlace);
}

graphics::Rect Window::movedViewRect(Layer& layer, View& view) {
    auto& d = *damage_;
    const auto now = core::defaultClock().now();
    // MARIVOLT_NO_CARRIED_MOVES=1 walks the views beneath on every move, for measuring.
    static const bool walkAlways = platform::foundation::environmentSwitch("MARIVOLT_NO_CARRIED_MOVES");
    std::erase_if(d.movedRects, [](const Damage::MovedRect& m) { return m.layer.expired(); });
    auto kept = std::find_if(d.movedRects.begin(), d.movedRects.end(),
                             [&](const Damage::MovedRect& m) { return m.layer.lock().get() == &layer; });
    // Carried only along a chain of plain views (whole translations up to the window), so every
    // rectangle beneath moves by what the view's origin moved; and only while nothing beneath
    // animates, since an animation moves what it draws without a change of version.
    std::optional<QRectF> placed = walkAlways ? std::nullopt : plainWindowBounds(view, now);
    bool still = placed && !layer.hasAnimations();
    for (auto& [weak, rect] : d.animating) {
        for (Layer* l = still ? weak.lock().get() : nullptr; l && still; l = l->drawnParent()) {
            still = l != &layer;
        }
    }
    const graphics::Point origin{placed ? placed->x() : 0, placed ? placed->y() : 0};
    if (still && kept != d.movedRects.end() && kept->version == layer.drawingVersion() &&
        kept->size == view.frame().size && kept->boundsOrigin == view.bounds().origin) {
        // From where it was when walked, so no error adds up over the moves.
        auto rect = kept->rect;
        rect.origin.x += origin.x - kept->origin.x;
        rect.origin.y += origin.y - kept->origin.y;
        ++repaints_.carriedMoves;
        return rect;
    }
    const auto rect = drawnWindowRect(layer, now);
    if (!still) {
        if (kept != d.movedRects.end()) {
            d.movedRects.erase(kept);
        }
        return rect;
    }
    Damage::MovedRect taken{layer.weak_from_this(), layer.drawingVersion(), view.frame().size, view.bounds().origin,
                            origin, rect};
    if (kept != d.movedRects.end()) {
        *kept = std::move(taken);
    } else {
        // One for each scroll view that moves; a few at most in a window.
        if (d.movedRects.size() >= 8) {
            d.movedRects.erase(d.movedRects.begin());
        }
        d.movedRects.push_back(std::move(taken));
    }
    return rect;
}

void Window::layerWillChange(Layer& layer) {
    auto& d = *damage_;
    d.noteChange(layer);
    if (!incremental_ || d.full || layer.damageMark_ == d.round) {
        return;
    }
    layer.damageMark_ = d.round;
    d.changed.push_back(layer.weak_from_this());
    if (drawsNothing(layer, core::defaultClock().now())) {
        return; // nothing of it to draw again where it was
    }
    const auto now = core::defaultClock().now();
    if (keepsCoverage(layer)) {
        // A new frame of a playing video: its shadow is decided once it is known whether it
        // only showed another frame where it was.
        const auto rect = drawnWindowRect(layer, now);
        std::erase_if(d.opaqueLive, [](const auto& e) { return e.first.expired(); });
        d.opaqueLive.emplace_back(layer.weak_from_this(), rect);
        addDamage(rect, &layer, false);
        return;
    }
    if (View* view = layer.hostView(); view && opaque_) {
        if (View* clip = view->superview(); clip && clip->layer()->masksToBounds()) {
            // Perhaps only a move inside the clip: decided when the window redraws.
            const auto rect = movedViewRect(layer, *view);
            d.moving.push_back({layer.weak_from_this(), clip->layer()->weak_from_this(), view->frame(),
                                view->bounds().origin, rect, layer.model(), layer.ownDrawingVersion()});
            // What a shadow or mirrored edges around it spread of where it is now, taken while it
            // is still in the tree (it may leave it before the redraw). A shift moves the pixels
            // inside the clip only, so this damage stands whichever way the move is drawn.
            if (!d.full && !rect.isEmpty() && Renderer::spreadWindowRect(layer, rect, true) != rect) {
                addDamage(rect, &layer);
            }
            return;
        }
    }
    // Where it draws now: it may leave, move or change before the window redraws.
    PartsSpread spread(layer);
    forEachDrawnPart(layer, now, [&](const graphics::Rect& r) { addDamage(r, &layer); });
}

void Window::layerLeaves(Layer& layer) {
    auto& d = *damage_;
    Layer* parent = layer.drawnParent();
    // Only damage taken this round (or held from an earlier one) is placed by it.
    if (!incremental_ || d.full || !parent || (d.sourced.empty() && d.deferredLive.empty())) {
        return;
    }
    // A layer not held by a shared pointer has no owner to be found again by.
    auto ownerless = [](const std::weak_ptr<Layer>& weak) {
        return !weak.owner_before(std::weak_ptr<Layer>()) && !std::weak_ptr<Layer>().owner_before(weak);
    };
    auto departure = std::make_shared<Damage::Departure>();
    for (Layer* material : Layer::layersWithBackdrops()) {
        if (material->window() != this) {
            continue;
        }
        if (Damage::drawnBeforeApart(layer, *material)) {
            departure->beforeApartMaterials.push_back(material);
        } else if (!Damage::drawnAbove(layer, *material)) {
            departure->beneathMaterials.push_back(material);
        }
    }
    if (windowsupport::paintDebug()) {
        departure->placeName = className(*parent);
    }
    std::vector<Layer*> below{&layer};
    while (!below.empty()) {
        Layer* l = below.back();
        below.pop_back();
        if (auto key = l->weak_from_this(); !ownerless(key)) {
            d.departed.insert_or_assign(std::move(key), departure);
        }
        for (const auto& sublayer : l->sublayers()) {
            below.push_back(sublayer.get());
        }
        if (const auto mask = l->mask()) {
            below.push_back(mask.get());
        }
        if (View* view = l->hostView(); view && view->layer().get() == l) {
            for (const auto& subview : view->subviews()) {
                below.push_back(subview->layer().get());
            }
        }
    }
}

void Window::layerDidChange(Layer& layer) {
    auto& d = *damage_;
    d.noteChange(layer);
    if (incremental_ && !d.full && layer.damageMark_ != d.round) {
        layer.damageMark_ = d.round;
        d.changed.push_back(layer.weak_from_this());
    }
    if (layer.hasAnimations()) {
        layerAnimates(layer); // it may have started before it came into this window
    }
    DisplayLink::shared().setNeedsDisplay(displayTarget_);
}

void Window::setNeedsRedraw() {
    DisplayLink::shared().setNeedsDisplay(displayTarget_);
}

void Window::redrawAtNextFrame(Layer& layer) {
    auto& d = *damage_;
    d.otherChanges = true;
    if (incremental_ && !d.full) {
        // Looked at when the window redraws, where it lies then: its versions stay, so its
        // kept rasters and those around it hold.
        d.changed.push_back(layer.weak_from_this());
    }
    setNeedsRedraw();
}

void Window::sharpenAtNextFrame(Layer& layer) {
    // MARIVOLT_SHARPEN_AT_ONCE=1 draws such a group again in the paint right after, as before:
    // there it was mostly made again at the scale its raster had just been drawn resampled at,
    // one more paint for each step of the zoom.
    static const bool atOnce = foundation::environmentSwitch("MARIVOLT_SHARPEN_AT_ONCE");
    if (atOnce) {
        redrawAtNextFrame(layer);
        return;
    }
    auto& d = *damage_;
    if (!incremental_ || d.full) {
        setNeedsRedraw();
        return;
    }
    d.changed.push_back(layer.weak_from_this());
    d.sharpenAskedAt = std::chrono::steady_clock::now();
    if (!std::exchange(d.sharpenArmed, true)) {
        armSharpening();
    }
}

// The redraw a display frame after the latest paint that drew a group from a raster of another
// scale: while an animation paints at every frame, each of its paints asks again and the wait
// runs on (a redraw of its own between two of its frames would be one more paint per frame).
void Window::armSharpening() {
    auto& d = *damage_;
    const auto frame = std::chrono::nanoseconds(std::int64_t(1e9 / DisplayLink::shared().framesPerSecond()));
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d.sharpenAskedAt + frame - std::chrono::steady_clock::now());
    QTimer::singleShot(std::max<int>(1, int(ms.count())), surface_.get(), [weak = weak_from_this(), frame] {
        auto live = weak.lock();
        if (!live) {
            return;
        }
        auto& d = *live->damage_;
        if (std::chrono::steady_clock::now() + std::chrono::milliseconds(1) < d.sharpenAskedAt + frame) {
            live->armSharpening();
            return;
        }
        d.sharpenArmed = false;
        live->setNeedsRedraw();
    });
}

void Window::layerAnimates(Layer& layer) {
    auto& d = *damage_;
    for (auto& [weak, rect] : d.animating) {
        if (weak.lock().get() == &layer) {
            return;
        }
    }
    d.animating.emplace_back(layer.weak_from_this(), Renderer::windowRect(layer));
}

double Window::alphaValue() const {
    return alphaLayer_->opacity();
}

void Window::setAlphaValue(double alpha) {
    alphaLayer_->setOpacity(std::clamp(alpha, 0.0, 1.0));
    setNeedsRedraw();
}

double Window::presentedAlphaValue() const {
    return alphaLayer_->presentation().opacity;
}

void Window::applyOpacity(double shown) {
    if (shown == paintedAlpha_) {
        return;
    }
    if (compositorAppliesOpacity()) {
        surface_->setWindowOpacity(shown); // _NET_WM_WINDOW_OPACITY, for the compositor
        paintedAlpha_ = shown;
    } else {
        damage_->full = true; // the content is drawn faded: all of it again
    }
}

bool Window::presentPicture() {
    // Only a window that shows nothing but one opaque picture of its own size: everything else
    // (fades of a layer, bars, a view on top, child widgets) is drawn through the backing store.
    auto* pictures = X11Pictures::shared();
    bool offscreen = !pictures && platformIsOffscreen();
    if ((!pictures && !offscreen) || !opaque_ || !rootView() || !surface_->isVisible() ||
        surface_->devicePixelRatioF() != 1 || (!compositorAppliesOpacity() && presentedAlphaValue() < 1)) {
        return false; // a faded window without a compositor is drawn faded
    }
    for (auto* child : surface_->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isVisible()) {
            return false;
        }
    }
    rootView()->layoutSubtreeIfNeeded();
    auto picture = Renderer::solePicture(*rootView(), core::defaultClock().now(), 1);
    if (!picture || picture->width() != surface_->width() || picture->height() != surface_->height()) {
        return false;
    }
    if (offscreen) {
        // Nothing shows an offscreen window: the picture the tree holds is what it shows, and the
        // backing store is painted from the tree only when a screenshot or an expose asks for it,
        // so a frame costs no copy per window.
        backingStoreStale_ = true;
        ++picturesPresented_;
        return true;
    }
    auto native = std::uint32_t(surface_->winId());
    if (presentedWindow_ != native) {
        if (presentedWindow_ != 0) {
            pictures->forgetWindow(presentedWindow_);
        }
        if (auto* handle = surface_->windowHandle()) {
            handle->installEventFilter(surface_.get());
        }
        presentedWindow_ = native;
    }
    if (!pictures->present(native, picture)) {
        return false;
    }
    backingStoreStale_ = true;
    ++picturesPresented_;
    return true;
}

void Window::setNeedsDisplay() {
    damage_->full = true;
    DisplayLink::shared().setNeedsDisplay(displayTarget_);
}

graphics::Image Window::renderImage(double scale) const {
    if (scale <= 0) {
        auto s = screen();
        scale = s ? s->backingScaleFactor() : 1;
    }
    if (!rootView()) {
        return {};
    }
    std::optional<graphics::Color> background;
    if (opaque_ || backgroundColor_.alpha > 0) {
        background = backgroundColor_;
    }
    return Renderer::renderToImage(*rootView(), scale, background);
}

graphics::Image Window::grabScreenImage() const {
    if (!surface_->isVisible()) {
        return {};
    }
    auto* qscreen = surface_->screen();
    if (!qscreen) {
        return {};
    }
    if (backingStoreStale_ && platformIsOffscreen()) {
        surface_->repaint(); // the pictures it was handed, never painted yet
    }
    auto pixmap = qscreen->grabWindow(surface_->winId());
    return qt::toImage(pixmap.toImage());
}

} // namespace platform::ui
