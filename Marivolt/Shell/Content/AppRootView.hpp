#pragma once

// What the main window hosts: the navigation view over the process's services.

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct AppRootView : platform::declarative::View<AppRootView> {
    platform::declarative::AnyView body() const;
    bool operator==(const AppRootView&) const = default;
};

} // namespace marivolt
