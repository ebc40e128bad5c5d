#pragma once

#include "PelwarnFoundation/UI/OverlayView.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>

namespace pelwarn {

/// While `isPresented` is true the host carries, centred over it, the foundation's overlay card
/// (no close button) holding the built content in a hosting view of its own; its dismissal sets
/// `isPresented` to false. Changes of the bound value animate with a spring of response 0.5 s and
/// damping 0.8.
platform::declarative::AnyView onboardingOverlay(platform::declarative::AnyView host,
                                                 platform::declarative::Binding<bool> isPresented,
                                                 std::function<platform::declarative::AnyView()> content);

/// The overlay card as declarative content: made once per identity, the hosting view's root
/// replaced by the newly built content on every update.
struct OnboardingOverlayCard : platform::declarative::ViewRepresentable<OnboardingOverlayCard> {
    platform::declarative::Binding<bool> isPresented;
    std::function<platform::declarative::AnyView()> content;

    using Context = platform::declarative::RepresentableContext<std::monostate>;
    std::shared_ptr<OverlayView> makeView(Context& context) const;
    void updateView(OverlayView& view, Context& context) const;
};

} // namespace pelwarn
