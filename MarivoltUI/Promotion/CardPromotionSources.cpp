/*
 * Connects card sources to the overlay that draws the active card's promoted copy. A source places
 * a clear view behind its content, which publishes its identifier and anchor through the frame
 * preference. The overlay searches the combined list for the active identifier and passes that
 * source's resolved rectangle to the content builder. In the other direction, the source hands its
 * promoted flag down through the environment.
 */
#include "MarivoltUI/Promotion/CardPromotionSources.hpp"

#include "MarivoltUI/Promotion/CardPromotionDiagnostics.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using platform::graphics::Rect;

void recordCardPromotionPreferenceReduction(const char* kind, std::size_t entries, std::size_t total) {
    recordCardPromotionPreferenceReduction(CardPromotionDiagnostics::shared(), kind, entries, total);
}

void recordCardPromotionPreferenceReduction(CardPromotionDiagnostics& diagnostics, const char* kind,
                                            std::size_t entries, std::size_t total) {
    // Tested before the scroll state is read, so that with diagnostics off a reduction does not
    // take that lock.
    if (!diagnostics.enabled())
        return;
    // count() takes and releases the scroll state's lock before the recorder takes its own.
    const bool isScrolling = CardPromotionScrollState::shared().count() > 0;
    diagnostics.recordPreferenceReduction(kind, std::int64_t(entries), std::int64_t(total), isScrolling);
}

// The set comes back by value; changing it has no effect on the environment until it is written
// with the setter.
std::set<CardPromotionID> cardPromotionHiddenSourceIDs(const declarative::EnvironmentValues& environment) {
    return environment.get<CardPromotionHiddenSourceIDsKey>();
}
void setCardPromotionHiddenSourceIDs(declarative::EnvironmentValues& environment,
                                     std::set<CardPromotionID> ids) {
    environment.set<CardPromotionHiddenSourceIDsKey>(std::move(ids));
}
std::set<CardPromotionID>
cardPromotionScrollPreferenceSourceIDs(const declarative::EnvironmentValues& environment) {
    return environment.get<CardPromotionScrollPreferenceSourceIDsKey>();
}
void setCardPromotionScrollPreferenceSourceIDs(declarative::EnvironmentValues& environment,
                                               std::set<CardPromotionID> ids) {
    environment.set<CardPromotionScrollPreferenceSourceIDsKey>(std::move(ids));
}
bool cardPromotionSourceIsPromoted(const declarative::EnvironmentValues& environment) {
    return environment.get<CardPromotionSourceIsPromotedKey>();
}
void setCardPromotionSourceIsPromoted(declarative::EnvironmentValues& environment, bool promoted) {
    environment.set<CardPromotionSourceIsPromotedKey>(promoted);
}

bool cardPromotionSourcesSwitchedOff() {
    // Evaluated on the first call and kept for the process, so a later change of mode is not seen.
    static const bool off = MarivoltPerformanceIsolation::isMode("noCardPromotionSources");
    return off;
}

AnyView CardPromotionSourceModifier::body(AnyView content) const {
    // As a payload source's, the publisher stays in the tree and is silent while it may not publish.
    const bool publishes = !*isScrolling || isPromoted;
    // The closure below captures this copy and not the modifier itself, so it does not depend on
    // the modifier's lifetime.
    auto identifier = id;
    AnyView publisher = AnyView(declarative::Color::clear())
                            .anchorPreference<CardPromotionFramePreferenceKey>(
                                [identifier, publishes](declarative::Anchor<Rect> anchor) {
                                    // Reached only when scrolling with isPromoted false. The
                                    // overlay then finds no entry from this source; a promoted one
                                    // keeps publishing and can still be followed.
                                    if (!publishes)
                                        return CardPromotionFramePreferenceKey::Value{};
                                    return CardPromotionFramePreferenceKey::Value{
                                        CardPromotionFrameSource{identifier, anchor}};
                                });
    // The flag is set outside the background, so it reaches everything inside the content.
    return content.background(publisher).environment<CardPromotionSourceIsPromotedKey>(isPromoted);
}

AnyView CardPromotionSourceVisualModifier::body(AnyView content) const {
    const bool promoted = *isPromoted;
    // Opacity leaves the view's place in the layout alone, so hiding it does not move its
    // neighbours. The absent animation, tied to the flag, makes the switch immediate and not a
    // fade.
    return content.opacity(promoted ? 0 : 1).animation(std::nullopt, promoted);
}

AnyView cardPromotionFrameSource(AnyView view, CardPromotionID id, bool isPromoted) {
    // Switched off, the view comes back untouched: it publishes no frame and sets no promoted
    // flag.
    if (cardPromotionSourcesSwitchedOff())
        return view;
    return view.modifier(CardPromotionSourceModifier(std::move(id), isPromoted));
}

AnyView cardPromotionSourceVisual(AnyView view) {
    return view.modifier(CardPromotionSourceVisualModifier{});
}

AnyView cardPromotionOverlay(AnyView view, std::optional<CardPromotionID> activeID, bool allowsHitTesting,
                             std::function<AnyView(Rect)> content) {
    return view.overlayPreferenceValue<CardPromotionFramePreferenceKey>(
        [activeID, allowsHitTesting, content](const CardPromotionFramePreferenceKey::Value& sources) {
            return AnyView(declarative::GeometryReader(
                               [activeID, sources, content](const declarative::GeometryProxy& proxy) {
                                   if (!activeID)
                                       return AnyView(declarative::EmptyView());
                                   // Searched from the back so the last entry for an identifier
                                   // wins: with A, B, A and A active, the third entry is used.
                                   for (auto source = sources.rbegin(); source != sources.rend(); ++source) {
                                       if (source->id == *activeID)
                                           return content(proxy.resolve(source->anchor));
                                   }
                                   // An active identifier without a published frame draws nothing,
                                   // as when its source has gone silent during a scroll.
                                   return AnyView(declarative::EmptyView());
                               }))
                .allowsHitTesting(allowsHitTesting);
        });
}

} // namespace marivolt
