#pragma once

// The layer that covers the main window while something blocks it (the publish form, a notice,
// onboarding): a clear rectangle over the whole window, beyond its safe areas, marked so that the
// pointer moving over cards promotes none, and taking no clicks, so the layers below get them.

#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

struct CardPromotionInteractionShield : platform::declarative::View<CardPromotionInteractionShield> {
    platform::declarative::AnyView body() const;
    bool operator==(const CardPromotionInteractionShield&) const = default;
};

} // namespace marivolt
