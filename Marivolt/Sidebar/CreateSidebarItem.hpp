#pragma once

#include "Marivolt/Shell/Router.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>

namespace marivolt {

// The sidebar's "Create" entry: an ordinary row that is selected while the editor is the base
// route and that, on every tap, calls `onOpen` and then navigates to the editor (again, when it
// is already current, which empties the navigation path).
struct CreateSidebarItem : platform::declarative::View<CreateSidebarItem> {
    platform::declarative::ObservedObject<Router> router;
    std::function<void()> onOpen;

    CreateSidebarItem(std::shared_ptr<Router> router, std::function<void()> onOpen)
        : router(std::move(router)), onOpen(std::move(onOpen)) {}
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
