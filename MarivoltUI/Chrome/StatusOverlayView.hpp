#pragma once

// What the status overlay holds, drawn over the whole window: nothing while it holds nothing;
// otherwise a black dimming layer at 0.5 (fading in and out) and, centred on it, a card of the
// symbol (tinted by the style), the progress bar with its percentage and the message, on the
// ultra-thin material with a soft shadow (growing in from 0.8, shrinking out to 0.9). Every change
// of the content animates (ease in-out, 0.3 s). Both layers take the clicks that land on them.

#include "MarivoltUI/Chrome/StatusOverlay.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <string>

namespace marivolt {

struct StatusOverlayView : platform::declarative::View<StatusOverlayView> {
    platform::declarative::ObservedObject<StatusOverlay> viewModel;
    // The language the percentage is written in: the environment's when it names one, else the
    // process's locale. Read at every evaluation (a change of the process's locale is not heard).
    platform::declarative::Environment<platform::declarative::LocaleLanguageKey> language;

    explicit StatusOverlayView(std::shared_ptr<StatusOverlay> viewModel) : viewModel(std::move(viewModel)) {}
    platform::declarative::AnyView body() const;
};

// The symbol's tint of a style: green, red, orange, blue.
platform::declarative::Color statusTint(StatusStyle style);
// A progress as the locale writes a whole percentage ("42%", "42 %"), clamped to 0 ... 1 first
// (NaN as 0). An empty language is the process's locale.
std::string statusPercentText(float progress, const std::string& language);

} // namespace marivolt
