#pragma once

// The toolkit's named animations (made once, shared by the process) and its transitions, with
// the two modifiers that two of them animate: a horizontal slide and a blur.

#include "Platform/declarative/Declarative.hpp"

namespace pelwarn {

// Ease-in-out over 0.2 s, 0.15 s and 0.1 s.
const platform::declarative::Animation& quickEaseInOut();
const platform::declarative::Animation& briskEaseInOut();
const platform::declarative::Animation& instantEaseInOut();
// Springs of response 0.3 s, damping fraction 0.7, and 0.2 s, 0.9; blend duration 0.
const platform::declarative::Animation& smoothSpring();
const platform::declarative::Animation& snappySpring();

// The content offset horizontally by `width` when `forward` reads true and by -width when it
// reads false. The binding is read each time the body is evaluated.
//
// Its animatable data is the signed offset it shows: a transition interpolating between two
// slides moves the content from the active slide's offset (the binding read at that frame) to
// the resting one's.
struct SlideModifier {
    double width = 0;
    platform::declarative::Binding<bool> forward;

    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
    double animatableData() const { return forward.get() ? width : -width; }
    void setAnimatableData(double offset) {
        width = offset;
        forward = platform::declarative::Binding<bool>::constant(true);
    }
};

// The content blurred by `radius`, fading out at its edges (not clamped to an opaque
// rectangle).
struct BlurModifier {
    double radius = 0;

    platform::declarative::AnyView body(platform::declarative::AnyView content) const;
    double animatableData() const { return radius; }
    void setAnimatableData(double r) { radius = r; }
};

// Transitions. moveAndFade comes in from `edge` and leaves to it, fading; moveThrough comes in
// from `edge` and leaves by the opposite one; slide comes in 400 points to the right (forward)
// or left and leaves 400 points to the left (forward) or right, fading; blur unblurs from
// `radius` coming in and blurs going out.
platform::declarative::AnyTransition moveAndFade(platform::declarative::Edge edge);
platform::declarative::AnyTransition moveThrough(platform::declarative::Edge edge);
platform::declarative::AnyTransition slide(platform::declarative::Binding<bool> forward);
platform::declarative::AnyTransition blurTransition(double radius);
// As blurTransition with radius 10.
platform::declarative::AnyTransition blurTransition();

// The edge across the view: top and bottom, leading and trailing.
platform::declarative::Edge oppositeEdge(platform::declarative::Edge edge);

} // namespace pelwarn
