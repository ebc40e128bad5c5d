#pragma once

// The main window's page: empty for now (the screens fill it later), over the shell's aurora and
// the atmosphere's base colour, the glow centred beside `leadingInset` (the sidebar's width once
// there is a sidebar); the status overlay, when there is one, over all of it.

#include "MarivoltUI/Chrome/StatusOverlay.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>

namespace marivolt {

struct MainWindowPage : platform::declarative::View<MainWindowPage> {
    double leadingInset = 0;
    std::shared_ptr<StatusOverlay> statusOverlay;

    explicit MainWindowPage(double leadingInset = 0, std::shared_ptr<StatusOverlay> statusOverlay = nullptr)
        : leadingInset(leadingInset), statusOverlay(std::move(statusOverlay)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const MainWindowPage&) const = default;
};

} // namespace marivolt
