/*
 * Builds the bar as a tree of declarative values: `content()` makes the row that both looks share,
 * and `body()` dresses it in one of two ways chosen by `usesGlass()`. The display mode is view
 * state, refreshed by a subscription that lasts from appearance to disappearance, and its one use
 * here is to trigger the bar's animation. The settings button reaches the manager and the router
 * through `PlaybackServices`, so overrides set there apply to it as well.
 */
#include "Marivolt/PlaybackControls/HUDBar.hpp"

#include "Marivolt/PlaybackControls/HUDBarItem.hpp"
#include "Marivolt/PlaybackControls/PlaybackServices.hpp"
#include "Marivolt/PlaybackControls/PlayerControls.hpp"
#include "Marivolt/PlaybackControls/SurfacePicker.hpp"
#include "MarivoltUI/Promotion/CardPromotionInteractionExclusion.hpp"
#include "PelwarnCore/Declarative/Animations.hpp"
#include "PelwarnCore/Declarative/ShapeEffects.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

namespace marivolt {

using namespace platform::declarative;
namespace vev = platform::ui;

// The selection is read when the click arrives, not when the button is built, so a button drawn
// earlier still opens the player selected now. With no router the call does nothing.
void DisplaySettingsButton::open() {
    PlaybackServices::showDisplaySettings(PlaybackServices::manager()->selectedPlayerID.get());
}

AnyView DisplaySettingsButton::body() const {
    // The unlimited maximum height lets the icon fill the height it is offered. The item sizes its
    // interaction view by its content, so the clickable area becomes 40 points wide and as tall as
    // the row, not just the glyph.
    AnyView icon = AnyView(Image::systemName("display"))
                       .environment<SymbolRenderingModeKey>(SymbolRenderingMode::hierarchical)
                       .font(Font::system(15))
                       .frame(40, std::nullopt)
                       .frame(FlexibleFrame{.maxHeight = infinity});
    AnyView button = AnyView(HUDBarButtonItem(std::move(icon), false, [] { open(); }));
    return accessibilityLabel(help(std::move(button), LocalizedStringKey("Display Settings")),
                              LocalizedStringKey("Display Settings"));
}

bool HUDBar::usesGlass() {
    return platform::system::OperatingSystemVersion::current().majorVersion >= 26;
}

// The padding comes before the fixed height and so counts within it: 54 points less 10 above and
// 10 below leave 34 for the controls.
AnyView HUDBar::content() const {
    // The picker has the default priority: it gives up width before the row and the button.
    return AnyView(HStack(VerticalAlignment::center, 0,
                          {AnyView(PlayerControls()).layoutPriority(1), AnyView(SurfacePicker()),
                           AnyView(DisplaySettingsButton()).layoutPriority(1)}))
        .padding(edgesVertical, 10)
        .padding(edgesHorizontal, 10)
        .frame(std::nullopt, height)
        .clipShape(AnyShape(Rectangle{}), false)
        .background(AnyView(Color::clear()).allowsHitTesting(false));
}

// The spacers only keep 30 points of margin on either side: the bar is placed first (its
// priority) and takes the width it needs, the spacers share what is left.
AnyView HUDBar::body() const {
    const auto mode = displayMode.get();
    AnyView bar;
    if (usesGlass()) {
        Capsule capsule;
        capsule.style = RoundedCornerStyle::continuous;
        // The glass's identity only names the bar: no glass morphs between containers here.
        AnyView glass = cardPromotionInteractionExcluded(glassEffect(content(), AnyShape(capsule)).id("bar"))
                            .layoutPriority(1);
        bar = AnyView(HStack(VerticalAlignment::center, 0,
                             {AnyView(Spacer(30)), std::move(glass), AnyView(Spacer(30))}))
                  .animation(pelwarn::quickEaseInOut(), mode);
    } else {
        const bool dark = colorScheme.get() == ColorScheme::dark;
        const RoundedRectangle shape(10, RoundedCornerStyle::continuous);
        AnyView material =
            AnyView(VisualEffectView(legacyMaterial, vev::VisualEffectView::BlendingMode::withinWindow,
                                     vev::VisualEffectView::State::active, false))
                .background(materialFill(AnyShape(Rectangle{}), Material::ultraThin).opacity(0.5));
        AnyView styled = content()
                             .background(std::move(material))
                             .clipShape(AnyShape(shape))
                             .overlay(pelwarn::fillStrokeBorder(AnyShape(shape), Color::clear(),
                                                                Color::white().opacity(0.1), 0.5));
        // Comes after the clip, which would otherwise cut the shadow off at the bar's edge. The
        // shadow is kept outside the shape because the material is translucent and would let it
        // show through.
        styled = pelwarn::insetCutoutShadow(std::move(styled), AnyView(shape.fill(Color::black())),
                                            Color::black().opacity(dark ? 0.5 : 0.35), 12, 0, 4);
        bar = AnyView(HStack(VerticalAlignment::center, 0,
                             {AnyView(Spacer(30)),
                              cardPromotionInteractionExcluded(std::move(styled)).layoutPriority(1),
                              AnyView(Spacer(30))}))
                  .animation(pelwarn::quickEaseInOut(), mode);
    }
    // The closures below capture the subscriptions object and the state handle by value, not
    // `this`, so they don't depend on this view value still existing when they run.
    auto subs = subscriptions.object();
    auto state = displayMode;
    return bar
        .onAppear([subs, state] {
            // Emptied first, so that appearing twice in a row leaves one subscription, not two.
            subs->list.clear();
            // Mapped to the mode before mirroring, so a configuration change that keeps the mode
            // writes no state.
            mirrorInto(PlaybackServices::manager()->configuration.publisher().map(
                           [](const PlayerConfiguration& c) { return c.mode; }),
                       state, subs->list);
        })
        .onDisappear([subs] { subs->list.clear(); });
}

} // namespace marivolt
