#pragma once

#include "Platform/declarative/Declarative.hpp"

namespace pelwarn {

/// The library's prominent button: a white semibold title-2 label, 44 points high across all the
/// width offered, on a blue gradient (a faint grey one while disabled, `IsEnabledKey`) with
/// continuous corners of radius 10, a hairline inside its edge and a blue shadow. An enabled
/// button pressed shrinks to 0.95 and darkens, easing in and out over 0.1 s.
struct PrimaryButtonStyle {
    platform::declarative::AnyView
    makeBody(const platform::declarative::ButtonStyleConfiguration& configuration) const;
};

} // namespace pelwarn
