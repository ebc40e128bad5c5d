/*
 * Draws the heart from the profile manager's favourites and its size from isAnimating. A tap
 * starts FavoriteToggle, whose success callback drives that flag.
 */
#include "Marivolt/WallpaperDetail/FavoriteButton.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"

namespace marivolt {

namespace dv = platform::declarative;
using dv::AnyView;

void FavoriteButton::tap() const {
    const bool adding = !profileManager->isFavorite(marivoltId);
    // The callback runs after tap has returned, so it captures the state handle and the motion
    // setting by value instead of the view.
    auto animating = isAnimating;
    const bool skipsAnimation = *reduceMotion;
    platform::core::spawnOnMain(FavoriteToggle::run(
        services, marivoltId, adding, FavoriteToggle::Reporting::verbose, [animating, skipsAnimation] {
            if (skipsAnimation) {
                return;
            }
            // The spring raises the flag, taking the scale from 1.0 to 1.2. Its completion lowers
            // the flag in a second animation; without that the heart would stay enlarged.
            dv::withAnimation(
                dv::Animation::spring(0.3, 0.6, 0), [animating] { animating.set(true); },
                [animating] { dv::withAnimation([animating] { animating.set(false); }); });
        }));
}

AnyView FavoriteButton::body() const {
    const bool favorite = profileManager->isFavorite(marivoltId);
    // One text serves as both tooltip and accessibility label.
    const std::string label =
        pelwarn::Bundle::main().localizedString(favorite ? "Remove from favorites" : "Add to favorites");
    AnyView heart = AnyView(dv::Image::systemName(favorite ? "heart.fill" : "heart"))
                        .font(dv::Font::system(fontSize, dv::FontWeight::semibold))
                        .foregroundColor(favorite ? dv::Color(favoriteColor()) : dv::Color::white())
                        .scaleEffect(*isAnimating ? grownScale : 1.0);
    const FavoriteButton self = *this;
    AnyView button =
        dv::buttonStyle(AnyView(dv::Button(heart, [self] { self.tap(); })), dv::PlainButtonStyle{});
    button = dv::help(button, dv::LocalizedStringKey(label));
    return dv::accessibilityLabel(button, dv::LocalizedStringKey(label));
}

} // namespace marivolt
