#pragma once

// The binding promotion host: put on a container of frame sources (`cardPromotionFrameSource`),
// it makes the card under the pointer promotable without a coordinator object.
//
//   cardPromotionBindingHost<ID>(content, activeID, promotedIDs, isEnabled, diagnosticsName,
//                                allowsHitTesting, promotedContent)
//
// The caller owns the active card (`activeID`, written by the host without animation) and may
// receive the set of cards drawn promoted (`promotedIDs`, optional). Over the content lies one
// layer: the pointer tracking view over the whole area (while enabled or a card is active) and,
// above it, `promotedContent` for the exiting cards and then the active one, at the rectangles
// their sources publish. A card whose source stops publishing is no longer drawn. The state
// machine is `CardPromotionBindingHostState`. Clicks reach the cards: the host recognises no
// taps and shows no menus. `ID` names the host in diagnostics ("CardPromotion<" + type + ">");
// identifiers are `CardPromotionID`s. "noCardPromotionHost" returns the content as it is.

#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "MarivoltUI/Promotion/CardPromotionBindingHostState.hpp"
#include "MarivoltUI/Promotion/CardPromotionSourceKeys.hpp"
#include "MarivoltUI/Promotion/CardPromotionTrackingView.hpp"

#include <functional>
#include <map>
#include <typeinfo>

namespace marivolt {

// The builder of a promoted copy: identifier, rectangle in the host, pointer in the card (or
// none) and whether the lift transform is on.
using CardPromotionBindingContentBuilder =
    std::function<platform::declarative::AnyView(const CardPromotionID&, const platform::graphics::Rect&,
                                                 const std::optional<platform::graphics::Point>&, bool)>;

// The host's name in diagnostics: `diagnosticsName`, else "CardPromotion<" + type + ">".
std::string cardPromotionBindingHostLabel(const std::optional<std::string>& diagnosticsName,
                                          const std::type_info& idType);

// The frame sources by identifier, in the order each identifier first appears; a later source of
// one identifier replaces the anchor of an earlier one.
using CardPromotionFrameMap =
    std::vector<std::pair<CardPromotionID, platform::declarative::Anchor<platform::graphics::Rect>>>;
CardPromotionFrameMap cardPromotionFrameMap(const std::vector<CardPromotionFrameSource>& sources);

// What the tests and tools may set beyond the entry point's arguments.
struct CardPromotionBindingHostServices {
    platform::core::Clock* clock = nullptr;          // none: the default clock
    CardPromotionDiagnostics* diagnostics = nullptr; // none: the process's recorder
    // Hands out the host's state once it is made (the tests follow the machine through it).
    std::function<void(const std::shared_ptr<CardPromotionBindingHostState>&)> stateMade;
};

// What the layer draws inside its geometry reader: the tracking view and the copies, with the
// frames resolved in the reader's space. It observes the state, so each change of the machine
// draws again.
struct CardPromotionHostRenderedLayer : platform::declarative::View<CardPromotionHostRenderedLayer> {
    platform::declarative::ObservedObject<CardPromotionBindingHostState> state;
    std::vector<std::pair<CardPromotionID, platform::graphics::Rect>> frames; // in the sources' order
    platform::graphics::Size size;
    bool isEnabled = true;
    bool isTrackingEnabled = true;
    bool allowsHitTesting = false;
    platform::core::Clock* clock = nullptr;
    CardPromotionBindingContentBuilder content;

    explicit CardPromotionHostRenderedLayer(std::shared_ptr<CardPromotionBindingHostState> observed)
        : state(std::move(observed)) {}
    platform::declarative::AnyView body() const;
};

struct CardPromotionHostLayer : platform::declarative::View<CardPromotionHostLayer> {
    using ID = CardPromotionID;
    using Rect = platform::graphics::Rect;
    using Anchor = platform::declarative::Anchor<Rect>;

    platform::declarative::Binding<std::optional<ID>> activeID;
    std::optional<platform::declarative::Binding<std::set<ID>>> promotedIDs;
    CardPromotionFrameMap frames;
    bool isEnabled = true;
    std::string diagnosticsLabel;
    bool allowsHitTesting = false;
    bool descendantIsScrolling = false;
    CardPromotionBindingContentBuilder content;
    CardPromotionBindingHostServices services;
    CardContainerScrolling isScrolling;
    platform::declarative::StateObject<CardPromotionBindingHostState> state{
        [] { return std::make_shared<CardPromotionBindingHostState>(); }};

    platform::declarative::AnyView body() const;
};

struct CardPromotionHostModifier {
    platform::declarative::Binding<std::optional<CardPromotionID>> activeID;
    std::optional<platform::declarative::Binding<std::set<CardPromotionID>>> promotedIDs;
    bool isEnabled = true;
    std::optional<std::string> diagnosticsName;
    bool allowsHitTesting = false;
    CardPromotionBindingContentBuilder content;
    std::string diagnosticsLabel; // made from diagnosticsName and the identifier type
    CardPromotionBindingHostServices services;
    platform::declarative::State<bool> descendantIsScrolling{false, "descendantIsScrolling"};

    platform::declarative::AnyView body(platform::declarative::AnyView view) const;
};

// Whether "noCardPromotionHost" is in the process's performance mode.
bool cardPromotionHostSwitchedOff();

template <class ID>
platform::declarative::AnyView
cardPromotionBindingHost(platform::declarative::AnyView view,
                         platform::declarative::Binding<std::optional<CardPromotionID>> activeID,
                         std::optional<platform::declarative::Binding<std::set<CardPromotionID>>> promotedIDs,
                         bool isEnabled, std::optional<std::string> diagnosticsName, bool allowsHitTesting,
                         CardPromotionBindingContentBuilder content,
                         CardPromotionBindingHostServices services = {}) {
    if (cardPromotionHostSwitchedOff())
        return view;
    CardPromotionHostModifier modifier;
    modifier.activeID = std::move(activeID);
    modifier.promotedIDs = std::move(promotedIDs);
    modifier.isEnabled = isEnabled;
    modifier.diagnosticsLabel = cardPromotionBindingHostLabel(diagnosticsName, typeid(ID));
    modifier.diagnosticsName = std::move(diagnosticsName);
    modifier.allowsHitTesting = allowsHitTesting;
    modifier.content = std::move(content);
    modifier.services = std::move(services);
    return view.modifier(std::move(modifier));
}

} // namespace marivolt
