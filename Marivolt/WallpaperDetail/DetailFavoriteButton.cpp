/*
 * Draws the heart from the profile manager's favourites and hands a tap to FavoriteToggle, with
 * brief reporting and no success callback.
 */
#include "Marivolt/WallpaperDetail/DetailFavoriteButton.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"

namespace marivolt {

namespace dv = platform::declarative;
using dv::AnyView;

void DetailFavoriteButton::tap() const {
    // Read before the task starts, because the toggle itself changes the answer.
    const bool adding = !profileManager->isFavorite(marivoltId);
    platform::core::spawnOnMain(
        FavoriteToggle::run(services, marivoltId, adding, FavoriteToggle::Reporting::brief));
}

AnyView DetailFavoriteButton::body() const {
    const bool favorite = profileManager->isFavorite(marivoltId);
    const auto& bundle = pelwarn::Bundle::main();
    AnyView heart = AnyView(dv::Image::systemName(favorite ? "heart.fill" : "heart"))
                        .font(dv::Font::system(fontSize, dv::FontWeight::semibold));
    // The action holds its own copy of the view, since it runs long after body has returned.
    const DetailFavoriteButton self = *this;
    AnyView button =
        AnyView(dv::Button(heart, [self] { self.tap(); })).contentShape(dv::AnyShape(dv::Circle()));
    // The tooltip says "Undo Favorite" where the accessibility label below says "Remove from
    // favorites", so the two texts are looked up separately.
    button = dv::help(button, dv::LocalizedStringKey(
                                  bundle.localizedString(favorite ? "Undo Favorite" : "Add to Favorites")));
    return dv::accessibilityLabel(button, dv::LocalizedStringKey(bundle.localizedString(
                                              favorite ? "Remove from favorites" : "Add to favorites")));
}

} // namespace marivolt
