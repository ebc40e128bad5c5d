#pragma once

#include "Marivolt/Profile/ProfileTab.hpp"
#include "Marivolt/Profile/UserFavoritesDataSource.hpp"
#include "Marivolt/Profile/UserUploadsDataSource.hpp"
#include "MarivoltUI/Grids/CollectionGridLayout.hpp"
#include "Platform/reactive/Published.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// What one profile screen shows on screen, besides the profile itself: the selected tab, whether
// the compact identity is in the title bar, the grids' arrangement, and the sources of the
// Favorites and My Uploads tabs (each made the first time it is asked for and kept as long as the
// screen).
//
// Main executor only.
class UserProfileScreenModel : public platform::reactive::ObservableObject {
public:
    // Scrolled further than this (in points), the header is mostly out of sight and the title
    // bar names the user instead.
    static constexpr double kToolbarIdentityOffset = 120;
    static constexpr double kToolbarIdentityAnimation = 0.2;

    using MakeFavorites = std::function<std::shared_ptr<UserFavoritesDataSource>()>;
    using MakeUploads = std::function<std::shared_ptr<UserUploadsDataSource>()>;

    UserProfileScreenModel(MakeFavorites makeFavorites, MakeUploads makeUploads);

    // The picker's tabs: My Uploads lists the signed-in user's own submissions, so only the own
    // profile offers it.
    static std::vector<ProfileTab> availableTabs(bool isOwnProfile);

    ProfileTab selectedTab() const { return selectedTab_.get(); }
    // A new tab hides the compact identity at once (no animation): the new grid starts at its top.
    void selectTab(ProfileTab tab);

    bool showToolbarProfile() const { return showToolbarProfile_.get(); }
    // The grid's vertical offset; a change across the threshold is animated (ease-in-out), the
    // same side again changes nothing.
    void handleScrollOffset(double y);

    CollectionGridLayout layout() const { return layout_.get(); }
    void setLayout(CollectionGridLayout layout) { layout_.set(layout); }

    const std::shared_ptr<UserFavoritesDataSource>& favoritesDataSource();
    const std::shared_ptr<UserUploadsDataSource>& uploadsDataSource();

private:
    MakeFavorites makeFavorites_;
    MakeUploads makeUploads_;
    std::shared_ptr<UserFavoritesDataSource> favorites_;
    std::shared_ptr<UserUploadsDataSource> uploads_;
    platform::reactive::Published<ProfileTab> selectedTab_{*this, ProfileTab::submissions};
    platform::reactive::Published<bool> showToolbarProfile_{*this, false};
    platform::reactive::Published<CollectionGridLayout> layout_{*this, CollectionGridLayout::masonry};
};

} // namespace marivolt
