/*
 * Turns the frame sources published beneath a view into an overlay that follows the pointer and
 * draws the promoted copies. The modifier collects the anchors and builds a host layer; that layer
 * hands the caller's bindings and the pass's flags to the state machine, resolves the anchors in a
 * geometry reader and passes plain rectangles to the rendered layer. Hover reports go back to the
 * machine, whose announcements draw the rendered layer again. The machine needs its inputs before
 * the rendered layer's body runs, because that body reads the active card through them.
 */
#include "MarivoltUI/Promotion/CardPromotionBindingHost.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using platform::graphics::Point;
using platform::graphics::Rect;

std::string cardPromotionBindingHostLabel(const std::optional<std::string>& diagnosticsName,
                                          const std::type_info& idType) {
    if (diagnosticsName)
        return *diagnosticsName;
    return "CardPromotion<" + declarative::typeName(idType) + ">";
}

CardPromotionFrameMap cardPromotionFrameMap(const std::vector<CardPromotionFrameSource>& sources) {
    CardPromotionFrameMap frames;
    std::map<CardPromotionID, std::size_t> index;
    for (const auto& source : sources) {
        // The index holds each identifier's position in the list. For sources A, B, A the third
        // insertion fails and finds position 0, so the result is A with its later anchor, then B.
        if (auto [at, added] = index.try_emplace(source.id, frames.size()); added)
            frames.emplace_back(source.id, source.anchor);
        else
            frames[at->second].second = source.anchor;
    }
    return frames;
}

AnyView CardPromotionHostRenderedLayer::body() const {
    const std::shared_ptr<CardPromotionBindingHostState> machine = state.object();
    const auto active = machine->inputs().activeID.get();
    std::vector<AnyView> layers;
    // A disabled host keeps the tracking view while a card is still active, and drops it once the
    // exit has cleared the active card.
    if (isEnabled || active) {
        CardPromotionTrackingNSView::Inputs inputs;
        inputs.frames = frames;
        inputs.activeID = active;
        inputs.isEnabled = isTrackingEnabled;
        inputs.interactionBounds = Rect(0, 0, size.width, size.height);
        // The callback holds the machine weakly, so a tracking view that outlives the host neither
        // keeps the machine alive nor calls into a destroyed one.
        std::weak_ptr<CardPromotionBindingHostState> weak = machine;
        inputs.onHoverChanged = [weak](const std::optional<CardPromotionID>& id,
                                       const std::optional<Point>& location) {
            if (auto held = weak.lock())
                held->track(id, location);
        };
        // No tap handler and no menu: a click reaches the card beneath whole.
        inputs.onPointerLocationChanged = [](const std::optional<Point>&) {};
        CardPromotionTrackingView tracking(std::move(inputs));
        tracking.clock = clock ? clock : &platform::core::defaultClock();
        layers.push_back(AnyView(std::move(tracking)).frame(size.width, size.height));
    }
    const auto transformActive = machine->transformActiveID();
    for (const auto& id : machine->renderedIDs()) {
        // None: its source stopped publishing.
        const Rect* rect = nullptr;
        // The pointer refers into this layer's own `frames`, which stays unchanged throughout the
        // body.
        for (const auto& [source, frame] : frames)
            if (source == id) {
                rect = &frame;
                break;
            }
        if (!rect)
            continue;
        // The identity belongs to the card, not to its place in the stack. When A starts its exit
        // and B is drawn above it, A's copy remains the same view instead of being built again.
        layers.push_back(content(id, *rect, machine->location(id), transformActive && *transformActive == id)
                             .frame(rect->size.width, rect->size.height)
                             .offset(rect->origin.x, rect->origin.y)
                             .allowsHitTesting(allowsHitTesting)
                             .id(declarative::IdentityValue(id)));
    }
    // Top leading alignment starts each copy at the host's corner, so its offset is exactly the
    // origin of its rectangle. With the stack centred, the same offsets would misplace the copies.
    return AnyView(declarative::ZStack(declarative::Alignment::topLeading(), std::move(layers)))
        .frame(size.width, size.height, declarative::Alignment::topLeading());
}

AnyView CardPromotionHostLayer::body() const {
    const std::string label = diagnosticsLabel;
    MarivoltPerformanceIsolation::traceChanges(
        [label] { return "CardPromotionHostLayer " + label; },
        [label] { declarative::printChanges("CardPromotionHostLayer " + label); });
    const std::shared_ptr<CardPromotionBindingHostState> machine = state.object();
    // Scrolling counts from either side: from the container around the host, or from one inside
    // the content that reports through the preference.
    const bool effectiveIsScrolling = *isScrolling || descendantIsScrolling;
    const bool isTrackingEnabled = isEnabled && !effectiveIsScrolling;
    // This stores the inputs without announcing a change, so doing it during a body pass does not
    // ask for another pass. It has to precede the reader and the reactions below, which use the
    // machine with these inputs.
    machine->setInputs({activeID, promotedIDs, isTrackingEnabled, effectiveIsScrolling, label});
    auto& diagnostics = machine->diagnostics();
    if (diagnostics.enabled())
        diagnostics.recordHostPass(label, effectiveIsScrolling, isTrackingEnabled,
                                   activeID.get().has_value());

    // The reader's closure captures copies of what it needs and the shared machine, never this
    // layer itself, so it does not depend on how long the layer value lives.
    return AnyView(
               declarative::GeometryReader([anchors = frames, machine, enabled = isEnabled, isTrackingEnabled,
                                            hits = allowsHitTesting, clock = services.clock,
                                            build = content](const declarative::GeometryProxy& proxy) {
                   CardPromotionHostRenderedLayer rendered(machine);
                   rendered.frames.reserve(anchors.size());
                   for (const auto& [id, anchor] : anchors)
                       rendered.frames.emplace_back(id, proxy.resolve(anchor));
                   rendered.size = proxy.size();
                   rendered.isEnabled = enabled;
                   rendered.isTrackingEnabled = isTrackingEnabled;
                   rendered.allowsHitTesting = hits;
                   rendered.clock = clock;
                   rendered.content = build;
                   return AnyView(std::move(rendered));
               }))
        .onDisappear([machine] { machine->disappeared(); })
        .onChange(isEnabled, std::function<void(const bool&, const bool&)>(
                                 [machine, effectiveIsScrolling](const bool&, const bool& now) {
                                     // The reaction also passes the scrolling flag, because
                                     // disabling during a scroll is left to the scrolling
                                     // reaction.
                                     machine->enabledChanged(now, effectiveIsScrolling);
                                 }))
        .onChange(effectiveIsScrolling, std::function<void(const bool&, const bool&)>(
                                            [machine, enabled = isEnabled](const bool&, const bool& now) {
                                                machine->scrollingChanged(now, enabled);
                                            }));
}

AnyView CardPromotionHostModifier::body(AnyView view) const {
    using Key = CardPromotionFramePreferenceKey;
    // The entry point makes the same test; this one also covers a modifier applied without it.
    if (cardPromotionHostSwitchedOff())
        return view;
    auto descendant = descendantIsScrolling;
    const bool descendantNow = *descendantIsScrolling;
    const auto modifier = *this;
    return view
        .onPreferenceChange<CardContainerIsScrollingPreferenceKey>([descendant](const bool& scrolling) {
            // An equal value is not written, so repeated reports of the same scrolling state cause
            // no state change.
            if (descendant.get() != scrolling)
                descendant.set(scrolling);
        })
        .overlayPreferenceValue<Key>([modifier, descendantNow](const Key::Value& sources) {
            CardPromotionHostLayer layer;
            layer.activeID = modifier.activeID;
            layer.promotedIDs = modifier.promotedIDs;
            layer.frames = cardPromotionFrameMap(sources);
            layer.isEnabled = modifier.isEnabled;
            layer.diagnosticsLabel = modifier.diagnosticsLabel;
            layer.allowsHitTesting = modifier.allowsHitTesting;
            layer.descendantIsScrolling = descendantNow;
            layer.content = modifier.content;
            layer.services = modifier.services;
            const auto services = modifier.services;
            // The layer is a new value on each pass, but the factory runs only when the overlay's
            // identity first needs its state, so the machine and its running exits carry over
            // between passes. The machine keeps references to the clock and the recorder, so those
            // given in `services` must outlive it.
            layer.state = declarative::StateObject<CardPromotionBindingHostState>([services] {
                auto made = std::make_shared<CardPromotionBindingHostState>(
                    services.clock ? *services.clock : platform::core::defaultClock(),
                    services.diagnostics ? *services.diagnostics : CardPromotionDiagnostics::shared());
                if (services.stateMade)
                    services.stateMade(made);
                return made;
            });
            return AnyView(std::move(layer));
        });
}

} // namespace marivolt
