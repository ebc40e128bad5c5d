/*
 * Assembles a card from a picture or placeholder, layers that show on hover, a badge and symbols,
 * then clips it and applies the hover effects. Hover comes either from a state handed in by the
 * owner or from the card's own tracking, and the body reads the result through the same two
 * accessors in both cases. Tracking handlers write the card's states, which brings the body back
 * with new values. With parallax, the card also measures itself, and that size feeds the
 * foreground offset and the effects.
 */
#include "MarivoltUI/Cards/CardView.hpp"

#include "MarivoltUI/Cards/CardCaptionMaterial.hpp"
#include "MarivoltUI/Cards/CardHoverEffects.hpp"
#include "MarivoltUI/Cards/CardHoverTrackingView.hpp"
#include "MarivoltUI/Cards/CardPlaceholder.hpp"
#include "MarivoltUI/Cards/MarivoltSourceCardVisual.hpp"
#include "MarivoltUI/Chrome/SceneCapabilitySymbols.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "PelwarnCore/Declarative/Curves.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::Alignment;
using declarative::AnyShape;
using declarative::AnyView;
using declarative::Color;
using declarative::FlexibleFrame;
using declarative::State;
using platform::graphics::Point;
using platform::graphics::Size;

namespace {

// The card's laid-out size, reported upwards from a geometry reader behind it.
struct CardSizeKey {
    using Value = Size;
    static Size defaultValue() { return {}; }
    // The last value reported wins; the card has a single reader behind it, so there is nothing to
    // combine.
    template <class Next> static void reduce(Size& value, Next next) { value = next(); }
};

// Built once and shared by all disabled cards. It runs from 75 % black at the top edge to clear at
// 30 % of the height: on a 200-point picture the shade ends 60 points down.
const declarative::LinearGradient& disabledShade() {
    static const declarative::LinearGradient shade{
        pelwarn::eased(declarative::Gradient::Stop{Color::black().opacity(0.75), 0},
                       declarative::Gradient::Stop{Color::clear(), 1}, pelwarn::CubicBezierCurve::easeInOut(),
                       16),
        declarative::UnitPoint{0.5, 0}, declarative::UnitPoint{0.5, 0.3}};
    return shade;
}

AnyView built(const CardView::Builder& builder) {
    return builder ? builder() : AnyView(declarative::EmptyView());
}

// A hover layer: kept and faded by opacity, or made only while hovered.
AnyView hoverLayer(const std::function<AnyView()>& make, bool hovered, bool keepsMounted) {
    // Mounted layers are built on every pass, hovered or not, and only their opacity changes, so
    // they stay in the tree between hovers.
    if (keepsMounted)
        return make().opacity(hovered ? 1 : 0);
    // The second test is needed because the argument is evaluated before the call: without it the
    // layer would be built even when it is not shown.
    return declarative::If(hovered, hovered ? make() : AnyView(declarative::EmptyView()));
}

using HoverStates = std::pair<State<bool>, State<CardView::Location>>;

// The state is written before the callback runs, so a callback that looks at the card's location
// finds the new one.
void setOwnHoverLocation(const HoverStates& states, const std::function<void(CardView::Location)>& told,
                         CardView::Location location) {
    states.second.set(location);
    if (told)
        told(location);
}

// The end of hover also clears the location and tells the listener so with an empty value. The
// start tells nothing by itself; the listener hears of it with the first location.
void setOwnHover(const HoverStates& states, const std::function<void(CardView::Location)>& told,
                 bool hovered) {
    states.first.set(hovered);
    if (!hovered)
        setOwnHoverLocation(states, told, std::nullopt);
}

} // namespace

// Disabled wins over everything, then a handed-in state wins over the card's own. A disabled card
// thus shows no hover even while its owner says it is hovered.
bool CardView::isEffectivelyHovered() const {
    if (disabled)
        return false;
    return hoverState ? hoverState->isHovered : *internalIsHovered;
}

// A handed-in state without a location falls through to the card's own, so the result is empty
// only when both are.
CardView::Location CardView::effectiveHoverLocation() const {
    if (hoverState && hoverState->location)
        return hoverState->location;
    return *hoverLocation;
}

// Moves the badge and symbols with the pointer. With a depth of 8 and a normalized point of (0.5,
// -0.25), the offset is 4 points across and -2 down; without parallax or hover it is zero.
Size CardView::foregroundOffset() const {
    if (!parallax || !isEffectivelyHovered())
        return Size{};
    const auto [nx, ny] = normalizedHoverPoint(effectiveHoverLocation(), *cardSize);
    return Size{parallax->foregroundDepth * nx, parallax->foregroundDepth * ny};
}

AnyView CardView::body() const {
    const std::string name = title;
    MarivoltPerformanceIsolation::traceChanges([name] { return "CardView title=" + name; },
                                               [] { declarative::printChanges("CardView"); });
    // Read once, so that all layers of this pass agree on whether the card is hovered.
    const bool hovered = isEffectivelyHovered();
    const bool mounted = keepsHoverLayersMounted;
    const auto offset = foregroundOffset();

    // The base: the picture, the hover preview and the caption band behind a clear colour that
    // takes the card's whole size.
    std::vector<AnyView> behind;
    if (thumbnail) {
        AnyView picture = thumbnail.resizable().aspectRatio(declarative::ContentMode::fill);
        // Shades the picture itself, so the preview, caption, title and badge above it are not
        // darkened.
        if (disabled)
            picture = picture.overlay(declarative::styleView(disabledShade()), Alignment::top());
        behind.push_back(picture.transition(declarative::AnyTransition::opacity()));
        const auto preview = hoverPreview;
        behind.push_back(hoverLayer([preview] { return built(preview); }, hovered, mounted));
    } else {
        // Without a picture there is no hover preview either, whatever the builder would give; the
        // caption band below is still added.
        behind.push_back(cardPictureLayer(CardImage(), isLoading));
    }
    behind.push_back(hoverLayer(
        [] {
            return AnyView(CardCaptionMaterial())
                .frame(std::nullopt, 80)
                .frame(FlexibleFrame{.maxHeight = declarative::infinity, .alignment = Alignment::bottom()});
        },
        hovered, mounted));
    // As a background, the stack takes the clear colour's size. A picture filling the card may
    // spill over its bounds without changing the layout, and the clip further down cuts it.
    AnyView base = Color::clear().background(AnyView(declarative::ZStack(std::move(behind))));

    // The hover info: the title at the bottom-leading corner, the action at the top-trailing one.
    AnyView titleText =
        AnyView(declarative::Text(title, declarative::Font::system(14, declarative::FontWeight::medium)))
            .environment<declarative::ColorSchemeKey>(declarative::ColorScheme::dark);
    // The padding lies inside the filling frame, which keeps the text 12 points from the corner
    // while the layer spans the whole card.
    titleText = declarative::shadow(std::move(titleText), Color::black().opacity(0.45), 3, 0, 1)
                    .padding(12)
                    .frame(FlexibleFrame{.maxWidth = declarative::infinity,
                                         .maxHeight = declarative::infinity,
                                         .alignment = Alignment::bottomLeading()});
    const auto makeAction = hoverAction;
    auto action = [makeAction, mounted, hovered] {
        AnyView shown = built(makeAction)
                            .padding(8)
                            .frame(FlexibleFrame{.maxWidth = declarative::infinity,
                                                 .maxHeight = declarative::infinity,
                                                 .alignment = Alignment::topTrailing()});
        // A mounted action stays in place at zero opacity, so hit testing has to follow hover or
        // an unseen button could take clicks. The unmounted one exists only while hovered and
        // needs no such switch.
        return mounted ? shown.allowsHitTesting(hovered) : shown;
    };

    AnyView badgeLayer = built(badge).padding(10).frame(FlexibleFrame{.maxWidth = declarative::infinity,
                                                                      .maxHeight = declarative::infinity,
                                                                      .alignment = Alignment::topLeading()});
    const declarative::RoundedRectangle outline(cornerRadius, declarative::RoundedCornerStyle::continuous);
    // The badge and symbols are shifted before the clip, so whatever the parallax pushes past the
    // outline is cut. The content shape makes the hit area follow the same rounded corners.
    AnyView face =
        AnyView(declarative::ZStack({base, hoverLayer([titleText] { return titleText; }, hovered, mounted),
                                     hoverLayer(action, hovered, mounted), badgeLayer.offset(offset),
                                     AnyView(SceneCapabilitySymbols(capabilities)).offset(offset)}))
            .clipShape(AnyShape(outline))
            .contentShape(AnyShape(outline));
    // Applied outside the clip, so what the effects draw beyond the outline is not cut off by it.
    face = cardHoverEffects(std::move(face), CardHoverState{hovered, effectiveHoverLocation()}, *cardSize,
                            cornerRadius, declarative::RoundedCornerStyle::circular, parallax);
    AnyView card = AnyView(declarative::ZStack({face}));

    // Copies of the state handles and the callback, so the handlers below do not depend on this
    // view value staying alive.
    const HoverStates states{internalIsHovered, hoverLocation};
    const auto told = onHoverLocationChanged;
    if (tracksHover && !hoverState) {
        // Own tracking: a platform view behind the card, off while disabled or while the
        // container scrolls (it reports the end of hover when scrolling starts). An end of
        // hover of a card not hovered changes nothing and tells nobody.
        card = card.background(AnyView(CardScrollAwareHoverTrackingView(
            disabled,
            [states, told](bool hovered) {
                if (hovered != states.first.get())
                    setOwnHover(states, told, hovered);
            },
            [states, told](Point at) { setOwnHoverLocation(states, told, at); })));
    }
    // Needed although a disabled card already reads as not hovered: the stored hover would
    // otherwise show again once the card is enabled. It applies without tracking too, and tells
    // the listener even if the card was not hovered.
    if (!hoverState) {
        card = card.onChange<bool>(disabled, [states, told](const bool&, const bool& nowDisabled) {
            if (nowDisabled)
                setOwnHover(states, told, false);
        });
    }
    // Only the parallax offset and effects need the size, so cards without parallax, or with no
    // source of hover, skip the measuring.
    if (parallax && (tracksHover || hoverState)) {
        const auto size = cardSize;
        card =
            card.background(AnyView(declarative::GeometryReader([](const declarative::GeometryProxy& proxy) {
                    return AnyView(Color::clear()).preference<CardSizeKey>(proxy.size());
                })))
                .onPreferenceChange<CardSizeKey>([size](const Size& laidOut) {
                    // The body reads this size, so a write for an unchanged layout would run it
                    // again for nothing. A card reported twice at 320 by 200 writes once.
                    if (!(size.get() == laidOut))
                        size.set(laidOut);
                });
    }
    return card;
}

} // namespace marivolt
