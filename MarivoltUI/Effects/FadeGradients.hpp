#pragma once

// Two fixed fades for soft masks, and the colour interpolator's reference-type twin. The curves,
// the interpolator and the eased gradients themselves are the toolkit's (PelwarnCore's
// Declarative/Curves.hpp): this library uses those and adds only these.

#include "PelwarnCore/Declarative/Curves.hpp"
#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

// 18 stops: `from` at 0, then `from` at opacities 0.98 ... 0.01 every 0.05 up to 0.8, then `to`
// at 0.85 (the gradient is `to` from there on).
platform::declarative::Gradient smoothFadeGradient(const platform::declarative::Color& from,
                                                   const platform::declarative::Color& to);

// 33 stops: for i = 0 ... 31, `from` at opacity 1 - e at 0.85 i / 31, where e is the cubic Bézier
// (0.25, 0.1)-(0.75, 0.9) at i / 31; then `to` at 0.85.
platform::declarative::Gradient bezierFadeGradient(const platform::declarative::Color& from,
                                                   const platform::declarative::Color& to);

// The interpolator's fields as a shared object; nothing in the program makes one, and it has no
// operations (the value type GradientInterpolator does the work).
class NSColorGradientInterpolator {
public:
    NSColorGradientInterpolator(pelwarn::AnyCurve curve, pelwarn::DynamicColor color1,
                                pelwarn::DynamicColor color2)
        : curve(std::move(curve)), color1(std::move(color1)), color2(std::move(color2)) {}

    pelwarn::AnyCurve curve;
    pelwarn::DynamicColor color1;
    pelwarn::DynamicColor color2;
};

} // namespace marivolt
