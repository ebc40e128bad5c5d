#pragma once

// The promoted layer of the unified host: the one view that observes the host's coordinator. It
// lays the pointer tracking view over the host's area (while the host is enabled or a card is
// still active), draws one promoted copy per card of the coordinator's snapshot (exiting cards
// first, the active card last, so above them) at the card's live rectangle of this pass or, when
// the card is gone, at the rectangle the coordinator kept, and tells the host which cards are
// hidden and which keep publishing while their container scrolls. Tracking reports become
// coordinator calls; taps, menus and pointer locations go to the host's caller.
//
// Every rectangle is in the host's space (top-left origin, y down, points). Under a right-to-left
// layout a copy's centre is mirrored across the host's width.

#include "MarivoltUI/Promotion/CardPromotionCoordinator.hpp"
#include "MarivoltUI/Promotion/CardPromotionTrackingView.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/declarative/LayoutDirection.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

// The builder of a promoted copy: payload, rectangle, pointer in the card (or none) and whether
// the lift transform is on.
template <class Payload>
using CardPromotionContentBuilder = std::function<platform::declarative::AnyView(
    const Payload&, const platform::graphics::Rect&, const std::optional<platform::graphics::Point>&, bool)>;

// The host-resolution sample of one pass with diagnostics on: counts and prints a line (throttled)
// unless nothing is active, nothing is drawn and membership is unchanged; the host pass is
// recorded in every case.
void recordCardPromotionHostResolution(CardPromotionDiagnostics& diagnostics, const std::string& context,
                                       std::size_t resolvedCount,
                                       const std::optional<CardPromotionID>& activeID,
                                       const std::optional<platform::graphics::Rect>& resolved,
                                       const std::optional<platform::graphics::Rect>& tracking,
                                       const std::optional<platform::graphics::Rect>& rendered,
                                       const std::vector<CardPromotionID>& renderedIDs,
                                       bool membershipChanged, bool isScrolling, bool isTrackingEnabled);

template <class Payload>
struct CardPromotionUnifiedRenderedLayer
    : platform::declarative::View<CardPromotionUnifiedRenderedLayer<Payload>> {
    using Rect = platform::graphics::Rect;
    using Point = platform::graphics::Point;
    using Coordinator = CardPromotionCoordinator<Payload>;
    using Sources = typename Coordinator::Sources;
    using IDSet = std::set<CardPromotionID>;

    platform::declarative::Environment<platform::declarative::LayoutDirectionKey> layoutDirection;
    platform::declarative::ObservedObject<Coordinator> coordinator;
    Sources resolvedSources;
    IDSet sourceIDSignature;
    std::map<CardPromotionID, Rect> trackingFrames;
    bool isEnabled = true;
    bool isTrackingEnabled = true;
    bool effectiveIsScrolling = false;
    Rect interactionBounds;
    platform::graphics::Size hostSize;
    std::vector<Rect> interactionExclusionFrames;
    std::optional<std::string> diagnosticsContext;
    bool allowsHitTesting = false;
    std::function<void(const Payload&)> onTap;
    std::function<std::shared_ptr<platform::ui::Menu>(const Payload&)> contextMenu;
    std::function<void(const std::optional<Point>&)> onPointerLocationChanged;
    std::function<void(const IDSet&)> updateHiddenSourceIDs;
    std::function<void(const IDSet&)> updateScrollPreferenceSourceIDs;
    CardPromotionContentBuilder<Payload> content;
    CardPromotionDiagnostics* diagnostics = &CardPromotionDiagnostics::shared();

    explicit CardPromotionUnifiedRenderedLayer(std::shared_ptr<Coordinator> observed)
        : coordinator(std::move(observed)) {}

    // The copy's top-left corner in the host: its centre at the rectangle's middle, mirrored
    // across the host's width under a right-to-left layout.
    static Point copyOrigin(const Rect& rect, double hostWidth,
                            platform::declarative::LayoutDirection direction) {
        const double midX = direction == platform::declarative::LayoutDirection::rightToLeft
                                ? hostWidth - rect.midX()
                                : rect.midX();
        return Point{midX - rect.size.width / 2, rect.midY() - rect.size.height / 2};
    }

    platform::declarative::AnyView body() const {
        namespace declarative = platform::declarative;
        using declarative::AnyView;
        const auto snapshot = coordinator->snapshot.get();
        IDSet hidden;
        for (const auto& entry : snapshot.rendered)
            hidden.insert(entry.id);
        IDSet scrollSet = hidden;
        if (snapshot.activeID)
            scrollSet.insert(*snapshot.activeID);
        if (diagnosticsContext)
            sampleHostResolution(snapshot);

        std::vector<AnyView> layers;
        // The tracking view covers the visible part of the host only: a platform view as tall as a
        // long grid's whole content made every frame of its scrolling draw at that size.
        const Rect tracked = trackingRect();
        if (isEnabled || snapshot.activeID)
            layers.push_back(AnyView(CardPromotionTrackingView(trackingInputs(snapshot, tracked.origin)))
                                 .frame(tracked.size.width, tracked.size.height)
                                 .offset(tracked.origin.x, tracked.origin.y));
        for (const auto& entry : snapshot.rendered) {
            const CardPromotionResolvedSource<Payload>* chosen = nullptr;
            if (auto live = resolvedSources.find(entry.id); live != resolvedSources.end())
                chosen = &live->second;
            else if (entry.fallbackSource)
                chosen = &*entry.fallbackSource;
            if (!chosen)
                continue;
            const Rect& rect = chosen->frame;
            const Point origin = copyOrigin(rect, hostSize.width, *layoutDirection);
            layers.push_back(content(chosen->payload, rect, entry.hoverLocation, entry.transformIsActive)
                                 .frame(rect.size.width, rect.size.height)
                                 .offset(origin.x, origin.y)
                                 .allowsHitTesting(allowsHitTesting));
        }
        auto writeHidden = updateHiddenSourceIDs;
        auto writeScroll = updateScrollPreferenceSourceIDs;
        return AnyView(declarative::ZStack(declarative::Alignment::topLeading(), std::move(layers)))
            .frame(hostSize.width, hostSize.height, declarative::Alignment::topLeading())
            .onAppear([writeHidden, writeScroll, hidden, scrollSet] {
                writeHidden(hidden);
                writeScroll(scrollSet);
            })
            .onChange(hidden, std::function<void(const IDSet&, const IDSet&)>(
                                  [writeHidden](const IDSet&, const IDSet& now) { writeHidden(now); }))
            .onChange(scrollSet, std::function<void(const IDSet&, const IDSet&)>(
                                     [writeScroll](const IDSet&, const IDSet& now) { writeScroll(now); }));
    }

    // Where the tracking view lies in the host: the interaction bounds (the visible part; none
    // visible: an empty view at the host's origin), or the whole host when they are null or not
    // finite.
    Rect trackingRect() const {
        const Rect& b = interactionBounds;
        if (b.isNull() || !std::isfinite(b.origin.x) || !std::isfinite(b.origin.y) ||
            !std::isfinite(b.size.width) || !std::isfinite(b.size.height))
            return Rect(0, 0, hostSize.width, hostSize.height);
        if (b.isEmpty())
            return Rect(0, 0, 0, 0);
        return b;
    }

private:
    // The inputs in the tracking view's own space, whose origin lies at `origin` of the host.
    CardPromotionTrackingNSView::Inputs trackingInputs(const typename Coordinator::Snapshot& snapshot,
                                                       Point origin) const {
        CardPromotionTrackingNSView::Inputs inputs;
        inputs.frames.reserve(trackingFrames.size());
        for (const auto& [id, rect] : trackingFrames)
            inputs.frames.emplace_back(id, rect.offsetBy(-origin.x, -origin.y));
        inputs.activeID = snapshot.activeID;
        inputs.isEnabled = isTrackingEnabled;
        inputs.interactionBounds = interactionBounds.offsetBy(-origin.x, -origin.y);
        for (const auto& frame : interactionExclusionFrames)
            inputs.interactionExclusionFrames.push_back(frame.offsetBy(-origin.x, -origin.y));
        inputs.diagnosticsContext = diagnosticsContext;

        auto shared = coordinator.object();
        // One copy shared by the handlers: each handler (and each copy of the inputs) holding a
        // map of every built card's source of its own cost a map copy per card, per evaluation.
        auto sources = std::make_shared<const Sources>(resolvedSources);
        const bool tracking = isTrackingEnabled;
        const bool scrolling = effectiveIsScrolling;
        auto context = diagnosticsContext;
        inputs.onHoverChanged = [shared, sources, tracking, scrolling,
                                 context](const std::optional<CardPromotionID>& id,
                                          const std::optional<Point>& at) {
            std::optional<CardPromotionResolvedSource<Payload>> source;
            if (id)
                if (auto found = sources->find(*id); found != sources->end())
                    source = found->second;
            shared->hoverChanged(id, source, at, tracking, scrolling, context);
        };
        if (onTap) {
            auto tap = onTap;
            auto pointer = onPointerLocationChanged;
            auto writeHidden = updateHiddenSourceIDs;
            auto writeScroll = updateScrollPreferenceSourceIDs;
            inputs.onTap = [shared, sources, tap, pointer, writeHidden,
                            writeScroll](const CardPromotionID& id) {
                auto found = sources->find(id);
                if (found == sources->end())
                    return;
                const Payload payload = found->second.payload;
                shared->cancel();
                writeHidden({});
                writeScroll({});
                if (pointer)
                    pointer(std::nullopt);
                tap(payload);
            };
        }
        if (contextMenu) {
            auto menu = contextMenu;
            inputs.contextMenu = [sources,
                                  menu](const CardPromotionID& id) -> std::shared_ptr<platform::ui::Menu> {
                auto found = sources->find(id);
                return found == sources->end() ? nullptr : menu(found->second.payload);
            };
        }
        if (onPointerLocationChanged)
            inputs.onPointerLocationChanged = [pointer = onPointerLocationChanged,
                                               origin](const std::optional<Point>& at) {
                pointer(at ? std::optional(Point{at->x + origin.x, at->y + origin.y}) : std::nullopt);
            };
        else
            inputs.onPointerLocationChanged = [](const std::optional<Point>&) {};
        return inputs;
    }

    void sampleHostResolution(const typename Coordinator::Snapshot& snapshot) const {
        const bool membershipChanged = coordinator->sourceMembershipDiffers(sourceIDSignature);
        std::optional<Rect> resolved, tracking, rendered;
        std::vector<CardPromotionID> renderedIDs;
        if (diagnostics->enabled() &&
            (snapshot.activeID || !snapshot.rendered.empty() || membershipChanged)) {
            if (snapshot.activeID) {
                if (auto found = resolvedSources.find(*snapshot.activeID); found != resolvedSources.end())
                    resolved = rendered = found->second.frame;
                if (auto found = trackingFrames.find(*snapshot.activeID); found != trackingFrames.end())
                    tracking = found->second;
                if (!rendered)
                    for (const auto& entry : snapshot.rendered)
                        if (entry.id == *snapshot.activeID) {
                            if (entry.fallbackSource)
                                rendered = entry.fallbackSource->frame;
                            break;
                        }
            }
            for (const auto& entry : snapshot.rendered)
                renderedIDs.push_back(entry.id);
        }
        recordCardPromotionHostResolution(*diagnostics, *diagnosticsContext, resolvedSources.size(),
                                          snapshot.activeID, resolved, tracking, rendered, renderedIDs,
                                          membershipChanged, effectiveIsScrolling, isTrackingEnabled);
    }
};

} // namespace marivolt
