#pragma once

// The main window's page: empty for now (the screens fill it later), over the shell's aurora and
// the atmosphere's base colour, the glow centred beside `leadingInset` (the sidebar's width once
// there is a sidebar).

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct MainWindowPage : platform::declarative::View<MainWindowPage> {
    double leadingInset = 0;

    explicit MainWindowPage(double leadingInset = 0) : leadingInset(leadingInset) {}
    platform::declarative::AnyView body() const;
    bool operator==(const MainWindowPage&) const = default;
};

} // namespace marivolt
