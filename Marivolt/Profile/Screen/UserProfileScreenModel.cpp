/*
 * Keeps one profile screen's tab, title-bar flag and grid arrangement, and makes the favourites
 * and uploads sources on demand. Tab and scroll updates are checked against the published value
 * first, so a repeated value publishes nothing.
 */
#include "Marivolt/Profile/Screen/UserProfileScreenModel.hpp"

#include "Platform/declarative/Animation.hpp"
#include "Platform/declarative/Core.hpp"

namespace marivolt {

namespace declarative = platform::declarative;

UserProfileScreenModel::UserProfileScreenModel(MakeFavorites makeFavorites, MakeUploads makeUploads)
    : makeFavorites_(std::move(makeFavorites)), makeUploads_(std::move(makeUploads)) {}

std::vector<ProfileTab> UserProfileScreenModel::availableTabs(bool isOwnProfile) {
    if (isOwnProfile)
        return {ProfileTab::submissions, ProfileTab::favorites, ProfileTab::uploads};
    return {ProfileTab::submissions, ProfileTab::favorites};
}

void UserProfileScreenModel::selectTab(ProfileTab tab) {
    if (tab == selectedTab_.get())
        return;
    selectedTab_.set(tab);
    if (showToolbarProfile_.get())
        showToolbarProfile_.set(false);
}

void UserProfileScreenModel::handleScrollOffset(double y) {
    // The comparison is strict: an offset of exactly 120 keeps the identity hidden, 121 shows it.
    const bool show = y > kToolbarIdentityOffset;
    if (show == showToolbarProfile_.get())
        return;
    declarative::withAnimation(declarative::Animation::easeInOut(kToolbarIdentityAnimation),
                               [this, show] { showToolbarProfile_.set(show); });
}

const std::shared_ptr<UserFavoritesDataSource>& UserProfileScreenModel::favoritesDataSource() {
    // A null result from the factory is not remembered: the next call would run the factory again.
    // The uploads source follows the same rule.
    if (!favorites_)
        favorites_ = makeFavorites_();
    return favorites_;
}

const std::shared_ptr<UserUploadsDataSource>& UserProfileScreenModel::uploadsDataSource() {
    if (!uploads_)
        uploads_ = makeUploads_();
    return uploads_;
}

} // namespace marivolt
