#pragma once

// The unified promotion host: put on a container of cards that publish payload sources
// (`cardPromotionSource`), it makes the card under the pointer promotable.
//
//   cardPromotionHost<ID, Payload>(content, isEnabled, diagnosticsName, allowsHitTesting,
//                                  interactionExclusionFrames, onTap, contextMenu,
//                                  onPointerLocationChanged, promotedContent)
//
// (also `cardPromotionUnifiedHost`). The host collects the published sources in an overlay,
// resolves them to rectangles in its own space, keeps those that are finite and intersect the
// visible part of the nearest enclosing vertical scroll view (the whole host when there is none),
// owns one coordinator for as long as it keeps its place, and tells it when the visible
// membership changes, when the host is disabled and when scrolling (the environment's or a
// descendant container's) starts or stops. The promoted layer draws the copies and tracks the
// pointer. Down to the cards go, through the environment and only when they change, the hidden
// set (cards whose copy is on screen) and the scroll set (cards that keep publishing while their
// container scrolls). `ID` names the host in diagnostics; identifiers themselves are
// `CardPromotionID`s. "noCardPromotionHost" in the performance mode returns the content as it is.

#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "MarivoltUI/Promotion/CardPromotionCoordinatorStore.hpp"
#include "MarivoltUI/Promotion/CardPromotionSourceKeys.hpp"
#include "MarivoltUI/Promotion/CardPromotionUnifiedRenderedLayer.hpp"
#include "Platform/declarative/ScrollViewBounds.hpp"

#include <cmath>
#include <typeinfo>

namespace marivolt {

// Whether "noCardPromotionHost" is in the process's performance mode.
bool cardPromotionHostSwitchedOff();
// The host's rectangle (origin zero, `hostSize`) clipped to `scrollBounds` (the visible bounds of
// the enclosing vertical scroll view in the host's space; none: the whole host); no overlap gives
// the zero rectangle. Rectangles that only touch overlap exactly when `Rect::intersects` says so.
platform::graphics::Rect
cardPromotionVisibleRect(platform::graphics::Size hostSize,
                         const std::optional<platform::graphics::Rect>& scrollBounds);
// The host's name in diagnostics: `diagnosticsName`, else "CardPromotionUnified<" + type + ">".
std::string cardPromotionUnifiedHostName(const std::optional<std::string>& diagnosticsName,
                                         const std::type_info& idType);

template <class Payload>
std::map<CardPromotionID, CardPromotionResolvedSource<Payload>>
resolveCardPromotionSources(const std::vector<CardPromotionPayloadSource<Payload>>& sources,
                            const platform::declarative::GeometryProxy& proxy,
                            const platform::graphics::Rect& visible) {
    std::map<CardPromotionID, CardPromotionResolvedSource<Payload>> resolved;
    for (const auto& source : sources) {
        const auto rect = proxy.resolve(source.anchor);
        if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) ||
            !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height))
            continue;
        if (!rect.intersects(visible))
            continue;
        resolved.insert_or_assign(source.id, CardPromotionResolvedSource<Payload>{rect, source.payload});
    }
    return resolved;
}

template <class ID, class Payload> struct CardPromotionHostCallbacks {
    std::function<void(const Payload&)> onTap;
    std::function<std::shared_ptr<platform::ui::Menu>(const Payload&)> contextMenu;
    std::function<void(const std::optional<platform::graphics::Point>&)> onPointerLocationChanged;
    CardPromotionContentBuilder<Payload> promotedContent;
    // Makes the host's coordinator store once per host identity (empty: a plain store on the
    // default clock); the tests keep hold of the coordinator through it.
    std::function<std::shared_ptr<CardPromotionCoordinatorStore<Payload>>()> makeCoordinatorStore;
};

template <class ID, class Payload>
struct CardPromotionUnifiedHostLayer
    : platform::declarative::View<CardPromotionUnifiedHostLayer<ID, Payload>> {
    using Rect = platform::graphics::Rect;
    using IDSet = std::set<CardPromotionID>;
    using Store = CardPromotionCoordinatorStore<Payload>;
    using Coordinator = CardPromotionCoordinator<Payload>;

    std::vector<CardPromotionPayloadSource<Payload>> sources;
    bool isEnabled = true;
    std::optional<std::string> diagnosticsName;
    bool allowsHitTesting = false;
    std::vector<Rect> interactionExclusionFrames;
    CardPromotionHostCallbacks<ID, Payload> callbacks;
    platform::declarative::Binding<IDSet> hiddenSourceIDs;
    platform::declarative::Binding<IDSet> scrollPreferenceSourceIDs;
    bool descendantIsScrolling = false;
    CardContainerScrolling isScrolling;
    platform::declarative::StateObject<Store> coordinatorStore{[] { return std::make_shared<Store>(); }};

    platform::declarative::AnyView body() const {
        namespace declarative = platform::declarative;
        using declarative::AnyView;
        const std::string hostName = cardPromotionUnifiedHostName(diagnosticsName, typeid(ID));
        MarivoltPerformanceIsolation::traceChanges(
            [hostName] { return "CardPromotionUnifiedHostLayer " + hostName; },
            [hostName] { declarative::printChanges("CardPromotionUnifiedHostLayer " + hostName); });
        const std::optional<std::string> context =
            MarivoltPerformanceIsolation::cardPromotionDiagnosticsEnabled() ? std::optional(hostName)
                                                                            : std::nullopt;
        const std::shared_ptr<Coordinator> coordinator = coordinatorStore->coordinator;
        const auto layer = *this;
        const bool environmentScrolling = *isScrolling;
        // This layer's node, to find the scroll view around the host when the reader is placed.
        std::weak_ptr<declarative::NodeToken> node;
        if (auto* evaluating = declarative::detail::evaluatingNode())
            node = evaluating->token();

        return AnyView(declarative::GeometryReader([layer, coordinator, context, environmentScrolling,
                                                    node](const declarative::GeometryProxy& proxy) {
                   const auto size = proxy.size();
                   std::optional<Rect> scrollBounds;
                   if (auto token = node.lock(); token && token->node)
                       scrollBounds = declarative::enclosingScrollBounds(*token->node, proxy);
                   const Rect visible = cardPromotionVisibleRect(size, scrollBounds);
                   auto resolved = resolveCardPromotionSources(layer.sources, proxy, visible);
                   const bool effectiveIsScrolling = environmentScrolling || layer.descendantIsScrolling;
                   IDSet signature;
                   std::map<CardPromotionID, Rect> frames;
                   for (const auto& [id, source] : resolved) {
                       signature.insert(signature.end(), id);
                       frames.emplace_hint(frames.end(), id, source.frame);
                   }
                   const bool enabled = layer.isEnabled;
                   const bool isTrackingEnabled = enabled && !effectiveIsScrolling;

                   CardPromotionUnifiedRenderedLayer<Payload> rendered(coordinator);
                   rendered.resolvedSources = resolved;
                   rendered.sourceIDSignature = signature;
                   rendered.trackingFrames = std::move(frames);
                   rendered.isEnabled = enabled;
                   rendered.isTrackingEnabled = isTrackingEnabled;
                   rendered.effectiveIsScrolling = effectiveIsScrolling;
                   rendered.interactionBounds = visible;
                   rendered.hostSize = size;
                   rendered.interactionExclusionFrames = layer.interactionExclusionFrames;
                   rendered.diagnosticsContext = context;
                   rendered.allowsHitTesting = layer.allowsHitTesting;
                   rendered.onTap = layer.callbacks.onTap;
                   rendered.contextMenu = layer.callbacks.contextMenu;
                   rendered.onPointerLocationChanged = layer.callbacks.onPointerLocationChanged;
                   rendered.content = layer.callbacks.promotedContent;
                   auto hidden = layer.hiddenSourceIDs;
                   auto scrollSet = layer.scrollPreferenceSourceIDs;
                   rendered.updateHiddenSourceIDs = [hidden](const IDSet& ids) {
                       if (hidden.get() != ids)
                           hidden.set(ids);
                   };
                   rendered.updateScrollPreferenceSourceIDs = [scrollSet](const IDSet& ids) {
                       if (scrollSet.get() != ids)
                           scrollSet.set(ids);
                   };

                   return AnyView(std::move(rendered))
                       .onAppear([coordinator, resolved, context] {
                           coordinator->updateSources(resolved, context, "appear");
                       })
                       .onChange(signature, std::function<void(const IDSet&, const IDSet&)>(
                                                [coordinator, resolved, context](const IDSet&, const IDSet&) {
                                                    coordinator->updateSources(resolved, context,
                                                                               "membership");
                                                }))
                       .onChange(enabled, std::function<void(const bool&, const bool&)>(
                                              [coordinator, context, effectiveIsScrolling](const bool&,
                                                                                           const bool& now) {
                                                  if (!now && !effectiveIsScrolling)
                                                      coordinator->exitActive(context, "disabled", false);
                                              }))
                       .onChange(effectiveIsScrolling,
                                 std::function<void(const bool&, const bool&)>(
                                     [coordinator, context, enabled](const bool&, const bool& now) {
                                         coordinator->scrollingChanged(now, enabled, context);
                                     }));
               }))
            .onDisappear([coordinator, hidden = hiddenSourceIDs, scrollSet = scrollPreferenceSourceIDs] {
                coordinator->cancel();
                hidden.set({});
                scrollSet.set({});
            });
    }
};

template <class ID, class Payload> struct CardPromotionUnifiedHostModifier {
    bool isEnabled = true;
    std::optional<std::string> diagnosticsName;
    bool allowsHitTesting = false;
    std::vector<platform::graphics::Rect> interactionExclusionFrames;
    CardPromotionHostCallbacks<ID, Payload> callbacks;
    platform::declarative::State<std::set<CardPromotionID>> hiddenSourceIDs{{}, "hiddenSourceIDs"};
    platform::declarative::State<std::set<CardPromotionID>> scrollPreferenceSourceIDs{
        {}, "scrollPreferenceSourceIDs"};
    platform::declarative::State<bool> descendantIsScrolling{false, "descendantIsScrolling"};

    platform::declarative::AnyView body(platform::declarative::AnyView content) const {
        namespace declarative = platform::declarative;
        using declarative::AnyView;
        using Key = CardPromotionPayloadPreferenceKey<Payload>;
        if (cardPromotionHostSwitchedOff())
            return content;
        auto descendant = descendantIsScrolling;
        auto hidden = hiddenSourceIDs.binding();
        auto scrollSet = scrollPreferenceSourceIDs.binding();
        const bool descendantNow = *descendantIsScrolling;
        const auto enabled = isEnabled;
        const auto name = diagnosticsName;
        const auto hits = allowsHitTesting;
        const auto exclusions = interactionExclusionFrames;
        const auto handlers = callbacks;
        return content.environment<CardPromotionHiddenSourceIDsKey>(*hiddenSourceIDs)
            .environment<CardPromotionScrollPreferenceSourceIDsKey>(*scrollPreferenceSourceIDs)
            .onPreferenceChange<CardContainerIsScrollingPreferenceKey>([descendant](const bool& scrolling) {
                if (descendant.get() != scrolling)
                    descendant.set(scrolling);
            })
            .template overlayPreferenceValue<Key>([=](const typename Key::Value& sources) {
                CardPromotionUnifiedHostLayer<ID, Payload> layer;
                layer.sources = sources;
                layer.isEnabled = enabled;
                layer.diagnosticsName = name;
                layer.allowsHitTesting = hits;
                layer.interactionExclusionFrames = exclusions;
                layer.callbacks = handlers;
                if (handlers.makeCoordinatorStore)
                    layer.coordinatorStore = declarative::StateObject<CardPromotionCoordinatorStore<Payload>>(
                        handlers.makeCoordinatorStore);
                layer.hiddenSourceIDs = hidden;
                layer.scrollPreferenceSourceIDs = scrollSet;
                layer.descendantIsScrolling = descendantNow;
                return AnyView(std::move(layer));
            });
    }
};

template <class ID, class Payload>
platform::declarative::AnyView cardPromotionHost(
    platform::declarative::AnyView view, bool isEnabled, std::optional<std::string> diagnosticsName,
    bool allowsHitTesting, std::vector<platform::graphics::Rect> interactionExclusionFrames,
    std::function<void(const Payload&)> onTap,
    std::function<std::shared_ptr<platform::ui::Menu>(const Payload&)> contextMenu,
    std::function<void(const std::optional<platform::graphics::Point>&)> onPointerLocationChanged,
    CardPromotionContentBuilder<Payload> content) {
    if (cardPromotionHostSwitchedOff())
        return view;
    CardPromotionUnifiedHostModifier<ID, Payload> modifier;
    modifier.isEnabled = isEnabled;
    modifier.diagnosticsName = std::move(diagnosticsName);
    modifier.allowsHitTesting = allowsHitTesting;
    modifier.interactionExclusionFrames = std::move(interactionExclusionFrames);
    modifier.callbacks.onTap = std::move(onTap);
    modifier.callbacks.contextMenu = std::move(contextMenu);
    modifier.callbacks.onPointerLocationChanged = std::move(onPointerLocationChanged);
    modifier.callbacks.promotedContent = std::move(content);
    return view.modifier(std::move(modifier));
}

// The name the catalog screens use.
template <class ID, class Payload, class... Arguments>
platform::declarative::AnyView cardPromotionUnifiedHost(platform::declarative::AnyView view,
                                                        Arguments&&... arguments) {
    return cardPromotionHost<ID, Payload>(std::move(view), std::forward<Arguments>(arguments)...);
}

} // namespace marivolt
