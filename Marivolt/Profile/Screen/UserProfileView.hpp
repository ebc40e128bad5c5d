#pragma once

#include "Marivolt/Profile/Screen/EditProfileModel.hpp"
#include "Marivolt/Profile/Screen/UserProfileScreenModel.hpp"
#include "Marivolt/Profile/UserProfileState.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltKit/Records/SubmissionRecord.hpp"
#include "MarivoltUI/Cards/CardHoverState.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Menu.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

// The community profile screen of one user, named by the user's record name: a large spinner
// while nothing is known, the failure notice with Try Again, the header with the privacy notice
// for a private profile, or the header scrolling with the selected tab's grid for a public one.
// Its title-bar items are the compact identity (after 120 points of scrolling), Edit Profile on
// the own profile and the tab picker. The state (`UserProfileState`) and the screen's own model
// are made when the screen first appears in its place and live as long as it.
struct UserProfileView : platform::declarative::View<UserProfileView> {
    using State = UserProfileState;

    // What the screen is made of and reaches; `live()` is the application's.
    struct Services {
        std::function<std::shared_ptr<UserProfileState>(const std::string& userId)> makeState;
        std::function<std::shared_ptr<UserFavoritesDataSource>(const std::string& userId)> makeFavorites;
        std::function<std::shared_ptr<UserUploadsDataSource>()> makeUploads;
        // Shows a wallpaper's detail screen above the profile.
        std::function<void(const MarivoltRecord&)> openDetail;
        std::function<std::shared_ptr<platform::ui::Menu>(const std::string& marivoltId)> contextMenu;
        // A wallpaper card (the full card unless a caller draws its own).
        std::function<platform::declarative::AnyView(const MarivoltRecord&, std::optional<CardHoverState>,
                                                     bool isPromoted)>
            marivoltCard;
        // The signed-in user's profile manager, which the edit sheet saves through.
        std::function<std::shared_ptr<ProfileManager>()> profileManager;
        static Services live();
    };

    // What the screen shows for its state.
    enum class Phase { loading, failed, empty, publicProfile, privateProfile };
    static Phase phase(bool isLoading, bool hasError, const std::optional<UserProfileRecord>& profile);

    static constexpr double kBottomInset = 74;
    static constexpr double kPageIndicatorBottom = 100;
    static constexpr double kHeaderBackgroundExtent = 200;

    std::string userId;
    std::shared_ptr<const Services> services;
    platform::declarative::StateObject<UserProfileState> state;
    platform::declarative::StateObject<UserProfileScreenModel> model;
    // The edit sheet's copies of the own profile, presented while it is editing.
    platform::declarative::StateObject<EditProfileModel> editor;
    // The open state of the header's two points popovers (at most one open at a time).
    platform::declarative::State<bool> showPointsInfoFromTier{false, "showPointsInfoFromTier"};
    platform::declarative::State<bool> showPointsInfoFromButton{false, "showPointsInfoFromButton"};

    // The popover switches after a click: each control closes the other popover first, then
    // toggles its own.
    struct PointsPopovers {
        bool fromTier = false;
        bool fromButton = false;
        bool operator==(const PointsPopovers&) const = default;
    };
    static PointsPopovers tierBadgeClicked(PointsPopovers open);
    static PointsPopovers pointsInfoButtonClicked(PointsPopovers open);

    // The points-and-tiers explanation the popovers show.
    static platform::declarative::AnyView pointsInfoContent();
    // What the header's background aurora shows: its colours, and its opacity (0.1 once a public
    // profile's statistics are in, else 0).
    static double auroraOpacity(const std::optional<UserProfileRecord>& profile, bool isLoadingStats);

    explicit UserProfileView(std::string userId);
    UserProfileView(std::string userId, Services services);

    // The profile's name as shown: a public profile's non-empty display name, else "Marivolt User".
    static std::string resolvedDisplayName(const std::optional<UserProfileRecord>& profile);
    // Whether the title bar holds the compact identity.
    static bool showsCompactIdentity(bool showToolbarProfile,
                                     const std::optional<UserProfileRecord>& profile);

    platform::declarative::AnyView body() const;

private:
    platform::declarative::AnyView screenContent(UserProfileState& s, UserProfileScreenModel& m) const;
    platform::declarative::AnyView loadFailedContent(const std::string& error) const;
    platform::declarative::AnyView loadedContent(UserProfileState& s, UserProfileScreenModel& m) const;
    platform::declarative::AnyView tabGrid(UserProfileState& s, UserProfileScreenModel& m) const;
    platform::declarative::AnyView gridHeader(UserProfileState& s) const;
    platform::declarative::AnyView profileHeader(UserProfileState& s) const;
    platform::declarative::AnyView headerBackground(UserProfileState& s) const;
    platform::declarative::AnyView avatarSlot(UserProfileState& s) const;
    platform::declarative::AnyView privateProfileContent(UserProfileState& s) const;
    std::vector<platform::declarative::ToolbarItem> toolbarContent(UserProfileState& s,
                                                                   UserProfileScreenModel& m) const;
    platform::declarative::AnyView submissionCard(const SubmissionRecord& submission) const;
    void loadProfile() const;
    // Edit Profile: copies the profile on screen into the sheet and opens it.
    void openEditor() const;
    // Save in the sheet: the ordered save through the profile manager, then the reload.
    void saveProfile() const;
};

// The page indicator of a profile whose first page is in: a small spinner on a material
// rounded rectangle, 100 points above the bottom.
platform::declarative::AnyView profilePageLoadingIndicator();

} // namespace marivolt
