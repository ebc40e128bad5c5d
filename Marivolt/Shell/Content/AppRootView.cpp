/*
 * Makes the navigation view with its default constructor, which uses the process's shared
 * services.
 */
#include "Marivolt/Shell/Content/AppRootView.hpp"

#include "Marivolt/Shell/Content/AppNavigationView.hpp"

namespace marivolt {

platform::declarative::AnyView AppRootView::body() const {
    return platform::declarative::AnyView(AppNavigationView());
}

} // namespace marivolt
