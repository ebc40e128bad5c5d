#pragma once

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <string>

namespace marivolt {

// One tag of a wallpaper as a small capsule chip; a click runs `action` (the inspector's opens the
// search screen for the tag). Its help reads "Search for " and the tag.
struct LibraryTagBadge : platform::declarative::View<LibraryTagBadge> {
    std::string tag;
    std::function<void()> action;

    LibraryTagBadge(std::string t, std::function<void()> a) : tag(std::move(t)), action(std::move(a)) {}

    // The localised help text of the chip.
    static std::string helpText(const std::string& tag);

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
