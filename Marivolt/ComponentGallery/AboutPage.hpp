#pragma once

// The gallery's "about" page: a button that shows the application's about window (the one the
// application menu's "About Marivolt" item shows), from which its Acknowledgements button opens
// the rendered acknowledgements.

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct AboutPage : platform::declarative::View<AboutPage> {
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
