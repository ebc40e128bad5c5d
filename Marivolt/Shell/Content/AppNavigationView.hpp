#pragma once

// The main window's content: the sidebar beside the detail column (a navigation stack over the
// router's path), and the window-wide layers: the playback bar at the bottom, the publish form and
// the status message in the middle, the inspector column's background at the trailing edge, the
// aurora behind everything, the remote notice, the onboarding overlay and, while any of the
// publish form, a notice or onboarding shows, the shield that stops cards being promoted.
//
// Whether the sidebar shows is kept in the preferences ("showSidebar"); hiding the column stores
// false, showing it true. The detail column's top edge follows the system version: from 26.1 a
// soft edge hidden on the Discover root, on 26.0 a soft edge, before that none.

#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/declarative/Navigation.hpp"

#include <functional>
#include <memory>

namespace marivolt {

struct AppNavigationView : platform::declarative::View<AppNavigationView> {
    using Slots = AppNavigationSlots;

    static constexpr double sidebarWidth = 180;
    // The playback bar row: its height, its bottom inset, and where it goes while the editor shows.
    static constexpr double playbackBarHeight = 54;
    static constexpr double playbackBarBottomInset = 10;
    static constexpr double playbackBarEditorBottomInset = -74;

    // The detail column's top edge, by the system version.
    enum class ScrollEdgeBranch { softHiddenOnDiscover, soft, none };

    std::shared_ptr<AppServices> appServices;
    platform::declarative::ObservedObject<ProfileManager> profileManager;
    platform::declarative::ObservedObject<OnboardingManager> onboardingManager;
    platform::declarative::ObservedObject<Router> router;
    platform::declarative::ObservedObject<NoticeManager> noticeManager;
    // What finishing onboarding asks of the services (their completeOnboardingStep()).
    std::function<void()> completeOnboardingStep;
    platform::declarative::State<bool> showSidebar;
    platform::declarative::State<bool> showOnboarding{false, "showOnboarding"};

    // The process's container and notice manager.
    AppNavigationView();
    // Another container and notice manager (tests); `completeOnboardingStep` left empty is the
    // container's.
    AppNavigationView(std::shared_ptr<AppServices> services, NoticeManager& notices,
                      std::function<void()> completeOnboardingStep = {});

    // True while onboarding, a notice or the publish form shows.
    bool isInteractionBlocked() const;
    static ScrollEdgeBranch scrollEdgeBranch();
    platform::declarative::AnyView body() const;

private:
    platform::declarative::AnyView detailColumn() const;
    platform::declarative::AnyView playbackBarRow(bool sidebarShown) const;
    platform::declarative::AnyView onboardingOverlay() const;
};

} // namespace marivolt
