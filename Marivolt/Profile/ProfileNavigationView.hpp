#pragma once

#include "Marivolt/Profile/ProfileNavigationModel.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/UUID.hpp"

#include <functional>
#include <memory>

namespace marivolt {

class ProfileManager;

// Turns a piece of content (the sidebar's profile item) into the way to the signed-in user's own
// profile: the content is built from the opening state and the open action, and activating it
// opens the profile at once when the profile manager already publishes it, else loads it first
// (`ProfileNavigationModel` holds the request, its identifier and the error). A new
// `navigationID`, or the view going away, abandons a load in flight; a failure shows the
// "Couldn't Open Profile" alert with "Try Again" and "Cancel". The view never navigates: the
// profile goes to `onOpen`, and the owner shows the screen.
//
// The model, and with it `onOpen`, is made when the view first appears in its place; later
// evaluations keep it (an owner passes the same action each time).
struct ProfileNavigationView : platform::declarative::View<ProfileNavigationView> {
    using OnOpen = ProfileNavigationModel::OnOpen;
    using Content = std::function<platform::declarative::AnyView(bool isOpening, std::function<void()> open)>;

    platform::foundation::UUID navigationID;
    Content content;
    platform::declarative::StateObject<ProfileNavigationModel> model;

    ProfileNavigationView(ProfileManager& profileManager, platform::foundation::UUID navigationID, OnOpen onOpen,
                          Content content);
    // Over a model of the caller's (its loader and published profile).
    ProfileNavigationView(std::function<std::shared_ptr<ProfileNavigationModel>()> makeModel,
                          platform::foundation::UUID navigationID, Content content);

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
