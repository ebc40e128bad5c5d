/*
 * Shows the connected displays in a row with a card below for each playing surface, and opens a
 * content picker for a clicked card. The model mirrors the player configuration, while the
 * selected display, the hovered surface, the notch position and the chosen surface are state of
 * the page. The row and the cards meet through that state: hovering a card marks its surface in
 * the row, and the row reports where the selected display sits so that the notch can point at it.
 */
#include "Marivolt/ComponentGallery/DisplaySettingsPage.hpp"

#include "Marivolt/ComponentGallery/GalleryHeading.hpp"
#include "Marivolt/DisplaySettingsScreen/DeviceOutline.hpp"
#include "Marivolt/DisplaySettingsScreen/DisplayArrangementView.hpp"
#include "Marivolt/DisplaySettingsScreen/DisplaySettingsServices.hpp"
#include "Marivolt/DisplaySettingsScreen/SurfaceCard.hpp"
#include "Marivolt/DisplaySettingsScreen/SurfaceContentPicker.hpp"
#include "Marivolt/PlaybackControls/PlaybackServices.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif

namespace marivolt {

using namespace platform::declarative;
using marivolt::displaysettings::DisplayArrangementView;
using marivolt::displaysettings::DisplaySettingsServices;
using marivolt::displaysettings::Notch;
using marivolt::displaysettings::NotchedDivider;
using marivolt::displaysettings::NotchedRegion;
using marivolt::displaysettings::SurfaceCard;
using marivolt::displaysettings::SurfaceContentPicker;
using Display = marivolt::displaysettings::DisplayScreen;

// Takes the present configuration first and then follows changes. The subscription captures this,
// so it is kept as a member of the model.
DisplaySettingsPage::Model::Model() {
    if (const auto manager = DisplaySettingsServices::manager()) {
        configuration = manager->configuration.get();
        subscription_ = manager->configuration.publisher().sink([this](const PlayerConfiguration& value) {
            // An equal value is dropped, so a publisher that repeats itself causes no redraw.
            if (value == configuration)
                return;
            // Sent before the assignment: observers are told that a change is coming while the old
            // value is still in place.
            objectWillChange.send(platform::reactive::Void{});
            configuration = value;
        });
    }
}

AnyView DisplaySettingsPage::body() const {
    const auto manager = DisplaySettingsServices::manager();
    const auto screens = Display::connected();
    const auto& configuration = model->configuration;
    std::vector<platform::foundation::UUID> ids;
    for (const auto& screen : screens)
        ids.push_back(screen.id);
    const bool lockScreens = PlaybackServices::lockScreensAllowed(PlaybackServices::activeWallpaperPath());
    std::vector<SurfaceID> surfaces;
    // Desktop surfaces are kept in any case, the others only when lock screens are allowed for the
    // active wallpaper. The row gets the same flag and the same filtered list, so it matches the
    // cards.
    for (const auto& surface : configuration.playingSurfaces(ids))
        if (lockScreens || surface.isDesktop())
            surfaces.push_back(surface);
    // A display is always selected while any is connected: the first by default.
    auto current = selected.get();
    // Also covers a selected display that has been unplugged. The fallback stays in the local
    // variable and is not written to the state, so if the user's display comes back with the same
    // identifier it is selected again.
    if (!screens.empty() && (!current || std::none_of(screens.begin(), screens.end(),
                                                      [&](const Display& d) { return d.id == *current; }))) {
        current = Display::sortedByPosition(screens).front().id;
    }

    DisplayArrangementView row;
    row.screens = screens;
    row.configuration = configuration;
    row.surfaces = surfaces;
    row.lockScreenOptions = lockScreens;
    row.reduceMotion = false;
    row.selected = current;
    row.hoveredSurface = hoveredSurface.get();
    // The row, the divider and the box below must use this same name, because the notch position
    // is measured in the box's coordinates.
    row.coordinateSpace = "displaysBox";
    const auto notch = notchX;
    // Writes only when the value differs. Setting the state on every report could make each redraw
    // trigger the next one.
    row.selectedMidX = [notch](double x) {
        if (notch.get() != x)
            notch.set(x);
    };
    const auto selection = selected;
    row.select = [selection](const platform::foundation::UUID& id) { selection.set(id); };
    row.rowFocused = rowFocused.binding();
    const double rowHeight = DisplayArrangementView::height(screens);

    std::vector<AnyView> cards;
    const auto hover = hoveredSurface;
    const auto chosen = chosenSurface;
    for (const auto& surface : surfaces) {
        AnyView card = SurfaceCard(surface, manager->surfaceName(surface), Color::accentColor(),
                                   configuration.queue(surface), false, [chosen, surface] { chosen.set(surface.stringValue()); });
        // Leaving clears the hover only while this card still holds it. When the pointer moves
        // from card A to card B and B's enter arrives first, A's late leave finds B stored and
        // changes nothing.
        card = onHover(std::move(card), [hover, surface](bool inside) {
            if (inside)
                hover.set(surface);
            else if (hover.get() == surface)
                hover.set(std::nullopt);
        });
        // The surface's string form is the card's identity, so a card stays the same view when
        // others appear or go.
        cards.push_back(card.id(surface.stringValue()));
    }
    // With a single display there is nothing to point out, so the divider and the background stay
    // straight.
    const bool notched = screens.size() > 1;
    // The background's edge is placed from the same row height that frames the row: a row of 200
    // puts it at 209.5. The notch has its depth of 9 only when a position has been reported and
    // there is more than one display; otherwise the depth is 0.
    AnyView box =
        AnyView(VStack(HorizontalAlignment::center, 0,
                       {AnyView(row).frame(FlexibleFrame{.maxWidth = infinity}).frame(std::nullopt, rowHeight),
                        AnyView(NotchedDivider(notchX.get(), notched, "displaysBox")),
                        AnyView(HStack(VerticalAlignment::top, 14, std::move(cards))).padding(16)}))
            .background(AnyView(NotchedRegion(rowHeight + 9.5, Notch{notchX.get().value_or(0),
                                                                     notchX.get() && notched ? 9.0 : 0.0})
                                    .fill(Color::primary().opacity(0.04))))
            .coordinateSpace("displaysBox");

    AnyView page = VStack(HorizontalAlignment::leading, 14,
                          {gallery::heading("Display settings"),
                           AnyView(Text::verbatim("The connected displays as devices; hover a card to ring what it "
                                                  "plays, click it to choose."))
                               .font(Font::system(12))
                               .foregroundColor(Color::secondaryLabel()),
                           box});
    page = page.padding(20).frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
    // The sheet is open while chosenSurface holds a value, and the picker's callback closes it by
    // clearing that value. The state holds the surface as a string, so it is parsed back here; a
    // string that does not parse falls back to the desktops surface.
    return sheet<std::string>(std::move(page), chosenSurface.binding(), [manager, chosen](const std::string& raw) {
        const auto surface = SurfaceID::fromStringValue(raw).value_or(SurfaceID::desktops());
        return AnyView(SurfaceContentPicker(surface, manager->surfaceName(surface), [chosen] { chosen.set(std::nullopt); }));
    });
}

} // namespace marivolt
